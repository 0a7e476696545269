// The camera order dialog: the duplicate check, and the serial mapping written to "SN.db".
#include "settings/widgetchangecamera.h"

#include "settings/maintenance.h"
#include "tests/support/fakeshellrunner.h"
#include "tests/support/scripteddialogs.h"
#include "tests/support/sqlitecli.h"
#include "tests/view/viewfixture.h"
#include "widgets/messageboxes.h"
#include "widgets/valuewidgets.h"

#include <QFontMetrics>
#include <QLabel>

namespace {

// Drives the camera order dialog without an operator: cameras() gives the fake window its serials,
// a test picks box indexes and clicks confirm, and the outcome is read from the database or from
// what ScriptedDialogs recorded. Each test calls cameras() before it builds the dialog. SetUp also
// fills the globals chooseBox and warnBox, whose objects the fixture owns. The last test confirms
// nothing and only measures the layout.
class ChangeCamera : public ViewFixture {
protected:
    void SetUp() override
    {
        ViewFixture::SetUp();
        question.reset(chooseBox = new ChooseBox(nullptr, 750, 370));
        message.reset(warnBox = new WarnBox(nullptr));
        dialogs.confirmMessages = true;
        // Empty hooks, so that confirming a dialog neither waits nor stops workers.
        maintenanceHooks().pause = [](int) {};
        maintenanceHooks().stopWorkers = [] {};
    }
    void TearDown() override
    {
        // The boxes live until the fixture's members are destroyed, after TearDown, so the globals
        // are cleared first and never point at a deleted box.
        chooseBox = nullptr;
        warnBox = nullptr;
        resetMaintenanceHooks();
        ViewFixture::TearDown();
    }
    void cameras(const QList<QByteArray>& serials)
    {
        // The window's views of these cameras: the dialog asks the station port for their serials.
        window.setCameras(serials.size());
        for (int k = 0; k < serials.size(); ++k) {
            // The view comes first because the window's serial is read back from it; the two
            // cannot disagree.
            cammerViews[k] = makeView(k, serials[k]);
            window.serials[k] = cammerViews[k]->serial();
        }
    }
    static QStringList storedSerials()
    {
        // One "name=value" line per row, sorted by name, so list order is position order.
        // SkipEmptyParts turns empty output into an empty list instead of a list with one empty
        // string.
        return sqlite(QStringLiteral("SN.db"), QStringLiteral("select name || '=' || value from sysparam where name "
                                                              "in ('serialNB0','serialNB1','serialNB2') order by name"))
            .split('\n', Qt::SkipEmptyParts);
    }
    FakeShellRunner shell;
    ScriptedDialogs dialogs;
    std::unique_ptr<ChooseBox> question;
    std::unique_ptr<WarnBox> message;
};

TEST_F(ChangeCamera, NewOrderIsStoredByPositionThenThePowerOffQuestionFollows)
{
    cameras({"CAM-A", "CAM-B", "CAM-C"});
    WidgetChangeCamera dialog(nullptr);
    ASSERT_EQ(dialog.positionBox(0)->count(), 3);
    EXPECT_EQ(dialog.positionBox(1)->itemText(0), "NO.1");
    // Positions 0 and 1 swap cameras while position 2 keeps its own. Both boxes have to change:
    // after the first call alone, CAM-B would be chosen twice.
    dialog.positionBox(0)->setCurrentIndex(1);
    dialog.positionBox(1)->setCurrentIndex(0);
    // Screens for a person to look at, on request.
    if (qEnvironmentVariableIsSet("ME_SCREENSHOT_DIR")) dialog.grab().save(qEnvironmentVariable("ME_SCREENSHOT_DIR") + "/cameraorder.png");
    dialogs.queueAnswers({0});  // power off? no: the station runs on, the order is stored
    dialog.confirmButton()->click();
    EXPECT_EQ(storedSerials(), (QStringList{"serialNB0=CAM-B", "serialNB1=CAM-A", "serialNB2=CAM-C"}));
    // The table is flat with four languages to a row, so a text is found at row * 4 + language.
    EXPECT_EQ(dialogs.questions, QStringList{LanguageTable[291 * 4 + kLangEnglish]});
    EXPECT_TRUE(shell.commands().isEmpty());
}

TEST_F(ChangeCamera, DuplicateChoiceIsReportedAndStoresNothing)
{
    cameras({"CAM-A", "CAM-B", "CAM-C"});
    // A snapshot rather than an assumed empty table, so the test holds whatever was stored
    // earlier.
    const QStringList before = storedSerials();
    WidgetChangeCamera dialog(nullptr);
    // Position 0 still stands on index 0, so both positions now name CAM-A.
    dialog.positionBox(1)->setCurrentIndex(0);
    dialog.confirmButton()->click();
    EXPECT_EQ(dialogs.messages, QStringList{LanguageTable[361 * 4 + kLangEnglish].arg(1)});
    EXPECT_TRUE(dialogs.questions.isEmpty());
    EXPECT_EQ(storedSerials(), before);
}

TEST_F(ChangeCamera, OneCameraGoesStraightToThePowerOffQuestion)
{
    cameras({"CAM-A"});
    WidgetChangeCamera dialog(nullptr);
    EXPECT_EQ(dialog.positionBox(0)->count(), 1);
    // There is one box per camera, and an index past the last one gives null.
    EXPECT_EQ(dialog.positionBox(1), nullptr);
    dialogs.queueAnswers({0});
    dialog.confirmButton()->click();
    EXPECT_EQ(dialogs.questions.size(), 1);
}

// Each caption stands whole and left of its box, and the dialog on the screen, with eight cameras
// (the longest captions) in every language on both screens.
TEST_F(ChangeCamera, CaptionsStandWholeBesideTheirBoxesOnBothScreensInEveryLanguage)
{
    cameras({"C1", "C2", "C3", "C4", "C5", "C6", "C7", "C8"});
    for (const QSize screen : {QSize(1920, 1080), QSize(1024, 768)}) {
        for (int language = 0; language < kLanguageCount; ++language) {
            SCOPED_TRACE(QStringLiteral("%1x%2 language %3").arg(screen.width()).arg(screen.height()).arg(language).toStdString());
            // Screen size and language are set before the dialog is built, because its texts and
            // geometry are read straight after construction.
            gShowW = screen.width();
            gShowH = screen.height();
            languageIndex = language;
            WidgetChangeCamera dialog(nullptr);
            EXPECT_TRUE(QRect(0, 0, gShowW, gShowH).contains(dialog.geometry()));
            for (int k = 0; k < 8; ++k) {
                QLabel* caption = dialog.caption(k);
                ASSERT_NE(caption, nullptr);
                EXPECT_EQ(caption->text(), LanguageTable[395 * 4 + language].arg(k + 1));
                EXPECT_FALSE(caption->geometry().intersects(dialog.positionBox(k)->geometry())) << k;
                // Separate rectangles do not show that a text fits; a caption wider than its label
                // would be cut off without overlapping the box.
                EXPECT_LE(QFontMetrics(caption->font()).horizontalAdvance(caption->text()), caption->width()) << k;
                EXPECT_TRUE(dialog.rect().contains(dialog.positionBox(k)->geometry())) << k;
            }
        }
    }
}

}  // namespace
