// The 26 compiled material packages: each loads into Filament (no-op backend, no display) and
// declares exactly the parameters, samplers, blending and attributes the renderer relies on.
#include <gtest/gtest.h>

#include <filament/Engine.h>
#include <filament/Material.h>
#include <filament/MaterialInstance.h>
#include <filament/Texture.h>
#include <filament/TextureSampler.h>
#include <math/mat4.h>

#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

using filament::BlendingMode;
using filament::Material;
using filament::Shading;
using filament::VertexDomain;
using Type = Material::ParameterType;
using Sampler = Material::SamplerType;

// A parameter's kind: a value type, or a sampler type when is_sampler is set.
struct Param {
  // Borrowed, never copied: catalogue rows point at string literals, while entries built from a
  // loaded material point at the name Filament reports, so that source must outlive the Param.
  const char* name;
  bool is_sampler;
  // Holds a ParameterType or a SamplerType cast to int. The two enums can share numbers, so a
  // comparison means something only when is_sampler matches as well.
  int type;
};
constexpr Param Value(const char* name, Type t) {
  return {name, false, int(t)};
}
constexpr Param Texture2d(const char* name) {
  return {name, true, int(Sampler::SAMPLER_2D)};
}

// One catalogue row, with each field compared for equality against what the loaded material
// reports.
struct Expected {
  const char* name;
  Shading shading;
  BlendingMode blending;
  VertexDomain domain;
  // False is a claim too: the material must not require the attribute. This is what separates
  // phong_2d (false) from phong_2d_uv (true), whose parameters are the same.
  bool needs_uv0;
  bool needs_color;
  // Order is free because the test looks parameters up by name, but the count must match exactly.
  std::vector<Param> params;
};

const Param kBaseColorFactor = Value("BaseColorFactor", Type::FLOAT4);
const Param kUvScale = Value("UvScale", Type::FLOAT3);
const Param kUvOffset = Value("UvOffset", Type::FLOAT3);
const std::vector<Param> kReflect = {
    Value("Reflectance", Type::FLOAT), Value("ReflectionNormal", Type::FLOAT3),
    Value("ReflectionViewProj", Type::MAT4), Texture2d("Reflection")};

