#pragma once
// Names of the pseudo-colour palettes: the four thermal codings, then OpenCV's colour maps in the order
// of cv::ColormapTypes (entry k >= 4 is colour map k - 4).
#include <QString>

constexpr int kPaletteCount = 26;
extern const QString paletteNames[kPaletteCount];
