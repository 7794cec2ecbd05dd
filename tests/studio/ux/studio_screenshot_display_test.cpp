// The whole Studio on the sample model in an OpenGL-mode window under a virtual X display: the
// model drawn behind the Studio's panes by its model scene, seen through the central workspace,
// with its geom labels on the label overlay, and the panes drawn through the Dear ImGui bridge.
// Then the same Studio after the user rearranged it with the mouse: a splitter dragged, a tab
// dragged onto another pane, another tab clicked. The window's pixels are compared with reference
// images kept in the tree (reference/studio.png, reference/studio_rearranged.png) and written into
// the build folder (studio_screenshot.png, studio_rearranged_screenshot.png).
//
// After a change to what the Studio shows, look at the new images and rewrite the references with
//   KV_UPDATE_REFERENCE=1 xvfb-run -a ctest --test-dir build -R studio_ux_display_tests
#include <SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <kinevo/kv_owners.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "studio/render/render_context.h"
#include "studio/render/scene_view.h"
#include "studio/scene/imgui_bridge.h"
#include "studio/scene/model_scene.h"
#include "studio/ux/assets.h"
#include "studio/ux/dock_frame.h"
#include "studio/ux/dock_geometry.h"
#include "studio/ux/info_panel.h"
#include "studio/ux/joint_control_panels.h"
#include "studio/ux/label_overlay.h"
#include "studio/ux/physics_panel.h"
#include "studio/ux/pip.h"
#include "studio/ux/plot_panels.h"
#include "studio/ux/selection_menus.h"
#include "studio/ux/studio_console.h"
#include "studio/ux/studio_fonts.h"
#include "studio/ux/studio_window.h"
#include "studio/ux/themes.h"
#include "studio/ux/view_panels.h"
#include "tests/studio/scene/display_fixture.h"
#include "tests/studio/scene/png_reader.h"
#include "tests/studio/scene/png_writer.h"
#include "tests/studio/ux/x_window.h"

namespace kinevo::studio {
namespace {

constexpr int kShotWidth = 1024, kShotHeight = 640;
constexpr int kChannelTolerance = 24;
// Share of the pixels that may differ (llvmpipe's run-to-run noise in the 3-D view stays far
// below it; a moved pane or a changed panel does not).
constexpr double kDifferingShare = 0.005;
constexpr ImGuiWindowFlags kPaneFlags =
    ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse;

// Pixels with a channel more than kChannelTolerance away from the reference.
int DifferingPixels(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  int n = 0;
  for (size_t p = 0; p + 3 < a.size() && p + 3 < b.size(); p += 4) {
    for (int c = 0; c < 3; ++c) {
      if (std::abs(int(a[p + c]) - int(b[p + c])) > kChannelTolerance) {
        ++n;
        break;
      }
    }
  }
  return n;
}

// A 64 x 40 gradient standing in for another camera's picture.
std::vector<uint8_t> Picture() {
  std::vector<uint8_t> rgb(64 * 40 * 3);
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 64; ++x) {
      uint8_t* p = &rgb[(y * 64 + x) * 3];
      p[0] = uint8_t(60 + x * 3);
      p[1] = uint8_t(80 + y * 4);
      p[2] = 160;
    }
  }
  return rgb;
}

// The mouse as the user moves it: the X pointer warped to the window position, and SDL's events
// for the move and the left button (pressed, released, or left as it is).
enum class Button { KEEP, PRESS, RELEASE };
void Mouse(const Window& window, int x, int y, Button button = Button::KEEP) {
  SDL_WarpMouseInWindow(window.sdl_window(), x, y);
  static bool down = false;
  if (button != Button::KEEP) down = button == Button::PRESS;
  SDL_Event event{};
  event.type = SDL_MOUSEMOTION;
  event.motion.windowID = SDL_GetWindowID(window.sdl_window());
  event.motion.x = x;
  event.motion.y = y;
  event.motion.state = down ? SDL_BUTTON_LMASK : 0;
  SDL_PushEvent(&event);
  if (button == Button::KEEP) return;
  event = SDL_Event{};
  event.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  event.button.windowID = SDL_GetWindowID(window.sdl_window());
  event.button.button = SDL_BUTTON_LEFT;
  event.button.state = down ? SDL_PRESSED : SDL_RELEASED;
  event.button.clicks = 1;
  event.button.x = x;
  event.button.y = y;
  SDL_PushEvent(&event);
}

