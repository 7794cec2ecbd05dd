// The registration steps of the `_render_filament` submodule, one function per run of classes or
// methods, called in order by InitRenderFilamentSubmodule. A later step that adds methods to a
// class made earlier takes the class back from the submodule with ClassOf.
#pragma once

#include <pybind11/pybind11.h>

namespace kinevo::python {

namespace py = pybind11;

// The class `name` of the submodule, as registered for `T`.
template <typename T>
py::class_<T> ClassOf(py::module_& m, const char* name) {
  return py::reinterpret_borrow<py::class_<T>>(m.attr(name));
}

// Fills the submodule `_render_filament`; called once, first of the `_studio` submodules.
void InitRenderFilamentSubmodule(py::module_& m);

// LightType, SamplerType, ColorSpace, PixelFormat, VertexAttributeUsage, VertexAttributeType,
// IndexType, MeshPrimitiveType.
void RegisterResourceEnums(py::module_& m);
// GraphicsApi, DrawMode, Quality, ToneMapper, ShadowType, AmbientOcclusionType, DitheringType.
void RegisterRenderEnums(py::module_& m);
// Camera, Rect, VertexAttribute, ContextConfig.
void RegisterBasicStructs(py::module_& m);
// TextureConfig, TextureData, MeshConfig, MeshData (their late methods come with
// RegisterLateDataMethods).
void RegisterTextureMeshStructs(py::module_& m);
// Material.
void RegisterMaterial(py::module_& m);
// Context, Texture, Mesh, Scene, Light, Renderable, RenderTarget, each with only its conduit.
void RegisterHandleClasses(py::module_& m);
// TextureData.set_image, MeshData.set_vertices, MeshData.set_indices, MeshConfig.attributes.
void RegisterLateDataMethods(py::module_& m);

}  // namespace kinevo::python
