// Resource providers, the virtual file system and the plain-file fallback.
#include "tests/platform/kinevo/engine_fixture.h"

#include <cstdio>
#include <cstring>
#include <string>

using namespace kinevo::testing;

namespace {

// Turns resource names into bytes in three ways: through a registered provider picked by the text
// before the colon, from a virtual file system, and from plain files. The callbacks below form a
// small provider that serves one fixed payload and counts its closes. The fixture empties the
// registry before and after each test, so no registration carries over to the next. The last test
// follows texture pixels from the model's own data and from a file on disk.
const char kPayload[] = "payload bytes";

// A result of 0 refuses the open; any other name gives 13, the payload without its terminating
// zero.
int OpenMemory(kvResource* r) {
  return std::strcmp(r->name, "mem:missing") == 0 ? 0 : static_cast<int>(sizeof(kPayload) - 1);
}
// Hands out static storage, so there is nothing to free and CloseMemory only counts.
int ReadMemory(kvResource*, const void** buffer) {
  *buffer = kPayload;
  return static_cast<int>(sizeof(kPayload) - 1);
}
int closes = 0;
void CloseMemory(kvResource*) {
  ++closes;
}

}  // namespace

class ResourceTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    kvtest_clearProviders();
    closes = 0;
  }
  void TearDown() override {
    kvtest_clearProviders();
    EngineTest::TearDown();
  }
};

// Registration gives a positive id on success, 0 for an unusable record and -1 for a conflict with
// a taken prefix.
TEST_F(ResourceTest, RegistryKeepsACopyAndFindsByPrefix) {
  kvpResourceProvider p;
  kvp_defaultProvider(&p);
  EXPECT_EQ(kvp_registerProvider(&p), 0);  // no prefix or callbacks
  char prefix[] = "mem";
  p.prefix = prefix;
  p.open = OpenMemory;
  p.read = ReadMemory;
  p.close = CloseMemory;
  int id = kvp_registerProvider(&p);
  EXPECT_GT(id, 0);
  prefix[0] = 'x';  // the registry holds its own copy
  const kvpResourceProvider* found = kvp_findProvider("mem:anything");
  ASSERT_NE(found, nullptr);
  EXPECT_STREQ(found->prefix, "mem");
  // The prefix is matched without regard to case.
  EXPECT_EQ(kvp_findProvider("MEM:x"), found);
  EXPECT_EQ(kvp_findProvider("mem"), nullptr);  // no colon: no prefix
  EXPECT_EQ(kvp_findProvider("other:x"), nullptr);
  EXPECT_EQ(kvp_findProvider(nullptr), nullptr);

  p.prefix = "mem";
  // The prefix now lies in other storage with the same text, so records are compared by content
  // and not by pointer.
  EXPECT_EQ(kvp_registerProvider(&p), id);  // the same record again
  p.close = nullptr;
  EXPECT_EQ(kvp_registerProvider(&p), 0);
  p.close = CloseMemory;
  p.data = &p;
  EXPECT_EQ(kvp_registerProvider(&p), -1);  // a different provider for a taken prefix
  // A colon ends the prefix in a resource name, so a prefix containing one is refused.
  p.prefix = "a:b";
  EXPECT_EQ(kvp_registerProvider(&p), 0);
  // Of the six calls above, only one added a provider.
  EXPECT_EQ(kvtest_providerRegistrations(), 1);
}

TEST_F(ResourceTest, OpenReadCloseThroughAProvider) {
  kvpResourceProvider p;
  kvp_defaultProvider(&p);
  p.prefix = "mem";
  p.open = OpenMemory;
  p.read = ReadMemory;
  p.close = CloseMemory;
  ASSERT_GT(kvp_registerProvider(&p), 0);
  char error[256] = "";
  kvResource* r = kvu_openResource("", "mem:file", nullptr, error, sizeof(error));
  ASSERT_NE(r, nullptr) << error;
  EXPECT_STREQ(r->name, "mem:file");
  const void* buffer = nullptr;
  int n = kvu_readResource(r, &buffer);
  // The payload has no terminator within its n bytes, so the string is built with an explicit
  // length.
  EXPECT_EQ(std::string(static_cast<const char*>(buffer), static_cast<size_t>(n)), kPayload);
  kvu_closeResource(r);
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(kvu_openResource("", "mem:missing", nullptr, error, sizeof(error)), nullptr);
  EXPECT_NE(std::strstr(error, "mem:missing"), nullptr);
}

