/*
 * Drives cameras through the SDK behind mvSdk(), from enumeration to published frames. An
 * enumeration fills a shared device table, createCamera() copies one entry, openCamera() turns it
 * into a handle and sizes the buffers, and startCapture() starts the thread that calls grabOnce().
 * The capability read on opening supplies the picture size and the ranges by which station
 * settings are converted to device values. Capture and settings calls go through the same handle,
 * so they belong between opening and closing.
 */
#include "camera/mind/mindcamera.h"

#include "app/systemparams.h"
#include "camera/cameraregistry.h"
#include "camera/subnetfixseam.h"
#include "inspection/imagehelpers.h"
#include "platform/stationclock.h"

#include <QDebug>
#include <QJsonObject>

#include <chrono>
#include <cstring>
#include <thread>

namespace {
constexpr int kMaxDevices = 12;
// Every enumeration refills it from the start; createCamera copies an entry of it.
MvDeviceInfo gDeviceTable[kMaxDevices];

// The wait is replaceable through setSettleWait(), so a caller need not sleep for real; the
// default blocks the calling thread.
std::function<void(int)>& settleWait()
{
    static std::function<void(int)> wait = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
    return wait;
}

int enumerateIntoTable()
{
    // Goes in as the table's capacity and comes back as the number found. The result is clamped
    // because callers index the table with it: -1 becomes 0 and 15 becomes 12. A failed call reads
    // as no devices.
    int count = kMaxDevices;
    if (mvSdk().enumerateDevices(gDeviceTable, &count) != 0) return 0;
    return count < 0 ? 0 : count > kMaxDevices ? kMaxDevices : count;
}

QByteArray serialOf(const MvDeviceInfo& info)
{
    // strnlen stops at the end of the array, so a serial that fills it without a terminating zero
    // is still read correctly.
    return QByteArray(info.serial, int(strnlen(info.serial, sizeof info.serial)));
}
}

// ---------------------------------------------------------------------------------------------

MindCameraThread::MindCameraThread(MindCamera* owner)
    : GrabThread(owner, [owner] { owner->grabOnce(); }, 300, 50)
{
}

// One pass of the grab thread, which ignores the result: a pass without a picture is simply
// followed by the next. Once a buffer has been obtained, the code runs straight through to its
// release, and an early return added in between would keep it from the library.
bool MindCamera::grabOnce()
{
    MvSdk& sdk = mvSdk();
    uchar* raw = nullptr;
    // Cleared first so that the stamp of the frame before cannot be taken for this one's.
    frameHead.timeStamp = 0;
    if (sdk.getImageBuffer(handle, &frameHead, &raw, 100) != 0) return false;
    // The library hands over whole frames: only the camera's own stamp tells when it took one.
    // Without it the hand-over is the nearest the station knows.
    const qint64 captured = cameraClock.fromTicks(frameHead.timeStamp, kStampTicksPerMs, stationClock::nowMs());
    sdk.imageProcess(handle, raw, ispBuffer.data(), frameHead);
    if (rgbaOutput) {
        // Widens three bytes a pixel to four, the size that openCamera() gave the published frames
        // for this output.
        RGB2RGBA(rgbaBuffer.data(), ispBuffer.data(), width, height);
        frames.publish(rgbaBuffer.data(), captured);
    } else {
        frames.publish(ispBuffer.data(), captured);
    }
    sdk.releaseImageBuffer(handle, raw);
    return true;
}

// ---------------------------------------------------------------------------------------------

MindCamera::MindCamera() = default;

MindCamera::~MindCamera()
{
    // The pass uses the handle and the picture buffers, so the thread has to end first. Leaving it
    // to the QObject parent would be too late, as members are destroyed before child objects.
    if (grabThread) {
        grabThread->setRunFlag(false);
        grabThread->wait();
    }
    if (handle > 0) mvSdk().unInit(handle);
}

void MindCamera::setSettleWait(std::function<void(int)> wait) { settleWait() = std::move(wait); }

// Maps a station value to the device range in whole steps. The step is an integer division: for
// 0..250 with divisor 100 it is 2, so 50 gives 100 and 100 gives 200, not 250. A range narrower
// than the divisor has step 0 and gives the minimum for every value.
int MindCamera::toDevice(int min, int max, int divisor, int value)
{
    const int step = (max - min) / divisor;
    return static_cast<int>(min + static_cast<double>(step) * value);
}

