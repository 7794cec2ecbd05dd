#include "studio/scene/imgui_bridge.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <unordered_set>

#include <filament/Engine.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <kinevo/kv_log.h>

#include "platform/imgui/texture_turns.h"
#include "studio/render/driver_fork_gate.h"
#include "studio/render/engine_process.h"
#include "studio/render/mesh.h"
#include "studio/render/releaser.h"
#include "studio/render/render_context.h"
#include "studio/render/renderable.h"
#include "studio/render/scene_view.h"

namespace kinevo {

namespace {

constexpr uint8_t kDecorLayer = 4;
// In no view's visible layers: drawn nowhere.
constexpr uint8_t kNoLayer = 0;

// The texture id of a draw command, without Dear ImGui's assertion on a texture that was never
// created (a refused create request leaves such commands): those read as id 0, untextured.
uint64_t CommandTexture(const ImDrawCmd& command) {
  const ImTextureRef& ref = command.TexRef;
  return static_cast<uint64_t>(ref._TexData ? ref._TexData->TexID : ref._TexID);
}

// A copy of `size` bytes released with DeleteArrayBuffer.
uint8_t* CopyBytes(const void* bytes, size_t size) {
  auto* copy = new uint8_t[size];
  std::memcpy(copy, bytes, size);
  return copy;
}

}  // namespace

void ImguiScissor(const float clip[4], const float scale[2], int width, int height,
                  float scissor[4]) {
  const float w = float(width), h = float(height);
  const float x0 = std::clamp(clip[0] * scale[0], 0.0f, w);
  const float y0 = std::clamp(clip[1] * scale[1], 0.0f, h);
  const float x1 = std::clamp(clip[2] * scale[0], x0, w);
  const float y1 = std::clamp(clip[3] * scale[1], y0, h);
  scissor[0] = std::floor(x0);
  scissor[1] = h - std::ceil(y1);
  scissor[2] = std::ceil(x1) - std::floor(x0);
  scissor[3] = std::ceil(y1) - std::floor(y0);
}

// A Dear ImGui context that a bridge served, shared by the bridge and two hooks of the context (at
// the end of each frame, and at its destruction). Each side holds one reference: the bridge in its
// list, the context in `hooks_ref` while its hooks may still run; the record goes with the last.
// The textures the bridge made for the context carry it as their BackendUserData.
struct ImguiBridge::ServedContext {
  explicit ServedContext(ImGuiContext* context) : imgui(context) {}

