#pragma once
// The station's back-end for the Tav network camera: the camera views reach it through
// CameraInterface like every other kind. It holds only a driver handle; frames arrive through
// the driver's frame callback on the camera's image thread and wait in the newest-frame buffer
// until the view takes them on its run tick.
#include "camera/camerainterface.h"
#include "camera/newestframe.h"
#include "camera/tav/tavdeviceentry.h"

#include <atomic>
#include <opencv2/core.hpp>

class MyTavCamera : public CameraInterface {
    Q_OBJECT
public:
    static constexpr int kTableSize = 12;

    MyTavCamera() = default;
    ~MyTavCamera() override;

    bool openCamera() override;
    void closeCamera() override;
    bool startCapture() override;
    void stopCapture() override;
    void releaseCamera() override;
    bool reconnectCamera() override;
    // The camera has no automatic exposure of its own: the caller keeps its values.
    QJsonObject setAutoExposure(bool) override { return QJsonObject(); }
    void setExposureTime(int value) override;
    void setGain(int value) override;
    void setSharpness(int value) override;
    void setContrast(int value) override;
    void setGamma(int value) override;
    void whiteBalanceOnce() override {}
    void setAutoWdr(bool on) override;
    void setRgbaOutput(bool on) override { rgbaOutput_ = on; }
    void setFrameSpeed(int) override {}
    void setExtension(const QVariant&, int) override {}
    void queryExtension(const QVariant&, QVariant&, int) override {}
    bool framesSinceLastCall(int& count) override { return newestFrame_.framesSinceLastCall(count); }
    void setTriggerMode(bool) override {}
    void getResolution(int& width, int& height) override;
    QString pluginId() override { return QString::fromLatin1(kTavCameraId); }
    bool grabFrame(uchar* destination) override { return newestFrame_.take(destination); }
    bool grabSharedFrame(FramePool&, SharedFrame& out) override { return newestFrame_.take(out); }
    qint64 grabbedCaptureMs() override { return newestFrame_.takenCapturedMs(); }
    void restoreDefaults(SystemParams& parameters, int camera) override;
    QList<CameraDeviceRecord> enumerateDevices() override;
    int deviceCount() override;
    CameraInterface* createCamera(const CameraDeviceRecord& record) override;
    bool isThermal() override { return false; }
    // A camera that sent no frame for a second gets its daemon restarted and counts as offline,
    // so the view's watchdog releases it and reconnects.
    bool isOnline() override;

    int handle() const { return handle_; }
    QString deviceName() const { return deviceName_; }
    const TavDeviceEntry& deviceEntry() const { return deviceEntry_; }
    // Frames of the wrong type or size, dropped instead of written into the buffer.
    int badFrames() const { return badFrames_.load(); }

    // The largest side a camera may report; anything larger is a broken answer.
    static constexpr int kMaxSide = 16384;
    // How long a discovery's table serves the other lost cameras' reconnects: one watchdog second.
    static constexpr qint64 kFreshTableMs = 1000;

private:
    static void frameCallback(cv::Mat frame, void* user);
    static void statusCallback(int status, void* user);
    void onFrame(const cv::Mat& frame);

    NewestFrame newestFrame_;
    // Read by the image thread while it runs; written by openCamera only while no thread runs.
    int width_ = 1920;
    int height_ = 1080;
    bool rgbaOutput_ = false;
    int deviceIndex_ = 0;
    QString deviceName_;
    TavDeviceEntry deviceEntry_;
    int handle_ = -1;
    int lookedAtFill_ = 0;  // the discovery whose table this camera last looked in
    cv::Mat rgba_;  // image thread only
    std::atomic<int> badFrames_{0};
};

// Installs this back-end behind the Tav kind bit of the driver registry.
void registerTavCameraBackend();
