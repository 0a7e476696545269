/*
 * Picks texts from a table with four languages per row (row 58, language 2 is entry 234) and
 * builds the font.
 */
#include "stats/statstext.h"

#include "app/languagetable.h"
#include "app/stationfont.h"

QString statsText(int row) { return LanguageTable[row * 4 + languageIndex]; }

QFont statsFont(int points, int pixels)
{
    QFont f{QString::fromLatin1(kStationFontFamily)};
    if (points > 0)
        f.setPointSize(points);
    else
        f.setPixelSize(pixels);
    return f;
}
