#include "widgets/edit.h"

#include "app/languagetable.h"
#include "platform/shellrunner.h"
#include "platform/tavv.h"
#include "widgets/keypads.h"
#include "widgets/kithost.h"
#include "widgets/kitstyle.h"
#include "widgets/kitlook.h"
#include "widgets/valuewidgets.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QTimeEdit>

#include <climits>

namespace {
const int kPasswordRow = 125;

// The keypad the field's mode asks for; null when it does not exist.
KeypadWidget* keypadOfMode(int mode)
{
    if (mode & 0x2) return charKeypad;
    return numberKeypad;
}

void hideKeypads()
{
    if (numberKeypad) numberKeypad->hide();
    if (charKeypad) charKeypad->hide();
}

// The key's digit, 0 when the key is not a decimal number.
int digitOfKey(const QString& key)
{
    bool ok = false;
    const int d = key.toInt(&ok, 10);
    return ok ? d : 0;
}
}  // namespace

int appendDigit(int value, int digit)
{
    const long long v = static_cast<long long>(value) * 10 + digit;
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

Edit::Edit(int mode, QWidget* parent, int kind) : QLineEdit(parent), mode_(mode)
{
    // The framed look is the kit's blue line-edit scheme.
    if (kind == 1) C_Type_COM::setLineEditScheme(this, 2);
    connect(this, &QLineEdit::textChanged, this, &Edit::SlotRange);
}

Edit::~Edit()
{
    // A field destroyed while it is the target (its window deleted with the keypad open) sends
    // the keypads home first, so that they outlive the window.
    if (kitHost().keypadTarget == this) {
        kitHost().keypadTarget = nullptr;
        hideKeypads();
    }
}

void Edit::setRange(int minimum, int maximum)
{
    minimum_ = minimum;
    maximum_ = maximum;
}

void Edit::setNumber(int v) { setText(QString::number(v)); }
void Edit::setNumber(double v) { setText(QString::number(v, 'g', 6)); }
int Edit::toInt() const { return text().toInt(); }
double Edit::toDouble() const { return text().toDouble(); }
void Edit::clearText() { setText(QString()); }

void Edit::appendKey(const QString& key, bool replace)
{
    const QByteArray latin = key.toLatin1();
    if (latin.isEmpty()) return;
    const QString ch(QChar(QLatin1Char(latin.at(0))));
    setText(replace ? ch : text() + ch);
    setCursorPosition(text().length());
}

void Edit::eraseLastChar(bool& becameEmpty)
{
    QString t = text();
    t.chop(1);
    setText(t);
    if (t.isEmpty()) becameEmpty = true;
    setCursorPosition(t.length());
}

void Edit::SlotRange(QString text)
{
    if (minimum_ == -1 || maximum_ == -1) return;
    if (minimum_ > maximum_) std::swap(minimum_, maximum_);
    bool ok = false;
    const int v = text.toInt(&ok, 10);
    if (!ok) return;
    const int clamped = qBound(minimum_, v, maximum_);
    // A number in range stays as typed (leading zeros of an address octet included).
    if (clamped != v) setText(QString::number(clamped));
}

bool Edit::event(QEvent* e)
{
    if (ensureKeypads()) return QLineEdit::event(e);

    switch (e->type()) {
    case QEvent::FocusIn:
        if (echoMode() == QLineEdit::Password) {
            clear();
            clearFocus();
            setPlaceholderText(LanguageTable[kPasswordRow * 4 + languageIndex]);
        }
        kitHost().keypadTarget = this;
        break;
    case QEvent::FocusOut:
        kitHost().keypadTarget = nullptr;
        hideKeypads();
        break;
    case QEvent::MouseButtonRelease:
        if (kitHost().keypadTarget) openKeypad();
        break;
    default:
        break;
    }
    return QLineEdit::event(e);
}

namespace {
QRect globalRect(const QWidget* w) { return QRect(w->mapToGlobal(QPoint(0, 0)), w->size()); }

// A keypad opened for a field of a dialog window stands beside or below the dialog, inside the
// screen, where it covers neither the field nor any of the dialog's buttons: inside the dialog it
// covered Cancel and half of Confirm of the login box. Tried in this order: below the dialog,
// above it, right of it, left of it, and below the dialog's lowest button (over the dialog's
// bottom margin, the only place a 1024 x 768 screen leaves around a 750 x 370 box). False when
// none of them keeps the buttons clear; the keypad is then placed inside the dialog as usual.
bool placeBesideDialog(KeypadWidget* keypad, const QWidget* field, QDialog* dialog)
{
    const QRect screen(0, 0, gShowW, gShowH);
    const QRect box = globalRect(dialog);
    const QRect fieldRect = globalRect(field);
    QVector<QRect> keepClear{fieldRect};
    int lowestButton = box.top();
    for (const QAbstractButton* b : dialog->findChildren<QAbstractButton*>()) {
        if (!b->isVisibleTo(dialog) || keypad->isAncestorOf(b)) continue;
        keepClear << globalRect(b);
        lowestButton = qMax(lowestButton, globalRect(b).bottom() + 1);
    }
    const QSize k = keypad->size();
    const int x = qMax(0, qMin(fieldRect.x(), screen.width() - k.width()));
    const int y = qMax(0, qMin(fieldRect.y(), screen.height() - k.height()));
    const QPoint candidates[] = {{x, box.bottom() + 1 + 5}, {x, box.top() - 5 - k.height()},
                                 {box.right() + 1 + 5, y}, {box.left() - 5 - k.width(), y},
                                 {x, qMax(lowestButton + 5, screen.height() - k.height())},
                                 {x, lowestButton + 5}};
    for (const QPoint& c : candidates) {
        const QRect r(c, k);
        if (!screen.contains(r)) continue;
        bool clear = true;
        for (const QRect& other : keepClear) clear = clear && !r.intersects(other);
        if (!clear) continue;
        // A window of its own above the dialog; as the dialog's child it is not blocked by it.
        keypad->moveInto(dialog, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
        keypad->move(c);
        return true;
    }
    return false;
}
}  // namespace

QRect Edit::shownBox(const QWidget* host) const
{
    // A field that draws nowhere itself (a slider's) names the box shown for it, in its parent.
    const QVariant named = property("keypadBox");
    const QRect inParent = named.isValid() ? named.toRect() : geometry();
    const QWidget* parent = parentWidget();
    if (!parent || !host || parent == host) return inParent;
    return QRect(parent->mapTo(host, inParent.topLeft()), inParent.size());
}

void Edit::openKeypad()
{
    int x = this->x();
    int top = y() + height() + 5;

    KeypadWidget* keypad = keypadOfMode(mode_);
    if (!keypad) return;
    if (!(mode_ & 0x2) && numberKeypad) numberKeypad->eraseAll();

    QWidget* host = parentWidget();
    const int steps = (mode_ & 0x8) ? 1 : ((mode_ & 0x10) ? 2 : 0);
    for (int i = 0; i < steps && host && host->parentWidget(); ++i) {
        x += host->x();
        top += host->y();
        host = host->parentWidget();
    }

    auto* dialog = qobject_cast<QDialog*>(host);
    if (dialog && dialog->isWindow() && placeBesideDialog(keypad, this, dialog)) {
        keypad->show();
        keypad->raise();
        return;
    }

    if (top + keypad->height() >= gShowH - 49) top = top - keypad->height() - 45;

    if (host) {
        keypad->moveInto(host, keypad->windowFlags() & ~(Qt::WindowType_Mask | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus));
        if (x + keypad->width() > host->width()) x = host->width() - keypad->width();
        if (top + keypad->height() > host->height()) top = host->height() - keypad->height();
        // The box the digits appear in stays in sight: kept inside the host, the keypad came to
        // lie over it (the ROI panel's middle slider, a card dialog's address boxes at 1024 x
        // 768), and what was typed could not be seen. Above, below, right and left of the box
        // are tried then, each kept inside the host.
        const QRect box = shownBox(host);
        const QSize k = keypad->size();
        auto inHost = [&](QPoint p) {
            return QPoint(qBound(0, p.x(), qMax(0, host->width() - k.width())), qBound(0, p.y(), qMax(0, host->height() - k.height())));
        };
        const QPoint tries[] = {{x, top}, {x, box.top() - 5 - k.height()}, {x, box.bottom() + 1 + 5},
                                {box.right() + 1 + 5, top}, {box.left() - 5 - k.width(), top}};
        for (const QPoint& t : tries) {
            const QPoint p = inHost(t);
            if (!QRect(p, k).intersects(box)) {
                x = p.x();
                top = p.y();
                break;
            }
        }
    }
    keypad->move(x, top);
    keypad->show();
    // Above the host's other children, also those made after the keypad moved in.
    keypad->raise();
}

void Edit::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == 46 || e->key() == 13) emit sig_Dot();
    if (e->key() == Qt::Key_Return) {
        if (charKeypad && charKeypad->isVisible()) {
            charKeypad->HideUpdate();
        } else if (numberKeypad && numberKeypad->isVisible()) {
            numberKeypad->HideUpdate();
        } else {
            QMouseEvent release(QEvent::MouseButtonRelease, QPointF(0, 0), Qt::LeftButton, Qt::NoButton,
                                Qt::NoModifier);
            QApplication::sendEvent(this, &release);
        }
    }
    QLineEdit::keyPressEvent(e);
}

