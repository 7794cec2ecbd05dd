/*
 * Backs the resource provider that material tests load from: Open reads a whole file into memory,
 * Read hands out that buffer and Close frees it. Three sets of file names, shared by all callers
 * in the process, make Open or Read fail or shorten a file.
 */
#include "tests/studio/render/test_assets.h"

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

#include <kinevo/kv_resource.h>

namespace {

std::string FileName(const kvResource* resource) {
  const std::string name = resource->name;
  // Without a colon find gives npos, and npos + 1 wraps to 0, so the whole name is kept.
  return name.substr(name.find(':') + 1);
}

int Open(kvResource* resource) {
  const std::string file = FileName(resource);
  if (TestAssets::Missing().count(file)) return 0;
  std::ifstream in(std::string(KV_TEST_MATERIALS_DIR) + "/" + file, std::ios::binary);
  if (!in) return 0;
  // Owned by the resource from here until Close deletes it.
  auto* bytes = new std::vector<char>(std::istreambuf_iterator<char>(in), {});
  if (TestAssets::Corrupt().count(file) && bytes->size() > 100) bytes->resize(100);
  resource->data = bytes;
  return int(bytes->size());
}

int Read(kvResource* resource, const void** buffer) {
  if (TestAssets::Unreadable().count(FileName(resource))) return -1;
  auto* bytes = static_cast<std::vector<char>*>(resource->data);
  *buffer = bytes->data();
  return int(bytes->size());
}

void Close(kvResource* resource) {
  delete static_cast<std::vector<char>*>(resource->data);
  resource->data = nullptr;
}

}  // namespace

std::set<std::string>& TestAssets::Missing() {
  static std::set<std::string> files;
  return files;
}
std::set<std::string>& TestAssets::Unreadable() {
  static std::set<std::string> files;
  return files;
}
std::set<std::string>& TestAssets::Corrupt() {
  static std::set<std::string> files;
  return files;
}

void TestAssets::Use() {
  // Clearing on each call keeps one test's failures out of the next.
  Missing().clear();
  Unreadable().clear();
  Corrupt().clear();
  // The static initialiser runs once per process, so later calls do not register the prefix again.
  static const bool registered = [] {
    kvpResourceProvider provider{};
    provider.prefix = "filament";
    provider.open = &Open;
    provider.read = &Read;
    provider.close = &Close;
    if (kvp_registerProvider(&provider) <= 0) throw std::runtime_error("filament provider taken");
    return true;
  }();
  (void)registered;
}
