#include "widgets/kitlook.h"

#include "app/uipixmaps.h"

#include <QCoreApplication>

void installKitFontAliases()
{
    static const char* const kReal = "WenQuanYi Micro Hei";
    for (const char* alias : {"wqy-microhei", "wenquanyi"}) {
        if (!QFont::substitutes(QLatin1String(alias)).contains(QLatin1String(kReal)))
            QFont::insertSubstitution(QLatin1String(alias), QLatin1String(kReal));
    }
}
// Every program that links the kit gets the aliases before its first widget exists.
Q_COREAPP_STARTUP_FUNCTION(installKitFontAliases)

QFont kitFont(int pixelSize, const char* family)
{
    installKitFontAliases();
    QFont f{QString::fromLatin1(family)};
    f.setPixelSize(pixelSize > 0 ? pixelSize : 1);
    return f;
}

const QPixmap& kitButtonPixmap(bool pressed)
{
    if (const QPixmap* loaded = uiPixmaps.button[pressed ? 1 : 0]) return *loaded;
    static const QPixmap ownReleased(QStringLiteral("./images/buttonu.png"));
    static const QPixmap ownPressed(QStringLiteral("./images/buttond.png"));
    return pressed ? ownPressed : ownReleased;
}