// ---------------------------------------------------------------------------------------------

UnitEdit::UnitEdit(int mode, const QString& unit, QWidget* owner) : Edit(mode, owner, 1)
{
    if (!unit.isEmpty()) {
        unitLabel_ = new QLabel(this);
        unitLabel_->setFixedSize(unit.length() * unitPixelSize_ + 10, 50);
        unitLabel_->setText(unit);
        unitLabel_->setFont(kitFont(unitPixelSize_));
        unitLabel_->setAlignment(Qt::AlignCenter);
        QMargins m = textMargins();
        m.setRight(unitLabel_->width());
        setTextMargins(m);
        connect(this, &QLineEdit::textChanged, this, &UnitEdit::ChangeLabelP);
        auto* box = new QHBoxLayout(this);
        box->addStretch();
        box->addWidget(unitLabel_);
        box->setSpacing(0);
        box->setContentsMargins(0, 0, 0, 0);
    }
    setFocusPolicy(Qt::StrongFocus);
    setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
}

void UnitEdit::ChangeLabelP(QString text)
{
    if (!unitLabel_) return;
    // The unit follows the centred number.
    unitX_ = (width() - unitLabel_->width() + static_cast<int>(unitPixelSize_ * text.length() * 0.5)) / 2;
    unitLabel_->move(unitX_, 1);
}

