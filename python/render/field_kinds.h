// Properties of the value structs by member kind, beyond what def_readwrite gives: float arrays
// read as writeable views into the struct, ints used as flags, embedded structs read by
// reference, and texture references read as borrowed handles. One getter and one setter serve every
// member of a kind within a class.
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

// A texture pointer member: read as a new borrowed Texture (ValueError when null); written
// from a Texture, of which only the renderer pointer is stored.
template <typename Class, typename Struct>
void DefTextureReference(Class& cls, const char* name, kvrfTexture_* Struct::*member) {
  cls.def_property(
      name, [member](const Struct& self) { return PyTexture::Borrowed(self.*member); },
      [member](Struct& self, const PyTexture& texture) { self.*member = texture.ptr; });
}

}  // namespace kinevo::python
