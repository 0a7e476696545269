#pragma once
// The camera the station falls back to when none is found: four devices that open and never
// deliver a frame, so the station can start, lay out its views and be configured without hardware.
#include "camera/camerainterface.h"

class SimulateCamera : public CameraInterface {
    Q_OBJECT
public:
    SimulateCamera() = default;

    bool openCamera() override;
    void closeCamera() override {}
    bool startCapture() override { return true; }
    void stopCapture() override {}
    void releaseCamera() override {}
    // An open simulated device never loses frames, so the watchdog never asks; "still there".
    bool reconnectCamera() override { return true; }
    // No automatic exposure: the caller keeps its values.
    QJsonObject setAutoExposure(bool) override { return QJsonObject(); }
    void setExposureTime(int) override {}
    void setGain(int) override {}
    void setSharpness(int) override {}
    void setContrast(int) override {}
    void setGamma(int) override {}
    void whiteBalanceOnce() override {}
    void setAutoWdr(bool) override {}
    void setRgbaOutput(bool on) override { rgbaOutput = on; }
    void setFrameSpeed(int) override {}
    void setExtension(const QVariant&, int) override {}
    void queryExtension(const QVariant&, QVariant&, int) override {}
    bool framesSinceLastCall(int&) override { return true; }
    void setTriggerMode(bool) override {}
    void getResolution(int& w, int& h) override { w = width; h = height; }
    QString pluginId() override { return QString::fromLatin1(kSimulateCameraId); }
    bool grabFrame(uchar* destination) override;
    void restoreDefaults(SystemParams&, int) override {}
    QList<CameraDeviceRecord> enumerateDevices() override;
    int deviceCount() override { return 4; }
    CameraInterface* createCamera(const CameraDeviceRecord& record) override;
    bool isThermal() override { return false; }
    bool isOnline() override { return true; }

    int deviceIndexValue() const { return deviceIndex; }
    QString deviceNameValue() const { return deviceName; }
    bool rgbaOutputValue() const { return rgbaOutput; }

private:
    int width = 1920;
    int height = 1080;
    bool rgbaOutput = false;
    bool newFrame = false;
    int deviceIndex = 0;
    QString deviceName;
};