class Studio {
 public:
  Studio(const kvModel* m, kvData* d, Window* window)
      : m_(const_cast<kvModel*>(m)),
        d_(d),
        window_(window),
        context_(kvrfContextConfig_{GRAPHICS_API_OPENGL, false, window->native_handle()}),
        model_view_(context_.library(), context_.cache()),
        ui_view_(context_.library(), context_.cache()),
        bridge_(&context_, &ui_view_),
        model_scene_(&context_, &model_view_, m,
                     [this](const char* text, float x, float y, float z) {
                       ++labels_;
                       DrawLabelOverlay(text, x, y, z);
                     }) {
    const std::vector<uint8_t> picture = Picture();
    picture_ = bridge_.UploadImage(0, picture.data(), picture.size(), 64, 40);
    kvv_defaultOption(&options_);
    options_.label = kvLABEL_GEOM;
    kvv_defaultFreeCamera(m, &camera_);
    camera_.type = kvCAMERA_FIXED;
    camera_.fixedcamid = kv_name2id(m, kvOBJ_CAMERA, "overview");
    pips_.push_back(PipState{});
  }

  // One frame of the Studio: the panes, the model scene's update, then both views.
  void Frame() {
    window_->NewFrame();
    if (ImGui::BeginMainMenuBar()) {
      for (const char* menu : {"File", "View", "Simulation", "Help"}) {
        if (ImGui::BeginMenu(menu)) ImGui::EndMenu();
      }
      ImGui::EndMainMenuBar();
    }
    workspace_ = configure_docking_layout(true, true);

    ImGui::Begin("Options", nullptr, kPaneFlags);
    if (ImGui::CollapsingHeader("Physics")) physics_gui(m_, nullptr, 150);
    ImGui::SetNextItemOpen(true, ImGuiCond_Once);
    if (ImGui::CollapsingHeader("Joints")) joints_gui(m_, d_, &options_);
    ImGui::SetNextItemOpen(true, ImGuiCond_Once);
    if (ImGui::CollapsingHeader("Controls")) controls_gui(m_, d_, &options_);
    ImGui::SetNextItemOpen(true, ImGuiCond_Once);
    if (ImGui::CollapsingHeader("Rendering")) rendering_gui(m_, &options_, &render_flags_, 150);
    ImGui::SetNextItemOpen(true, ImGuiCond_Once);
    if (ImGui::CollapsingHeader("Groups")) groups_gui(m_, &options_, 150);
    ImGui::SetNextItemOpen(true, ImGuiCond_Once);
    if (ImGui::CollapsingHeader("Visualization")) visualization_gui(m_, &options_, &camera_, 150);
    ImGui::End();

    for (const char* tab : {"Explorer", "Editor"}) {
      ImGui::Begin(tab, nullptr, kPaneFlags);
      ImGui::End();
    }
    ImGui::Begin("Inspector", nullptr, kPaneFlags);
    pip_gui({PipSource{"overview", picture_, 64.0f / 40.0f}}, &pips_);
    ImGui::End();
    ImGui::Begin("Properties", nullptr, kPaneFlags);
    label_selection_gui(&options_);
    frame_selection_gui(&options_);
    ImGui::End();
    ImGui::Begin("Console", nullptr, kPaneFlags);
    StudioConsole::Instance().DrawTable();
    ImGui::End();
    ImGui::Begin("Profiler", nullptr, kPaneFlags);
    ImGui::SetNextItemOpen(true, ImGuiCond_Once);
    if (ImGui::CollapsingHeader("Info")) info_gui(m_, d_, false, 60, 2.5f, nullptr);
    ImGui::SetNextItemOpen(true, ImGuiCond_Once);
    if (ImGui::CollapsingHeader("Convergence")) convergence_gui(m_, d_, ImVec2(-1, 160));
    ImGui::SetNextItemOpen(true, ImGuiCond_Once);
    if (ImGui::CollapsingHeader("Counts")) counts_gui(m_, d_, ImVec2(-1, 160));
    ImGui::SetNextItemOpen(true, ImGuiCond_Once);
    if (ImGui::CollapsingHeader("Sensor")) sensor_gui(m_, d_);
    ImGui::End();
    ImGui::Begin("ToolBar");
    ImGui::TextUnformatted("sample");
    ImGui::End();
    ImGui::Begin("StatusBar");
    bool show_console = true;
    StudioConsole::Instance().DrawStatusButton(show_console);
    ImGui::End();

    // The 3-D view fills the display; the labels' coordinates are the display's.
    const kvrRect_ viewport{0, 0, kShotWidth, kShotHeight};
    model_scene_.Sync(m_, d_, viewport, &options_, nullptr, camera_, nullptr, 0);
    bridge_.Update();

    kvrfRenderRequest_ requests[2] = {};
    requests[0].scene = &model_view_;
    requests[0].camera = kinevo::testing::ModelCamera(m_, d_, camera_.fixedcamid);
    requests[0].viewport = viewport;
    requests[0].draw_mode = DRAW_MODE_DEFAULT;
    requests[0].shadows = true;
    requests[0].post_processing = true;
    requests[1].scene = &ui_view_;
    requests[1].viewport = viewport;
    requests[1].camera.pos[0] = kShotWidth / 2.0f;
    requests[1].camera.pos[1] = kShotHeight / 2.0f;
    requests[1].camera.pos[2] = -1;
    requests[1].camera.forward[2] = 1;
    requests[1].camera.up[1] = -1;
    requests[1].camera.frustum_width = kShotWidth / 2.0f;
    requests[1].camera.frustum_bottom = -kShotHeight / 2.0f;
    requests[1].camera.frustum_top = kShotHeight / 2.0f;
    requests[1].camera.frustum_near = 0.5f;
    requests[1].camera.frustum_far = 2;
    requests[1].camera.orthographic = 1;
    requests[1].draw_mode = DRAW_MODE_DEFAULT;
    context_.Render(requests, {});
    window_->Present(nullptr, 0);
  }

