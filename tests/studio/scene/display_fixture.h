// Shared pieces of the tests and benchmarks that draw real pixels with OpenGL on Mesa under a
// virtual X display: the environment, the render context and target, a headlit request, one
// frame with its read-back, and the camera of a model camera.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <kinevo/kinevo.h>

#include "studio/render/render_context.h"
#include "studio/render/render_target.h"
#include "studio/render/scene_view.h"

namespace kinevo::testing {

// Keeps Mesa off the framebuffer-fetch extension, limits llvmpipe to two threads (unless the
// environment already says otherwise) and serves the renderer's materials from this build. Call
// it before a render context is made; it returns true so that it can start a fixture's members.
bool PrepareOffscreenGl();

// A render context on OpenGL.
std::unique_ptr<RenderContext> OpenGlContext();
// An RGBA8 colour target with a 32-bit float depth buffer.
std::unique_ptr<RenderTarget> OffscreenTarget(const RenderContext& context, int width, int height);

// A request for `camera` in the default draw mode (or `mode`) with a white headlight of
// intensity 100000; Draw sets its scene, viewport and target.
kvrfRenderRequest_ HeadlitRequest(const kvvGLCamera_& camera,
                                  kvrDrawMode_ mode = DRAW_MODE_DEFAULT);

// Draws one frame of `request` from `scene` into the whole of `target` (`width` x `height`) and
// returns its RGBA pixels, rows from the top.
std::vector<uint8_t> Draw(RenderContext& context, SceneView* scene, RenderTarget* target, int width,
                          int height, kvrfRenderRequest_ request);

// The camera of model camera `cam` in the data's current pose: it looks along the -z axis of its
// frame with y up, with the model's vertical field of view, near plane 0.05 and far plane 50.
kvvGLCamera_ ModelCamera(const kvModel* m, const kvData* d, int cam);

}  // namespace kinevo::testing
