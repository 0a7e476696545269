/*
 * Builds the two shared keypads and turns key presses into changes of the field that
 * kitHost().keypadTarget names at that moment; without a target the typing and erasing keys do
 * nothing. Digits go through the field's own appendKey() and eraseLastChar(), so a number field
 * can change its value, while the character keyboard rewrites the field's text directly. What a
 * key types is read from its caption when it is pressed, so shuffling, capitals and symbols need
 * no more than new captions. Showing a keypad resets its captions; hiding it detaches it from its
 * host.
 */
#include "widgets/keypads.h"

#include "app/stationport.h"
#include "widgets/kitlook.h"

#include "app/languagetable.h"
#include "widgets/edit.h"
#include "widgets/kithost.h"
#include "widgets/valuewidgets.h"

#include <QButtonGroup>
#include <QHideEvent>
#include <QPainter>
#include <QPaintEvent>

#include <cstdlib>
#include <sys/time.h>

// Both are null until ensureKeypads() runs. The destructors set them back to null, so a later
// ensureKeypads() makes a new instance instead of using a dangling pointer.
NumberInput* numberKeypad = nullptr;
NumCharInput* charKeypad = nullptr;

namespace {
// Row numbers for kitText(). The Lower/Capital and Symbol/Character texts also serve as state: the
// slots compare a key's caption with them to learn which layout is showing, so the two texts of a
// pair must differ in each language.
const int kRowConfirm = 121;
const int kRowBs = 157;
const int kRowLower = 158;
const int kRowCapital = 159;
const int kRowSymbol = 441;
const int kRowCharacter = 442;

const QString& row(int r) { return kitText(r); }

void paintKeypad(QWidget* w, QPaintEvent* e)
{
    QPainter p(w);
    // Alpha 200 of 255 lets the host show through slightly. Only the exposed area is filled, while
    // the frame is drawn at full size and clipped by the painter.
    p.fillRect(e->rect(), QBrush(QColor(255, 251, 240, 200)));
    p.setPen(QColor(QStringLiteral("#191532")));
    p.setBrush(Qt::NoBrush);
    p.drawRect(0, 0, w->width() - 1, w->height() - 1);
}

// A keypad that an edit field moved into its window goes back to having no parent when it is
// hidden by itself or with that window, so that the window's destruction does not take it along.
// A spontaneous hide (the window system unmapping the screen) is not a close and keeps it there.
void returnHome(QWidget* keypad, QHideEvent* e)
{
    if (e->spontaneous() || !keypad->parentWidget()) return;
    // The type bits are cleared but the hints stay. The parent is now null, so the next moveInto()
    // with a host does not take its early return.
    keypad->setParent(nullptr, keypad->windowFlags() & ~Qt::WindowType_Mask);
}

// Every press and release on a keypad stays with it, also in the gaps between the keys and on its
// frame: passed on, a tap between two keys reached the login box behind the keypad, whose release
// handler submits the half-typed password.
void keepTaps(QWidget* keypad)
{
    keypad->setAttribute(Qt::WA_NoMousePropagation);
    // Shown beside a dialog as a window of its own, it must never take the focus from the field.
    keypad->setAttribute(Qt::WA_ShowWithoutActivating);
}

ColorButton* makeKey(QWidget* keypad, const QString& text, int x, int y, int w, int h)
{
    auto* key = new ColorButton(text, keypad, 3);
    key->setGeometry(x, y, w, h);
    // A key that accepted the focus would pull it off the field being typed into.
    key->setFocusPolicy(Qt::NoFocus);
    return key;
}
}  // namespace

void KeypadWidget::moveInto(QWidget* host, Qt::WindowFlags flags)
{
    // setParent() hides a widget even when nothing changes, so an unchanged host and flags leave a
    // visible keypad alone. After a real move the caller has to show the keypad again.
    if (parentWidget() == host && windowFlags() == flags) return;
    if (isWindow() && windowHandle()) destroy();
    setParent(host, flags);
}

