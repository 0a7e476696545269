#pragma once
// Points the hooks that lower folders declare for the main window (app/mainwindowhooks.h) at the
// global main window. The hooks look `mainWindow` up on every call, so they answer "no main
// window" again once it is gone. The main window calls this when it is built; calling it again
// changes nothing.
void installMainWindowHooks();

// The same for the settings screens (settingsHooks(), maintenanceHooks()): the camera selection,
// the save-all and side flags, the index buttons, the login, the settings window's apply and its
// IO page. Called by installMainWindowHooks().
void installSettingsHooks();
