// Loading the Studio's three fonts into the current Dear ImGui context's font atlas.
#pragma once

#include "platform/process/fork_handlers.h"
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

// Gives the current context's atlas Dear ImGui's built-in font when it has no font at all, which
// its first frame would otherwise do. Dear ImGui unpacks that font through process-wide state, so
// two threads unpacking it at once write into each other's buffers; here one thread at a time
// unpacks it. Run just before each frame begins: by then the program has loaded the fonts it
// wants, and the first of them stays the default.
void AddBuiltInFontIfNone();

// The built-in font's lock, held across fork().
ForkHandlers BuiltInFontForkHandlers();

}  // namespace kinevo::studio
