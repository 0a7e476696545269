/*
 * Touch controls that keep values as plain integers and turn them into text when shown. In EditBox
 * a step button or setValue(int) changes value_, then CheckRange clamps it, rewrites the field and
 * signals the result. EditTempBox holds a lower and an upper bound around a live reading, and
 * clamps the bounds when either field loses focus. The remaining widgets add finger-sized rows,
 * self-fitting button texts and press or release signals to stock Qt controls. Drawn sizes are in
 * pixels, through kitFont.
 */
#include "widgets/valuewidgets.h"

#include "app/languagetable.h"
#include "widgets/edit.h"
#include "widgets/kitlook.h"

#include <QAbstractButton>
#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTableView>

#include <algorithm>

// Qt emits clicked again at each repeat, so a slot connected to clicked steps once per repeat
// without a timer of its own. Held for one second, a button gives about 15 clicks: the first
// repeat after 300 ms, then one every 50 ms.
void setButtonAutoRepeat(QAbstractButton* button)
{
    button->setAutoRepeat(true);
    button->setAutoRepeatDelay(300);
    button->setAutoRepeatInterval(50);
}

namespace {
// Rows at least a finger high, whatever the font and the style: the item rule of a style sheet
// reaches a list only after the sheet was polished onto it, which a list that drops down from a
// box set up later (its font, its parent) never had (17 and 30 px rows were seen).
class FingerRowDelegate : public QStyledItemDelegate {
public:
    FingerRowDelegate(int height, QObject* parent) : QStyledItemDelegate(parent), height_(height) {}
    // The larger height wins: with height_ 60, a 17 px row becomes 60, while an 80 px row keeps
    // its 80. The width stays as the base class measured it.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QSize s = QStyledItemDelegate::sizeHint(option, index);
        return QSize(s.width(), std::max(s.height(), height_));
    }

private:
    int height_;
};
}  // namespace

// The height is given twice: the delegate guarantees it as a minimum, and the sheet sets it where
// the item rule is applied. setStyleSheet replaces whatever sheet the box itself had, so a caller
// with further rules has to combine them with these.
void setComboItemHeight(QComboBox* box, int height)
{
    box->setItemDelegate(new FingerRowDelegate(height, box));
    box->setStyleSheet(QStringLiteral("QComboBox QAbstractItemView::item{height:%1px;}").arg(height) +
                       QStringLiteral("QComboBox::tab-bar{border-width:0px;}"));
}

// A table takes its row heights from the vertical header, so the height goes there; Fixed also
// stops the operator from dragging rows to another size. Other views ask the delegate, where the
// height is a minimum rather than an exact size.
void setListRowHeight(QAbstractItemView* view, int height)
{
    if (auto* table = qobject_cast<QTableView*>(view)) {
        table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        table->verticalHeader()->setDefaultSectionSize(height);
        return;
    }
    view->setItemDelegate(new FingerRowDelegate(height, view));
}

// ---------------------------------------------------------------------------------------------

ColorButton::ColorButton(const QString& text, QWidget* parent, int fontClass)
    : QPushButton(text, parent), fontClass_(fontClass), mode_(0)
{
}

// In mode 1 paintEvent draws just the picture, so the font class given here has no effect on what
// is seen.
ColorButton::ColorButton(const QPixmap& picture, QWidget* parent)
    : QPushButton(parent), fontClass_(3), mode_(1), picture_(picture)
{
}

int ColorButton::textPixelSize() const
{
    const bool chinese = languageIndex == 0;
    if (fontClass_ == 4) return chinese ? 33 : 30;
    // Class 3, and any other class, which no screen makes.
    return chinese ? 27 : 22;
}

// Steps down one pixel at a time from textPixelSize() until the text fits, leaving 3 pixels free
// on either side. An English class 4 text starts at 30 and may end anywhere down to 12; at 12 the
// search stops even if the text is still too wide. The measuring rectangle is made extremely tall
// so that width alone decides.
int ColorButton::fittedPixelSize() const
{
    const int room = width() - 6;
    int px = textPixelSize();
    // Measured as drawn, glyph overhangs included: the advance alone let the last letter's edge
    // run past the button's border ("T-L Point" on the ROI panel).
    auto drawnWidth = [&](int size) {
        return QFontMetrics(kitFont(size)).boundingRect(QRect(0, 0, room, 1 << 20), Qt::AlignCenter, text()).width();
    };
    while (px > 12 && drawnWidth(px) > room) --px;
    return px;
}