void UnitEdit::focusInEvent(QFocusEvent* e) { Edit::focusInEvent(e); }

void UnitEdit::focusOutEvent(QFocusEvent* e)
{
    // The owner checks its range before the field's own focus-out handling.
    emit focusOut();
    Edit::focusOutEvent(e);
}

EditParam::EditParam(int mode, const QString& unit, EditBox* owner) : UnitEdit(mode, unit, owner), owner_(owner) {}

// The typed digits are collected as they come and shown as typed; the box clamps once, when the
// keypad confirms or the field loses the focus. Clamping after every digit would make any number
// above a minimum of 10 or more impossible to type (on 30..9999 the first digit of 60 became 30).
void EditParam::appendKey(const QString& key, bool replace)
{
    const int d = digitOfKey(key);
    owner_->setInputValue(replace ? d : appendDigit(owner_->value(), d));
    owner_->setValue();
}

void EditParam::eraseLastChar(bool&)
{
    owner_->setInputValue(owner_->value() / 10);
    owner_->setValue();
}

EditTempParam::EditTempParam(int mode, const QString& unit, EditTempBox* owner)
    : UnitEdit(mode, unit, owner), owner_(owner)
{
}

void EditTempParam::appendKey(const QString& key, bool replace)
{
    // No clamping here: the box clamps both bounds when the field loses the focus.
    const int d = digitOfKey(key);
    if (this == owner_->upperField())
        owner_->setUpperValue(replace ? d : appendDigit(owner_->upperValue(), d));
    else
        owner_->setLowerValue(replace ? d : appendDigit(owner_->lowerValue(), d));
}

// ---------------------------------------------------------------------------------------------

EditIP::EditIP(const QString& caption, QWidget* parent) : QWidget(parent), textColor_(Qt::yellow)
{
    setFixedHeight(80);
    const QFont font = kitFont(30, "wenquanyi");
    setFont(font);
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, textColor_);

    auto* layout = new QHBoxLayout(this);
    layout->setMargin(0);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    caption_ = new QLabel(this);
    caption_->setPalette(pal);
    caption_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // A caption longer than its 160 pixels ("server address:") is wrapped or set smaller, whole.
    caption_->setFixedSize(160, 80);
    kitFitCaption(caption_, caption, font.pixelSize() > 0 ? font.pixelSize() : 30);

    for (auto& dot : dots_) {
        dot = new QLabel(QStringLiteral("."), this);
        dot->setFont(font);
        dot->setPalette(pal);
        dot->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
    }
    for (auto& field : octets_) {
        field = new Edit(9, this, 1);
        field->setFont(font);
        field->setFixedSize(80, 50);
        field->setRange(0, 255);
        connect(field, &QLineEdit::textChanged, this, [this] { emit textchange(text()); });
    }
    connect(octets_[0], &Edit::sig_Dot, this, &EditIP::SlotPressDot_0);
    connect(octets_[1], &Edit::sig_Dot, this, &EditIP::SlotPressDot_1);
    connect(octets_[2], &Edit::sig_Dot, this, &EditIP::SlotPressDot_2);

    layout->addWidget(caption_, 10);
    for (int i = 0; i < 4; ++i) {
        layout->addWidget(octets_[i], 5);
        if (i < 3) layout->addWidget(dots_[i], 0);
    }
}

