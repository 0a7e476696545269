#pragma once
// The camera the station falls back to when none is found: four devices that open and never
// deliver a frame, so the station can start, lay out its views and be configured without hardware.
// With a picture folder (platform/overrides.h, simulatedCameraFrames) there is one device per
// picture "cam<N>.png", and each delivers its picture as a new frame at every grab; a changed file
// is read again, so a test swaps what the camera sees by renaming a new picture over it. A file
// "cam<N>.lost" beside it pulls that camera's cable: no frames, offline, every reconnect refused.
#include "camera/camerainterface.h"

#include <QByteArray>
#include <QDateTime>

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
    bool reconnectCamera() override { return !cableOut(); }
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
    bool framesSinceLastCall(int&) override { return !cableOut(); }
    void setTriggerMode(bool) override {}
    void getResolution(int& w, int& h) override { w = width; h = height; }
    QString pluginId() override { return QString::fromLatin1(kSimulateCameraId); }
    bool grabFrame(uchar* destination) override;
    // A folder's picture is the scene as it is when grabbed: taken at that moment.
    qint64 grabbedCaptureMs() override { return grabbedMs_; }
    void restoreDefaults(SystemParams&, int) override {}
    QList<CameraDeviceRecord> enumerateDevices() override;
    int deviceCount() override;
    CameraInterface* createCamera(const CameraDeviceRecord& record) override;
    bool isThermal() override { return false; }
    bool isOnline() override { return !cableOut(); }

    int deviceIndexValue() const { return deviceIndex; }
    QString deviceNameValue() const { return deviceName; }
    bool rgbaOutputValue() const { return rgbaOutput; }

private:
    bool cableOut() const;
    // "cam<n>.stall" beside the pictures: the camera stays on line and answers, but hands out no
    // new picture (a stalled sensor or stream), as "cam<n>.lost" takes it off line.
    bool stalled() const;

    int width = 1920;
    int height = 1080;
    bool rgbaOutput = false;
    bool newFrame = false;
    int deviceIndex = 0;
    QString deviceName;
    // The picture served from the folder: grey bytes, its file's stamp when read.
    bool reloadPicture();
    QString picturePath() const;
    QByteArray picture;
    qint64 grabbedMs_ = 0;
    bool wakePending_ = false;  // the word that a newer picture is there is on its way
    QDateTime pictureStamp;
    qint64 pictureSize = -1;
    bool sizeReported = false;  // opened: the view has sized its buffers by width x height
};
