#pragma once

#include <QString>

// Every screen asks for its texts in the family "wqy-microhei". Debian's fonts-wqy-microhei
// package names that font "WenQuanYi Micro Hei", and fontconfig has no alias for the short
// name, so without help Qt picks DejaVu Sans and borrows CJK glyphs from whatever fallback font
// it finds. Mapping the short name to the installed family keeps all four languages in the one
// font the screens were laid out for.
extern const char* const kStationFontFamily;  // "wqy-microhei"

// Needs the application object (the font database). Returns the family the station font
// now resolves to; when WenQuanYi Micro Hei is not installed nothing is mapped.
QString installStationFont();
