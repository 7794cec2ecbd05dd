// The icon font's glyphs on the Studio's buttons and menus, as UTF-8 (the font is merged into the
// interface font; see studio_fonts.h).
#pragma once

namespace kinevo::studio {

inline constexpr const char* kIconAlign = "\xef\x81\x9b";   // U+F05B
inline constexpr const char* kIconBack = "\xef\x83\x99";    // U+F0D9
inline constexpr const char* kIconCamera = "\xef\x80\xbd";  // U+F03D
inline constexpr const char* kIconCopy = "\xef\x83\x85";    // U+F0C5
inline constexpr const char* kIconFrame = "\xef\x81\x87";   // U+F047
inline constexpr const char* kIconFwd = "\xef\x83\x9a";     // U+F0DA
inline constexpr const char* kIconLabel = "\xef\x83\xa5";   // U+F0E5
inline constexpr const char* kIconOff = "\xef\x87\x9b";     // U+F1DB
inline constexpr const char* kIconOn = "\xef\x81\x9d";      // U+F05D
inline constexpr const char* kIconPause = "\xef\x81\x8c";   // U+F04C
inline constexpr const char* kIconReload = "\xef\x80\xa1";  // U+F021
inline constexpr const char* kIconReset = "\xef\x83\xa2";   // U+F0E2
inline constexpr const char* kIconRun = "\xef\x81\x8b";     // U+F04B
inline constexpr const char* kIconSave = "\xef\x82\x93";    // U+F093
inline constexpr const char* kIconSpeed = "\xef\x83\xa4";   // U+F0E4

}  // namespace kinevo::studio
