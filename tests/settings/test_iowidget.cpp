// The multiple-detection IO page: each output driven by at most one pass, in increasing order.
#include "settings/iowidget.h"

#include "settings/customionamewidget.h"
#include "settings/maintenance.h"

#include "app/languagetable.h"
#include "app/systemparams.h"
#include "tests/support/fakestationport.h"
#include "tests/support/scripteddialogs.h"
#include "widgets/messageboxes.h"
#include "widgets/valuewidgets.h"

#include <gtest/gtest.h>
#include <memory>

namespace {

// Checks the rules between the IO page's rows (passes) and columns (outputs), where outputPass[b]
// holds the pass that drives output b, or -1 for none. The tests fill the live parameters first,
// since the page takes its starting state from them, then work its boxes as an operator would.
// accept() writes to the editing copy, which the page reaches through the fake window, so a test
// can tell accepted values from live ones.
class IoPage : public ::testing::Test {
protected:
    void SetUp() override
    {
        fillLanguageTable();
        languageIndex = kLangEnglish;
        // Each terminal starts with the function of its own number, so a changed assignment stands
        // out.
        for (int i = 0; i < 8; ++i) {
            live.inputFunction[i] = i;
            live.outputFunction[i] = i;
        }
        systemParams = &live;
        window.editCopy = &edit;
        message.reset(warnBox = new WarnBox(nullptr));
        dialogs.confirmMessages = true;
    }
    void TearDown() override
    {
        // The global points into this fixture and must not outlive it.
        systemParams = nullptr;
        warnBox = nullptr;
    }
    // Row r's enabled boxes as a string of 0/1 for the first n columns.
    static std::string enabled(IOWidget& page, int r, int n)
    {
        std::string s;
        // Column 0 is the leftmost character.
        for (int b = 0; b < n; ++b) s += page.rows[r]->isBoxEnabled(b) ? '1' : '0';
        return s;
    }
    SystemParams live;
    SystemParams edit;
    FakeStationPort window;  // keeps the settings' editing copy as the main window does
    ScriptedDialogs dialogs;
    std::unique_ptr<WarnBox> message;
};

TEST_F(IoPage, DefaultsOpenWithTheFirstTwoOutputsOnTheFirstPass)
{
    live.detectNum = 2;  // outputPass all 0
    IOWidget page(nullptr);
    EXPECT_EQ(page.rowCount, 2);
    EXPECT_TRUE(page.rows[0]->isBoxChecked(0));
    EXPECT_TRUE(page.rows[0]->isBoxChecked(1));
    EXPECT_EQ(enabled(page, 1, 2), "00");
    // Only the first detectNum outputs keep the stored pass 0; those beyond the pass count become
    // -1.
    EXPECT_EQ(std::vector<int>(page.outputPass, page.outputPass + 8), (std::vector<int>{0, 0, -1, -1, -1, -1, -1, -1}));
    EXPECT_EQ(page.rows[0]->box(1)->text(), "Al thim");
    // Screens for a person to look at, on request.
    if (qEnvironmentVariableIsSet("ME_SCREENSHOT_DIR")) page.grab().save(qEnvironmentVariable("ME_SCREENSHOT_DIR") + "/iopage.png");
}

TEST_F(IoPage, OrderingRuleForbidsAndFreesOutputs)
{
    live.detectNum = 5;
    // Every output starts free, so the prohibitions below come from this test's own checks.
    for (int& p : live.ioRowValue) p = -1;
    IOWidget page(nullptr);
    page.rows[2]->setBoxChecked(3, true);
    EXPECT_EQ(page.outputPass[3], 2);
    // With output 3 on pass 2, earlier passes may not drive output 3 or higher (11100), and later
    // passes may not drive output 3 or lower (00001).
    EXPECT_EQ(enabled(page, 0, 5), "11100");
    EXPECT_EQ(enabled(page, 1, 5), "11100");
    EXPECT_EQ(enabled(page, 3, 5), "00001");
    EXPECT_EQ(enabled(page, 4, 5), "00001");
    // A second check keeps its own prohibitions when the first is cleared.
    page.rows[0]->setBoxChecked(1, true);
    page.rows[2]->setBoxChecked(3, false);
    EXPECT_EQ(page.outputPass[3], -1);
    EXPECT_EQ(enabled(page, 0, 5), "11111");
    // Output 1 is still on pass 0, so pass 3 gets back outputs 2 to 4 but not 0 and 1.
    EXPECT_EQ(enabled(page, 3, 5), "00111");
}

TEST_F(IoPage, TriggerChoiceCascadesDownTheRows)
{
    live.detectNum = 8;
    for (int i = 0; i < 8; ++i) live.ioRowMode[i] = i < 3 ? i : 2;
    IOWidget page(nullptr);
    EXPECT_EQ(page.rows[2]->triggerInput, 2);
    // A row's list starts at its firstInput, so input 4 sits at index 4 - firstInput.
    page.rows[1]->triggerBox()->setCurrentIndex(4 - page.rows[1]->firstInput);
    EXPECT_EQ(page.rows[1]->triggerInput, 4);
    // These rows stood on input 2, which is now below row 1's choice, so each has to be raised.
    for (int r = 2; r < 8; ++r) {
        SCOPED_TRACE(r);
        EXPECT_GE(page.rows[r]->triggerInput, 4);
        EXPECT_EQ(page.rows[r]->firstInput, page.rows[r - 1]->triggerInput);
    }
    // Row 2's list now starts at input 4, so item 0 carries that input's caption.
    EXPECT_EQ(page.rows[2]->triggerBox()->itemText(0), "Thim I");
}

TEST_F(IoPage, ATriggerBelowItsListIsClampedNotNegative)
{
    live.detectNum = 4;
    const int modes[8] = {3, 0, 0, 0, 0, 0, 0, 0};  // row 1 below the first row's trigger
    std::copy(modes, modes + 8, live.ioRowMode);
    IOWidget page(nullptr);
    for (int r = 1; r < 4; ++r) {
        SCOPED_TRACE(r);
        // Row 1 stores input 0 but its list starts at 3: the plain index would be 0 - 3 = -3.
        // Clamped to 0 it selects input 3, and the rows below follow.
        EXPECT_GE(page.rows[r]->triggerBox()->currentIndex(), 0);
        EXPECT_EQ(page.rows[r]->triggerInput, 3);
    }
}

TEST_F(IoPage, LoweringThePassCountFreesHiddenOutputsAndAcceptChecksTheLastOne)
{
    live.detectNum = 5;
    // Output i is on pass i, a valid increasing order for five passes.
    const int passes[8] = {0, 1, 2, 3, 4, -1, -1, -1};
    std::copy(passes, passes + 8, live.ioRowValue);
    IOWidget page(nullptr);
    // The list begins at two passes, so index 1 means 3 and index 2 means 4.
    page.passCountBox()->setCurrentIndex(1);  // 3 passes
    EXPECT_EQ(page.rowCount, 3);
    // Rows past the count are hidden, not destroyed, and can still be reached through rows.
    EXPECT_TRUE(page.rows[3]->isHidden());
    EXPECT_TRUE(page.rows[0]->box(3)->isHidden());
    EXPECT_EQ(std::vector<int>(page.outputPass, page.outputPass + 5), (std::vector<int>{0, 1, 2, -1, -1}));

    page.passCountBox()->setCurrentIndex(2);  // 4 passes, output 3 driven by none
    // A marker value: if it survives accept(), the refused page wrote nothing to detectNum.
    edit.detectNum = 99;
    page.accept();
    EXPECT_EQ(dialogs.messages, QStringList{LanguageTable[512 * 4 + kLangEnglish]});
    EXPECT_EQ(edit.detectNum, 99);

    page.rows[3]->setBoxChecked(3, true);
    page.accept();
    EXPECT_EQ(edit.detectNum, 4);
    EXPECT_EQ(edit.ioRowValue[3], 3);
    // Output 4 lies beyond the four passes and is stored as driven by none.
    EXPECT_EQ(edit.ioRowValue[4], -1);
}

TEST_F(IoPage, CustomNamesCaptionThePageAtOnceAndTheRecordOnlyThroughTheEditCopy)
{
    live.detectNum = 3;
    IOWidget page(nullptr);
    QWidget settingsWindow;
    CustomIONameWidget names(nullptr);
    // Names the window to return to and the page to caption again; accept() acts on both.
    names.setSettingsWindow(&settingsWindow, &page);
    names.loadAssignments();
    EXPECT_EQ(names.inputBox(1)->currentIndex(), 1);
    names.inputBox(1)->setCurrentIndex(7);   // the second trigger item of row 0 becomes "Res but"
    names.outputBox(0)->setCurrentIndex(13);
    names.outputBox(2)->setCurrentIndex(13); // two terminals may carry the same function
    names.accept();
    EXPECT_TRUE(names.isHidden());
    EXPECT_TRUE(settingsWindow.isVisible()) << "back to the settings window";
    EXPECT_EQ(page.rows[0]->triggerBox()->itemText(1), "Res but");
    // Every row has its own box for an output, so the new captions are looked up in rows 1 and 2.
    EXPECT_EQ(page.rows[1]->box(0)->text(), "Mac mov");
    EXPECT_EQ(page.rows[2]->box(2)->text(), "Mac mov");
    EXPECT_EQ(edit.inputFunction[1], 7);
    // The live record keeps function 1 although the page already shows the new name.
    EXPECT_EQ(live.inputFunction[1], 1);
}

}  // namespace
