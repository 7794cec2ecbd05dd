// The joint, control and info panels and the three plots drawn by OpenGL into an offscreen
// buffer of the virtual X display, written as a PNG and checked for the plots' colours.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/plot/plot.h"
#include "studio/ux/info_panel.h"
#include "studio/ux/joint_control_panels.h"
#include "studio/ux/plot_panels.h"
#include "tests/studio/scene/png_writer.h"
#include "tests/studio/ux/sample_model.h"

// X11 last: its macros (None, Bool, Status) would clash with the headers above.
#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/Xlib.h>

namespace kinevo::studio {
namespace {

constexpr int kWidth = 900;
constexpr int kHeight = 640;

// A GLX context current on an offscreen buffer of the display, with Dear ImGui's OpenGL 3
// backend on a context of its own; both are released with it.
class OffscreenGl {
 public:
  OffscreenGl() {
    display_ = XOpenDisplay(nullptr);
    if (!display_) return;
    const int config_attribs[] = {GLX_DRAWABLE_TYPE,
                                  GLX_PBUFFER_BIT,
                                  GLX_RENDER_TYPE,
                                  GLX_RGBA_BIT,
                                  GLX_RED_SIZE,
                                  8,
                                  GLX_GREEN_SIZE,
                                  8,
                                  GLX_BLUE_SIZE,
                                  8,
                                  None};
    int count = 0;
    GLXFBConfig* configs =
        glXChooseFBConfig(display_, DefaultScreen(display_), config_attribs, &count);
    if (!configs || count < 1) return;
    const int pbuffer_attribs[] = {GLX_PBUFFER_WIDTH, kWidth, GLX_PBUFFER_HEIGHT, kHeight, None};
    pbuffer_ = glXCreatePbuffer(display_, configs[0], pbuffer_attribs);
    context_ = glXCreateNewContext(display_, configs[0], GLX_RGBA_TYPE, nullptr, True);
    XFree(configs);
    if (!pbuffer_ || !context_ || !glXMakeContextCurrent(display_, pbuffer_, pbuffer_, context_)) {
      return;
    }
    previous_imgui_ = ImGui::GetCurrentContext();
    imgui_ = ImGui::CreateContext();
    ImGui::SetCurrentContext(imgui_);
    ImGui::GetIO().DisplaySize = ImVec2(kWidth, kHeight);
    ImGui::GetIO().IniFilename = nullptr;
    ImGui::StyleColorsDark();
    ready_ = ImGui_ImplOpenGL3_Init("#version 130");
  }
  ~OffscreenGl() {
    if (imgui_) {
      if (ready_) ImGui_ImplOpenGL3_Shutdown();
      ImGui::DestroyContext(imgui_);
      ImGui::SetCurrentContext(previous_imgui_);
    }
    if (context_) {
      glXMakeContextCurrent(display_, None, None, nullptr);
      glXDestroyContext(display_, context_);
    }
    if (pbuffer_) glXDestroyPbuffer(display_, pbuffer_);
    if (display_) XCloseDisplay(display_);
  }
  OffscreenGl(const OffscreenGl&) = delete;
  OffscreenGl& operator=(const OffscreenGl&) = delete;

  bool ready() const { return ready_; }

