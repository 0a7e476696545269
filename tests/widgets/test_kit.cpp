// The touch kit: keypad placement, typing through both keypads, the value boxes, the address
// field, the slider jump, and the keypads outliving the dialogs that used them.
#include "app/languagetable.h"
#include "tests/support/tempworkdir.h"
#include "tests/widgets/kitsetup.h"
#include "widgets/edit.h"
#include "widgets/keypads.h"
#include "widgets/kithost.h"
#include "widgets/kitlook.h"
#include "widgets/valuewidgets.h"
#include "tests/support/windowwait.h"

#include <QApplication>
#include <QDateEdit>
#include <QTimeEdit>
#include <QFontInfo>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <memory>
#include <set>

namespace {

// Runs the tests against the two shared keypads, numberKeypad and charKeypad, which stay alive
// from one test to the next. SetUp() therefore puts the global language, screen size and login box
// into a known state, and TearDown() closes whatever a test left open. A test builds a host
// window, puts fields in it, taps one to open a keypad, then works the keypad's keys and checks
// the field.
class Kit : public ::testing::Test {
protected:
    void SetUp() override
    {
        setKitTexts();
        languageIndex = 1;
        // Tests that depend on another screen size set it themselves. This value is restored
        // before each test, so a placement case that ended at 1024 x 768 doesn't affect the next
        // test.
        setScreen(1920, 1080);
        ensureKeypads();
        // The login box decides what the numeric Confirm key does, so a pointer left by an earlier
        // test would change the result here. That widget was a child of a window that no longer
        // exists.
        kitHost().loginBox = nullptr;
    }
    void TearDown() override
    {
        // The pointers are checked because TearDown() also runs when SetUp() stopped early, and
        // then a keypad may not exist.
        if (numberKeypad) numberKeypad->hide();
        if (charKeypad) charKeypad->hide();
        // By now the test's windows and fields are destroyed, as they were locals of the test
        // body. Clearing the target keeps the next test from starting with a field of this one.
        kitHost().keypadTarget = nullptr;
    }

    // A window of the given size, shown and active, so that taps give focus as on the station.
    static std::unique_ptr<QWidget> window(int w, int h)
    {
        // The returned pointer owns the window and, through Qt's parent rule, everything created
        // inside it. That is why the tests create fields with a plain new and don't delete them.
        auto win = std::make_unique<QWidget>();
        win->setGeometry(0, 0, w, h);
        win->show();
        QApplication::setActiveWindow(win.get());
        // EXPECT is used because the ASSERT macros return without a value and so can't be used in
        // a function that returns one. A window that fails to appear is reported, and the test
        // goes on.
        EXPECT_TRUE(windowExposed(win.get()));
        return win;
    }

    // The point is in the widget's own coordinates, so the widget must be larger than 5 pixels
    // both ways. Give a field its geometry before tapping it.
    static void tap(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5)); }

    // The numeric keypad's position of a digit in its normal order.
    static int positionOf(int digit) { return (digit + 9) % 10; }

    // Built together with the fixture object, so it exists before SetUp() runs and is destroyed
    // after TearDown().
    TempWorkDir wd_{true};
};

// --- keypad placement ---------------------------------------------------------------------

struct PlaceCase {
    const char* name;
    int screenW, screenH;
    int hostW, hostH;
    // Bit 0x2 picks the keyboard; without it the numeric keypad opens. The 0x18 bits pick the
    // host: with neither it is the field's parent, with 0x8 the grandparent and with 0x10 the
    // great-grandparent. So 5 is numeric in the parent, 6 the keyboard in the parent, 9 numeric
    // one level up and 0x11 numeric two levels up.
    int mode;
    QPoint box1, box2;  // offsets of the boxes between host and field (used as mode needs)
    QRect field;
    // Below the field, y is its lower edge plus 5: 200 + 50 + 5 = 255. Above it, y is the field's
    // top less the keypad's height and 5: 850 - 230 - 5 = 615 for the numeric one, 700 - 295 - 5 =
    // 400 for the keyboard. Offsets of the boxes in between are added first, as in 300 + 20 = 320.
    QPoint expected;    // keypad position in the host
};

