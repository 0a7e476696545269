/*
 * Names the selectable colour palettes by position, so a palette's index is its identity and
 * reordering entries would relabel them.
 */
#include "app/palettenames.h"

// From index 4 on, the order matches OpenCV's colormap numbers shifted by four: JET at 6 is
// colormap 2.
const QString paletteNames[kPaletteCount] = {
    QStringLiteral("彩虹色编码"), QStringLiteral("热金属编码"), QStringLiteral("白热编码"), QStringLiteral("黑热编码"),
    QStringLiteral("AUTUMN"),     QStringLiteral("BONE"),       QStringLiteral("JET"),      QStringLiteral("WINTER"),
    QStringLiteral("RAINBOW"),    QStringLiteral("OCEAN"),      QStringLiteral("SUMMER"),   QStringLiteral("SPRING"),
    QStringLiteral("COOL"),       QStringLiteral("HSV"),        QStringLiteral("PINK"),     QStringLiteral("HOT"),
    QStringLiteral("PARULA"),     QStringLiteral("MAGMA"),      QStringLiteral("INFERNO"),  QStringLiteral("PLASMA"),
    QStringLiteral("VIRIDIS"),    QStringLiteral("CIVIDIS"),    QStringLiteral("TWILIGHT"), QStringLiteral("TWILIGHT_SHIFTED"),
    QStringLiteral("TURBO"),      QStringLiteral("DEEPGREEN")};
