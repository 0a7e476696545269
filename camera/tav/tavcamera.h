#pragma once
// One opened Tav network camera: the control connection (port 10401, JSON routes under
// "/kivo2/camera/"), the parameter cache, play and stop, commands, and the image thread that
// pulls pictures on port 10402 and passes each frame to the registered frame callback.
#include "camera/tav/cameraparam.h"
#include "camera/tav/tavdeviceentry.h"
#include "net/tcpmanager.h"

#include <QObject>
#include <atomic>
#include <mutex>

class ImageThread;

using TavFrameCallback = void (*)(cv::Mat frame, void* user);
using TavStatusCallback = void (*)(int status, void* user);

// The callbacks a camera passes its frames and status to. Set from the GUI thread, read by the
// image thread: a small lock keeps a callback and its user pointer together.
class CameraImage {
public:
    void setFrameCallback(TavFrameCallback callback, void* user);
    void setStatusCallback(TavStatusCallback callback, void* user);
    TavStatusCallback statusCallback(void** user) const;

protected:
    // Calls the frame callback with the frame; dropped while none is set.
    void callFrameCallback(const cv::Mat& frame);

private:
    mutable std::mutex mutex_;
    TavFrameCallback frameCallback_ = nullptr;
    void* frameUser_ = nullptr;
    TavStatusCallback statusCallback_ = nullptr;
    void* statusUser_ = nullptr;
};

class TavCamera : public QObject, public CameraParam, public CameraImage {
    Q_OBJECT
public:
    static constexpr quint16 kControlPort = 10401;
    static constexpr quint16 kPicturePort = 10402;

    explicit TavCamera(const TavDeviceEntry& entry, QObject* parent = nullptr);
    ~TavCamera() override;

    void getParams(const QStringList& keys, QVariantMap& out, bool full);
    QVariantMap setParams(const QVariantMap& params);
    int startPlay();
    // -2 while the picture link is down.
    int stopPlay();
    // -2 while the control link is down.
    int setAiqWorkingMode(bool on);
    void sendCommand(const char* key, unsigned int value);

    // A control request waits for its answer in an event loop of its own, in which anything
    // else may run, a camera watchdog that closes this very handle too. While one waits, closing
    // ends the pictures at once and leaves the object to go when its last request has returned:
    // deleting it under the waiting request took the connection away from under it.
    bool busy() const { return busy_ > 0; }
    void closeWhenIdle();

    bool controlLink() const { return controlLink_; }
    bool pictureLink() const { return pictureLink_.load(); }
    const TavDeviceEntry& deviceEntry() const { return entry_; }
    QString ipText() const { return QString::fromLatin1(entry_.ipText()); }
    ImageThread* imageThread() const { return imageThread_; }

    // For the image thread.
    void setPictureLink(bool up) { pictureLink_.store(up); }
    void deliverFrame(const cv::Mat& frame) { callFrameCallback(frame); }

public slots:
    // -1 while the picture link is down or the on-demand client has no connection.
    int requestImage(cv::Mat& image, QJsonObject& imageHead, int timeout);
    void recvImage(cv::Mat image);

private:
    void fetchParams();
    // The integer the command answer holds under key; 0 when absent.
    int command(const QString& key, const QVariant& value);

    // Held by every operation that sends a control request, for its whole length.
    class Busy {
    public:
        explicit Busy(TavCamera* camera) : camera_(camera) { ++camera_->busy_; }
        ~Busy()
        {
            if (--camera_->busy_ == 0 && camera_->closing_)
                delete camera_;  // the last use of the object: nothing of it is touched after this
        }
        Busy(const Busy&) = delete;
        Busy& operator=(const Busy&) = delete;

    private:
        TavCamera* camera_;
    };
    int busy_ = 0;
    bool closing_ = false;

    TcpManager_Client control_;
    TcpManager_Client onDemand_;  // never started here: see requestImage
    ImageThread* imageThread_ = nullptr;
    bool controlLink_ = false;
    std::atomic<bool> pictureLink_{false};
    TavDeviceEntry entry_;
};