// The size is worked out again at each painting, so a changed text, width or language needs no
// call to refit it. A picture is stretched to the button and looks the same pressed or not.
void ColorButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (mode_ == 1) {
        if (!picture_.isNull()) p.drawPixmap(rect(), picture_);
        return;
    }
    kitPaintButtonFace(p, rect(), isDown());
    p.setPen(Qt::white);
    p.setFont(kitFont(fittedPixelSize()));
    p.drawText(rect(), Qt::AlignCenter, text());
}

// ---------------------------------------------------------------------------------------------

namespace {
// A value in display units: type 0 the integer, type 2 divided by the divisor; other types give
// nothing to show. A divisor of 0 would show "inf": such a box shows the plain integer.
bool displayText(int type, int divisor, int v, QString* out)
{
    if (type == 0) {
        *out = QString::number(v);
        return true;
    }
    // Six significant digits without trailing zeros: with divisor 10, 365 reads "36.5" and 360
    // reads "36".
    if (type == 2) {
        *out = divisor ? QString::number(static_cast<double>(v) / divisor, 'g', 6) : QString::number(v);
        return true;
    }
    // The output string is left untouched, and the callers then leave their field or label as it
    // was.
    return false;
}
}  // namespace

EditBox::EditBox(int minimum, int maximum, QWidget* parent, const QString& caption, const QString& unit,
                 int type, int divisor)
    : QWidget(parent), minimum_(minimum), maximum_(maximum), type_(type), divisor_(divisor), caption_(caption)
{
    captionLabel_ = new QLabel(this);
    captionLabel_->setFixedSize(160, 50);
    kitFitCaption(captionLabel_, caption, 27);
    setLabelColor(Qt::yellow);

    // The step always moves the stored integer by 1 or 5; the label shows it in display units.
    const double unitStep = divisor ? 1.0 / divisor : 1.0;
    // With divisor 10 the four texts are "- 0.5", "- 0.1", "+ 0.1" and "+ 0.5". Their order has to
    // match the connections below, which go by index.
    const QString texts[4] = {QStringLiteral("- %1").arg(5.0 * unitStep), QStringLiteral("- %1").arg(unitStep),
                              QStringLiteral("+ %1").arg(unitStep), QStringLiteral("+ %1").arg(5.0 * unitStep)};
    for (int i = 0; i < 4; ++i) {
        buttons_[i] = new ColorButton(texts[i], this, 3);
        buttons_[i]->setFixedSize(130, 50);
        setButtonAutoRepeat(buttons_[i]);
    }
    connect(buttons_[0], &QAbstractButton::clicked, this, &EditBox::SubFive);
    connect(buttons_[1], &QAbstractButton::clicked, this, &EditBox::SubOne);
    connect(buttons_[2], &QAbstractButton::clicked, this, &EditBox::AddOne);
    connect(buttons_[3], &QAbstractButton::clicked, this, &EditBox::AddFive);

    field_ = new EditParam(9, unit, this);
    field_->setFixedSize(150, 50);
    field_->setFrame(true);
    field_->setFont(kitFont(27));
    connect(field_, &EditParam::focusOut, this, &EditBox::CheckRange);

    layout_ = new QHBoxLayout(this);
    layout_->addWidget(captionLabel_);
    layout_->addWidget(buttons_[0]);
    layout_->addWidget(buttons_[1]);
    layout_->addWidget(field_);
    layout_->addWidget(buttons_[2]);
    layout_->addWidget(buttons_[3]);
    layout_->setSpacing(10);
    // Ties the box to the size its layout asks for, so it follows when children are hidden.
    layout_->setSizeConstraint(QLayout::SetFixedSize);
}

void EditBox::AddOne()
{
    value_ += 1;
    CheckRange();
}

void EditBox::SubOne()
{
    value_ -= 1;
    CheckRange();
}

// A step past the end lands on the limit: from 98 with a maximum of 100, 103 becomes 100.
void EditBox::AddFive()
{
    value_ += 5;
    CheckRange();
}

void EditBox::SubFive()
{
    value_ -= 5;
    CheckRange();
}

void EditBox::setValue(int v)
{
    value_ = v;
    CheckRange();
}

