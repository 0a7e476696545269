// The login dialogs: which entry gives which level, for both dialogs and with and without the
// use-password switch, by every way of submitting; the service code across the full hour; the
// placeholder texts; and the two mended faults (a hidden dialog never takes the keypad's Confirm,
// a missing keypad is never used).
#include "app/languagetable.h"
#include "app/systemparams.h"
#include "tests/support/tempworkdir.h"
#include "tests/widgets/kitsetup.h"
#include "widgets/edit.h"
#include "widgets/keypads.h"
#include "widgets/kithost.h"
#include "widgets/logindialogs.h"
#include "widgets/valuewidgets.h"
#include "tests/support/windowwait.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

QString rowText(int row) { return LanguageTable[row * 4 + languageIndex]; }

const int kUntouched = -7;  // a login level no dialog writes

class Login : public ::testing::Test {
protected:
    void SetUp() override
    {
        setKitTexts();
        languageIndex = kLangEnglish;
        setScreen(1920, 1080);
        ensureKeypads();
        systemParams = new SystemParams;
        setStationPassword("2468");
        clock_ = QDateTime(QDate(2026, 12, 12), QTime(9, 15, 0));
        PasswordBox::setClock([this] { return clock_; });
        kitHost().loginLevel = kUntouched;
    }
    void TearDown() override
    {
        PasswordBox::setClock({});
        if (numberKeypad) numberKeypad->hide();
        kitHost().keypadTarget = nullptr;
        delete systemParams;
        systemParams = nullptr;
    }
    void setStationPassword(const char* text)
    {
        std::memset(systemParams->password, 0, sizeof systemParams->password);
        std::strncpy(systemParams->password, text, sizeof systemParams->password - 1);
    }
    QString datedCode() const { return PasswordBox::serviceCode(clock_, true); }
    QString plainCode() const { return PasswordBox::serviceCode(clock_, false); }

    // The level the dialog gave: its own for a PasswordDialog, the station's for the login box.
    static int levelOf(PasswordBox* box)
    {
        if (auto* d = qobject_cast<PasswordDialog*>(box)) return d->level();
        return kitHost().loginLevel;
    }

    TempWorkDir wd_{true};
    QDateTime clock_;
};

enum class Submit { OkButton, KeypadConfirm, TapBeside };

void submit(PasswordBox* box, Submit how)
{
    switch (how) {
    case Submit::OkButton:
        QTest::mouseClick(box->okButton(), Qt::LeftButton);
        break;
    case Submit::KeypadConfirm:
        ASSERT_NE(numberKeypad, nullptr);
        QTest::mouseClick(numberKeypad->confirmKey(), Qt::LeftButton);
        break;
    case Submit::TapBeside:
        // A free spot of the dialog, away from the field and the buttons.
        QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(40, 180));
        break;
    }
}

TEST_F(Login, ServiceCodeIsThePrefixFollowedByMonthDayAndHour)
{
    const QString dated = PasswordBox::serviceCode(QDateTime(QDate(2026, 3, 7), QTime(23, 59, 59)), true);
    const QString plain = PasswordBox::serviceCode(QDateTime(QDate(2026, 3, 7), QTime(23, 59, 59)), false);
    ASSERT_EQ(dated.size(), 10);
    ASSERT_EQ(plain.size(), 4);
    // Compared without printing: the code is not to be seen, not even in a failing test's output.
    EXPECT_TRUE(dated.startsWith(plain));
    EXPECT_EQ(dated.mid(4), QStringLiteral("030723"));
    for (QChar c : dated) EXPECT_TRUE(c.isDigit());
    EXPECT_EQ(PasswordBox::serviceCode(QDateTime(QDate(2027, 1, 1), QTime(0, 0)), true).mid(4),
              QStringLiteral("010100"));
}

