// What streaming the Studio to a browser costs: the Studio's panes on the sample model (the layout
// of the whole-Studio screenshot: tool bar, status bar, the Options, Inspector, Properties, Console
// and Profiler panes, plus the Simulation, Noise, State and Watch panels and the timeline) run
// through HeadlessUi as a browser session drives it, with the simulation running (stepped in real
// time under a swinging control). Measured is what HeadlessUi::TakeMessages hands out to send,
// per frame: mean, median, 95th percentile and maximum bytes, beside the raw draw data (Dear
// ImGui's vertices and indices) and, as the baseline of the same frames, the full frame that a
// delta replaces. Time: EndFrame plus TakeMessages per frame, and the encoding alone (the same
// codecs run again on the frame's draw data: draw lists, then the delta against the frame
// before) per 100 KB of raw draw data.
//
// Two layouts take turns, repeated: "panes closed" (the panels' headers closed but the
// Simulation panel's) and "values in view" (the screenshot's open headers: joint and control
// values, rendering, groups, visualisation, info, solver and sensor plots, plus the State table
// and the Watch panel). The frame delta is positional: a value that gains a glyph shifts every
// later vertex of its draw list, so a list whose numbers change width is sent almost whole.
//
//     build/bench/kv_ui_stream_bench [frames=240] [repeats=3]
//
// The machine's load average is printed first and last: times taken under load are only a guide.
#include <imgui.h>
#include <kinevo/kinevo.h>
#include <kinevo/kv_owners.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "studio/ux/dock_frame.h"
#include "studio/ux/info_panel.h"
#include "studio/ux/joint_control_panels.h"
#include "studio/ux/physics_panel.h"
#include "studio/ux/pip.h"
#include "studio/ux/plot_panels.h"
#include "studio/ux/selection_menus.h"
#include "studio/ux/simulation_panels.h"
#include "studio/ux/state_panels.h"
#include "studio/ux/step_control.h"
#include "studio/ux/studio_console.h"
#include "studio/ux/timeline_scrubber.h"
#include "studio/ux/ux_state.h"
#include "studio/ux/view_panels.h"
#include "studio/web/draw_data_encoder.h"
#include "studio/web/frame_command.h"
#include "studio/web/headless_ui.h"
#include "studio/web/ui_input.h"

namespace {

using kinevo::studio::FrameRecord;
using Clock = std::chrono::steady_clock;

constexpr uint8_t kHello[8] = {8, 0, 0, 0, 0, 0, 1, 1};
constexpr int kWidth = 1400, kHeight = 720;
constexpr ImGuiWindowFlags kPaneFlags =
    ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse;
// Engine steps per frame: real time at 60 frames per second and the sample's 2 ms step.
constexpr int kStepsPerFrame = 8;

double Milliseconds(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string a, b, c;
  in >> a >> b >> c;
  return a + " " + b + " " + c;
}

size_t RawBytes(const ImDrawData* data) {
  size_t bytes = 0;
  if (!data || !data->Valid) return 0;
  for (const ImDrawList* list : data->CmdLists) {
    bytes += list->VtxBuffer.Size * sizeof(ImDrawVert) + list->IdxBuffer.Size * sizeof(ImDrawIdx);
  }
  return bytes;
}

struct Stats {
  std::vector<double> values;
  void Add(double v) { values.push_back(v); }
  double Mean() const {
    double s = 0;
    for (double v : values) s += v;
    return values.empty() ? 0 : s / double(values.size());
  }
  // The value below which `share` of the values lie (nearest rank).
  double Percentile(double share) const {
    if (values.empty()) return 0;
    std::vector<double> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    const size_t rank = size_t(std::ceil(share * double(sorted.size())));
    return sorted[std::clamp<size_t>(rank, 1, sorted.size()) - 1];
  }
};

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

// The Studio's panes over a running simulation of the sample model.
class StudioPanes {
 public:
  StudioPanes(kvModel* m, kvData* d, uint64_t picture) : m_(m), d_(d), picture_(picture) {
    kvv_defaultOption(&options_);
    kvv_defaultFreeCamera(m, &camera_);
    pips_.push_back(kinevo::studio::PipState{});
    std::snprintf(watch_name_, sizeof(watch_name_), "qpos");
  }

