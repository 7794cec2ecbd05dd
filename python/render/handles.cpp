#include "python/render/handles.h"

#include <kinevo/kv_log.h>

#include "python/render/object_registry.h"
#include "studio/render/engine_process.h"
#include "studio/render/light.h"
#include "studio/render/mesh.h"
#include "studio/render/render_context.h"
#include "studio/render/render_target.h"
#include "studio/render/renderable.h"
#include "studio/render/scene_view.h"
#include "studio/render/texture.h"

namespace kinevo::python {

namespace {

template <typename Object>
void DestroyCapsuleObject(PyObject* capsule) {
  void* pointer = PyCapsule_GetPointer(capsule, nullptr);
  if (!pointer) {
    PyErr_Clear();
    return;
  }
  // An object of a context busy in another thread goes when that call has ended.
  ReleaseRenderObject(pointer,
                      [](void* object) { DestroyRenderObject(static_cast<Object*>(object)); });
}

}  // namespace

void DestroyRenderObject(RenderContext* object) {
  // Filament shuts an engine down only on the thread that made it and ends the process on any
  // other: a context dropped elsewhere is left, engine and all, until the process ends. (A
  // context of the process that forked this one leaves its engine alone wherever it goes.)
  if (!OnContextThread(object) && !EngineInherited(object->engine())) {
    kvu_warning(
        "A render context dropped on another thread than the one that made it is left "
        "until the process ends.");
    return;
  }
  delete object;
}
void DestroyRenderObject(kvrfTexture_* object) {
  kvrf_destroyTexture(object);
}
void DestroyRenderObject(Mesh* object) {
  kvrf_destroyMesh(object);
}
void DestroyRenderObject(SceneView* object) {
  delete object;
}
void DestroyRenderObject(Light* object) {
  kvrf_destroyLight(object);
}
void DestroyRenderObject(Renderable* object) {
  kvrf_destroyRenderable(object);
}
void DestroyRenderObject(RenderTarget* object) {
  delete object;
}

void DestroyContextCapsule(PyObject* capsule) {
  DestroyCapsuleObject<RenderContext>(capsule);
}
void DestroyTextureCapsule(PyObject* capsule) {
  DestroyCapsuleObject<kvrfTexture_>(capsule);
}
void DestroyMeshCapsule(PyObject* capsule) {
  DestroyCapsuleObject<Mesh>(capsule);
}
void DestroySceneCapsule(PyObject* capsule) {
  DestroyCapsuleObject<SceneView>(capsule);
}
void DestroyLightCapsule(PyObject* capsule) {
  DestroyCapsuleObject<Light>(capsule);
}
void DestroyRenderableCapsule(PyObject* capsule) {
  DestroyCapsuleObject<Renderable>(capsule);
}
void DestroyRenderTargetCapsule(PyObject* capsule) {
  DestroyCapsuleObject<RenderTarget>(capsule);
}

}  // namespace kinevo::python
