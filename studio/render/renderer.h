// The renderer's C-style interface for its clients (the model scene, the Python API): the plain
// structs and enums with their default-filling functions, the renderer's objects, the functions
// that destroy them, and owners whose deleters are those functions. Nothing of Filament is
// included here or through here: Filament stays inside the renderer's implementation headers.
#pragma once

#include <memory>

#include "studio/render/options/render_opts.h"
#include "studio/render/render_enums.h"
#include "studio/render/render_types.h"

struct kvrfTexture_;

namespace kinevo {
class Light;
class Mesh;
class RenderContext;
class Renderable;
class RenderTarget;
class SceneView;
}  // namespace kinevo

// Destroys the engine texture and the object; null does nothing.
void kvrf_destroyTexture(kvrfTexture_* texture);
// Destroys the mesh's engine buffers and the mesh; null does nothing.
void kvrf_destroyMesh(kinevo::Mesh* mesh);
// Detaches and destroys the light; null does nothing.
void kvrf_destroyLight(kinevo::Light* light);
// Detaches and destroys the renderable; null does nothing.
void kvrf_destroyRenderable(kinevo::Renderable* renderable);

namespace kinevo {

struct TextureDeleter {
  void operator()(kvrfTexture_* texture) const { kvrf_destroyTexture(texture); }
};
struct MeshDeleter {
  void operator()(Mesh* mesh) const { kvrf_destroyMesh(mesh); }
};
struct LightDeleter {
  void operator()(Light* light) const { kvrf_destroyLight(light); }
};
struct RenderableDeleter {
  void operator()(Renderable* renderable) const { kvrf_destroyRenderable(renderable); }
};

using TexturePtr = std::unique_ptr<kvrfTexture_, TextureDeleter>;
using MeshPtr = std::unique_ptr<Mesh, MeshDeleter>;
using LightPtr = std::unique_ptr<Light, LightDeleter>;
using RenderablePtr = std::unique_ptr<Renderable, RenderableDeleter>;

}  // namespace kinevo