 private:
  kvModel* m_;
  kvData* d_;
  Window* window_;
  RenderContext context_;
  SceneView model_view_;
  SceneView ui_view_;
  ImguiBridge bridge_;
  ModelScene model_scene_;
  uint64_t picture_ = 0;
  kvvOption options_;
  kvvCamera camera_;
  RenderFlagArray render_flags_{};
  std::vector<PipState> pips_;
  DockRect workspace_;
  int labels_ = 0;

 public:
  const DockRect& workspace() const { return workspace_; }
  // A press at `from`, a move to `to` in steps, and a release there, one frame each.
  void Drag(ImVec2 from, ImVec2 to, int steps = 6) {
    Mouse(*window_, int(from.x), int(from.y));
    Frame();
    Mouse(*window_, int(from.x), int(from.y), Button::PRESS);
    Frame();
    for (int i = 1; i <= steps; ++i) {
      Mouse(*window_, int(from.x + (to.x - from.x) * i / steps),
            int(from.y + (to.y - from.y) * i / steps));
      Frame();
    }
    Mouse(*window_, int(to.x), int(to.y), Button::RELEASE);
    Frame();
    Frame();
  }
  void Click(ImVec2 at) { Drag(at, at, 0); }
  int labels() const { return labels_; }
};

// Frames until the X server shows the window's content, then its pixels.
std::vector<uint8_t> Shot(Studio& studio, const Window& window) {
  std::vector<uint8_t> shot;
  // Windows settle in their panes in the first frames; the X server shows the window in its own
  // time.
  for (int frame = 0; frame < 60; ++frame) {
    studio.Frame();
    if (frame < 8) continue;
    shot = kinevo::testing::ScreenshotOfWindow(window, kShotWidth, kShotHeight);
    if (!shot.empty() && shot[4 * (kShotWidth * (kShotHeight / 2) + kShotWidth / 2)] > 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return shot;
}

void CompareWithReference(const std::vector<uint8_t>& shot, const std::string& output,
                          const std::string& reference_name) {
  ASSERT_EQ(shot.size(), size_t(kShotWidth) * kShotHeight * 4);
  EXPECT_TRUE(kinevo::testing::WritePng(std::string(KV_TEST_OUTPUT_DIR) + "/" + output, kShotWidth,
                                        kShotHeight, shot));
  const std::string reference_path = std::string(KV_TEST_REFERENCE_DIR) + "/" + reference_name;
  if (std::getenv("KV_UPDATE_REFERENCE")) {
    ASSERT_TRUE(kinevo::testing::WritePng(reference_path, kShotWidth, kShotHeight, shot));
  }
  std::vector<uint8_t> reference;
  ASSERT_TRUE(kinevo::testing::ReadPng(reference_path, kShotWidth, kShotHeight, &reference))
      << reference_path << " (KV_UPDATE_REFERENCE=1 writes it)";
  EXPECT_LE(DifferingPixels(shot, reference), int(kDifferingShare * kShotWidth * kShotHeight))
      << reference_name;
  // The comparison sees a pane's contents moved by two pixels.
  std::vector<uint8_t> moved = shot;
  for (int y = 0; y < kShotHeight; ++y) {
    for (int x = kShotWidth - 1; x >= 2; --x) {
      std::copy_n(&shot[(size_t(y) * kShotWidth + x - 2) * 4], 4,
                  &moved[(size_t(y) * kShotWidth + x) * 4]);
    }
  }
  EXPECT_GT(DifferingPixels(moved, reference), int(kDifferingShare * kShotWidth * kShotHeight));
}

TEST(StudioScreenshot, TheWholeStudioOnTheSampleModel) {
  kinevo::testing::PrepareOffscreenGl();
  char error[512] = "";
  const std::string path = std::string(KV_TEST_MODELS_DIR) + "/sample.json";
  ModelPtr model(kv_loadModel(path.c_str(), nullptr, error, sizeof(error)));
  ASSERT_NE(model, nullptr) << error;
  kvModel* m = model.get();
  DataPtr data(kv_makeData(m));
  kv_resetDataKeyframe(m, data.get(), kv_name2id(m, kvOBJ_KEY, "raised"));
  kv_forward(m, data.get());

  ImGui::SetCurrentContext(nullptr);
  WindowConfig config;
  config.graphics_mode = GraphicsMode::OPENGL;
  Window window("Studio", kShotWidth, kShotHeight, config);
  ASSERT_NE(window.native_handle(), 0u);
  ASSERT_EQ(window.pixel_width(), kShotWidth);
  ASSERT_EQ(window.pixel_height(), kShotHeight);
  LoadStudioFonts([](std::string_view name) { return ReadAssetFile(KV_ASSETS_DIR, name); });
  SetupTheme(GuiTheme::DARK);
  StudioConsole::Instance().Clear();
  StudioConsole::Instance().AddMessage(1, "Loaded the sample model.", "");

  std::vector<uint8_t> shot, rearranged;
  DockRect workspace, rearranged_workspace;
  {
    Studio studio(m, data.get(), &window);
    studio.Frame();
    EXPECT_GT(studio.labels(), 0);
    EXPECT_GT(studio.workspace().w, 0);
    shot = Shot(studio, window);
    workspace = studio.workspace();

    // The user drags the border of the left pane 80 pixels to the right, drags the "Inspector"
    // tab onto the "Console" pane, and shows the "Editor" tab.
    const ImGuiID root = ImHashStr("Root", 0, ImHashStr("Debug##Default"));
    const DockRect options =
        FindDockLayout(root)->node(FindDockLayout(root)->FindWindow("Options")).rect;
    const DockRect console =
        FindDockLayout(root)->node(FindDockLayout(root)->FindWindow("Console")).rect;
    studio.Drag(ImVec2(options.w + 1, options.y + options.h / 3),
                ImVec2(options.w + 81, options.y + options.h / 3));
    auto tab = [&](const char* name) {
      for (const DockTab& t : DockTabs(root)) {
        if (t.window == name) return ImVec2(t.rect.x + t.rect.w / 2, t.rect.y + t.rect.h / 2);
      }
      ADD_FAILURE() << "no tab " << name;
      return ImVec2(0, 0);
    };
    studio.Drag(tab("Inspector"),
                ImVec2(console.x + 80 + console.w / 2, console.y + console.h / 2));
    studio.Click(tab("Editor"));
    Mouse(window, kShotWidth / 2, 5);  // away from the panes
    rearranged = Shot(studio, window);
    rearranged_workspace = studio.workspace();
    const DockLayout* layout = FindDockLayout(root);
    EXPECT_EQ(layout->node(layout->FindWindow("Console")).windows,
              (std::vector<std::string>{"Console", "Inspector"}));
  }
  EXPECT_EQ(rearranged_workspace.x, workspace.x + 80);
  CompareWithReference(shot, "studio_screenshot.png", "studio.png");
  CompareWithReference(rearranged, "studio_rearranged_screenshot.png", "studio_rearranged.png");
}

}  // namespace
}  // namespace kinevo::studio
