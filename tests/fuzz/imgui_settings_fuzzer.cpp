// libFuzzer harness of the settings file as both readers see it: the input is written to a file
// that the Studio loads (the theme from its "[Studio][UX]" section, and Dear ImGui's sections,
// once checked, handed to Dear ImGui), then a frame runs the windows and the table whose sections
// the file may carry, and the Studio saves the file again. The saved file must read back the theme
// it was saved with; a theme value the Studio cannot read throws the documented exceptions,
// nothing else may fail.
#include <imgui.h>
#include <imgui_internal.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <system_error>

#include "studio/ux/gui_theme.h"
#include "studio/ux/settings_file.h"
#include "studio/ux/ui_contexts.h"

extern "C" void kvu_error(const char*, ...) {
  std::abort();
}
// A damaged dock layout section is a warning, and the default layout is used.
extern "C" void kvu_warning(const char*, ...) {}

namespace {

using kinevo::studio::GuiTheme;

std::string& Path() {
  static std::string path = [] {
    char name[] = "/tmp/kv-imgui-settings-XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) std::abort();
    close(fd);
    return std::string(name);
  }();
  return path;
}

void Write(const uint8_t* data, size_t size) {
  FILE* file = std::fopen(Path().c_str(), "wb");
  if (!file) std::abort();
  if (size && std::fwrite(data, 1, size, file) != size) std::abort();
  std::fclose(file);
}

void RunFrame() {
  ImGuiIO& io = ImGui::GetIO();
  io.DeltaTime = 1.0f / 60;
  ImGui::NewFrame();
  // Windows whose "[Window][...]" sections the file may hold, among them the Studio's panels.
  for (const char* name : {"Debug##Default", "Simulation", "Physics", "Rendering", "Console"}) {
    ImGui::Begin(name);
    ImGui::Text("%s", name);
    ImGui::End();
  }
  // A table with settings: its "[Table][0x...]" section sets column widths, order and sorting.
  ImGui::Begin("Watch");
  if (ImGui::BeginTable("fields", 4,
                        ImGuiTableFlags_Resizable | ImGuiTableFlags_Reorderable |
                            ImGuiTableFlags_Hideable | ImGuiTableFlags_Sortable)) {
    for (int column = 0; column < 4; ++column) ImGui::TableSetupColumn("c");
    ImGui::TableHeadersRow();
    for (int row = 0; row < 3; ++row) {
      ImGui::TableNextRow();
      for (int column = 0; column < 4; ++column) {
        ImGui::TableNextColumn();
        ImGui::Text("%d", row * 4 + column);
      }
    }
    ImGui::EndTable();
  }
  ImGui::End();
  ImGui::Render();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ImGuiContext* context = kinevo::studio::CreateStudioImGuiContext();
  ImGui::SetCurrentContext(context);
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.BackendFlags |= ImGuiBackendFlags_RendererHasTextures;  // textures are never served
  io.DisplaySize = ImVec2(1400, 720);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Write(data, size);
  ImGui::ClearIniSettings();
  GuiTheme theme = GuiTheme::DARK;
  try {
    theme = kinevo::studio::LoadSettings(Path(), GuiTheme::DARK);
  } catch (const std::invalid_argument&) {
  } catch (const std::out_of_range&) {
  }
  RunFrame();
  const GuiTheme saved = static_cast<int>(theme) == 1 ? GuiTheme::CLASSIC : GuiTheme::LIGHT;
  kinevo::studio::SaveSettings(saved, Path());
  if (kinevo::studio::LoadTheme(Path(), GuiTheme::DARK) != saved) std::abort();
  return 0;
}
