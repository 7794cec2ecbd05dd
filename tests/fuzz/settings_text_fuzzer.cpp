// libFuzzer harness of the settings text: any bytes as the file's text, read for the theme and
// rewritten. The rewritten text must read back the theme it was given, and the engine's error
// function must never be reached (the section names the Studio writes are always well formed).
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

#include "studio/ux/settings_text.h"

extern "C" void kvu_error(const char*, ...) {
  std::abort();
}

using kinevo::studio::ComposeSettingsText;
using kinevo::studio::GuiTheme;
using kinevo::studio::ThemeFromSettingsText;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    ThemeFromSettingsText(text, GuiTheme::DARK);
  } catch (const std::invalid_argument&) {
  } catch (const std::out_of_range&) {
  }
  std::string rewritten = ComposeSettingsText(text, {}, GuiTheme::CLASSIC);
  if (ThemeFromSettingsText(rewritten, GuiTheme::LIGHT) != GuiTheme::CLASSIC) std::abort();
  return 0;
}