  void Step(int frame) {
    for (int k = 0; k < kStepsPerFrame; ++k) {
      if (m_->nu > 0) d_->ctrl[0] = std::sin(0.02 * frame);
      kv_step(m_, d_);
    }
    timeline_.sim_head_time = d_->time;
    timeline_.history_size = std::min(timeline_.history_size + 1, 1000);
  }

  void Draw(bool values_in_view) {
    using namespace kinevo::studio;
    const auto header = [&](const char* label, bool open) {
      ImGui::SetNextItemOpen(open, ImGuiCond_Always);
      return ImGui::CollapsingHeader(label);
    };
    if (ImGui::BeginMainMenuBar()) {
      for (const char* menu : {"File", "View", "Simulation", "Help"}) {
        if (ImGui::BeginMenu(menu)) ImGui::EndMenu();
      }
      ImGui::EndMainMenuBar();
    }
    configure_docking_layout(true, true);

    ImGui::Begin("Options", nullptr, kPaneFlags);
    if (header("Physics", false)) physics_gui(m_, nullptr, 150);
    if (header("Joints", values_in_view)) joints_gui(m_, d_, &options_);
    if (header("Controls", values_in_view)) controls_gui(m_, d_, &options_);
    if (header("Rendering", values_in_view)) rendering_gui(m_, &options_, &render_flags_, 150);
    if (header("Groups", values_in_view)) groups_gui(m_, &options_, 150);
    if (header("Visualization", values_in_view)) {
      visualization_gui(m_, &options_, &camera_, 150);
    }
    ImGui::End();

    ImGui::Begin("Explorer", nullptr, kPaneFlags);
    if (header("Simulation", true)) {
      SimulationGuiArgs args;
      args.model = m_;
      args.data = d_;
      args.step_control = &step_control_;
      args.timeline = &timeline_;
      args.speed_index = &speed_index_;
      args.key_idx = &key_idx_;
      args.nthread = &nthread_;
      args.update_threadpool = &update_threadpool_;
      args.reset = [] {};
      args.reload = [] {};
      args.align = [] {};
      args.save_keyframe = [] {};
      simulation_gui(args);
    }
    if (header("Noise", values_in_view)) noise_gui(&step_control_);
    if (header("State", values_in_view)) state_gui(m_, d_, &state_, &state_sig_, 150);
    if (header("Watch", values_in_view)) {
      watch_gui(m_, d_, watch_name_, int(sizeof(watch_name_)), &watch_index_);
    }
    ImGui::End();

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
    if (header("Info", values_in_view)) info_gui(m_, d_, false, 60, 2.5f, nullptr);
    if (header("Convergence", values_in_view)) convergence_gui(m_, d_, ImVec2(-1, 160));
    if (header("Counts", values_in_view)) counts_gui(m_, d_, ImVec2(-1, 160));
    if (header("Sensor", values_in_view)) sensor_gui(m_, d_);
    ImGui::End();
    ImGui::Begin("ToolBar");
    ImGui::TextUnformatted("sample");
    ImGui::End();
    ImGui::Begin("StatusBar");
    bool show_console = true;
    StudioConsole::Instance().DrawStatusButton(show_console);
    ImGui::End();
  }

 private:
  kvModel* m_;
  kvData* d_;
  uint64_t picture_;
  kvvOption options_;
  kvvCamera camera_;
  kinevo::studio::RenderFlagArray render_flags_{};
  std::vector<kinevo::studio::PipState> pips_;
  kinevo::studio::StepControl step_control_;
  kinevo::studio::TimelineState timeline_;
  int32_t speed_index_ = 0;
  int32_t key_idx_ = -1;
  int32_t nthread_ = 0;
  bool update_threadpool_ = false;
  std::vector<double> state_;
  int32_t state_sig_ = kvSTATE_PHYSICS;
  char watch_name_[64] = {};
  int32_t watch_index_ = 0;
};

// One layout's figures over all its repeats.
struct Phase {
  const char* name;
  bool values_in_view;
  Stats sent, full, raw, frame_ms, encode_per_100k;
};

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::max(10, std::atoi(argv[1])) : 240;
  const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  std::printf("load average: %s\n", LoadAverage().c_str());
  std::printf("frames per layout and repeat: %d, repeats: %d, display %dx%d\n", frames, repeats,
              kWidth, kHeight);

