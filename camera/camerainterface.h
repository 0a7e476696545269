#pragma once
// One interface for every camera kind. A prototype object per back-end enumerates its devices and
// creates one driver object per device; the camera view owns the driver of its camera and polls
// it for the newest frame on every run tick (frames are never pushed).
#include "camera/framepool.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>

struct SystemParams;
typedef unsigned char BYTE;

// Plug-in ids of the four back-ends.
extern const char* const kSimulateCameraId;  // "simulateCamera_IID"
extern const char* const kMindCameraId;      // "mindCamera_IID"
extern const char* const kHKHotCameraId;     // "HKHotCamera_IID"
extern const char* const kTavCameraId;       // "tavCamera_IID"

// One found camera; a plain value copied whole into and out of the device list.
struct CameraDeviceRecord {
    int index = 0;        // position in the back-end's own enumeration
    QString pluginId;     // back-end that found it
    char name[96] = {};   // serial number, NUL-terminated; empty for the simulated camera
    char address[32] = {};// network address of a thermal camera, NUL-terminated

    // Copies `text` into `name`, cut so that the terminating NUL always fits.
    void setName(const QByteArray& text);
    void setAddress(const QByteArray& text);
};
bool operator==(const CameraDeviceRecord& a, const CameraDeviceRecord& b);

class CameraInterface : public QObject {
    Q_OBJECT
public:
    ~CameraInterface() override = default;

    virtual bool openCamera() = 0;
    virtual void closeCamera() = 0;
    virtual bool startCapture() = 0;
    virtual void stopCapture() = 0;
    virtual void releaseCamera() = 0;
    virtual bool reconnectCamera() = 0;
    virtual QJsonObject setAutoExposure(bool on) = 0;
    virtual void setExposureTime(int value) = 0;
    virtual void setGain(int value) = 0;
    virtual void setSharpness(int value) = 0;
    virtual void setContrast(int value) = 0;
    virtual void setGamma(int value) = 0;
    virtual void whiteBalanceOnce() = 0;
    virtual void setAutoWdr(bool on) = 0;
    virtual void setRgbaOutput(bool on) = 0;
    virtual void setFrameSpeed(int index) = 0;
    virtual void setExtension(const QVariant& value, int key) = 0;
    virtual void queryExtension(const QVariant& request, QVariant& result, int key) = 0;
    virtual bool framesSinceLastCall(int& count) = 0;
    virtual void setTriggerMode(bool hardware) = 0;
    virtual void getResolution(int& width, int& height) = 0;
    virtual QString pluginId() = 0;
    virtual bool grabFrame(uchar* destination) = 0;
    virtual void restoreDefaults(SystemParams& parameters, int camera) = 0;
    virtual QList<CameraDeviceRecord> enumerateDevices() = 0;
    virtual int deviceCount() = 0;
    virtual CameraInterface* createCamera(const CameraDeviceRecord& record) = 0;
    virtual bool isThermal() = 0;
    virtual bool isOnline() = 0;
    // When the frame the last successful grabFrame copied out was captured, on the station's clock
    // (camera/capturestamp.h). 0: not known, which the run cycle takes as too old for any pass.
    virtual qint64 grabbedCaptureMs() { return 0; }
    // The newest frame by reference into `out` (what grabFrame would copy), false when none came.
    // A back-end that keeps its own frames hands one of them on; any other writes into a free
    // buffer of `pool`. Either way the frame is never written again while `out` holds it.
    virtual bool grabSharedFrame(FramePool& pool, SharedFrame& out);

signals:
    // Kept for plug-in compatibility; no back-end emits it (frames are polled).
    void sigCaptureCompleted(BYTE* frame);
};
