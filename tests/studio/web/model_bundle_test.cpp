/*
 * Checks the bundle that carries a saved model together with its texture files, from both ends.
 * The parser is fed bytes assembled by hand, including lengths and counts that don't match what
 * follows. The path rule is tested on its own, and the writer runs on real files in a temporary
 * folder, after which its output goes back through the parser and the model loader. Parsed views
 * point into the bundle's bytes, so those bytes must stay alive and unmoved while a view is read.
 */
#include "studio/web/model_bundle.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <kinevo/kinevo.h>

#include "studio/web/byte_order.h"

namespace kinevo::studio {
namespace {

namespace fs = std::filesystem;

std::string Text(std::span<const uint8_t> s) {
  return {s.begin(), s.end()};
}

// A bundle built by hand: header, model bytes and records of (path, data).
class BundleBytes {
 public:
  // The header takes 4 + 4 + 8 + 8 = 24 bytes, with the model size at offset 8 and the record
  // count at 16. The count is written as given, whatever records are added later, so a test can
  // make the two disagree.
  BundleBytes(std::string model, uint64_t count, uint32_t version = 1) {
    bytes_ = {'K', 'V', 'B', 'D'};
    PutU32(version);
    PutU64(model.size());
    PutU64(count);
    bytes_.insert(bytes_.end(), model.begin(), model.end());
  }
  BundleBytes& Record(const std::string& path, const std::string& data) {
    return RecordHead(static_cast<uint32_t>(path.size()), data.size()).Raw(path).Raw(data);
  }
  // Writes the 12-byte head alone. The lengths are not tied to the bytes appended next, which lets
  // a test claim more than it supplies.
  BundleBytes& RecordHead(uint32_t path_size, uint64_t data_size) {
    PutU32(path_size);
    PutU64(data_size);
    return *this;
  }
  BundleBytes& Raw(const std::string& s) {
    bytes_.insert(bytes_.end(), s.begin(), s.end());
    return *this;
  }
  // The reference belongs to the builder. On a temporary builder it must be copied or used within
  // the same expression.
  std::vector<uint8_t>& bytes() { return bytes_; }

