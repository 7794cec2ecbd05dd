// The material package check against Filament's reader: every compiled package of this build
// passes and loads; packages whose contents Filament would stop the process on (divisions by
// zero, huge allocations, uniforms the engine sets but the block lacks) are refused.
#include "studio/render/material_package_check.h"

#include <dirent.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <filament/Material.h>
#include <filament/MaterialChunkType.h>
#include <gtest/gtest.h>

#include "tests/studio/render/noop_engine.h"

namespace {

using namespace filamat;
using namespace std::string_literals;

// Returns an empty vector when the file can't be opened. Stream buffer iterators are used because
// they keep every byte, where formatted reading would skip whitespace.
std::vector<uint8_t> ReadPackage(const std::string& name) {
  std::ifstream in(std::string(KV_TEST_MATERIALS_DIR) + "/" + name + ".filamat", std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A package as its list of chunks, to edit one and write the package again.
struct Chunk {
  uint64_t type;
  // A string serves as the byte buffer: it holds zero bytes and makes it easy to append.
  std::string body;
};

// Each chunk is a 12-byte header, 8 of type and 4 of length, followed by its body. With a length
// of 20 at offset 0, the body fills bytes 12 to 31 and the next header starts at 32. Only the
// header is checked against the end and the length is taken as it stands, so pass in intact
// packages.
std::vector<Chunk> Split(const std::vector<uint8_t>& bytes) {
  std::vector<Chunk> chunks;
  for (size_t at = 0; at + 12 <= bytes.size();) {
    Chunk c;
    uint32_t length;
    std::memcpy(&c.type, bytes.data() + at, 8);
    std::memcpy(&length, bytes.data() + at + 8, 4);
    c.body.assign(reinterpret_cast<const char*>(bytes.data() + at + 12), length);
    chunks.push_back(std::move(c));
    at += 12 + length;
  }
  return chunks;
}

// Writes each length from the body's present size, so a body that an edit has grown or shrunk
// still gives a well-formed container, and what gets refused is the contents. Order and duplicates
// are kept.
std::vector<uint8_t> Join(const std::vector<Chunk>& chunks) {
  std::vector<uint8_t> bytes;
  for (const Chunk& c : chunks) {
    const size_t at = bytes.size();
    const uint32_t length = uint32_t(c.body.size());
    bytes.resize(at + 12 + length);
    std::memcpy(bytes.data() + at, &c.type, 8);
    std::memcpy(bytes.data() + at + 8, &length, 4);
    std::memcpy(bytes.data() + at + 12, c.body.data(), length);
  }
  return bytes;
}

// Returns the first chunk of the type, or appends an empty one. The reference points into the
// vector, so finish with it before anything else is added: an append may move the chunks.
std::string& Body(std::vector<Chunk>& chunks, uint64_t type) {
  for (Chunk& c : chunks) {
    if (c.type == type) return c.body;
  }
  chunks.push_back({type, {}});
  return chunks.back().body;
}

// The explicit length of 8 keeps the zero bytes, at which a plain C string would end.
std::string U64(uint64_t v) {
  return std::string(reinterpret_cast<const char*>(&v), 8);
}

bool CheckPackage(const std::vector<uint8_t>& bytes, std::string* why = nullptr) {
  return kinevo::CheckMaterialPackage(bytes.data(), bytes.size(), why);
}

// Walks the folder at run time, so a new material is covered without being listed. The count at
// the end keeps an empty folder from passing.
TEST(MaterialPackageCheck, EveryCompiledPackagePassesAndLoads) {
  NoopEngine engine;
  DIR* dir = opendir(KV_TEST_MATERIALS_DIR);
  ASSERT_NE(dir, nullptr);
  int packages = 0;
  while (const dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    // The suffix is 8 characters long. The size test comes first because the subtraction would
    // wrap around for shorter names such as "." and "..".
    if (name.size() < 8 || name.substr(name.size() - 8) != ".filamat") continue;
    name.resize(name.size() - 8);
    const std::vector<uint8_t> bytes = ReadPackage(name);
    std::string why;
    EXPECT_TRUE(CheckPackage(bytes, &why)) << name << ": " << why;
    filament::Material* material =
        filament::Material::Builder().package(bytes.data(), bytes.size()).build(*engine.get());
    // Expects rather than asserts, so one bad package neither hides the others nor skips closedir.
    EXPECT_NE(material, nullptr) << name;
    if (material) engine.get()->destroy(material);
    ++packages;
  }
  closedir(dir);
  EXPECT_GT(packages, 0);
}

// Each case changes one thing in a good package and must be refused for exactly the reason given,
// so a refusal on other grounds fails too.
TEST(MaterialPackageCheck, RefusesContentsTheEngineCannotRead) {
  // haze: a uniform block of two fields (HazeColor float4, HazeRatio float), no samplers.
  const std::vector<uint8_t> haze = ReadPackage("haze");
  // The unedited package has to pass, or the refusals below would prove nothing about the edits.
  ASSERT_TRUE(CheckPackage(haze));
  // The zero that ends the name is added as a counted string, since appending the literal "\0"
  // would add nothing.
  const std::string uib = "MaterialParams" + std::string(1, '\0');
  const auto field = [](const char* name, uint64_t size, uint8_t type) {
    return std::string(name) + '\0' + U64(size) + char(type) + char(3);
  };
  // Takes the field count from the list, so it agrees with the fields. The case that needs a wrong
  // count writes 1000 by hand instead.
  const auto block = [&](std::initializer_list<std::string> fields) {
    std::string b = uib + U64(fields.size());
    for (const std::string& f : fields) b += f;
    return b;
  };
  const auto sampler = [](uint8_t type, uint8_t format, uint8_t precision, uint8_t multisample) {
    return std::string("source") + '\0' + char(type) + char(format) + char(precision) +
           char(multisample);
  };
  struct Case {
    const char* what;
    const char* why;  // the check's reason
    // A std::function, because the edits capture the builders above by reference.
    std::function<void(std::vector<Chunk>&)> edit;
  };
  // Literals with zero bytes inside carry the s suffix: "\x02\0\0\0"s is four bytes long, while
  // without it the string would stop after the first.
  const Case cases[] = {
      // The engine divides by zero laying out an array this large.
      {"array of 16M floats", "bad uniform block",
       [&](auto& c) { Body(c, MaterialUib) = block({field("a", 1 << 24, 4)}); }},
      {"array of size 0", "bad uniform block",
       [&](auto& c) { Body(c, MaterialUib) = block({field("a", 0, 4)}); }},
      {"unknown uniform type", "bad uniform block",
       [&](auto& c) { Body(c, MaterialUib) = block({field("a", 1, 18)}); }},
      {"field count past the chunk", "bad uniform block",
       [&](auto& c) { Body(c, MaterialUib) = uib + U64(1000); }},
      {"bytes after the block", "bad uniform block",
       [&](auto& c) { Body(c, MaterialUib) = block({field("a", 1, 4)}) + "x"; }},
      {"unknown sampler type", "bad sampler block",
       [&](auto& c) { Body(c, MaterialSib) = uib + U64(1) + sampler(5, 2, 3, 0); }},
      {"unknown sampler format", "bad sampler block",
       [&](auto& c) { Body(c, MaterialSib) = uib + U64(1) + sampler(0, 4, 3, 0); }},
      {"17 samplers", "bad sampler block",
       [&](auto& c) {
         // The count matches the entries that follow, so it is the number of samplers that gets
         // refused.
         std::string b = uib + U64(17);
         for (int i = 0; i < 17; ++i) b += sampler(0, 2, 3, 0);
         Body(c, MaterialSib) = b;
       }},
      {"a subpass", "bad subpass block",
       [&](auto& c) { Body(c, MaterialSubpass) = uib + U64(1) + "in" + '\0'; }},
      {"no subpass block", "a required chunk is missing",
       [&](auto& c) {
         // Erased directly, because Body would put back an empty chunk instead of leaving none.
         std::erase_if(c, [](const Chunk& k) { return k.type == MaterialSubpass; });
       }},
      {"no desktop shaders", "no shaders for desktop OpenGL",
       [&](auto& c) { Body(c, MaterialShaderModels) = "\x02\0\0\0"s; }},
      {"unknown shading", "a setting chunk holds an unknown value",
       [&](auto& c) { Body(c, MaterialShading) = "\x09"; }},
      {"two-byte blending", "a setting chunk holds an unknown value",
       [&](auto& c) { Body(c, MaterialBlendingMode) = "\0\0"s; }},
      {"masked without its threshold", "masked blending without its threshold uniform",
       [&](auto& c) { Body(c, MaterialBlendingMode) = "\x03"; }},
      {"double-sidedness without its uniform", "double-sidedness without its uniform",
       [&](auto& c) { Body(c, MaterialDoubleSidedSet) = "\x01"; }},
      {"specular anti-aliasing without its uniforms", "specular anti-aliasing without its uniforms",
       [&](auto& c) { Body(c, MaterialSpecularAntiAliasing) = "\x01"; }},
      // 48 GiB: the engine allocates the text size it is given.
      {"shader text size past its lines", "bad shader index",
       [&](auto& c) {
         std::string& glsl = Body(c, MaterialGlsl);
         uint32_t offset;
         // Reads the first text offset at byte 11 (8 + 3) of the chunk. It is counted from the
         // chunk's start, as the write below shows, and is copied with memcpy because byte 11 is
         // not aligned for a 32-bit read.
         std::memcpy(&offset, glsl.data() + 8 + 3, 4);
         const uint32_t huge = 0xC0000000u;
         std::memcpy(glsl.data() + offset, &huge, 4);
       }},
      {"shader line past the dictionary", "bad shader index",
       [&](auto& c) {
         std::string& glsl = Body(c, MaterialGlsl);
         uint32_t offset;
         std::memcpy(&offset, glsl.data() + 8 + 3, 4);
         // Both bytes at 0xff make a line index of 65535, more than the dictionary holds. The 8
         // bytes before it stay as they were, so the text size is not what gets refused.
         glsl[offset + 8] = '\xff';
         glsl[offset + 9] = '\xff';
       }},
      {"shader offset past the chunk", "bad shader index",
       [&](auto& c) { std::memset(Body(c, MaterialGlsl).data() + 8 + 3, 0x7f, 4); }},
      {"dictionary count past its lines", "bad shader dictionary",
       [&](auto& c) { std::memset(Body(c, DictionaryText).data(), 0x7f, 4); }},
      {"a second uniform block", "a chunk appears twice",
       [&](auto& c) {
         // Pushed directly, since Body would find the existing block and replace it. The added
         // block is also the oversized one from the first case, yet the reason expected is the
         // duplicate, so that has to be noticed before the contents are judged.
         c.push_back({MaterialUib, block({field("a", 1 << 24, 4)})});
       }},
      {"old material version", "material version mismatch",
       [&](auto& c) { Body(c, MaterialVersion) = "\x09\0\0\0"s; }},
  };
  for (const Case& k : cases) {
    // Splits the original again for each case, so edits don't add up.
    std::vector<Chunk> chunks = Split(haze);
    k.edit(chunks);
    std::string why;
    EXPECT_FALSE(CheckPackage(Join(chunks), &why)) << k.what;
    EXPECT_EQ(why, k.why) << k.what;
  }
}

TEST(MaterialPackageCheck, EngineSetUniformsPassWhenDeclared) {
  // Masked blending and double-sidedness pass once the block declares what the engine sets.
  std::vector<Chunk> chunks = Split(ReadPackage("haze"));
  // Replaces haze's own two fields with the two uniforms, under a count of 2. Only the check runs
  // on the result; it is not handed to an engine.
  const std::string uib = "MaterialParams" + std::string(1, '\0') + U64(2) + "_maskThreshold" +
                          '\0' + U64(1) + char(4) + char(3) + "_doubleSided" + '\0' + U64(1) +
                          char(0) + char(3);
  Body(chunks, MaterialUib) = uib;
  // These are the same setting bytes that the refusal cases use, so the declared uniforms make the
  // difference.
  Body(chunks, MaterialBlendingMode) = "\x03";
  Body(chunks, MaterialDoubleSidedSet) = "\x01";
  std::string why;
  EXPECT_TRUE(CheckPackage(Join(chunks), &why)) << why;
}

}  // namespace
