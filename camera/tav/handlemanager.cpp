/*
 * Maps integer handles to opened cameras and forwards each driver call to the camera behind its
 * handle. A call looks its handle up anew each time, so a closed one is noticed at the next use
 * and mostly answered with kTavUnknownHandle. Discovery and daemon restarts go through
 * process-wide hooks and the client that TavCameraSdkInit makes, so that call must come before
 * them; opening a camera does not check for it.
 */
#include "camera/tav/handlemanager.h"

#include <QDebug>
#include <QHostAddress>

HandleManager* HandleManager::instance()
{
    static HandleManager* manager = new HandleManager;  // lives as long as the process
    return manager;
}

int HandleManager::add(TavCamera* camera, int* handle)
{
    // Counts on from the last number issued, not from the lowest free one: after opening 1 and 2
    // and closing 2, the next handle is 3. The first is 1, so 0 never names a camera.
    int next = lastHandle_ + 1;
    while (cameras_.count(next))
        ++next;
    lastHandle_ = next;
    cameras_[next] = camera;
    *handle = next;
    return 0;
}

TavCamera* HandleManager::find(int handle) const
{
    const auto it = cameras_.find(handle);
    return it == cameras_.end() ? nullptr : it->second;
}

int HandleManager::remove(int* handle)
{
    const auto it = cameras_.find(*handle);
    if (it == cameras_.end())
        return -1;
    TavCamera* camera = it->second;
    // The entry goes before the camera does, so a lookup made while the camera shuts down no
    // longer finds it.
    cameras_.erase(it);
    *handle = -1;
    if (camera->busy())
        camera->closeWhenIdle();  // a request of it waits further up this thread's stack
    else
        delete camera;
    return 0;
}

namespace {
TavDiscoveryHooks gHooks;

// The discovery client stands for the broadcast client: it exists once TavCameraSdkInit ran, and
// discovery and daemon restarts go through it. Before that there is nobody to ask.
struct DiscoveryClient {
    bool busy() const { return gHooks.busy && gHooks.busy(); }
    QMap<QByteArray, QByteArray> discover() const
    {
        return gHooks.discover ? gHooks.discover() : QMap<QByteArray, QByteArray>();
    }
    void rebootDaemon(const QByteArray& serial) const
    {
        if (gHooks.rebootDaemon)
            gHooks.rebootDaemon(serial);
    }
};
DiscoveryClient* gClient = nullptr;

TavCamera* cameraOf(int handle) { return HandleManager::instance()->find(handle); }

// Returns what setParams reports under the key, not a status; a key missing from that answer reads
// as 0.
int setterResult(int handle, const char* key, const QVariant& value)
{
    TavCamera* cam = cameraOf(handle);
    if (!cam)
        return kTavUnknownHandle;
    const QString k = QString::fromLatin1(key);
    return cam->setParams(QVariantMap{{k, value}}).value(k).toInt();
}
}  // namespace

void setTavDiscoveryHooks(TavDiscoveryHooks hooks) { gHooks = std::move(hooks); }

// Drops the hooks as well as the client, so both must be set up again before the next discovery.
// Opened cameras stay registered.
void resetTavSdk()
{
    delete gClient;
    gClient = nullptr;
    gHooks = {};
}

int TavCameraSdkInit()
{
    qDebug() << "TavCameraSdkInit sdkinit";
    // One client serves the whole process: every init leaves the newest (the only) one in use.
    if (!gClient)
        gClient = new DiscoveryClient;
    return 0;
}

int discoverCameras(TavDeviceEntry* table, int* count)
{
    if (!count)
        return 0;
    // The capacity is read before the count is cleared, so every early return below reports 0
    // entries. With a capacity of 2 and three cameras found, the two lowest serials are filled in.
    const int capacity = *count;
    *count = 0;
    if (!gClient) {
        qWarning() << "discoverCameras before TavCameraSdkInit: no camera";
        return 0;
    }
    if (!table)
        return 0;
    if (gClient->busy())
        return kTavBusy;
    const QMap<QByteArray, QByteArray> found = gClient->discover();  // ascending serial order
    for (auto it = found.cbegin(); it != found.cend() && *count < capacity; ++it) {
        qDebug().noquote() << "found camera:" << it.key() << it.value();
        TavDeviceEntry& entry = table[*count];
        // Clears whatever an earlier discovery left in a reused table.
        entry = TavDeviceEntry();
        entry.setIpAddress(it.value());
        entry.setSerial(it.key());
        ++*count;
    }
    return 0;
}

