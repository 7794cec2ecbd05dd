// The renderer back end of Dear ImGui 1.92 in the windowed Studio: each frame's draw data becomes
// one mesh per draw list and one pooled renderable per draw command, clipped by a scissor and
// textured by the command's texture id; Dear ImGui's texture requests and images uploaded by the
// application are served as renderer textures under 64-bit ids.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include <imgui.h>

#include "studio/render/render_types.h"
#include "studio/render/renderer.h"
#include "studio/render/texture.h"
#include "studio/scene/model_renderables.h"

struct ImGuiContextHook;

namespace kinevo {

class RenderContext;
class SceneView;

// A scissor rectangle (left, bottom, width, height) in framebuffer pixels with a bottom-left
// origin, from a Dear ImGui clip rectangle (x0, y0, x1, y1) in logical pixels with a top-left
// origin, for a framebuffer of `width` x `height` at `scale`.
void ImguiScissor(const float clip[4], const float scale[2], int width, int height,
                  float scissor[4]);

class ImguiBridge {
 public:
  // `context` and `scene` are borrowed and must outlive the bridge.
  ImguiBridge(RenderContext* context, SceneView* scene);
  // Frees the renderer objects, on any thread, touching no Dear ImGui context: each context the
  // bridge served hands the textures the bridge made back to Dear ImGui (to be created again, or
  // destroyed as asked) at the end of its next frame, on that frame's thread.
  ~ImguiBridge();
  ImguiBridge(const ImguiBridge&) = delete;
  ImguiBridge& operator=(const ImguiBridge&) = delete;

  RenderContext* context() const { return context_; }

  // Ends the current Dear ImGui frame and turns its draw data into the scene's content. With no
  // frame begun since the last one ended, changes nothing. The first update of a context
  // remembers it (see the destructor) until the bridge or the context goes. The textures made for
  // contexts destroyed since the bridge's last call are freed first.
  void Update();
  // Uploads an RGB or RGBA image under `id` (0: a new id); returns the id in use, or 0 when the
  // bytes are empty (which removes the image under `id`). Frees the textures of destroyed
  // contexts first, as Update does.
  uint64_t UploadImage(uint64_t id, const void* bytes, size_t length, int32_t width,
                       int32_t height);
  void ResizePool(size_t count);
  // The two halves of Update: Dear ImGui's texture requests, then the draw lists of `draw` for
  // a display of `display_size` logical pixels at `scale` framebuffer pixels each. Another
  // renderer of the context (another bridge, a streamed interface's browser) may have answered
  // the requests of the frames between: a texture that this bridge did not make for the context,
  // or that another renderer has made since, is made again whole, whatever its request. Returns
  // whether any texture was, that is whether another renderer holds textures of the context.
  bool ServeTextures(ImVector<ImTextureData*>* textures);
  void DrawLists(const ImDrawData& draw, const float display_size[2], const float scale[2]);
  void UpdateTexture(ImTextureData* texture);
  void DestroyTexture(ImTextureData* texture);

  const std::vector<RenderablePtr>& pool() const { return pool_; }
  const std::vector<MeshPtr>& meshes() const { return meshes_; }
  // The texture under `id`, or null.
  kvrfTexture_* texture(uint64_t id) const;
  size_t texture_count() const { return textures_.size(); }

 private:
  struct ServedContext;
  // The record of the current Dear ImGui context, made on its first update. Called by Update.
  ServedContext* Serve(ImGuiContext* imgui);
  static void HandBackTextures(ImGuiContext* imgui, ImGuiContextHook* hook);
  static void ForgetContext(ImGuiContext* imgui, ImGuiContextHook* hook);
  // Frees the textures made for contexts destroyed since, and forgets those contexts. A context
  // may be destroyed on any thread, and the textures belong to the render context's: they are
  // freed by the bridge's next call on that thread, or by its destructor.
  void ReleaseGoneContexts();
  // Frees the textures made for the context being served that no longer stand for its textures
  // (another renderer made them since, or they are gone), from `textures`, the context's list.
  void ReleaseReplacedTextures(const ImVector<ImTextureData*>& textures);

  void CreateTexture(ImTextureData* texture);
  // Uploads a copy of the vertices and indices of `list` (both non-empty) into `mesh`.
  void UploadDrawList(const ImDrawList& list, Mesh* mesh);
  // Frees the texture under `id` after unbinding it from every pool renderable that uses it.
  void EraseTexture(uint64_t id);

  RenderContext* context_;
  SceneView* scene_;
  std::vector<RenderablePtr> pool_;
  std::vector<MeshPtr> meshes_;
  std::unordered_map<uint64_t, TexturePtr> textures_;
  // The context and the Dear ImGui texture that each texture made for a Dear ImGui request
  // stands for; uploaded images have no entry. The Dear ImGui texture may have been freed since:
  // it is looked at only once found in its context's list.
  struct MadeFor {
    const ServedContext* context;
    const ImTextureData* texture;
  };
  std::unordered_map<uint64_t, MadeFor> texture_contexts_;
  uint64_t next_texture_id_ = 1;
  uint64_t frame_at_rebuild_ = 0;  // the context's frame count when the meshes were last remade
  // The Dear ImGui contexts the bridge served, and the one Update serves (textures it creates
  // carry it as their BackendUserData).
  std::vector<std::shared_ptr<ServedContext>> served_;
  ServedContext* serving_ = nullptr;
};

}  // namespace kinevo
