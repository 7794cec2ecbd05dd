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
// RenderRequest, ReadRequest, FrameStats (ReadRequest.set_buffer comes with
// RegisterReadRequestSetBuffer).
void RegisterRequestStructs(py::module_& m);
// TextureConfig, TextureData, MeshConfig, MeshData (their late methods come with
// RegisterLateDataMethods).
void RegisterTextureMeshStructs(py::module_& m);
// SceneParams, LightParams.
void RegisterSceneLightParams(py::module_& m);
// Material.
void RegisterMaterial(py::module_& m);
// RenderableParams, RenderTargetConfig.
void RegisterRenderableTargetParams(py::module_& m);
// Context, Texture, Mesh, Scene, Light, Renderable, RenderTarget, each with only its conduit.
void RegisterHandleClasses(py::module_& m);
// Context.get_renderer_info.
void RegisterContextInfo(py::module_& m);
// Context.wait_for_frame, flush, set_clear_color, get_frame_stats.
void RegisterContextFrameMethods(py::module_& m);
// The methods of Texture, Mesh, Scene, Light, Renderable (but get_material) and RenderTarget.
void RegisterHandleMethods(py::module_& m);
// Context's constructor and its six factories.
void RegisterContextFactories(py::module_& m);
// ReadRequest.set_buffer.
void RegisterReadRequestSetBuffer(py::module_& m);
// Renderable.get_material.
void RegisterRenderableGetMaterial(py::module_& m);
// Context.render.
void RegisterContextRender(py::module_& m);
// TextureData.set_image, MeshData.set_vertices, MeshData.set_indices, MeshConfig.attributes.
void RegisterLateDataMethods(py::module_& m);
// ModelResources, ModelRenderables, ModelLights, ModelDecorations.
void RegisterModelObjects(py::module_& m);

}  // namespace kinevo::python
