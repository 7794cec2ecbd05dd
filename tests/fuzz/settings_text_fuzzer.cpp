// libFuzzer harness of the settings text: any bytes as the file's text, read for the theme and
// rewritten, read for its dock layout sections, and checked for Dear ImGui. The rewritten text must
// read back the theme it was given; a dock layout read back must hold together, survive what the
// user can do with it, and read the same after it is written again; the text kept for Dear ImGui
// must be kept whole when checked again. The engine's error function must never be reached (the
// section names the Studio writes are always well formed).
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

#include "studio/ux/dock_geometry.h"
#include "studio/ux/imgui_settings_text.h"
#include "studio/ux/settings_text.h"

extern "C" void kvu_error(const char*, ...) {
  std::abort();
}
// A section left out of Dear ImGui's text is a warning.
extern "C" void kvu_warning(const char*, ...) {}

using kinevo::studio::ComposeSettingsText;
using kinevo::studio::DockLayout;
using kinevo::studio::DockLayoutReading;
using kinevo::studio::DockLayoutSectionText;
using kinevo::studio::GuiTheme;
using kinevo::studio::ImGuiSettingsText;
using kinevo::studio::ReadDockLayoutLines;
using kinevo::studio::ReadDockLayoutSections;
using kinevo::studio::ThemeFromSettingsText;

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

// A layout read from outside bytes: written and read again it is the same; laid out, split, moved
// and rearranged it stays a valid tree.
void Exercise(DockLayout layout) {
  Check(layout.Valid());
  const std::string text = DockLayoutSectionText(7, layout);
  const auto again = ReadDockLayoutSections(text);
  Check(again.size() == 1 && again.at(7).status == DockLayoutReading::Status::OK);
  Check(DockLayoutSectionText(7, *again.at(7).layout) == text);

  layout.Layout({0, 0, 1000, 700}, 38);
  for (int i = 0; i < layout.node_count(); ++i) {
    const auto& n = layout.node(i);
    Check(n.rect.w >= 0 && n.rect.h >= 0);
    if (!n.leaf()) layout.MoveSplitter(i, layout.SplitterPosition(i) + 37);
  }
  for (int i = 0; i < layout.node_count() && i < 16; ++i) {
    const auto& windows = layout.node(i).windows;
    if (windows.empty()) continue;
    const std::string window = windows.front();
    for (float x : {3.0f, 250.0f, 500.0f, 990.0f}) {
      for (float y : {4.0f, 350.0f, 690.0f}) {
        layout.MoveWindow(window, layout.DropAt(window, x, y));
        Check(layout.Valid());
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    ThemeFromSettingsText(text, GuiTheme::DARK);
  } catch (const std::invalid_argument&) {
  } catch (const std::out_of_range&) {
  }
  std::string rewritten = ComposeSettingsText(text, {}, GuiTheme::CLASSIC);
  if (ThemeFromSettingsText(rewritten, GuiTheme::LIGHT) != GuiTheme::CLASSIC) std::abort();

  for (auto& [id, reading] : ReadDockLayoutSections(text)) {
    Check(reading.layout.has_value() == (reading.status == DockLayoutReading::Status::OK));
    if (reading.layout) Exercise(std::move(*reading.layout));
  }
  DockLayoutReading whole = ReadDockLayoutLines(text);
  if (whole.layout) Exercise(std::move(*whole.layout));

  const std::string imgui_text = ImGuiSettingsText(text);
  Check(ImGuiSettingsText(imgui_text) == imgui_text);
  return 0;
}
