// Asset path resolution, the resource provider through the engine, and reading asset files.
#include "studio/ux/assets.h"

#include <gtest/gtest.h>
#include <kinevo/kinevo.h>
#include <kinevo/kvtest.h>
#include <unistd.h>

#include <fstream>

#include "tests/studio/ux/ux_test_support.h"

namespace kinevo::studio {
namespace {

namespace fs = std::filesystem;
using kinevo::testing::LogCatcher;
using kinevo::testing::TempDir;
using kinevo::testing::WriteFile;

// Adds the candidate folders from the lowest priority to the highest, so each new one must take
// over from the last. The order is "Resources/assets" beside the module folder, then "assets" in
// it, then "studio/assets" in it, with the module's "assets" again as the answer when none exists.
TEST(AssetPaths, AssetFolderIsTheFirstThatExists) {
  TempDir dir;
  const fs::path module = dir.path() / "pkg";
  fs::create_directories(module);
  const std::string name = "font:fontawesome-webfont.ttf";

  // None exists: the module folder's "assets".
  EXPECT_EQ(ResolveAssetPathFrom(module, name),
            (module / "assets" / "fontawesome-webfont.ttf").string());

  fs::create_directories(module / "studio" / "assets");
  EXPECT_EQ(ResolveAssetPathFrom(module, name),
            (module / "studio" / "assets" / "fontawesome-webfont.ttf").string());

  // A file called "assets" counts as existing too.
  WriteFile(module / "assets", "");
  EXPECT_EQ(ResolveAssetPathFrom(module, name),
            (module / "assets" / "fontawesome-webfont.ttf").string());
  // The file has to go first: a directory cannot be made where a file has the same name.
  fs::remove(module / "assets");
  fs::create_directories(module / "assets");
  EXPECT_EQ(ResolveAssetPathFrom(module, name),
            (module / "assets" / "fontawesome-webfont.ttf").string());

  fs::create_directories(dir.path() / "Resources" / "assets");
  EXPECT_EQ(ResolveAssetPathFrom(module, name),
            (dir.path() / "Resources" / "assets" / "fontawesome-webfont.ttf").string());
}

// The prefix does not affect the folder, and a name without one is taken as the file part.
TEST(AssetPaths, FilePartAndPrefixes) {
  TempDir dir;
  const fs::path module = dir.path();
  const fs::path assets = module / "assets";
  EXPECT_EQ(ResolveAssetPathFrom(module, "ibl.ktx"),
            ResolveAssetPathFrom(module, "filament:ibl.ktx"));
  EXPECT_EQ(ResolveAssetPathFrom(module, "font:ibl.ktx"), (assets / "ibl.ktx").string());
  // Only the first colon ends the prefix; later ones belong to the file name.
  EXPECT_EQ(ResolveAssetPathFrom(module, "filament:x:y.filamat"),
            (assets / "x:y.filamat").string());
  // With no module folder known, the path is relative to the working directory.
  EXPECT_EQ(ResolveAssetPathFrom(std::nullopt, "font:a.ttf"), "assets/a.ttf");
}

// Two dots count only as a whole path part, so "..a" and "a..b/c" are accepted. "a/.." is refused
// because it leads to the asset folder itself and not to something in it.
TEST(AssetPaths, NamesMustStayInsideTheAssetFolder) {
  struct Case {
    const char* file;
    bool inside;
  } cases[] = {
      {"a.ttf", true}, {"sub/a.ttf", true},    {"..a", true},   {"a..b/c", true},
      {"", false},     {"..", false},          {"../x", false}, {"a/../../x", false},
      {"a/..", false}, {"/etc/passwd", false}, {"//x", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsInsideAssetFolder(c.file), c.inside) << c.file;
  }
  // The length is given so that the view keeps the NUL; built from the literal alone, it would end
  // at "a".
  EXPECT_FALSE(IsInsideAssetFolder(std::string_view("a\0b", 3)));
}

// The parent of the assets folder plays the module folder here, so the lookup has to find its way
// back to the real files.
TEST(AssetPaths, PackageFolderServesFontsAndRendererAssetsFromOneFolder) {
  const fs::path package = fs::path(KV_ASSETS_DIR).parent_path();
  for (const char* name :
       {"font:fontawesome-webfont.ttf", "font:AtkinsonHyperlegibleNext[wght].ttf",
        "filament:ibl.ktx", "filament:pbr.filamat"}) {
    EXPECT_TRUE(fs::is_regular_file(ResolveAssetPathFrom(package, name))) << name;
  }
}

TEST(AssetPaths, ModuleFolderIsTheFolderOfThisBinary) {
  auto folder = ModuleFolder();
  ASSERT_TRUE(folder.has_value());
  // /proc/self/exe is Linux's link to the running program, so it gives the expected folder
  // independently of ModuleFolder.
  EXPECT_EQ(*folder, fs::canonical("/proc/self/exe").parent_path());
}

// The provider reads from the asset folder beside this test binary (the build makes it). Each test
// uses files of its own names and removes them at the end, so tests may run at once.
class AssetProvider : public ::testing::Test {
 protected:
  // Starts each test with no providers, because registrations are shared by the whole process and
  // the tests check their number.
  void SetUp() override {
    kvtest_clearProviders();
    kvtest_reset();
    folder_ = AssetFolder(*ModuleFolder());
    // A fatal failure in SetUp makes GoogleTest skip the test body, but TearDown still runs.
    ASSERT_TRUE(fs::is_directory(folder_)) << folder_;
  }
  void TearDown() override {
    for (const fs::path& p : files_) fs::remove(p);
    kvtest_clearProviders();
  }
  // Writes a file into the asset folder and records its path so that TearDown removes it. Making a
  // name again in one test would overwrite the file.
  fs::path Make(const std::string& name, const std::string& bytes) {
    fs::path p = folder_ / name;
    WriteFile(p, bytes);
    files_.push_back(p);
    return p;
  }

