#pragma once
// A camera for tests: a real writer thread publishes the frames a test queues, through the same
// newest-frame hand-over the real back-ends use, so detection can be driven end to end. As a
// prototype it enumerates the devices it was given, under the plug-in id it was given.
#include "camera/camerainterface.h"
#include "camera/newestframe.h"

#include <QByteArray>
#include <QStringList>
#include <QVariant>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

class ScriptedCamera : public CameraInterface {
    Q_OBJECT
public:
    ScriptedCamera(const QString& pluginId, QList<CameraDeviceRecord> devices = {}, int width = 64, int height = 48);
    ~ScriptedCamera() override;

    // Queues one whole frame (frameBytes() bytes) for the writer thread to publish, captured at
    // `capturedMs` on the station's clock; 0: when the writer starts on it (its first byte).
    void queueFrame(const QByteArray& frame, qint64 capturedMs = 0);
    // Blocks until the writer thread has published everything queued.
    void waitPublished();
    int frameBytes() const { return width_ * height_ * (rgba_ ? 4 : 1); }
    int openCount() const { return opens_; }

    bool openCamera() override;
    void closeCamera() override;
    bool startCapture() override;
    void stopCapture() override;
    void releaseCamera() override { log("releaseCamera"); stopCapture(); closeCamera(); }
    bool reconnectCamera() override
    {
        log("reconnectCamera");
        return reconnectSucceeds && openCamera() && startCapture();
    }
    QJsonObject setAutoExposure(bool) override { return QJsonObject(); }
    void setExposureTime(int v) override { log("setExposureTime", v); }
    void setGain(int v) override { log("setGain", v); }
    void setSharpness(int v) override { log("setSharpness", v); }
    void setContrast(int v) override { log("setContrast", v); }
    void setGamma(int v) override { log("setGamma", v); }
    void whiteBalanceOnce() override { log("whiteBalanceOnce"); }
    void setAutoWdr(bool on) override { log("setAutoWdr", on); }
    void setRgbaOutput(bool on) override
    {
        log("setRgbaOutput", on);
        rgba_ = on;
    }
    void setFrameSpeed(int v) override { log("setFrameSpeed", v); }
    void setExtension(const QVariant& value, int key) override
    {
        log("setExtension", key);
        extension = value;
    }
    void queryExtension(const QVariant&, QVariant& result, int) override { result = queryAnswer; }
    bool framesSinceLastCall(int& count) override { return frame_.framesSinceLastCall(count); }
    void setTriggerMode(bool hardware) override { log("setTriggerMode", hardware); }
    void getResolution(int& w, int& h) override { w = width_; h = height_; }
    QString pluginId() override { return pluginId_; }
    bool grabFrame(uchar* destination) override { return frame_.take(destination); }
    bool grabSharedFrame(FramePool& pool, SharedFrame& out) override
    {
        return writesViewFrames ? CameraInterface::grabSharedFrame(pool, out) : frame_.take(out);
    }
    qint64 grabbedCaptureMs() override { return frame_.takenCapturedMs(); }
    void restoreDefaults(SystemParams&, int camera) override { log("restoreDefaults", camera); }
    QList<CameraDeviceRecord> enumerateDevices() override { return devices_; }
    int deviceCount() override { return devices_.size(); }
    CameraInterface* createCamera(const CameraDeviceRecord& record) override;
    bool isThermal() override { return false; }
    bool isOnline() override
    {
        log("isOnline");
        return open_ && online;
    }

    CameraDeviceRecord createdFrom;
    // Failure modes and what the camera was told: every control call in order, as "name" or
    // "name value" (frames are not logged). GUI thread.
    bool opens = true;              // openCamera succeeds
    QList<QByteArray> failToOpen;   // as a prototype: the devices (by name) whose cameras do not open
    bool online = true;             // isOnline answers this while open
    bool reconnectSucceeds = true;  // reconnectCamera succeeds
    bool writesViewFrames = false;  // copies each frame into a buffer of the view's pool, as a back-end without frames of its own
    QVariant extension;             // what setExtension was given
    QVariant queryAnswer = 0;       // the answer of queryExtension
    QStringList calls;

private:
    void log(const char* name) { calls << QString::fromLatin1(name); }
    void log(const char* name, int value) { calls << QStringLiteral("%1 %2").arg(QLatin1String(name)).arg(value); }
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
    std::deque<std::pair<QByteArray, qint64>> queue_;
    bool running_ = false;
    bool busy_ = false;
    std::thread writer_;
};