QString EditIP::text()
{
    QStringList parts;
    for (Edit* field : octets_) {
        QString t = field->text();
        t.remove(QLatin1Char('.'));
        bool ok = false;
        t.toUInt(&ok, 10);
        parts << ((t.isEmpty() || !ok) ? QStringLiteral("0") : t);
    }
    address_ = parts.join(QLatin1Char('.'));
    return address_;
}

void EditIP::setText(const QString& address)
{
    int field = 0;
    QString part;
    for (const QChar c : address) {
        if (c == QLatin1Char('.')) {
            if (field < 3) ++field;
            part.clear();
        } else {
            part += c;
        }
        octets_[field]->setText(part);
    }
}

void EditIP::SlotPressDot_0()
{
    octets_[1]->setText(QStringLiteral("0"));
    octets_[1]->setFocus(Qt::OtherFocusReason);
}

void EditIP::SlotPressDot_1()
{
    octets_[2]->setText(QStringLiteral("0"));
    octets_[2]->setFocus(Qt::OtherFocusReason);
}

void EditIP::SlotPressDot_2()
{
    octets_[3]->setText(QStringLiteral("0"));
    octets_[3]->setFocus(Qt::OtherFocusReason);
}

// ---------------------------------------------------------------------------------------------

EditDateTime::EditDateTime(const QString& caption, QWidget* parent)
    : QWidget(parent), stored_(std::make_unique<QDateTime>(QDateTime::currentDateTime()))
{
    setFixedHeight(80);
    const QFont font = kitFont(30, "wenquanyi");
    setFont(font);
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, Qt::yellow);
    setPalette(pal);

    caption_ = new QLabel(caption, this);
    caption_->setFont(font);
    caption_->setPalette(pal);
    caption_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    const QString arrows = QStringLiteral(
        "%2::up-button{subcontrol-origin:border;subcontrol-position:right;image: url(./images/right.png);"
        "width: %1px;height: %1px;}%2::down-button {subcontrol-origin:border;subcontrol-position:left;"
        "image: url(./images/left.png);width: %1px;height: %1px;}");

    date_ = new QDateEdit(this);
    date_->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    date_->setFont(font);
    date_->setFixedSize(330, 60);
    date_->setAlignment(Qt::AlignCenter);
    date_->setStyleSheet(arrows.arg(60).arg(QStringLiteral("QDateEdit")));

    time_ = new QTimeEdit(this);
    time_->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    time_->setFont(font);
    time_->setFixedSize(330, 60);
    time_->setAlignment(Qt::AlignCenter);
    time_->setStyleSheet(arrows.arg(60).arg(QStringLiteral("QTimeEdit")));

    auto* grid = new QGridLayout(this);
    grid->addWidget(caption_, 0, 0);
    grid->addWidget(date_, 0, 1);
    grid->addWidget(time_, 0, 2);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(10);
    grid->setSizeConstraint(QLayout::SetFixedSize);
}

EditDateTime::~EditDateTime() = default;

void EditDateTime::setCurrent()
{
    const QDateTime now = QDateTime::currentDateTime();
    date_->setDate(now.date());
    time_->setTime(now.time());
}

void EditDateTime::applyTime()
{
    stored_->setDate(date_->date());
    stored_->setTime(time_->time());
    const QString text = stored_->toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    // Each program gets at most 3 s: a clock that hangs must not freeze the screen. What they
    // report is not looked at; a refused change simply leaves the clock as it was.
    ShellRunner& shell = ShellRunner::instance();
    shell.run(QStringLiteral("timeout 3 date -s %1").arg(shellQuote(text)));
    shell.run(QStringLiteral("timeout 3 hwclock --systohc"));
}
