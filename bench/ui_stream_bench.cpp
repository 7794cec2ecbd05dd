// What streaming the headless Studio interface costs: a busy Studio-like interface (several
// windows, a table of a few hundred rows, a plot, a text input) runs for a few hundred frames
// through HeadlessUi, as a browser session would drive it, in two phases: "interaction" (the
// mouse moves over the windows and the text input changes every few frames, the values stand
// still) and "animated" (in addition every table value, the plot and the progress bar change
// every frame, as during a running simulation). Printed per frame: the raw draw data (Dear
// ImGui's vertices and indices), the encoded frame full and as a delta against the frame before,
// and the time of the draw-data encoding and of each frame coding. A last phase keeps the
// interface still and prints what an unchanged draw list costs. Targets: at most 10 KB per delta
// frame, 0.3 ms of encoding per 100 KB of raw draw data, 8 bytes of payload per unchanged list.
//
//     build/bench/kv_ui_stream_bench [frames=300] [rows=300]
//
// The machine's load average is printed first: numbers taken under load are only a guide.
#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "studio/web/byte_order.h"
#include "studio/web/draw_data_encoder.h"
#include "studio/web/frame_command.h"
#include "studio/web/headless_ui.h"
#include "studio/web/ui_input.h"

namespace {

using kinevo::studio::FrameRecord;
using Clock = std::chrono::steady_clock;

constexpr uint8_t kHello[8] = {8, 0, 0, 0, 0, 0, 1, 1};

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

struct Interface {
  int rows = 300;
  char text[256] = "type here";
  float values[4] = {0.25f, 0.5f, 0.75f, 1.0f};
  bool flags[8] = {};
  std::vector<float> series = std::vector<float>(600);

  void Draw(int frame, bool animated) {
    const float t = animated ? static_cast<float>(frame) / 60.0f : 0.0f;
    if (frame % 8 == 0) std::snprintf(text, sizeof(text), "model_%d.xml", frame / 8);
    ImGui::SetNextWindowPos(ImVec2(10, 10), ImGuiCond_Always);
    ImGui::SetNextWindowSize(ImVec2(420, 680), ImGuiCond_Always);
    ImGui::Begin("Bodies");
    if (ImGui::BeginTable(
            "bodies", 4,
            ImGuiTableFlags_Borders | ImGuiTableFlags_RowBg | ImGuiTableFlags_ScrollY)) {
      ImGui::TableSetupColumn("name");
      ImGui::TableSetupColumn("x");
      ImGui::TableSetupColumn("y");
      ImGui::TableSetupColumn("z");
      ImGui::TableHeadersRow();
      for (int r = 0; r < rows; ++r) {
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        ImGui::Text("body_%03d", r);
        for (int c = 0; c < 3; ++c) {
          ImGui::TableNextColumn();
          ImGui::Text("%8.4f", std::sin(t * (c + 1) + r * 0.1f));
        }
      }
      ImGui::EndTable();
    }
    ImGui::End();

    ImGui::SetNextWindowPos(ImVec2(440, 10), ImGuiCond_Always);
    ImGui::SetNextWindowSize(ImVec2(520, 330), ImGuiCond_Always);
    ImGui::Begin("Plot");
    for (size_t i = 0; i < series.size(); ++i) {
      series[i] = std::sin(t * 3.0f + static_cast<float>(i) * 0.05f) *
                  std::cos(static_cast<float>(i) * 0.011f);
    }
    ImGui::PlotLines("signal", series.data(), static_cast<int>(series.size()), 0, nullptr, -1.0f,
                     1.0f, ImVec2(480, 120));
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    std::vector<ImVec2> points(series.size());
    for (size_t i = 0; i < series.size(); ++i) {
      points[i] = ImVec2(origin.x + static_cast<float>(i) * 0.8f, origin.y + 80 + 60 * series[i]);
    }
    ImGui::GetWindowDrawList()->AddPolyline(points.data(), static_cast<int>(points.size()),
                                            IM_COL32(200, 60, 60, 255), 0, 1.5f);
    ImGui::End();

    ImGui::SetNextWindowPos(ImVec2(440, 350), ImGuiCond_Always);
    ImGui::SetNextWindowSize(ImVec2(520, 340), ImGuiCond_Always);
    ImGui::Begin("Controls");
    ImGui::InputText("name", text, sizeof(text));
    for (int i = 0; i < 4; ++i) {
      ImGui::PushID(i);
      ImGui::SliderFloat("value", &values[i], 0.0f, 1.0f);
      ImGui::PopID();
    }
    for (int i = 0; i < 8; ++i) {
      ImGui::PushID(100 + i);
      ImGui::Checkbox("flag", &flags[i]);
      ImGui::SameLine();
      ImGui::PopID();
    }
    ImGui::NewLine();
    ImGui::Button("Reset");
    ImGui::SameLine();
    ImGui::Button("Step");
    ImGui::Text("time %.3f s", t);
    ImGui::ProgressBar(std::fmod(t, 1.0f));
    ImGui::End();

    ImGui::SetNextWindowPos(ImVec2(970, 10), ImGuiCond_Always);
    ImGui::SetNextWindowSize(ImVec2(420, 680), ImGuiCond_Always);
    ImGui::Begin("Console");
    for (int i = 0; i < 60; ++i)
      ImGui::TextUnformatted("I1214 11:24:50.123456 a log line of the console");
    ImGui::End();
  }
};

struct Stats {
  std::vector<double> values;
  void Add(double v) { values.push_back(v); }
  double Mean() const {
    double s = 0;
    for (double v : values) s += v;
    return values.empty() ? 0 : s / values.size();
  }
  double Max() const {
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
  }
};

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::max(2, std::atoi(argv[1])) : 300;
  Interface ui_state;
  ui_state.rows = argc > 2 ? std::max(1, std::atoi(argv[2])) : 300;
  std::printf("load average: %s\n", LoadAverage().c_str());
  std::printf("frames: %d, table rows: %d\n", frames, ui_state.rows);

