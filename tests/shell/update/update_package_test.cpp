#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "shell/core/update_package.h"

using namespace orvane_desktop::update;
namespace fs = std::filesystem;

namespace {

// A zip archive in memory, with the entries in the given order. A name ending in "/" is a folder;
// one starting with "@" is a symbolic link (the rest is its name) to the data.
std::string make_zip(const std::vector<std::pair<std::string, std::string>>& entries) {
  fs::path file = fs::temp_directory_path() / ("orvane-test-" + std::to_string(getpid()) + ".zip");
  int err = 0;
  zip_t* za = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  for (const auto& [name, data] : entries) {
    if (!name.empty() && name.back() == '/') {
      zip_dir_add(za, name.c_str(), ZIP_FL_ENC_UTF_8);
      continue;
    }
    const bool link = !name.empty() && name.front() == '@';
    zip_source_t* src = zip_source_buffer(za, data.data(), data.size(), 0);
    const zip_int64_t index =
        zip_file_add(za, (link ? name.substr(1) : name).c_str(), src, ZIP_FL_ENC_UTF_8);
    if (link)
      zip_file_set_external_attributes(za, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                       (S_IFLNK | 0777u) << 16);
  }
  zip_close(za);
  std::ifstream in(file, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  fs::remove(file);
  return ss.str();
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class Package : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("orvane-pkg-" + std::to_string(getpid()));
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }
  orvane_desktop::Result<PreparedInstaller> prepare(const std::string& bytes,
                                                    size_t cap = 1 << 20) {
    return prepare_installer(bytes, "Orvane Desktop", "0.2.8", root_.string(), cap);
  }
  size_t folders() {
    return static_cast<size_t>(
        std::distance(fs::directory_iterator(root_), fs::directory_iterator()));
  }
  fs::path root_;
};

}  // namespace

TEST(PackageKind, RecognisedByLeadingBytes) {
  using K = PackageKind;
  const std::pair<std::string, K> cases[] = {
      {std::string("PK\x03\x04", 4), K::Zip},
      {std::string("PK\x05\x06", 4), K::Zip},
      {std::string("PK\x07\x08", 4), K::Zip},
      {std::string("PK00PK\x03\x04", 8), K::Zip},
      {std::string("PK\x03", 3), K::Unknown},
      {"MZ", K::Nsis},
      {std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8), K::Msi},
      {std::string("\xD0\xCF\x11\xE0", 4), K::Unknown},
      {"\x7f"
       "ELF",
       K::Unknown},
      {"", K::Unknown},
  };
  for (const auto& [bytes, kind] : cases) EXPECT_EQ(sniff_package(bytes), kind) << bytes;
}

TEST(PackageKind, EntryNameSafety) {
  // Only what could leave the folder here is unsafe; a colon or a backslash is an ordinary byte
  // of a file name on this platform.
  for (const char* ok : {"setup.exe", "dir/setup.exe", "a.b/c", "..foo", "docs/a:b.txt", "C:x.exe",
                         "a\\..\\x", "./x", "a//b", "a\nb", "dir/"})
    EXPECT_TRUE(is_safe_entry_name(ok)) << ok;
  for (const char* bad : {"", "/etc/x", "../x.exe", "a/../../x", "a/..", "//x"})
    EXPECT_FALSE(is_safe_entry_name(bad)) << bad;
}