 private:
  void PutU32(uint32_t v) {
    // Grow first, then take the address: resize may move the buffer, and a pointer from before it
    // would dangle.
    bytes_.resize(bytes_.size() + 4);
    wire::PutU32(bytes_.data() + bytes_.size() - 4, v);
  }
  void PutU64(uint64_t v) {
    bytes_.resize(bytes_.size() + 8);
    wire::PutU64(bytes_.data() + bytes_.size() - 8, v);
  }
  std::vector<uint8_t> bytes_;
};

// The scratch view serves callers that want just the verdict.
bool Parses(const std::vector<uint8_t>& bytes, ModelBundleView* view = nullptr) {
  ModelBundleView scratch;
  return ParseModelBundle(bytes.data(), bytes.size(), view ? view : &scratch);
}

TEST(ModelBundleParseTest, ReadsModelAndRecords) {
  auto bundle = BundleBytes("MODEL", 2).Record("a.ppm", "xyz").Record("b/c.ppm", "");
  // Integers are little-endian: version 1, model size 5 and count 2 each start with their low
  // byte.
  const std::vector<uint8_t> expected_head = {'K', 'V', 'B', 'D', 1, 0, 0, 0, 5, 0, 0, 0,
                                              0,   0,   0,   0,   2, 0, 0, 0, 0, 0, 0, 0};
  ASSERT_EQ(std::vector<uint8_t>(bundle.bytes().begin(), bundle.bytes().begin() + 24),
            expected_head);

  ModelBundleView view;
  ASSERT_TRUE(Parses(bundle.bytes(), &view));
  EXPECT_EQ(Text(view.model), "MODEL");
  ASSERT_EQ(view.records.size(), 2u);
  EXPECT_EQ(Text(view.records[0].path), "a.ppm");
  EXPECT_EQ(Text(view.records[0].data), "xyz");
  EXPECT_EQ(Text(view.records[1].path), "b/c.ppm");
  EXPECT_TRUE(view.records[1].data.empty());

  // Bytes after the last record, or after the model when there are no records, are ignored.
  bundle.Raw("trailing");
  // Appending may have moved the vector and left the earlier view dangling, so it is parsed again
  // before use.
  ASSERT_TRUE(Parses(bundle.bytes(), &view));
  EXPECT_EQ(view.records.size(), 2u);
  auto no_records = BundleBytes("M", 0).Raw("extra");
  // The view still holds two records from the parse before; a successful parse must replace them,
  // not add to them.
  ASSERT_TRUE(Parses(no_records.bytes(), &view));
  EXPECT_EQ(Text(view.model), "M");
  EXPECT_TRUE(view.records.empty());

  // Readers use the count's low 32 bits.
  auto high_count = BundleBytes("M", (uint64_t{1} << 32) | 1).Record("p", "d");
  // The count is 2^32 + 1, whose low half is 1, matching the single record.
  ASSERT_TRUE(Parses(high_count.bytes(), &view));
  EXPECT_EQ(view.records.size(), 1u);
}

TEST(ModelBundleParseTest, RefusesMalformedBundles) {
  std::vector<std::pair<const char*, std::vector<uint8_t>>> cases;
  cases.push_back({"empty", {}});
  auto good = BundleBytes("MODEL", 1).Record("p", "data").bytes();
  ASSERT_TRUE(Parses(good));
  // One byte short of a full header.
  cases.push_back({"23 bytes", {good.begin(), good.begin() + 23}});
  auto magic = good;
  magic[0] = 'X';
  cases.push_back({"wrong magic", magic});
  cases.push_back({"version 2", BundleBytes("MODEL", 1, 2).Record("p", "data").bytes()});
  cases.push_back({"version 0", BundleBytes("MODEL", 1, 0).Record("p", "data").bytes()});
  auto long_model = good;
  // The valid bundle has 46 bytes, 22 of them after the header; the size written here is 23, the
  // smallest that doesn't fit.
  wire::PutU64(long_model.data() + 8, good.size() - 24 + 1);
  cases.push_back({"model past the end", long_model});
  auto huge_model = good;
  // Adding the 24 header bytes to this size wraps to 23, which would look in range. A size has to
  // be compared with the bytes left, not added to a position.
  wire::PutU64(huge_model.data() + 8, UINT64_MAX);
  cases.push_back({"model size 2^64-1", huge_model});
  cases.push_back({"count 2, one record", BundleBytes("M", 2).Record("p", "d").bytes()});
  cases.push_back({"count 2^32-1", BundleBytes("M", 0xFFFFFFFFu).Record("p", "d").bytes()});
  // This head is whole, but its path and data are missing; the next case stops one byte short of a
  // head.
  cases.push_back({"record head cut", BundleBytes("M", 1).RecordHead(1, 1).bytes()});
  cases.push_back({"11 bytes of head", BundleBytes("M", 1).Raw(std::string(11, '\0')).bytes()});
  cases.push_back({"data one byte past the end",
                   BundleBytes("M", 1).RecordHead(1, 3).Raw("p").Raw("dd").bytes()});
  cases.push_back(
      {"path one byte past the end", BundleBytes("M", 1).RecordHead(3, 0).Raw("pp").bytes()});
  cases.push_back(
      {"path length 2^32-1", BundleBytes("M", 1).RecordHead(0xFFFFFFFFu, 0).Raw("pp").bytes()});
  cases.push_back({"data length 2^64-1",
                   BundleBytes("M", 1).RecordHead(1, UINT64_MAX).Raw("p").Raw("d").bytes()});
  // The data would start at 38, and 38 + (2^64 - 13) wraps to 25, the start of this same record. A
  // check on the summed position would accept it.
  cases.push_back({"data length wraps the position",
                   BundleBytes("M", 1).RecordHead(1, UINT64_MAX - 12).Raw("p").bytes()});
  for (const auto& [name, bytes] : cases) EXPECT_FALSE(Parses(bytes)) << name;
}

TEST(ModelBundlePathTest, OnlyPlainFilesInsideTheModelsFolder) {
  // A ".." is refused as a whole path segment, even in "a/.." which stays inside, but not as part
  // of a name. A colon is refused ahead of the first slash, where it marks a provider or a drive,
  // and accepted after one. Backslashes are refused.
  const struct {
    const char* path;
    bool allowed;
  } cases[] = {
      {"a.ppm", true},
      {"textures/a.ppm", true},
      {"./a.ppm", true},
      {"a..b.ppm", true},
      {"..a/b", true},
      {"dir/x:y.ppm", true},
      {"", false},
      {"/etc/passwd", false},
      {"../a.ppm", false},
      {"textures/../../a", false},
      {"a/..", false},
      {"..", false},
      {"font:a.ttf", false},
      {"filament:x", false},
      {"C:\\x", false},
      {"a\\..\\b", false},
      {"\\\\server\\x", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsBundleTexturePath(c.path), c.allowed) << c.path;
}

// Runs a test inside a fresh folder, as the process's working directory.
class ModelBundleWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_cwd_ = fs::current_path();
    // The process id keeps test processes running at the same time out of each other's folder.
    root_ = fs::temp_directory_path() / ("kv_bundle_" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "model" / "textures");
    // Relative texture paths resolve here, one level below root_, so "../" leads to a place that
    // exists.
    fs::current_path(root_ / "model");
  }
  void TearDown() override {
    // Leave the folder before deleting it, or the process would be left in a directory that is
    // gone.
    fs::current_path(old_cwd_);
    fs::remove_all(root_);
  }
  static void Write(const fs::path& path, const std::string& text) {
    // The temporary stream closes at the end of the statement, so the file is complete on return.
    std::ofstream(path, std::ios::binary) << text;
  }
  static kvModel* Parse(const std::string& json) {
    char error[512] = "";
    kvModel* model = kv_parseModel(json.c_str(), error, sizeof(error));
    // ASSERT_NE can't be used in a function that returns a value, so callers repeat the null check
    // with it. They also own the model and delete it.
    EXPECT_NE(model, nullptr) << error;
    return model;
  }

