#include "widgets/kitlook.h"

#include "app/languagetable.h"
#include "app/uipixmaps.h"

#include <QPainter>
#include <QWidget>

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

const QPixmap& kitBackgroundPixmap()
{
    if (const QPixmap* loaded = uiPixmaps.background) return *loaded;
    static const QPixmap own(QStringLiteral("./images/background.png"));
    return own;
}

void kitPaintBackground(QPainter& painter, const QWidget* dialog)
{
    const QPixmap& bg = kitBackgroundPixmap();
    if (!bg.isNull()) painter.drawPixmap(0, 0, dialog->width(), dialog->height(), bg);
}

void kitPaintFrame(QPainter& painter, const QWidget* dialog)
{
    painter.setPen(QPen(Qt::white, 5));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(0, 0, dialog->width() - 1, dialog->height() - 1);
}

const QString& kitText(int row) { return LanguageTable[row * 4 + languageIndex]; }