bool ensureKeypads()
{
    bool created = false;
    if (!numberKeypad) {
        numberKeypad = new NumberInput;
        created = true;
    }
    if (!charKeypad) {
        charKeypad = new NumCharInput;
        created = true;
    }
    return created;
}

// ---------------------------------------------------------------------------------------------

NumberInput::NumberInput(QWidget* parent) : KeypadWidget(parent)
{
    setWindowFlags(Qt::CustomizeWindowHint);
    setGeometry(0, 0, 427, 230);
    setFocusPolicy(Qt::NoFocus);
    keepTaps(this);

    group_ = new QButtonGroup(this);
    // Four columns, 106 px apart, and rows 76 px apart. Position 9 lies in column 1 of row 2, at x
    // 111 and y 157, and its digit is (9 + 1) % 10 = 0; erase and confirm fill the last two places
    // of that row.
    for (int k = 0; k < 10; ++k) {
        keys_[k] = makeKey(this, QString::number((k + 1) % 10), 5 + 106 * (k % 4), 5 + 76 * (k / 4), 100, 70);
        // The id is the key's position, not its digit; the two differ once the digits are
        // shuffled.
        group_->addButton(keys_[k], k);
    }
    bs_ = makeKey(this, row(kRowBs), 5 + 106 * 2, 5 + 76 * 2, 100, 70);
    confirm_ = makeKey(this, row(kRowConfirm), 5 + 106 * 3, 5 + 76 * 2, 100, 70);
    connect(group_, &QButtonGroup::idClicked, this, &NumberInput::setContent);
    connect(confirm_, &QAbstractButton::clicked, this, &NumberInput::HideUpdate);
    connect(bs_, &QAbstractButton::clicked, this, &NumberInput::eraseContent);
}

NumberInput::~NumberInput()
{
    if (numberKeypad == this) numberKeypad = nullptr;
}

int NumberInput::digitOfDraw(long draw)
{
    // Multiplying by 10.0 works in floating point, so a large draw cannot overflow a 32-bit long.
    // A draw of 1073741823 gives 4.99… and so 4; the largest, 2147483647, gives exactly 10 and is
    // turned into -1.
    const int digit = static_cast<int>(draw * 10.0 / 2147483647.0);
    return (digit >= 0 && digit <= 9) ? digit : -1;
}

QVector<int> NumberInput::shuffledDigits()
{
    QVector<int> digits;
    bool used[10] = {};
    // Seeded with the microseconds before every draw; a draw within the same microsecond repeats
    // the one before and is simply drawn again. The bound only guards against a clock that
    // stands still: the missing digits are then appended in order.
    for (long attempts = 0; digits.size() < 10 && attempts < 10000000; ++attempts) {
        timeval tv {};
        gettimeofday(&tv, nullptr);
        // This reseeds the process-wide rand(), so other code that uses it continues from this
        // seed.
        srand(static_cast<unsigned>(tv.tv_usec));
        const int d = digitOfDraw(rand());
        if (d < 0 || used[d]) continue;
        used[d] = true;
        digits.append(d);
    }
    // If the loop had stopped with only 3 and 7 drawn, the result would be 3, 7, 0, 1, 2, 4, 5, 6,
    // 8, 9: still a full permutation, as showEvent() needs when it reads ten entries.
    for (int d = 0; d < 10 && digits.size() < 10; ++d) {
        if (!used[d]) digits.append(d);
    }
    return digits;
}

void NumberInput::setContent(int id)
{
    Edit* target = kitHost().keypadTarget;
    if (!target || id < 0 || id > 9) return;
    // The first digit after a clear replaces the old content and the following ones are appended.
    // Showing or hiding the keypad does not touch replaceNext_.
    target->appendKey(keys_[id]->text(), replaceNext_);
    replaceNext_ = false;
}

void NumberInput::eraseContent()
{
    Edit* target = kitHost().keypadTarget;
    if (!target) return;
    // The flag is passed by reference: the field reports here that it became empty, and the next
    // digit then replaces.
    target->eraseLastChar(replaceNext_);
}

