/*
 * Lays widgets out in rows, left to right and top to bottom, on a page that scrolls vertically.
 * add() moves a widget onto the page and notes its size and flags; arrange() then computes every
 * position afresh from that list. Nothing here calls arrange() by itself, so it has to run again
 * after items are added, shown or hidden, or the area is resized.
 */
#include "settings/pageflow.h"

#include <QLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QWidget>

namespace {

const int kMargin = 10;
const int kGap = 10;

// A bar a finger can hold: wide, with a long handle and no arrow buttons to miss.
const char* const kBarStyle =
    "QScrollBar:vertical{width:48px;background:rgba(0,0,0,90);margin:0px;border-radius:8px;}"
    "QScrollBar::handle:vertical{background:#B7B7B7;border-radius:8px;min-height:90px;}"
    "QScrollBar::add-line:vertical,QScrollBar::sub-line:vertical{height:0px;}"
    "QScrollBar::add-page:vertical,QScrollBar::sub-page:vertical{background:none;}";

}  // namespace

PageFlow::PageFlow(QWidget* window) : area_(new QScrollArea(window)), content_(new QWidget)
{
    area_->setFrameShape(QFrame::NoFrame);
    area_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    area_->verticalScrollBar()->setStyleSheet(QString::fromLatin1(kBarStyle));
    area_->setWidgetResizable(false);
    area_->setWidget(content_);
    // The window's background and captions show through the page.
    area_->setAutoFillBackground(false);
    area_->viewport()->setAutoFillBackground(false);
    content_->setAutoFillBackground(false);
    area_->hide();
}

void PageFlow::add(QWidget* w, int flags)
{
    // Read before setParent, which hides a widget as it moves it; without the restore below every
    // item would count as hidden in arrange().
    const bool hidden = w->isHidden();
    const QSize natural = w->layout() ? w->sizeHint() : w->size();
    w->setParent(content_);
    w->setHidden(hidden);
    items_.append({w, natural, flags});
}

// Room for the bar is always left out, so the widths stay the same whether or not it shows.
int PageFlow::rowWidth() const { return area_->width() - kBarWidth - 2 * kMargin; }

int PageFlow::widthOf(const Item& item) const
{
    const int row = rowWidth();
    if (item.flags & Whole) return row;
    if (item.flags & Column) {
        // In a row of 740 a half is (740 - 10) / 2 = 365: a hint of 300 gets 365, one of 400 the
        // full 740.
        const int half = (row - kGap) / 2;
        return item.w->sizeHint().width() <= half ? half : row;
    }
    return qMin(item.natural.width(), row);
}

void PageFlow::arrange()
{
    const int row = rowWidth();
    int x = kMargin;
    int y = kMargin;
    int rowHeight = 0;
    QVector<QWidget*> line;
    // Items of a row are centred on the row's height once the row is complete.
    auto finish = [&] {
        // In a row 60 high starting at y 10, a widget 40 high moves to y 20.
        for (QWidget* w : line) w->move(w->x(), y + (rowHeight - w->height()) / 2);
        if (!line.isEmpty()) y += rowHeight + kGap;
        line.clear();
        x = kMargin;
        rowHeight = 0;
    };
    for (int i = 0; i < items_.size(); ++i) {
        const Item& item = items_[i];
        // isHidden() is true only for items hidden themselves, so the layout also works while the
        // area is not shown.
        if (item.w->isHidden()) continue;
        const int width = widthOf(item);
        // A caption goes to the next row together with the field it names.
        int needed = width;
        if (item.flags & KeepWithNext)
            for (int j = i + 1; j < items_.size(); ++j)
                if (!items_[j].w->isHidden()) {
                    needed += kGap + widthOf(items_[j]);
                    break;
                }
        const bool wholeRow = item.flags & Whole;
        // With a row of 740 the right limit is 750: at x 410 an item needing 350 would reach 760
        // and starts a new row.
        if (!line.isEmpty() && ((item.flags & NewRow) || wholeRow || x + qMin(needed, row) > kMargin + row)) finish();
        item.w->setGeometry(x, y, width, item.natural.height());
        line.append(item.w);
        rowHeight = qMax(rowHeight, item.natural.height());
        x += width + kGap;
        if (wholeRow) finish();
    }
    finish();
    // The last row added a gap below itself, which the bottom margin replaces here.
    content_->resize(area_->width() - kBarWidth, y - kGap + kMargin);
}
