/*
 * Picks fonts, fits captions to their room and paints the faces of dialogs and buttons. Pictures
 * come from the shared uiPixmaps record once it holds them, otherwise from files cached here, and
 * the painting functions draw plain colours when a picture is null. Texts are looked up by row and
 * current language.
 */
#include "widgets/kitlook.h"

#include "app/languagetable.h"
#include "app/uipixmaps.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QWidget>

QFont kitFont(int pixelSize, const char* family)
{
    QFont f{QString::fromLatin1(family)};
    // Qt refuses pixel sizes of zero or below, so those become 1.
    f.setPixelSize(pixelSize > 0 ? pixelSize : 1);
    return f;
}

FittedText kitFitText(const QString& text, const QRect& room, int align, int pixelSize)
{
    int px = pixelSize;
    bool wrap = false;
    // Each size is tried on one line first, then wrapped, before the type shrinks. A text too wide
    // at 30 px that fits there on two lines therefore stays at 30, wrapped.
    for (; px > 14; --px) {
        const QFontMetrics fm(kitFont(px));
        if (fm.boundingRect(room, align, text).width() <= room.width() &&
            fm.boundingRect(room, align, text).height() <= room.height()) {
            wrap = false;
            break;
        }
        // The huge height leaves wrapping limited by the width alone. The width is still checked,
        // as a single long word cannot break.
        const QRect need = fm.boundingRect(QRect(room.topLeft(), QSize(room.width(), 1 << 20)), align | Qt::TextWordWrap, text);
        if (need.width() <= room.width() && need.height() <= room.height()) {
            wrap = true;
            break;
        }
    }
    return FittedText{px, wrap};
}

void kitFitCaption(QLabel* label, const QString& text, int pixelSize)
{
    label->setText(text);
    const QRect room = label->contentsRect().isEmpty() ? QRect(QPoint(0, 0), label->size()) : label->contentsRect();
    const FittedText fit = kitFitText(text, room, int(label->alignment()), pixelSize);
    label->setWordWrap(fit.wrap);
    label->setFont(kitFont(fit.pixelSize));
}

const QPixmap& kitButtonPixmap(bool pressed)
{
    // Asked on each call, so a picture loaded later replaces the cached file.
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
    // Without its picture (a damaged or half-restored working directory, when the store messages
    // come up) the dialog keeps the picture's darkness, not the toolkit's light grey, under red,
    // yellow and white texts.
    else painter.fillRect(0, 0, dialog->width(), dialog->height(), QColor(16, 18, 22));
}

void kitPaintButtonFace(QPainter& painter, const QRect& rect, bool pressed)
{
    const QPixmap& face = kitButtonPixmap(pressed);
    if (!face.isNull()) {
        painter.drawPixmap(rect, face);
        return;
    }
    // The white label stays readable on a face of the picture's dark blue.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(140, 180, 220), 2));
    painter.setBrush(pressed ? QColor(20, 52, 88) : QColor(30, 74, 122));
    // The 2 px pen is centred on the outline, so the 1 px inset keeps it inside the rectangle.
    painter.drawRoundedRect(QRectF(rect).adjusted(1, 1, -1, -1), 8, 8);
    painter.restore();
}

void kitPaintFrame(QPainter& painter, const QWidget* dialog)
{
    // Pen and brush stay changed on the painter, so draw the frame last.
    painter.setPen(QPen(Qt::white, 5));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(0, 0, dialog->width() - 1, dialog->height() - 1);
}

// Four entries per row: row 121 in language 2 reads entry 486.
const QString& kitText(int row) { return LanguageTable[row * 4 + languageIndex]; }
