// The seven handle classes, each made with only its conduit; their methods are added by later
// steps. They are registered where every module sharing pybind11's internals sees them.
#include "python/render/handles.h"
#include "python/render/registration.h"

namespace kinevo::python {

void RegisterHandleClasses(py::module_& m) {
  py::class_<PyContext>(m, "Context");
  py::class_<PyTexture>(m, "Texture");
  py::class_<PyMesh>(m, "Mesh");
  py::class_<PyScene>(m, "Scene");
  py::class_<PyLight>(m, "Light");
  py::class_<PyRenderable>(m, "Renderable");
  py::class_<PyRenderTarget>(m, "RenderTarget");
}

}  // namespace kinevo::python
