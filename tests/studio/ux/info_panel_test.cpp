/*
 * Checks the numbers and text of the info panel by writing chosen values straight into a sample
 * model's data, then reading back the solver error, the time per timer call and the finished rows.
 * The last test draws the panel in a headless frame and saves a picture, which it does not compare
 * with anything. Each test builds its own sample and must stop if the model is null, since the
 * later lines dereference it.
 */
#include "studio/ux/info_panel.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/studio/ux/sample_model.h"
#include "tests/studio/ux/ux_test_support.h"

namespace kinevo::studio {
namespace {

using kinevo::testing::SampleModel;

// The statistics lie in one flat array, kvNSOLVER entries per island, so `j` must stay below
// kvNSOLVER or it lands in the next island's block. The reference lets tests assign a whole entry.
kvSolverStat& StatOf(kvData* d, int island, int j) {
  return d->solver[island * kvNSOLVER + j];
}

TEST(SolverError, LastStatisticPerIsland) {
  SampleModel s;
  ASSERT_TRUE(s.m);
  kvData* d = s.d.get();
  EXPECT_EQ(SolverError(d).error, 0);
  EXPECT_EQ(SolverError(d).iterations, 0);

  // No islands: island 0 alone. The smaller of improvement and gradient of the last statistic.
  d->nisland = 0;
  // Three iterations make index 2 the last statistic. The 1s at index 1 and in island 1 are
  // decoys: reading either would raise the error above 1e-6.
  d->solver_niter[0] = 3;
  StatOf(d, 0, 2) = {1e-4, 1e-6, 0, 0, 0, 0, 0};
  StatOf(d, 0, 1) = {1, 1, 0, 0, 0, 0, 0};
  d->solver_niter[1] = 5;
  StatOf(d, 1, 4) = {1, 1, 0, 0, 0, 0, 0};
  EXPECT_EQ(SolverError(d).error, 1e-6);
  EXPECT_EQ(SolverError(d).iterations, 3);

  // A smaller value of exactly 0 takes the larger; the largest error over the islands wins.
  d->nisland = 2;
  // Island 0 still gives 1e-6, so 2e-3 wins, and the iterations add up to 3 + 5.
  StatOf(d, 1, 4) = {0, 2e-3, 0, 0, 0, 0, 0};
  EXPECT_EQ(SolverError(d).error, 2e-3);
  EXPECT_EQ(SolverError(d).iterations, 8);

  // More than 200 iterations read statistic 199; only the first 20 of 25 islands count.
  d->solver_niter[1] = 250;
  StatOf(d, 1, kvNSOLVER - 1) = {5e-2, 7e-2, 0, 0, 0, 0, 0};
  d->nisland = 25;
  // Islands 2 to 19 add one iteration each, the 18 in the sum below.
  for (int i = 2; i < kvNISLAND; ++i) d->solver_niter[i] = 1;
  EXPECT_EQ(SolverError(d).error, 5e-2);
  EXPECT_EQ(SolverError(d).iterations, 3 + 250 + 18);
}

TEST(InfoRows, TimersMemoryAndOptionalRows) {
  kvTimerStat timer{8.0, 0};
  EXPECT_EQ(TimerPerCall(timer, nullptr), 8.0) << "count 0: the duration unchanged";
  timer.number = 1;
  EXPECT_EQ(TimerPerCall(timer, nullptr), 8.0);
  timer.number = 4;
  EXPECT_EQ(TimerPerCall(timer, nullptr), 2.0);
  const kvTimerStat previous{2.0, 1};
  EXPECT_EQ(TimerPerCall(timer, &previous), 2.0);

  SampleModel s;
  ASSERT_TRUE(s.m);
  kvData* d = s.d.get();
  d->time = 1.5;
  d->nefc = 7;
  d->ncon = 2;
  d->timer[kvTIMER_STEP] = {6.0, 3};
  // Differs from the step timer's 6.0 / 3 = 2.000, so the CPU row reveals which timer was read.
  d->timer[kvTIMER_FORWARD] = {5.0, 1};
  d->nisland = 25;
  d->narena = 0;  // an empty arena shows 0 %, not a division by zero
  d->maxuse_arena = 10;
  using Rows = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(InfoRows(s.m.get(), d, false, 59.94f, 1.5f, nullptr), (Rows{{"Time", "1.500    "},
                                                                        {"Size", "7 (2 con)"},
                                                                        {"CPU", "2.000"},
                                                                        {"Solver", "-15.0 (0 it)"},
                                                                        {"FPS", "59.9"},
                                                                        {"GPU", "1.50 ms"},
                                                                        {"Memory", "0.0% of 0"},
                                                                        {"Islands", "25"}}));
  EXPECT_EQ(InfoRows(s.m.get(), d, true, 0, 0, nullptr)[2].second, "5.000") << "paused: forward";

  d->narena = 2048;
  d->maxuse_arena = 512;
  d->energy[0] = 1.25;
  d->energy[1] = 0.5;
  d->solver_fwdinv[0] = 1e-3;
  d->solver_fwdinv[1] = 0;
  s.m->opt.enableflags = kvENBL_ENERGY | kvENBL_FWDINV;
  // `nisland` is still 25, yet the Islands row goes: seven basic rows plus Energy and FwdInv make
  // nine.
  s.m->opt.disableflags = kvDSBL_ISLAND;
  const Rows rows = InfoRows(s.m.get(), d, false, 0, 0, nullptr);
  ASSERT_EQ(rows.size(), 9u);
  EXPECT_EQ(rows[6].second, "25.0% of 2K");
  EXPECT_EQ(rows[7], (std::pair<std::string, std::string>{"Energy", "1.750"}));
  // Base-10 logarithms: 1e-3 gives -3.0, and 0 shows as -15.0 instead of minus infinity.
  EXPECT_EQ(rows[8], (std::pair<std::string, std::string>{"FwdInv", "-3.0 -15.0"}));
}

TEST(InfoPanel, DrawsTwoColumns) {
  SampleModel s;
  ASSERT_TRUE(s.m);
  kinevo::testing::HeadlessImGui ui;
  s.d->narena = 0;
  // The column widths set in a frame hold from the next one on.
  auto draw = [&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(300, 250));
    ImGui::Begin("Info");
    info_gui(s.m.get(), s.d.get(), false, 60, 0, nullptr);
    // Must be read before End, while the panel's window is still current.
    EXPECT_EQ(ImGui::GetColumnsCount(), 1) << "back to one column";
    ImGui::End();
  };
  kinevo::testing::RunFrame(ui, draw);
  kinevo::testing::RunFrame(ui, draw);
  ui.SavePng(std::string(KV_TEST_OUTPUT_DIR) + "/info_panel.png");
}

}  // namespace
}  // namespace kinevo::studio