void NumberInput::eraseAll()
{
    Edit* target = kitHost().keypadTarget;
    if (!target) return;
    target->setText(QString());
    target->setCursorPosition(0);
    // Emptying the text need not reset a value kept outside it, as in an EditBox, so the next
    // digit has to replace instead of being appended to the old number.
    replaceNext_ = true;
}

void NumberInput::HideUpdate()
{
    if (isVisible()) {
        hide();
        stationPort().repaint(-1);
    }
    // At the login box, confirm only asks for the password check: the field keeps its focus and
    // confirmed() is not emitted.
    if (kitHost().loginBoxVisible()) {
        emit chkpassword();
        return;
    }
    if (Edit* target = kitHost().keypadTarget) {
        // Dropping the focus first lets the field's focus-out handling, such as a range check, run
        // before confirmed() is emitted. The local pointer still names the field if that handling
        // changes the keypad target.
        target->clearFocus();
        emit confirmed(target);
    }
}

void NumberInput::paintEvent(QPaintEvent* e) { paintKeypad(this, e); }

void NumberInput::showEvent(QShowEvent* e)
{
    Edit* target = kitHost().keypadTarget;
    // A password field gets a new digit order at each showing; any other field gets 1 to 9 and 0
    // back, which undoes an earlier shuffle.
    if (target && target->echoMode() == QLineEdit::Password) {
        const QVector<int> digits = shuffledDigits();
        for (int k = 0; k < 10; ++k) keys_[k]->setText(QString::number(digits[k]));
    } else {
        for (int k = 0; k < 10; ++k) keys_[k]->setText(QString::number((k + 1) % 10));
    }
    // Texts of the current language, also after the language was changed.
    bs_->setText(row(kRowBs));
    confirm_->setText(row(kRowConfirm));
    QWidget::showEvent(e);
}

void NumberInput::hideEvent(QHideEvent* e)
{
    QWidget::hideEvent(e);
    returnHome(this, e);
}

// ---------------------------------------------------------------------------------------------

NumCharInput::NumCharInput(QWidget* parent) : KeypadWidget(parent)
{
    setWindowFlags(Qt::CustomizeWindowHint);
    // Has to come before the keys are made, since the right-hand ones are placed from width().
    setGeometry(0, 0, 785, 295);
    setFocusPolicy(Qt::NoFocus);
    keepTaps(this);

    group_ = new QButtonGroup(this);
    struct RowSpec {
        const char* text;
        int y;
        int x;
    };
    // The trailing blank of each literal is not a key.
    const RowSpec rows[4] = {{"1234567890_ ", 10, 10}, {"qwertyuiop ", 80, 42}, {"asdfghjkl ", 150, 62},
                             {"zxcvbnm ", 220, 106}};
    // Ids run on across the rows: 0-10 digits and underscore, 11-20, 21-29 and 30-36 letters.
    // setLetterLabels() and the enum starting at 37 rely on this numbering.
    int id = 0;
    for (const RowSpec& r : rows) {
        const int n = static_cast<int>(qstrlen(r.text)) - 1;
        for (int i = 0; i < n; ++i, ++id) {
            keys_[id] = makeKey(this, QString(QLatin1Char(r.text[i])), r.x + 70 * i, r.y, 65, 65);
            group_->addButton(keys_[id], id);
        }
    }
    // These four stay out of group_, so setContent() does not type their captions.
    keys_[SymbolKey] = makeKey(this, row(kRowSymbol), width() - 90, 150, 80, 65);
    keys_[CapsKey] = makeKey(this, row(kRowLower), 10, 220, 80, 65);
    keys_[BsKey] = makeKey(this, row(kRowBs), width() - 180, 220, 80, 65);
    keys_[ConfirmKey] = makeKey(this, row(kRowConfirm), width() - 90, 220, 80, 65);

    connect(group_, &QButtonGroup::idClicked, this, &NumCharInput::setContent);
    connect(keys_[SymbolKey], &QAbstractButton::clicked, this, &NumCharInput::SlotChgChar_Punc);
    connect(keys_[CapsKey], &QAbstractButton::clicked, this, &NumCharInput::SlotCap);
    connect(keys_[BsKey], &QAbstractButton::clicked, this, &NumCharInput::eraseContent);
    connect(keys_[ConfirmKey], &QAbstractButton::clicked, this, &NumCharInput::HideUpdate);
}

