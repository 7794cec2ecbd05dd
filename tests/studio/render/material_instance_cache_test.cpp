/*
 * Checks how a material struct turns into a cached engine instance. The draw mode, the material's
 * fields and the presence of UVs pick an integer type; that type, the material and the geometry
 * are hashed into a 64-bit key; and the cache hands out the key, by which the instance is then
 * looked up. The earlier tests pin type and key as plain functions, the later ones go through the
 * cache. Eviction runs in rounds: ClearUsed, then GetInstance for what is still wanted, then
 * Prune.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/studio/render/error_capture.h"
#include "tests/studio/render/noop_engine.h"
#include "studio/render/material_instance_cache.h"
#include "studio/render/mesh.h"
#include "studio/render/resource_library.h"
#include "studio/render/texture.h"
#include "tests/studio/render/test_assets.h"

namespace {

using ::testing::IsEmpty;
using kinevo::ChooseMaterialType;
using kinevo::MaterialInstanceCache;
using kinevo::MaterialInstanceKey;

// The exact numbers pin the hash itself, not just its power to tell inputs apart, so a change to
// the material's layout, its default values or the hash fails here. The two keys differ only by
// geometry.
TEST(MaterialInstanceKey, MatchesTheWorkedExamples) {
  const kvrfMaterial_ material = kvrf_defaultMaterial();
  const int32_t type = ChooseMaterialType(material, DRAW_MODE_DEFAULT, false);
  EXPECT_EQ(type, 11);
  EXPECT_EQ(MaterialInstanceKey(material, kvGEOM_NONE, type), 7112381017059931116ull);
  EXPECT_EQ(MaterialInstanceKey(material, 7, type), 16232817410675774837ull);
}

TEST(MaterialInstanceKey, CoversEveryByteAndTheTextureIds) {
  NoopEngine engine;
  const kvrfMaterial_ base = kvrf_defaultMaterial();
  const uint64_t key = MaterialInstanceKey(base, 7, 11);
  kvrfMaterial_ changed = base;
  // The write goes through the raw bytes because no field reaches this one. Two materials that are
  // equal field by field can therefore still get different keys, so start from
  // kvrf_defaultMaterial() and edit a copy. The offset 94 depends on the struct's layout.
  reinterpret_cast<uint8_t*>(&changed)[94] = 1;  // a padding byte after `selected`
  EXPECT_NE(MaterialInstanceKey(changed, 7, 11), key);

  // Two textures at one address (one destroyed, the next made there) still differ by id.
  kvrfMaterial_ textured = base;
  auto* first = new kvrfTexture_(engine.get(), {1, 1, PIXEL_FORMAT_RGB8, kvCOLORSPACE_AUTO, kvTEXTURE_2D}, 0);
  textured.color_texture = first;
  // The key is taken while the texture is alive, because hashing needs the texture's id and not
  // just its pointer.
  const uint64_t first_key = MaterialInstanceKey(textured, 7, 6);
  kvrf_destroyTexture(first);
  kvrfTexture_ second(engine.get(), {1, 1, PIXEL_FORMAT_RGB8, kvCOLORSPACE_AUTO, kvTEXTURE_2D}, 0);
  textured.color_texture = &second;
  EXPECT_NE(MaterialInstanceKey(textured, 7, 6), first_key);
}

struct TypeCase {
  const char* name;
  // Edits a default material in place. A plain function pointer is enough because the lambdas in
  // the table capture nothing; each uses the texture it needs and ignores the other.
  void (*edit)(kvrfMaterial_&, kvrfTexture_* flat, kvrfTexture_* cube);
  kvrDrawMode_ mode;
  bool uv;
  int32_t type;
};

TEST(MaterialType, FirstMatchingRuleDecides) {
  NoopEngine engine;
  kvrfTexture_ flat(engine.get(), {1, 1, PIXEL_FORMAT_RGB8, kvCOLORSPACE_AUTO, kvTEXTURE_2D}, 0);
  kvrfTexture_ cube(engine.get(), {1, 1, PIXEL_FORMAT_RGB8, kvCOLORSPACE_AUTO, kvTEXTURE_CUBE}, 0);
  using M = kvrfMaterial_;
  using T = kvrfTexture_*;
  // Rows that satisfy several rules show which one wins: selected beats depth mode (23, not 20),
  // depth beats haze (20, not 25), haze beats decor (25, not 18), and a decor texture beats
  // translucency (21, not 19). A haze ratio or metallic of 0 counts as set, so the unset default
  // is some other value. UVs move an opaque 2D texture from 6 to 8, while wireframe and islands
  // follow the same rules as the default mode.
  const TypeCase cases[] = {
      {"selected in depth", [](M& m, T, T) { m.selected = true; }, DRAW_MODE_DEPTH, false, 23},
      {"selected in segmentation", [](M& m, T, T) { m.selected = true; }, DRAW_MODE_SEGMENTATION_BY_ID, false, 23},
      {"depth", [](M& m, T, T) { m.haze_ratio = 0.3f; }, DRAW_MODE_DEPTH, false, 20},
      {"segmentation", [](M&, T, T) {}, DRAW_MODE_SEGMENTATION_BY_COLOR, false, 17},
      {"haze", [](M& m, T, T) { m.haze_ratio = 0; m.decor = true; }, DRAW_MODE_DEFAULT, false, 25},
      {"decor with texture", [](M& m, T f, T) { m.decor = true; m.color_texture = f; m.color[3] = 0.5f; }, DRAW_MODE_DEFAULT, false, 21},
      {"decor translucent", [](M& m, T, T) { m.decor = true; m.color[3] = 0.5f; }, DRAW_MODE_DEFAULT, false, 19},
      {"decor", [](M& m, T, T) { m.decor = true; }, DRAW_MODE_DEFAULT, false, 18},
      {"orm over metallic texture", [](M& m, T f, T) { m.orm_texture = f; m.metallic_texture = f; }, DRAW_MODE_DEFAULT, false, 2},
      {"orm with opacity", [](M& m, T f, T) { m.orm_texture = f; m.opacity_texture = f; }, DRAW_MODE_DEFAULT, false, 3},
      {"orm reflective", [](M& m, T f, T) { m.orm_texture = f; m.reflectance = 0.5f; }, DRAW_MODE_DEFAULT, false, 5},
      {"metallic 0 is set", [](M& m, T, T) { m.metallic = 0; }, DRAW_MODE_DEFAULT, false, 0},
      {"roughness translucent", [](M& m, T, T) { m.roughness = 0.2f; m.color[3] = 0.9f; }, DRAW_MODE_DEFAULT, false, 1},
      {"pbr reflective", [](M& m, T f, T) { m.roughness_texture = f; m.reflectance = 1; }, DRAW_MODE_DEFAULT, false, 4},
      {"cube translucent", [](M& m, T, T c) { m.color_texture = c; m.color[3] = 0.5f; }, DRAW_MODE_DEFAULT, true, 15},
      {"cube reflective", [](M& m, T, T c) { m.color_texture = c; m.reflectance = 1; }, DRAW_MODE_DEFAULT, true, 16},
      {"cube", [](M& m, T, T c) { m.color_texture = c; }, DRAW_MODE_DEFAULT, false, 14},
      {"2d uv translucent", [](M& m, T f, T) { m.color_texture = f; m.color[3] = 0; }, DRAW_MODE_DEFAULT, true, 9},
      {"2d uv reflective", [](M& m, T f, T) { m.color_texture = f; m.reflectance = 1; }, DRAW_MODE_WIREFRAME, true, 10},
      {"2d uv", [](M& m, T f, T) { m.color_texture = f; }, DRAW_MODE_DEFAULT, true, 8},
      {"2d translucent", [](M& m, T f, T) { m.color_texture = f; m.color[3] = 0.5f; }, DRAW_MODE_DEFAULT, false, 7},
      {"2d", [](M& m, T f, T) { m.color_texture = f; }, DRAW_MODE_ISLANDS, false, 6},
      {"colour translucent", [](M& m, T, T) { m.color[3] = 0.5f; }, DRAW_MODE_DEFAULT, false, 12},
      {"colour reflective", [](M& m, T, T) { m.reflectance = 0.1f; }, DRAW_MODE_DEFAULT, false, 13},
      {"colour", [](M&, T, T) {}, DRAW_MODE_DEFAULT_NO_TEXTURES, false, 11},
  };
  // Each row starts from a fresh default material, so no edit carries over into the next.
  for (const TypeCase& c : cases) {
    kvrfMaterial_ material = kvrf_defaultMaterial();
    c.edit(material, &flat, &cube);
    EXPECT_EQ(ChooseMaterialType(material, c.mode, c.uv), c.type) << c.name;
  }
}

// Members are built in the order they are declared and destroyed in reverse, so the cache goes
// before the library and the library before the engine. Keep that order when adding members. The
// comma expression is there to run Use() at its place in the sequence.
class Cache : public ::testing::Test {
 protected:
  // The provider comes first: the library reads its packages when it is built.
  bool assets_ = (TestAssets::Use(), true);
  NoopEngine engine_;
  kinevo::ResourceLibrary library_{engine_.get()};
  MaterialInstanceCache cache_{&library_};
};

TEST_F(Cache, SharesOneInstancePerKeyAndPrunesExactlyTheUnused) {
  ErrorCapture errors;
  const kvrfMaterial_ white = kvrf_defaultMaterial();
  kvrfMaterial_ red = white;
  // Only two colour components change, so white and red share type 11 and must be told apart by
  // the material's bytes.
  red.color[1] = red.color[2] = 0;

  const uint64_t white_key = cache_.GetInstance(white, DRAW_MODE_DEFAULT, 7, nullptr);
  EXPECT_EQ(cache_.GetInstance(white, DRAW_MODE_DEFAULT, 7, nullptr), white_key);
  // The same material on another geometry takes its own entry, which makes three with red below.
  const uint64_t plane_key = cache_.GetInstance(white, DRAW_MODE_DEFAULT, 0, nullptr);
  const uint64_t red_key = cache_.GetInstance(red, DRAW_MODE_DEFAULT, 7, nullptr);
  EXPECT_NE(plane_key, white_key);
  EXPECT_EQ(cache_.size(), 3u);
  // Kept for comparison after pruning: the survivor must be this very object, not one rebuilt
  // under an equal key.
  const filament::MaterialInstance* white_instance = cache_.GetByKey(white_key);
  ASSERT_NE(white_instance, nullptr);

  cache_.Prune();  // everything was used
  EXPECT_EQ(cache_.size(), 3u);

  // Clears the marks but keeps the instances. Asking for white again marks it alone, so Prune
  // takes the count from 3 to 1.
  cache_.ClearUsed();
  EXPECT_EQ(cache_.GetInstance(white, DRAW_MODE_DEFAULT, 7, nullptr), white_key);
  cache_.Prune();
  EXPECT_EQ(cache_.size(), 1u);
  EXPECT_EQ(cache_.GetByKey(white_key), white_instance);
  // A pruned key gives null and does not fall back to the default instance.
  EXPECT_EQ(cache_.GetByKey(red_key), nullptr);
  EXPECT_EQ(cache_.GetByKey(plane_key), nullptr);

  cache_.ClearUsed();
  cache_.Prune();
  EXPECT_EQ(cache_.size(), 0u);
  // This holds while size() is 0, so the default instance is not counted and Prune leaves it
  // alone.
  EXPECT_NE(cache_.GetByKey(0), nullptr) << "key 0 is the engine's default instance";
  EXPECT_THAT(errors.messages(), IsEmpty());
}

TEST_F(Cache, EveryMaterialTypeGetsAFilledInstanceWithTexturesOrDefaults) {
  ErrorCapture errors;
  // A KTX texture before its first upload has no engine texture: the default takes its place.
  kvrfTexture_ pending(engine_.get(), {0, 0, PIXEL_FORMAT_KTX, kvCOLORSPACE_AUTO, kvTEXTURE_2D}, 0);
  kvrfTexture_ flat(engine_.get(), {2, 2, PIXEL_FORMAT_RGBA8, kvCOLORSPACE_SRGB, kvTEXTURE_2D}, 0);
  kvrfMaterial_ textured = kvrf_defaultMaterial();
  textured.color_texture = &flat;
  textured.normal_texture = &pending;
  textured.orm_texture = &pending;
  textured.emissive_texture = &flat;
  textured.reflection_texture = &pending;
  textured.opacity_texture = &flat;
  textured.scissor[2] = 1e20f;  // width beyond 32 bits is limited, not undefined
  textured.scissor[3] = 10;
  kvrfMaterial_ plain = kvrf_defaultMaterial();
  plain.segmentation_id = 0x123456;

  // Declares a UV attribute beside the position, unlike the null mesh passed in the test above, so
  // the type choice has a mesh with UVs to look at.
  kvrfMeshConfig_ config{};
  config.max_vertices = 3;
  config.num_attributes = 2;
  config.attributes[0] = {VERTEX_ATTRIBUTE_USAGE_POSITION, VERTEX_ATTRIBUTE_TYPE_FLOAT3};
  config.attributes[1] = {VERTEX_ATTRIBUTE_USAGE_UV, VERTEX_ATTRIBUTE_TYPE_FLOAT2};
  kinevo::Mesh with_uv(engine_.get(), config);

  const kvrDrawMode_ modes[] = {DRAW_MODE_DEFAULT, DRAW_MODE_DEPTH, DRAW_MODE_SEGMENTATION_BY_ID};
  for (const kvrfMaterial_* material : {&textured, &plain}) {
    for (kvrDrawMode_ mode : modes) {
      for (int32_t geom : {0, 7, 108}) {
        const uint64_t key = cache_.GetInstance(*material, mode, geom, &with_uv);
        // Key 0 stands for the default instance, so getting it here would mean that no instance
        // was made for this material.
        EXPECT_NE(key, 0u);
        EXPECT_NE(cache_.GetByKey(key), nullptr);
      }
    }
  }
  // Two materials, three modes and three geometries give 18 distinct keys. A smaller count would
  // mean that two combinations share an instance.
  EXPECT_EQ(cache_.size(), 2u * 3u * 3u);
  // The engine carries out commands after the calls that issue them, so the errors are read only
  // once it has finished.
  engine_.Finish();
  EXPECT_THAT(errors.messages(), IsEmpty());
}

}  // namespace
