// The `_render_filament` submodule: the renderer's enums, value structs, handle classes and
// model objects, registered in one fixed order. The order shows in the submodule's attributes,
// in each class's attributes and in the signature texts, which name a class registered later by
// its C++ type. Nothing is caught: a failure leaves the submodule half filled and fails the
// import of `_studio`.
#include <chrono>

#include <kinevo/python/numpy_api.h>
#include <pybind11/pybind11.h>

#include "platform/process/exit_wait.h"
#include "python/render/registration.h"
#include "python/render/render_options.h"
#include "python/studio/submodules.h"
#include "studio/render/driver_exit.h"

static_assert(PYBIND11_VERSION_HEX >= 0x030100F0,
              "the enum members and signatures of this submodule are those of pybind11 3.1");

namespace kinevo::python {

namespace {

// The process's exit wait (libkv_process's) ends the renderer's driver work after the calls under
// way, within the same deadline: 1 when the libraries may then be taken down. The wait takes the
// fork gate's lock only until the deadline (a fork holds it while it waits), and work it could not
// look at counts as under way. Called through a C function pointer on the exiting thread: an
// exception (a lock's system error, a driver's own type) counts as work under way too, and the
// process then ends without the libraries' exit handlers.
int EndDriverWorkAtExit(long long remaining_ns) {
  try {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::nanoseconds(remaining_ns);
    return EndDriverWorkForExit(deadline) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

}  // namespace

void InitRenderFilamentSubmodule(py::module_& m) {
  // Every module that makes render contexts hands the renderer's part to the exit wait.
  SetExitRendererWait(&EndDriverWorkAtExit);
  MakeNumpyApiTable();  // the vectors and matrices of the structs cross as numpy arrays
  // 1. Enums and value structs, each class complete before the next one starts:
  //    enums; Camera to ContextConfig; the option structs and RenderOpts; RenderRequest,
  //    ReadRequest, FrameStats; TextureConfig to MeshData; SceneParams, LightParams; Material;
  //    RenderableParams, RenderTargetConfig.
  RegisterResourceEnums(m);
  RegisterRenderEnums(m);
  RegisterBasicStructs(m);
  RegisterRenderOptionStructs(m);
  RegisterRequestStructs(m);
  RegisterTextureMeshStructs(m);
  RegisterSceneLightParams(m);
  RegisterMaterial(m);
  RegisterRenderableTargetParams(m);
  // 2. The handle classes, with only their conduits.
  RegisterHandleClasses(m);
  // 3. Context.get_renderer_info.
  RegisterContextInfo(m);
  // 4. model_render_opts.
  RegisterModelRenderOpts(m);
  // 5. Context.wait_for_frame, flush, set_clear_color, get_frame_stats.
  RegisterContextFrameMethods(m);
  // 6-11. The Texture, Mesh, Scene, Light, Renderable and RenderTarget methods.
  RegisterHandleMethods(m);
  // 12. Context's constructor and factories.
  RegisterContextFactories(m);
  // 13. The struct methods that name classes registered in between: ReadRequest.set_buffer,
  //    then these.
  RegisterReadRequestSetBuffer(m);
  RegisterLateDataMethods(m);
  // 14. Renderable.get_material, Context.render.
  RegisterRenderableGetMaterial(m);
  RegisterContextRender(m);
  // 15. The model-object classes.
  RegisterModelObjects(m);
}

}  // namespace kinevo::python