  // One frame of `draw`, rendered; returns its RGBA pixels, top row first.
  template <typename Draw>
  std::vector<uint8_t> Frame(Draw draw) {
    ImGui_ImplOpenGL3_NewFrame();
    ImGui::GetIO().DeltaTime = 1.0f / 60;
    ImGui::NewFrame();
    draw();
    ImGui::Render();
    glViewport(0, 0, kWidth, kHeight);
    glClearColor(0.2f, 0.2f, 0.2f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    glFinish();
    std::vector<uint8_t> rows(static_cast<size_t>(kWidth) * kHeight * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
    std::vector<uint8_t> rgba(rows.size());
    const size_t stride = static_cast<size_t>(kWidth) * 4;
    for (int y = 0; y < kHeight; ++y) {
      std::copy_n(&rows[(kHeight - 1 - y) * stride], stride, &rgba[y * stride]);
    }
    return rgba;
  }

 private:
  Display* display_ = nullptr;
  GLXPbuffer pbuffer_ = 0;
  GLXContext context_ = nullptr;
  ImGuiContext* imgui_ = nullptr;
  ImGuiContext* previous_imgui_ = nullptr;
  bool ready_ = false;
};

// Pixels within 12 of `color` in each channel.
int CountColor(const std::vector<uint8_t>& rgba, ImU32 color) {
  const ImVec4 c = ImGui::ColorConvertU32ToFloat4(color);
  const int want[3] = {static_cast<int>(std::lround(c.x * 255)),
                       static_cast<int>(std::lround(c.y * 255)),
                       static_cast<int>(std::lround(c.z * 255))};
  int count = 0;
  for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
    if (std::abs(rgba[i] - want[0]) <= 12 && std::abs(rgba[i + 1] - want[1]) <= 12 &&
        std::abs(rgba[i + 2] - want[2]) <= 12) {
      ++count;
    }
  }
  return count;
}

TEST(PanelsDisplay, PanelsAndPlotsOnTheSampleModel) {
  setenv("LP_NUM_THREADS", "2", 0);
  kinevo::testing::SampleModel s;
  ASSERT_TRUE(s.m);
  OffscreenGl gl;
  ASSERT_TRUE(gl.ready()) << "no OpenGL through GLX on the display";
  ImPlotContext* plot = ImPlot::CreateContext();
  ImPlot::SetCurrentContext(plot);
  ImPlot::GetStyle().PlotDefaultSize = ImVec2(400, 200);

  // A solver run of one island and a few sensor readings.
  kvData* d = s.d.get();
  s.m->opt.solver = 2;
  d->nefc = 24;
  d->nisland = 1;
  d->solver_niter[0] = 25;
  for (int j = 0; j < 25; ++j) {
    kvSolverStat& st = d->solver[j];
    st.improvement = std::pow(10.0, -0.6 * j);
    st.gradient = std::pow(10.0, -0.4 * j);
    st.lineslope = std::pow(10.0, -0.2 * j);
    st.nactive = 24 - j / 2;
    st.nchange = (j * 7) % 5;
    st.neval = 2 + j % 3;
    st.nupdate = 1 + j % 2;
  }
  for (int i = 0; i < s.m->nsensordata; ++i) d->sensordata[i] = std::sin(i * 0.9) * 3;
  d->ctrl[0] = 0.5;

  auto draw = [&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(400, kHeight));
    ImGui::Begin("Joints, controls and info");
    joints_gui(s.m.get(), d, &s.vopt);
    ImGui::Separator();
    controls_gui(s.m.get(), d, &s.vopt);
    ImGui::Separator();
    info_gui(s.m.get(), d, false, 60, 2.5f, nullptr);
    ImGui::End();
    ImGui::SetNextWindowPos(ImVec2(400, 0));
    ImGui::SetNextWindowSize(ImVec2(500, kHeight));
    ImGui::Begin("Plots");
    sensor_gui(s.m.get(), d);
    convergence_gui(s.m.get(), d, ImVec2(-1, 0));
    counts_gui(s.m.get(), d, ImVec2(-1, 0));
    ImGui::End();
  };
  gl.Frame(draw);  // the column widths and fitted axes settle in the first frame
  const std::vector<uint8_t> shot = gl.Frame(draw);
  kinevo::testing::WritePng(std::string(KV_TEST_OUTPUT_DIR) + "/panels_opengl.png", kWidth, kHeight,
                            shot);
  // The first three colours of the colormap: the sensor stems and the solver series.
  for (int i = 0; i < 3; ++i) {
    const ImU32 color = ImGui::ColorConvertFloat4ToU32(ImPlot::GetColormapColor(i));
    EXPECT_GT(CountColor(shot, color), 60) << "colour " << i;
  }
  ImPlot::DestroyContext(plot);
}

}  // namespace
}  // namespace kinevo::studio