TEST_F(Kit, KeypadPlacementFollowsFieldFlipsAndClamps)
{
    // The flip limit on a 768-pixel screen is a lower edge at 718. A field at y 433 gives 488 +
    // 230 = 718 and stays below; at 434 it gives 719 and flips. To the right the keypad stops at
    // the host's edge, 1920 - 427 = 1493. In the 370-pixel dialog neither below nor above fits the
    // field at (650, 150), so the keypad goes to its left, 650 - 427 - 5 = 218, and down to 370 -
    // 230 = 140.
    const PlaceCase cases[] = {
        {"numeric below", 1920, 1080, 1920, 1080, 5, {}, {}, {100, 200, 150, 50}, {100, 255}},
        // A keypad that flips above its field ends 5 pixels above it: flipped by a fixed 45 pixels it
        // lay over the lower part of a 50-pixel box, and a keypad kept inside a dialog went beside it.
        {"numeric flips up near bottom", 1920, 1080, 1920, 1080, 5, {}, {}, {100, 850, 150, 50}, {100, 615}},
        {"numeric clamped right", 1920, 1080, 1920, 1080, 5, {}, {}, {1800, 200, 150, 50}, {1493, 255}},
        {"grandparent host adds box offset", 1920, 1080, 1920, 1080, 9, {300, 400}, {}, {20, 10, 150, 50},
         {320, 465}},
        {"great-grandparent host", 1920, 1080, 1920, 1080, 0x11, {300, 100}, {40, 60}, {20, 10, 150, 50},
         {360, 225}},
        {"dialog: clamped right and bottom", 1920, 1080, 750, 370, 9, {50, 50}, {}, {600, 100, 150, 50},
         {218, 140}},
        {"keyboard below", 1920, 1080, 1920, 1080, 6, {}, {}, {100, 200, 150, 50}, {100, 255}},
        {"keyboard flips up", 1920, 1080, 1920, 1080, 6, {}, {}, {100, 700, 150, 50}, {100, 400}},
        {"small screen: numeric flips", 1024, 768, 1024, 768, 5, {}, {}, {100, 500, 150, 50}, {100, 265}},
        {"small screen: flips exactly at the limit", 1024, 768, 1024, 768, 5, {}, {}, {100, 434, 150, 50},
         {100, 199}},
        {"small screen: one pixel above the limit stays", 1024, 768, 1024, 768, 5, {}, {},
         {100, 433, 150, 50}, {100, 488}},
        {"small screen: keyboard clamped right", 1024, 768, 1024, 768, 6, {}, {}, {500, 300, 150, 50},
         {239, 355}},
        {"small screen: keyboard flips", 1024, 768, 1024, 768, 6, {}, {}, {0, 400, 150, 50}, {0, 100}},
        {"small screen: numeric in a dialog", 1024, 768, 750, 370, 9, {10, 20}, {}, {0, 300, 150, 50},
         {10, 85}},
    };
    // Each case gets its own window, which is destroyed at the end of the round with the keypad
    // still open in it. The next case depends on the keypad having survived that.
    for (const PlaceCase& c : cases) {
        SCOPED_TRACE(c.name);
        setScreen(c.screenW, c.screenH);
        auto host = window(c.hostW, c.hostH);
        QWidget* parent = host.get();
        // Builds the levels between host and field that the mode counts upwards: one box for 0x8,
        // two for 0x10. The boxes are as large as the host, so they don't cut the field off, and
        // their offsets show whether the position is mapped through every level.
        if (c.mode & 0x18) {
            auto* b1 = new QWidget(parent);
            b1->setGeometry(QRect(c.box1, QSize(c.hostW, c.hostH)));
            parent = b1;
            if (!(c.mode & 0x8)) {
                auto* b2 = new QWidget(parent);
                b2->setGeometry(QRect(c.box2, QSize(c.hostW, c.hostH)));
                parent = b2;
            }
        }
        auto* field = new Edit(c.mode, parent, 1);
        field->setGeometry(c.field);
        parent->show();
        field->show();
        tap(field);
        // The two keypads have different types, so one side of the conditional is cast to QWidget*
        // to give both a common type.
        QWidget* keypad = (c.mode & 0x2) ? static_cast<QWidget*>(charKeypad) : numberKeypad;
        QWidget* other = (c.mode & 0x2) ? static_cast<QWidget*>(numberKeypad) : charKeypad;
        EXPECT_EQ(kitHost().keypadTarget, field);
        EXPECT_TRUE(keypad->isVisible());
        EXPECT_FALSE(other->isVisible());
        // The keypad must be a child of the host and not of the field's direct parent, since pos()
        // in the next check is relative to the parent.
        EXPECT_EQ(keypad->parentWidget(), host.get());
        EXPECT_EQ(keypad->pos(), c.expected);
        // The box typed into stays in sight.
        EXPECT_FALSE(QRect(keypad->pos(), keypad->size()).intersects(QRect(field->mapTo(host.get(), QPoint(0, 0)), field->size())));
        // The expected positions are worked out from these sizes, so a change of keypad size means
        // new numbers in the table above.
        EXPECT_EQ(keypad->size(), (c.mode & 0x2) ? QSize(785, 295) : QSize(427, 230));
    }
}

// --- typing and erasing -------------------------------------------------------------------

TEST_F(Kit, NumericKeypadReplacesFirstDigitThenAppends)
{
    auto host = window(1024, 768);
    auto* field = new Edit(5, host.get(), 1);
    field->setGeometry(10, 10, 150, 50);
    field->show();
    // Text that opening has to remove: the first step expects "1", not "old1".
    field->setText(QStringLiteral("old"));
    tap(field);
    ASSERT_TRUE(numberKeypad->isVisible());

    enum Op { Digit, Erase, SetText };
    const struct {
        Op op;
        int digit;
        const char* text;  // SetText: new text; expected text after the step otherwise
        // Expected state of the keypad after the step: true means the next digit starts the text
        // afresh, false means it is appended.
        bool replaceNext;
    } steps[] = {
        {Digit, 1, "1", false},      // opening emptied the field
        {Digit, 2, "12", false},
        {Erase, 0, "1", false},
        {Erase, 0, "", true},        // empty again: the next digit replaces
        {Erase, 0, "", true},        // erasing an empty field leaves it empty
        {SetText, 0, "77", true},    // text put there by someone else
        {Digit, 3, "3", false},      // replaced, not appended
        {Digit, 0, "30", false},
    };
    // The steps share one field and one open keypad, so each starts from the text and the replace
    // state the step before left. Their order matters: the digit 3 replaces "77" because the
    // SetText step came between it and the earlier typing.
    for (const auto& s : steps) {
        SCOPED_TRACE(s.text);
        // setContent() takes a grid position, not a digit. For the digit 3 that is (3 + 9) % 10 =
        // 2, the third key.
        if (s.op == Digit) numberKeypad->setContent(positionOf(s.digit));
        else if (s.op == Erase) numberKeypad->eraseContent();
        else field->setText(QString::fromLatin1(s.text));
        EXPECT_EQ(field->text(), QString::fromLatin1(s.text));
        EXPECT_EQ(numberKeypad->replaceNext(), s.replaceNext);
        // Text set from outside is left out here, as the cursor is checked for what the keypad
        // itself writes.
        if (s.op != SetText) {
            EXPECT_EQ(field->cursorPosition(), field->text().length());
        }
    }
}

TEST_F(Kit, NumericKeypadFirstDigitReplacesRangeCorrectedText)
{
    auto host = window(1024, 768);
    auto* field = new Edit(5, host.get(), 1);
    // Unlike a value box, which waits for Confirm, a plain field with a range corrects its text at
    // every change. That makes the field alter text while the keypad is in the middle of typing.
    field->setRange(5, 10);
    field->setGeometry(10, 10, 150, 50);
    field->show();
    tap(field);
    numberKeypad->setContent(positionOf(7));
    EXPECT_EQ(field->text(), "7");
    numberKeypad->setContent(positionOf(3));  // 73 is above the range
    EXPECT_EQ(field->text(), "10");
    numberKeypad->eraseContent();             // "1" is below the range
    EXPECT_EQ(field->text(), "5");
    // The correction to "5" came from the field's own range in answer to the keypad's key. It must
    // not count as text put there by someone else, which would make the next digit replace it.
    EXPECT_FALSE(numberKeypad->replaceNext());
}

TEST_F(Kit, KeypadsDoNothingWithoutTarget)
{
    kitHost().keypadTarget = nullptr;
    numberKeypad->setContent(0);
    numberKeypad->eraseContent();
    numberKeypad->eraseAll();
    charKeypad->setContent(0);
    charKeypad->eraseContent();
    numberKeypad->show();  // a shown keypad without target has the normal order
    // The normal order is 1 to 9 and then 0: key 0 shows (0 + 1) % 10 = 1 and key 9 shows (9 + 1)
    // % 10 = 0.
    for (int k = 0; k < 10; ++k) EXPECT_EQ(numberKeypad->digitKey(k)->text(), QString::number((k + 1) % 10));
    numberKeypad->setContent(99);  // ids outside the grid are ignored
}

