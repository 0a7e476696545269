/*
 * Lets the operator reassign cameras to screen positions. The constructor builds one caption and
 * combo box per camera, sized to the current language, and each box writes its choice into a
 * shared order array. Confirming checks that array for duplicates, then passes it with the current
 * serials to be saved and starts the shutdown step. The array begins as the identity order,
 * matching what the boxes first show.
 */
#include "settings/widgetchangecamera.h"

#include "app/languagetable.h"
#include "app/stationport.h"
#include "app/uipixmaps.h"
#include "platform/tavv.h"
#include "settings/maintenance.h"
#include "view/cammerwidget.h"
#include "view/viewglobals.h"
#include "widgets/messageboxes.h"
#include "widgets/valuewidgets.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPainter>

#include <algorithm>

namespace {
QString text(int row) { return LanguageTable[row * kLanguageCount + languageIndex]; }

QFont captionFont()
{
    QFont font(QStringLiteral("times"));
    font.setPixelSize(32);
    font.setWeight(2);
    font.setItalic(false);
    return font;
}

bool japanese() { return languageIndex == kLangJapanese; }
}  // namespace

WidgetChangeCamera::WidgetChangeCamera(QWidget* parent)
    : QWidget(parent), cameras_(std::max(0, std::min(stationPort().cameraCount(), 8)))
{
    // The captions stand left of their boxes, never under them: the box column moves right and
    // the dialog widens for the longest caption of the language, as far as the screen allows;
    // beyond that the captions' font gives way.
    constexpr int kMargin = 20;
    constexpr int kGap = 16;
    constexpr int kBoxW = 160;
    QFont font = captionFont();
    int captionW = 0;
    auto measure = [&] {
        captionW = 0;
        for (int k = 1; k <= cameras_; ++k) captionW = std::max(captionW, QFontMetrics(font).horizontalAdvance(text(395).arg(k)));
    };
    measure();
    // The floor of 220 (three margins and a box) keeps the limit positive on a tiny screen.
    const int widest = std::max(kMargin * 3 + kBoxW, gShowW - 2 * kMargin);
    // Steps from 32 px down to 16 at most. On an 800 px wide screen the limit is 760, so captions
    // up to 544 px keep the full size.
    while (kMargin + captionW + kGap + kBoxW + kMargin > widest && font.pixelSize() > 16) {
        font.setPixelSize(font.pixelSize() - 2);
        measure();
    }
    // A 400 px caption puts the boxes at 436 and, outside Japanese, widens the dialog from 550 to
    // 616.
    const int boxX = std::max(japanese() ? 375 : 360, kMargin + captionW + kGap);
    const int width = std::max(japanese() ? 750 : 550, boxX + kBoxW + kMargin);
    setGeometry(gShowW / 2 - width / 2, gShowH / 2 - 280, width, 560);
    for (int k = 0; k < cameras_; ++k) {
        auto* caption = new QLabel(text(395).arg(k + 1), this);
        caption->setFont(font);
        QPalette yellow = caption->palette();
        yellow.setColor(QPalette::WindowText, Qt::yellow);
        caption->setPalette(yellow);
        caption->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        caption->setGeometry(kMargin, 10 + 60 * k, boxX - kGap - kMargin, 50);
        captions_ << caption;
        ComboBox* box = new ComboBox(this);
        box->setFont(captionFont());
        box->setGeometry(boxX, 10 + 60 * k, kBoxW, 50);
        setComboItemHeight(box, 50);
        for (int i = 1; i <= cameras_; ++i) box->addItem(text(394).arg(i), i - 1);
        // Set before the signals are connected, so no slot runs; order_ already holds k here.
        box->setCurrentIndex(k);
        boxes_ << box;
    }
    using Slot = void (WidgetChangeCamera::*)(int);
    // The signal carries only the chosen index, so each box needs a slot that knows its position.
    const Slot setters[8] = {&WidgetChangeCamera::SetCameraNO0, &WidgetChangeCamera::SetCameraNO1, &WidgetChangeCamera::SetCameraNO2,
                           &WidgetChangeCamera::SetCameraNO3, &WidgetChangeCamera::SetCameraNO4, &WidgetChangeCamera::SetCameraNO5,
                           &WidgetChangeCamera::SetCameraNO6, &WidgetChangeCamera::SetCameraNO7};
    for (int k = 0; k < cameras_; ++k) connect(boxes_[k], QOverload<int>::of(&QComboBox::currentIndexChanged), this, setters[k]);
    confirm_ = new ColorButton(text(121), this, 3);
    // Eight rows end at 10 + 60 * 7 + 50 = 480, just above this button.
    confirm_->setGeometry(30, 490, width - 60, 50);
    connect(confirm_, &QPushButton::clicked, this, &WidgetChangeCamera::SlotOK);
    hide();
}

void WidgetChangeCamera::SetCameraNO(int position, int value)
{
    if (position >= 0 && position < 8) order_[position] = value;
}

// Compares every pair; on the first duplicate it warns with the position counted from 1 and
// returns, leaving the dialog open and nothing saved.
void WidgetChangeCamera::SlotOK()
{
    for (int i = 0; i < cameras_; ++i) {
        for (int j = i + 1; j < cameras_; ++j) {
            if (order_[i] != order_[j]) continue;
            if (warnBox) {
                warnBox->setText(text(361).arg(order_[i] + 1));
                warnBox->exec();
            }
            return;
        }
    }
    hide();
    QVector<QByteArray> serials;
    // Serials go in view order, so entry k belongs with order_[k].
    for (int k = 0; k < cameras_; ++k) serials << stationPort().cameraSerial(k);
    CammerWidget::saveSerialNumbers(stationPort().cameraCount(), serials, order_);
    maintenance::shutDown();
}

void WidgetChangeCamera::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (uiPixmaps.background) painter.drawPixmap(rect(), *uiPixmaps.background);
}
