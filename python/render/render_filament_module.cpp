// The `_render_filament` submodule: the renderer's enums, value structs, handle classes and
// model objects, registered in one fixed order. The order shows in the submodule's attributes,
// in each class's attributes and in the signature texts, which name a class registered later by
// its C++ type. Nothing is caught: a failure leaves the submodule half filled and fails the
// import of `_studio`.
#include <pybind11/pybind11.h>

#include "python/render/registration.h"
#include "python/render/render_options.h"
#include "python/studio/submodules.h"

static_assert(PYBIND11_VERSION_HEX >= 0x030100F0,
              "the enum members and signatures of this submodule are those of pybind11 3.1");

namespace kinevo::python {

void InitRenderFilamentSubmodule(py::module_& m) {
  // 1. Enums and value structs, each class complete before the next one starts:
  //    enums; Camera to ContextConfig; the option structs and RenderOpts; RenderRequest,
  //    ReadRequest, FrameStats; TextureConfig to MeshData; SceneParams, LightParams; Material;
  //    RenderableParams, RenderTargetConfig.
  RegisterResourceEnums(m);
  RegisterRenderEnums(m);
  RegisterBasicStructs(m);
  RegisterRenderOptionStructs(m);
  RegisterTextureMeshStructs(m);
  RegisterMaterial(m);
  // 2. The handle classes, with only their conduits.
  RegisterHandleClasses(m);
  // 3-12. Context.get_renderer_info, model_render_opts, the Context, Texture, Mesh, Scene,
  //    Light, Renderable and RenderTarget methods, then Context's constructor and factories.
  RegisterModelRenderOpts(m);
  // 13. The struct methods that name classes registered in between: ReadRequest.set_buffer,
  //    then these.
  RegisterLateDataMethods(m);
  // 14-15. Renderable.get_material, Context.render; the model-object classes.
}

}  // namespace kinevo::python
