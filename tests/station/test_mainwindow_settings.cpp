// What the settings screens reach of a real main window: the camera switch enlarges the chosen
// view, Confirm sets the save-all and side flags and hides the index buttons, the maintenance
// actions apply the settings through the window's own Confirm, and the custom IO names reach the
// window's IO page. Shell commands are recorded, never run.
#include "app/languagetable.h"
#include "app/stationport.h"
#include "app/systemparams.h"
#include "camera/cameraregistry.h"
#include "platform/tavv.h"
#include "settings/customionamewidget.h"
#include "settings/iowidget.h"
#include "settings/maintenance.h"
#include "settings/wizardparawidget.h"
#include "station/indexbutton.h"
#include "station/mojuwizard.h"
#include "station/runcycle.h"
#include "tests/support/sqlitecli.h"
#include "tests/support/teststation.h"
#include "view/cammerwidget.h"
#include "widgets/kithost.h"
#include "widgets/valuewidgets.h"


#include <gtest/gtest.h>

#include <cstring>

namespace {

class MainWindowSettings : public StationTest {
protected:
    void SetUp() override
    {
        stationtest::englishAndLoggedIn();
        dialogs.confirmMessages = true;
        stationtest::useScriptedCameras(2, 64, 48);
        buildWindow();
        ASSERT_EQ(stationPort().cameraCount(), 2);
        settings = window->wizardParaWidget;
        ASSERT_NE(settings, nullptr);
        // The settings window loads its controls when it shows, which a child does only on a
        // shown main window.
        window->show();
    }
    // The main window's way of opening the settings: live copied to edit, then shown.
    void open()
    {
        systemParams->enableDefect = 1;  // Confirm refuses a record with every algorithm off
        *stationPort().settingsEditCopy() = *systemParams;
        settings->show();
    }
    CheckBox* check(const char* key) const { return static_cast<CheckBox*>(settings->control(key)); }
    ComboBox* combo(const char* key) const { return static_cast<ComboBox*>(settings->control(key)); }

