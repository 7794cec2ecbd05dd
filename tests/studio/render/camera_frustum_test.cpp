// The frustum check agrees with the engine: a frustum it passes is drawn as given, and one it
// replaces gets exactly the projection the engine would have fallen back to (the engine prints
// its own complaint, with a backtrace, for each degenerate frustum handed to it here).
#include "studio/render/camera_frustum.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include <filament/Camera.h>
#include <gtest/gtest.h>
#include <math/mat4.h>

#include "studio/render/engine_owned.h"
#include "tests/studio/render/error_capture.h"
#include "tests/studio/render/noop_engine.h"

namespace {

using kinevo::CameraFrustum;
using Projection = filament::Camera::Projection;

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

filament::math::mat4 ProjectionOf(filament::Camera* camera, bool orthographic,
                                  const CameraFrustum& f) {
  camera->setProjection(orthographic ? Projection::ORTHO : Projection::PERSPECTIVE, f.left, f.right,
                        f.bottom, f.top, f.near, f.far);
  return camera->getProjectionMatrix();
}

TEST(CameraFrustum, ReplacedExactlyWhereTheEngineWouldReplaceIt) {
  struct Case {
    const char* name;
    bool orthographic;
    CameraFrustum frustum;
    bool usable;
  };
  const Case cases[] = {
      {"perspective", false, {-1, 1, -1, 1, 0.5, 10}, true},
      {"all zero", false, {0, 0, 0, 0, 0, 0}, false},
      {"no width", false, {1, 1, -1, 1, 0.5, 10}, false},
      {"no height", false, {-1, 1, 2, 2, 0.5, 10}, false},
      {"near at the eye", false, {-1, 1, -1, 1, 0, 10}, false},
      {"near behind the eye", false, {-1, 1, -1, 1, -1, 10}, false},
      {"near is far", false, {-1, 1, -1, 1, 1, 1}, false},
      {"far before near", false, {-1, 1, -1, 1, 2, 1}, false},
      {"mirrored", false, {1, -1, 1, -1, 0.5, 10}, true},
      {"NaN edge", false, {kNan, 1, -1, 1, 0.5, 10}, true},
      {"orthographic", true, {-1, 1, -1, 1, -5, 5}, true},
      {"orthographic far before near", true, {-1, 1, -1, 1, 5, -5}, true},
      {"orthographic near is far", true, {-1, 1, -1, 1, 1, 1}, false},
      {"orthographic no width", true, {3, 3, -1, 1, -5, 5}, false},
  };
  NoopEngine engine;
  kinevo::OwnedCamera engine_falls_back(engine.get());
  kinevo::OwnedCamera checked_first(engine.get());
  ErrorCapture reports;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(kinevo::IsUsableFrustum(c.frustum, c.orthographic), c.usable);
    const CameraFrustum handed = kinevo::UsableFrustum(c.frustum, c.orthographic);
    const auto expected = ProjectionOf(engine_falls_back.get(), c.orthographic, c.frustum);
    const auto drawn = ProjectionOf(checked_first.get(), c.orthographic, handed);
    for (int col = 0; col < 4; ++col) {
      for (int row = 0; row < 4; ++row) {
        const double a = expected[col][row], b = drawn[col][row];
        EXPECT_TRUE(a == b || (std::isnan(a) && std::isnan(b))) << col << "," << row;
      }
    }
  }
  // At most the process's first replacement was reported, whatever ran before.
  EXPECT_LE(reports.messages().size(), 1u);
}

// The report names the frustum as the program wrote it: the values that came from the camera's
// single-precision fields by the shortest digits of that float, any other by the shortest digits
// of the double, so the near and far planes that made it degenerate never read alike; placed
// positionally from 1e-4 up to 1e16, in scientific notation past that. Each frustum in a child: a
// process reports only its first degenerate frustum.
TEST(CameraFrustum, TheReportNamesTheFrustumAsWritten) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process, nothing reported yet
  const struct {
    CameraFrustum frustum;
    const char* named;
  } cases[] = {
      {{-0.1, 1234567, double(0.1f), 3e38, double(1.0000001f), 1.0},
       "left -0.1, right 1234567, bottom 0.1, top 3e+38, near 1.0000001, far 1"},
      // Floats at the ends of the positional range, and the largest.
      {{-0.0, 0.0, double(1e-5f), double(FLT_MAX), double(1e-4f), double(1e16f)},
       "left -0, right 0, bottom 1e-05, top 3.4028235e+38, near 0.0001, far 1e+16"},
      // A float's digits placed positionally read back as the float, not the double; the smallest
      // float; a double not a float, each side of the ends.
      {{double(1e15f), 1e-5, double(std::numeric_limits<float>::denorm_min()), 9999999999999998,
        100000, 0.0001},
       "left 1000000000000000, right 1e-05, bottom 1e-45, top 9999999999999998, near 100000, far "
       "0.0001"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.named);
    EXPECT_EXIT(
        {
          ErrorCapture reports;
          kinevo::UsableFrustum(c.frustum, false);
          const std::string expected =
              std::string("The camera's frustum (") + c.named +
              ", perspective) has no width, height or depth; drawing with the default projection. "
              "Cameras like it are not reported again.";
          for (const std::string& message : reports.messages()) {
            std::fprintf(stderr, "reported: %s\n", message.c_str());
          }
          std::_Exit(reports.messages() == std::vector<std::string>{expected} ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
  }
}

}  // namespace