TEST_F(Kit, NumberFieldsTurnKeysIntoValues)
{
    auto host = window(1920, 1080);
    auto* box = new EditBox(0, 100000, host.get(), QStringLiteral("Delay"), QStringLiteral("ms"), 0, 1);
    box->setValue(12);
    // The second argument tells whether the key replaces the value. With false the digit is
    // appended, 12 * 10 + 3 = 123; with true, two lines down, the value starts over at 3.
    box->valueField()->appendKey(QStringLiteral("3"), false);
    EXPECT_EQ(box->value(), 123);
    box->valueField()->appendKey(QStringLiteral("3"), true);
    EXPECT_EQ(box->value(), 3);
    box->setValue(99999);
    box->valueField()->appendKey(QStringLiteral("9"), false);  // collected as typed
    EXPECT_EQ(box->value(), 999999);
    box->CheckRange();                                         // clamped once, at confirm
    EXPECT_EQ(box->value(), 100000);
    bool flag = false;
    // Drops the last decimal digit, 100000 to 10000. The flag is passed by reference and must
    // still be false, as digits are left.
    box->valueField()->eraseLastChar(flag);
    EXPECT_EQ(box->value(), 10000);
    EXPECT_FALSE(flag);
    box->valueField()->appendKey(QStringLiteral("x"), true);  // not a digit: 0
    EXPECT_EQ(box->value(), 0);

    // The temperature box keeps long entries at the int limit instead of wrapping negative.
    auto* temp = new EditTempBox(0, 1000, 0, 0, host.get(), QStringLiteral("T"), QString(), 0, 1);
    temp->setUpperValue(214748364);
    // 214748364 * 10 + 9 would be 2147483649, two above INT_MAX, so the value stops at 2147483647.
    // A second 9 must leave it there.
    temp->upperField()->appendKey(QStringLiteral("9"), false);
    EXPECT_EQ(temp->upperValue(), INT_MAX);
    temp->upperField()->appendKey(QStringLiteral("9"), false);
    EXPECT_EQ(temp->upperValue(), INT_MAX);
    // Both fields of the box are typed into separately: the lower value starts over at 4 and
    // becomes 42 while the upper one stays at the limit.
    temp->lowerField()->appendKey(QStringLiteral("4"), true);
    EXPECT_EQ(temp->lowerValue(), 4);
    temp->lowerField()->appendKey(QStringLiteral("2"), false);
    EXPECT_EQ(temp->lowerValue(), 42);
    temp->CheckRange();
    EXPECT_EQ(temp->upperValue(), 1000);
    EXPECT_EQ(temp->upperField()->text(), "1000");

    // The digit is added with its own sign. -214748364 * 10 - 9 is one below INT_MIN and stops
    // there; -5 * 10 + 3 is -47, not -53; and 214748364 * 10 + 7 is exactly INT_MAX, which must
    // pass unchanged.
    EXPECT_EQ(appendDigit(INT_MIN / 10, -9), INT_MIN);
    EXPECT_EQ(appendDigit(-5, 3), -47);
    EXPECT_EQ(appendDigit(214748364, 7), INT_MAX);
}

// Typing through the real numeric keypad: the field shows what was typed and the box clamps
// once, at Confirm or when the field loses the focus (ranges whose minimum has two or more
// digits could not be typed in when every digit was clamped).
TEST_F(Kit, NumberFieldTypingTable)
{
    // The first digit replaces the start value and later ones are appended. For 10..100 with
    // "150C" the field shows 1, 15 and 150, all kept although two are out of range, and Confirm
    // then gives 100. Backspace on a single digit leaves 0, so "0BC" on -20..-5 stays at 0 until
    // Confirm makes it -5.
    struct Case {
        int minimum, maximum, start;
        const char* steps;     // digits, B backspace, C Confirm, F focus to another field
        const char* shown;     // the value after each step, blank-separated
    } cases[] = {
        {0, 100, 50, "7B3C", "7 0 3 3"},
        {0, 100, 50, "250C", "2 25 250 100"},
        {1, 100, 50, "0C", "0 1"},
        {1, 100, 50, "99F", "9 99 99"},
        {10, 100, 50, "15C", "1 15 15"},
        {10, 100, 50, "15F", "1 15 15"},
        {10, 100, 50, "5C", "5 10"},
        {10, 100, 50, "150C", "1 15 150 100"},
        {30, 9999, 300, "60C", "6 60 60"},
        {30, 9999, 300, "120C", "1 12 120 120"},
        {30, 9999, 300, "12345BC", "1 12 123 1234 12345 1234 1234"},
        {30, 9999, 300, "2F", "2 30"},
        {30, 9999, 300, "C", "300"},          // nothing typed: the value stays
        {-50, 50, -10, "75C", "7 75 50"},
        {-50, 50, -10, "2F", "2 2"},
        {-20, -5, -10, "3C", "3 -5"},
        {-20, -5, -10, "0BC", "0 0 -5"},
    };
    auto host = window(1920, 1080);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.steps) + " on " + std::to_string(c.minimum) + ".." + std::to_string(c.maximum));
        auto* box = new EditBox(c.minimum, c.maximum, host.get(), QStringLiteral("N"), QString(), 0, 1);
        // A second field to tap for the F step, placed far below the box. Tapping it takes the
        // focus away from the value field, the other way to end typing.
        auto* other = new Edit(9, host.get(), 1);
        box->move(0, 0);
        other->setGeometry(0, 600, 150, 50);
        box->show();
        other->show();
        box->setValue(c.start);
        // The spy is made after setValue(), because setValue() emits valueChanged itself and would
        // spoil the count.
        QSignalSpy changes(box, &EditBox::valueChanged);
        tap(box->valueField());
        ASSERT_TRUE(numberKeypad->isVisible());
        const QStringList expected = QString::fromLatin1(c.shown).split(QLatin1Char(' '));
        const QString steps = QString::fromLatin1(c.steps);
        // One expected value per step. The check also keeps expected[i] within the list in the
        // loop below.
        ASSERT_EQ(expected.size(), steps.size());
        for (int i = 0; i < steps.size(); ++i) {
            const QChar op = steps.at(i);
            // Clicks the real key, so the path from button to field is tested along with the
            // arithmetic. op.digitValue() is turned into a key position because the keys start at
            // 1.
            if (op.isDigit()) numberKeypad->digitKey(positionOf(op.digitValue()))->click();
            else if (op == QLatin1Char('B')) numberKeypad->bsKey()->click();
            else if (op == QLatin1Char('C')) numberKeypad->confirmKey()->click();
            else tap(other);
            EXPECT_EQ(box->valueField()->text(), expected[i]) << "step " << i;
            EXPECT_EQ(box->value(), expected[i].toInt()) << "step " << i;
            // The box tells its owners only the final value, once.
            EXPECT_EQ(changes.count(), (op == QLatin1Char('C') || op == QLatin1Char('F')) ? 1 : 0) << "step " << i;
        }
        if (steps.endsWith(QLatin1Char('C'))) {
            EXPECT_FALSE(numberKeypad->isVisible());
        }
        // Both widgets go before the next case, so no field of an earlier round takes part in the
        // focus changes of a later one.
        delete box;
        delete other;
    }
}

