#pragma once
// A camera for tests: a real writer thread publishes the frames a test queues, through the same
// newest-frame hand-over the real back-ends use, so detection can be driven end to end. As a
// prototype it enumerates the devices it was given, under the plug-in id it was given.
#include "camera/camerainterface.h"
#include "camera/newestframe.h"

#include <QByteArray>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

class ScriptedCamera : public CameraInterface {
    Q_OBJECT
public:
    ScriptedCamera(const QString& pluginId, QList<CameraDeviceRecord> devices = {}, int width = 64, int height = 48);
    ~ScriptedCamera() override;

    // Queues one whole frame (frameBytes() bytes) for the writer thread to publish.
    void queueFrame(const QByteArray& frame);
    // Blocks until the writer thread has published everything queued.
    void waitPublished();
    int frameBytes() const { return width_ * height_ * (rgba_ ? 4 : 1); }
    int openCount() const { return opens_; }

    bool openCamera() override;
    void closeCamera() override;
    bool startCapture() override;
    void stopCapture() override;
    void releaseCamera() override { stopCapture(); closeCamera(); }
    bool reconnectCamera() override { return openCamera() && startCapture(); }
    QJsonObject setAutoExposure(bool) override { return QJsonObject(); }
    void setExposureTime(int) override {}
    void setGain(int) override {}
    void setSharpness(int) override {}
    void setContrast(int) override {}
    void setGamma(int) override {}
    void whiteBalanceOnce() override {}
    void setAutoWdr(bool) override {}
    void setRgbaOutput(bool on) override { rgba_ = on; }
    void setFrameSpeed(int) override {}
    void setExtension(const QVariant&, int) override {}
    void queryExtension(const QVariant&, QVariant&, int) override {}
    bool framesSinceLastCall(int& count) override { return frame_.framesSinceLastCall(count); }
    void setTriggerMode(bool) override {}
    void getResolution(int& w, int& h) override { w = width_; h = height_; }
    QString pluginId() override { return pluginId_; }
    bool grabFrame(uchar* destination) override { return frame_.take(destination); }
    void restoreDefaults(SystemParams&, int) override {}
    QList<CameraDeviceRecord> enumerateDevices() override { return devices_; }
    int deviceCount() override { return devices_.size(); }
    CameraInterface* createCamera(const CameraDeviceRecord& record) override;
    bool isThermal() override { return false; }
    bool isOnline() override { return open_; }

    CameraDeviceRecord createdFrom;

private:
    void writerLoop();

    QString pluginId_;
    QList<CameraDeviceRecord> devices_;
    int width_, height_;
    bool rgba_ = false;
    bool open_ = false;
    int opens_ = 0;
    NewestFrame frame_;

    std::mutex queueMutex_;
    std::condition_variable queueCv_;
    std::deque<QByteArray> queue_;
    bool running_ = false;
    bool busy_ = false;
    std::thread writer_;
};
