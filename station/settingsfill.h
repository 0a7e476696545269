#pragma once
#include <QString>
// Points the settings screens' hooks (settingsHooks(), maintenanceHooks()) at the global main
// window: the camera selection, the save-all and side flags, the index buttons, the login, the
// settings window's apply and its IO page. The hooks look `mainWindow` up on every call, so they
// answer "no main window" again once it is gone. The main window calls this when it is built;
// calling it again changes nothing.
void installSettingsHooks();

// The station's one non-waiting message box (made on first use, kept), in the station's language.
void showStationMessage(const QString& text);