int tavOpenDevice(const TavDeviceEntry* entry, int, int, int* handle)
{
    if (!entry || !handle)
        return kTavOpenFailed;
    auto* cam = new TavCamera(*entry);
    // Until add takes it over, the camera belongs to this function, so a failed link must delete
    // it here.
    if (!cam->controlLink()) {
        delete cam;
        return kTavOpenFailed;
    }
    return HandleManager::instance()->add(cam, handle);
}

int tavCloseHandle(int handle)
{
    // Only the local copy becomes -1; the caller's number stays as it was. Closing an unknown
    // handle also gives 0.
    HandleManager::instance()->remove(&handle);
    return 0;
}

int tavSetFrameCallback(int handle, TavFrameCallback callback, void* user)
{
    TavCamera* cam = cameraOf(handle);
    if (!cam)
        return kTavUnknownHandle;
    cam->setFrameCallback(callback, user);
    return 0;
}

int tavSetStatusCallback(int handle, TavStatusCallback callback, void* user)
{
    TavCamera* cam = cameraOf(handle);
    if (!cam)
        return kTavUnknownHandle;
    cam->setStatusCallback(callback, user);
    return 0;
}

int tavStart(int handle)
{
    TavCamera* cam = cameraOf(handle);
    return cam ? cam->startPlay() : kTavUnknownHandle;
}

int tavGetParams(int handle, const QStringList& keys, QVariantMap* out, bool full)
{
    TavCamera* cam = cameraOf(handle);
    if (!cam)
        return kTavUnknownHandle;
    if (out)
        cam->getParams(keys, *out, full);
    return 0;
}

int tavGetParam(int handle, const QString& key, QVariant& out, bool full)
{
    TavCamera* cam = cameraOf(handle);
    if (!cam)
        return kTavUnknownHandle;
    QVariantMap map;
    cam->getParams(QStringList{key}, map, full);
    // If the camera did not supply the key, out becomes an invalid variant and the result is still
    // 0.
    out = map.value(key);
    return 0;
}

int tavSetParams(int handle, const QVariantMap& params)
{
    TavCamera* cam = cameraOf(handle);
    if (!cam)
        return kTavUnknownHandle;
    // The camera's answer is dropped: 0 says only that the handle was known. The single-value
    // setters below pass the answer on.
    cam->setParams(params);
    return 0;
}

int tavSetIspOutFormat(int handle, unsigned int format)
{
    // The cast keeps the value among the types CameraParam::checkValueTypes accepts, which include
    // int but not unsigned int.
    return tavSetParams(handle, QVariantMap{{QStringLiteral("ispOutFormat"), int(format)}});
}

int tavSetExposure(int handle, double value) { return setterResult(handle, "exposure", value); }
int tavSetGain(int handle, double value) { return setterResult(handle, "gain", value); }
int tavSetGamma(int handle, int value) { return setterResult(handle, "gamma", value); }
int tavSetSharpness(int handle, int value) { return setterResult(handle, "sharp", value); }
int tavSetContrast(int handle, int value) { return setterResult(handle, "contrast", value); }

void tavSendCommand(int handle, const char* key, unsigned int value)
{
    if (TavCamera* cam = cameraOf(handle))
        cam->sendCommand(key, value);
}

int tavRequestImage(int handle, cv::Mat& image, QJsonObject& imageHead, int timeout)
{
    TavCamera* cam = cameraOf(handle);
    return cam ? cam->requestImage(image, imageHead, timeout) : kTavUnknownHandle;
}

int rebootCameraDaemon(int handle)
{
    TavCamera* cam = cameraOf(handle);
    if (!cam)
        return kTavUnknownHandle;
    // Checked after the handle, so an unknown handle gives kTavUnknownHandle even before
    // initialisation.
    if (!gClient) {
        qWarning() << "rebootCameraDaemon before TavCameraSdkInit: nothing sent";
        return kTavNotInitialised;
    }
    // The 0 that follows does not confirm a restart: it is also returned when no rebootDaemon hook
    // is set.
    gClient->rebootDaemon(cam->deviceEntry().serialText());
    return 0;
}
