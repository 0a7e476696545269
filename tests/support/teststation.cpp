/*
 * Sets up and clears the process-wide state around one main window. forgetStation() runs when a
 * TestStation is constructed and again each time its window closes, so cameras, language and login
 * are set up after construction and before buildWindow(). A RunningIoThread has to end before
 * closeWindow() deletes the window it was started on.
 */
#include "tests/support/teststation.h"

#include "platform/lastword.h"
#include "station/controlport.h"

#include "app/stationport.h"
#include "app/languagetable.h"
#include "app/systemparams.h"
#include "camera/cameraregistry.h"
#include "inspection/stationhooks.h"
#include "settings/maintenance.h"
#include "settings/settingshooks.h"
#include "station/controlport.h"
#include "station/iostatuswidget.h"
#include "tests/support/scriptedcamera.h"
#include "view/roiedit.h"
#include "view/viewglobals.h"
#include "widgets/kithost.h"

#include <QSqlDatabase>
#include <QtMath>

#include <cstring>

namespace stationtest {

void useScriptedCameras(int cameras, int width, int height)
{
    QList<QByteArray> serials;
    for (int i = 0; i < cameras; ++i) serials << "SN-" + QByteArray::number(i);
    useScriptedCameras(serials, {}, width, height);
}

void useScriptedCameras(const QList<QByteArray>& serials, const QList<QByteArray>& failing, int width, int height)
{
    // Captures copies, because the back-end is asked for its cameras after this function has
    // returned.
    setCameraBackend(kTavCameraBit, [serials, failing, width, height] {
        QList<CameraDeviceRecord> devices;
        for (const QByteArray& serial : serials) {
            CameraDeviceRecord r;
            r.pluginId = QStringLiteral("scripted_IID");
            r.setName(serial);
            devices << r;
        }
        auto* prototype = new ScriptedCamera(QStringLiteral("scripted_IID"), devices, width, height);
        prototype->failToOpen = failing;
        return prototype;
    });
}

QByteArray mouldFace(int width, int height, int seed, quint32 noise)
{
    QByteArray f(width * height, 0);
    quint32 r = noise + quint32(seed);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // The unsigned product wraps at 32 bits by design, so the same noise and seed give the
            // same picture; only the top four bits are used, adding 0 to 15.
            r = r * 1103515245u + 12345u;
            int v = 90 + x / 8 + int(30 * qSin((x + seed * 7) / 23.0) * qCos(y / 31.0)) + int(r >> 28);
            // Holes of radius 30 repeat every 160 pixels, the first centred on (80, 80). A 64 x 48
            // frame has none: its nearest pixel (63, 47) gives 289 + 1089 = 1378, above 900.
            const int dx = (x % 160) - 80, dy = (y % 160) - 80;
            if (dx * dx + dy * dy < 900) v = 40;
            f[y * width + x] = char(qBound(0, v, 255));
        }
    return f;
}

// Comes before useScriptedCameras(), since the registry reset here would drop those cameras.
void englishAndLoggedIn()
{
    fillLanguageTable();
    languageIndex = kLangEnglish;
    resetCameraRegistry();
    kitHost().loginLevel = 2;
}

void forgetStation()
{
    resetStationHooks();
    resetViewHooks();
    resetRoiEdit();
    installStationPort(nullptr);
    resetSettingsHooks();
    resetMaintenanceHooks();
    resetStripSource();
    resetCameraRegistry();
    kitHost() = KitHost();
    roiEditState().pageSource = -1;
    // The stored serials of an earlier window stay in the global when the store holds none.
    for (auto& serial : cameraSerialNumbers) std::strcpy(serial, "0");
    languageIndex = kLangSimplifiedChinese;
    // Qt wants no connection in use when it is removed, so the window must already be deleted.
    for (const char* name : {"dbIn", "dbRecord", "dbT"}) QSqlDatabase::removeDatabase(name);
    // A station that could not tell the board's polarity refused it for its run; the next one asks
    // afresh, with no last word of the one before.
    resetBoardDriveRefusal();
    lastword::resetForTest();
}

}  // namespace stationtest

TestStation::TestStation() { stationtest::forgetStation(); }

// The body runs before the members go, so the window is deleted while its working directory, shell
// and dialogs still exist.
TestStation::~TestStation() { closeWindow(); }

MoJuWizard* TestStation::buildWindow()
{
    window = new MoJuWizard(nullptr);
    return window;
}

void TestStation::closeWindow()
{
    delete window;
    window = nullptr;
    stationtest::forgetStation();
}

RunningIoThread::RunningIoThread(MoJuWizard* window)
{
    // Without a window or control port the thread stays null and the destructor does nothing.
    if (!window || !window->controlPort()) return;
    startIoThread(*window);
    thread = window->controlPort()->ioThread;
}

RunningIoThread::~RunningIoThread()
{
    if (!thread) return;
    // This only sets a flag; wait() then blocks until the thread has really returned.
    thread->requestInterruption();
    thread->wait();
}
