// The settings window's background, page captions and title bar.
#include "settings/wizardparawidget.h"

#include "app/languagetable.h"
#include "app/uipixmaps.h"
#include "platform/tavv.h"
#include "widgets/valuewidgets.h"

#include <QPainter>
#include <QVariant>

namespace {

QString text(int row) { return LanguageTable[row * kLanguageCount + languageIndex]; }

// Sized in pixels, not points, so the text keeps to the fixed pixel rectangles it is drawn in
// whatever the screen's resolution.
QFont pageFont(int pixels, const char* family = "wqy-microhei")
{
    QFont f(QString::fromLatin1(family));
    f.setPixelSize(pixels);
    return f;
}

void line(QPainter& p, int x, int y, int width)
{
    // The pixmap is stretched to `width` and 4 pixels high. Without one, a plain grey bar of 2
    // pixels stands in.
    if (uiPixmaps.line && !uiPixmaps.line->isNull()) p.drawPixmap(x, y, width, 4, *uiPixmaps.line);
    else p.fillRect(x, y, width, 2, QColor(200, 200, 200));
}

}  // namespace

// Draws at fixed positions of the large panel, so the compact layout must not call it. Pages
// without a case here get no painted caption.
void WizardParaWidget::paintCaptions(QPainter& p)
{
    p.setPen(Qt::white);
    switch (page) {
    case 0:
        // A line under each group's heading (arrangeSystemGroups).
        for (QWidget* w : extras_[0])
            if (w->property("heading").toBool() && w->isVisible()) line(p, w->x(), w->y() + w->height(), w->width());
        break;
    case 1:
        p.setFont(pageFont(30));
        // cameraIndex counts from 0, the caption from 1.
        p.drawText(40, 60, 600, 50, Qt::AlignVCenter, text(221).arg(cameraIndex + 1));
        p.setFont(pageFont(25));
        // Above the exposure box's value field.
        p.drawText(1340, 66, 400, 50, Qt::AlignVCenter, text(214));
        break;
    case 4:
        p.setFont(pageFont(30));
        p.drawText(30, 580, 600, 45, Qt::AlignVCenter, text(261));
        p.drawText(1020, 580, 600, 45, Qt::AlignVCenter, text(225));
        p.setFont(pageFont(25));
        p.drawText(1020, 628, 300, 38, Qt::AlignVCenter, text(226));
        // In Japanese the second caption starts 70 pixels further right, at 1440 instead of 1370.
        p.drawText(1020 + (languageIndex == kLangJapanese ? 420 : 350), 628, 300, 38, Qt::AlignVCenter, text(227));
        break;
    default: break;
    }
}

void WizardParaWidget::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // The compact pages carry their captions as labels in their flow.
    const int width = this->width();
    // The simple display paints neither background nor title bar, just the captions of the large
    // panel.
    if (simpleDisplay) {
        if (!compact_) paintCaptions(p);
        return;
    }
    // The background comes first, since it covers the whole window and would hide what was drawn
    // before it.
    const QRect all = rect();
    if (uiPixmaps.background && !uiPixmaps.background->isNull()) p.drawPixmap(all, *uiPixmaps.background);
    else p.fillRect(all, QColor(60, 60, 60));
    if (!compact_) paintCaptions(p);
    // Title bar: serial at the left, the page title centred, the version at the right.
    if (uiPixmaps.title && !uiPixmaps.title->isNull()) p.drawPixmap(0, 0, width, 50, *uiPixmaps.title);
    else p.fillRect(0, 0, width, 50, QColor(30, 30, 30));
    p.setPen(Qt::white);
    p.setFont(pageFont(14, "times"));
    p.drawText(10, 0, 400, 50, Qt::AlignVCenter, serial_);
    // Caption rows in page order. The bound keeps a page number outside 0..5 within the table.
    const int titles[6] = {215, 260, 262, 259, 229, 206};
    p.setFont(pageFont(30));
    p.drawText(0, 0, width, 50, Qt::AlignCenter, text(titles[qBound(0, page, 5)]));
    p.setFont(pageFont(32));
    // Placed from the right edge, so it follows the window's width: x is 1566 at 1800 wide and 790
    // at 1024.
    p.drawText(width - 234, 0, 234, 50, Qt::AlignVCenter, versionLabel());
}