// Shows value_ without clamping or signalling; CheckRange calls it once the value is settled.
void EditBox::setValue()
{
    QString t;
    if (displayText(type_, divisor_, value_, &t)) field_->setText(t);
}

// Zero may stand below the minimum when zeroAllowed_ is set. With a minimum of 5, SubFive from 5
// then stays at 0, while SubOne gives 4 and returns to 5; AddOne from 0 gives 1 and so jumps to 5.
// The signal goes out even if the value did not change, also after setValue(int), so a directly
// connected slot that sets this same box again unconditionally would recurse without end.
void EditBox::CheckRange()
{
    if (value_ < minimum_) {
        if (!(value_ == 0 && zeroAllowed_)) value_ = minimum_;
    } else if (value_ > maximum_) {
        value_ = maximum_;
    }
    setValue();
    emit valueChanged(value_);
}

void EditBox::setText(const QString& caption) { kitFitCaption(captionLabel_, caption, 27); }

// The layout leaves hidden widgets out, so the box shrinks to the caption and the field.
void EditBox::setSampleShow()
{
    for (ColorButton* b : buttons_) b->hide();
}

// Starts from the label's own palette so that its other colours are kept.
void EditBox::setLabelColor(const QColor& color)
{
    QPalette pal = captionLabel_->palette();
    pal.setColor(QPalette::WindowText, color);
    captionLabel_->setPalette(pal);
}

// ---------------------------------------------------------------------------------------------

EditTempBox::EditTempBox(int minimum, int maximum, int, int, QWidget* parent, const QString& caption,
                         const QString& unit, int type, int divisor)
    : QWidget(parent), minimum_(minimum), maximum_(maximum), type_(type), divisor_(divisor), caption_(caption)
{
    QPalette black;
    black.setColor(QPalette::WindowText, Qt::black);

    captionLabel_ = new QLabel(caption, this);
    captionLabel_->setFixedSize(135, 50);
    captionLabel_->setFont(kitFont(27));
    captionLabel_->setPalette(black);
    captionLabel_->setAlignment(Qt::AlignCenter);

    lowerField_ = new EditTempParam(9, unit, this);
    upperField_ = new EditTempParam(9, unit, this);
    for (EditTempParam* f : {lowerField_, upperField_}) {
        f->setFixedSize(150, 50);
        f->setFrame(true);
        f->setFont(kitFont(27));
        connect(f, &EditTempParam::focusOut, this, &EditTempBox::CheckRange);
    }

    readingLabel_ = new QLabel(this);
    readingLabel_->setFixedSize(135, 50);
    readingLabel_->setFont(kitFont(27));
    readingLabel_->setPalette(black);
    readingLabel_->setAlignment(Qt::AlignCenter);

    layout_ = new QHBoxLayout(this);
    layout_->addWidget(captionLabel_);
    layout_->addWidget(lowerField_);
    // The reading stands between its two bounds, in the order lower, reading, upper.
    layout_->addWidget(readingLabel_);
    layout_->addWidget(upperField_);
    layout_->setSpacing(10);
    layout_->setSizeConstraint(QLayout::SetFixedSize);
}

void EditTempBox::showBound(QLineEdit* field, int v)
{
    QString t;
    if (displayText(type_, divisor_, v, &t)) field->setText(t);
}

// Stores and shows the bound as given, even outside the range; clamping waits for CheckRange.
void EditTempBox::setLowerValue(int v)
{
    lower_ = v;
    showBound(lowerField_, lower_);
}

void EditTempBox::setUpperValue(int v)
{
    upper_ = v;
    showBound(upperField_, upper_);
}

void EditTempBox::setBounds(int lower, int upper)
{
    setLowerValue(lower);
    setUpperValue(upper);
}

// The reading is not clamped, so one beyond the bounds or the range is shown as it is.
void EditTempBox::setCurrentValue(int v)
{
    current_ = v;
    QString t;
    if (displayText(type_, divisor_, v, &t)) readingLabel_->setText(t);
}

void EditTempBox::CheckRange()
{
    // The bounds are clamped each on its own; a lower bound above the upper one is allowed.
    lower_ = qBound(minimum_, lower_, qMax(minimum_, maximum_));
    // The inner qMax keeps the upper limit from falling below the lower one: with minimum 10 and
    // maximum 5, both bounds become 10.
    upper_ = qBound(minimum_, upper_, qMax(minimum_, maximum_));
    showBound(lowerField_, lower_);
    showBound(upperField_, upper_);
}