  fs::path folder_;
  std::vector<fs::path> files_;
};

// Two registrations are expected, one for each prefix, and both must serve the same file.
TEST_F(AssetProvider, RoundTripThroughTheEngineForBothPrefixes) {
  RegisterAssetProvider();
  EXPECT_EQ(kvtest_providerRegistrations(), 2);
  // The length of 15 keeps the bytes after the NUL. The NUL and the CR LF would show up any step
  // that handled the data as a C string or as text.
  const std::string bytes("kv\0asset\r\nbytes", 15);
  Make("kv_roundtrip.bin", bytes);
  for (const char* name : {"font:kv_roundtrip.bin", "filament:kv_roundtrip.bin"}) {
    char error[256];
    kvResource* res = kvu_openResource("", name, nullptr, error, sizeof(error));
    ASSERT_NE(res, nullptr) << error;
    const void* data = nullptr;
    ASSERT_EQ(kvu_readResource(res, &data), static_cast<int>(bytes.size()));
    EXPECT_EQ(std::string(static_cast<const char*>(data), bytes.size()), bytes);
    kvu_closeResource(res);
  }
  // Takes the bare file name, without the "font:" that the engine calls above need.
  std::vector<uint8_t> font = ReadFontResource("kv_roundtrip.bin");
  EXPECT_EQ(std::string(font.begin(), font.end()), bytes);
}

// A second call adds nothing, so the count stays at 2. With a "FONT" provider already there it
// stays at 1, which shows that prefixes are compared without regard to case and that "filament" is
// then not registered either.
TEST_F(AssetProvider, RegistersOnceAndDefersToAnExistingFontProvider) {
  RegisterAssetProvider();
  RegisterAssetProvider();
  EXPECT_EQ(kvtest_providerRegistrations(), 2);

  kvtest_clearProviders();
  // Filled with the engine's defaults first, so the members not set below have defined values.
  kvpResourceProvider other;
  kvp_defaultProvider(&other);
  other.prefix = "FONT";
  other.open = [](kvResource*) { return 0; };
  other.read = [](kvResource*, const void**) { return 0; };
  other.close = [](kvResource*) {};
  ASSERT_GT(kvp_registerProvider(&other), 0);
  RegisterAssetProvider();
  EXPECT_EQ(kvtest_providerRegistrations(), 1);
  EXPECT_EQ(kvp_findProvider("filament:x"), nullptr);
}

// The failures differ in what they log: a missing file and a refused name give one message each,
// while an empty file fails to open without any.
TEST_F(AssetProvider, OpenFailures) {
  RegisterAssetProvider();
  Make("kv_empty.bin", "");
  Make("kv_secret.bin", "secret");
  {
    LogCatcher log;
    EXPECT_EQ(kvu_openResource("", "font:kv_missing.bin", nullptr, nullptr, 0), nullptr);
    ASSERT_EQ(log.messages().size(), 1u);
    EXPECT_EQ(log.messages()[0], "Cannot open file " + (folder_ / "kv_missing.bin").string());
  }
  {
    LogCatcher log;
    EXPECT_EQ(kvu_openResource("", "font:kv_empty.bin", nullptr, nullptr, 0), nullptr);
    EXPECT_TRUE(log.messages().empty());
    EXPECT_TRUE(ReadFontResource("kv_empty.bin").empty());
  }
  // Names that would leave the asset folder are refused, even when the file exists.
  const std::string up = "../" + folder_.filename().string() + "/kv_secret.bin";
  // The three names are a path that climbs out and comes back to the same file, an absolute path
  // to it, and an empty file part. As the first two lead to a real file, it is the form of the
  // name that gets them refused.
  for (const std::string& name :
       {"font:" + up, "filament:" + (folder_ / "kv_secret.bin").string(), std::string("font:")}) {
    LogCatcher log;
    EXPECT_EQ(kvu_openResource("", name.c_str(), nullptr, nullptr, 0), nullptr) << name;
    EXPECT_EQ(log.messages().size(), 1u) << name;
  }
}

// 2^31 = 2,147,483,648 bytes is one more than an int can hold, and the open callback reports the
// size as an int.
TEST_F(AssetProvider, FilesOf2GiBOrMoreAreRefused) {
  RegisterAssetProvider();
  const fs::path big = Make("kv_big.bin", "");
  fs::resize_file(big, uint64_t{1} << 31);  // sparse: takes no space
  LogCatcher log;
  EXPECT_EQ(kvu_openResource("", "font:kv_big.bin", nullptr, nullptr, 0), nullptr);
  ASSERT_EQ(log.messages().size(), 1u);
  EXPECT_NE(log.messages()[0].find("too large"), std::string::npos);
}

// Calls the callbacks directly, without the engine, to reach states such as a null resource, a
// resource without a name, and a read or close after a failed open.
TEST_F(AssetProvider, CallbacksNeverThrowAndReadOncePerOpen) {
  kvResource res{};
  EXPECT_EQ(AssetProviderOpen(nullptr), 0);
  EXPECT_EQ(AssetProviderOpen(&res), 0);  // no name
  const void* buffer = nullptr;
  EXPECT_EQ(AssetProviderRead(&res, &buffer), 0);
  AssetProviderClose(&res);

  Make("kv_once.bin", "abc");
  std::string name = "font:kv_once.bin";
  // The resource holds a pointer into `name`, so the string must outlive its use below.
  res.name = name.data();
  ASSERT_EQ(AssetProviderOpen(&res), 3);
  ASSERT_EQ(AssetProviderRead(&res, &buffer), 3);
  EXPECT_EQ(std::string(static_cast<const char*>(buffer), 3), "abc");
  EXPECT_EQ(AssetProviderRead(&res, &buffer), 0);  // the stream is not rewound
  AssetProviderClose(&res);
  // Close clears the pointer, so the resource no longer refers to the finished stream.
  EXPECT_EQ(res.data, nullptr);
}

// Failures come back as an empty vector, the same as for an empty file. The cases cover an empty
// folder name, a missing file, a name that climbs out of the folder and an absolute name.
TEST(AssetFiles, ReadAssetFile) {
  TempDir dir;
  WriteFile(dir.path() / "a.bin", std::string("x\0y", 3));
  std::vector<uint8_t> bytes = ReadAssetFile(dir.path().string(), "a.bin");
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), std::string("x\0y", 3));
  EXPECT_TRUE(ReadAssetFile("", "a.bin").empty());
  EXPECT_TRUE(ReadAssetFile(dir.path().string(), "missing.bin").empty());
  EXPECT_TRUE(ReadAssetFile((dir.path() / "sub").string(), "../a.bin").empty());
  // This path names the file that was read successfully above, so the empty result comes from the
  // absolute form and not from a missing file.
  EXPECT_TRUE(ReadAssetFile(dir.path().string(), (dir.path() / "a.bin").string()).empty());
}

}  // namespace
}  // namespace kinevo::studio
