// TextureConfig, TextureData, MeshConfig and MeshData, and their late methods.
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "python/render/field_kinds.h"
#include "python/render/registration.h"
#include "python/render/upload_data.h"
#include "studio/render/render_types.h"

namespace kinevo::python {

namespace {

// Bound as both `free` and `__del__`, so it can run twice on one object, with the holder's deleter
// after that. This works because freeing leaves the struct empty.
void FreeTexture(kvrfTextureData_& data) {
  FreeTextureData(data);
}
void FreeMesh(kvrfMeshData_& data) {
  FreeMeshData(data);
}

// The bytes of a bytes object, without copying.
std::string_view BytesOf(const py::bytes& bytes) {
  // The view borrows the object's storage and must not outlive it. Asking for the length as well
  // lets the bytes contain zeros, which image and vertex data commonly do.
  char* buffer = nullptr;
  Py_ssize_t length = 0;
  // A nonzero result means Python has already set an error; this exception carries it back to the
  // caller.
  if (PyBytes_AsStringAndSize(bytes.ptr(), &buffer, &length) != 0) throw py::error_already_set();
  return {buffer, static_cast<size_t>(length)};
}

}  // namespace

// Must run before RegisterLateDataMethods, which adds methods to the classes made here.
void RegisterTextureMeshStructs(py::module_& m) {
  // The shared default of the optional arguments. Leaving one out and passing None therefore mean
  // the same, and no enum value has to be converted to Python while the signatures are built.
  const py::none none;

  // module_local keeps the registration private to this extension module, so another module can
  // bind the same C struct without a clash.
  py::class_<kvrfTextureConfig_>(m, "TextureConfig", py::module_local())
      .def(py::init([](std::optional<int32_t> width, std::optional<int32_t> height,
                       std::optional<kvrPixelFormat_> format,
                       std::optional<kvtColorSpace> color_space,
                       std::optional<kvtTexture> sampler_type) {
             auto c = Zeroed<kvrfTextureConfig_>();
             // Each value_or supplies the fallback for an omitted argument:
             // TextureConfig(width=64) gets height 0, an unknown format, automatic color space and
             // a 2-D sampler.
             c->width = width.value_or(0);
             c->height = height.value_or(0);
             c->format = format.value_or(PIXEL_FORMAT_UNKNOWN);
             c->color_space = color_space.value_or(kvCOLORSPACE_AUTO);
             c->sampler_type = sampler_type.value_or(kvTEXTURE_2D);
             return c;
           }),
           py::arg_v("width", none), py::arg_v("height", none), py::arg_v("format", none),
           py::arg_v("color_space", none), py::arg_v("sampler_type", none))
      .def_readwrite("width", &kvrfTextureConfig_::width)
      .def_readwrite("height", &kvrfTextureConfig_::height)
      .def_readwrite("format", &kvrfTextureConfig_::format)
      .def_readwrite("color_space", &kvrfTextureConfig_::color_space)
      .def_readwrite("sampler_type", &kvrfTextureConfig_::sampler_type);

  // The holder destroys the struct through the std::default_delete specialization in
  // upload_data.h, so that header has to stay included ahead of this class.
  py::class_<kvrfTextureData_>(m, "TextureData", py::module_local())
      .def(py::init([] { return Zeroed<kvrfTextureData_>(); }))
      .def("__del__", &FreeTexture)
      .def("free", &FreeTexture);

  py::class_<kvrfMeshConfig_>(m, "MeshConfig", py::module_local())
      .def(py::init([](std::optional<int64_t> max_vertices, std::optional<int64_t> max_indices,
                       std::optional<std::vector<kvrVertexAttribute_>> attributes,
                       std::optional<bool> interleaved, std::optional<kvrIndexType_> index_type,
                       std::optional<kvrMeshPrimitiveType_> primitive_type) {
             // Checked before the copy below, which writes into a fixed array of
             // kvrMaxVertexAttributes elements. A list of exactly that length is accepted.
             if (attributes && attributes->size() > size_t(kvrMaxVertexAttributes)) {
               throw py::value_error("Too many attributes, maximum allowed is " +
                                     std::to_string(kvrMaxVertexAttributes));
             }
             auto c = Zeroed<kvrfMeshConfig_>();
             c->max_vertices = max_vertices.value_or(0);
             c->max_indices = max_indices.value_or(0);
             if (attributes) {
               // The count comes from the list and is not bound as a property here, so Python
               // cannot set it apart from the attributes.
               c->num_attributes = static_cast<int32_t>(attributes->size());
               std::copy(attributes->begin(), attributes->end(), c->attributes);
             }
             c->interleaved = interleaved.value_or(false);
             // The fallback is 2 bytes an index: with max_indices 36, set_indices then expects 72
             // bytes.
             c->index_type = index_type.value_or(INDEX_TYPE_U16);
             c->primitive_type = primitive_type.value_or(MESH_PRIMITIVE_TYPE_TRIANGLES);
             return c;
           }),
           py::arg_v("max_vertices", none), py::arg_v("max_indices", none),
           py::arg_v("attributes", none), py::arg_v("interleaved", none),
           py::arg_v("index_type", none), py::arg_v("primitive_type", none))
      .def_readwrite("max_vertices", &kvrfMeshConfig_::max_vertices)
      .def_readwrite("max_indices", &kvrfMeshConfig_::max_indices)
      .def_readwrite("interleaved", &kvrfMeshConfig_::interleaved)
      .def_readwrite("index_type", &kvrfMeshConfig_::index_type)
      .def_readwrite("primitive_type", &kvrfMeshConfig_::primitive_type);

  // Kept in a variable because the two bounds are added by separate calls afterwards.
  py::class_<kvrfMeshData_> mesh_data(m, "MeshData", py::module_local());
  mesh_data
      .def(py::init([](std::optional<bool> compute_bounds, std::optional<FloatVector<3>> bounds_min,
                       std::optional<FloatVector<3>> bounds_max) {
             auto d = Zeroed<kvrfMeshData_>();
             d->compute_bounds = compute_bounds.value_or(false);
             CopyOptional(d->bounds_min, bounds_min);
             CopyOptional(d->bounds_max, bounds_max);
             return d;
           }),
           py::arg_v("compute_bounds", none), py::arg_v("bounds_min", none),
           py::arg_v("bounds_max", none))
      .def("__del__", &FreeMesh)
      .def("free", &FreeMesh)
      .def_readwrite("compute_bounds", &kvrfMeshData_::compute_bounds);
  // The bounds are arrays, which cannot be assigned whole as def_readwrite would do, so a helper
  // defines them.
  DefFloatArray(mesh_data, "bounds_min", &kvrfMeshData_::bounds_min);
  DefFloatArray(mesh_data, "bounds_max", &kvrfMeshData_::bounds_max);
}

// pybind11 writes argument and result types into a method's docstring when it is defined; types
// registered by then appear under their Python names.
void RegisterLateDataMethods(py::module_& m) {
  ClassOf<kvrfTextureData_>(m, "TextureData")
      .def(
          "set_image",
          [](kvrfTextureData_& data, const py::bytes& bytes) {
            // The view is needed just for this call: SetTextureImage makes its own copy, so the
            // Python object may go away afterwards.
            const std::string_view view = BytesOf(bytes);
            SetTextureImage(data, view.data(), view.size());
          },
          py::arg("bytes"));
  ClassOf<kvrfMeshData_>(m, "MeshData")
      .def(
          "set_vertices",
          [](kvrfMeshData_& data, const kvrfMeshConfig_& config, const py::bytes& vertices) {
            const std::string_view view = BytesOf(vertices);
            // The config decides the expected byte count and the attribute offsets. A mismatch
            // throws std::invalid_argument, which pybind11 turns into ValueError.
            SetMeshVertices(data, config, view.data(), view.size());
          },
          py::arg("config"), py::arg("vertices"))
      .def(
          "set_indices",
          [](kvrfMeshData_& data, const kvrfMeshConfig_& config, const py::bytes& indices) {
            const std::string_view view = BytesOf(indices);
            SetMeshIndices(data, config, view.data(), view.size());
          },
          py::arg("config"), py::arg("indices"));
  ClassOf<kvrfMeshConfig_>(m, "MeshConfig")
      .def(
          "attributes",
          [](const kvrfMeshConfig_& config, int32_t i) {
            // The bound is the array's capacity, not num_attributes, so unused slots can be read
            // too. Negative indices do not count from the end.
            if (i < 0 || i >= kvrMaxVertexAttributes) throw py::index_error("Index out of range");
            // The lambda returns a copy, so changing the result in Python leaves the config as it
            // was.
            return config.attributes[i];
          },
          py::arg("i"));
}

}  // namespace kinevo::python