// The reverse of toDevice() with the same truncated step: for 0..250 and divisor 100, device
// values 100 and 101 both give 50.
int MindCamera::toStation(int min, int max, int divisor, int deviceValue)
{
    const int step = (max - min) / divisor;
    // No step (a range narrower than its divisor): every station value meant the minimum.
    if (step == 0) return 0;
    return static_cast<int>(static_cast<double>(deviceValue - min) / step);
}

// 0.015625 is 1/64, so station gain 64 reaches the maximum. The step keeps its fraction here,
// unlike in toDevice(): for 0..200 it is 3.125, so 32 gives 100 and 1 gives 3.
int MindCamera::gainToDevice(int min, int max, int value)
{
    return static_cast<int>(min + (max - min) * 0.015625 * value);
}

// The fraction is cut off in both directions, so a gain can come back one lower: for 0..200,
// station gain 1 becomes 3 on the device and reads back as 0.
int MindCamera::gainToStation(int min, int max, int deviceValue)
{
    const double step = (max - min) * 0.015625;
    if (step == 0) return 0;
    return static_cast<int>((deviceValue - min) / step);
}

void MindCamera::connectionCallback(int, unsigned message, unsigned, void* context)
{
    // The context is the pointer openCamera() registered. Messages other than 0 and 1 leave the
    // online state as it was.
    auto* self = static_cast<MindCamera*>(context);
    if (message == 0) self->online = false;
    else if (message == 1) self->online = true;
}

void MindCamera::applyResolution()
{
    MvSdk& sdk = mvSdk();
    MvResolution r;
    // The current setting is read first so that fields not assigned below keep the device's
    // values.
    sdk.getImageResolution(handle, &r);
    width = capability.maxWidth;
    height = capability.maxHeight;
    r.index = 0xFF;
    r.hOffset = 0;
    r.vOffset = 0;
    r.fovWidth = r.width = width;
    r.fovHeight = r.height = height;
    sdk.setImageResolution(handle, r);
}

// Needs colourSensor, which openCamera() takes from the capability. The format chosen here fixes
// how many bytes a pixel imageProcess() writes for grabOnce().
void MindCamera::applyOutputFormat()
{
    MvSdk& sdk = mvSdk();
    if (!colourSensor) {
        sdk.setIspOutFormat(handle, kMvIspMono8);
        sdk.setMonochrome(handle, false);
    } else if (rgbaOutput) {
        sdk.setMediaType(handle, 0);
        sdk.setIspOutFormat(handle, kMvIspRgb8);
    } else {
        sdk.setMediaType(handle, 1);
        sdk.setIspOutFormat(handle, kMvIspMono8);
    }
}

bool MindCamera::openCamera()
{
    MvSdk& sdk = mvSdk();
    int h = 0;
    const int status = sdk.init(deviceInfo, -1, -1, &h);
    if (status != 0) {
        qWarning() << "MindVision camera" << deviceName << "did not open, status" << status;
        return false;
    }
    handle = h;
    // A camera opened again may have restarted its clock.
    cameraClock.reset();
    // Comes before the steps below because they depend on it: the sensor kind selects the output
    // format, and the maximum width and height set the picture size and so the buffers.
    sdk.getCapability(handle, &capability);
    colourSensor = !capability.monochromeSensor;
    applyResolution();
    applyOutputFormat();
    sdk.setAeState(handle, false);
    sdk.setConnectionStatusCallback(handle, &MindCamera::connectionCallback, this);
    sdk.commonCall(handle, "set_online_detect_interval(500)");
    // Created here but not started; a camera opened again without being closed keeps its thread.
    if (!grabThread) grabThread = new MindCameraThread(this);
    pixelCount = width * height;
    frameBytes = rgbaOutput ? pixelCount * 4 : pixelCount;
    frames.resize(size_t(frameBytes));
    // Four bytes a pixel whatever the format, which leaves room for the three of RGB8. At 1280 x
    // 1024 that is 5,242,880 bytes, while a mono frame to publish takes 1,310,720.
    ispBuffer.assign(size_t(pixelCount) * 4, 0);
    rgbaBuffer.assign(size_t(frameBytes), 0);
    return true;
}