    WizardParaWidget* settings = nullptr;
};

// A fresh working directory (the template's factory PARAM.db) on the real window: the first
// opening of the settings and Confirm record nothing, write nothing and send the cameras nothing.
TEST_F(MainWindowSettings, FreshWorkingDirectoryFirstOpeningAndConfirmChangeNothing)
{
    const QByteArray stored = sqliteInput(dir.file("PARAM.db"), ".dump sysparam\n");
    const QString records = sqlite(dir.file("RECORD.db"), "select remarks from RECORD");
    QList<ScriptedCamera*> cameras;
    QList<int> callsBefore;
    for (int c = 0; c < stationPort().cameraCount(); ++c) {
        cameras << static_cast<ScriptedCamera*>(window->cammerViews[c]->camera());
        callsBefore << cameras[c]->calls.size();
    }
    // The main window's way of opening the settings: the live record copied, then shown.
    *stationPort().settingsEditCopy() = *systemParams;
    settings->show();
    const SystemParams live = *systemParams;
    EXPECT_EQ(std::memcmp(stationPort().settingsEditCopy(), &live, sizeof live), 0) << "opening changed the editing copy";
    for (int i = 0; i < cameraTunings().size(); ++i)
        EXPECT_FALSE(WizardParaWidget::showsOutOfRange(settings->tuningBox(i))) << cameraTunings()[i].key;
    settings->accept();
    EXPECT_TRUE(settings->isHidden());
    EXPECT_TRUE(dialogs.questions.isEmpty()) << dialogs.questions.join(' ').toStdString();
    EXPECT_EQ(std::memcmp(systemParams, &live, sizeof live), 0);
    EXPECT_TRUE(sqliteInput(dir.file("PARAM.db"), ".dump sysparam\n") == stored);
    EXPECT_EQ(sqlite(dir.file("RECORD.db"), "select remarks from RECORD"), records);
    for (int c = 0; c < stationPort().cameraCount(); ++c)
        EXPECT_EQ(cameras[c]->calls.mid(callsBefore[c]), QStringList()) << "camera " << c + 1;
}

TEST_F(MainWindowSettings, CameraSwitchEnlargesTheChosenView)
{
    open();
    settings->SlotChangeCamera();
    EXPECT_EQ(settings->cameraIndex, 1);
    EXPECT_EQ(window->selectedView, 1);
    EXPECT_EQ(window->cammerViews[1]->geometry().size(), QSize(gShowW, gShowH));
    EXPECT_FALSE(window->cammerViews[0]->isVisibleTo(window));
    settings->SlotChangeCamera();
    EXPECT_EQ(window->selectedView, 0);
    EXPECT_FALSE(window->cammerViews[1]->isVisibleTo(window));
}

TEST_F(MainWindowSettings, ConfirmSetsTheWindowFlagsOnlyOnYes)
{
    window->indexButton->show();
    for (int answer : {0, 1}) {
        SCOPED_TRACE(answer);
        open();
        window->saveAllAsTestImages = false;
        window->runCycle().chooseSide(1);
        settings->saveAllBox()->setChecked(true);
        check("showSnapshotButton")->setChecked(!systemParams->manualTriggerButtons);
        combo("machineKindChoice")->setCurrentIndex(1);  // two-colour machine
        combo("sideMode")->setCurrentIndex(1);           // right mould
        dialogs.queueAnswers({answer});
        settings->accept();
        EXPECT_TRUE(settings->isHidden());
        EXPECT_EQ(window->saveAllAsTestImages, answer == 1);
        EXPECT_EQ(window->runCycle().side(), answer == 1 ? 0 : 1);
        EXPECT_EQ(window->indexButton->isVisibleTo(window), answer == 0);
    }
    // The flag is shown again at the next opening.
    open();
    EXPECT_TRUE(settings->saveAllBox()->isChecked());
}

// Each view's own frame-change flag follows the setting at every Confirm (the run cycle's trigger
// needs it on every view).
TEST_F(MainWindowSettings, ConfirmSetsEveryViewsFrameChangeFlag)
{
    for (int on : {1, 0}) {
        SCOPED_TRACE(on);
        open();
        stationPort().settingsEditCopy()->frameChangeTrigger = on;
        dialogs.queueAnswers({1});
        settings->accept();
        ASSERT_EQ(systemParams->frameChangeTrigger, on);
        for (int c = 0; c < stationPort().cameraCount(); ++c) EXPECT_EQ(window->cammerViews[c]->frameChangeTrigger(), on != 0) << c;
    }
}

TEST_F(MainWindowSettings, PowerOffAppliesTheSettingsOnScreenFirst)
{
    open();
    const int wanted = (systemParams->redetectTimes + 1) % 10;
    static_cast<EditBox*>(settings->control("moldRecheckCount"))->setValue(wanted);
    // power off? yes; save the changes? yes; restart? yes
    dialogs.queueAnswers({1, 1, 1});
    settings->SlotShutDown();
    EXPECT_EQ(systemParams->redetectTimes, wanted);
    EXPECT_TRUE(settings->isHidden());
    EXPECT_EQ(shell.commands(), QStringList{"reboot"});
    EXPECT_EQ(dialogs.unscripted, 0);
}

TEST_F(MainWindowSettings, CustomIoNamesReachTheSettingsIoPage)
{
    IOWidget* page = settings->ioWidget();
    CustomIONameWidget* names = window->customIoNameWidget;
    ASSERT_NE(names, nullptr);
    open();
    settings->SlotShowCustomIONameWidget();
    EXPECT_TRUE(settings->isHidden());
    EXPECT_FALSE(names->isHidden());
    names->inputBox(0)->setCurrentIndex(5);
    names->accept();
    EXPECT_EQ(page->inputFunction[0], 5);
    EXPECT_EQ(stationPort().settingsEditCopy()->inputFunction[0], 5);
    EXPECT_FALSE(settings->isHidden());
}

}  // namespace