TEST_F(ResourceTest, VirtualFilesThenPlainFiles) {
  kvVFS vfs;
  kv_defaultVFS(&vfs);
  // Adding gives 0 when stored, 1 when the name is already present and -1 when there is no name.
  EXPECT_EQ(kv_addBufferVFS(&vfs, "model.json", "{}", 2), 0);
  EXPECT_EQ(kv_addBufferVFS(&vfs, "model.json", "{}", 2), 1);
  EXPECT_EQ(kv_addBufferVFS(&vfs, nullptr, "{}", 2), -1);
  char error[256] = "";
  kvResource* r = kvu_openResource(nullptr, "model.json", &vfs, error, sizeof(error));
  ASSERT_NE(r, nullptr) << error;
  const void* buffer = nullptr;
  EXPECT_EQ(kvu_readResource(r, &buffer), 2);
  kvu_closeResource(r);

  // Without a virtual file system or a prefix, the name is looked up as a plain file under the
  // directory.
  r = kvu_openResource(KV_TEST_MODELS_DIR, "sample.json", nullptr, error, sizeof(error));
  ASSERT_NE(r, nullptr) << error;
  EXPECT_GT(kvu_readResource(r, &buffer), 100);
  kvu_closeResource(r);
  EXPECT_EQ(kvu_openResource(KV_TEST_MODELS_DIR, "absent.json", nullptr, error, sizeof(error)),
            nullptr);
  // A directory opens as a stream and throws on its first read: refused with its name instead.
  EXPECT_EQ(kvu_openResource(nullptr, KV_TEST_MODELS_DIR, nullptr, error, sizeof(error)), nullptr);
  EXPECT_EQ(std::string(error), std::string("could not open resource '") + KV_TEST_MODELS_DIR +
                                    "': it is a directory, not a file");
  EXPECT_EQ(kvu_openResource(nullptr, "", nullptr, error, sizeof(error)), nullptr);
  EXPECT_STREQ(error, "resource name is empty");

  ModelPtr m(kv_loadModel("model.json", &vfs, error, sizeof(error)));
  ASSERT_NE(m, nullptr) << error;
  // An empty description still has one body, the world.
  EXPECT_EQ(m->nbody, 1);
  m.reset();
  kv_deleteVFS(&vfs);
}

TEST_F(ResourceTest, TexturePixelsFromTheModelAndFromFiles) {
  ModelPtr m = LoadModel("sample.json");
  int grid = kv_name2id(m.get(), kvOBJ_TEXTURE, "grid");
  unsigned char* pixels = nullptr;
  int w = 0, h = 0, cs = -1;
  char error[256] = "";
  ASSERT_EQ(kv_loadTexture(m.get(), grid, &pixels, &w, &h, &cs, error, sizeof(error)), 0) << error;
  EXPECT_EQ(w, 64);
  EXPECT_EQ(h, 64);
  EXPECT_EQ(cs, kvCOLORSPACE_SRGB);
  EXPECT_EQ(pixels[0], 51);  // rgb1 = 0.2 -> 51
  // The caller owns the pixels and must free them after each successful load.
  kvu_free(pixels);
  EXPECT_EQ(kv_loadTexture(m.get(), m->ntex, &pixels, &w, &h, &cs, error, sizeof(error)), -1);
  // The pointer still held the freed address before the call, so null shows that a failed load
  // overwrites it.
  EXPECT_EQ(pixels, nullptr);

  std::string dir = ::testing::TempDir();
  std::string path = dir + "/kv_tex.ppm";
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  // A binary PPM of 2 x 1 pixels at three bytes each, so 6 bytes of body follow the header.
  std::fputs("P6\n# two pixels\n2 1\n255\n", f);
  const unsigned char body[6] = {1, 2, 3, 4, 5, 6};
  std::fwrite(body, 1, 6, f);
  std::fclose(f);
  // The path goes into the JSON unescaped, so the temporary directory must not contain quotes or
  // backslashes.
  std::string json = R"({"textures": [{"name": "t", "file": ")" + path + R"("}]})";
  ModelPtr with_file(kv_parseModel(json.c_str(), error, sizeof(error)));
  ASSERT_TRUE(with_file) << error;
  ASSERT_EQ(kv_loadTexture(with_file.get(), 0, &pixels, &w, &h, &cs, error, sizeof(error)), 0)
      << error;
  EXPECT_EQ(w, 2);
  EXPECT_EQ(pixels[5], 6);
  kvu_free(pixels);
  // The model is not parsed again: the file is read at each load, so the same model now meets the
  // new content.
  f = std::fopen(path.c_str(), "wb");
  // One byte of body where 6 are needed.
  std::fputs("P6\n2 1\n255\n\x01", f);  // truncated
  std::fclose(f);
  EXPECT_EQ(kv_loadTexture(with_file.get(), 0, &pixels, &w, &h, &cs, error, sizeof(error)), -1);
  EXPECT_NE(std::strstr(error, "not a binary PPM"), nullptr) << error;
  std::remove(path.c_str());
}
