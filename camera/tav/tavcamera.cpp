#include "camera/tav/tavcamera.h"

#include "camera/tav/imagethread.h"

#include <QDebug>

void CameraImage::setFrameCallback(TavFrameCallback callback, void* user)
{
    std::lock_guard<std::mutex> lock(mutex_);
    frameCallback_ = callback;
    frameUser_ = user;
}

void CameraImage::setStatusCallback(TavStatusCallback callback, void* user)
{
    std::lock_guard<std::mutex> lock(mutex_);
    statusCallback_ = callback;
    statusUser_ = user;
}

TavStatusCallback CameraImage::statusCallback(void** user) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (user)
        *user = statusUser_;
    return statusCallback_;
}

void CameraImage::callFrameCallback(const cv::Mat& frame)
{
    TavFrameCallback callback = nullptr;
    void* user = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        callback = frameCallback_;
        user = frameUser_;
    }
    if (callback)
        callback(frame, user);
}

TavCamera::TavCamera(const TavDeviceEntry& entry, QObject* parent) : QObject(parent), entry_(entry)
{
    qInfo().noquote() << "TavCamera startReactor: " + ipText();
    controlLink_ = control_.start(QHostAddress(ipText()), kControlPort);
    if (controlLink_)
        fetchParams();
    else
        qDebug() << "connect fail";
    imageThread_ = new ImageThread(this);
}

TavCamera::~TavCamera()
{
    // The loop reads this camera's fields and calls its callback: it ends before anything goes.
    imageThread_->stopAndWait();
    imageThread_->deleteLater();
}

void TavCamera::closeWhenIdle()
{
    closing_ = true;
    // The pictures end now, and nothing reaches the frame callback's owner any more: it may
    // open the camera again at once (a new handle) and resize the buffer the callback fills.
    setFrameCallback(nullptr, nullptr);
    setStatusCallback(nullptr, nullptr);
    imageThread_->stopAndWait();
}

void TavCamera::fetchParams()
{
    QJsonObject result;
    if (control_.getParams(result) == 0)
        paramCache = result;
}

void TavCamera::getParams(const QStringList& keys, QVariantMap& out, bool full)
{
    const Busy busy(this);
    if (!controlLink_)
        return;
    fetchParams();
    extract(keys, out, full);
}

QVariantMap TavCamera::setParams(const QVariantMap& params)
{
    const Busy busy(this);
    if (!controlLink_)
        return QVariantMap();
    if (!checkValueTypes(params))
        qDebug() << "setparams carries a value that is not a plain number or text:" << params;
    return control_.setParams(params);
}

int TavCamera::command(const QString& key, const QVariant& value)
{
    return control_.sendCommands(QVariantMap{{key, value}}).value(key).toInt();
}

int TavCamera::startPlay()
{
    const Busy busy(this);
    const int result = command(QStringLiteral("play"), 1);
    // A stop just before leaves the last run finishing, and starting a running thread does
    // nothing: wait for it (one iteration at most) so that the stream really starts again.
    if (!imageThread_->runFlag() && imageThread_->isRunning())
        imageThread_->wait();
    imageThread_->setRunFlag(true);
    imageThread_->start(QThread::InheritPriority);
    return result;
}

int TavCamera::stopPlay()
{
    const Busy busy(this);
    if (!pictureLink_.load())
        return -2;
    imageThread_->setRunFlag(false);
    return command(QStringLiteral("play"), 0);
}

int TavCamera::setAiqWorkingMode(bool on)
{
    const Busy busy(this);
    if (!controlLink_)
        return -2;
    return command(QStringLiteral("aiqWorkingMode"), on);
}

void TavCamera::sendCommand(const char* key, unsigned int value)
{
    const Busy busy(this);
    if (!controlLink_)
        return;
    command(QString::fromUtf8(key ? key : ""), value);
}

int TavCamera::requestImage(cv::Mat& image, QJsonObject& imageHead, int timeout)
{
    if (!pictureLink_.load())
        return -1;
    // Nothing ever connects this client; without a connection there is no picture to report.
    if (!onDemand_.reactor())
        return -1;
    return onDemand_.getPicture(image, imageHead, timeout);
}

void TavCamera::recvImage(cv::Mat image)
{
    callFrameCallback(image.clone());
}