  // Guards `imgui` and `bridge_gone`, for a few steps that wait for nothing else.
  std::mutex mutex;
  ImGuiContext* imgui;       // null once the context is destroyed
  bool bridge_gone = false;  // the next frame end hands the bridge's textures back
  ImGuiID frame_end_hook = 0;
  ImGuiID shutdown_hook = 0;
  std::shared_ptr<ServedContext> hooks_ref;  // the context's reference
  // The context's frame count at the bridge's last update of it; read by the bridge alone.
  int last_frame = -1;
};

ImguiBridge::ImguiBridge(RenderContext* context, SceneView* scene)
    : context_(context), scene_(scene) {}

// The bridge may go on any thread, beside another thread's frame of a context it served or an
// upload into that context's images, and from a garbage-collection pass inside a call that holds
// such a context: it reads no context, and so waits for none of their locks.
ImguiBridge::~ImguiBridge() {
  ResizePool(0);
  for (const std::shared_ptr<ServedContext>& served : served_) {
    std::lock_guard<std::mutex> lock(served->mutex);
    served->bridge_gone = true;
  }
  served_.clear();
  texture_contexts_.clear();
  textures_.clear();
  meshes_.clear();
  pool_.clear();
}

ImguiBridge::ServedContext* ImguiBridge::Serve(ImGuiContext* imgui) {
  for (const std::shared_ptr<ServedContext>& served : served_) {
    std::lock_guard<std::mutex> lock(served->mutex);
    if (served->imgui == imgui) return served.get();
  }
  served_.reserve(served_.size() + 1);
  auto served = std::make_shared<ServedContext>(imgui);
  ImGuiContextHook hook;
  hook.UserData = served.get();
  hook.Type = ImGuiContextHookType_EndFramePost;
  hook.Callback = &ImguiBridge::HandBackTextures;
  served->frame_end_hook = ImGui::AddContextHook(imgui, &hook);
  hook.Type = ImGuiContextHookType_Shutdown;
  hook.Callback = &ImguiBridge::ForgetContext;
  served->shutdown_hook = ImGui::AddContextHook(imgui, &hook);
  served->hooks_ref = served;
  served_.push_back(std::move(served));
  return served_.back().get();
}

// At a frame's end, on the thread that ends it, with whatever lock guards the context's textures
// then (a streamed interface's image lock): once the bridge has gone, the textures it made are
// handed back as a renderer that destroyed them hands them back, and the record goes.
void ImguiBridge::HandBackTextures(ImGuiContext* imgui, ImGuiContextHook* hook) {
  auto* served = static_cast<ServedContext*>(hook->UserData);
  std::shared_ptr<ServedContext> released;  // dropped once the lock is let go
  std::lock_guard<std::mutex> lock(served->mutex);
  if (!served->bridge_gone) return;
  for (ImTextureData* texture : imgui->PlatformIO.Textures) {
    if (texture->BackendUserData == served) MarkTextureDestroyed(*texture);
  }
  ImGui::RemoveContextHook(imgui, served->frame_end_hook);
  ImGui::RemoveContextHook(imgui, served->shutdown_hook);
  released = std::move(served->hooks_ref);
}

// On the thread that destroys the context, maybe inside a call of the bridge's own: the bridge
// frees the context's textures on its next call.
void ImguiBridge::ForgetContext(ImGuiContext*, ImGuiContextHook* hook) {
  auto* served = static_cast<ServedContext*>(hook->UserData);
  std::shared_ptr<ServedContext> released;  // dropped once the lock is let go
  std::lock_guard<std::mutex> lock(served->mutex);
  served->imgui = nullptr;
  released = std::move(served->hooks_ref);
}

void ImguiBridge::ReleaseGoneContexts() {
  std::vector<const ServedContext*> gone;
  for (const std::shared_ptr<ServedContext>& served : served_) {
    std::lock_guard<std::mutex> lock(served->mutex);
    if (!served->imgui) gone.push_back(served.get());
  }
  if (gone.empty()) return;
  std::vector<uint64_t> ids;
  for (const auto& [id, made] : texture_contexts_) {
    if (std::find(gone.begin(), gone.end(), made.context) != gone.end()) ids.push_back(id);
  }
  for (uint64_t id : ids) EraseTexture(id);
  std::erase_if(served_, [&](const std::shared_ptr<ServedContext>& served) {
    return std::find(gone.begin(), gone.end(), served.get()) != gone.end();
  });
}

kvrfTexture_* ImguiBridge::texture(uint64_t id) const {
  const auto it = textures_.find(id);
  return it == textures_.end() ? nullptr : it->second.get();
}

void ImguiBridge::ResizePool(size_t count) {
  while (pool_.size() < count) {
    const kvrfRenderableParams_ params{false, false, uint16_t(pool_.size() + 1)};
    pool_.emplace_back(new Renderable(params, context_->cache()));
    scene_->AddToScene(pool_.back().get());
  }
  while (pool_.size() > count) {
    scene_->RemoveFromScene(pool_.back().get());
    pool_.pop_back();
  }
}

void ImguiBridge::EraseTexture(uint64_t id) {
  const auto it = textures_.find(id);
  if (it == textures_.end()) return;
  // Pool renderables keep drawing until the next update: none may point at a freed texture.
  for (RenderablePtr& renderable : pool_) {
    if (renderable->material().color_texture != it->second.get()) continue;
    kvrfMaterial_ material = renderable->material();
    material.color_texture = nullptr;
    renderable->SetMaterial(material);
  }
  textures_.erase(it);
  texture_contexts_.erase(id);
}

void ImguiBridge::CreateTexture(ImTextureData* texture) {
  if (texture->Format != ImTextureFormat_RGBA32) {
    kvu_error("Unsupported texture format.");
    return;
  }
  const kvrfTextureConfig_ config{texture->Width, texture->Height, PIXEL_FORMAT_RGBA8,
                                  kvCOLORSPACE_LINEAR, kvTEXTURE_2D};
  const uint64_t id = next_texture_id_++;
  EraseTexture(id);
  textures_[id].reset(new kvrfTexture_(context_->engine(), config, 0));
  texture_contexts_[id] = {serving_, texture};
  texture->SetTexID(static_cast<ImTextureID>(id));
  texture->BackendUserData = serving_;
  UpdateTexture(texture);
}

void ImguiBridge::UpdateTexture(ImTextureData* texture) {
  const uint64_t id = static_cast<uint64_t>(texture->TexID);
  kvrfTexture_* target = this->texture(id);
  if (!target) {
    kvu_error("Texture not found: %llu", static_cast<unsigned long long>(id));
    return;
  }
  const int64_t width = texture->Width, height = texture->Height;
  if (!texture->Pixels || width <= 0 || height <= 0 || texture->BytesPerPixel != 4 ||
      target->config.width != width || target->config.height != height) {
    kvu_error("Texture %llu does not match its pixels.", static_cast<unsigned long long>(id));
    return;
  }
  // Dear ImGui may change its pixels before the engine has read them: the engine gets a copy.
  const size_t size = size_t(width * height * 4);
  uint8_t* copy = CopyBytes(texture->Pixels, size);
  target->Upload(kvrfTextureData_{copy, size, &DeleteArrayBuffer, copy});
  texture->SetStatus(ImTextureStatus_OK);
}

void ImguiBridge::DestroyTexture(ImTextureData* texture) {
  const uint64_t id = static_cast<uint64_t>(texture->TexID);
  if (textures_.find(id) == textures_.end()) return;
  EraseTexture(id);
  MarkTextureDestroyed(*texture);
}

uint64_t ImguiBridge::UploadImage(uint64_t id, const void* bytes, size_t length, int32_t width,
                                  int32_t height) {
  ReleaseGoneContexts();
  if (!bytes || length == 0) {
    if (id != 0) EraseTexture(id);
    return 0;
  }
  const uint64_t pixels = width > 0 && height > 0 ? uint64_t(width) * uint64_t(height) : 0;
  if (pixels == 0 || (length != pixels * 3 && length != pixels * 4)) {
    kvu_error("Image size (%zu bytes) does not match %dx%d RGB or RGBA", length, width, height);
    return 0;
  }
  const uint64_t bpp = length / pixels;
  // The copy comes first: an upload that runs out of memory (std::bad_alloc) changes nothing.
  std::unique_ptr<uint8_t[]> copy(CopyBytes(bytes, length));
  if (id == 0) id = next_texture_id_++;
  const kvrPixelFormat_ format = bpp == 4 ? PIXEL_FORMAT_RGBA8 : PIXEL_FORMAT_RGB8;
  kvrfTexture_* target = texture(id);
  // A texture of the same size and format is reused; another format needs another texture.
  if (!target || target->config.width != width || target->config.height != height ||
      target->config.format != format) {
    const kvrfTextureConfig_ config{width, height, format, kvCOLORSPACE_LINEAR, kvTEXTURE_2D};
    // The old texture goes first: at the render context's texture limit its slot makes room.
    EraseTexture(id);
    target = new kvrfTexture_(context_->engine(), config, 0);
    textures_[id].reset(target);
  }
  texture_contexts_.erase(id);  // the image is the caller's now, whoever made the texture
  uint8_t* bytes_copy = copy.release();
  target->Upload(kvrfTextureData_{bytes_copy, length, &DeleteArrayBuffer, bytes_copy});
  return id;
}

void ImguiBridge::Update() {
  ReleaseGoneContexts();
  ImGuiContext* imgui = ImGui::GetCurrentContext();
  if (!imgui) {
    ResizePool(0);
    return;
  }
  // No frame begun since the last one ended (before the first, say): nothing to end or render,
  // and the scene keeps what it shows.
  if (!imgui->WithinFrameScope && imgui->FrameCountEnded != imgui->FrameCount) return;
  ImGui::Render();
  ImDrawData* draw = ImGui::GetDrawData();
  const ImGuiIO& io = ImGui::GetIO();
  if (!draw || !draw->Valid || io.DisplaySize.x == 0 || io.DisplaySize.y == 0) {
    ResizePool(0);
    return;
  }
  serving_ = Serve(imgui);
  struct Served {
    ServedContext*& serving;
    ~Served() { serving = nullptr; }
  } served{serving_};
  // Frames ended by another renderer, or a texture made again here, leave textures made for
  // this context that stand for nothing now.
  const bool frames_between = imgui->FrameCount - serving_->last_frame > 1;
  serving_->last_frame = imgui->FrameCount;
  if (ServeTextures(draw->Textures) || frames_between) {
    ReleaseReplacedTextures(imgui->PlatformIO.Textures);
  }
  const float display_size[2] = {io.DisplaySize.x, io.DisplaySize.y};
  const float scale[2] = {io.DisplayFramebufferScale.x, io.DisplayFramebufferScale.y};
  DrawLists(*draw, display_size, scale);
}

bool ImguiBridge::ServeTextures(ImVector<ImTextureData*>* textures) {
  if (!textures) return false;
  bool remade = false;
  for (ImTextureData* texture : *textures) {
    // A texture that another renderer answered (or made since this bridge did) has no copy here
    // that shows its pixels.
    const TextureTurn turn = TakeTextureTurn(*texture, serving_);
    if (turn == TextureTurn::kMakeAgain) CreateTexture(texture);
    if (turn != TextureTurn::kOwn) {
      remade = remade || turn != TextureTurn::kLeft;
      continue;
    }
    switch (texture->Status) {
      case ImTextureStatus_WantCreate:
        CreateTexture(texture);
        break;
      case ImTextureStatus_WantUpdates:
        UpdateTexture(texture);
        break;
      case ImTextureStatus_WantDestroy:
        if (texture->UnusedFrames >= 3) DestroyTexture(texture);
        break;
      default:
        break;
    }
  }
  return remade;
}

void ImguiBridge::ReleaseReplacedTextures(const ImVector<ImTextureData*>& textures) {
  const std::unordered_set<const ImTextureData*> listed(textures.begin(), textures.end());
  std::vector<uint64_t> replaced;
  for (const auto& [id, made] : texture_contexts_) {
    if (made.context != serving_) continue;
    // The pointer is compared before it is read: a texture no longer listed may be freed.
    if (!listed.count(made.texture) || made.texture->BackendUserData != serving_ ||
        static_cast<uint64_t>(made.texture->TexID) != id) {
      replaced.push_back(id);
    }
  }
  for (uint64_t id : replaced) EraseTexture(id);
}

void ImguiBridge::DrawLists(const ImDrawData& draw, const float display_size[2],
                            const float scale[2]) {
  size_t total = 0;
  for (const ImDrawList* list : draw.CmdLists) total += size_t(list->CmdBuffer.Size);
  ResizePool(total);
  if (total == 0) return;
  // Updates without a render in between (a paused or hidden view, a render that raised) would
  // pile up the engine's commands, the handles of every dropped mesh and the copies of their
  // draw lists with them, until the engine breaks: then the commands are run here, as a frame
  // runs them (not for a parent's engine in a child made by fork(), which has nobody to run them).
  const bool unrendered = !meshes_.empty() && context_->frame_count() == frame_at_rebuild_;
  meshes_.clear();
  if (unrendered && !EngineInherited(context_->engine())) {
    DriverWork work;  // the driver thread runs what was handed over
    context_->engine()->flushAndWait();
  }
  frame_at_rebuild_ = context_->frame_count();

  const int width = int(std::lround(display_size[0] * scale[0]));
  const int height = int(std::lround(display_size[1] * scale[1]));
  size_t next = 0;
  for (const ImDrawList* list : draw.CmdLists) {
    kvrfMeshConfig_ config{};
    config.max_vertices = list->VtxBuffer.Size;
    config.max_indices = list->IdxBuffer.Size;
    config.num_attributes = 3;
    config.attributes[0] = {VERTEX_ATTRIBUTE_USAGE_POSITION, VERTEX_ATTRIBUTE_TYPE_FLOAT2};
    config.attributes[1] = {VERTEX_ATTRIBUTE_USAGE_UV, VERTEX_ATTRIBUTE_TYPE_FLOAT2};
    config.attributes[2] = {VERTEX_ATTRIBUTE_USAGE_COLOR, VERTEX_ATTRIBUTE_TYPE_UBYTE4};
    config.interleaved = true;
    config.index_type = INDEX_TYPE_U16;
    config.primitive_type = MESH_PRIMITIVE_TYPE_TRIANGLES;
    meshes_.emplace_back(new Mesh(context_->engine(), config));
    Mesh* mesh = meshes_.back().get();
    if (list->VtxBuffer.Size > 0 && list->IdxBuffer.Size > 0) UploadDrawList(*list, mesh);

    for (const ImDrawCmd& command : list->CmdBuffer) {
      Renderable* renderable = pool_[next++].get();
      renderable->SetMesh(mesh, command.IdxOffset, command.ElemCount);
      kvrfMaterial_ material = kvrf_defaultMaterial();
      const float clip[4] = {command.ClipRect.x, command.ClipRect.y, command.ClipRect.z,
                             command.ClipRect.w};
      ImguiScissor(clip, scale, width, height, material.scissor);
      // The renderer reads a scissor without area as none at all: a command clipped away
      // entirely (a widget scrolled out of its window, a clip rectangle off the framebuffer)
      // would be drawn unclipped. It is drawn nowhere instead.
      const bool clipped_away = material.scissor[2] <= 0 || material.scissor[3] <= 0;
      material.decor = true;
      material.color_texture = texture(CommandTexture(command));
      renderable->SetMaterial(material);
      renderable->SetLayerMask(clipped_away ? kNoLayer : kDecorLayer);
      const float size[3] = {scale[0], scale[1], 1};
      renderable->SetSize(size);
    }
  }
}

// Dear ImGui reuses and regrows a draw list's arrays in its next frame, which may begin before the
// engine has read them (another thread's frame, or a frame begun before this one is rendered): the
// engine gets one copy of vertices and indices, freed once it is done with them.
void ImguiBridge::UploadDrawList(const ImDrawList& list, Mesh* mesh) {
  static_assert(sizeof(ImDrawVert) == 20 && sizeof(ImDrawIdx) == 2,
                "the mesh is configured for 20-byte vertices and 16-bit indices");
  const size_t vertex_bytes = size_t(list.VtxBuffer.Size) * sizeof(ImDrawVert);
  const size_t index_bytes = size_t(list.IdxBuffer.Size) * sizeof(ImDrawIdx);
  auto* copy = new uint8_t[vertex_bytes + index_bytes];
  std::memcpy(copy, list.VtxBuffer.Data, vertex_bytes);
  std::memcpy(copy + vertex_bytes, list.IdxBuffer.Data, index_bytes);
  kvrfMeshData_ data{};
  data.num_vertices = list.VtxBuffer.Size;
  data.vertex_data[0] = copy;
  data.num_indices = list.IdxBuffer.Size;
  data.indices = copy + vertex_bytes;
  data.compute_bounds = false;
  data.release = &DeleteArrayBuffer;
  data.user_data = copy;
  mesh->Upload(data);
}

}  // namespace kinevo