NumCharInput::~NumCharInput()
{
    if (charKeypad == this) charKeypad = nullptr;
}

void NumCharInput::setLetterLabels(const char* row1, const char* row2, const char* row3)
{
    // Starts behind the top row, which keeps its captions. The rows are laid end to end, so they
    // must hold 10, 9 and 7 characters plus the dropped blank; a shorter one would shift all that
    // follow. The limit of 36 protects the control keys.
    int id = 11;
    for (const char* r : {row1, row2, row3}) {
        const int n = static_cast<int>(qstrlen(r)) - 1;
        for (int i = 0; i < n && id <= 36; ++i, ++id) keys_[id]->setText(QString(QLatin1Char(r[i])));
    }
}

void NumCharInput::SlotChgChar_Punc()
{
    // This caption names the layout that the next press brings: the Symbol text means that letters
    // are showing. Coming back from the symbols gives small letters, whatever the case was before.
    if (keys_[SymbolKey]->text() == row(kRowSymbol)) {
        setLetterLabels("-=[]\\;',./ ", "@#$%^?*() ", "`~!{}:\" ");
        keys_[SymbolKey]->setText(row(kRowCharacter));
        keys_[CapsKey]->setText(row(kRowLower));
    } else {
        setLetterLabels("qwertyuiop ", "asdfghjkl ", "zxcvbnm ");
        keys_[SymbolKey]->setText(row(kRowSymbol));
        keys_[CapsKey]->setText(row(kRowLower));
    }
}

void NumCharInput::SlotCap()
{
    // Unlike the symbol key, this caption names the current case. The symbol layout also sets it
    // to the Lower text, so a press there leads straight to capitals.
    if (keys_[CapsKey]->text() == row(kRowLower)) {
        setLetterLabels("QWERTYUIOP ", "ASDFGHJKL ", "ZXCVBNM ");
        keys_[SymbolKey]->setText(row(kRowSymbol));
        keys_[CapsKey]->setText(row(kRowCapital));
    } else {
        setLetterLabels("qwertyuiop ", "asdfghjkl ", "zxcvbnm ");
        keys_[SymbolKey]->setText(row(kRowSymbol));
        keys_[CapsKey]->setText(row(kRowLower));
    }
}

void NumCharInput::setContent(int id)
{
    Edit* target = kitHost().keypadTarget;
    if (!target || id < 0 || id > 36) return;
    const QByteArray latin = keys_[id]->text().toLatin1();
    if (latin.isEmpty()) return;
    // Appends at the end wherever the cursor stands, and bypasses appendKey().
    target->setText(target->text() + QLatin1Char(latin.at(0)));
    target->setCursorPosition(target->text().length());
}

void NumCharInput::eraseContent()
{
    Edit* target = kitHost().keypadTarget;
    if (!target) return;
    QString t = target->text();
    t.chop(1);
    target->setText(t);
    target->setCursorPosition(qMax(0, t.length() - 1));
}

void NumCharInput::HideUpdate()
{
    if (!isVisible()) return;
    // Read before hide(), because hideEvent() takes the parent away.
    QWidget* host = parentWidget();
    hide();
    if (host) host->update();
}

void NumCharInput::paintEvent(QPaintEvent* e) { paintKeypad(this, e); }

void NumCharInput::showEvent(QShowEvent* e)
{
    keys_[BsKey]->setText(row(kRowBs));
    keys_[ConfirmKey]->setText(row(kRowConfirm));
    // The Character text makes the call below take its letters branch, so the keyboard opens with
    // small letters. Setting the captions anew also keeps the comparisons valid after a change of
    // language.
    keys_[SymbolKey]->setText(row(kRowCharacter));
    keys_[CapsKey]->setText(row(kRowLower));
    SlotChgChar_Punc();
    QWidget::showEvent(e);
}

void NumCharInput::hideEvent(QHideEvent* e)
{
    QWidget::hideEvent(e);
    returnHome(this, e);
}