// entry x isPswUsed x dialog class, each by the OK button, the keypad's Confirm and a tap beside
// the field.
TEST_F(Login, LevelTable)
{
    enum Entry { Station, Dated, Plain, Wrong };
    struct Case {
        Entry entry;
        int pswUsed;
        bool dialog;  // PasswordDialog, else PasswordBox
        int level;
    };
    const Case cases[] = {
        {Station, 1, false, 1}, {Station, 0, false, 1}, {Dated, 1, false, 2}, {Dated, 0, false, 0},
        {Plain, 0, false, 2},   {Plain, 1, false, 0},   {Wrong, 1, false, 0}, {Wrong, 0, false, 0},
        {Station, 1, true, 1},  {Station, 0, true, 1},  {Dated, 1, true, 2},  {Dated, 0, true, 2},
        {Plain, 0, true, 0},    {Plain, 1, true, 0},    {Wrong, 1, true, 0},
    };
    for (const Case& c : cases) {
        for (Submit how : {Submit::OkButton, Submit::KeypadConfirm, Submit::TapBeside}) {
            SCOPED_TRACE(testing::Message() << "entry " << c.entry << " isPswUsed " << c.pswUsed << " dialog "
                                            << c.dialog << " submit " << int(how));
            systemParams->isPswUsed = c.pswUsed;
            kitHost().loginLevel = kUntouched;
            std::unique_ptr<PasswordBox> box(c.dialog ? new PasswordDialog(nullptr) : new PasswordBox(nullptr));
            box->show();
            const QString entry = c.entry == Station ? QStringLiteral("2468")
                                  : c.entry == Dated ? datedCode()
                                  : c.entry == Plain ? plainCode()
                                                     : QStringLiteral("1357");
            box->passwordField()->setText(entry);
            submit(box.get(), how);

            EXPECT_EQ(levelOf(box.get()), c.level);
            if (c.dialog) {
                EXPECT_EQ(kitHost().loginLevel, kUntouched);
            }
            EXPECT_EQ(box->isVisible(), c.level == 0);
            if (c.level > 0) {
                EXPECT_EQ(box->result(), QDialog::Accepted);
            } else {
                EXPECT_TRUE(box->passwordField()->text().isEmpty());
                EXPECT_EQ(box->passwordField()->placeholderText(), rowText(357));
            }
        }
    }
}

TEST_F(Login, ServiceCodeFollowsTheClockAcrossTheFullHour)
{
    for (bool dialog : {false, true}) {
        SCOPED_TRACE(dialog ? "PasswordDialog" : "PasswordBox");
        systemParams->isPswUsed = 1;
        clock_ = QDateTime(QDate(2026, 12, 31), QTime(23, 59, 58));
        std::unique_ptr<PasswordBox> box(dialog ? new PasswordDialog(nullptr) : new PasswordBox(nullptr));
        box->show();
        const QString typedBeforeTheHour = datedCode();
        box->passwordField()->setText(typedBeforeTheHour);
        clock_ = clock_.addSecs(3);  // confirmed at 00:00:01 of the new year
        box->okButton()->click();
        EXPECT_EQ(levelOf(box.get()), 0);
        ASSERT_TRUE(box->isVisible());
        box->passwordField()->setText(datedCode());
        EXPECT_TRUE(datedCode() != typedBeforeTheHour);
        box->okButton()->click();
        EXPECT_EQ(levelOf(box.get()), 2);
    }
}

TEST_F(Login, EdgeCasesOfTheTwoSecrets)
{
    // An empty station password lets an empty field in at level 1.
    setStationPassword("");
    {
        PasswordBox box(nullptr);
        box.show();
        box.okButton()->click();
        EXPECT_EQ(kitHost().loginLevel, 1);
    }
    // A station password equal to the code of the moment gives level 2: the code is tested first.
    systemParams->isPswUsed = 1;
    setStationPassword(datedCode().toLatin1().constData());
    PasswordDialog dialog(nullptr);
    dialog.show();
    dialog.passwordField()->setText(datedCode());
    dialog.okButton()->click();
    EXPECT_EQ(dialog.level(), 2);
    // Showing again forgets the last level.
    dialog.show();
    EXPECT_EQ(dialog.level(), 0);
    // Comparisons are exact: a prefix or an extension of the password does not match.
    setStationPassword("abc9");
    for (const char* near : {"abc", "abc99", "ABC9", "abc9 "}) {
        dialog.passwordField()->setText(QString::fromLatin1(near));
        dialog.okButton()->click();
        EXPECT_EQ(dialog.level(), 0) << near;
    }
}