  fs::path old_cwd_;
  fs::path root_;
};

TEST_F(ModelBundleWriterTest, CarriesModelAndTextureFiles) {
  Write("a.ppm", "AAAA");
  Write("textures/b.ppm", "BB");
  // This file really exists, so leaving it out must come from the path rule and not from a failed
  // read.
  Write(root_ / "secret.ppm", "SECRET");
  const std::string absolute = (root_ / "secret.ppm").string();
  // Nine textures give two records and four warnings: the builtin one has no file, and a path
  // named twice is carried or reported once.
  kvModel* model = Parse(R"({"textures": [
      {"name": "a", "file": "a.ppm"},
      {"name": "held", "builtin": "flat", "width": 2, "height": 2},
      {"name": "missing", "file": "missing.ppm"},
      {"name": "b", "file": "textures/b.ppm"},
      {"name": "a_again", "file": "a.ppm"},
      {"name": "up", "file": "../secret.ppm"},
      {"name": "absolute", "file": ")" +
                         absolute + R"("},
      {"name": "provider", "file": "font:a.ppm"},
      {"name": "missing_again", "file": "missing.ppm"}]})");
  ASSERT_NE(model, nullptr);

  std::vector<std::string> warnings;
  const auto bundle = SerializeModelBundle(model, &warnings);
  const size_t model_size = static_cast<size_t>(kv_sizeModel(model));
  EXPECT_EQ(wire::GetU64(bundle.data() + 8), model_size);
  EXPECT_EQ(wire::GetU64(bundle.data() + 16), 2u);

  ModelBundleView view;
  ASSERT_TRUE(ParseModelBundle(bundle.data(), bundle.size(), &view));
  std::vector<uint8_t> saved(model_size);
  kv_saveModel(model, nullptr, saved.data(), static_cast<int>(model_size));
  // The four-iterator form also compares the lengths, so a longer or shorter model part fails.
  EXPECT_TRUE(std::equal(saved.begin(), saved.end(), view.model.begin(), view.model.end()));
  ASSERT_EQ(view.records.size(), 2u);
  EXPECT_EQ(Text(view.records[0].path), "a.ppm");
  EXPECT_EQ(Text(view.records[0].data), "AAAA");
  EXPECT_EQ(Text(view.records[1].path), "textures/b.ppm");
  EXPECT_EQ(Text(view.records[1].data), "BB");
  // The writer leaves nothing after the last record.
  EXPECT_EQ(view.records[1].data.data() + 2, bundle.data() + bundle.size());

  // Warnings follow the order of the textures, with the repeated missing.ppm adding no fifth one.
  ASSERT_EQ(warnings.size(), 4u);
  EXPECT_TRUE(warnings[0].starts_with("missing.ppm: ")) << warnings[0];
  // Some reason must follow the prefix, but its wording is left open.
  EXPECT_GT(warnings[0].size(), std::string("missing.ppm: ").size());
  EXPECT_EQ(warnings[1], "../secret.ppm: path is outside the model's folder");
  EXPECT_EQ(warnings[2], absolute + ": path is outside the model's folder");
  EXPECT_EQ(warnings[3], "font:a.ppm: path is outside the model's folder");

  // The model loads back from the bundle's bytes.
  char error[512] = "";
  kvModel* loaded = kv_loadModelBuffer(view.model.data(), static_cast<int>(view.model.size()),
                                       error, sizeof(error));
  ASSERT_NE(loaded, nullptr) << error;
  EXPECT_EQ(loaded->ntex, model->ntex);
  kv_deleteModel(loaded);
  kv_deleteModel(model);
}

TEST_F(ModelBundleWriterTest, ModelWithoutTextureFilesHasNoRecords) {
  kvModel* model = Parse(R"({"textures": [{"name": "held", "builtin": "checker",
                                           "width": 4, "height": 4}]})");
  ASSERT_NE(model, nullptr);
  // A null warnings list is accepted when the caller doesn't want them.
  const auto bundle = SerializeModelBundle(model, nullptr);
  // Header plus model and nothing else: no padding and no end marker.
  EXPECT_EQ(bundle.size(), 24u + static_cast<size_t>(kv_sizeModel(model)));
  EXPECT_EQ(wire::GetU64(bundle.data() + 16), 0u);
  kv_deleteModel(model);
}

}  // namespace
}  // namespace kinevo::studio
