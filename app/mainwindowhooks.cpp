/*
 * Holds the one set of callbacks that stands in for the main window, and the shared camera counts.
 */
#include "app/mainwindowhooks.h"

#include <QtDebug>

int cameraCount = 0;
int noCameraFound = 0;

namespace {
// Every member gets a callable, because invoking an empty std::function throws; the two timer
// hooks still return null, which callers must test.
MainWindowHooks makeDefaults()
{
    MainWindowHooks h;
    h.exists = [] { return false; };
    h.screenOff = [] { return 0; };
    h.setScreenOff = [](int) {};
    h.logoutTimer = []() -> QTimer* { return nullptr; };
    h.screenOffTimer = []() -> QTimer* { return nullptr; };
    h.flushAll = [] {};
    h.firstCameraPluginId = [] { return QString(); };
    h.showMessage = [](const QString& text) { qInfo().noquote() << text; };
    h.storeFault = [](const QString& file, const QString& cause) {
        if (cause.isEmpty()) qInfo().noquote() << "store:" << file << "is kept again";
        else qWarning().noquote() << "store:" << file << "cannot be kept:" << cause;
    };
    return h;
}
} // namespace

MainWindowHooks& mainWindowHooks()
{
    static MainWindowHooks hooks = makeDefaults();
    return hooks;
}

// Assigns into the same object, so references handed out earlier stay valid and see the defaults.
void resetMainWindowHooks() { mainWindowHooks() = makeDefaults(); }
