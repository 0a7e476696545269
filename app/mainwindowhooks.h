#pragma once
// What the application object and the system utilities ask of the main window. app/ sits below
// the main window (station/), so it never includes it: the main window points these at itself
// when it is built (installMainWindowHooks() in station/); until then, and in programs without a
// main window, they answer as if there were none.
#include <QString>

#include <functional>

class QTimer;

struct MainWindowHooks {
    // True while a main window exists.
    std::function<bool()> exists;
    // Non-zero while the backlight is off (MoJuWizard::screenOff), and its setter.
    std::function<int()> screenOff;
    std::function<void(int)> setScreenOff;
    // The operator-logout and backlight-off timers; null when there are none.
    std::function<QTimer*()> logoutTimer;
    std::function<QTimer*()> screenOffTimer;
    // MoJuWizard::FLushAll: closes the databases before a restart.
    std::function<void()> flushAll;
    // Plug-in id of the first camera view's driver; empty without a main window.
    std::function<QString()> firstCameraPluginId;
    // Shows `text` in the station's one non-waiting message box (made on first use, kept).
    std::function<void(const QString& text)> showMessage;
    // A store file the station cannot keep (`cause` says why; KeepWatch in app/storefiles.h calls
    // it once per failure), or keeps again (empty `cause`): the operator is told over every screen
    // and the operation record gets a row. Without a main window only the log hears of it.
    std::function<void(const QString& file, const QString& cause)> storeFault;
};

MainWindowHooks& mainWindowHooks();
// Puts every hook back to its no-main-window default.
void resetMainWindowHooks();

// Cameras in use (1..8), and 1 when no camera could be used and the station runs on the simulated
// one. The main window sets both when it builds its camera views; start-up, the agent
// configuration and the application object read them.
extern int cameraCount;
extern int noCameraFound;