TEST_F(Login, PlaceholderTexts)
{
    for (int lang : {kLangEnglish, kLangSimplifiedChinese, kLangJapanese}) {
        languageIndex = lang;
        SCOPED_TRACE(lang);
        PasswordBox box(nullptr);
        Edit* field = box.passwordField();
        EXPECT_EQ(field->echoMode(), QLineEdit::Password);
        EXPECT_EQ(field->geometry(), QRect(245, 70, lang == kLangJapanese ? 420 : 350, 50));
        field->setText(QStringLiteral("12"));
        box.show();
        EXPECT_TRUE(field->text().isEmpty());  // each showing starts empty
        EXPECT_EQ(field->placeholderText(), rowText(125));

        field->setText(QStringLiteral("99"));
        box.okButton()->click();  // wrong
        EXPECT_TRUE(field->text().isEmpty());
        EXPECT_EQ(field->placeholderText(), rowText(357));
        field->setText(QStringLiteral("1"));  // typing clears the message
        EXPECT_TRUE(field->placeholderText().isEmpty());
        field->setText(QString());  // erasing all asks for the password again
        EXPECT_EQ(field->placeholderText(), rowText(125));
        EXPECT_EQ(box.failureFlag(), 0);
    }
}

TEST_F(Login, ExecReturnsOneForAMatchAndZeroForCancel)
{
    PasswordBox box(nullptr);
    QTimer::singleShot(0, &box, [&] {
        box.passwordField()->setText(QStringLiteral("2468"));
        box.okButton()->click();
    });
    EXPECT_EQ(box.exec(), 1);
    kitHost().loginLevel = kUntouched;
    QTimer::singleShot(0, &box, [&] { box.cancelButton()->click(); });
    EXPECT_EQ(box.exec(), 0);
    EXPECT_EQ(kitHost().loginLevel, kUntouched);  // Cancel leaves the level alone
}

// Mended: every login dialog listens to the one keypad. A hidden login box with an empty field
// and an empty station password would otherwise log the station in while the operator types a
// wrong password into another dialog.
TEST_F(Login, OnlyTheVisibleDialogTakesTheKeypadConfirm)
{
    setStationPassword("");
    PasswordBox hiddenBox(nullptr);
    PasswordDialog dialog(nullptr);
    dialog.show();
    dialog.passwordField()->setText(QStringLiteral("555"));
    QTest::mouseClick(numberKeypad->confirmKey(), Qt::LeftButton);
    EXPECT_EQ(dialog.level(), 0);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(kitHost().loginLevel, kUntouched);
    EXPECT_EQ(hiddenBox.result(), 0);
    // Nor does a direct call reach a hidden dialog.
    hiddenBox.accept();
    EXPECT_EQ(kitHost().loginLevel, kUntouched);
    EXPECT_FALSE(hiddenBox.isVisible());
}

