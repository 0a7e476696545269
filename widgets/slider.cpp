#include "widgets/slider.h"

#include "app/languagetable.h"
#include "app/uipixmaps.h"
#include "platform/tavv.h"
#include "widgets/edit.h"
#include "widgets/keypads.h"
#include "widgets/kithost.h"
#include "widgets/kitlook.h"
#include "widgets/valuewidgets.h"

#include <QApplication>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QVariant>

#include <climits>
#include <cmath>

namespace {
// Left edge of the groove, and the value box the caption is followed by.
constexpr int kGrooveX = 295;
constexpr int kBoxX = 135;
constexpr int kBoxWidth = 80;
constexpr int kCaptionWidth = 120;
constexpr int kCaptionPixels = 30;
constexpr int kCaptionAlign = Qt::AlignLeft | Qt::AlignVCenter;

void drawPicture(QPainter& p, const QRect& r, const QPixmap* picture)
{
    if (picture && !picture->isNull() && r.width() > 0 && r.height() > 0) p.drawPixmap(r, *picture);
}

// A float turned into an int without leaving the int range (a cast of an out-of-range float is
// undefined).
int toIntHeld(float v)
{
    if (!(v == v)) return 0;  // NaN
    if (v >= 2147483520.0f) return INT_MAX;
    if (v <= -2147483648.0f) return INT_MIN;
    return static_cast<int>(v);
}
}  // namespace

Slider::Slider(int minimum, int maximum, int pageStep, int value, QWidget* parent, const QString& name)
    : QAbstractSlider(parent)
{
    setOrientation(Qt::Horizontal);
    init(minimum, maximum, pageStep, value, name);

    plus_ = new ColorButton(tr("+ 1"), this, 3);
    minus_ = new ColorButton(tr("- 1"), this, 3);
    for (ColorButton* b : {plus_, minus_}) {
        b->setFixedSize(70, 41);
        setButtonAutoRepeat(b);
    }
    connect(plus_, &QAbstractButton::clicked, this, &Slider::Add);
    connect(minus_, &QAbstractButton::clicked, this, &Slider::Sub);

    // The keypad's typing target: it takes no room, the value box drawn over it is what the
    // operator taps. Mode 9 puts the keypad into the slider's parent, under its left end.
    field_ = new Edit(9, this, 1);
    field_->setGeometry(0, 0, 0, 60);
    // The field itself takes no room: the value box shows each digit as it is typed.
    connect(field_, &QLineEdit::textChanged, this, qOverload<>(&QWidget::update));
}

void Slider::init(int minimum, int maximum, int pageStep, int value, const QString& name)
{
    setObjectName(name);
    setMinimum(minimum);
    setMaximum(maximum);
    setPageStep(pageStep);
    setValue(value);
    anchor_[0] = -1;
    anchor_[1] = -1;
}

void Slider::setClampedValue(qint64 v)
{
    if (v < minimum()) v = minimum();
    if (v > maximum()) v = maximum();
    setValue(static_cast<int>(v));
}

void Slider::Add() { setClampedValue(qint64(value()) + 1); }
void Slider::Sub() { setClampedValue(qint64(value()) - 1); }

void Slider::SetText(const QString& text)
{
    bool ok = false;
    const qulonglong typed = text.toULongLong(&ok, 10);
    // A number beyond every int is held at the maximum rather than wrapping round.
    setClampedValue(ok ? static_cast<qint64>(qMin<qulonglong>(typed, qulonglong(INT_MAX) + 1)) : 0);
}

void Slider::resizeEvent(QResizeEvent* e)
{
    const int w = width();
    const int h = height();
    grooveWidth_ = w - 370;
    fillOffset_ = static_cast<int>(0.03 * grooveWidth_);
    fillSpan_ = static_cast<int>(grooveWidth_ * 0.95);
    const int y = (h - 28) / 2 - 6;
    plus_->move(w - 70, y);
    minus_->move(220, y);
    // The keypad opened for the field leaves this box in sight: the digits show in it.
    if (field_) field_->setProperty("keypadBox", QRect(kBoxX, 3, kBoxWidth, h - 6));
    QAbstractSlider::resizeEvent(e);
}

