#include "widgets/kitlook.h"

#include "app/uipixmaps.h"

QFont kitFont(int pixelSize, const char* family)
{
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
