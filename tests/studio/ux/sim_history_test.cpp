#include "studio/ux/sim_history.h"

#include <gtest/gtest.h>
#include <kinevo/kinevo.h>

#include <climits>
#include <cstdint>
#include <vector>

#include "studio/ux/ux_state.h"

namespace kinevo::studio {
namespace {

struct FrameCountCase {
  int32_t state_size;
  int32_t max_history;
  int32_t max_bytes;
  int32_t frames;
};

TEST(SimHistorySizing, FrameCountFollowsTheCaps) {
  const FrameCountCase cases[] = {
      {100, 2048, 134217728, 2048},
      {8192, 2048, 134217728, 2048},   // 64 KiB frames: 2048 fit 128 MiB exactly
      {100000, 2048, 134217728, 167},  // the byte cap binds
      {100, 2000, 100000000, 2000},    // reset_history's caps
      {6250, 2000, 100000000, 2000},   // the largest state that still gets 2000 frames
      {6251, 2000, 100000000, 1999},
      {100000, 2000, 100000000, 125},
      {20000000, 2048, 134217728, 1},  // one frame exceeds the byte cap: one frame anyway
      {100, 0, 134217728, 1},          // no history wanted: still one frame
      {100, -5, 134217728, 1},
      {100, INT_MIN, INT_MIN, 1},          // no overflow on the way to "one frame"
      {1, INT_MAX, INT_MAX, INT_MAX / 8},  // the 32-bit byte count limits the frames
      {kHistoryMaxStateSize, 10, INT_MAX, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SimHistory::FrameCount(c.state_size, c.max_history, c.max_bytes), c.frames)
        << "state_size " << c.state_size << " max_history " << c.max_history << " max_bytes "
        << c.max_bytes;
  }
}

TEST(SimHistorySizing, InitRefusesSizesWithoutAFrameSize) {
  SimHistory history;
  ASSERT_TRUE(history.Init(3, 4, 1000));
  history.frames[1][2] = 7.0;
  for (int32_t bad : {0, -1, INT_MIN, kHistoryMaxStateSize + 1, INT_MAX}) {
    EXPECT_FALSE(history.Init(bad, 4, 1000)) << bad;
    EXPECT_EQ(history.Capacity(), 4);
  }
  EXPECT_EQ(history.frames[1][2], 7.0);
}

TEST(SimHistorySizing, InitKeepsValuesAndZeroesNewOnes) {
  SimHistory history;
  ASSERT_TRUE(history.Init(2, 2, 1000));
  history.frames[0] = {1.0, 2.0};
  history.head = 1;
  history.size = 1;
  ASSERT_TRUE(history.Init(3, 3, 1000));
  EXPECT_EQ(history.frames[0], (std::vector<double>{1.0, 2.0, 0.0}));
  EXPECT_EQ(history.frames[2], (std::vector<double>{0.0, 0.0, 0.0}));
  EXPECT_EQ(history.head, 0);
  EXPECT_EQ(history.size, 0);
  EXPECT_EQ(history.index, 0);
}

TEST(SimHistoryOffsets, SetIndexAndSetSizeClamp) {
  SimHistory history;
  history.SetIndex(-5);  // no frames
  EXPECT_EQ(history.GetIndex(), 0);

  ASSERT_TRUE(history.Init(1, 4, 1000));
  history.SetIndex(-2);  // nothing recorded
  EXPECT_EQ(history.GetIndex(), 0);

  history.SetSize(10);
  EXPECT_EQ(history.Size(), 4);
  history.SetSize(3);
  history.SetIndex(5);
  EXPECT_EQ(history.GetIndex(), 0);
  history.SetIndex(-10);
  EXPECT_EQ(history.GetIndex(), -2);
  history.SetSize(2);
  EXPECT_EQ(history.GetIndex(), -1);
  history.SetSize(-1);
  EXPECT_EQ(history.Size(), 0);
  EXPECT_EQ(history.GetIndex(), 0);
}

TEST(SimHistoryOffsets, SlotOfOffset) {
  SimHistory history;
  ASSERT_TRUE(history.Init(1, 2000, INT_MAX));
  history.head = 0;
  EXPECT_EQ(history.SlotOf(0), 1999);  // the newest state sits just before the head
  EXPECT_EQ(history.SlotOf(-2), 1997);
  history.head = 10;
  EXPECT_EQ(history.SlotOf(0), 9);
  EXPECT_EQ(history.SlotOf(-1999), 10);
}

// A model whose recorded state tells which recording it was: the time is set to the recording's
// number before it is recorded.
class HistoryEngineTest : public ::testing::Test {
 protected:
  void SetUp() override { Make(2, &m_, &d_); }

