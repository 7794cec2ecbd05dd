// The materials' shaders on OpenGL (llvmpipe under Xvfb): every package draws, and the encodings
// and passes whose pixels the renderer and its callers rely on give the expected bytes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filament/TextureSampler.h>
#include <filament/TransformManager.h>

#include <cmath>
#include <string>

#include "tests/studio/render/materials/gl_harness.h"

namespace kinevo::testing {
namespace {

using namespace filament;
using math::float3;
using math::float4;

MATCHER_P2(NearRgba, expected, tolerance, "") {
  for (int c = 0; c < 4; ++c) {
    if (std::abs(arg[c] - expected[c]) > tolerance) return false;
  }
  return true;
}

class MaterialsOnOpenGl : public ::testing::Test {
 protected:
  MaterialInstance* Instance(const std::string& name) {
    Material* m = gl.Material(name);
    EXPECT_NE(m, nullptr) << name;
    return m ? gl.Track(m->createInstance()) : nullptr;
  }

  GlHarness gl;
  TextureSampler nearest;  // all zero: nearest filtering, clamped
};

TEST_F(MaterialsOnOpenGl, ReadBackRowsStartAtTheBottom) {
  MaterialInstance* mi = Instance("unlit_segmentation");
  mi->setParameter("SegmentationColor", float4{1, 0, 0, 1});
  Texture* color = gl.AttachmentTexture(false);
  View* v = gl.NewView(gl.NewScene({gl.Quad(-1, -1, 1, 0, -1, mi)}), gl.Target(color, nullptr));
  gl.RenderAndRead({v}, {0, 0, 0, 1});
  EXPECT_EQ(gl.Pixel(32, 8), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(gl.Pixel(32, 56), (Rgba{0, 0, 0, 255}));
}

TEST_F(MaterialsOnOpenGl, SegmentationColourIsExact) {
  MaterialInstance* mi = Instance("unlit_segmentation");
  // Id 0x123456: low, middle and high byte over 255.
  mi->setParameter("SegmentationColor", float4{0x56 / 255.0f, 0x34 / 255.0f, 0x12 / 255.0f, 1});
  View* v = gl.NewView(gl.NewScene({gl.Quad(-1, -1, 1, 1, -1, mi)}),
                       gl.Target(gl.AttachmentTexture(false), nullptr));
  gl.RenderAndRead({v}, {0, 0, 0, 1});
  for (uint32_t p : {0u, 20u, 63u}) EXPECT_EQ(gl.Pixel(p, p), (Rgba{0x56, 0x34, 0x12, 255}));
}

TEST_F(MaterialsOnOpenGl, DepthIsTheWindowDepthOfTheFiniteProjection) {
  MaterialInstance* mi = Instance("unlit_depth");
  // Perspective with near 1 and far 10; a plane 2 units away has depth f (d - n) / (d (f - n)).
  const double n = 1, f = 10, d = 2;
  math::mat4 projection;  // 90 degrees, square, column-major
  projection[2][2] = -(f + n) / (f - n);
  projection[2][3] = -1;
  projection[3][2] = -2 * f * n / (f - n);
  projection[3][3] = 0;
  gl.camera()->setCustomProjection(projection, n, f);
  View* v = gl.NewView(gl.NewScene({gl.Quad(-3, -3, 3, 3, float(-d), mi)}),
                       gl.Target(gl.AttachmentTexture(false), gl.AttachmentTexture(true)));
  gl.RenderAndRead({v}, {1, 1, 1, 1});
  const int expected = int(std::lround(255 * f * (d - n) / (d * (f - n))));
  EXPECT_THAT(gl.Pixel(32, 32), NearRgba(Rgba{expected, expected, expected, 255}, 1));
}

TEST_F(MaterialsOnOpenGl, InterfaceMultipliesVertexColourTextureAndFactor) {
  MaterialInstance* mi = Instance("unlit_ui");
  mi->setParameter("BaseColorFactor", RgbaType::LINEAR, LinearColorA{1, 1, 1, 1});
  mi->setParameter("UvScale", float3{1, 1, 1});
  mi->setParameter("UvOffset", float3{0, 0, 0});
  // Left texel opaque white, right texel white at half alpha.
  Texture* tex = gl.ColorTexture(2, 1, {255, 255, 255, 255, 255, 255, 255, 128});
  mi->setParameter("BaseColor", tex, nearest);
  const uint8_t orange[4] = {255, 128, 64, 255};
  View* v = gl.NewView(gl.NewScene({gl.Quad(-1, -1, 1, 1, -1, mi, orange)}),
                       gl.Target(gl.AttachmentTexture(false), nullptr));
  gl.RenderAndRead({v}, {0, 0, 0, 1});
  EXPECT_THAT(gl.Pixel(10, 32), NearRgba(Rgba{255, 128, 64, 255}, 1));
  // Blended (premultiplied) over black at half alpha.
  EXPECT_THAT(gl.Pixel(54, 32), NearRgba(Rgba{128, 64, 32, 255}, 2));
}

TEST_F(MaterialsOnOpenGl, HazeFadesOutAtItsRatio) {
  MaterialInstance* mi = Instance("haze");
  mi->setParameter("HazeColor", float4{0.5f, 0.5f, 0.5f, 0.5f});  // premultiplied grey
  mi->setParameter("HazeRatio", 0.3f);
  View* v = gl.NewView(gl.NewScene({gl.Quad(-1, -1, 1, 1, -1, mi)}),
                       gl.Target(gl.AttachmentTexture(false), nullptr));
  gl.RenderAndRead({v}, {0, 0, 0, 1});
  // v runs from 0 at the bottom row to 1 at the top.
  EXPECT_THAT(gl.Pixel(32, 0), NearRgba(Rgba{127, 127, 127, 255}, 3));
  const Rgba middle = gl.Pixel(32, 9);  // v about 0.15: half faded
  EXPECT_GT(middle[0], 20);
  EXPECT_LT(middle[0], 110);
  EXPECT_EQ(gl.Pixel(32, 30), (Rgba{0, 0, 0, 255}));
  EXPECT_EQ(gl.Pixel(32, 63), (Rgba{0, 0, 0, 255}));
}

TEST_F(MaterialsOnOpenGl, PhongEmissionShowsTheColourWithoutLights) {
  MaterialInstance* mi = Instance("phong_color");
  mi->setParameter("BaseColorFactor", RgbaType::sRGB, LinearColorA{1, 0.5f, 0, 1});
  mi->setParameter("SpecularFactor", 0.0f);
  mi->setParameter("GlossinessFactor", 0.0f);
  mi->setParameter("EmissiveFactor", 1.0f);
  View* v = gl.NewView(gl.NewScene({gl.Quad(-1, -1, 1, 1, -1, mi)}),
                       gl.Target(gl.AttachmentTexture(false), nullptr));
  gl.RenderAndRead({v}, {0, 0, 1, 1});
  // sRGB 0.5 is linear 0.214; no post-processing, so the linear value is stored.
  EXPECT_THAT(gl.Pixel(32, 32), NearRgba(Rgba{255, 55, 0, 255}, 2));
}

// The reflective surface samples the reflection image where the reflection camera's
// view-projection puts the fragment, and shows nothing of it without a matrix.
TEST_F(MaterialsOnOpenGl, ReflectionSamplesTheImageWhereTheCameraSeesTheSurface) {
  Texture* mirrored = gl.ColorTexture(2, 1, {255, 0, 0, 255, 0, 255, 0, 255});
  auto reflective = [&](const math::mat4f& view_proj) {
    MaterialInstance* mi = Instance("phong_color_reflect");
    mi->setParameter("BaseColorFactor", RgbaType::LINEAR, LinearColorA{0, 0, 1, 1});
    mi->setParameter("SpecularFactor", 0.0f);
    mi->setParameter("GlossinessFactor", 0.0f);
    mi->setParameter("EmissiveFactor", 1.0f);
    mi->setParameter("Reflectance", 1.0f);
    mi->setParameter("ReflectionNormal", float3{0, 0, 0});
    mi->setParameter("ReflectionViewProj", view_proj);
    mi->setParameter("Reflection", mirrored, nearest);
    return mi;
  };
  // The harness camera: orthographic over [-1, 1]^2 looking down -z, near 0, far 10.
  math::mat4f ortho;
  ortho[2][2] = -2.0f / 10.0f;
  ortho[3][2] = -1.0f;
  View* v = gl.NewView(gl.NewScene({gl.Quad(-1, -1, 1, 1, -1, reflective(ortho))}),
                       gl.Target(gl.AttachmentTexture(false), nullptr));
  gl.RenderAndRead({v}, {0, 0, 0, 1});
  EXPECT_THAT(gl.Pixel(10, 32), NearRgba(Rgba{255, 0, 0, 255}, 1));
  EXPECT_THAT(gl.Pixel(54, 32), NearRgba(Rgba{0, 255, 0, 255}, 1));

  View* none = gl.NewView(gl.NewScene({gl.Quad(-1, -1, 1, 1, -1, reflective(math::mat4f(0.0f)))}),
                          gl.Target(gl.AttachmentTexture(false), nullptr));
  gl.RenderAndRead({none}, {0, 0, 0, 1});
  EXPECT_THAT(gl.Pixel(10, 32), NearRgba(Rgba{0, 0, 255, 255}, 1));
}

MaterialInstance* EmissivePhong(GlHarness& gl, const char* name, Texture* texture,
                                 const TextureSampler& sampler) {
  MaterialInstance* mi = gl.Track(gl.Material(name)->createInstance());
  mi->setParameter("BaseColorFactor", RgbaType::LINEAR, LinearColorA{1, 1, 1, 1});
  mi->setParameter("SpecularFactor", 0.0f);
  mi->setParameter("GlossinessFactor", 0.0f);
  mi->setParameter("EmissiveFactor", 1.0f);
  mi->setParameter("UvScale", float3{0.5f, 0.5f, 1});
  if (mi->getMaterial()->hasParameter("UvOffset")) mi->setParameter("UvOffset", float3{0.5f, 0.5f, 0});
  mi->setParameter("BaseColor", texture, sampler);
  return mi;
}

// The lit families shade with the mesh's packed tangent frame and, for the physically based ones,
// the normal map on top: a light straight onto a surface facing it is bright with the flat
// default normal and dark with a normal map tilted 90 degrees.
TEST_F(MaterialsOnOpenGl, LitSurfacesShadeAlongTheirNormals) {
  Texture* white = gl.ColorTexture(1, 1, {255, 255, 255, 255});
  Texture* flat = gl.ColorTexture(1, 1, {128, 128, 255, 255});
  Texture* tilted = gl.ColorTexture(1, 1, {255, 128, 128, 255});
  auto pbr = [&](Texture* normal) {
    MaterialInstance* mi = Instance("pbr");
    mi->setParameter("BaseColorFactor", RgbaType::LINEAR, LinearColorA{1, 1, 1, 1});
    mi->setParameter("MetallicFactor", 0.0f);
    mi->setParameter("RoughnessFactor", 1.0f);
    mi->setParameter("EmissiveFactor", 0.0f);
    mi->setParameter("UvScale", float3{1, 1, 1});
    mi->setParameter("UvOffset", float3{0, 0, 0});
    for (const char* map : {"BaseColor", "Metallic", "Roughness", "Occlusion", "Emissive"}) {
      mi->setParameter(map, white, nearest);
    }
    mi->setParameter("Normal", normal, nearest);
    return mi;
  };
  MaterialInstance* phong = Instance("phong_color");
  phong->setParameter("BaseColorFactor", RgbaType::LINEAR, LinearColorA{1, 1, 1, 1});
  phong->setParameter("SpecularFactor", 0.0f);
  phong->setParameter("GlossinessFactor", 0.0f);
  phong->setParameter("EmissiveFactor", 0.0f);
  MaterialInstance* decor = Instance("decor");
  decor->setParameter("BaseColorFactor", RgbaType::LINEAR, LinearColorA{1, 1, 1, 1});

  const utils::Entity light = gl.DirectionalLight({0, 0, -1}, 100000);
  auto brightness = [&](MaterialInstance* mi) {
    View* v = gl.NewView(gl.NewScene({gl.Quad(-1, -1, 1, 1, -1, mi), light}),
                         gl.Target(gl.AttachmentTexture(false), gl.AttachmentTexture(true)));
    gl.RenderAndRead({v}, {0, 0, 0, 1});
    return gl.Pixel(32, 32)[1];
  };
  const int facing = brightness(pbr(flat));
  EXPECT_GT(facing, 100);
  EXPECT_LT(brightness(pbr(tilted)), facing / 4);
  EXPECT_GT(brightness(phong), 100);
  EXPECT_GT(brightness(decor), 100);
}

// Without uvs, a 2-D texture is projected along the object-space axis the surface faces, also
// when the object is turned: here a quad facing +z in object space is turned to face +x.
TEST_F(MaterialsOnOpenGl, GeneratedUvsFollowTheObjectNotTheWorld) {
  Texture* halves = gl.ColorTexture(2, 1, {255, 0, 0, 255, 0, 255, 0, 255});
  const utils::Entity quad = gl.Quad(-1, -1, 1, 1, -1, EmissivePhong(gl, "phong_2d", halves, nearest));
  auto& tm = gl.engine()->getTransformManager();
  tm.create(quad, {}, math::mat4f::rotation(M_PI / 2, float3{0, 1, 0}));
  // Looking at the quad from +x with z up: object x runs down the screen, object y to the right.
  gl.camera()->lookAt({5, 0, 0}, {0, 0, 0}, {0, 0, 1});
  View* v = gl.NewView(gl.NewScene({quad}), gl.Target(gl.AttachmentTexture(false), nullptr));
  gl.RenderAndRead({v}, {0, 0, 0, 1});
  EXPECT_THAT(gl.Pixel(32, 54), NearRgba(Rgba{255, 0, 0, 255}, 1));  // object x < 0: u < 0.5
  EXPECT_THAT(gl.Pixel(32, 10), NearRgba(Rgba{0, 255, 0, 255}, 1));
}

// A cube-map texture is looked up along the object-space position with the map's top (+y) face
// on the object's +z side.
TEST_F(MaterialsOnOpenGl, CubeTextureTopFaceLiesOnPlusZ) {
  // Faces +x, -x, +y, -y, +z, -z.
  const uint8_t colours[6][4] = {{255, 0, 0, 255},   {0, 255, 0, 255},   {0, 0, 255, 255},
                                 {255, 255, 0, 255}, {255, 0, 255, 255}, {0, 255, 255, 255}};
  Texture* cube = gl.CubeTexture(colours);
  gl.camera()->lookAt({0, 0, 5}, {0, 0, 0}, {0, 1, 0});
  View* v = gl.NewView(
      gl.NewScene({gl.Quad(-0.2f, -0.2f, 0.2f, 0.2f, 1, EmissivePhong(gl, "phong_cube", cube, nearest))}),
      gl.Target(gl.AttachmentTexture(false), nullptr));
  gl.RenderAndRead({v}, {0, 0, 0, 1});
  EXPECT_THAT(gl.Pixel(32, 32), NearRgba(Rgba{0, 0, 255, 255}, 1));
}

// The selection outline's three materials chained as the outline pass chains them: flatten the
// selection, five jump-flood passes, then the composite over a black image.
TEST_F(MaterialsOnOpenGl, OutlinePassesDrawARingAroundTheSelection) {
  MaterialInstance* flatten = Instance("outline_flatten");
  MaterialInstance* plain = Instance("unlit_segmentation");
  plain->setParameter("SegmentationColor", float4{0, 0, 0, 1});
  // Selection: pixels 24 to 39 on both axes, 2 units away. An occluder covers x < 32, nearer.
  const utils::Entity selected = gl.Quad(-0.25f, -0.25f, 0.25f, 0.25f, -2, flatten);
  const utils::Entity occluder = gl.Quad(-1, -1, 0, 1, -1, plain);

  Texture* t0_color = gl.AttachmentTexture(false);
  Texture* t0_depth = gl.AttachmentTexture(true);
  Texture* t1_color = gl.AttachmentTexture(false);
  Texture* t1_depth = gl.AttachmentTexture(true);
  RenderTarget* t0 = gl.Target(t0_color, t0_depth);
  RenderTarget* t1 = gl.Target(t1_color, t1_depth);
  Texture* ping_color = gl.AttachmentTexture(false);
  Texture* pong_color = gl.AttachmentTexture(false);
  RenderTarget* ping = gl.Target(ping_color, nullptr);
  RenderTarget* pong = gl.Target(pong_color, nullptr);
  RenderTarget* out = gl.Target(gl.AttachmentTexture(false), nullptr);

  std::vector<View*> views = {gl.NewView(gl.NewScene({selected, occluder}), t0),
                              gl.NewView(gl.NewScene({selected}), t1)};
  Texture* source = t1_color;
  bool to_ping = true;
  for (float step : {16.0f, 8.0f, 4.0f, 2.0f, 1.0f}) {
    MaterialInstance* mi = Instance("outline_jumpflood");
    mi->setParameter("source", source, nearest);
    mi->setParameter("step", step);
    views.push_back(gl.NewView(gl.NewScene({gl.FullscreenTriangle(mi)}), to_ping ? ping : pong));
    source = to_ping ? ping_color : pong_color;
    to_ping = !to_ping;
  }
  MaterialInstance* composite = Instance("outline_composite");
  composite->setParameter("source", source, nearest);
  composite->setParameter("color", float4{0.9f, 0.9f, 0.2f, 0.7f});
  composite->setParameter("width", 3.5f);
  composite->setParameter("dim", 0.25f);
  composite->setParameter("scene_depth", t0_depth, nearest);
  composite->setParameter("selection_depth", t1_depth, nearest);
  views.push_back(gl.NewView(gl.NewScene({gl.FullscreenTriangle(composite)}), out));
  gl.RenderAndRead(views, {0, 0, 0, 1});

  const Rgba full{161, 161, 36, 255};   // colour x alpha 0.7 over black
  const Rgba dimmed{40, 40, 9, 255};    // alpha 0.7 x 0.25 where the occluder hides the selection
  const Rgba black{0, 0, 0, 255};
  EXPECT_THAT(gl.Pixel(41, 32), NearRgba(full, 2));    // 2 px right of the selection
  EXPECT_THAT(gl.Pixel(32, 41), NearRgba(full, 2));    // 2 px above, seed not occluded
  EXPECT_THAT(gl.Pixel(22, 32), NearRgba(dimmed, 2));  // 2 px left, seed behind the occluder
  EXPECT_EQ(gl.Pixel(36, 32), black);                  // inside the selection
  EXPECT_EQ(gl.Pixel(48, 32), black);                  // 8 px away: beyond the width
  EXPECT_EQ(gl.Pixel(5, 5), black);
}

// Every package's shaders compile on the driver and draw something over the clear colour.
TEST_F(MaterialsOnOpenGl, EveryPackageDraws) {
  const char* names[] = {
      "pbr", "pbr_transparent", "pbr_packed", "pbr_packed_transparent", "pbr_reflect",
      "pbr_packed_reflect", "phong_2d", "phong_2d_fade", "phong_2d_uv", "phong_2d_uv_fade",
      "phong_2d_uv_reflect", "phong_color", "phong_color_fade", "phong_color_reflect",
      "phong_cube", "phong_cube_fade", "phong_cube_reflect", "unlit_segmentation", "decor",
      "decor_fade", "unlit_depth", "unlit_ui", "outline_flatten", "outline_jumpflood", "haze"};
  Texture* white = gl.ColorTexture(1, 1, {255, 255, 255, 255});
  Texture* cube = gl.WhiteCubeTexture();
  for (const char* name : names) {
    SCOPED_TRACE(name);
    Material* m = gl.Material(name);
    ASSERT_NE(m, nullptr);
    MaterialInstance* mi = gl.Track(m->createInstance());
    std::vector<Material::ParameterInfo> infos(m->getParameterCount());
    m->getParameters(infos.data(), infos.size());
    for (const auto& p : infos) {
      if (p.isSampler) {
        const bool is_cube = p.samplerType == Material::SamplerType::SAMPLER_CUBEMAP;
        mi->setParameter(p.name, is_cube ? cube : white, nearest);
      } else if (p.type == Material::ParameterType::FLOAT4) {
        mi->setParameter(p.name, float4{0.5f, 0.5f, 0.5f, 0.5f});
      } else if (p.type == Material::ParameterType::FLOAT3) {
        mi->setParameter(p.name, float3{1, 1, 1});
      } else if (p.type == Material::ParameterType::FLOAT) {
        mi->setParameter(p.name, 1.0f);
      } else {
        mi->setParameter(p.name, math::mat4f{});
      }
    }
    View* v = gl.NewView(gl.NewScene({gl.Quad(-1, -1, 1, 1, -1, mi)}),
                         gl.Target(gl.AttachmentTexture(false), gl.AttachmentTexture(true)));
    gl.RenderAndRead({v}, {0.2f, 0.4f, 0.6f, 1});
    EXPECT_NE(gl.Pixel(32, 32), (Rgba{51, 102, 153, 255}));
  }
}

}  // namespace
}  // namespace kinevo::testing