void MindCamera::closeCamera()
{
    if (handle > 0) mvSdk().unInit(handle);
    // Zero marks the camera as closed: startCapture() then refuses, and a second close does not
    // give the handle back again.
    handle = 0;
    if (grabThread) {
        grabThread->setRunFlag(false);
        grabThread->wait();
        delete grabThread;
        grabThread = nullptr;
    }
}

bool MindCamera::startCapture()
{
    if (handle < 1 || !grabThread) return false;
    mvSdk().play(handle);
    // Waits for a former run to finish, so a run still going must have been told to stop through
    // stopCapture() beforehand. The true below says that play and the thread were started, not
    // that a picture has come.
    grabThread->restart();
    return true;
}

// Does not wait for the thread: a pass already under way may still publish a frame afterwards.
// waitForGrabThread() is there for callers that need it finished.
void MindCamera::stopCapture()
{
    mvSdk().stop(handle);
    if (grabThread) grabThread->setRunFlag(false);
}

void MindCamera::releaseCamera()
{
    stopCapture();
    closeCamera();
}

bool MindCamera::waitForGrabThread(int ms)
{
    // True when there is no thread or it ended in time, false when it is still running after ms.
    return !grabThread || grabThread->wait(static_cast<unsigned long>(ms));
}

bool MindCamera::reconnectCamera()
{
    online = false;
    const int count = enumerateIntoTable();
    if (count == 0) return false;
    for (int i = 0; i < count; ++i) {
        // Matched by serial and not by the old index, because the new enumeration may list the
        // devices in another order.
        if (serialOf(gDeviceTable[i]) != deviceName.toLatin1()) continue;
        deviceInfo = gDeviceTable[i];
        bool ok = openCamera();
        // startCapture() stands on the left so that it is called whatever openCamera() returned;
        // online needs both to succeed.
        ok = startCapture() && ok;
        online = ok;
        return ok;
    }
    return false;
}

// Switching on returns an empty object. Switching off returns the exposure and gain the camera
// holds at that moment, so the caller can go on from them; ExposureTime is in microseconds, while
// setExposureTime() takes milliseconds.
QJsonObject MindCamera::setAutoExposure(bool on)
{
    MvSdk& sdk = mvSdk();
    QJsonObject result;
    if (on) {
        sdk.setAeState(handle, true);
        sdk.setAeTarget(handle, 120);
        sdk.setAeExposureRange(handle, 0.0, 100000.0);
        sdk.setAntiFlick(handle, true);
        return result;
    }
    sdk.setAeState(handle, false);
    double us = 0;
    sdk.getExposureTime(handle, &us);
    int gain = 0, min = 0, max = 0;
    sdk.getAnalogGain(handle, &gain);
    sdk.getAeAnalogGainRange(handle, &min, &max);
    result.insert(QStringLiteral("ExposureTime"), us);
    // The settings screen stores "Gain" as the station gain (0..64), so it gets the station unit.
    result.insert(QStringLiteral("Gain"), gainToStation(min, max, gain));
    return result;
}

void MindCamera::setExposureTime(int ms) { mvSdk().setExposureTime(handle, ms * 1000.0); }

void MindCamera::setGain(int value)
{
    int min = 0, max = 0;
    // The gain range is asked of the device on each call, whereas sharpness, contrast and gamma
    // use the capability stored on opening.
    mvSdk().getAeAnalogGainRange(handle, &min, &max);
    mvSdk().setAnalogGain(handle, gainToDevice(min, max, value));
}

void MindCamera::setSharpness(int value)
{
    // The divisor is the top of the station's scale: 100 here, 200 for contrast, 250 for gamma.
    // restoreDefaults() must use the same ones, or the values it stores would not match what these
    // setters send.
    mvSdk().setSharpness(handle, toDevice(capability.sharpnessMin, capability.sharpnessMax, 100, value));
}

void MindCamera::setContrast(int value)
{
    mvSdk().setContrast(handle, toDevice(capability.contrastMin, capability.contrastMax, 200, value));
}

void MindCamera::setGamma(int value)
{
    mvSdk().setGamma(handle, toDevice(capability.gammaMin, capability.gammaMax, 250, value));
}