  void TearDown() override {
    for (kvData* d : {d_, d2_}) {
      if (d) kv_deleteData(d);
    }
    for (kvModel* m : {m_, m2_}) {
      if (m) kv_deleteModel(m);
    }
  }

  static void Make(int nq, kvModel** m, kvData** d) {
    kvModel sizes{};
    sizes.nq = nq;
    sizes.nv = nq;
    char error[256] = "";
    *m = kv_makeModel(&sizes, error, sizeof(error));
    ASSERT_NE(*m, nullptr) << error;
    *d = kv_makeData(*m);
    ASSERT_NE(*d, nullptr);
  }

  // Records states numbered first .. last.
  void RecordNumbered(int first, int last) {
    for (int k = first; k <= last; ++k) {
      d_->time = k;
      ASSERT_TRUE(RecordHistory(history_, timeline_, m_, d_));
    }
  }

  // The number of the state that LoadHistoryFrame wrote into the data.
  int Load(int32_t offset) {
    d_->time = -1;
    EXPECT_EQ(LoadHistoryFrame(history_, m_, d_, offset), LoadStatus::LOADED);
    return static_cast<int>(d_->time);
  }

  kvModel* m_ = nullptr;
  kvData* d_ = nullptr;
  kvModel* m2_ = nullptr;
  kvData* d2_ = nullptr;
  SimHistory history_;
  TimelineState timeline_;
};

TEST_F(HistoryEngineTest, ResetSizesForTheModelAndRecordsTheFirstState) {
  timeline_.left_label_width = 40.0f;
  timeline_.dragging = true;
  timeline_.history_index = -3;
  d_->time = 2.5;
  ASSERT_TRUE(ResetHistory(history_, timeline_, m_, d_));
  EXPECT_EQ(history_.Capacity(), kHistoryMaxFrames);
  EXPECT_EQ(history_.frames[0].size(), static_cast<size_t>(kv_stateSize(m_, kHistoryStateSig)));
  EXPECT_EQ(history_.Size(), 1);
  EXPECT_EQ(history_.head, 1);
  EXPECT_EQ(timeline_.history_size, 1);
  EXPECT_EQ(timeline_.history_index, 0);
  EXPECT_EQ(timeline_.sim_head_time, 2.5);
  EXPECT_EQ(timeline_.left_label_width, 0.0f);
  EXPECT_FALSE(timeline_.dragging);
}

TEST_F(HistoryEngineTest, ResetWithoutDataOnlySizesAndClears) {
  timeline_.history_size = 5;
  ASSERT_TRUE(ResetHistory(history_, timeline_, m_, nullptr));
  EXPECT_EQ(history_.Capacity(), kHistoryMaxFrames);
  EXPECT_EQ(history_.Size(), 0);
  EXPECT_EQ(timeline_.history_size, 0);
  ASSERT_TRUE(ResetHistory(history_, timeline_, nullptr, d_));  // no model: nothing at all
  EXPECT_EQ(history_.Capacity(), kHistoryMaxFrames);
}

TEST_F(HistoryEngineTest, RecordingPastTheCapacityWrapsTheRing) {
  ASSERT_TRUE(history_.Init(kv_stateSize(m_, kHistoryStateSig), 8, INT_MAX));
  RecordNumbered(1, 8 + 5);
  EXPECT_EQ(history_.Size(), 8);
  EXPECT_EQ(history_.head, 5);
  EXPECT_EQ(history_.frames[4][0], 13.0);  // the newest state
  EXPECT_EQ(Load(0), 13);
  EXPECT_EQ(Load(-7), 6);  // the oldest one kept
}

TEST_F(HistoryEngineTest, RecordingAfterAScrubDropsTheFuture) {
  ASSERT_TRUE(history_.Init(kv_stateSize(m_, kHistoryStateSig), 2000, INT_MAX));
  RecordNumbered(1, 10);
  ASSERT_EQ(history_.head, 10);
  EXPECT_EQ(Load(-3), 7);
  d_->time = 100;
  ASSERT_TRUE(RecordHistory(history_, timeline_, m_, d_));
  EXPECT_EQ(history_.Size(), 8);  // seven kept states and the new one
  EXPECT_EQ(history_.head, 8);
  EXPECT_EQ(history_.GetIndex(), 0);
  EXPECT_EQ(history_.frames[7][0], 100.0);
  EXPECT_EQ(timeline_.history_size, 8);
  EXPECT_EQ(timeline_.history_index, 0);
  EXPECT_EQ(timeline_.sim_head_time, 100.0);
  EXPECT_EQ(Load(-1), 7);
}

TEST_F(HistoryEngineTest, LoadClampsAndStoresTheOffset) {
  ASSERT_TRUE(history_.Init(kv_stateSize(m_, kHistoryStateSig), 2000, INT_MAX));
  RecordNumbered(1, 10);
  EXPECT_EQ(Load(5), 10);
  EXPECT_EQ(history_.GetIndex(), 0);
  EXPECT_EQ(Load(-1000), 1);
  EXPECT_EQ(history_.GetIndex(), -9);
}

TEST_F(HistoryEngineTest, NothingHappensWithoutTheObjectsOrFrames) {
  // Never initialised: recording only applies a pending offset, loading does nothing.
  d_->time = 3;
  ASSERT_TRUE(RecordHistory(history_, timeline_, m_, d_));
  EXPECT_EQ(history_.Size(), 0);
  EXPECT_EQ(LoadHistoryFrame(history_, m_, d_, 0), LoadStatus::SKIPPED);

  ASSERT_TRUE(history_.Init(kv_stateSize(m_, kHistoryStateSig), 16, INT_MAX));
  RecordNumbered(1, 4);
  history_.SetIndex(-2);
  ASSERT_TRUE(RecordHistory(history_, timeline_, m_, nullptr));  // keeps the pending offset
  EXPECT_EQ(history_.GetIndex(), -2);
  EXPECT_EQ(history_.Size(), 4);
  EXPECT_EQ(LoadHistoryFrame(history_, nullptr, d_, 0), LoadStatus::SKIPPED);
  EXPECT_EQ(LoadHistoryFrame(history_, m_, nullptr, 0), LoadStatus::SKIPPED);
  EXPECT_EQ(history_.GetIndex(), -2);
}

TEST_F(HistoryEngineTest, AModelWithAnotherStateSizeNeverOverrunsAFrame) {
  ASSERT_TRUE(ResetHistory(history_, timeline_, m_, d_));
  RecordNumbered(1, 3);
  Make(7, &m2_, &d2_);
  const int32_t larger = kv_stateSize(m2_, kHistoryStateSig);
  ASSERT_GT(larger, kv_stateSize(m_, kHistoryStateSig));

  // Loading refuses the frames of the other model and changes nothing.
  d2_->time = -1;
  history_.SetIndex(-1);
  EXPECT_EQ(LoadHistoryFrame(history_, m2_, d2_, -2), LoadStatus::SIZE_MISMATCH);
  EXPECT_EQ(d2_->time, -1);
  EXPECT_EQ(history_.GetIndex(), -1);

  // Recording sizes the history for the new model and starts it over.
  d2_->time = 42;
  ASSERT_TRUE(RecordHistory(history_, timeline_, m2_, d2_));
  EXPECT_EQ(history_.frames[0].size(), static_cast<size_t>(larger));
  EXPECT_EQ(history_.Size(), 1);
  EXPECT_EQ(timeline_.history_size, 1);
  EXPECT_EQ(timeline_.sim_head_time, 42.0);
  d2_->time = 0;
  EXPECT_EQ(LoadHistoryFrame(history_, m2_, d2_, 0), LoadStatus::LOADED);
  EXPECT_EQ(d2_->time, 42.0);
}

}  // namespace
}  // namespace kinevo::studio
