#include "camera/tav/mytavcamera.h"

#include "app/systemparams.h"
#include "camera/cameraregistry.h"
#include "camera/capturestamp.h"
#include "camera/convert/frameconvert.h"
#include "camera/tav/handlemanager.h"
#include "platform/stationclock.h"

#include <QDebug>
#include <algorithm>
#include <opencv2/imgproc.hpp>
#include <vector>

namespace {
// The device table of the newest discovery, its entries in use, which discovery filled it (counted
// from 1) and when, on the station's clock.
TavDeviceEntry gDeviceTable[MyTavCamera::kTableSize];
int gTableCount = 0;
int gTableFill = 0;
qint64 gTableFilledMs = 0;

// A serial stored for a camera position that the newest discovery did not find; empty when none.
QString missingStoredCamera()
{
    for (const QString& serial : savedCameraNames()) {
        const QByteArray wanted = serial.toLatin1();
        bool found = false;
        for (int i = 0; i < gTableCount && !found; ++i) found = gDeviceTable[i].serialText() == wanted;
        if (!found) return serial;
    }
    return QString();
}

// The number of cameras found; -1, the table as it was, when a discovery already waits for its
// answers further up this thread.
int discoverIntoTable()
{
    int count = MyTavCamera::kTableSize;
    if (discoverCameras(gDeviceTable, &count) == kTavBusy)
        return -1;
    gTableCount = count;
    ++gTableFill;
    gTableFilledMs = stationClock::nowMs();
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
    const QByteArray address = deviceEntry_.ipText();
    if (address.isEmpty()) {
        // A place kept for a camera not found at start: nothing to connect to until it is.
        qWarning().noquote() << "Tav camera" << deviceName_ << "has no address yet: not opened";
        return false;
    }
    // Where serials are stored and one of those cameras is missing from the newest discovery, any
    // other camera may be a host speaking for it, under made-up serials at its address: only the
    // stored cameras open until all of them answer. (With all of them there, another camera is one
    // added to the station, and the start asks the operator about the changed count.)
    const QString missing = missingStoredCamera();
    if (!missing.isEmpty() && !savedCameraNames().contains(deviceName_)) {
        qWarning().noquote() << "Tav camera" << deviceName_ << "at" << address << "not opened: the stored camera" << missing
                             << "is missing";
        return false;
    }
    qInfo().noquote() << "Tav camera" << deviceName_ << "opening at" << address;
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
    // Every view whose camera is lost looks once a second, and a discovery waits for its answers
    // in event loops in which the other views' ticks run. One discovery serves them all: a table
    // filled since this camera last looked, within the second, is looked in as it is; none is ever
    // started inside another (whose camera map and address plan it would pull away), and a camera
    // with nothing newer to look in looks again at its next tick.
    const bool fresh = gTableFill != lookedAtFill_ && stationClock::nowMs() - gTableFilledMs < kFreshTableMs;
    if (!fresh && discoverIntoTable() < 0)
        return false;
    lookedAtFill_ = gTableFill;
    // A copy: opening waits for the camera's answers, and a discovery may fill the table meanwhile.
    const std::vector<TavDeviceEntry> table(gDeviceTable, gDeviceTable + gTableCount);
    const QByteArray serial = deviceName_.toLatin1();
    for (const TavDeviceEntry& entry : table) {
        if (entry.serialText() == serial) {
            deviceEntry_ = entry;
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
    const int count = std::max(0, discoverIntoTable());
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

int MyTavCamera::deviceCount() { return std::max(0, discoverIntoTable()); }

CameraInterface* MyTavCamera::createCamera(const CameraDeviceRecord& record)
{
    auto* cam = new MyTavCamera;
    cam->deviceIndex_ = record.index;
    cam->deviceName_ = QString::fromLatin1(record.name, int(strnlen(record.name, sizeof record.name)));
    // Its entry by its serial, not by the record's index: the table may have been filled again
    // since the record was made (a watchdog's discovery while the views are being built), and a
    // place kept for a camera not found at start has no entry at all.
    const QByteArray serial = cam->deviceName_.toLatin1();
    for (int i = 0; i < gTableCount; ++i) {
        if (gDeviceTable[i].serialText() == serial) {
            cam->deviceEntry_ = gDeviceTable[i];
            break;
        }
    }
    cam->lookedAtFill_ = gTableFill;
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
