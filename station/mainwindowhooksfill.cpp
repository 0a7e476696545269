#include "station/mainwindowhooksfill.h"

#include "app/languagetable.h"
#include "app/mainwindowhooks.h"
#include "station/mojuwizard.h"
#include "widgets/messageboxes.h"
#include "widgets/valuewidgets.h"

#include <QPointer>

void installMainWindowHooks()
{
    MainWindowHooks& h = mainWindowHooks();
    h.exists = [] { return mainWindow != nullptr; };
    h.screenOff = [] { return mainWindow ? mainWindow->screenOff : 0; };
    h.setScreenOff = [](int off) {
        if (mainWindow) mainWindow->screenOff = off;
    };
    h.logoutTimer = []() -> QTimer* { return mainWindow ? mainWindow->logoutTimer : nullptr; };
    h.screenOffTimer = []() -> QTimer* { return mainWindow ? mainWindow->screenOffTimer : nullptr; };
    h.flushAll = [] {
        if (mainWindow) mainWindow->FLushAll();
    };
    h.firstCameraPluginId = [] { return mainWindow ? mainWindow->firstCameraPluginId : QString(); };
    h.showMessage = [](const QString& text) {
        // Shown without waiting and kept for the whole run (the long press's calibration notice).
        static QPointer<WarnBox> box;
        if (!box) box = new WarnBox(nullptr);
        // A new box says "Confirm" in English; this one speaks the station's language.
        box->confirmButton()->setText(LanguageTable[121 * 4 + languageIndex]);
        box->setText(text);
        box->show();
    };
}