// ---------------------------------------------------------------------------------------------

CheckBox::CheckBox(QWidget* parent, const QString& text) : QCheckBox(text, parent)
{
    installEventFilter(this);
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, Qt::yellow);
    setPalette(pal);
    setFont(kitFont(28));
    // The picture path is relative, so the tick depends on the program's working directory.
    setStyleSheet(QStringLiteral("QCheckBox::indicator {width: %1px; height: %2px;} "
                                 "QCheckBox::indicator:checked {border-image: url(./images/check.png);}")
                      .arg(32)
                      .arg(32));
}

// The filter sits on the box itself and runs before its own handling. A mouse toggle happens on
// release, so pressed_ is already true when toggled is emitted; a setChecked() from code does not
// set it.
bool CheckBox::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == this && e->type() == QEvent::MouseButtonPress) pressed_ = true;
    return QCheckBox::eventFilter(watched, e);
}

Label::Label(QWidget* parent, const QPixmap& picture) : QLabel(parent)
{
    setScaledContents(true);
    setPixmap(picture);
}

// The signal comes on the press, not on the release. The base class still uses the label
// afterwards, so a directly connected slot must not delete it at once; deleteLater() is the way.
void Label::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton) emit clicked();
    QLabel::mousePressEvent(e);
}

C_Slider::C_Slider(QWidget* parent) : QSlider(parent)
{
    setOrientation(Qt::Horizontal);
    setStyleSheet(
        QStringLiteral("QSlider{border-color: #bcbcbc;}QSlider::groove:horizontal {border: 1px solid #999999;height: 10px}") +
        QStringLiteral("QSlider::handle:horizontal {width: 8px;background: rgb(0, 160, 230); margin: -7px -7px -7px -7px;border-radius: 1px;}") +
        QStringLiteral("QSlider::sub-page:horizontal{background: qlineargradient(spread:pad, x1:0, y1:1, x2:0, y2:0, stop:0 #439cf3, stop:0.25 #439cf3, stop:0.5 #439cf3, stop:1 #439cf3);}") +
        QStringLiteral("QSlider::add-page:horizontal{background: qlineargradient(spread:pad, x1:0, y1:1, x2:0, y2:0, stop:0 #bcbcbc, stop:0.25 #bcbcbc, stop:0.5 #bcbcbc, stop:1 #bcbcbc);}"));
}

// The value follows the release position, with a strip of one fiftieth of the width at either end
// snapping to the limit. At width 400 the strip is 8 pixels: x = 395 gives the maximum, x = 5 the
// minimum, and x = 201 on a 0 to 100 range gives 50, rounded down. A release outside the widget
// lands on the nearer end. The product is computed in 64 bits because a wide range times the width
// can exceed an int.
void C_Slider::mouseReleaseEvent(QMouseEvent* e)
{
    const int w = width();
    if (w > 0) {
        const int edge = w / 50;
        const int x = qRound(e->localPos().x());
        int p = x;
        if (x > w - edge) p = w;
        else if (x < edge) p = 0;
        const long long span = static_cast<long long>(maximum()) - minimum();
        setValue(static_cast<int>(minimum() + span * p / w));
        emit cChgValue(value());
    }
    QSlider::mouseReleaseEvent(e);
}

ComboBox::ComboBox(QWidget* parent) : QComboBox(parent)
{
    installEventFilter(this);
    // Without focus, a tap here does not take it from a field being edited, whose focusOut would
    // otherwise run its range check.
    setFocusPolicy(Qt::NoFocus);
    setView(new QListView(this));
}

void ComboBox::changeEvent(QEvent* e)
{
    // The list that drops down reads as large as the box: left to itself it keeps the
    // application's small font (11 px items under a 32 px box).
    if (e->type() == QEvent::FontChange && view()) view()->setFont(font());
    QComboBox::changeEvent(e);
}

// clicked goes out before the base class handles the press and opens the list, so a directly
// connected slot can still refill the items in time.
bool ComboBox::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == this && e->type() == QEvent::MouseButtonPress) emit clicked();
    return QComboBox::eventFilter(watched, e);
}
