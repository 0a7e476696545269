#pragma once
// MindVision industrial cameras (USB or GigE) through the vendor's camera library (platform/mvsdk.h).
// One object per device; its grab thread fetches frames, converts them to the station's format and
// keeps the newest one for the view's run tick.
#include "camera/camerainterface.h"
#include "camera/capturestamp.h"
#include "camera/grabthread.h"
#include "camera/newestframe.h"
#include "platform/mvsdk.h"

#include <atomic>
#include <functional>
#include <vector>

class MindCamera;

// The grab thread of one MindVision camera: one frame per pass, 300 ms start-up pause, 50 ms between passes.
class MindCameraThread : public GrabThread {
    Q_OBJECT
public:
    explicit MindCameraThread(MindCamera* owner);
};

class MindCamera : public CameraInterface {
    Q_OBJECT
public:
    MindCamera();
    ~MindCamera() override;

    bool openCamera() override;
    void closeCamera() override;
    bool startCapture() override;
    void stopCapture() override;
    void releaseCamera() override;
    bool reconnectCamera() override;
    QJsonObject setAutoExposure(bool on) override;
    void setExposureTime(int ms) override;
    void setGain(int value) override;
    void setSharpness(int value) override;
    void setContrast(int value) override;
    void setGamma(int value) override;
    void whiteBalanceOnce() override;
    void setAutoWdr(bool on) override;
    void setRgbaOutput(bool on) override { rgbaOutput = on; }
    void setFrameSpeed(int index) override;
    void setExtension(const QVariant&, int) override {}
    void queryExtension(const QVariant&, QVariant&, int) override {}
    bool framesSinceLastCall(int& count) override { return frames.framesSinceLastCall(count); }
    void setTriggerMode(bool hardware) override;
    void getResolution(int& w, int& h) override { w = width; h = height; }
    QString pluginId() override { return QString::fromLatin1(kMindCameraId); }
    bool grabFrame(uchar* destination) override { return frames.take(destination); }
    bool grabSharedFrame(FramePool&, SharedFrame& out) override { return frames.take(out); }
    qint64 grabbedCaptureMs() override { return frames.takenCapturedMs(); }
    void restoreDefaults(SystemParams& parameters, int camera) override;
    QList<CameraDeviceRecord> enumerateDevices() override;
    int deviceCount() override;
    CameraInterface* createCamera(const CameraDeviceRecord& record) override;
    bool isThermal() override { return false; }
    bool isOnline() override { return online.load(); }

    // How the enumeration waits after the subnet fix moved cameras (6 s); tests make it instant.
    static void setSettleWait(std::function<void(int ms)> wait);
    // Waits up to `ms` for the grab thread to end; true when none runs.
    bool waitForGrabThread(int ms);
    bool grabThreadRunning() const { return grabThread && grabThread->isRunning(); }

    // Station units from a device value and back, over an integer range split into `divisor`
    // steps. A range narrower than its divisor has no step: the setter then passes the minimum
    // and the read-back gives 0.
    static int toDevice(int min, int max, int divisor, int value);
    static int toStation(int min, int max, int divisor, int deviceValue);
    static int gainToDevice(int min, int max, int value);
    static int gainToStation(int min, int max, int deviceValue);

private:
    friend class MindCameraThread;
    static void connectionCallback(int handle, unsigned message, unsigned param, void* context);
    void applyResolution();
    void applyOutputFormat();
    // One pass of the grab thread: false when no frame came.
    bool grabOnce();

    int handle = 0;
    MvFrameHead frameHead;
    MvCapability capability;
    MvDeviceInfo deviceInfo{};
    int width = 1920;
    int height = 1080;
    int pixelCount = 1920 * 1080;
    int frameBytes = 1920 * 1080;
    bool colourSensor = true;
    bool rgbaOutput = false;
    int deviceIndex = 0;
    QString deviceName;
    MindCameraThread* grabThread = nullptr;
    std::vector<uchar> ispBuffer;
    std::vector<uchar> rgbaBuffer;
    NewestFrame frames;
    std::atomic<bool> online{true};
    // The frame head's stamp on the station's clock (grab thread only): the camera counts 0.1 ms
    // steps from its power-on in 32 bits.
    static constexpr int kStampTicksPerMs = 10;
    CameraClockSync cameraClock;
};

// Links the back-end into the registry under its kind bit.
void registerMindCameraBackend();