void MindCamera::whiteBalanceOnce() { mvSdk().setOnceWb(handle); }

void MindCamera::setAutoWdr(bool on)
{
    mvSdk().commonCall(handle, on ? "set_awdr_enable(true)" : "set_awdr_enable(false)");
}

// With RGBA output the station's speeds start one device step higher: index 0 selects speed 1.
void MindCamera::setFrameSpeed(int index) { mvSdk().setFrameSpeed(handle, rgbaOutput ? index + 1 : index); }

void MindCamera::setTriggerMode(bool hardware) { mvSdk().setTriggerMode(handle, hardware ? 2 : 0); }

// Resets the camera, then stores the resulting values in the parameters, so that the settings show
// what the device really uses. Capture is stopped for the duration and started again at the end.
void MindCamera::restoreDefaults(SystemParams& p, int camera)
{
    MvSdk& sdk = mvSdk();
    stopCapture();
    sdk.loadParameter(handle, kMvParameterFactoryDefaults);
    // Loading the defaults may undo what openCamera() set, so size, output format and manual
    // exposure are applied again before anything is read back.
    applyResolution();
    if (colourSensor) sdk.setWbMode(handle, false);
    applyOutputFormat();
    sdk.setAeState(handle, false);
    sdk.setMirror(handle, 0, false);
    sdk.setMirror(handle, 1, false);
    sdk.setFrameSpeed(handle, 0);

    double us = 0;
    int gain = 0, gainMin = 0, gainMax = 0, sharpness = 0, contrast = 0, gamma = 0;
    sdk.getExposureTime(handle, &us);
    sdk.getAnalogGain(handle, &gain);
    sdk.getAeAnalogGainRange(handle, &gainMin, &gainMax);
    sdk.getSharpness(handle, &sharpness);
    sdk.getContrast(handle, &contrast);
    sdk.getGamma(handle, &gamma);
    // The parameter arrays are written for cameras 0 to 7; with another number the device is still
    // reset but nothing is stored.
    if (camera >= 0 && camera < 8) {
        // Microseconds to whole milliseconds, fraction dropped: 12500 becomes 12.
        p.exposeTime[camera] = static_cast<int>(us / 1000);
        p.adjustPlus[camera] = gainToStation(gainMin, gainMax, gain);
        p.sharp[camera] = toStation(capability.sharpnessMin, capability.sharpnessMax, 100, sharpness);
        p.contrast[camera] = toStation(capability.contrastMin, capability.contrastMax, 200, contrast);
        p.gamma[camera] = toStation(capability.gammaMin, capability.gammaMax, 250, gamma);
    }
    // The stored speed is not reset with the rest; it replaces the 0 set above.
    setFrameSpeed(p.speed);
    startCapture();
}

QList<CameraDeviceRecord> MindCamera::enumerateDevices()
{
    // A positive result from the subnet fix is followed by six seconds of settling before the
    // devices are listed.
    if (runSubnetFix() > 0) settleWait()(6000);
    QList<CameraDeviceRecord> records;
    const int count = enumerateIntoTable();
    for (int i = 0; i < count; ++i) {
        CameraDeviceRecord r;
        // The index is a position in the shared table, so a record fits its device until the table
        // is next refilled.
        r.index = i;
        r.pluginId = QString::fromLatin1(kMindCameraId);
        r.setName(serialOf(gDeviceTable[i]));
        records.append(r);
    }
    return records;
}

// Not a mere query: it refills the shared table, and records made earlier may then point at other
// entries.
int MindCamera::deviceCount() { return enumerateIntoTable(); }

CameraInterface* MindCamera::createCamera(const CameraDeviceRecord& record)
{
    auto* camera = new MindCamera;
    camera->deviceIndex = record.index;
    camera->deviceName = QString::fromLatin1(record.name);
    // An index outside the table leaves the device info at its initial state. The camera is
    // returned unopened, and the caller takes over the pointer.
    if (record.index >= 0 && record.index < kMaxDevices) camera->deviceInfo = gDeviceTable[record.index];
    return camera;
}

void registerMindCameraBackend()
{
    setCameraBackend(kMindCameraBit, [] { return new MindCamera; });
}
