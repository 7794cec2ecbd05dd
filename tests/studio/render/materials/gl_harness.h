// A small OpenGL (Xvfb) harness for the material tests: one engine, a headless swap chain, quads
// and fullscreen triangles, offscreen targets and a pixel read-back.
#pragma once

#include <filament/Camera.h>
#include <filament/Engine.h>
#include <filament/IndexBuffer.h>
#include <filament/LightManager.h>
#include <filament/Material.h>
#include <filament/MaterialInstance.h>
#include <filament/RenderTarget.h>
#include <filament/RenderableManager.h>
#include <filament/Renderer.h>
#include <filament/Scene.h>
#include <filament/SwapChain.h>
#include <filament/Texture.h>
#include <filament/TextureSampler.h>
#include <filament/VertexBuffer.h>
#include <filament/View.h>
#include <filament/Viewport.h>
#include <math/mat4.h>
#include <utils/Entity.h>

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace kinevo::testing {

// RGBA bytes of one pixel.
using Rgba = std::array<int, 4>;

struct QuadVertex {
  float position[3];
  float tangent[4];
  float uv[2];
  uint8_t color[4];
};

class GlHarness {
 public:
  static constexpr uint32_t kSize = 64;

  GlHarness();
  ~GlHarness();

  filament::Engine* engine() { return engine_; }
  filament::Material* Material(const std::string& name);
  // A new instance of a material; the harness destroys it.
  filament::MaterialInstance* Track(filament::MaterialInstance* mi);

  // A quad facing +z over [x0, x1] x [y0, y1] at height z, uv (0, 0) at (x0, y0) and (1, 1) at
  // (x1, y1), with one vertex colour.
  utils::Entity Quad(float x0, float y0, float x1, float y1, float z, filament::MaterialInstance* mi,
                     const uint8_t color[4] = nullptr);
  // A white directional light shining along `direction`.
  utils::Entity DirectionalLight(filament::math::float3 direction, float lux);
  // A triangle covering the whole viewport, for device-domain passes.
  utils::Entity FullscreenTriangle(filament::MaterialInstance* mi);

  filament::Texture* ColorTexture(uint32_t width, uint32_t height, const std::vector<uint8_t>& rgba);
  filament::Texture* WhiteCubeTexture();
  // A 1 x 1 cube map with one RGBA colour per face, in the order +x, -x, +y, -y, +z, -z.
  filament::Texture* CubeTexture(const uint8_t faces[6][4]);
  filament::Texture* AttachmentTexture(bool depth);
  filament::RenderTarget* Target(filament::Texture* color, filament::Texture* depth);

  filament::Scene* NewScene(std::initializer_list<utils::Entity> entities);
  // A view of the scene through the harness camera (orthographic over [-1, 1]^2 looking down -z
  // from the origin, unless changed) into the target, without post-processing.
  filament::View* NewView(filament::Scene* scene, filament::RenderTarget* target);
  filament::Camera* camera() { return camera_; }

  // Renders the views in order in one frame, clearing each target to clear_color, and reads the
  // last view's target back; Pixel(x, y) counts y from the bottom (the read-back rows
  // come top-down).
  void RenderAndRead(const std::vector<filament::View*>& views, filament::math::float4 clear_color);
  Rgba Pixel(uint32_t x, uint32_t y) const;

 private:
  filament::Engine* engine_ = nullptr;
  filament::SwapChain* swap_ = nullptr;
  filament::Renderer* renderer_ = nullptr;
  utils::Entity camera_entity_;
  filament::Camera* camera_ = nullptr;
  std::vector<filament::Material*> materials_;
  std::vector<filament::MaterialInstance*> instances_;
  std::vector<utils::Entity> entities_;
  std::vector<filament::VertexBuffer*> vertex_buffers_;
  std::vector<filament::IndexBuffer*> index_buffers_;
  std::vector<filament::Texture*> textures_;
  std::vector<filament::RenderTarget*> targets_;
  std::vector<filament::Scene*> scenes_;
  std::vector<filament::View*> views_;
  std::deque<std::vector<uint8_t>> uploads_;  // kept alive until the engine is gone
  std::vector<uint8_t> pixels_;
};

}  // namespace kinevo::testing
