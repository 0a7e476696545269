// Message and question boxes: placement, languages, waking a dark screen, answers from taps and
// from the scripted operator, the clock dialog's two commands and the calibration choice.
#include "app/languagetable.h"
#include "app/systemparams.h"
#include "app/uipixmaps.h"
#include "platform/overrides.h"
#include "tests/support/fakestationport.h"
#include "tests/support/fakeshellrunner.h"
#include "tests/support/scripteddialogs.h"
#include "tests/support/tempworkdir.h"
#include "tests/widgets/kitsetup.h"
#include "widgets/edit.h"
#include "widgets/kithost.h"
#include "widgets/messageboxes.h"
#include "widgets/valuewidgets.h"

#include <QDateEdit>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

QString rowText(int row, int lang) { return LanguageTable[row * 4 + lang]; }

class Dialogs : public ::testing::Test {
protected:
    void SetUp() override
    {
        setKitTexts();
        languageIndex = kLangSimplifiedChinese;
        setScreen(1920, 1080);
        systemParams = new SystemParams;
    }
    void TearDown() override
    {
        delete systemParams;
        systemParams = nullptr;
    }
    TempWorkDir wd_{true};
};

TEST_F(Dialogs, WarnBoxIsCentredAndKeepsTheEnglishConfirmUntilItsOwnerSetsOne)
{
    languageIndex = kLangJapanese;
    WarnBox box(nullptr);
    EXPECT_TRUE(box.windowFlags().testFlag(Qt::CustomizeWindowHint));
    EXPECT_FALSE(box.windowFlags().testFlag(Qt::WindowTitleHint));
    EXPECT_TRUE(box.isWindow());
    EXPECT_EQ(box.geometry(), QRect(960 - 375, 540 - 185, 750, 370));
    EXPECT_EQ(box.confirmButton()->text(), QStringLiteral("Confirm"));
    EXPECT_EQ(box.confirmButton()->size(), QSize(220, 100));

    // The screen size became known after the box was built: showing re-centres it.
    setScreen(1024, 768);
    box.show();
    EXPECT_EQ(box.geometry(), QRect(512 - 375, 384 - 185, 750, 370));
    // The button stands centred in the lower part.
    const QRect b = box.confirmButton()->geometry();
    EXPECT_EQ(b.left(), (750 - 220) / 2);
    EXPECT_GT(b.top(), 370 / 2);
    EXPECT_LT(b.bottom(), 370);
}

// Showing a warning on a dark screen switches the backlight on, and the window hears the screen is
// lit again (which gives it its full screen-off time: the station port's contract); a lit screen
// is not touched.
TEST_F(Dialogs, WarnBoxWakesADarkScreen)
{
    for (bool dark : {true, false}) {
        SCOPED_TRACE(dark);
        FakeShellRunner shell;
        FakeStationPort window;
        window.dark = dark;
        WarnBox box(nullptr);
        box.setText(QStringLiteral("Camera lost"));
        box.show();
        const QStringList wake{QStringLiteral("echo 0 > '%1'").arg(overrides::backlightPower())};
        EXPECT_EQ(shell.commands(), dark ? wake : QStringList());
        EXPECT_FALSE(window.screenOff());
        box.hide();
    }
    // Without a main window there is no screen to wake.
    FakeShellRunner shell;
    installStationPort(nullptr);
    WarnBox box(nullptr);
    box.show();
    EXPECT_TRUE(shell.commands().isEmpty());
}

