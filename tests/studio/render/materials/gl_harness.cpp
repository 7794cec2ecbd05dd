/*
 * Draws small scenes with compiled materials through OpenGL and reads the image back, so that
 * tests can compare pixels. A test loads a material, passes its instances to Track, builds
 * geometry with them, gathers the entities in a scene and a view, and calls RenderAndRead; Pixel
 * then looks into the stored image. The harness owns what its methods create as well as the
 * tracked instances, and its destructor frees them in order of dependency. The engine reads
 * uploaded data later than the call that passes it, so uploads_ keeps copies of buffers that would
 * otherwise be gone.
 */
#include "tests/studio/render/materials/gl_harness.h"

#include <gtest/gtest.h>

#include <backend/BufferDescriptor.h>
#include <backend/PixelBufferDescriptor.h>
#include <utils/EntityManager.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#ifndef KV_MATERIALS_DIR
#error "KV_MATERIALS_DIR must name the folder of the compiled materials"
#endif

namespace kinevo::testing {

using namespace filament;

namespace {
// Copies n elements (not bytes) into keep and describes the copy. The descriptor holds a bare
// pointer and has no release callback, so the bytes must stay put until the engine has read them;
// appending to a deque does not move the entries already in it.
template <typename T>
backend::BufferDescriptor Describe(std::deque<std::vector<uint8_t>>& keep, const T* data, size_t n) {
  keep.emplace_back(reinterpret_cast<const uint8_t*>(data),
                    reinterpret_cast<const uint8_t*>(data) + n * sizeof(T));
  return backend::BufferDescriptor(keep.back().data(), keep.back().size());
}
}  // namespace

GlHarness::GlHarness() {
  if (std::getenv("DISPLAY") == nullptr) {
    // Recording a failure does not stop a constructor, so the abort keeps the engine from starting
    // without a display.
    ADD_FAILURE() << "needs an X display (run under xvfb-run -a)";
    std::abort();
  }
  // Both variables must be set before the engine is created, because the driver reads them as it
  // starts. The final 0 keeps a value that the caller's environment already has.
  setenv("MESA_EXTENSION_OVERRIDE", "-GL_EXT_shader_framebuffer_fetch", 0);
  setenv("LP_NUM_THREADS", "2", 0);
  engine_ = Engine::create(Engine::Backend::OPENGL);
  // Readable, so that RenderAndRead can also read from a view without a render target of its own.
  swap_ = engine_->createSwapChain(kSize, kSize, SwapChain::CONFIG_READABLE);
  renderer_ = engine_->createRenderer();
  camera_entity_ = utils::EntityManager::get().create();
  camera_ = engine_->createCamera(camera_entity_);
  // Together with the view down -z from the origin, this maps x and y from -1 to 1 straight onto
  // the image. Geometry shows for z from 0 down to -10; at z = 1 it would lie behind the camera.
  camera_->setProjection(Camera::Projection::ORTHO, -1, 1, -1, 1, 0, 10);
  camera_->lookAt({0, 0, 0}, {0, 0, -1}, {0, 1, 0});
}

// Users go before what they use: entities before the instances and buffers they draw with,
// instances before their materials, render targets before their textures, and the engine last.
// uploads_ is a member, so its bytes outlive even the engine.
GlHarness::~GlHarness() {
  for (View* v : views_) engine_->destroy(v);
  for (Scene* s : scenes_) engine_->destroy(s);
  for (utils::Entity e : entities_) {
    // This removes the engine's components from the entity; the entity's own id is released
    // separately by the manager.
    engine_->destroy(e);
    utils::EntityManager::get().destroy(e);
  }
  for (MaterialInstance* mi : instances_) engine_->destroy(mi);
  for (filament::Material* m : materials_) engine_->destroy(m);
  for (VertexBuffer* vb : vertex_buffers_) engine_->destroy(vb);
  for (IndexBuffer* ib : index_buffers_) engine_->destroy(ib);
  for (RenderTarget* rt : targets_) engine_->destroy(rt);
  for (Texture* t : textures_) engine_->destroy(t);
  engine_->destroyCameraComponent(camera_entity_);
  utils::EntityManager::get().destroy(camera_entity_);
  engine_->destroy(renderer_);
  engine_->destroy(swap_);
  Engine::destroy(&engine_);
}

// Returns null when the file is missing or empty, or when the engine rejects the package, and only
// a material that was built is recorded. The bytes are needed only until build returns, so a local
// buffer will do.
filament::Material* GlHarness::Material(const std::string& name) {
  std::ifstream in(std::string(KV_MATERIALS_DIR) + "/" + name + ".filamat", std::ios::binary);
  const std::vector<char> package{std::istreambuf_iterator<char>(in),
                                  std::istreambuf_iterator<char>()};
  if (package.empty()) return nullptr;
  filament::Material* m =
      filament::Material::Builder().package(package.data(), package.size()).build(*engine_);
  if (m) materials_.push_back(m);
  return m;
}

// Takes over ownership and returns the argument, so it can wrap the call that creates the
// instance. Track an instance once only, or the destructor would destroy it twice.
MaterialInstance* GlHarness::Track(MaterialInstance* mi) {
  instances_.push_back(mi);
  return mi;
}

utils::Entity GlHarness::Quad(float x0, float y0, float x1, float y1, float z, MaterialInstance* mi,
                              const uint8_t color[4]) {
  static const uint8_t kWhite[4] = {255, 255, 255, 255};
  if (!color) color = kWhite;
  // The packed frame of the normal (0, 0, 1).
  const float up[4] = {0.0f, 0.0f, 0.70710677f, -0.70710677f};
  // The frame above is a unit quaternion (0.5 + 0.5 = 1) that turns about z alone, so the z axis
  // stays where it is and remains the normal.
  QuadVertex v[4] = {};
  const float corners[4][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
  const float uvs[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  for (int i = 0; i < 4; ++i) {
    v[i] = {{corners[i][0], corners[i][1], z}, {up[0], up[1], up[2], up[3]},
            {uvs[i][0], uvs[i][1]}, {color[0], color[1], color[2], color[3]}};
  }
  // The corners run counter-clockwise when x0 < x1 and y0 < y1, and the two triangles share the
  // diagonal from corner 0 to corner 2.
  const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
  constexpr uint8_t kStride = sizeof(QuadVertex);
  // One interleaved buffer carries all four attributes, 12 + 16 + 8 + 4 = 40 bytes of data per
  // vertex, so they share a stride and differ by offset. Normalizing the colour makes a byte of
  // 255 arrive in the shader as 1.0.
  VertexBuffer* vb = VertexBuffer::Builder()
      .vertexCount(4).bufferCount(1)
      .attribute(VertexAttribute::POSITION, 0, VertexBuffer::AttributeType::FLOAT3,
                 offsetof(QuadVertex, position), kStride)
      .attribute(VertexAttribute::TANGENTS, 0, VertexBuffer::AttributeType::FLOAT4,
                 offsetof(QuadVertex, tangent), kStride)
      .attribute(VertexAttribute::UV0, 0, VertexBuffer::AttributeType::FLOAT2,
                 offsetof(QuadVertex, uv), kStride)
      .attribute(VertexAttribute::COLOR, 0, VertexBuffer::AttributeType::UBYTE4,
                 offsetof(QuadVertex, color), kStride)
      .normalized(VertexAttribute::COLOR)
      .build(*engine_);
  // v and indices are locals that end with this call, so the engine gets copies.
  vb->setBufferAt(*engine_, 0, Describe(uploads_, v, 4));
  IndexBuffer* ib = IndexBuffer::Builder().indexCount(6)
      .bufferType(IndexBuffer::IndexType::USHORT).build(*engine_);
  ib->setBuffer(*engine_, Describe(uploads_, indices, 6));
  vertex_buffers_.push_back(vb);
  index_buffers_.push_back(ib);

  utils::Entity e = utils::EntityManager::get().create();
  // The box is given as centre and half extent, so it spans -2 to 2 in x and y whatever the
  // corners are, with a little depth because a flat quad has none. Culling is off as well.
  RenderableManager::Builder(1)
      .boundingBox({{0, 0, z}, {2, 2, 0.01f}})
      .material(0, mi)
      .geometry(0, RenderableManager::PrimitiveType::TRIANGLES, vb, ib, 0, 6)
      .culling(false).castShadows(false).receiveShadows(false)
      .build(*engine_, e);
  entities_.push_back(e);
  return e;
}

// The direction is the way the light travels: (0, 0, -1) falls straight onto the front of a Quad.
// The light acts only in scenes that its entity is added to.
utils::Entity GlHarness::DirectionalLight(math::float3 direction, float lux) {
  utils::Entity e = utils::EntityManager::get().create();
  LightManager::Builder(LightManager::Type::DIRECTIONAL)
      .color({1, 1, 1}).intensity(lux).direction(direction).castShadows(false)
      .build(*engine_, e);
  entities_.push_back(e);
  return e;
}

utils::Entity GlHarness::FullscreenTriangle(MaterialInstance* mi) {
  // One triangle covers the whole -1 to 1 square: its long edge is the line x + y = 2, which just
  // touches the corner (1, 1). It carries positions alone, so the material can't rely on UVs,
  // tangents or vertex colours.
  static const float kPositions[6] = {-1, -1, 3, -1, -1, 3};
  static const uint16_t kIndices[3] = {0, 1, 2};
  VertexBuffer* vb = VertexBuffer::Builder().vertexCount(3).bufferCount(1)
      .attribute(VertexAttribute::POSITION, 0, VertexBuffer::AttributeType::FLOAT2, 0, 8)
      .build(*engine_);
  // The arrays are static and outlive the engine's read, so they are passed without a copy.
  vb->setBufferAt(*engine_, 0, backend::BufferDescriptor(kPositions, sizeof(kPositions)));
  IndexBuffer* ib = IndexBuffer::Builder().indexCount(3)
      .bufferType(IndexBuffer::IndexType::USHORT).build(*engine_);
  ib->setBuffer(*engine_, backend::BufferDescriptor(kIndices, sizeof(kIndices)));
  vertex_buffers_.push_back(vb);
  index_buffers_.push_back(ib);
  utils::Entity e = utils::EntityManager::get().create();
  RenderableManager::Builder(1)
      .boundingBox({{0, 0, 0}, {1, 1, 1}})
      .material(0, mi)
      .geometry(0, RenderableManager::PrimitiveType::TRIANGLES, vb, ib, 0, 3)
      .culling(false).castShadows(false).receiveShadows(false)
      .build(*engine_, e);
  entities_.push_back(e);
  return e;
}

// Needs width * height * 4 bytes, such as 16 for a 2 by 2 image. The format is plain RGBA8, not
// sRGB, so a shader reads each byte as its value divided by 255.
Texture* GlHarness::ColorTexture(uint32_t width, uint32_t height,
                                 const std::vector<uint8_t>& rgba) {
  Texture* t = Texture::Builder().width(width).height(height).levels(1)
      .format(Texture::InternalFormat::RGBA8).build(*engine_);
  uploads_.push_back(rgba);
  t->setImage(*engine_, 0,
              Texture::PixelBufferDescriptor(uploads_.back().data(), uploads_.back().size(),
                                             Texture::Format::RGBA, Texture::Type::UBYTE));
  textures_.push_back(t);
  return t;
}

// The local array may end here because CubeTexture copies it.
Texture* GlHarness::WhiteCubeTexture() {
  uint8_t faces[6][4];
  std::memset(faces, 255, sizeof(faces));
  return CubeTexture(faces);
}

// Takes one RGBA texel per face, in the order +x, -x, +y, -y, +z, -z. The 24 bytes are stored end
// to end, so face 2 starts at offset 8.
Texture* GlHarness::CubeTexture(const uint8_t faces[6][4]) {
  Texture* t = Texture::Builder().width(1).height(1).levels(1)
      .sampler(Texture::Sampler::SAMPLER_CUBEMAP).format(Texture::InternalFormat::RGBA8)
      .build(*engine_);
  uploads_.emplace_back(&faces[0][0], &faces[0][0] + 24);
  Texture::FaceOffsets offsets;
  for (size_t i = 0; i < 6; ++i) offsets[i] = 4 * i;
  t->setImage(*engine_, 0,
              Texture::PixelBufferDescriptor(uploads_.back().data(), uploads_.back().size(),
                                             Texture::Format::RGBA, Texture::Type::UBYTE),
              offsets);
  textures_.push_back(t);
  return t;
}

// As large as the viewport that NewView sets, and sampleable, so that a later view can read what
// an earlier one drew.
Texture* GlHarness::AttachmentTexture(bool depth) {
  Texture* t = Texture::Builder().width(kSize).height(kSize).levels(1)
      .usage((depth ? Texture::Usage::DEPTH_ATTACHMENT : Texture::Usage::COLOR_ATTACHMENT) |
             Texture::Usage::SAMPLEABLE)
      .format(depth ? Texture::InternalFormat::DEPTH32F : Texture::InternalFormat::RGBA8)
      .build(*engine_);
  textures_.push_back(t);
  return t;
}

// A null depth leaves the target without a depth buffer, so drawing order then decides what covers
// what.
RenderTarget* GlHarness::Target(Texture* color, Texture* depth) {
  RenderTarget::Builder builder;
  builder.texture(RenderTarget::AttachmentPoint::COLOR, color);
  if (depth) builder.texture(RenderTarget::AttachmentPoint::DEPTH, depth);
  RenderTarget* rt = builder.build(*engine_);
  targets_.push_back(rt);
  return rt;
}

Scene* GlHarness::NewScene(std::initializer_list<utils::Entity> entities) {
  Scene* s = engine_->createScene();
  for (utils::Entity e : entities) s->addEntity(e);
  scenes_.push_back(s);
  return s;
}

// Post-processing is off so that shader output reaches the pixels without tone mapping,
// anti-aliasing or dithering. A null target draws into the swap chain.
View* GlHarness::NewView(Scene* scene, RenderTarget* target) {
  View* v = engine_->createView();
  v->setScene(scene);
  v->setCamera(camera_);
  v->setViewport({0, 0, kSize, kSize});
  v->setPostProcessingEnabled(false);
  v->setShadowingEnabled(false);
  v->setRenderTarget(target);
  views_.push_back(v);
  return v;
}

// Renders the views in the order given, so an earlier one can fill a texture that a later one
// samples, and reads back the last view's target. The list must not be empty.
void GlHarness::RenderAndRead(const std::vector<View*>& views, math::float4 clear_color) {
  renderer_->setClearOptions({.clearColor = clear_color, .clear = true, .discard = true});
  pixels_.assign(kSize * kSize * 4, 0);
  bool done = false;
  // The renderer may decline a frame, in which case nothing is drawn or read, so up to four are
  // tried.
  for (int frame = 0; frame < 4 && !done; ++frame) {
    if (renderer_->beginFrame(swap_)) {
      for (View* v : views) renderer_->render(v);
      // The read must be issued before endFrame. It completes later: the engine writes into
      // pixels_ and the callback then sets done, so pixels_ must not be resized in between.
      renderer_->readPixels(views.back()->getRenderTarget(), 0, 0, kSize, kSize,
          backend::PixelBufferDescriptor(pixels_.data(), pixels_.size(),
              backend::PixelDataFormat::RGBA, backend::PixelDataType::UBYTE,
              [](void*, size_t, void* user) { *static_cast<bool*>(user) = true; }, &done));
      renderer_->endFrame();
    }
    // Waits for the queued work, so that the read can finish before the loop tests done again.
    engine_->flushAndWait();
  }
  // The assertion leaves only this function. The caller goes on, with pixels_ still all zero if
  // nothing was written.
  ASSERT_TRUE(done) << "no frame was read back";
}

// Takes y from the top, while the rows are stored from the bottom up, so y = 0 selects the last
// row and pixel (2, 0) starts at byte ((kSize - 1) * kSize + 2) * 4. Call it after RenderAndRead,
// with x and y below kSize, as neither is checked.
Rgba GlHarness::Pixel(uint32_t x, uint32_t y) const {
  const size_t i = (size_t(kSize - 1 - y) * kSize + x) * 4;
  return {pixels_[i], pixels_[i + 1], pixels_[i + 2], pixels_[i + 3]};
}

}  // namespace kinevo::testing
