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
        if (!QFont::substitutes(shortName).contains(family))
            QFont::insertSubstitution(shortName, family);
        break;
    }
    return QFontInfo(QFont(shortName)).family();
}