int Slider::fillWidth() const
{
    const qint64 range = qint64(maximum()) - minimum();
    // Minimum equal to maximum: the ratio has no value; the fill stays empty and the thumb sits
    // at the groove's start.
    if (range <= 0) return 0;
    const float ratio = static_cast<float>(qint64(value()) - minimum()) / static_cast<float>(range);
    return toIntHeld(ratio * static_cast<float>(fillSpan_));
}

QRect Slider::captionRect() const { return QRect(0, 0, kCaptionWidth, height()); }

int Slider::captionFlags() const
{
    return kCaptionAlign | (kitFitText(objectName(), captionRect(), kCaptionAlign, kCaptionPixels).wrap ? Qt::TextWordWrap : 0);
}

int Slider::captionPixelSize() const
{
    // An English caption such as "Sensitivity" or "High temperature alarm" is wider than the room
    // at 30 pixels: it is drawn smaller rather than cut.
    return kitFitText(objectName(), captionRect(), kCaptionAlign, kCaptionPixels).pixelSize;
}

QString Slider::shownValue() const
{
    const bool typing = field_ && kitHost().keypadTarget == field_ && numberKeypad && numberKeypad->isVisible();
    return typing ? field_->text() : QString::number(value());
}

void Slider::publishPaintedTexts(const QRect& box, const QString& shown)
{
    const QRect ink = QFontMetrics(kitFont(kCaptionPixels)).boundingRect(box, Qt::AlignCenter, shown);
    setProperty("paintedTexts", QVariantList{QVariantMap{{QStringLiteral("text"), shown}, {QStringLiteral("x"), ink.x()},
                                                         {QStringLiteral("y"), ink.y()}, {QStringLiteral("w"), ink.width()},
                                                         {QStringLiteral("h"), ink.height()}}});
}

void Slider::paintEvent(QPaintEvent*)
{
    const int h = height();
    QPainter p(this);
    p.setPen(Qt::green);
    p.setFont(kitFont(captionPixelSize()));
    p.drawText(captionRect(), captionFlags(), objectName());

    const QRect box(kBoxX, 3, kBoxWidth, h - 6);
    drawPicture(p, box, uiPixmaps.edit);
    const QString shown = shownValue();
    p.setFont(kitFont(kCaptionPixels));
    p.drawText(box, Qt::AlignCenter, shown);
    publishPaintedTexts(box, shown);

    drawPicture(p, QRect(kGrooveX, 3, grooveWidth_, h - 6), uiPixmaps.sliderGroove);
    const int fill = fillWidth();
    drawPicture(p, QRect(kGrooveX + fillOffset_, 11, fill, h - 22), uiPixmaps.sliderFill);

    thumb_[0] = kGrooveX + fillOffset_ + fill;
    thumb_[1] = 3;
    thumb_[2] = 10;
    thumb_[3] = h - 6;
    drawPicture(p, thumbRect(), uiPixmaps.sliderThumb);
}

void Slider::mousePressEvent(QMouseEvent* e)
{
    const int x = e->pos().x();
    // The grab zone reaches 20 pixels beyond the thumb on either side: a finger is wider than it.
    if (thumb_[0] - 20 <= x && x <= thumb_[0] + thumb_[2] + 19) {
        anchor_[0] = x;
        anchor_[1] = e->pos().y();
    } else {
        anchor_[0] = -1;
        anchor_[1] = -1;
    }
}