  kinevo::studio::HeadlessUi ui("bench", "");
  ui.StartSession(kHello);
  kinevo::studio::InputSnapshot input;
  input.viewport_w = 1400;
  input.viewport_h = 720;

  Stats raw, full, delta, encode_draw, encode_full, encode_delta, per_100k;
  FrameRecord previous;
  bool have_previous = false;
  auto run_frame = [&](int n, bool moving, bool animated, bool measure) {
    if (moving) {
      input.mouse_x = 200 + 600 * std::sin(n * 0.05f);
      input.mouse_y = 360 + 300 * std::cos(n * 0.07f);
    }
    ui.PushInput(kinevo::studio::EncodeInputCommand(input));
    while (!ui.NewFrame()) {
    }
    ui_state.Draw(n, animated);
    ui.EndFrame();
    const std::vector<std::vector<uint8_t>> batch = ui.TakeMessages();

    const ImDrawData* data = ImGui::GetDrawData();
    FrameRecord record;
    const Clock::time_point t0 = Clock::now();
    kinevo::studio::EncodeDrawData(data, 0, record);
    const Clock::time_point t1 = Clock::now();
    const std::vector<uint8_t> whole = kinevo::studio::EncodeFrameMessage(record, 1, nullptr);
    const Clock::time_point t2 = Clock::now();
    std::vector<uint8_t> coded;
    if (have_previous) coded = kinevo::studio::EncodeFrameMessage(record, 2, &previous);
    const Clock::time_point t3 = Clock::now();
    if (measure && have_previous) {
      const double raw_bytes = static_cast<double>(RawBytes(data));
      raw.Add(raw_bytes);
      full.Add(static_cast<double>(whole.size()));
      delta.Add(static_cast<double>(coded.size()));
      encode_draw.Add(Milliseconds(t1 - t0));
      encode_full.Add(Milliseconds(t2 - t1));
      encode_delta.Add(Milliseconds(t3 - t2));
      per_100k.Add(Milliseconds(t1 - t0 + (t3 - t2)) * 100000.0 / std::max(1.0, raw_bytes));
    }
    previous = std::move(record);
    have_previous = true;
    return batch;
  };

  for (int n = 0; n < 5; ++n) run_frame(n, true, false, false);  // windows settle
  for (const bool animated : {false, true}) {
    for (Stats* s : {&raw, &full, &delta, &encode_draw, &encode_full, &encode_delta, &per_100k}) {
      s->values.clear();
    }
    for (int n = 5; n < frames + 5; ++n) run_frame(n, true, animated, true);
    std::printf("\n%-38s %12s %12s\n",
                animated ? "per frame (animated)" : "per frame (interaction)", "mean", "max");
    std::printf("%-38s %12.0f %12.0f\n", "raw draw data, bytes", raw.Mean(), raw.Max());
    std::printf("%-38s %12.0f %12.0f\n", "full frame, bytes", full.Mean(), full.Max());
    std::printf("%-38s %12.0f %12.0f   (aim: <= 10000)\n", "delta frame, bytes", delta.Mean(),
                delta.Max());
    std::printf("%-38s %12.3f %12.3f\n", "EncodeDrawData, ms", encode_draw.Mean(),
                encode_draw.Max());
    std::printf("%-38s %12.3f %12.3f\n", "full frame coding, ms", encode_full.Mean(),
                encode_full.Max());
    std::printf("%-38s %12.3f %12.3f\n", "delta frame coding, ms", encode_delta.Mean(),
                encode_delta.Max());
    std::printf("%-38s %12.3f %12.3f   (aim: <= 0.3)\n", "draw data + delta, ms per 100 KB raw",
                per_100k.Mean(), per_100k.Max());
  }

  // Still: the same interface frame after frame.
  for (int n = 0; n < 3; ++n) run_frame(1, false, false, false);
  const std::vector<std::vector<uint8_t>> batch = run_frame(1, false, false, false);
  const std::vector<uint8_t>& frame = batch.back();
  const uint32_t lists = kinevo::studio::wire::GetU32(frame.data() + 20);
  size_t payload_max = 0;
  size_t at = kinevo::studio::kFrameHeaderSize;
  for (uint32_t i = 0; i < lists; ++i) {
    const size_t payload = kinevo::studio::wire::GetU32(frame.data() + at + 12);
    payload_max = std::max(payload_max, payload);
    at += kinevo::studio::kFrameEntryHeaderSize + payload;
  }
  std::printf(
      "\nstill interface: %u lists, frame of %zu bytes, largest list payload %zu bytes"
      "   (aim: <= 8)\n",
      lists, frame.size(), payload_max);
  std::printf("load average: %s\n", LoadAverage().c_str());
  ui.EndSession();
  return 0;
}