TEST_F(Dialogs, WarnBoxConfirmClosesAndANewTextReplacesTheOpenOne)
{
    ScriptedDialogs op;
    WarnBox box(nullptr);
    box.setText(QStringLiteral("first"));
    box.show();
    box.setText(QStringLiteral("second"));
    EXPECT_EQ(box.text(), QStringLiteral("second"));
    EXPECT_EQ(op.messages, (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
    box.confirmButton()->click();
    EXPECT_FALSE(box.isVisible());
    EXPECT_EQ(box.result(), QDialog::Accepted);
    EXPECT_EQ(box.text(), QStringLiteral("second"));  // kept until the next setText

    // The scripted operator may confirm messages itself.
    op.confirmMessages = true;
    box.setText(QStringLiteral("third"));
    box.show();
    EXPECT_TRUE(box.isVisible());
    QTRY_VERIFY(!box.isVisible());
}

TEST_F(Dialogs, ChooseBoxPlacesItsButtonsFromItsOwnSizeInTheCurrentLanguage)
{
    struct Case {
        int w, h, lang;
        QPoint yes, no;
    };
    const Case cases[] = {{750, 370, kLangSimplifiedChinese, {105, 235}, {425, 235}},
                          {750, 370, kLangJapanese, {105, 235}, {425, 235}},
                          {600, 300, kLangEnglish, {30, 200}, {350, 200}}};
    for (const Case& c : cases) {
        languageIndex = c.lang;
        ChooseBox box(nullptr, c.w, c.h);
        EXPECT_FALSE(box.isVisible());
        EXPECT_EQ(box.geometry(), QRect(960 - c.w / 2, 540 - c.h / 2, c.w, c.h));
        EXPECT_EQ(box.yesButton()->geometry(), QRect(c.yes, QSize(220, 100)));
        EXPECT_EQ(box.noButton()->geometry(), QRect(c.no, QSize(220, 100)));
        EXPECT_EQ(box.yesButton()->text(), rowText(122, c.lang));
        EXPECT_EQ(box.noButton()->text(), rowText(123, c.lang));
    }
}

TEST_F(Dialogs, ChooseBoxExecReturnsTheTappedAnswer)
{
    ChooseBox box(nullptr, 750, 370);
    box.setText(QStringLiteral("Delete?"));
    for (int yes : {1, 0}) {
        QTimer::singleShot(0, &box, [&] {
            ASSERT_TRUE(box.isVisible());
            QTest::mouseClick(yes ? box.yesButton() : box.noButton(), Qt::LeftButton);
        });
        EXPECT_EQ(box.exec(), yes);
        EXPECT_FALSE(box.isVisible());
    }
}

TEST_F(Dialogs, ScriptedOperatorAnswersQuestionsWithoutAnEventLoop)
{
    ScriptedDialogs op;
    op.queueAnswers({1, 0});
    ChooseBox box(nullptr, 750, 370);
    QStringList seen;
    op.beforeAnswer = [&](ChooseBox* b) { seen << b->text(); };
    box.setText(QStringLiteral("q1"));
    EXPECT_EQ(box.exec(), 1);
    EXPECT_EQ(box.result(), 1);
    box.setText(QStringLiteral("q2"));
    EXPECT_EQ(box.exec(), 0);
    // Nothing queued: the safe answer, and the test can see that it was not planned.
    box.setText(QStringLiteral("q3"));
    EXPECT_EQ(box.exec(), 0);
    EXPECT_EQ(op.unscripted, 1);
    EXPECT_EQ(op.questions, (QStringList{"q1", "q2", "q3"}));
    EXPECT_EQ(seen, op.questions);
    EXPECT_FALSE(box.isVisible());
}

TEST_F(Dialogs, ClockDialogAppliesTheShownTimeWithExactlyTwoCommands)
{
    languageIndex = kLangJapanese;
    ModifyTimeWidget dialog(nullptr);
    EXPECT_EQ(dialog.yesButton()->text(), rowText(121, kLangJapanese));
    EXPECT_EQ(dialog.noButton()->text(), rowText(124, kLangJapanese));
    EXPECT_EQ(dialog.dateTimeEditor()->parentWidget(), &dialog);
    EXPECT_EQ(dialog.dateTimeEditor()->pos(), QPoint(0, 50));

    // The owner's path: the scripted operator sets a time and confirms; the owner applies it.
    FakeShellRunner shell;
    ScriptedDialogs op;
    op.queueAnswers({1});
    op.beforeAnswer = [](ChooseBox* b) {
        auto* d = static_cast<ModifyTimeWidget*>(b);
        d->dateTimeEditor()->dateEditor()->setDate(QDate(2027, 3, 4));
        d->dateTimeEditor()->timeEditor()->setTime(QTime(5, 6, 7));
    };
    dialog.dateTimeEditor()->setCurrent();
    ASSERT_EQ(dialog.exec(), 1);
    dialog.dateTimeEditor()->applyTime();
    EXPECT_EQ(shell.commands(), (QStringList{QStringLiteral("timeout 3 date -s '2027-03-04 05:06:07'"),
                                             QStringLiteral("timeout 3 hwclock --systohc")}));
    EXPECT_EQ(dialog.dateTimeEditor()->storedDateTime(), QDateTime(QDate(2027, 3, 4), QTime(5, 6, 7)));
}

TEST_F(Dialogs, CalibrationChoiceListsExactlyThreeEntries)
{
    ChooseCaliNumWidget dialog(nullptr);
    ComboBox* points = dialog.pointsBox();
    ASSERT_EQ(points->count(), 3);
    EXPECT_EQ(points->itemText(0), QStringLiteral(" 4 "));
    EXPECT_EQ(points->itemText(1), QStringLiteral(" 9 "));
    EXPECT_EQ(points->itemText(2), QStringLiteral(" 25 "));
    EXPECT_EQ(points->geometry(), QRect(275, 122, 200, 50));
    EXPECT_EQ(dialog.yesButton()->text(), rowText(122, languageIndex));
    EXPECT_EQ(dialog.noButton()->text(), rowText(123, languageIndex));
}

// The store messages come up when the working directory is damaged, its pictures perhaps with it
// (the pictures start-up loads are then empty). "System parameter file error" and its Confirm
// stay readable: 4.5:1 at least between each text colour and what it stands on.
TEST_F(Dialogs, MessageAndConfirmStayReadableWithoutTheKitPictures)
{
    auto luminance = [](QRgb c) {
        auto ch = [](int v) {
            const double x = v / 255.0;
            return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * ch(qRed(c)) + 0.7152 * ch(qGreen(c)) + 0.0722 * ch(qBlue(c));
    };
    auto contrast = [&](QRgb a, QRgb b) {
        const double la = luminance(a), lb = luminance(b);
        return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
    };
    const UiPixmaps saved = uiPixmaps;
    QPixmap none;
    uiPixmaps.background = &none;
    uiPixmaps.button[0] = &none;
    uiPixmaps.button[1] = &none;
    languageIndex = kLangEnglish;
    {
        WarnBox box(nullptr);
        box.setText(rowText(160, kLangEnglish));
        box.show();
        const QImage shot = box.grab().toImage();
        const QRect b = box.confirmButton()->geometry();
        for (const QPoint& at : {QPoint(b.left() + 12, b.center().y()), QPoint(b.right() - 12, b.center().y()),
                                 QPoint(b.center().x(), b.top() + 10), QPoint(b.center().x(), b.bottom() - 10)})
            EXPECT_GE(contrast(qRgb(255, 255, 255), shot.pixel(at)), 4.5) << "Confirm's face at " << at.x() << "," << at.y();
        for (const QPoint& at : {QPoint(20, 20), QPoint(box.width() / 2, 20), QPoint(box.width() - 20, box.height() / 2)})
            EXPECT_GE(contrast(qRgb(255, 0, 0), shot.pixel(at)), 4.5) << "the message's ground at " << at.x() << "," << at.y();
        box.hide();
    }
    uiPixmaps = saved;
}

}  // namespace
