#include "camera/tav/mytavcamera.h"

#include "app/systemparams.h"
#include "camera/cameraregistry.h"
#include "camera/capturestamp.h"
#include "camera/convert/frameconvert.h"
#include "camera/tav/handlemanager.h"

#include <QDebug>
#include <opencv2/imgproc.hpp>

namespace {
// The device table of the newest discovery; a record's index points into it.
TavDeviceEntry gDeviceTable[MyTavCamera::kTableSize];

int discoverIntoTable()
{
    int count = MyTavCamera::kTableSize;
    discoverCameras(gDeviceTable, &count);
    return count;
}
}  // namespace

MyTavCamera::~MyTavCamera()
{
    // The camera's image thread calls back into this object: it ends before the object does.
    if (handle_ > 0)
        tavCloseHandle(handle_);
}

bool MyTavCamera::openCamera()
{
    // A handle still open from before would keep its image thread writing into the buffer that
    // is about to be resized.
    if (handle_ > 0)
        closeCamera();
    int handle = -1;
    if (tavOpenDevice(&deviceEntry_, -1, -1, &handle) != 0)
        return false;
    QVariantMap size;
    tavGetParams(handle, {QStringLiteral("width"), QStringLiteral("height")}, &size, false);
    const int width = size.value(QStringLiteral("width")).toInt();
    const int height = size.value(QStringLiteral("height")).toInt();
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) {
        qWarning().noquote() << "Tav camera" << deviceName_ << "reports no usable size:" << width << "x" << height;
        tavCloseHandle(handle);
        return false;
    }
    handle_ = handle;
    tavSetIspOutFormat(handle_, rgbaOutput_ ? kTavIspColour : kTavIspMono8);
    tavSetFrameCallback(handle_, &MyTavCamera::frameCallback, this);
    tavSetStatusCallback(handle_, &MyTavCamera::statusCallback, this);
    width_ = width;
    height_ = height;
    const size_t pixels = size_t(width_) * size_t(height_);
    newestFrame_.resize(rgbaOutput_ ? pixels * 4 : pixels);
    return true;
}

void MyTavCamera::closeCamera()
{
    tavCloseHandle(handle_);
    handle_ = -1;
}

bool MyTavCamera::startCapture()
{
    tavStart(handle_);
    return true;
}

void MyTavCamera::stopCapture()
{
    if (TavCamera* cam = HandleManager::instance()->find(handle_))
        cam->stopPlay();
}

void MyTavCamera::releaseCamera()
{
    stopCapture();
    closeCamera();
}

bool MyTavCamera::reconnectCamera()
{
    const int count = discoverIntoTable();
    if (count == 0)
        return false;
    const QByteArray serial = deviceName_.toLatin1();
    for (int i = 0; i < count; ++i) {
        if (gDeviceTable[i].serialText() == serial) {
            deviceEntry_ = gDeviceTable[i];
            const bool ok = openCamera();
            startCapture();
            return ok;
        }
    }
    return false;
}

void MyTavCamera::setExposureTime(int value) { tavSetExposure(handle_, double(value)); }
void MyTavCamera::setGain(int value) { tavSetGain(handle_, double(value)); }
void MyTavCamera::setSharpness(int value) { tavSetSharpness(handle_, value); }
void MyTavCamera::setContrast(int value) { tavSetContrast(handle_, value); }
void MyTavCamera::setGamma(int value) { tavSetGamma(handle_, value); }

void MyTavCamera::setAutoWdr(bool on)
{
    if (TavCamera* cam = HandleManager::instance()->find(handle_))
        cam->setAiqWorkingMode(on);
}

void MyTavCamera::getResolution(int& width, int& height)
{
    width = width_;
    height = height_;
}

void MyTavCamera::restoreDefaults(SystemParams& parameters, int camera)
{
    stopCapture();
    setExposureTime(20);
    setGain(1);
    setSharpness(50);
    setContrast(100);
    setGamma(100);
    startCapture();
    if (camera < 0 || camera >= 8) {
        qWarning() << "restoreDefaults for camera position" << camera << "out of range: settings kept";
        return;
    }
    parameters.exposeTime[camera] = 20;
    parameters.adjustPlus[camera] = 1;
    parameters.sharp[camera] = 50;
    parameters.contrast[camera] = 100;
    parameters.gamma[camera] = 100;
}

QList<CameraDeviceRecord> MyTavCamera::enumerateDevices()
{
    TavCameraSdkInit();
    const int count = discoverIntoTable();
    QList<CameraDeviceRecord> records;
    for (int i = 0; i < count; ++i) {
        CameraDeviceRecord r;
        r.index = i;
        r.pluginId = QString::fromLatin1(kTavCameraId);
        r.setName(gDeviceTable[i].serialText());
        records << r;
    }
    return records;
}

int MyTavCamera::deviceCount() { return discoverIntoTable(); }

CameraInterface* MyTavCamera::createCamera(const CameraDeviceRecord& record)
{
    auto* cam = new MyTavCamera;
    cam->deviceIndex_ = record.index;
    cam->deviceName_ = QString::fromLatin1(record.name, int(strnlen(record.name, sizeof record.name)));
    if (record.index >= 0 && record.index < kTableSize)
        cam->deviceEntry_ = gDeviceTable[record.index];
    return cam;
}

bool MyTavCamera::isOnline()
{
    rebootCameraDaemon(handle_);
    return false;
}

void MyTavCamera::frameCallback(cv::Mat frame, void* user) { static_cast<MyTavCamera*>(user)->onFrame(frame); }

void MyTavCamera::statusCallback(int, void*) {}

void MyTavCamera::onFrame(const cv::Mat& frame)
{
    if (frame.empty())
        return;
    // A picture from the network is outside input: only a frame of exactly the opened size and
    // layout goes into the buffer (grey: one byte a pixel; colour: NV21, 1.5 rows a row, even sides).
    const bool colour = rgbaOutput_;
    const int rows = colour ? height_ * 3 / 2 : height_;
    const bool fits = frame.type() == CV_8UC1 && frame.cols == width_ && frame.rows == rows &&
                      (!colour || (width_ % 2 == 0 && height_ % 2 == 0));
    if (!fits) {
        const int bad = ++badFrames_;
        if (bad == 1 || bad % 100 == 0)
            qWarning().noquote() << "Tav camera" << deviceName_ << "frame dropped:" << frame.cols << "x" << frame.rows
                                 << "type" << frame.type() << "for" << width_ << "x" << height_
                                 << (colour ? "NV21" : "grey") << "(" << bad << "dropped)";
        return;
    }
    // Stamped by the image thread that hands the frame over; 0 (never fresh) from anywhere else.
    const qint64 captured = captureStamp::handingOver();
    if (colour) {
        if (rgba_.rows != height_ || rgba_.cols != width_) rgba_.create(height_, width_, CV_8UC4);
        nv21ToRgba(frame, rgba_.data);
        newestFrame_.publish(rgba_.data, captured);
    } else if (frame.isContinuous()) {
        newestFrame_.publish(frame.data, captured);
    } else {
        const cv::Mat packed = frame.clone();
        newestFrame_.publish(packed.data, captured);
    }
}

void registerTavCameraBackend()
{
    setCameraBackend(kTavCameraBit, [] { return new MyTavCamera; });
}