void Slider::mouseMoveEvent(QMouseEvent* e)
{
    if (anchor_[0] < 1 || fillSpan_ <= 0) return;
    const int x = e->pos().x();
    const float range = static_cast<float>(qint64(maximum()) - minimum());
    const int step = toIntHeld(range * (static_cast<float>(x - anchor_[0]) / static_cast<float>(fillSpan_)));
    // Less than one step: the anchor stays, so that slow moves add up to a step.
    if (step == 0) return;
    setClampedValue(qint64(value()) + step);
    anchor_[0] = x;
    anchor_[1] = e->pos().y();
}

void Slider::mouseReleaseEvent(QMouseEvent* e)
{
    anchor_[0] = -1;
    const int x = e->pos().x();
    if (kBoxX <= x && x <= kBoxX + kBoxWidth - 1) {
        // A tap on the value box: the hidden field becomes the keypad target and opens the
        // numeric keypad, as a tap on the field itself would. The keypad empties the field as it
        // opens; the value stays as it is until Confirm takes what was typed. Dismissed without
        // Confirm (a tap elsewhere), the keypad changes nothing: a half-typed alarm area of 0
        // would alarm on any pixel.
        field_->setText(QString::number(value()));
        if (numberKeypad) {
            QObject::disconnect(confirmLink_);
            confirmLink_ = connect(numberKeypad, &NumberInput::confirmed, this, [this](Edit* target) {
                QObject::disconnect(confirmLink_);
                if (target == field_ && !field_->text().isEmpty()) SetText(field_->text());
                update();
            });
        }
        QFocusEvent focusIn(QEvent::FocusIn, Qt::OtherFocusReason);
        QApplication::sendEvent(field_, &focusIn);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(0, 0), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(field_, &release);
    }
}

// ---------------------------------------------------------------------------------------------

v_SelectBox::v_SelectBox(int x, int y, QWidget* parent, int mode) : QDialog(parent), x_(x), y_(y), mode_(mode)
{
    setWindowFlags(Qt::CustomizeWindowHint);
    placeAndSize();
    const bool small = smallScreen();
    const int w = width();
    const int h = height();
    const auto row = kitText;
    if (mode == 1) {
        first_ = new ColorButton(row(121), this, 3);
        if (small) first_->setGeometry(140, 105, 140, 60);
        else first_->setGeometry((w - 220) / 2, h - 150, 220, 100);
    } else if (mode == 2) {
        first_ = new ColorButton(row(122), this, 3);
        second_ = new ColorButton(row(123), this, 3);
        if (small) {
            first_->setGeometry(30, 105, 140, 60);
            second_->setGeometry(240, 105, 140, 60);
        } else {
            first_->setGeometry(100, h - 150, 220, 100);
            second_->setGeometry(w - 100 - 220, h - 150, 220, 100);
        }
    }
    if (first_) connect(first_, &QAbstractButton::clicked, this, &QDialog::accept);
    if (second_) connect(second_, &QAbstractButton::clicked, this, &QDialog::reject);
}

bool v_SelectBox::smallScreen() { return gShowW < 1025; }

void v_SelectBox::placeAndSize()
{
    if (smallScreen()) setGeometry(x_, y_, 420, 180);
    else setGeometry(x_, y_, 750, 370);
}

void v_SelectBox::showEvent(QShowEvent* e)
{
    // Every showing puts the box back where its owner placed it.
    placeAndSize();
    QDialog::showEvent(e);
}

void v_SelectBox::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (uiPixmaps.background && !uiPixmaps.background->isNull()) p.drawPixmap(rect(), *uiPixmaps.background);
    p.setPen(Qt::red);
    p.setFont(kitFont(smallScreen() ? 20 : 40));
    const bool buttons = mode_ == 1 || mode_ == 2;
    p.drawText(buttons ? QRect(0, 0, width(), height() / 2) : rect(), Qt::AlignCenter | Qt::TextWordWrap, message_);
    p.setPen(QPen(Qt::white, 5));
    p.drawRect(0, 0, width() - 1, height() - 1);
}
