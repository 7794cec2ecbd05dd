// A NOOP render context with the built materials, for scene, renderable and render-pass tests.
#pragma once

#include <filament/Engine.h>
#include <filament/RenderableManager.h>
#include <utils/Entity.h>
#include <gtest/gtest.h>

#include "tests/studio/render/error_capture.h"
#include "tests/studio/render/front_camera.h"
#include "studio/render/render_context.h"
#include "tests/studio/render/test_assets.h"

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
};