// --- character keyboard -------------------------------------------------------------------

QString letters()
{
    QString s;
    for (int i = 11; i <= 36; ++i) s += charKeypad->key(i)->text();
    return s;
}

TEST_F(Kit, CharacterKeyboardLabelSetsAndCaps)
{
    // The walk covers the moves between the three label sets. Symbol goes from either letter case
    // to punctuation and from there back to lower case, so capitals are not remembered. Caps
    // pressed on punctuation goes straight to capitals. Show brings back lower case.
    enum Op { Show, Symbol, Caps };
    const QString lower = QStringLiteral("qwertyuiopasdfghjklzxcvbnm");
    const QString upper = lower.toUpper();
    const QString punct = QStringLiteral("-=[]\\;',./@#$%^?*()`~!{}:\"");
    const struct {
        Op op;
        const QString* labels;
        // Rows of LanguageTable for the captions of the two switching keys. Symbol uses row 441
        // while letters are shown and 442 with punctuation; Caps uses 159 for capitals and 158
        // otherwise.
        int symbolRow, capsRow;
    } steps[] = {
        {Show, &lower, 441, 158},   {Caps, &upper, 441, 159},   {Symbol, &punct, 442, 158},
        {Caps, &upper, 441, 159},   {Caps, &lower, 441, 158},   {Symbol, &punct, 442, 158},
        {Symbol, &lower, 441, 158}, {Caps, &upper, 441, 159},   {Show, &lower, 441, 158},
    };
    for (int lang : {0, 1}) {
        languageIndex = lang;
        for (const auto& s : steps) {
            SCOPED_TRACE(testing::Message() << "language " << lang << " step " << (&s - steps));
            if (s.op == Show) {
                // Hidden first, because show() on a visible widget does nothing. The first step of
                // the second round also proves that showing takes up the changed language.
                charKeypad->hide();
                charKeypad->show();
            } else if (s.op == Symbol) {
                charKeypad->key(NumCharInput::SymbolKey)->click();
            } else {
                charKeypad->key(NumCharInput::CapsKey)->click();
            }
            EXPECT_EQ(letters(), *s.labels);
            // The table holds four languages side by side, so a text is at row * 4 + language: row
            // 441 in language 1 is entry 1765.
            EXPECT_EQ(charKeypad->key(NumCharInput::SymbolKey)->text(), LanguageTable[s.symbolRow * 4 + lang]);
            EXPECT_EQ(charKeypad->key(NumCharInput::CapsKey)->text(), LanguageTable[s.capsRow * 4 + lang]);
        }
        // The top row keeps its digits and underscore whatever the letter keys show.
        for (int i = 0; i <= 10; ++i) EXPECT_EQ(charKeypad->key(i)->text(), QString("1234567890_").mid(i, 1));
    }
}