  char error[512] = "";
  const std::string path = std::string(KV_BENCH_MODELS_DIR) + "/sample.json";
  kinevo::ModelPtr model(kv_loadModel(path.c_str(), nullptr, error, sizeof(error)));
  if (!model) {
    std::fprintf(stderr, "cannot load %s: %s\n", path.c_str(), error);
    return 1;
  }
  kinevo::DataPtr data(kv_makeData(model.get()));
  kv_resetDataKeyframe(model.get(), data.get(), kv_name2id(model.get(), kvOBJ_KEY, "raised"));
  kv_forward(model.get(), data.get());

  kinevo::studio::HeadlessUi ui("bench", KV_BENCH_ASSETS_DIR);
  ui.StartSession(kHello);
  const std::vector<uint8_t> picture = Picture();
  const uint64_t picture_id = ui.UploadImage(0, picture, 64, 40, 3);
  kinevo::studio::StudioConsole::Instance().AddMessage(1, "Loaded the sample model.", "");
  StudioPanes panes(model.get(), data.get(), picture_id);

  kinevo::studio::InputSnapshot input;
  input.viewport_w = kWidth;
  input.viewport_h = kHeight;
  input.mouse_x = 700;  // over the 3-D view: no hover effects
  input.mouse_y = 300;

  int frame_number = 0;
  FrameRecord previous;
  bool have_previous = false;
  // One frame; its figures go into `phase` when it is given.
  auto run_frame = [&](bool values_in_view, Phase* phase) {
    panes.Step(frame_number++);
    ui.PushInput(kinevo::studio::EncodeInputCommand(input));
    while (!ui.NewFrame()) {
    }
    panes.Draw(values_in_view);
    const Clock::time_point t0 = Clock::now();
    ui.EndFrame();
    const std::vector<std::vector<uint8_t>> messages = ui.TakeMessages();
    const Clock::time_point t1 = Clock::now();

    size_t sent = 0;
    for (const std::vector<uint8_t>& message : messages) sent += message.size();
    const ImDrawData* draw_data = ImGui::GetDrawData();
    FrameRecord record;
    const Clock::time_point e0 = Clock::now();
    kinevo::studio::EncodeDrawData(draw_data, 0, record);
    const std::vector<uint8_t> delta =
        kinevo::studio::EncodeFrameMessage(record, 2, have_previous ? &previous : nullptr);
    const Clock::time_point e1 = Clock::now();
    const std::vector<uint8_t> whole = kinevo::studio::EncodeFrameMessage(record, 1, nullptr);
    if (phase && have_previous) {
      const double raw = double(RawBytes(draw_data));
      phase->sent.Add(double(sent));
      phase->full.Add(double(whole.size()));
      phase->raw.Add(raw);
      phase->frame_ms.Add(Milliseconds(t1 - t0));
      phase->encode_per_100k.Add(Milliseconds(e1 - e0) * 100000.0 / std::max(1.0, raw));
    }
    (void)delta;
    previous = std::move(record);
    have_previous = true;
  };

  Phase phases[2] = {{"panes closed", false, {}, {}, {}, {}, {}},
                     {"values in view", true, {}, {}, {}, {}, {}}};
  for (int repeat = 0; repeat < repeats; ++repeat) {
    for (int k = 0; k < 2; ++k) {
      Phase& phase = phases[(repeat + k) % 2];                               // alternating order
      for (int n = 0; n < 5; ++n) run_frame(phase.values_in_view, nullptr);  // layout settles
      for (int n = 0; n < frames; ++n) run_frame(phase.values_in_view, &phase);
    }
    std::printf("repeat %d: load average %s\n", repeat + 1, LoadAverage().c_str());
  }

  for (const Phase& p : phases) {
    std::printf("\n%-44s %10s %10s %10s %10s\n", p.name, "mean", "median", "p95", "max");
    const auto row = [](const char* label, const Stats& s, const char* format) {
      std::printf("%-44s ", label);
      for (double v : {s.Mean(), s.Percentile(0.5), s.Percentile(0.95), s.Percentile(1.0)}) {
        std::printf(format, v);
      }
      std::printf("\n");
    };
    row("sent (TakeMessages), bytes per frame", p.sent, "%10.0f ");
    row("  baseline: full frame, bytes", p.full, "%10.0f ");
    row("raw draw data, bytes", p.raw, "%10.0f ");
    row("EndFrame + TakeMessages, ms", p.frame_ms, "%10.3f ");
    row("encoding, ms per 100 KB raw", p.encode_per_100k, "%10.3f ");
  }
  std::printf("\nload average: %s\n", LoadAverage().c_str());
  ui.EndSession();
  return 0;
}
