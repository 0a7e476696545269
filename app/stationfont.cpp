/*
 * Maps the short font names used by the screens to an installed WenQuanYi family.
 */
#include "app/stationfont.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>

const char* const kStationFontFamily = "wqy-microhei";

QString installStationFont()
{
    const QString shortName = QString::fromLatin1(kStationFontFamily);
    const QStringList installed = QFontDatabase().families();
    for (const QString& family : {QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("WenQuanYi Zen Hei")}) {
        if (!installed.contains(family))
            continue;
        // The address and date editors ask for the same font as "wenquanyi".
        for (const QString& name : {shortName, QStringLiteral("wenquanyi")}) {
            // Keeps a repeated call from adding the same substitution twice.
            if (!QFont::substitutes(name).contains(family))
                QFont::insertSubstitution(name, family);
        }
        // The first family found wins, so Zen Hei serves only without Micro Hei.
        break;
    }
    return QFontInfo(QFont(shortName)).family();
}
