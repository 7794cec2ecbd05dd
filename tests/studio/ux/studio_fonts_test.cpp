// Loading the Studio fonts into a Dear ImGui atlas.
#include "studio/ux/studio_fonts.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/imgui/imgui_current_context.h"
#include "tests/studio/ux/ux_test_support.h"

namespace kinevo::studio {
namespace {

using kinevo::testing::HeadlessImGui;
using kinevo::testing::RunFrame;

// Serves the build's asset files, but only those named in `present`.
AssetLoader Only(std::set<std::string> present) {
  // The set is captured by value, so the loader stays valid after the argument is gone. A name
  // outside it gives an empty vector, which is how a missing file looks to LoadStudioFonts.
  return [present](std::string_view name) -> std::vector<uint8_t> {
    if (!present.count(std::string(name))) return {};
    return ReadAssetFile(KV_ASSETS_DIR, name);
  };
}

// Icons count only as a second source of the interface font. Alone they add no font, and beside
// the monospace font they leave it at index 0 with a single source.
TEST(StudioFonts, CountsWithAndWithoutTheIconFont) {
  struct Case {
    std::set<std::string> present;
    std::vector<float> sizes;  // sizes of the atlas's fonts, in order
    int interface_sources;     // sources of the first font (2 with the icons merged)
  } cases[] = {
      {{kInterfaceFontFile, kIconFontFile, kMonospaceFontFile}, {16, 14}, 2},
      {{kInterfaceFontFile, kMonospaceFontFile}, {16, 14}, 1},
      {{kInterfaceFontFile}, {16}, 1},
      {{kIconFontFile}, {}, 0},
      {{kIconFontFile, kMonospaceFontFile}, {14}, 1},
      {{kMonospaceFontFile}, {14}, 1},
      {{}, {}, 0},
  };
  for (const Case& c : cases) {
    HeadlessImGui ui;
    LoadStudioFonts(Only(c.present));
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    // Fatal on a mismatch, because the loop below indexes c.sizes by the atlas's font count.
    ASSERT_EQ(atlas->Fonts.Size, static_cast<int>(c.sizes.size()));
    for (int i = 0; i < atlas->Fonts.Size; ++i) EXPECT_EQ(atlas->Fonts[i]->LegacySize, c.sizes[i]);
    if (!c.sizes.empty()) {
      EXPECT_EQ(atlas->Fonts[0]->Sources.Size, c.interface_sources);
    }
  }
}

TEST(StudioFonts, IconGlyphsComeFromTheMergedFont) {
  HeadlessImGui ui;
  LoadStudioFonts([](std::string_view name) { return ReadAssetFile(KV_ASSETS_DIR, name); });
  RunFrame(ui, [] {
    ImGui::Begin("Icons");
    // The bytes EF 84 91 are UTF-8 for 0xF000 + (0x04 << 6) + 0x11 = 0xF111, the code point looked
    // up below.
    ImGui::TextUnformatted("\xEF\x84\x91 Dark");  // U+F111
    ImGui::End();
  });
  ImFont* font = ImGui::GetIO().Fonts->Fonts[0];
  ImFontBaked* baked = font->GetFontBaked(16);
  ASSERT_NE(baked, nullptr);
  // The lookup without fallback returns null for a missing glyph, so a substitute glyph cannot
  // satisfy the test.
  const ImFontGlyph* glyph = baked->FindGlyphNoFallback(0xF111);
  ASSERT_NE(glyph, nullptr);
  EXPECT_TRUE(glyph->Visible);
}

// Calling an empty std::function throws bad_function_call; the test pins that this reaches the
// caller instead of being taken as missing files.
TEST(StudioFonts, AnEmptyLoaderThrows) {
  HeadlessImGui ui;
  EXPECT_THROW(LoadStudioFonts(AssetLoader()), std::bad_function_call);
}

TEST(StudioFonts, TheBuiltInFontOnlyWhenTheAtlasHasNone) {
  for (const bool with_fonts : {false, true}) {
    HeadlessImGui ui;
    if (with_fonts) {
      LoadStudioFonts([](std::string_view name) { return ReadAssetFile(KV_ASSETS_DIR, name); });
    }
    const int loaded = ImGui::GetIO().Fonts->Fonts.Size;
    // The second call must find the first one's font and add nothing: an empty atlas goes from 0
    // to 1 and stays there, a loaded one keeps its count.
    AddBuiltInFontIfNone();
    AddBuiltInFontIfNone();
    EXPECT_EQ(ImGui::GetIO().Fonts->Fonts.Size, with_fonts ? loaded : 1);
  }
}

// Dear ImGui unpacks the built-in font through process-wide state: threads that unpack it at once,
// unserialised, get wrong bytes or break the heap.
TEST(StudioFonts, ThreadsUnpackTheBuiltInFontIntact) {
  std::vector<uint8_t> reference;
  {
    HeadlessImGui ui;
    AddBuiltInFontIfNone();
    const ImFontConfig& source = ImGui::GetIO().Fonts->Sources[0];
    const auto* bytes = static_cast<const uint8_t*>(source.FontData);
    // Copied out because the font data belongs to the atlas, while the threads compare against it
    // after this scope has ended.
    reference.assign(bytes, bytes + source.FontDataSize);
  }
  constexpr int kThreads = 4;
  constexpr int kRounds = 100;
  // Each thread writes only its own element and the vector is never resized, so the counts need no
  // lock; they are read after the joins.
  std::vector<int> wrong(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&reference, &wrong, t] {
      ScopedImGuiContext own(nullptr);  // each thread on contexts of its own
      for (int i = 0; i < kRounds; ++i) {
        HeadlessImGui ui;
        AddBuiltInFontIfNone();
        const ImFontConfig& source = ImGui::GetIO().Fonts->Sources[0];
        // Sizes are compared first, so memcmp never runs past a shorter buffer.
        const bool same = source.FontDataSize == static_cast<int>(reference.size()) &&
                          std::memcmp(source.FontData, reference.data(), reference.size()) == 0;
        if (!same) ++wrong[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;
}

}  // namespace
}  // namespace kinevo::studio
