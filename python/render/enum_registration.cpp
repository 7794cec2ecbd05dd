// The fifteen enums of the submodule: module-local, not arithmetic, values reached only through
// their class.
#include <pybind11/pybind11.h>

#include <kinevo/kv_types.h>

#include "python/render/registration.h"
#include "studio/render/render_enums.h"

namespace kinevo::python {

// Exposes C enums to Python as separate classes, in two functions that do not depend on each other
// and may run in either order. Each must run once per module, since pybind11 refuses to define a
// class name that the module already has. A function bound with one of these enum types takes a
// member of its class, and a plain int is refused with TypeError unless it is first wrapped, as in
// LightType(n).
void RegisterResourceEnums(py::module_& m) {
  // Module-local registration lets another extension module bind the same C type; two global
  // registrations would fail when the second module is imported. The Python member names here drop
  // the kv prefix of the C enumerators.
  py::enum_<kvtLightType>(m, "LightType", py::module_local())
      .value("LIGHT_SPOT", kvLIGHT_SPOT)
      .value("LIGHT_DIRECTIONAL", kvLIGHT_DIRECTIONAL)
      .value("LIGHT_POINT", kvLIGHT_POINT)
      .value("LIGHT_IMAGE", kvLIGHT_IMAGE);
  // The Python class name differs from the C type's, so error messages and signatures say
  // SamplerType where the C++ code says kvtTexture.
  py::enum_<kvtTexture>(m, "SamplerType", py::module_local())
      .value("TEXTURE_2D", kvTEXTURE_2D)
      .value("TEXTURE_CUBE", kvTEXTURE_CUBE)
      .value("TEXTURE_SKYBOX", kvTEXTURE_SKYBOX);
  py::enum_<kvtColorSpace>(m, "ColorSpace", py::module_local())
      .value("COLORSPACE_AUTO", kvCOLORSPACE_AUTO)
      .value("COLORSPACE_LINEAR", kvCOLORSPACE_LINEAR)
      .value("COLORSPACE_SRGB", kvCOLORSPACE_SRGB);
  py::enum_<kvrPixelFormat_>(m, "PixelFormat", py::module_local())
      .value("PIXEL_FORMAT_UNKNOWN", PIXEL_FORMAT_UNKNOWN)
      .value("PIXEL_FORMAT_R8", PIXEL_FORMAT_R8)
      .value("PIXEL_FORMAT_RGB8", PIXEL_FORMAT_RGB8)
      .value("PIXEL_FORMAT_RGBA8", PIXEL_FORMAT_RGBA8)
      .value("PIXEL_FORMAT_R32F", PIXEL_FORMAT_R32F)
      .value("PIXEL_FORMAT_DEPTH32F", PIXEL_FORMAT_DEPTH32F)
      .value("PIXEL_FORMAT_KTX", PIXEL_FORMAT_KTX);
  // This class and the next are the argument types of VertexAttribute, which falls back to
  // POSITION and FLOAT2. If that class is registered first, its signature text shows the C++ type
  // names instead of these.
  py::enum_<kvrVertexAttributeUsage_>(m, "VertexAttributeUsage", py::module_local())
      .value("VERTEX_ATTRIBUTE_USAGE_POSITION", VERTEX_ATTRIBUTE_USAGE_POSITION)
      .value("VERTEX_ATTRIBUTE_USAGE_NORMAL", VERTEX_ATTRIBUTE_USAGE_NORMAL)
      .value("VERTEX_ATTRIBUTE_USAGE_TANGENTS", VERTEX_ATTRIBUTE_USAGE_TANGENTS)
      .value("VERTEX_ATTRIBUTE_USAGE_UV", VERTEX_ATTRIBUTE_USAGE_UV)
      .value("VERTEX_ATTRIBUTE_USAGE_COLOR", VERTEX_ATTRIBUTE_USAGE_COLOR);
  py::enum_<kvrVertexAttributeType_>(m, "VertexAttributeType", py::module_local())
      .value("VERTEX_ATTRIBUTE_TYPE_FLOAT2", VERTEX_ATTRIBUTE_TYPE_FLOAT2)
      .value("VERTEX_ATTRIBUTE_TYPE_FLOAT3", VERTEX_ATTRIBUTE_TYPE_FLOAT3)
      .value("VERTEX_ATTRIBUTE_TYPE_FLOAT4", VERTEX_ATTRIBUTE_TYPE_FLOAT4)
      .value("VERTEX_ATTRIBUTE_TYPE_UBYTE4", VERTEX_ATTRIBUTE_TYPE_UBYTE4);
  // A 16-bit index reaches vertices 0 to 65535, so a mesh that refers to vertex 70000 needs
  // INDEX_TYPE_U32.
  py::enum_<kvrIndexType_>(m, "IndexType", py::module_local())
      .value("INDEX_TYPE_U16", INDEX_TYPE_U16)
      .value("INDEX_TYPE_U32", INDEX_TYPE_U32);
  py::enum_<kvrMeshPrimitiveType_>(m, "MeshPrimitiveType", py::module_local())
      .value("MESH_PRIMITIVE_TYPE_TRIANGLES", MESH_PRIMITIVE_TYPE_TRIANGLES)
      .value("MESH_PRIMITIVE_TYPE_LINES", MESH_PRIMITIVE_TYPE_LINES);
}

void RegisterRenderEnums(py::module_& m) {
  // GRAPHICS_API_DEFAULT is a request, which ContextConfig also uses when none is given. The
  // backend in use is reported by the context's get_renderer_info as a string, not as a member of
  // this enum.
  py::enum_<kvrGraphicsApi_>(m, "GraphicsApi", py::module_local())
      .value("GRAPHICS_API_DEFAULT", GRAPHICS_API_DEFAULT)
      .value("GRAPHICS_API_OPENGL", GRAPHICS_API_OPENGL)
      .value("GRAPHICS_API_VULKAN", GRAPHICS_API_VULKAN);
  // The modes are alternatives, not flags: the class has no | operator, so two of them cannot be
  // combined.
  py::enum_<kvrDrawMode_>(m, "DrawMode", py::module_local())
      .value("DRAW_MODE_DEFAULT", DRAW_MODE_DEFAULT)
      .value("DRAW_MODE_DEFAULT_NO_TEXTURES", DRAW_MODE_DEFAULT_NO_TEXTURES)
      .value("DRAW_MODE_WIREFRAME", DRAW_MODE_WIREFRAME)
      .value("DRAW_MODE_DEPTH", DRAW_MODE_DEPTH)
      .value("DRAW_MODE_ISLANDS", DRAW_MODE_ISLANDS)
      .value("DRAW_MODE_SEGMENTATION_BY_ID", DRAW_MODE_SEGMENTATION_BY_ID)
      .value("DRAW_MODE_SEGMENTATION_BY_COLOR", DRAW_MODE_SEGMENTATION_BY_COLOR);
  // The names suggest a ranking, but < between members raises TypeError. Code that must rank them
  // has to compare int(member), whose order comes from the C header.
  py::enum_<kvrQuality_>(m, "Quality", py::module_local())
      .value("QUALITY_LOW", QUALITY_LOW)
      .value("QUALITY_MEDIUM", QUALITY_MEDIUM)
      .value("QUALITY_HIGH", QUALITY_HIGH)
      .value("QUALITY_ULTRA", QUALITY_ULTRA);
  py::enum_<kvrToneMapper_>(m, "ToneMapper", py::module_local())
      .value("TONE_MAPPER_LINEAR", TONE_MAPPER_LINEAR)
      .value("TONE_MAPPER_PBR_NEUTRAL", TONE_MAPPER_PBR_NEUTRAL)
      .value("TONE_MAPPER_ACES", TONE_MAPPER_ACES)
      .value("TONE_MAPPER_ACES_LEGACY", TONE_MAPPER_ACES_LEGACY)
      .value("TONE_MAPPER_FILMIC", TONE_MAPPER_FILMIC);
  // SHADOW_TYPE_NONE is an ordinary member, not Python's None, and the same holds for the NONE
  // members of the two enums below. Where a binding takes an optional enum, None means that no
  // value was given.
  py::enum_<kvrShadowType_>(m, "ShadowType", py::module_local())
      .value("SHADOW_TYPE_NONE", SHADOW_TYPE_NONE)
      .value("SHADOW_TYPE_HARD", SHADOW_TYPE_HARD)
      .value("SHADOW_TYPE_SOFT", SHADOW_TYPE_SOFT);
  py::enum_<kvrAmbientOcclusionType_>(m, "AmbientOcclusionType", py::module_local())
      .value("AMBIENT_OCCLUSION_TYPE_NONE", AMBIENT_OCCLUSION_TYPE_NONE)
      .value("AMBIENT_OCCLUSION_TYPE_SCALABLE", AMBIENT_OCCLUSION_TYPE_SCALABLE)
      .value("AMBIENT_OCCLUSION_TYPE_GROUND_TRUTH", AMBIENT_OCCLUSION_TYPE_GROUND_TRUTH);
  py::enum_<kvrDitheringType_>(m, "DitheringType", py::module_local())
      .value("DITHERING_TYPE_NONE", DITHERING_TYPE_NONE)
      .value("DITHERING_TYPE_TEMPORAL", DITHERING_TYPE_TEMPORAL);
}

}  // namespace kinevo::python