TEST_F(Package, ExecutableIsWrittenUnderTheUpdateNames) {
  auto r = prepare("MZ installer");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r.value().kind, InstallerKind::Nsis);
  fs::path path = r.value().path;
  EXPECT_EQ(path.filename(), "Orvane Desktop-0.2.8-installer.exe");
  EXPECT_EQ(path.parent_path().filename().string().rfind("Orvane Desktop-0.2.8-updater-", 0), 0u);
  EXPECT_EQ(path.parent_path().filename().string().size(),
            std::string("Orvane Desktop-0.2.8-updater-").size() + 6);
  EXPECT_EQ(read_file(path), "MZ installer");
  EXPECT_EQ(fs::status(path.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
  remove_prepared(r.value());
  EXPECT_EQ(folders(), 0u);

  auto msi = prepare(std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1rest", 12));
  ASSERT_TRUE(msi.ok()) << msi.error();
  EXPECT_EQ(fs::path(msi.value().path).filename(), "Orvane Desktop-0.2.8-installer.msi");
}

TEST_F(Package, ZipIsExtractedWholeAndGivesItsFirstTopLevelInstaller) {
  auto r = prepare(make_zip({{"docs/readme.exe", "no"},
                             {"notes.txt", "t"},
                             {"docs/a:b.txt", "colon"},
                             {"lib/", ""},
                             {"./lib/deep/data.bin", "deep"},
                             {"setup.msi", "MSI"},
                             {"other.exe", "EXE"}}));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r.value().kind, InstallerKind::Msi);
  const fs::path folder = r.value().folder;
  EXPECT_EQ(r.value().path, (folder / "setup.msi").string());
  EXPECT_EQ(read_file(folder / "setup.msi"), "MSI");
  // Everything beside the installer is there for it.
  EXPECT_EQ(read_file(folder / "docs" / "readme.exe"), "no");
  EXPECT_EQ(read_file(folder / "docs" / "a:b.txt"), "colon");
  EXPECT_EQ(read_file(folder / "notes.txt"), "t");
  EXPECT_EQ(read_file(folder / "other.exe"), "EXE");
  EXPECT_EQ(read_file(folder / "lib" / "deep" / "data.bin"), "deep");
  // A failed launch takes nothing of an archive away; dropping the install takes it all.
  remove_installer_file(r.value());
  EXPECT_TRUE(fs::exists(r.value().path));
  remove_prepared(r.value());
  EXPECT_EQ(folders(), 0u);
}

TEST_F(Package, RefusalsLeaveNothingOnDisk) {
  EXPECT_EQ(prepare(make_zip({{"setup.EXE", "x"}})).error(), kBinaryNotInArchive);
  EXPECT_EQ(prepare(make_zip({{".exe", "x"}})).error(), kBinaryNotInArchive);
  EXPECT_EQ(prepare(make_zip({{"dir/setup.exe", "x"}})).error(), kBinaryNotInArchive);
  EXPECT_EQ(prepare("#!/bin/sh\n").error(), kInvalidBinaryFormat);
  for (const char* name : {"../../evil.sh", "/etc/evil", "docs/../../evil"}) {
    auto slip = prepare(make_zip({{"setup.exe", "ok"}, {name, "x"}}));
    ASSERT_FALSE(slip.ok()) << name;
    EXPECT_EQ(slip.error(),
              std::string("the update archive holds an unsafe entry: \"") + name + "\"");
  }
  auto link = prepare(make_zip({{"setup.exe", "ok"}, {"@docs", "/etc"}}));
  EXPECT_EQ(link.error(), "the update archive holds an unsafe entry: \"docs\"");
  // A name from the archive cannot end the quotes or start a line of its own.
  EXPECT_EQ(prepare(make_zip({{"setup.exe", "ok"}, {"../\"x\"\r\n\x7f", "x"}})).error(),
            "the update archive holds an unsafe entry: \"../\\\"x\\\"\\r\\n\\u007f\"");
  EXPECT_FALSE(prepare(std::string("PK\x03\x04garbage", 11)).ok());
  // The bound is on the sum of the files, wherever in the archive it is crossed.
  EXPECT_EQ(
      prepare(make_zip({{"setup.exe", std::string(600, 'x')}, {"b", std::string(600, 'y')}}), 1000)
          .error(),
      "the update archive unpacks to more than 1000 bytes");
  EXPECT_EQ(folders(), 0u);
  // Operating-system failures outside the archive's entries give the system's text alone.
  EXPECT_EQ(
      prepare_installer("MZ", "Orvane Desktop", "0.2.8", (root_ / "missing").string(), 100).error(),
      "No such file or directory");
}

TEST_F(Package, EntriesThatCannotBeWrittenAreNamed) {
  // Each archive extracts its entries in order until one meets what an earlier one made.
  struct Case {
    std::vector<std::pair<std::string, std::string>> entries;
    std::string error;
  };
  const std::string prefix = "cannot extract the update archive's entry ";
  // Quotes, backslashes, controls (C0, DEL, C1) and line separators escaped; other text kept.
  const std::string hostile = "a\"b\\\r\n\t\x7f\xC2\x85\xE2\x80\xA8\xC3\xA9";
  const Case cases[] = {
      {{{"setup.exe", "a"}, {"./setup.exe", "b"}}, prefix + "\"./setup.exe\": File exists"},
      {{{"setup.exe", "a"}, {"setup.exe/", ""}}, prefix + "\"setup.exe/\": Not a directory"},
      {{{"setup.exe", "a"}, {"lib", "file"}, {"lib/x.dll", "b"}},
       prefix + "\"lib/x.dll\": Not a directory"},
      {{{"setup.exe", "a"}, {"lib/", ""}, {"lib", "file"}}, prefix + "\"lib\": File exists"},
      {{{"setup.exe", "a"}, {hostile, "1"}, {"./" + hostile, "2"}},
       prefix + "\"./a\\\"b\\\\\\r\\n\\t\\u007f\\u0085\\u2028\xC3\xA9\": File exists"},
  };
  for (const Case& c : cases) {
    auto r = prepare(make_zip(c.entries));
    ASSERT_FALSE(r.ok()) << c.error;
    EXPECT_EQ(r.error(), c.error);
    EXPECT_EQ(folders(), 0u) << c.error;
  }
}
