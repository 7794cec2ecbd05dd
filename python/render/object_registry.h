// Bookkeeping of the render contexts and the Python objects that renderer objects and value
// structs keep alive, all touched with the interpreter lock held:
// - which context made each renderer object and which thread made each context: calls from
//   another thread are refused, and destructions that come while the context is inside render,
//   wait_for_frame or flush (the lock released) wait until that call has ended;
// - references held on behalf of a holder (a value struct's Python object, or a renderer object)
//   in numbered slots: the handles a request, a light or a material names, the texture of a
//   skybox, the mesh of a renderable, the buffer of a read request.
#pragma once

#include <functional>
#include <utility>

#include <pybind11/pybind11.h>

#include "python/render/renderer_errors.h"

namespace kinevo {
class RenderContext;
}  // namespace kinevo

namespace kinevo::python {

namespace py = pybind11;

// Slots of the references a holder keeps.
enum HeldSlot : int {
  kSlotScene = 0,
  kSlotTarget = 1,
  kSlotBuffer = 2,
  kSlotMesh = 3,
  kSlotSkybox = 4,
  kSlotLightTexture = 5,
  kSlotContext = 6,          // what a model scene or a Dear ImGui bridge borrows: its context
  kSlotModel = 7,            // and its model
  kSlotMaterialTexture = 8,  // the eight material textures use 8 to 15
};

// References kept for `holder`. Setting an empty object or None drops the slot.
void HoldReference(const void* holder, int slot, py::object value);
py::object HeldReference(const void* holder, int slot);
// Drops every reference kept for `holder`.
void DropHeldReferences(const void* holder);
// The same for the Python object of a value struct: its references go with the object.
void HoldForInstance(py::handle instance, int slot, py::object value);
py::object HeldByInstance(py::handle instance, int slot);

// The Python object that wraps `value` (a bound struct or handle), or a null handle.
template <typename T>
py::handle InstanceOf(const T& value) {
  return py::detail::get_object_handle(&value, py::detail::get_type_info(typeid(T)));
}

// The context that made a renderer object.
void RecordMaker(const void* object, RenderContext* context);
RenderContext* MakerOf(const void* object);
// Forgets the maker of an object that its owner destroyed (a part of a model object).
void ForgetMaker(const void* object);

// Raises ValueError "<what> belongs to another render context." when `object` was made by a
// context other than `context`: one context's engine cannot draw, hold or free another's objects.
// A null object, a null context and an object of unknown maker pass.
void CheckSameContext(const void* object, const RenderContext* context, const char* what);

// A context is used from the thread that made it: the engine's job system runs only on that
// thread.
void RecordContextThread(const RenderContext* context);
// Raises RuntimeError when the context was made before a fork() that made this process, when the
// calling thread is not the context's own, or when the context is inside a call that has released
// the interpreter lock.
void CheckContextFree(const RenderContext* context);
// False when `context` was made by another thread than the calling one.
bool OnContextThread(const RenderContext* context);
void CheckObjectFree(const void* object);

// Marks a context busy while a call runs with the interpreter lock released, or runs code that
// may run Python code (a report's log handler, the warning hook, a garbage collection), which is
// refused the context meanwhile. Made and destroyed with the lock held (on a thread the
// interpreter ends meanwhile, it leaves the context busy); destructions asked for meanwhile run
// when it ends. A null context is not held.
class BusyContext {
 public:
  explicit BusyContext(RenderContext* context);
  ~BusyContext();
  BusyContext(const BusyContext&) = delete;
  BusyContext& operator=(const BusyContext&) = delete;

 private:
  RenderContext* context_;
};

// Runs `call` on the renderer object `object` as Reporting does, with the context that made the
// object held meanwhile (BusyContext): the Python code a report runs (a log handler, the warning
// hook) is refused that context until the call has returned.
template <typename Call>
decltype(auto) ReportingOn(const void* object, Call&& call) {
  BusyContext busy(MakerOf(object));
  return Reporting(std::forward<Call>(call));
}

// Destroys a renderer object through `destroy` and drops what it kept alive, or, while its
// context is busy, when the context is free again.
void ReleaseRenderObject(void* object, void (*destroy)(void*));

}  // namespace kinevo::python
