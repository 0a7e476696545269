#pragma once
// The Tav camera driver's function-style API: everything the station does with a Tav camera goes
// through an integer handle. The handle manager owns the opened cameras; a handle number is never
// handed out twice in a process, so a stale handle can never reach another camera.
#include "camera/tav/tavcamera.h"

#include <QByteArray>
#include <QJsonObject>
#include <QMap>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <map>

class HandleManager : public QObject {
public:
    static HandleManager* instance();

    // Registers the camera (the manager owns it from now on) under a new handle.
    int add(TavCamera* camera, int* handle);
    TavCamera* find(int handle) const;
    // Deletes the handle's camera and sets *handle to -1; -1 for an unknown handle.
    int remove(int* handle);
    int lastHandle() const { return lastHandle_; }
    int openCount() const { return int(cameras_.size()); }

private:
    HandleManager() = default;
    std::map<int, TavCamera*> cameras_;
    int lastHandle_ = 0;
};

// What discovery hands the driver. Discovery (the broadcast client) fills these in; unset, no
// camera is found and no daemon restart goes out.
struct TavDiscoveryHooks {
    // One discovery exchange, including sending new addresses to cameras that need them; the
    // cameras found, serial to dotted address.
    std::function<QMap<QByteArray, QByteArray>()> discover;
    // Asks the camera with this serial to restart its daemon (one datagram).
    std::function<void(const QByteArray& serial)> rebootDaemon;
    // True while a discovery waits for its answers further up this thread (unset: never): another
    // one must not start inside it.
    std::function<bool()> busy;
};
void setTavDiscoveryHooks(TavDiscoveryHooks hooks);

enum TavResult { kTavOk = 0, kTavNotInitialised = -1, kTavOpenFailed = -5, kTavUnknownHandle = -6, kTavBusy = -7 };

constexpr unsigned int kTavIspMono8 = 0x1080001;
constexpr unsigned int kTavIspColour = 0x20C0066;

int TavCameraSdkInit();
// Fills at most *count entries (the table's capacity on entry) in ascending serial order; the
// number filled in *count. kTavBusy, the table untouched and *count 0, while a discovery waits for
// its answers further up this thread (one asked for by another camera's watchdog).
int discoverCameras(TavDeviceEntry* table, int* count);
int tavOpenDevice(const TavDeviceEntry* entry, int, int, int* handle);
int tavCloseHandle(int handle);
int tavSetFrameCallback(int handle, TavFrameCallback callback, void* user);
int tavSetStatusCallback(int handle, TavStatusCallback callback, void* user);
int tavStart(int handle);
int tavGetParams(int handle, const QStringList& keys, QVariantMap* out, bool full);
int tavGetParam(int handle, const QString& key, QVariant& out, bool full);
int tavSetParams(int handle, const QVariantMap& params);
int tavSetIspOutFormat(int handle, unsigned int format);
int tavSetExposure(int handle, double value);
int tavSetGain(int handle, double value);
int tavSetGamma(int handle, int value);
int tavSetSharpness(int handle, int value);
int tavSetContrast(int handle, int value);
void tavSendCommand(int handle, const char* key, unsigned int value);
int tavRequestImage(int handle, cv::Mat& image, QJsonObject& imageHead, int timeout);
int rebootCameraDaemon(int handle);

// Forgets the discovery client and the hooks (tests). Handles keep counting up.
void resetTavSdk();
