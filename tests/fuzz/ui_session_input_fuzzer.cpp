// Fuzzes what a browser sends to the headless interface: the handshake check and the Input
// command parser on any bytes, and the replay of every snapshot that parses into a Dear ImGui
// context whose frames then run a few widgets. Any bytes give a refusal or a snapshot, never a
// crash, and the replayed events keep Dear ImGui's state finite.
#include <imgui.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "studio/web/input_replay.h"
#include "studio/web/ui_hello.h"
#include "studio/web/ui_input.h"

namespace {

using kinevo::studio::InputReplay;
using kinevo::studio::InputSnapshot;

ImGuiContext* Context() {
  static ImGuiContext* context = [] {
    ImGuiContext* c = ImGui::CreateContext();
    ImGui::SetCurrentContext(c);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.BackendFlags |= ImGuiBackendFlags_RendererHasTextures;  // textures are never served
    io.DisplaySize = ImVec2(1400, 720);
    return c;
  }();
  return context;
}

void RunFrame() {
  ImGuiIO& io = ImGui::GetIO();
  io.DeltaTime = 1.0f / 60;
  ImGui::NewFrame();
  static char text[64] = "text";
  static float value = 0.5f;
  ImGui::Begin("fuzz");
  ImGui::Button("button");
  ImGui::InputText("input", text, sizeof(text));
  ImGui::SliderFloat("slider", &value, 0, 1);
  ImGui::BeginChild("scroll", ImVec2(0, 100));
  for (int i = 0; i < 50; ++i) ImGui::Text("line %d", i);
  ImGui::EndChild();
  ImGui::End();
  ImGui::Render();
  if (!std::isfinite(io.MouseWheel) || !std::isfinite(io.MouseWheelH)) std::abort();
  if (!(io.DisplayFramebufferScale.x >= 0.5f && io.DisplayFramebufferScale.x <= 4.0f)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  const bool hello = !kinevo::studio::HelloRefusal(bytes).has_value();
  if (hello && size != 8) std::abort();

  ImGui::SetCurrentContext(Context());
  static InputReplay replay;
  ImGuiIO& io = ImGui::GetIO();
  io.DisplayFramebufferScale = ImVec2(1, 1);
  // The whole input as one message, then as consecutive Input-sized messages.
  if (const auto snapshot = kinevo::studio::ParseInputCommand(bytes)) replay.Replay(io, *snapshot);
  for (size_t at = 0; at + kinevo::studio::kInputCommandSize <= size;
       at += kinevo::studio::kInputCommandSize) {
    const auto message = bytes.subspan(at, kinevo::studio::kInputCommandSize);
    const std::optional<InputSnapshot> snapshot = kinevo::studio::ParseInputCommand(message);
    if (!snapshot) continue;
    if (snapshot->char_count > kinevo::studio::kInputMaxChars) std::abort();
    replay.Replay(io, *snapshot);
    RunFrame();
  }
  replay.Release(io);
  RunFrame();
  return 0;
}