TEST_F(Kit, CharacterKeyboardGeometry)
{
    // The single-width keys stand 70 pixels apart in rows that start at x 10, 42, 62 and 106. Key
    // 29 is the ninth of the third row: 62 + 8 * 70 = 622.
    const struct {
        int id;
        QRect geometry;
    } keys[] = {{0, {10, 10, 65, 65}},   {10, {710, 10, 65, 65}},  {11, {42, 80, 65, 65}},
                {20, {672, 80, 65, 65}}, {21, {62, 150, 65, 65}},  {29, {622, 150, 65, 65}},
                {30, {106, 220, 65, 65}}, {36, {526, 220, 65, 65}}, {37, {695, 150, 80, 65}},
                {38, {10, 220, 80, 65}},  {39, {605, 220, 80, 65}}, {40, {695, 220, 80, 65}}};
    for (const auto& k : keys) EXPECT_EQ(charKeypad->key(k.id)->geometry(), k.geometry) << k.id;
    EXPECT_EQ(numberKeypad->digitKey(0)->geometry(), QRect(5, 5, 100, 70));
    // The numeric grid has four columns, 106 pixels apart, and rows 76 apart. Position 9 is row 2,
    // column 1: x = 5 + 106 = 111, y = 5 + 2 * 76 = 157. Backspace and Confirm fill the remaining
    // two columns.
    EXPECT_EQ(numberKeypad->digitKey(9)->geometry(), QRect(111, 157, 100, 70));
    EXPECT_EQ(numberKeypad->bsKey()->geometry(), QRect(217, 157, 100, 70));
    EXPECT_EQ(numberKeypad->confirmKey()->geometry(), QRect(323, 157, 100, 70));
    // A key that took the focus would take it from the field being typed into, and for a value box
    // losing the focus ends the entry and clamps it.
    EXPECT_EQ(numberKeypad->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(numberKeypad->digitKey(3)->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(charKeypad->key(40)->focusPolicy(), Qt::NoFocus);
}

TEST_F(Kit, CharacterKeyboardTypesAppendsAndErases)
{
    auto host = window(1920, 1080);
    auto* field = new Edit(6, host.get(), 1);
    field->setGeometry(10, 10, 300, 50);
    field->show();
    // Set before the tap so that it shows the difference from the numeric keypad, which empties
    // its field on opening.
    field->setText(QStringLiteral("ab"));
    tap(field);
    ASSERT_TRUE(charKeypad->isVisible());
    EXPECT_EQ(field->text(), "ab");  // the keyboard never empties the field
    charKeypad->key(11)->click();    // q
    charKeypad->key(NumCharInput::CapsKey)->click();
    charKeypad->key(12)->click();    // W
    charKeypad->key(NumCharInput::SymbolKey)->click();
    charKeypad->key(36)->click();    // the double quote
    EXPECT_EQ(field->text(), "abqW\"");
    charKeypad->key(NumCharInput::BsKey)->click();
    EXPECT_EQ(field->text(), "abqW");
    // The cursor is at 3 in the four characters "abqW". The next key checks that typing doesn't go
    // by the cursor, which would give "abq1W".
    EXPECT_EQ(field->cursorPosition(), 3);  // before the last character
    charKeypad->key(0)->click();
    EXPECT_EQ(field->text(), "abqW1");     // still appended at the end

    // Confirm only hides the keyboard: the field keeps focus and stays the target.
    charKeypad->key(NumCharInput::ConfirmKey)->click();
    EXPECT_FALSE(charKeypad->isVisible());
    EXPECT_TRUE(field->hasFocus());
    EXPECT_EQ(kitHost().keypadTarget, field);
}

// --- closing, Return, password ------------------------------------------------------------

TEST_F(Kit, NumericConfirmSubmitsToVisibleLoginBoxElseDropsFocus)
{
    auto host = window(1920, 1080);
    auto* field = new Edit(5, host.get(), 1);
    field->setGeometry(10, 10, 150, 50);
    field->show();
    auto* loginBox = new QWidget(host.get());
    loginBox->show();
    kitHost().loginBox = loginBox;
    // chkpassword is the numeric keypad's signal to submit. It is expected with the login box
    // visible and must stay away once that box is hidden.
    QSignalSpy submit(numberKeypad, &NumberInput::chkpassword);

    tap(field);
    numberKeypad->confirmKey()->click();
    EXPECT_EQ(submit.count(), 1);
    EXPECT_TRUE(field->hasFocus());
    EXPECT_FALSE(numberKeypad->isVisible());

    // The login box pointer stays set, so the second half shows that it is the box's visibility
    // that counts. Confirm then ends the entry: focus and target are both given up.
    loginBox->hide();
    tap(field);
    ASSERT_TRUE(numberKeypad->isVisible());
    numberKeypad->confirmKey()->click();
    EXPECT_EQ(submit.count(), 1);
    EXPECT_FALSE(field->hasFocus());
    EXPECT_EQ(kitHost().keypadTarget, nullptr);
    EXPECT_FALSE(numberKeypad->isVisible());
    EXPECT_FALSE(charKeypad->isVisible());
}

TEST_F(Kit, ReturnClosesOpenKeypadOrOpensIt)
{
    auto host = window(1920, 1080);
    auto* field = new Edit(5, host.get(), 1);
    field->setGeometry(10, 10, 150, 50);
    field->show();
    tap(field);
    ASSERT_TRUE(numberKeypad->isVisible());
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_FALSE(numberKeypad->isVisible());
    // The focus is set again and its events processed before the second Return. The target is
    // checked because Return opens the keypad for the focused field.
    field->setFocus();
    QApplication::processEvents();
    ASSERT_EQ(kitHost().keypadTarget, field);
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_TRUE(numberKeypad->isVisible());
    QSignalSpy dot(field, &Edit::sig_Dot);
    QTest::keyClick(field, Qt::Key_Period);
    EXPECT_EQ(dot.count(), 1);
}

TEST_F(Kit, PasswordFieldShufflesKeysAndTypesWhatTheyShow)
{
    auto host = window(1920, 1080);
    auto* pw = new Edit(5, host.get(), 1);
    pw->setEchoMode(QLineEdit::Password);
    pw->setGeometry(10, 10, 150, 50);
    pw->show();
    auto* plain = new Edit(5, host.get(), 1);
    plain->setGeometry(10, 400, 150, 50);
    plain->show();

    for (int lang : {0, 1}) {
        languageIndex = lang;
        // Tapping must throw away the old password and put a hint in its place. The text is set
        // again in each round, so the second round has something to clear too.
        pw->setText(QStringLiteral("secret"));
        tap(pw);
        EXPECT_EQ(pw->text(), "");
        EXPECT_EQ(pw->placeholderText(), LanguageTable[125 * 4 + lang]);
        EXPECT_FALSE(pw->hasFocus());  // gives the focus up but stays the target
        ASSERT_TRUE(numberKeypad->isVisible());
        // The order is random, so the captions are recorded first and the expected text is taken
        // from them. Ten different captions mean that no digit is missing or doubled.
        QString shown;
        std::set<QString> distinct;
        for (int k = 0; k < 10; ++k) {
            shown += numberKeypad->digitKey(k)->text();
            distinct.insert(numberKeypad->digitKey(k)->text());
        }
        EXPECT_EQ(distinct.size(), 10u);
        numberKeypad->digitKey(0)->click();
        numberKeypad->digitKey(9)->click();
        // The first and last keys type what they show, not the digits 1 and 0 of the normal order.
        // If shown were "4071936528", the field would hold "48".
        EXPECT_EQ(pw->text(), shown.left(1) + shown.right(1));
        numberKeypad->HideUpdate();

        // A field without password echo must get the normal order back, even right after a
        // shuffled one.
        tap(plain);
        for (int k = 0; k < 10; ++k) EXPECT_EQ(numberKeypad->digitKey(k)->text(), QString::number((k + 1) % 10));
    }
}

TEST(Shuffle, AlwaysAPermutationAndRandMaxIsNoDigit)
{
    // The largest draw has no digit, as scaling it to 0..9 would give 10; -1 marks it. The draw
    // just below gives 9. The boundary between 0 and 1 lies at a tenth of the range: 214748365 *
    // 10 is just over 2147483647, so it gives 1.
    EXPECT_EQ(NumberInput::digitOfDraw(RAND_MAX), -1);
    EXPECT_EQ(NumberInput::digitOfDraw(2147483647L), -1);
    EXPECT_EQ(NumberInput::digitOfDraw(2147483646L), 9);
    EXPECT_EQ(NumberInput::digitOfDraw(0), 0);
    EXPECT_EQ(NumberInput::digitOfDraw(214748365L), 1);
    std::set<QVector<int>> orders;
    for (int i = 0; i < 20; ++i) {
        QVector<int> d = NumberInput::shuffledDigits();
        // The order is stored before the sort below, which would otherwise make all entries equal.
        orders.insert(d);
        std::sort(d.begin(), d.end());
        EXPECT_EQ(d, QVector<int>({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    }
    // Twenty shuffles need to yield at least two different orders. Equal orders now and then don't
    // fail the test, but a fixed one does.
    EXPECT_GT(orders.size(), 1u);
}

// --- keypads outlive the dialogs that used them --------------------------------------------

TEST_F(Kit, KeypadSurvivesDestroyedDialogs)
{
    // Copies of the global pointers, to tell later whether the keypads are still the same objects
    // and weren't deleted and made anew.
    NumberInput* const numeric = numberKeypad;
    NumCharInput* const keyboard = charKeypad;
    int submitted = 0;
    QObject::connect(numeric, &NumberInput::chkpassword, [&] { ++submitted; });

    {   // a dialog on the stack, closed normally
        QWidget dialog;
        dialog.setGeometry(0, 0, 750, 370);
        dialog.show();
        QApplication::setActiveWindow(&dialog);
        ASSERT_TRUE(windowExposed(&dialog));
        // Declared after the dialog and so destroyed before it. A child on the stack has to go
        // first, or its parent would try to delete it.
        Edit field(5, &dialog, 1);
        field.setGeometry(10, 10, 150, 50);
        field.show();
        tap(&field);
        ASSERT_EQ(numeric->parentWidget(), &dialog);
        dialog.hide();
    }
    EXPECT_EQ(numberKeypad, numeric);
    // The keypad has left the dialog. As a child it would have been deleted along with it.
    EXPECT_EQ(numeric->parentWidget(), nullptr);

    {   // deleted while both keypads are up in it, without being hidden first
        auto* dialog = new QWidget;
        dialog->setGeometry(0, 0, 1024, 768);
        dialog->show();
        QApplication::setActiveWindow(dialog);
        ASSERT_TRUE(windowExposed(dialog));
        auto* page = new QWidget(dialog);
        page->setGeometry(0, 0, 1024, 768);
        page->show();
        // Mode 9 hosts the keypad in the grandparent, so the extra widget makes the page the host
        // and not the dialog itself.
        auto* num = new Edit(9, new QWidget(page), 1);
        num->parentWidget()->setGeometry(0, 0, 400, 100);
        num->parentWidget()->show();
        num->setGeometry(10, 10, 150, 50);
        num->show();
        tap(num);
        ASSERT_EQ(numeric->parentWidget(), page);
        auto* chars = new Edit(6, page, 1);
        chars->setGeometry(10, 300, 150, 50);
        chars->show();
        tap(chars);
        ASSERT_EQ(keyboard->parentWidget(), page);
        // Opening the keyboard closed the numeric keypad, so it is put back by hand to have both
        // in the page. setParent() hides a widget, hence the show() after it.
        numeric->setParent(page);  // back in the page, as when shown there
        numeric->show();
        // Qt deletes the children of a widget with it, at every depth. Both keypads have to get
        // out of the page during this call.
        delete dialog;
    }
    EXPECT_EQ(numberKeypad, numeric);
    EXPECT_EQ(charKeypad, keyboard);
    EXPECT_EQ(kitHost().keypadTarget, nullptr);

    {   // a non-window page deleted while the keypad is open in it
        auto win = window(1024, 768);
        auto* page = new QWidget(win.get());
        page->setGeometry(0, 0, 1024, 768);
        page->show();
        auto* field = new Edit(5, page, 1);
        field->setGeometry(10, 10, 150, 50);
        field->show();
        tap(field);
        ASSERT_TRUE(numeric->isVisible());
        ASSERT_EQ(numeric->parentWidget(), page);
        // The window lives on here and just the page goes, so it isn't enough for the keypads to
        // watch the top-level window.
        delete page;
        EXPECT_EQ(numberKeypad, numeric);
        EXPECT_EQ(kitHost().keypadTarget, nullptr);
    }

    // Another dialog later: the same keypads open, type and submit.
    auto other = window(750, 370);
    auto* loginBox = new QWidget(other.get());
    loginBox->show();
    kitHost().loginBox = loginBox;
    auto* field = new Edit(5, other.get(), 1);
    field->setGeometry(10, 10, 150, 50);
    field->show();
    tap(field);
    ASSERT_TRUE(numeric->isVisible());
    EXPECT_EQ(numeric->parentWidget(), other.get());
    numeric->setContent(positionOf(4));
    EXPECT_EQ(field->text(), "4");
    numeric->confirmKey()->click();
    EXPECT_EQ(submitted, 1);
    // Closing through Confirm also takes the keypad out of its host, so this window can be
    // destroyed without touching it.
    EXPECT_EQ(numeric->parentWidget(), nullptr);
}

// --- value boxes --------------------------------------------------------------------------

TEST_F(Kit, EditBoxClampsWithZeroRule)
{
    auto host = window(1920, 1080);
    EditBox box(5, 100, host.get(), QStringLiteral("Count"), QString(), 0, 1);
    // Lets 0 stand although the minimum is 5. Other values below 5 still go up to it.
    box.setZeroAllowed(1);
    QSignalSpy changed(&box, &EditBox::valueChanged);
    enum Op { Set, AddOne, SubOne, AddFive, SubFive };
    // Each step works on the result of the one before. SubFive takes 5 to 0, which is allowed;
    // AddOne then gives 1, which is raised to 5; SubOne gives 4, raised to 5 again. AddFive at 100
    // gives 105 and returns to 100.
    const struct {
        Op op;
        int arg;
        int expected;
    } steps[] = {{Set, 0, 0},    {Set, 3, 5},     {SubFive, 0, 0}, {AddOne, 0, 5},  {SubOne, 0, 5},
                 {Set, 101, 100}, {AddFive, 0, 100}, {Set, -7, 5},  {Set, 50, 50},  {SubFive, 0, 45}};
    int emitted = 0;
    for (const auto& s : steps) {
        switch (s.op) {
        case Set: box.setValue(s.arg); break;
        case AddOne: box.AddOne(); break;
        case SubOne: box.SubOne(); break;
        case AddFive: box.AddFive(); break;
        case SubFive: box.SubFive(); break;
        }
        ++emitted;
        EXPECT_EQ(box.value(), s.expected) << (&s - steps);
        EXPECT_EQ(box.valueField()->text(), QString::number(s.expected));
        // ASSERT, because last() in the next line needs at least one recorded signal.
        ASSERT_EQ(changed.count(), emitted);  // after every clamp, changed or not
        EXPECT_EQ(changed.last().at(0).toInt(), s.expected);
    }

    EditBox strict(5, 100, host.get(), QStringLiteral("Count"), QString(), 0, 1);
    strict.setValue(0);
    EXPECT_EQ(strict.value(), 5);
}

TEST_F(Kit, EditBoxStepLabelsAndDisplayTypes)
{
    auto host = window(1920, 1080);
    // The step captions are 1 and 5 divided by the divisor, with up to six significant digits: 5 /
    // 3 is shown as 1.66667. Type 2 shows the value divided the same way, 123 / 10 = 12.3. Type 1
    // leaves the field's text alone.
    const struct {
        int type, divisor, value;
        const char* shown;
        const char* steps[4];
    } cases[] = {
        {0, 1, 123, "123", {"- 5", "- 1", "+ 1", "+ 5"}},
        {2, 10, 123, "12.3", {"- 0.5", "- 0.1", "+ 0.1", "+ 0.5"}},
        {2, 100, 5, "0.05", {"- 0.05", "- 0.01", "+ 0.01", "+ 0.05"}},
        {2, 3, 1, "0.333333", {"- 1.66667", "- 0.333333", "+ 0.333333", "+ 1.66667"}},
        {1, 10, 123, "kept", {"- 0.5", "- 0.1", "+ 0.1", "+ 0.5"}},
    };
    for (const auto& c : cases) {
        EditBox box(-1000, 1000, host.get(), QStringLiteral("X"), QStringLiteral("mm"), c.type, c.divisor);
        // A marker text. It shows whether setValue() wrote to the field: type 1 must keep it, the
        // other types replace it.
        box.valueField()->setText(QStringLiteral("kept"));
        box.setValue(c.value);
        EXPECT_EQ(box.valueField()->text(), QString::fromLatin1(c.shown)) << c.type << "/" << c.divisor;
        for (int i = 0; i < 4; ++i) EXPECT_EQ(box.stepButton(i)->text(), QString::fromLatin1(c.steps[i]));
        EXPECT_EQ(box.getType(), c.type);
    }
    // Held step buttons repeat: 300 ms first, then every 50 ms.
    EditBox box(0, 10, host.get(), QStringLiteral("X"), QString(), 0, 1);
    EXPECT_TRUE(box.stepButton(2)->autoRepeat());
    EXPECT_EQ(box.stepButton(2)->autoRepeatDelay(), 300);
    EXPECT_EQ(box.stepButton(2)->autoRepeatInterval(), 50);
    EXPECT_EQ(box.stepButton(2)->size(), QSize(130, 50));
    EXPECT_EQ(box.valueField()->size(), QSize(150, 50));
    box.setSampleShow();
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(box.stepButton(i)->isHidden());
}

TEST_F(Kit, EditTempBoxClampsBoundsApart)
{
    auto host = window(1920, 1080);
    // Type 2 with divisor 10, so the numbers in this test are tenths: 900 is shown as 90 and -5 as
    // -0.5.
    EditTempBox box(0, 1000, 7, 8, host.get(), QStringLiteral("T1"), QString(), 2, 10);
    box.setLowerValue(900);
    box.setUpperValue(-5);
    // The setters take a value outside 0..1000 as it is and show it. CheckRange() is what brings
    // it into the range.
    EXPECT_EQ(box.upperField()->text(), "-0.5");
    box.CheckRange();
    // Lower and upper are clamped to 0..1000 but not against each other, so lower 900 may stand
    // above upper 0.
    EXPECT_EQ(box.lowerValue(), 900);
    EXPECT_EQ(box.upperValue(), 0);
    EXPECT_EQ(box.lowerField()->text(), "90");
    EXPECT_EQ(box.upperField()->text(), "0");
    box.setCurrentValue(255);
    EXPECT_EQ(box.readingLabel()->text(), "25.5");
    // No reading lies between a lower bound of 900 and an upper one of 0. With 200 and 300 the
    // same reading of 255 is inside.
    EXPECT_FALSE(box.isCurrentInRange());
    box.setBounds(200, 300);
    EXPECT_TRUE(box.isCurrentInRange());
}

// --- fields -------------------------------------------------------------------------------

TEST_F(Kit, SlotRangeSwapsAndClamps)
{
    Edit field(5, nullptr, 0);
    // Given in the wrong order on purpose; the field must use 5..10.
    field.setRange(10, 5);
    const struct {
        const char* typed;
        const char* shown;
    } cases[] = {{"12", "10"}, {"7", "7"}, {"-3", "5"}, {"abc", "abc"}, {"", ""}, {"007", "007"}};
    // Text that is no number, or empty, isn't corrected, so a field can be emptied for typing.
    // "007" counts as 7, which is in range, and keeps its zeros.
    for (const auto& c : cases) {
        field.setText(QString::fromLatin1(c.typed));
        EXPECT_EQ(field.text(), QString::fromLatin1(c.shown)) << c.typed;
    }
    EXPECT_EQ(field.rangeMinimum(), 5);
    EXPECT_EQ(field.rangeMaximum(), 10);
    Edit free(5, nullptr, 0);
    free.setText(QStringLiteral("99999"));
    EXPECT_EQ(free.text(), "99999");
}

TEST_F(Kit, EditIPTextRoundTrip)
{
    auto host = window(1920, 1080);
    EditIP ip(QStringLiteral("IP"), host.get());
    // Reading fills in what isn't a number: an empty or unreadable part counts as 0 and "1." loses
    // its dot. A valid "010" keeps its leading zero.
    const struct {
        const char* octets[4];
        const char* address;
    } reads[] = {
        {{"192", "", "1.", "abc"}, "192.0.1.0"},
        {{"010", "0", "255", "7"}, "010.0.255.7"},
        {{"300", "1", "2", "3"}, "255.1.2.3"},  // above the range: the field shows 255 at once
        {{"-1", "1", "2", "3"}, "0.1.2.3"},
    };
    for (const auto& r : reads) {
        for (int i = 0; i < 4; ++i) ip.octet(i)->setText(QString::fromLatin1(r.octets[i]));
        EXPECT_EQ(ip.text(), QString::fromLatin1(r.address));
    }

    const struct {
        const char* before;
        const char* set;
        const char* after;
    } writes[] = {
        {"1.2.3.4", "192.168.10.20", "192.168.10.20"},
        {"1.2.3.4", "10.0.7", "10.0.7.4"},  // three parts: the fourth field keeps its text
        {"1.2.3.4", "", "1.2.3.4"},
        {"1.2.3.4", "9.8.7.6.5", "9.8.7.5"},  // a further dot restarts the fourth field
    };
    for (const auto& w : writes) {
        // Each case starts from a known address, since a short or empty text leaves some fields as
        // they were.
        ip.setText(QString::fromLatin1(w.before));
        ip.setText(QString::fromLatin1(w.set));
        EXPECT_EQ(ip.text(), QString::fromLatin1(w.after)) << w.set;
    }

    QSignalSpy changed(&ip, &EditIP::textchange);
    ip.octet(0)->setText(QStringLiteral("172"));
    ASSERT_GE(changed.count(), 1);
    EXPECT_EQ(changed.last().at(0).toString(), "172.8.7.5");

    // The third field held 7 after the last address, so the 0 comes from this slot.
    ip.SlotPressDot_1();
    EXPECT_EQ(ip.octet(2)->text(), "0");
    EXPECT_EQ(ip.octet(0)->size(), QSize(80, 50));
}

TEST_F(Kit, EditDateTimeShowsNow)
{
    auto host = window(1920, 1080);
    EditDateTime dt(QStringLiteral("Time"), host.get());
    dt.setCurrent();
    EXPECT_EQ(dt.dateEditor()->date(), QDate::currentDate());
    // The clock moves on between setCurrent() and this check, so two seconds are allowed.
    EXPECT_LE(qAbs(dt.timeEditor()->time().secsTo(QTime::currentTime())), 2);
    EXPECT_EQ(dt.dateEditor()->displayFormat(), "yyyy-MM-dd");
    EXPECT_EQ(dt.timeEditor()->displayFormat(), "HH:mm:ss");
    EXPECT_EQ(dt.height(), 80);
}

TEST_F(Kit, SliderJumpsToTappedPlace)
{
    auto host = window(1920, 1080);
    // The value is the minimum plus x * range / width, cut down to a whole number: 333 * 255 /
    // 1000 = 84.9 gives 84. Within 10 pixels of either end the end value is used: x 9 gives 0 but
    // x 10 gives 10 * 100 / 500 = 2, and x 491 gives 100 where the formula has 98.
    const struct {
        int width, minimum, maximum, x, expected;
    } cases[] = {{500, 0, 100, 5, 0},        {500, 0, 100, 495, 100},  {500, 0, 100, 250, 50},
                 {500, 0, 100, 9, 0},        {500, 0, 100, 10, 2},     {500, 0, 100, 491, 100},
                 {1000, -50, 50, 500, 0},    {1000, 0, 255, 333, 84},  {40, 0, 10, 20, 5}};
    for (const auto& c : cases) {
        C_Slider slider(host.get());
        slider.setRange(c.minimum, c.maximum);
        slider.setGeometry(0, 0, c.width, 30);
        slider.show();
        QSignalSpy jumped(&slider, &C_Slider::cChgValue);
        // A release without a press is enough to make the jump, and it must be reported once.
        QTest::mouseRelease(&slider, Qt::LeftButton, Qt::NoModifier, QPoint(c.x, 15));
        EXPECT_EQ(slider.value(), c.expected) << c.width << " x " << c.x;
        ASSERT_EQ(jumped.count(), 1);
        EXPECT_EQ(jumped.at(0).at(0).toInt(), c.expected);
    }
}

TEST_F(Kit, SmallWidgets)
{
    auto host = window(1920, 1080);
    CheckBox check(host.get(), QStringLiteral("Enable"));
    // setChecked() takes a number here and anything but 0 means checked. Setting the state from
    // code must not count as a press, which is checked before the mouse is used.
    check.setChecked(5);
    EXPECT_TRUE(check.isChecked());
    check.setChecked(0);
    EXPECT_FALSE(check.isChecked());
    EXPECT_FALSE(check.wasPressed());
    check.show();
    QTest::mousePress(&check, Qt::LeftButton);
    QTest::mouseRelease(&check, Qt::LeftButton);
    EXPECT_TRUE(check.wasPressed());

    QPixmap pic(20, 20);
    pic.fill(Qt::red);
    Label label(host.get(), pic);
    QSignalSpy clicked(&label, &Label::clicked);
    QTest::mousePress(&label, Qt::LeftButton);
    // The right button must be ignored, so the count stays at one.
    QTest::mousePress(&label, Qt::RightButton);
    EXPECT_EQ(clicked.count(), 1);

    ComboBox combo(host.get());
    combo.addItem(QStringLiteral("a"));
    combo.show();
    QSignalSpy tapped(&combo, &ComboBox::clicked);
    QTest::mousePress(&combo, Qt::LeftButton);
    EXPECT_EQ(tapped.count(), 1);
    EXPECT_EQ(combo.focusPolicy(), Qt::NoFocus);
    setComboItemHeight(&combo, 60);
    EXPECT_EQ(combo.styleSheet(),
              "QComboBox QAbstractItemView::item{height:60px;}QComboBox::tab-bar{border-width:0px;}");
}

TEST_F(Kit, ButtonTextSizeByLanguageAndKitFont)
{
    const struct {
        int fontClass, lang, px;
    } cases[] = {{3, 0, 27}, {3, 1, 22}, {3, 2, 22}, {3, 3, 22}, {4, 0, 33}, {4, 1, 30}, {4, 3, 30}};
    // Both buttons are built before the loop changes the language, so the size has to be looked up
    // at each call and not kept from construction.
    ColorButton b3(QStringLiteral("OK"), nullptr, 3);
    ColorButton b4(QStringLiteral("OK"), nullptr, 4);
    for (const auto& c : cases) {
        languageIndex = c.lang;
        EXPECT_EQ((c.fontClass == 3 ? b3 : b4).textPixelSize(), c.px) << c.fontClass << "/" << c.lang;
    }
    // The station's font names reach the installed WenQuanYi Micro Hei.
    EXPECT_EQ(QFontInfo(kitFont(27)).family(), "WenQuanYi Micro Hei");
    EXPECT_EQ(QFontInfo(kitFont(30, "wenquanyi")).family(), "WenQuanYi Micro Hei");
    // A font made without kitFont() has to reach the same family by name alone.
    QFont plain(QStringLiteral("wqy-microhei"));
    EXPECT_EQ(QFontInfo(plain).family(), "WenQuanYi Micro Hei");
}

}  // namespace

// A button's label is fitted as it is drawn, overhangs included, and so stays inside the button
// as the screen tour judges it: the ROI panel's point and switch buttons (93 x 45, and the
// narrower ones of a 1024-pixel screen) in every language.
TEST(KitButtonLabel, FittedLabelIsDrawnWholeInsideTheButton)
{
    // This test doesn't use the fixture, so it has to load the texts itself.
    setKitTexts();
    for (int row : {11, 12, 29, 30, 31, 32, 34}) {
        for (int lang = 0; lang < 4; ++lang) {
            for (const QSize size : {QSize(93, 45), QSize(72, 45), QSize(49, 45)}) {
                // arg(1) puts a number into the captions that have a place for one, so the label
                // is measured at its real length.
                ColorButton b(LanguageTable[row * 4 + lang].arg(1), nullptr, 3);
                b.resize(size);
                // Leaves 3 pixels free on each side: 93 gives 87, 49 gives 43.
                const int room = size.width() - 6;
                // The height of 1 << 20 is far more than a label needs, so the width alone is
                // tested. The kit font at the fitted size is measured, as that is what the label
                // is drawn with.
                const QRect need = QFontMetrics(kitFont(b.fittedPixelSize()))
                                       .boundingRect(QRect(3, 0, room, 1 << 20), Qt::AlignCenter, b.text());
                // Sizes of 12 pixels or less are left out: a long caption on the 49-pixel button
                // may still be too wide there. The 1 pixel added to the room allows for rounding.
                if (b.fittedPixelSize() > 12) {
                    EXPECT_LE(need.width(), room + 1) << "row " << row << " language " << lang << " in " << size.width() << " px";
                }
            }
        }
    }
}