TEST_F(Login, HidingReleasesTheKeypadTarget)
{
    PasswordBox box(nullptr);
    box.show();
    QApplication::setActiveWindow(&box);
    ASSERT_TRUE(windowActive(&box));
    QTest::mouseClick(box.passwordField(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    ASSERT_EQ(kitHost().keypadTarget, box.passwordField());
    ASSERT_TRUE(numberKeypad->isVisible());
    box.reject();
    EXPECT_EQ(kitHost().keypadTarget, nullptr);
    EXPECT_FALSE(numberKeypad->isVisible());
    EXPECT_EQ(numberKeypad->parentWidget(), nullptr);
}

// Mended: the numeric keypad can be gone (destroyed; the next field event makes a new one). The
// dialogs never use it then, and use the new one once it exists.
TEST_F(Login, AMissingKeypadIsNeverUsed)
{
    PasswordBox box(nullptr);
    box.show();
    delete numberKeypad;
    ASSERT_EQ(numberKeypad, nullptr);
    box.passwordField()->setText(QStringLiteral("2468"));
    QTest::mouseClick(&box, Qt::LeftButton, Qt::NoModifier, QPoint(40, 180));  // tap beside
    EXPECT_TRUE(box.isVisible());
    EXPECT_EQ(kitHost().loginLevel, kUntouched);
    box.hide();  // hiding closes the keypad, when there is one

    ensureKeypads();
    box.show();
    box.passwordField()->setText(QStringLiteral("2468"));
    QTest::mouseClick(numberKeypad->confirmKey(), Qt::LeftButton);
    EXPECT_EQ(kitHost().loginLevel, 1);
    EXPECT_FALSE(box.isVisible());
}

// A tap anywhere on the numeric keypad (keys, the gaps between them, its frame) with the login
// box behind it never submits the entry; only Confirm does. The keypad leaves the box's field and
// buttons uncovered on both station screens; on a screen too small for that it falls back inside
// the box, where the taps must still stay with it.
TEST_F(Login, KeypadTapsNeverSubmitAndTheButtonsStayClear)
{
    struct Screen { int w, h; bool besideTheBox; } screens[] = {{1024, 768, true}, {1920, 1080, true}, {760, 500, false}};
    for (const Screen& sc : screens) {
        SCOPED_TRACE(std::to_string(sc.w) + "x" + std::to_string(sc.h));
        setScreen(sc.w, sc.h);
        kitHost().loginLevel = kUntouched;
        PasswordBox box(nullptr);
        box.show();
        QApplication::setActiveWindow(&box);
        ASSERT_TRUE(windowExposed(&box));
        QTest::mouseClick(box.passwordField(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        ASSERT_TRUE(numberKeypad->isVisible());
        ASSERT_EQ(kitHost().keypadTarget, box.passwordField());

        const QRect pad(numberKeypad->mapToGlobal(QPoint(0, 0)), numberKeypad->size());
        const auto global = [](QWidget* w) { return QRect(w->mapToGlobal(QPoint(0, 0)), w->size()); };
        EXPECT_EQ(numberKeypad->isWindow(), sc.besideTheBox);
        if (sc.besideTheBox) {
            EXPECT_TRUE(QRect(0, 0, sc.w, sc.h).contains(pad)) << pad.x() << "," << pad.y();
            EXPECT_FALSE(pad.intersects(global(box.okButton())));
            EXPECT_FALSE(pad.intersects(global(box.cancelButton())));
            EXPECT_FALSE(pad.intersects(global(box.passwordField())));
        }

        QSignalSpy submits(numberKeypad, &NumberInput::chkpassword);
        QWidget* win = numberKeypad->window();
        const QRect confirm = numberKeypad->confirmKey()->geometry();
        int taps = 0;
        const int w = numberKeypad->width(), h = numberKeypad->height();
        for (int y = 0; y < h + 5; y += 5) {
            for (int x = 0; x < w + 5; x += 5) {
                const QPoint at(qMin(x, w - 1), qMin(y, h - 1));
                if (confirm.contains(at)) continue;
                QTest::mouseClick(win->windowHandle(), Qt::LeftButton, Qt::NoModifier, numberKeypad->mapTo(win, at));
                ++taps;
            }
        }
        EXPECT_GT(taps, 3000);
        EXPECT_EQ(submits.count(), 0);
        EXPECT_TRUE(box.isVisible());
        EXPECT_EQ(kitHost().loginLevel, kUntouched);
        ASSERT_TRUE(numberKeypad->isVisible());

        QTest::mouseClick(win->windowHandle(), Qt::LeftButton, Qt::NoModifier, numberKeypad->mapTo(win, confirm.center()));
        EXPECT_EQ(submits.count(), 1);
        box.hide();
    }
    setScreen(1920, 1080);
}

// The login box runs modal (exec): the keypad beside it, a window of its own, still takes the
// taps, types the shown digits into the box's field and submits with Confirm.
TEST_F(Login, KeypadBesideAModalBoxTypesAndSubmits)
{
    setScreen(1024, 768);
    PasswordBox box(nullptr);
    int result = -1;
    QTimer::singleShot(0, [&] {
        QApplication::setActiveWindow(&box);
        QTest::mouseClick(box.passwordField(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        if (!numberKeypad->isVisible() || !numberKeypad->isWindow()) return box.reject();
        QWindow* pad = numberKeypad->windowHandle();
        for (const QChar digit : QStringLiteral("2468")) {
            for (int k = 0; k < 10; ++k) {
                ColorButton* key = numberKeypad->digitKey(k);
                if (key->text() == QString(digit)) QTest::mouseClick(pad, Qt::LeftButton, Qt::NoModifier, key->geometry().center());
            }
        }
        QTest::mouseClick(pad, Qt::LeftButton, Qt::NoModifier, numberKeypad->confirmKey()->geometry().center());
        // Still open after a wrong entry: give up instead of waiting forever.
        if (box.isVisible()) box.reject();
    });
    result = box.exec();
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_EQ(kitHost().loginLevel, 1);
    setScreen(1920, 1080);
}

}  // namespace
