// Registration of the render options: the option structs, ColorGradingOpts and RenderOpts after
// ContextConfig, and the module function model_render_opts in the section of the handle classes.
#pragma once

#include <pybind11/pybind11.h>

namespace kinevo::python {

// ShadowOpts, MaterialOpts, HeadlightOpts, SkyboxOpts, HazeOpts, FogOpts, BloomOpts,
// VignetteOpts, ReflectionOpts, DepthOfFieldOpts, DitheringOpts, ColorGradingOpts,
// AntialiasingOpts, AmbientOcclusionOpts and RenderOpts.
void RegisterRenderOptionStructs(pybind11::module_& m);

// model_render_opts(opts, model): fills a RenderOpts from a model of the engine's package.
void RegisterModelRenderOpts(pybind11::module_& m);

}  // namespace kinevo::python
