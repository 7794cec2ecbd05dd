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

// A zip archive in memory, with the entries in the given order.
std::string make_zip(const std::vector<std::pair<std::string, std::string>>& entries) {
  fs::path file = fs::temp_directory_path() / ("orvane-test-" + std::to_string(getpid()) + ".zip");
  int err = 0;
  zip_t* za = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  for (const auto& [name, data] : entries) {
    zip_source_t* src = zip_source_buffer(za, data.data(), data.size(), 0);
    zip_file_add(za, name.c_str(), src, ZIP_FL_ENC_UTF_8);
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
  for (const char* ok : {"setup.exe", "dir/setup.exe", "a.b/c", "..foo"})
    EXPECT_TRUE(is_safe_entry_name(ok)) << ok;
  for (const char* bad :
       {"", "/etc/x", "../x.exe", "a/../../x", "./x", "a//b", "C:x.exe", "a\\..\\x", "a\nb"})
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

TEST_F(Package, ZipGivesItsFirstTopLevelInstallerOnly) {
  auto r = prepare(make_zip(
      {{"docs/readme.exe", "no"}, {"notes.txt", "t"}, {"setup.msi", "MSI"}, {"other.exe", "EXE"}}));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r.value().kind, InstallerKind::Msi);
  EXPECT_EQ(fs::path(r.value().path).filename(), "setup.msi");
  EXPECT_EQ(read_file(r.value().path), "MSI");
  size_t files = static_cast<size_t>(
      std::distance(fs::directory_iterator(r.value().folder), fs::directory_iterator()));
  EXPECT_EQ(files, 1u);  // nothing else of the archive is written
}

TEST_F(Package, RefusalsLeaveNothingOnDisk) {
  EXPECT_EQ(prepare(make_zip({{"setup.EXE", "x"}})).error(), kBinaryNotInArchive);
  EXPECT_EQ(prepare(make_zip({{".exe", "x"}})).error(), kBinaryNotInArchive);
  EXPECT_EQ(prepare("#!/bin/sh\n").error(), kInvalidBinaryFormat);
  auto slip = prepare(make_zip({{"setup.exe", "ok"}, {"../../evil.sh", "x"}}));
  EXPECT_FALSE(slip.ok()) << slip.value().path;
  EXPECT_NE(slip.error().find("unsafe entry: ../../evil.sh"), std::string::npos) << slip.error();
  EXPECT_FALSE(prepare(std::string("PK\x03\x04garbage", 11)).ok());
  EXPECT_FALSE(prepare(make_zip({{"setup.exe", std::string(4096, 'x')}}), 1000).ok());  // size cap
  EXPECT_EQ(folders(), 0u);
}
