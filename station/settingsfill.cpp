/*
 * Fills two shared hook tables with small lambdas, through which the settings screens reach the
 * main window, its run cycle and the control port. The lambdas capture nothing: each call tests
 * the globals it needs and skips what it cannot reach, answering false or null where a result is
 * due. Separately, one reusable message box is shown without blocking the caller.
 */
#include "station/settingsfill.h"

#include "app/languagetable.h"
#include "app/systemparams.h"
#include "settings/maintenance.h"
#include "settings/settingshooks.h"
#include "settings/widgetchangecamera.h"
#include "settings/wizardparawidget.h"
#include "station/controlport.h"
#include "station/indexbutton.h"
#include "station/mojuwizard.h"
#include "station/runcycle.h"
#include "widgets/messageboxes.h"
#include "widgets/valuewidgets.h"

#include <QPointer>
#include <QtDebug>

void showStationMessage(const QString& text)
{
    // Shown without waiting and kept for the whole run (the long press's calibration notice).
    static QPointer<WarnBox> box;
    // The QPointer turns null if the box is deleted, and the next call then builds a new one. The
    // label is set on every call: row 121 starts at entry 484, so languageIndex 2 reads entry 486.
    if (!box) box = new WarnBox(nullptr);
    // A new box says "Confirm" in English; this one speaks the station's language.
    box->confirmButton()->setText(LanguageTable[121 * 4 + languageIndex]);
    box->setText(text);
    box->show();
}

void installSettingsHooks()
{
    SettingsHooks& s = settingsHooks();
    s.checkAdminLogin = [] { return mainWindow && mainWindow->CheckAdminLogin(); };
    s.selectCamera = [](int camera) {
        if (!mainWindow) return;
        mainWindow->selectedView = camera;
        mainWindow->ChangeCammer();
    };
    s.saveAllAsTestImages = [] { return mainWindow && mainWindow->saveAllAsTestImages; };
    s.setSaveAllAsTestImages = [](bool on) {
        if (mainWindow) mainWindow->saveAllAsTestImages = on;
    };
    // chooseSide stores 1 for any nonzero value, so a left of 2 counts the same as 1.
    s.setLeftSide = [](int left) {
        if (mainWindow) mainWindow->runCycle().chooseSide(left);
    };
    s.liveSettingsChanged = [](const SystemParams& before) {
        if (controlPort) controlPort->followSettings(before);
    };
    s.setIndexButtonsVisible = [](int mode) {
        if (mainWindow && mainWindow->indexButton) mainWindow->indexButton->setButtonsVisible(mode);
    };
    s.showCameraOrder = [] {
        if (mainWindow && mainWindow->widgetChangeCamera) {
            mainWindow->widgetChangeCamera->show();
            mainWindow->widgetChangeCamera->raise();
        }
    };

    MaintenanceHooks& m = maintenanceHooks();
    // The settings on screen are applied (the window's Confirm), then the live record is stored.
    m.applySettings = [] {
        // Without the settings window neither step runs: nothing is accepted and nothing is
        // stored.
        if (!mainWindow || !mainWindow->wizardParaWidget) return;
        mainWindow->wizardParaWidget->accept();
        if (systemParams) saveSystemParams(*systemParams);
    };
    m.clearRecord = [] {
        if (mainWindow) mainWindow->ClearRecord();
    };
    m.checkAdminLogin = [] { return mainWindow && mainWindow->CheckAdminLogin(); };
    // Null when either window is missing, so callers must test the pointer.
    m.ioPage = []() -> IOWidget* {
        return mainWindow && mainWindow->wizardParaWidget ? mainWindow->wizardParaWidget->ioWidget() : nullptr;
    };
    m.showSettingsWindow = [] {
        if (mainWindow && mainWindow->wizardParaWidget) mainWindow->wizardParaWidget->show();
    };
}
