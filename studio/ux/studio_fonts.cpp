// The Studio's fonts. The atlas owns a copy of each font's bytes.
#include "studio/ux/studio_fonts.h"

#include <imgui.h>

#include <cstring>
#include <mutex>
#include <new>

#include "platform/process/held_across_fork.h"

namespace kinevo::studio {
namespace {

constexpr float kInterfaceFontSize = 16;
constexpr float kIconFontSize = 13;
constexpr float kMonospaceFontSize = 14;

// Pairs of first and last code point, ended by 0. Dear ImGui keeps the pointer, so the array needs
// static storage.
const ImWchar kIconGlyphRanges[] = {0xF000, 0xF3FF, 0};

ImFont* AddFont(std::vector<uint8_t> bytes, float size, bool merge_icons) {
  if (bytes.size() > static_cast<size_t>(INT32_MAX)) return nullptr;
  // Dear ImGui's allocator gives null when memory runs out.
  void* copy = ImGui::MemAlloc(bytes.size());
  if (copy == nullptr) throw std::bad_alloc();
  std::memcpy(copy, bytes.data(), bytes.size());
  ImFontConfig config;
  config.FontData = copy;
  config.FontDataSize = static_cast<int>(bytes.size());
  // The atlas frees the buffer with Dear ImGui's allocator, which is why the bytes were copied
  // into MemAlloc memory.
  config.FontDataOwnedByAtlas = true;
  config.SizePixels = size;
  if (merge_icons) {
    config.MergeMode = true;
    config.GlyphRanges = kIconGlyphRanges;
  }
  return ImGui::GetIO().Fonts->AddFont(&config);
}

constinit std::mutex built_in_font_mutex;

std::mutex& BuiltInFontMutex() {
  return built_in_font_mutex;
}

}  // namespace

// The order matters: icons merge into the font added just before them, so they are skipped without
// an interface font. Merging adds no entry to the atlas's font list, which leaves the monospace
// font at index 1, where the console table looks for it.
void LoadStudioFonts(const AssetLoader& loader) {
  std::vector<uint8_t> interface_font = loader(kInterfaceFontFile);
  const bool have_interface = !interface_font.empty();
  if (have_interface) AddFont(std::move(interface_font), kInterfaceFontSize, false);

  std::vector<uint8_t> icons = loader(kIconFontFile);
  if (!icons.empty() && have_interface) AddFont(std::move(icons), kIconFontSize, true);

  std::vector<uint8_t> mono = loader(kMonospaceFontFile);
  if (!mono.empty()) AddFont(std::move(mono), kMonospaceFontSize, false);
}

void AddBuiltInFontIfNone() {
  ImFontAtlas* atlas = ImGui::GetIO().Fonts;
  if (atlas->Sources.Size != 0) return;
  // Each context may have its own atlas, but Dear ImGui unpacks its embedded font through static
  // variables, so threads must take turns.
  std::lock_guard<std::mutex> lock(BuiltInFontMutex());
  atlas->AddFontDefault();
}

// Only Dear ImGui's atlas is changed under the lock.
ForkHandlers BuiltInFontForkHandlers() {
  return MutexHeldAcrossFork<&BuiltInFontMutex>();
}

}  // namespace kinevo::studio
