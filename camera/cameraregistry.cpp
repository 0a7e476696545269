/*
 * Keeps the global list of found cameras and one prototype driver per plug-in id, and creates
 * drivers from the two. Makers, the saved-names loader and the enabled kind bits must be in place
 * before enumeration, which lets each enabled prototype append its devices and then sorts the
 * list. A record's plug-in id later leads back to the prototype that creates its driver.
 */
#include "camera/cameraregistry.h"

#include "camera/simulatecamera.h"

#include <QDebug>
#include <cstring>

int EnabledCameraTypes = 0;
QList<CameraDeviceRecord> CameraDeviceList;
QMap<QString, CameraInterface*> CameraDriverPrototypes;

namespace {
struct Backend {
    int typeBit;
    const char* kind;
    CameraPrototypeMaker maker;
};

// The kinds in the order their devices enter the list.
Backend gBackends[] = {
    {kThermalCameraBit, "thermal", {}},
    {kMindCameraBit, "MindVision", {}},
    {kTavCameraBit, "Tav", {}},
};

std::function<QStringList()> gSavedNamesLoader;

Backend* backendFor(int bit)
{
    for (Backend& b : gBackends)
        if (b.typeBit == bit) return &b;
    return nullptr;
}

// The map owns its prototypes: a different object already under the same id is deleted, so no
// pointer to it may be kept across a registration.
void storePrototype(CameraInterface* prototype)
{
    const QString id = prototype->pluginId();
    CameraInterface* old = CameraDriverPrototypes.value(id, nullptr);
    if (old && old != prototype) delete old;
    CameraDriverPrototypes.insert(id, prototype);
}

// Returns 1 on every path, so the result does not tell whether a prototype was registered.
int registerBackend(int bit)
{
    Backend* b = backendFor(bit);
    if (!b || !b->maker) {
        qWarning() << "camera back-end" << (b ? b->kind : "?") << "is not built in";
        return 1;
    }
    CameraInterface* prototype = b->maker();
    if (!prototype) return 1;
    CameraDeviceList.append(prototype->enumerateDevices());
    storePrototype(prototype);
    return 1;
}
}

void setCameraBackend(int typeBit, CameraPrototypeMaker maker)
{
    if (Backend* b = backendFor(typeBit)) b->maker = std::move(maker);
}

int addHKHotCameras() { return registerBackend(kThermalCameraBit); }
int addMindCameras() { return registerBackend(kMindCameraBit); }
int addTavCameras() { return registerBackend(kTavCameraBit); }

void enumerateCameraDrivers()
{
    if (EnabledCameraTypes & kThermalCameraBit) addHKHotCameras();
    if (EnabledCameraTypes & kMindCameraBit) addMindCameras();
    if (EnabledCameraTypes & kTavCameraBit) addTavCameras();
    if (!CameraDeviceList.isEmpty()) orderDevicesBySavedNames();
}

CameraInterface* createCameraFromRecord(QObject* view, const CameraDeviceRecord& record)
{
    Q_UNUSED(view);
    CameraInterface* prototype = CameraDriverPrototypes.value(record.pluginId, nullptr);
    if (!prototype) return nullptr;
    const CameraDeviceRecord copy = record;
    return prototype->createCamera(copy);
}

void setSavedCameraNamesLoader(std::function<QStringList()> loader) { gSavedNamesLoader = std::move(loader); }

QStringList savedCameraNames()
{
    QStringList names;
    if (!gSavedNamesLoader) return names;
    // Dropping unset entries closes the gaps, so an index here is no position number; the ordering
    // below reads the loader's raw list for that reason.
    for (const QString& n : gSavedNamesLoader())
        if (!n.isEmpty() && n != QLatin1String("0")) names.append(n);
    return names;
}

void orderDevicesBySavedNames()
{
    if (!gSavedNamesLoader) return;
    orderDeviceList(CameraDeviceList, gSavedNamesLoader());
}

void orderDeviceList(QList<CameraDeviceRecord>& list, const QStringList& savedNames)
{
    const int positions = std::min<int>(savedNames.size(), kMaxCameraPositions);
    // With devices A, B, C and saved names C, A, slot 1 moves A to the front, then slot 0 moves C
    // there: C, A, B.
    for (int slot = positions - 1; slot >= 0; --slot) {
        const QByteArray want = savedNames.at(slot).toLatin1();
        for (int i = 0; i < list.size(); ++i) {
            if (std::strncmp(list.at(i).name, want.constData(), sizeof(list.at(i).name)) == 0 &&
                static_cast<int>(strnlen(list.at(i).name, sizeof(list.at(i).name))) == want.size()) {
                // Only records before i shift, so the scan goes on at i + 1 without skipping one.
                // Of two equal names, the later ends up in front.
                list.move(i, 0);
            }
        }
    }
}

void useSimulatedCameras()
{
    auto* prototype = new SimulateCamera;
    // Assigned, not appended: records found earlier go, while other back-ends' prototypes stay
    // registered.
    CameraDeviceList = prototype->enumerateDevices();
    storePrototype(prototype);
}

int usableCameraCount() { return std::min<int>(CameraDeviceList.size(), kMaxCameraPositions); }

void resetCameraRegistry()
{
    qDeleteAll(CameraDriverPrototypes);
    CameraDriverPrototypes.clear();
    CameraDeviceList.clear();
    EnabledCameraTypes = 0;
    for (Backend& b : gBackends) b.maker = {};
    gSavedNamesLoader = {};
}
