// The memory limit: models, data and batches whose sizes would take more than KINEVO_MEMORY_LIMIT
// are refused with a message before anything is allocated.
#include <sys/resource.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include <gmock/gmock.h>
#include <kinevo/kv_batch.h>

#include "tests/platform/kinevo/engine_fixture.h"

using namespace kinevo::testing;
using ::testing::HasSubstr;

namespace {

// Sets KINEVO_MEMORY_LIMIT for one test and puts the old value back.
class ScopedLimit {
 public:
  explicit ScopedLimit(const char* value) {
    if (const char* old = std::getenv("KINEVO_MEMORY_LIMIT")) old_ = old;
    setenv("KINEVO_MEMORY_LIMIT", value, 1);
  }
  ~ScopedLimit() {
    if (old_.empty()) {
      unsetenv("KINEVO_MEMORY_LIMIT");
    } else {
      setenv("KINEVO_MEMORY_LIMIT", old_.c_str(), 1);
    }
  }

 private:
  std::string old_;
};

kvModel Sizes() {
  kvModel sizes;
  std::memset(&sizes, 0, sizeof(sizes));
  sizes.nbody = 1;
  return sizes;
}

// The message of the engine error that `make` raises, or "" when it raises none.
template <typename Make>
std::string EngineErrorOf(Make make) {
  try {
    make();
  } catch (const kinevo::EngineError& e) {
    return e.what();
  }
  return "";
}

class MemoryLimitTest : public EngineTest {};

TEST_F(MemoryLimitTest, SizesOverTheLimitAreRefusedBeforeAllocating) {
  ScopedLimit limit("1M");
  char error[512] = "";

  kvModel sizes = Sizes();
  sizes.nbody = 100000;  // 100000 bodies take more than 1 MiB of model arrays
  EXPECT_EQ(kv_makeModel(&sizes, error, sizeof(error)), nullptr);
  EXPECT_THAT(error,
              HasSubstr("more than the memory limit of 1048576 bytes (KINEVO_MEMORY_LIMIT)"));

  sizes = Sizes();
  sizes.njmax = 100000;  // a small model whose data takes 4.4 MB of constraint rows
  ModelPtr rows(kv_makeModel(&sizes, error, sizeof(error)));
  ASSERT_TRUE(rows) << error;
  EXPECT_THAT(EngineErrorOf([&] { DataPtr(kv_makeData(rows.get())); }),
              HasSubstr("kv_makeData: the data's arrays need"));

  // The model compiler makes data of its own; its refusal is the model's error.
  EXPECT_EQ(kv_parseModel(R"({"size": {"nuserdata": 1000000}})", error, sizeof(error)), nullptr);
  EXPECT_THAT(std::string(error),
              ::testing::StartsWith("model: kv_makeData: the data's arrays need"));

  ModelPtr sample = LoadModel("sample.json");
  ASSERT_TRUE(sample);
  DataPtr one(kv_makeData(sample.get()));
  EXPECT_TRUE(one) << "a small data stays within the limit";
  kvBatch* batch = kvb_makeBatch(sample.get(), 1000, nullptr, error, sizeof(error));
  EXPECT_EQ(batch, nullptr);
  kvb_deleteBatch(batch);
  EXPECT_THAT(error, HasSubstr("kvb_makeBatch: 1000 simulations need"));
  batch = kvb_makeBatch(sample.get(), 2, nullptr, error, sizeof(error));
  EXPECT_NE(batch, nullptr) << error;
  kvb_deleteBatch(batch);
}

TEST_F(MemoryLimitTest, TheLimitIsAByteCountWithAnOptionalUnit) {
  ModelPtr sample = LoadModel("sample.json");
  ASSERT_TRUE(sample);
  char error[512] = "";
  for (const char* value : {"1048576", "1024K", "1m"}) {
    ScopedLimit limit(value);
    kvBatch* batch = kvb_makeBatch(sample.get(), 1000, nullptr, error, sizeof(error));
    EXPECT_EQ(batch, nullptr) << value;
    kvb_deleteBatch(batch);
    EXPECT_THAT(error, HasSubstr("limit of 1048576 bytes")) << value;
  }
}

// With the default limit, the sizes that once allocated without bound are refused. Each runs in
// a child process with a bounded address space, so a regression fails instead of exhausting the
// machine's memory.
TEST_F(MemoryLimitTest, TheDefaultLimitRefusesUnboundedSizes) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto bounded = [] {
    unsetenv("KINEVO_MEMORY_LIMIT");
    const rlimit cap{rlim_t(6) << 30, rlim_t(6) << 30};
    setrlimit(RLIMIT_AS, &cap);
    kvu_setErrorMode(kvERRMODE_RETURN);
  };
  EXPECT_EXIT(
      {
        bounded();
        kvModel sizes = Sizes();
        sizes.njmax = 1 << 28;  // 12 GB of constraint rows
        kvModel* m = kv_makeModel(&sizes, nullptr, 0);
        kvData* d = m ? kv_makeData(m) : nullptr;
        std::exit(m && !d && std::strstr(kvtest_lastError(), "memory limit") ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(
      {
        bounded();
        char error[512] = "";
        kvModel* m = kv_loadModel(ModelPath("sample.json").c_str(), nullptr, error, sizeof(error));
        kvBatch* b = m ? kvb_makeBatch(m, 0x7fffffff, nullptr, error, sizeof(error)) : nullptr;
        std::exit(m && !b && std::strstr(error, "memory limit") ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  // A value that is not a byte count leaves the default, with a warning.
  for (const char* value : {"lots", "1X", "-5", "99999999999999999999G"}) {
    EXPECT_EXIT(
        {
          bounded();
          setenv("KINEVO_MEMORY_LIMIT", value, 1);
          char error[512] = "";
          kvModel* m =
              kv_loadModel(ModelPath("sample.json").c_str(), nullptr, error, sizeof(error));
          kvBatch* b = m ? kvb_makeBatch(m, 1 << 30, nullptr, error, sizeof(error)) : nullptr;
          std::exit(m && !b && std::strstr(error, "limit of 4294967296 bytes") ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "is not a byte count")
        << value;
  }
}

}  // namespace
