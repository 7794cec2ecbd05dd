// Python handles of the renderer's objects: a renderer pointer and the capsule that decides its
// lifetime. An owning handle's capsule destroys the object when its last reference goes; a
// borrowed handle's capsule frees nothing. Handles move but never copy, so every Python handle
// object holds a wrapper of its own.
#pragma once

#include <utility>

#include <pybind11/pybind11.h>

struct kvrfTexture_;
namespace kinevo {
class Light;
class Mesh;
class RenderContext;
class Renderable;
class RenderTarget;
class SceneView;
}  // namespace kinevo

namespace kinevo::python {

namespace py = pybind11;

// Capsule destructors of the owning handles; a capsule without a pointer is skipped.
void DestroyContextCapsule(PyObject* capsule);
void DestroyTextureCapsule(PyObject* capsule);
void DestroyMeshCapsule(PyObject* capsule);
void DestroySceneCapsule(PyObject* capsule);
void DestroyLightCapsule(PyObject* capsule);
void DestroyRenderableCapsule(PyObject* capsule);
void DestroyRenderTargetCapsule(PyObject* capsule);

// Destroys a renderer object the way its capsule would; null does nothing.
void DestroyRenderObject(RenderContext* object);
void DestroyRenderObject(kvrfTexture_* object);
void DestroyRenderObject(Mesh* object);
void DestroyRenderObject(SceneView* object);
void DestroyRenderObject(Light* object);
void DestroyRenderObject(Renderable* object);
void DestroyRenderObject(RenderTarget* object);

template <typename Derived, typename Object, void (*CapsuleDestructor)(PyObject*)>
class HandleWrapper {
 public:
  using ObjectType = Object;

  // Takes over `object`. When the capsule cannot be made the object is destroyed at once and
  // the Python error is raised.
  static Derived Owning(Object* object) {
    PyObject* capsule = PyCapsule_New(object, nullptr, CapsuleDestructor);
    if (!capsule) {
      DestroyRenderObject(object);
      throw py::error_already_set();
    }
    return Derived(object, py::reinterpret_steal<py::object>(capsule));
  }

  // Refers to `object` without keeping it alive. Null raises ValueError: Python refuses a
  // capsule around a null pointer.
  static Derived Borrowed(Object* object) {
    PyObject* capsule = PyCapsule_New(object, nullptr, nullptr);
    if (!capsule) throw py::error_already_set();
    return Derived(object, py::reinterpret_steal<py::object>(capsule));
  }

  // Refers to `object`, which lives at least as long as `keeper`: the handle a struct or a
  // renderer object holds, so that a handle read back from it keeps the object alive.
  static Derived Sharing(Object* object, py::object keeper) {
    if (!object) return Borrowed(object);
    return Derived(object, std::move(keeper));
  }

  HandleWrapper(HandleWrapper&& other) noexcept
      : ptr(std::exchange(other.ptr, nullptr)), owner(std::move(other.owner)) {}
  HandleWrapper& operator=(HandleWrapper&& other) noexcept {
    ptr = std::exchange(other.ptr, nullptr);
    owner = std::move(other.owner);
    return *this;
  }
  HandleWrapper(const HandleWrapper&) = delete;
  HandleWrapper& operator=(const HandleWrapper&) = delete;
  ~HandleWrapper() = default;

  Object* ptr = nullptr;
  py::object owner;

 protected:
  HandleWrapper(Object* object, py::object capsule) : ptr(object), owner(std::move(capsule)) {}
};

// One class per handle: Python signatures name a handle that is not registered yet by its C++
// class name.
#define KV_DECLARE_HANDLE(Name, Object, Destructor)                                         \
  class Name : public HandleWrapper<Name, Object, &Destructor> {                            \
   private:                                                                                 \
    friend class HandleWrapper<Name, Object, &Destructor>;                                  \
    Name(Object* object, py::object capsule) : HandleWrapper(object, std::move(capsule)) {} \
  }

KV_DECLARE_HANDLE(PyContext, RenderContext, DestroyContextCapsule);
KV_DECLARE_HANDLE(PyTexture, kvrfTexture_, DestroyTextureCapsule);
KV_DECLARE_HANDLE(PyMesh, Mesh, DestroyMeshCapsule);
KV_DECLARE_HANDLE(PyScene, SceneView, DestroySceneCapsule);
KV_DECLARE_HANDLE(PyLight, Light, DestroyLightCapsule);
KV_DECLARE_HANDLE(PyRenderable, Renderable, DestroyRenderableCapsule);
KV_DECLARE_HANDLE(PyRenderTarget, RenderTarget, DestroyRenderTargetCapsule);

#undef KV_DECLARE_HANDLE

}  // namespace kinevo::python
