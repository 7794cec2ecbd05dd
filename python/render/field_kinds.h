// Properties of the value structs by member kind, beyond what def_readwrite gives: float arrays
// read as writeable views into the struct, ints used as flags, embedded structs read by
// reference, and handle references that keep the handle stored from Python alive. One getter and
// one setter serve every member of a kind within a class.
#pragma once

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

#include <pybind11/eigen.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <Eigen/Core>

#include "python/render/handles.h"
#include "python/render/object_registry.h"

namespace kinevo::python {

// A struct with every byte zero, padding included.
template <typename T>
std::unique_ptr<T> Zeroed() {
  auto value = std::make_unique<T>();
  std::memset(static_cast<void*>(value.get()), 0, sizeof(T));
  return value;
}

// N floats. As an argument: any array-like of N numbers shaped (N,) or (N, 1), converted to
// float32 when needed; (1, N) and other shapes are refused.
template <int N>
using FloatVector = Eigen::Matrix<float, N, 1>;

// Copies an optional vector argument into a member, or leaves the member as it is.
template <int N>
void CopyOptional(float (&member)[N], const std::optional<FloatVector<N>>& value) {
  if (value) std::copy_n(value->data(), N, member);
}

// A member of N floats: read as a writeable one-dimensional float32 array over the member that
// keeps the struct alive; written by copying N floats.
template <typename Class, typename Struct, int N>
void DefFloatArray(Class& cls, const char* name, float (Struct::*member)[N]) {
  cls.def_property(
      name, [member](Struct& self) { return Eigen::Map<FloatVector<N>>(self.*member); },
      [member](Struct& self, const FloatVector<N>& value) {
        std::copy_n(value.data(), N, self.*member);
      });
}

// An int member used as a flag: reads True when non-zero, stores exactly 1 or 0.
template <typename Class, typename Struct>
void DefIntFlag(Class& cls, const char* name, int Struct::*member) {
  cls.def_property(
      name, [member](const Struct& self) { return self.*member != 0; },
      [member](Struct& self, bool value) { self.*member = value ? 1 : 0; });
}

// An embedded struct: read as an object that refers into the owner and keeps it alive; written
// by copying the whole given struct in, which stays independent of the owner.
template <typename Class, typename Struct, typename Member>
void DefNestedStruct(Class& cls, const char* name, Member Struct::*member) {
  cls.def_property(
      name, [member](Struct& self) -> Member& { return self.*member; },
      [member](Struct& self, const Member& value) { self.*member = value; });
}

// The Python object of a handle argument, to be held by whatever now refers to its object; None
// for no handle.
template <typename Wrapper>
py::object HandleObject(const Wrapper* handle) {
  if (!handle) return py::none();
  return py::reinterpret_borrow<py::object>(InstanceOf(*handle));
}

// `held` when it is the handle of `object`, else an empty object: what a struct held for a
// pointer, passed on to the renderer object that copies the pointer.
template <typename Wrapper>
py::object HeldFor(typename Wrapper::ObjectType* object, py::object held) {
  if (object && held && py::isinstance<Wrapper>(held) &&
      held.cast<const Wrapper&>().ptr == object) {
    return held;
  }
  return py::object();
}

// A handle member read back from a struct: a new handle of the stored object that keeps the
// handle stored from Python alive (and so the object), or, for a pointer not stored from
// Python, one that keeps nothing alive. ValueError when the pointer is null.
template <typename Wrapper>
Wrapper HandleFromHeld(typename Wrapper::ObjectType* object, py::object held) {
  if (held && py::isinstance<Wrapper>(held) && held.cast<const Wrapper&>().ptr == object) {
    return Wrapper::Sharing(object, std::move(held));
  }
  return Wrapper::Borrowed(object);
}

// A handle pointer member: read as a new handle of the same object (HandleFromHeld); written from
// a handle, whose object pointer is stored and whose Python object the struct's object holds in
// `slot`, so the object lives as long as the struct refers to it.
template <typename Wrapper, typename Class, typename Struct>
void DefHandleReference(Class& cls, const char* name, typename Wrapper::ObjectType* Struct::*member,
                        int slot) {
  cls.def_property(
      name,
      [member, slot](const Struct& self) {
        return HandleFromHeld<Wrapper>(self.*member, HeldByInstance(InstanceOf(self), slot));
      },
      [member, slot](Struct& self, const Wrapper& handle) {
        self.*member = handle.ptr;
        HoldForInstance(InstanceOf(self), slot, HandleObject(&handle));
      });
}

// A texture pointer member, as DefHandleReference.
template <typename Class, typename Struct>
void DefTextureReference(Class& cls, const char* name, kvrfTexture_* Struct::*member, int slot) {
  DefHandleReference<PyTexture>(cls, name, member, slot);
}

// Places a struct made by a constructor into its new Python object, which it returns: the
// constructors that hold references for the new object are written this way.
template <typename T>
py::handle PlaceNew(py::detail::value_and_holder& v_h, std::unique_ptr<T> value) {
  py::detail::initimpl::construct<py::class_<T>>(v_h, std::move(value), false);
  return py::handle(reinterpret_cast<PyObject*>(v_h.inst));
}

}  // namespace kinevo::python
