// Plain data structs of the renderer's C-style interface. Field order and widths are part of the
// interface: the Python bindings expose every field by name, and kvrfMaterial_ is hashed byte by
// byte by the material-instance cache.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include <kinevo/kv_types.h>
#include <kinevo/kv_visual.h>

#include "studio/render/render_enums.h"

struct kvrfTexture_;
namespace kinevo {
class SceneView;
class RenderTarget;
}  // namespace kinevo

// A viewport rectangle in pixels, origin at the bottom left.
struct kvrRect_ {
  int32_t left;
  int32_t bottom;
  int32_t width;
  int32_t height;
};

struct kvrVertexAttribute_ {
  kvrVertexAttributeUsage_ usage;
  kvrVertexAttributeType_ type;
};

struct kvrRendererInfo_ {
  const char* renderer_name;      // always "filament"
  const char* graphics_api_name;  // "opengl", "vulkan", "unknown" or "" without a context
};

struct kvrfContextConfig_ {
  kvrGraphicsApi_ graphics_api;
  bool software_rendering;  // kept, not read by the renderer
  uint64_t native_window;   // 0: offscreen only
};

struct kvrfRenderRequest_ {
  kinevo::SceneView* scene;
  struct kvvGLCamera_ camera;
  kvrRect_ viewport;
  kinevo::RenderTarget* target;  // null draws into the window
  kvrDrawMode_ draw_mode;
  bool post_processing;
  bool reflections;
  bool shadows;
  bool skybox;
  bool haze;
  bool headlight;
  float headlight_color[3];
  float headlight_intensity;
};

struct kvrfReadPixelsRequest_ {
  kinevo::RenderTarget* target;  // informative only: the request being drawn names the target
  uint8_t* output;
  uint64_t output_size;
  void (*callback)(void* user_data);
  void* user_data;
};

struct kvrfFrameStats_ {
  double frame_rate;
};

struct kvrfSceneParams_ {};

struct kvrfTextureConfig_ {
  int32_t width;
  int32_t height;
  kvrPixelFormat_ format;
  kvtColorSpace color_space;
  kvtTexture sampler_type;
};

struct kvrfTextureData_ {
  const void* data;
  uint64_t size;
  void (*release)(void* user_data);
  void* user_data;
};

constexpr int kvrMaxVertexAttributes = 16;

struct kvrfMeshConfig_ {
  int64_t max_vertices;
  int64_t max_indices;  // 0: no index buffer
  int32_t num_attributes;
  kvrVertexAttribute_ attributes[kvrMaxVertexAttributes];
  bool interleaved;
  kvrIndexType_ index_type;
  kvrMeshPrimitiveType_ primitive_type;
};

struct kvrfMeshData_ {
  int64_t num_vertices;
  const void* vertex_data[kvrMaxVertexAttributes];
  int64_t num_indices;
  const void* indices;  // null: identity indices 0, 1, 2, ...
  bool compute_bounds;
  float bounds_min[3];
  float bounds_max[3];
  void (*release)(void* user_data);
  void* user_data;
};

struct kvrfLightParams_ {
  kvtLightType type;
  kvrfTexture_* texture;
  float color[3];
  float intensity;
  bool cast_shadow;
  float range;
  float cutoff;    // degrees
  float softness;  // inner cone = (1 - softness) x outer cone
  int32_t shadow_map_size;
  float bulb_radius;
};

struct kvrfRenderableParams_ {
  bool cast_shadow;
  bool receive_shadow;
  uint16_t blend_order;
};

struct kvrfRenderTargetConfig_ {
  int32_t width;
  int32_t height;
  kvrPixelFormat_ color_format;
  kvrPixelFormat_ depth_format;
};

// Zero every byte before filling one: the material-instance cache hashes the whole struct,
// padding included.
struct kvrfMaterial_ {
  float color[4];
  int32_t segmentation_id;
  int32_t island_id;
  kvtSleepState sleep_state;
  float uv_scale[3];
  float uv_offset[3];
  float scissor[4];  // left, bottom, width, height; used when width and height are non-zero
  float metallic;
  float roughness;
  float specular;
  float glossiness;
  float emissive;
  float reflectance;
  bool decor;
  bool selected;
  kvrfTexture_* color_texture;
  kvrfTexture_* opacity_texture;
  kvrfTexture_* normal_texture;
  kvrfTexture_* metallic_texture;
  kvrfTexture_* roughness_texture;
  kvrfTexture_* occlusion_texture;
  kvrfTexture_* orm_texture;
  kvrfTexture_* emissive_texture;
  kvrfTexture_* reflection_texture;
  float reflection_normal[3];
  float reflection_view_proj[16];  // column-major
  float haze_ratio;                // >= 0 marks the haze material
};

static_assert(sizeof(kvrfMaterial_) == 248, "kvrfMaterial_ is hashed as 31 words");
static_assert(offsetof(kvrfMaterial_, uv_scale) == 28);
static_assert(offsetof(kvrfMaterial_, decor) == 92);
static_assert(offsetof(kvrfMaterial_, color_texture) == 96);
static_assert(offsetof(kvrfMaterial_, reflection_normal) == 168);
static_assert(offsetof(kvrfMaterial_, haze_ratio) == 244);

// A material as the Python constructor makes it with no arguments: white, no textures, every
// factor unset. Every byte not named here is zero.
inline kvrfMaterial_ kvrf_defaultMaterial() {
  kvrfMaterial_ m;
  std::memset(&m, 0, sizeof(m));
  for (float& c : m.color) c = 1.0f;
  m.island_id = -1;
  m.sleep_state = kvSLEEP_NONE;
  for (float& s : m.uv_scale) s = 1.0f;
  m.metallic = m.roughness = m.specular = m.glossiness = m.emissive = -1.0f;
  m.haze_ratio = -1.0f;
  return m;
}
