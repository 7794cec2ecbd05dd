// A NOOP render context with the built materials, for scene, renderable and render-pass tests.
#pragma once

#include <filament/RenderableManager.h>
#include <utils/Entity.h>
#include <gtest/gtest.h>

#include "error_capture.h"
#include "studio/render/render_context.h"
#include "test_assets.h"

class NoopScene : public ::testing::Test {
 protected:
  // The provider comes first: the context's library reads its packages when it is built.
  bool assets_ = (TestAssets::Use(), true);
  ErrorCapture errors_;
  kinevo::RenderContext context_{kvrfContextConfig_{}, filament::backend::Backend::NOOP};

  filament::RenderableManager& manager() { return context_.engine()->getRenderableManager(); }
  filament::RenderableManager::Instance InstanceOf(utils::Entity entity) {
    return manager().getInstance(entity);
  }

  // Looks from (0, 0, 5) down -z with a 1 x 1 frustum at the near plane 1.
  static kvvGLCamera_ FrontCamera() {
    kvvGLCamera_ camera{};
    camera.pos[2] = 5;
    camera.forward[2] = -1;
    camera.up[1] = 1;
    camera.frustum_bottom = -0.5f;
    camera.frustum_top = 0.5f;
    camera.frustum_near = 1;
    camera.frustum_far = 100;
    return camera;
  }
};