// Takes the first list by value, so shared constants such as kPhong stay unchanged. Duplicates are
// kept and would throw off the parameter count.
std::vector<Param> Join(std::vector<Param> a, const std::vector<Param>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Nine entries are common to both forms; the packed form adds one sampler for a total of 10, the
// other adds three for 12.
std::vector<Param> Pbr(bool packed) {
  std::vector<Param> p = {kBaseColorFactor,
                          Value("MetallicFactor", Type::FLOAT),
                          Value("RoughnessFactor", Type::FLOAT),
                          Value("EmissiveFactor", Type::FLOAT),
                          kUvScale,
                          kUvOffset,
                          Texture2d("BaseColor"),
                          Texture2d("Normal"),
                          Texture2d("Emissive")};
  if (packed) return Join(p, {Texture2d("ORM")});
  return Join(p, {Texture2d("Metallic"), Texture2d("Roughness"), Texture2d("Occlusion")});
}

const std::vector<Param> kPhong = {kBaseColorFactor, Value("SpecularFactor", Type::FLOAT),
                                   Value("GlossinessFactor", Type::FLOAT),
                                   Value("EmissiveFactor", Type::FLOAT)};
// Built from kPhong at start-up, so it must stay below it: namespace-scope objects in one source
// file initialise from top to bottom.
const std::vector<Param> kPhong2d = Join(kPhong, {kUvScale, kUvOffset, Texture2d("BaseColor")});
// Differs from the 2-D list in having no UvOffset, and is written as a braced Param because
// Texture2d always sets SAMPLER_2D. That makes 4 + 2 = 6 entries.
const std::vector<Param> kPhongCube =
    Join(kPhong, {kUvScale, {"BaseColor", true, int(Sampler::SAMPLER_CUBEMAP)}});

// In material-type order.
std::vector<Expected> Catalogue() {
  const auto lit = Shading::LIT, gloss = Shading::SPECULAR_GLOSSINESS, unlit = Shading::UNLIT;
  const auto opaque = BlendingMode::OPAQUE, transparent = BlendingMode::TRANSPARENT,
             fade = BlendingMode::FADE;
  const auto object = VertexDomain::OBJECT, device = VertexDomain::DEVICE;
  // Joined only to the two pbr transparent rows. The fade variants take the same parameters as
  // their opaque partners and differ in blending alone.
  const std::vector<Param> opacity = {Texture2d("Opacity")};
  // Rows are positional, and the two neighbouring bools are needs_uv0 then needs_color; swapping
  // them still compiles. Only unlit_ui requires vertex colour.
  return {
      {"pbr", lit, opaque, object, true, false, Pbr(false)},
      {"pbr_transparent", lit, transparent, object, true, false, Join(Pbr(false), opacity)},
      {"pbr_packed", lit, opaque, object, true, false, Pbr(true)},
      {"pbr_packed_transparent", lit, transparent, object, true, false, Join(Pbr(true), opacity)},
      {"pbr_reflect", lit, opaque, object, true, false, Join(Pbr(false), kReflect)},
      {"pbr_packed_reflect", lit, opaque, object, true, false, Join(Pbr(true), kReflect)},
      {"phong_2d", gloss, opaque, object, false, false, kPhong2d},
      {"phong_2d_fade", gloss, fade, object, false, false, kPhong2d},
      {"phong_2d_uv", gloss, opaque, object, true, false, kPhong2d},
      {"phong_2d_uv_fade", gloss, fade, object, true, false, kPhong2d},
      {"phong_2d_uv_reflect", gloss, opaque, object, true, false, Join(kPhong2d, kReflect)},
      {"phong_color", gloss, opaque, object, false, false, kPhong},
      {"phong_color_fade", gloss, fade, object, false, false, kPhong},
      {"phong_color_reflect", gloss, opaque, object, false, false, Join(kPhong, kReflect)},
      {"phong_cube", gloss, opaque, object, false, false, kPhongCube},
      {"phong_cube_fade", gloss, fade, object, false, false, kPhongCube},
      {"phong_cube_reflect", gloss, opaque, object, false, false, Join(kPhongCube, kReflect)},
      {"unlit_segmentation",
       unlit,
       opaque,
       object,
       false,
       false,
       {Value("SegmentationColor", Type::FLOAT4)}},
      {"decor", lit, opaque, object, false, false, {kBaseColorFactor}},
      {"decor_fade", lit, fade, object, false, false, {kBaseColorFactor}},
      {"unlit_depth", unlit, opaque, object, false, false, {}},
      {"unlit_ui",
       unlit,
       transparent,
       object,
       true,
       true,
       {kBaseColorFactor, kUvScale, kUvOffset, Texture2d("BaseColor")}},
      {"outline_composite",
       unlit,
       transparent,
       device,
       false,
       false,
       {Texture2d("source"), Value("color", Type::FLOAT4), Value("width", Type::FLOAT),
        Value("dim", Type::FLOAT), Texture2d("scene_depth"), Texture2d("selection_depth")}},
      {"outline_flatten", unlit, opaque, object, false, false, {}},
      {"outline_jumpflood",
       unlit,
       opaque,
       device,
       false,
       false,
       {Texture2d("source"), Value("step", Type::FLOAT)}},
      {"haze",
       unlit,
       transparent,
       object,
       true,
       false,
       {Value("HazeColor", Type::FLOAT4), Value("HazeRatio", Type::FLOAT)}},
  };
}

// A file that can't be opened gives an empty vector rather than an error, which Load turns into
// null. Binary mode keeps the bytes free of newline translation.
std::vector<char> ReadPackage(const std::string& name) {
  std::ifstream in(std::string(KV_MATERIALS_DIR) + "/" + name + ".filamat", std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class MaterialPackages : public ::testing::Test {
 protected:
  void SetUp() override {
    engine_ = filament::Engine::create(filament::Engine::Backend::NOOP);
    ASSERT_NE(engine_, nullptr);
  }
  void TearDown() override {
    // Materials go before the engine that made them, and their instances must already be gone by
    // now, so a test destroys its own instances first.
    for (Material* m : materials_) engine_->destroy(m);
    filament::Engine::destroy(&engine_);
  }
  // Returns null both for a missing or empty file and for a package Filament refuses, so callers
  // must check. The fixture keeps ownership of the material.
  Material* Load(const std::string& name) {
    const std::vector<char> package = ReadPackage(name);
    if (package.empty()) return nullptr;
    Material* m = Material::Builder().package(package.data(), package.size()).build(*engine_);
    if (m) materials_.push_back(m);
    return m;
  }

  filament::Engine* engine_ = nullptr;
  std::vector<Material*> materials_;
};

TEST_F(MaterialPackages, EachLoadsWithItsParametersAndBlending) {
  const std::vector<Expected> catalogue = Catalogue();
  // Without this count, a row dropped from the catalogue would just shorten the loop and the test
  // would still pass.
  ASSERT_EQ(catalogue.size(), 26u);
  for (const Expected& e : catalogue) {
    SCOPED_TRACE(e.name);
    Material* m = Load(e.name);
    // Ends the whole test, so materials later in the catalogue go unchecked, whereas the EXPECT
    // lines below let the loop carry on.
    ASSERT_NE(m, nullptr) << "missing or refused " << e.name << ".filamat";
    EXPECT_STREQ(m->getName(), e.name);
    EXPECT_EQ(m->getShading(), e.shading);
    EXPECT_EQ(m->getBlendingMode(), e.blending);
    EXPECT_EQ(m->getVertexDomain(), e.domain);
    const auto attributes = m->getRequiredAttributes();
    EXPECT_EQ(attributes.test(filament::VertexAttribute::UV0), e.needs_uv0);
    EXPECT_EQ(attributes.test(filament::VertexAttribute::COLOR), e.needs_color);

    std::vector<Material::ParameterInfo> infos(m->getParameterCount());
    // Together with the name lookups below, equal counts rule out undeclared extras: a 13th
    // parameter in pbr, which expects 12, fails here.
    ASSERT_EQ(m->getParameters(infos.data(), infos.size()), e.params.size());
    std::map<std::string, Param> declared;
    for (const auto& info : infos) {
      // Only the member that isSampler selects is meaningful, so the type is read from one or the
      // other.
      declared[info.name] = {info.name, info.isSampler,
                             info.isSampler ? int(info.samplerType) : int(info.type)};
    }
    for (const Param& p : e.params) {
      // Must come before the map lookups, because operator[] would insert a zeroed Param for an
      // absent name and compare against that.
      ASSERT_TRUE(m->hasParameter(p.name)) << p.name;
      EXPECT_EQ(declared[p.name].is_sampler, p.is_sampler) << p.name;
      EXPECT_EQ(declared[p.name].type, p.type) << p.name;
    }
  }
}

// Apart from the load check nothing is asserted on values: the test passes when Filament accepts
// every call for every catalogue row.
TEST_F(MaterialPackages, InstancesTakeTheParametersTheCacheSets) {
  using filament::Texture;
  // One texel with no image uploaded is enough, since nothing is drawn and the texture is only
  // bound.
  Texture* flat = Texture::Builder()
                      .width(1)
                      .height(1)
                      .levels(1)
                      .format(Texture::InternalFormat::RGB8)
                      .build(*engine_);
  Texture* cube = Texture::Builder()
                      .width(1)
                      .height(1)
                      .levels(1)
                      .sampler(Texture::Sampler::SAMPLER_CUBEMAP)
                      .format(Texture::InternalFormat::RGB8)
                      .build(*engine_);
  const filament::TextureSampler repeat(filament::TextureSampler::MinFilter::LINEAR_MIPMAP_LINEAR,
                                        filament::TextureSampler::MagFilter::LINEAR,
                                        filament::TextureSampler::WrapMode::REPEAT);
  for (const Expected& e : Catalogue()) {
    SCOPED_TRACE(e.name);
    Material* m = Load(e.name);
    ASSERT_NE(m, nullptr);
    filament::MaterialInstance* mi = m->createInstance();
    for (const Param& p : e.params) {
      if (p.is_sampler) {
        mi->setParameter(p.name, p.type == int(Sampler::SAMPLER_CUBEMAP) ? cube : flat, repeat);
        // Skips the switch, where a sampler's number would be misread as a value type.
        continue;
      }
      switch (Type(p.type)) {
        case Type::FLOAT:
          mi->setParameter(p.name, 0.5f);
          break;
        case Type::FLOAT3:
          mi->setParameter(p.name, filament::math::float3{1, 1, 1});
          break;
        case Type::MAT4:
          mi->setParameter(p.name, filament::math::mat4f{});
          break;
        // Reached by the FLOAT4 entries, the only other value type in the catalogue. A row with a
        // new type would also land here and needs its own case.
        default:
          mi->setParameter(p.name, filament::RgbaType::sRGB, filament::LinearColorA{1, 1, 1, 1});
      }
    }
    mi->setScissor(0, 0, 16, 16);
    // Destroyed inside the loop so that no instance outlives its material or still refers to the
    // textures released below.
    engine_->destroy(mi);
  }
  engine_->destroy(flat);
  engine_->destroy(cube);
}

}  // namespace
