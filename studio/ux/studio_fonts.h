// Loading the Studio's three fonts into the current Dear ImGui context's font atlas.
#pragma once

#include "studio/ux/assets.h"

namespace kinevo::studio {

inline constexpr const char* kInterfaceFontFile = "AtkinsonHyperlegibleNext[wght].ttf";
inline constexpr const char* kIconFontFile = "fontawesome-webfont.ttf";
inline constexpr const char* kMonospaceFontFile = "AtkinsonHyperlegibleMono-Regular.ttf";

// Adds the interface font (16 px, the default), the icon font merged into it (13 px, U+F000 to
// U+F3FF) and the monospace font (14 px) through `loader`. Missing fonts are skipped; the icon font
// needs the interface font. Run after the context exists and before its first frame. An empty
// loader throws std::bad_function_call.
void LoadStudioFonts(const AssetLoader& loader);

}  // namespace kinevo::studio
