// Loading the Studio fonts into a Dear ImGui atlas.
#include "studio/ux/studio_fonts.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <functional>
#include <set>
#include <string>

#include "tests/studio/ux/ux_test_support.h"

namespace kinevo::studio {
namespace {

using kinevo::testing::HeadlessImGui;
using kinevo::testing::RunFrame;

// Serves the build's asset files, but only those named in `present`.
AssetLoader Only(std::set<std::string> present) {
  return [present](std::string_view name) -> std::vector<uint8_t> {
    if (!present.count(std::string(name))) return {};
    return ReadAssetFile(KV_ASSETS_DIR, name);
  };
}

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
    ImGui::TextUnformatted("\xEF\x84\x91 Dark");  // U+F111
    ImGui::End();
  });
  ImFont* font = ImGui::GetIO().Fonts->Fonts[0];
  ImFontBaked* baked = font->GetFontBaked(16);
  ASSERT_NE(baked, nullptr);
  const ImFontGlyph* glyph = baked->FindGlyphNoFallback(0xF111);
  ASSERT_NE(glyph, nullptr);
  EXPECT_TRUE(glyph->Visible);
}

TEST(StudioFonts, AnEmptyLoaderThrows) {
  HeadlessImGui ui;
  EXPECT_THROW(LoadStudioFonts(AssetLoader()), std::bad_function_call);
}

}  // namespace
}  // namespace kinevo::studio
