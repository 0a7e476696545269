/*
 * Logs in to a thermal network camera, decodes its video and turns the view's temperature ROIs
 * into measuring rules on the camera. A frame passes from realDataCallback through the play
 * library to displayCallback, then on the grab thread to convertOnce, and leaves through
 * grabFrame. frameMutex guards the two frame buffers and the flags that say which of them holds
 * something new. openCamera has to succeed before startCapture, because it makes the login, the
 * buffers and the thread. buildRules and queryExtension compute rule ids by the same formula, so
 * they must change together.
 */
#include "camera/thermal/hkhotcamera.h"

#include "app/systemparams.h"
#include "camera/cameraregistry.h"
#include "camera/convert/frameconvert.h"
#include "camera/framearrival.h"
#include "inspection/cammersingleton.h"
#include "platform/stationclock.h"

#include <QDebug>
#include <QJsonObject>
#include <QMutexLocker>

#include <chrono>
#include <cstring>
#include <thread>

namespace {
constexpr int kPort = 8000;
const char* const kUser = "admin";
const char* const kPassword = "wxyz9062";
constexpr int kRulesPerPreset = 40;
constexpr int kRuleBytes = 204;
constexpr int kPresetBytes = 8168;
constexpr int kStreamBufferBytes = 46086480;

// Local interface addresses of the last scan, 16 of 16 characters.
char gLocalAddresses[16][16];

// The network library is one for all thermal cameras: each user (a scan that found cameras, each
// open camera) holds a reference, and only the last one out cleans it up, so one camera's failed
// login never tears the library down under the others.
int gLibraryUsers = 0;

// A failed init leaves the count as it was, so a caller that gets false holds no reference and
// must not release one.
bool acquireLibrary()
{
    if (gLibraryUsers == 0 && !hcNetSdk().init()) return false;
    ++gLibraryUsers;
    return true;
}

// With a successful scan and one open camera the count is 2; closing the camera brings it to 1 and
// the library stays up. A release at zero is ignored, so the count cannot go negative.
void releaseLibrary()
{
    if (gLibraryUsers <= 0) return;
    if (--gLibraryUsers == 0) hcNetSdk().cleanup();
}

// These helpers copy bytes instead of casting the pointer, since a field may lie at an offset
// unsuited to its type. Values go out in the host's byte order.
void putU16(uchar* p, int v) { const quint16 x = quint16(v); std::memcpy(p, &x, 2); }
void putU32(uchar* p, quint32 v) { std::memcpy(p, &v, 4); }
void putI32(uchar* p, int v) { std::memcpy(p, &v, 4); }
void putF32(uchar* p, float v) { std::memcpy(p, &v, 4); }

// Reads the library's latest error code, so it must come right after the call it reports, before
// another library call can replace the code.
void logStep(const char* what, bool ok)
{
    if (ok) qInfo().noquote() << what << "succeeded";
    else qWarning().noquote() << what << "failed, error code:" << hcNetSdk().lastError();
}

void logLoginFailure()
{
    qWarning().noquote() << QString::asprintf("Login DVR failed ... LastError[%d]\n", hcNetSdk().lastError());
}

struct ProbeResult {
    QByteArray serial;
    QByteArray address;
};

// Tries the camera's fixed address in the subnet of local interface i.
bool probe(int i, ProbeResult& found)
{
    HcNetSdk& sdk = hcNetSdk();
    sdk.setValidIp(i, false);
    // The length is bounded because an entry may fill all 16 characters without a terminator. The
    // third number picks the subnet to try; an entry with fewer than three parts gives 0.
    const QList<QByteArray> parts = QByteArray(gLocalAddresses[i], int(strnlen(gLocalAddresses[i], 16))).split('.');
    const int third = parts.size() > 2 ? parts[2].toInt() : 0;
    char address[32];
    std::snprintf(address, sizeof address, "192.168.%d.64", third);
    HcDeviceInfo info{};
    const int user = sdk.login(address, kPort, kUser, kPassword, &info);
    if (user < 0) {
        logLoginFailure();
        return false;
    }
    found.serial = QByteArray(info.serial, int(strnlen(info.serial, sizeof info.serial)));
    found.address = address;
    // The login only proves that a camera answers. openCamera logs in again with the address kept
    // in the record.
    sdk.logout(user);
    return true;
}

QList<CameraDeviceRecord> scan()
{
    QList<CameraDeviceRecord> records;
    HcNetSdk& sdk = hcNetSdk();
    if (!acquireLibrary()) return records;
    char list[16][16] = {};
    int count = 0;
    bool bind = false;
    if (!sdk.getLocalIp(list, &count, &bind)) {
        qWarning() << "local addresses unknown, error code:" << sdk.lastError();
        releaseLibrary();
        return records;
    }
    // Must precede the loop, because probe reads the global copy and not the local list.
    std::memcpy(gLocalAddresses, list, sizeof gLocalAddresses);
    for (int i = 0; i < count && i < 16; ++i) {
        ProbeResult found;
        if (!probe(i, found)) continue;
        CameraDeviceRecord r;
        // The index counts the cameras found, not the interfaces: if interfaces 0 and 2 answer,
        // their records get 0 and 1.
        r.index = records.size();
        r.pluginId = QString::fromLatin1(kHKHotCameraId);
        r.setName(found.serial);
        r.setAddress(found.address);
        records.append(r);
    }
    // With at least one record the reference stays held after the return.
    if (records.isEmpty()) releaseLibrary();
    return records;
}
}

// ---------------------------------------------------------------------------------------------

HKHotCameraThread::HKHotCameraThread(HKHotCamera* owner)
    : GrabThread(owner, [owner] { owner->convertOnce(); }, 300, 10)
{
}

// The thread's passes call convertOnce on this object, so the thread has to end before the members
// are destroyed.
HKHotCamera::~HKHotCamera()
{
    if (grabThread) {
        grabThread->setRunFlag(false);
        grabThread->wait();
    }
}

int HKHotCamera::libraryUsers() { return gLibraryUsers; }
void HKHotCamera::forgetLibraryUsers() { gLibraryUsers = 0; }

// An unknown code leaves w and h untouched; openCamera relies on this to keep its present size.
bool HKHotCamera::resolutionOf(int code, int& w, int& h)
{
    static const struct { int code, w, h; } table[] = {
        {1, 352, 288}, {3, 704, 576}, {12, 384, 288}, {19, 1280, 720}, {76, 640, 512},
    };
    for (const auto& e : table)
        if (e.code == code) {
            w = e.w;
            h = e.h;
            return true;
        }
    return false;
}

bool HKHotCamera::openCamera()
{
    HcNetSdk& sdk = hcNetSdk();
    if (!acquireLibrary()) return false;
    sdk.setConnectTime(2000, 1);
    sdk.setReconnect(10000, true);
    HcDeviceInfo info{};
    userId = sdk.login(address, kPort, kUser, kPassword, &info);
    if (userId < 0) {
        logLoginFailure();
        releaseLibrary();
        return false;
    }
    // Marks that this object owes one release, which closeCamera pays.
    holdsLibrary = true;
    channel = 1;

    // Stream compression of the main stream of channel 1.
    uchar condition[12] = {};
    putI32(condition, 12);
    putI32(condition + 4, channel);
    putI32(condition + 8, 0);
    uchar compression[116] = {};
    int code = 0;
    if (sdk.getDeviceConfig(userId, 3216, 1, condition, sizeof condition, compression, sizeof compression)) {
        int wide = 0;
        std::memcpy(&wide, compression + 52, 4);
        // The wide field counts only above 254, otherwise the single byte does: wide 0 and byte 19
        // give code 19, thus 1280 by 720. If the read fails, code stays 0, which is not in the
        // table.
        code = wide > 254 ? wide : compression[9];
    }
    // The thread is only created here; startCapture sets it running.
    if (!grabThread) grabThread = new HKHotCameraThread(this);
    int w = width, h = height;
    if (resolutionOf(code, w, h)) {
        width = w;
        height = h;
    }
    {
        QMutexLocker lock(&frameMutex);
        pixelCount = width * height;
        // The size follows rgbaOutput as it is now, so setRgbaOutput belongs before openCamera:
        // convertOnce writes four bytes per pixel when it is on. At 384 by 288 that is 442368
        // bytes, against 110592 for gray.
        frameBytes = rgbaOutput ? pixelCount * 4 : pixelCount;
        newestFrame.assign(size_t(frameBytes), 0);
        decodedBuffer.assign(size_t(pixelCount) * 4, 0);
        // Without this, a frame decoded before the reopening would be converted with the new size.
        decodedReady = newFrame = false;
        streamClock.reset();  // the camera may have restarted its clock meanwhile
    }
    // The outcome is only logged: a camera that refuses a thermometry setting still counts as
    // opened.
    configureThermometry();
    return true;
}

void HKHotCamera::configureThermometry()
{
    HcNetSdk& sdk = hcNetSdk();
    uchar channelCondition[4];
    putI32(channelCondition, channel);

    uchar mode[68] = {};
    // The record begins with its own length in bytes.
    putU32(mode, 68);
    mode[4] = 1;
    const bool modeSet = sdk.setStdConfig(userId, 6766, channelCondition, 4, mode, sizeof mode);
    logStep("thermometry mode set", modeSet);
    if (modeSet) logStep("thermometry mode read", sdk.getStdConfig(userId, 6765, channelCondition, 4, mode, sizeof mode));

    uchar basic[136] = {};
    const bool basicRead = sdk.getStdConfig(userId, 3621, channelCondition, 4, basic, sizeof basic);
    logStep("thermometry parameters read", basicRead);
    // Only a record the camera gave us is changed and written back: a zeroed one would wipe the
    // camera's other thermometry settings.
    if (basicRead) {
        basic[4] = 1;
        basic[5] = 1;
        basic[7] = 1;
        basic[8] = 0;
        basic[11] = 0;
        putF32(basic + 12, 0.2f);
        basic[16] = 2;
        putI32(basic + 40, 28);
        basic[49] = 1;
        putU16(basic + 50, 1);
        putF32(basic + 52, 26.0f);
        std::memset(basic + 72, 1, 4);
        basic[84] = 0xFF;
        logStep("thermometry parameters write", sdk.setStdConfig(userId, 3622, channelCondition, 4, basic, sizeof basic));
    }

    uchar record3305[76] = {};
    // Read, change one field, write back, so that the other fields keep the camera's values.
    if (sdk.getDvrConfig(userId, 3305, channel, record3305, sizeof record3305)) {
        putU16(record3305 + 4, 2);
        sdk.setDvrConfig(userId, 3306, channel, record3305, sizeof record3305);
    }
}

// The stream stops first, so that no new data is requested for the port about to be freed. The
// logout comes before the library reference is given back, because that release may shut the
// library down.
void HKHotCamera::closeCamera()
{
    HcNetSdk& sdk = hcNetSdk();
    sdk.stopRealPlay(realPlayHandle);
    // The exchange takes the port and clears it in one step. After stopCapture it yields -1 and
    // the block is skipped, so the port is not freed twice.
    const int port = playPort.exchange(-1);
    if (port >= 0) {
        sdk.playStop(port);
        sdk.playCloseStream(port);
        sdk.playFreePort(port);
    }
    sdk.logout(userId);
    if (holdsLibrary) {
        // Cleared before the release, so a second closeCamera does not give back a reference that
        // belongs to another camera.
        holdsLibrary = false;
        releaseLibrary();
    }
    if (grabThread) {
        grabThread->setRunFlag(false);
        // The thread must have ended before it is deleted. The pointer is then cleared, so that
        // the next openCamera makes a new thread.
        grabThread->wait();
        delete grabThread;
        grabThread = nullptr;
    }
}

bool HKHotCamera::startCapture()
{
    if (!grabThread) return false;
    HcNetSdk& sdk = hcNetSdk();
    realPlayHandle = sdk.realPlay(userId, channel, 0);
    if (realPlayHandle < 0) return false;
    if (!sdk.setRealDataCallback(realPlayHandle, &HKHotCamera::realDataCallback, this)) return false;
    // Started last; until a frame has been decoded its passes return at once.
    grabThread->restart();
    return true;
}

// Ends the stream but keeps the login, the library reference and the thread object, so
// startCapture can follow without openCamera. It does not wait for the thread, so a pass under way
// may still finish afterwards.
void HKHotCamera::stopCapture()
{
    HcNetSdk& sdk = hcNetSdk();
    sdk.stopRealPlay(realPlayHandle);
    const int port = playPort.exchange(-1);
    sdk.playStop(port);
    sdk.playCloseStream(port);
    sdk.playFreePort(port);
    if (grabThread) grabThread->setRunFlag(false);
}

// The library takes a plain function, so the object comes back through the user pointer given in
// startCapture. The system header opens a play port, and stream data is then fed to it.
void HKHotCamera::realDataCallback(int, unsigned dataType, const uchar* buffer, unsigned size, void* user)
{
    auto* self = static_cast<HKHotCamera*>(user);
    HcNetSdk& sdk = hcNetSdk();
    if (dataType == kHcSystemHeader) {
        if (self->playPort.load() >= 0) return;  // a port is held: nothing changes
        int port = -1;
        if (!sdk.playGetPort(&port)) return;
        // Stored before the steps that can fail, so that stopCapture or closeCamera still finds
        // the port and frees it.
        self->playPort = port;
        if (!buffer || size == 0 || port < 0) return;
        if (!sdk.playSetStreamOpenMode(port, 0)) return;
        if (!sdk.playOpenStream(port, buffer, size, kStreamBufferBytes)) return;
        if (!sdk.playSetDisplayCallback(port, &HKHotCamera::displayCallback, self)) return;
        if (!sdk.playSetDisplayBuf(port, 1)) return;
        if (!sdk.play(port)) qWarning() << "thermal stream does not play, error code:" << sdk.playLastError(port);
    } else if (dataType == kHcStreamData) {
        const int port = self->playPort.load();
        if (!buffer || size == 0 || port == -1) return;
        qint64 none = 0;
        // Writes only if the value is still 0: of packets at 1000, 1010 and 1020 ms the first
        // stays, until displayCallback takes 1000 and sets 0 again.
        self->firstPacketMs.compare_exchange_strong(none, stationClock::nowMs());
        // A full play buffer holds this callback for two seconds, which leaves the decoder time to
        // drain it.
        if (!sdk.playInputData(port, buffer, size) && sdk.playLastError(port) == kHcPlayBufferFull)
            std::this_thread::sleep_for(std::chrono::seconds(2));
    }
}

// Keeps just the latest decoded frame: one that convertOnce has not yet taken is overwritten.
void HKHotCamera::displayCallback(int, const uchar* frame, unsigned length, int w, int h, unsigned stampMs, void* user)
{
    auto* self = static_cast<HKHotCamera*>(user);
    QMutexLocker lock(&self->frameMutex);
    // A frame of another size than the one the camera was opened with would be converted with
    // the wrong geometry (and could be longer than the buffer): it is skipped, and no copy ever
    // goes past the buffer.
    if (!frame || w != self->width || h != self->height) return;
    const size_t bytes = std::min<size_t>(length, self->decodedBuffer.size());
    std::memcpy(self->decodedBuffer.data(), frame, bytes);
    // Several frames decoded from one burst of packets share its first packet's time.
    const qint64 first = self->firstPacketMs.exchange(0);
    if (first > 0) self->lastPacketMs = first;
    self->decodedCapturedMs = self->streamClock.fromTicks(stampMs, 1, self->lastPacketMs);
    self->decodedReady = true;
}

// The lock is held through the conversion, so displayCallback cannot overwrite the source halfway.
void HKHotCamera::convertOnce()
{
    QMutexLocker lock(&frameMutex);
    if (!decodedReady) return;
    if (rgbaOutput) yuv420ToRgba(decodedBuffer.data(), newestFrame.data(), width, height, false);
    else yuv420ToGray(decodedBuffer.data(), newestFrame.data(), width, height, false);
    // The capture time moves along with its picture, so grabFrame can hand out a matching pair.
    newestCapturedMs = decodedCapturedMs;
    ++frameCounter;
    decodedReady = false;
    newFrame = true;
    online = true;
    // Unlocked before the announcement, so that a receiver calling grabFrame at once does not wait
    // on this thread.
    lock.unlock();
    frameArrival::announce();
}

// The destination needs room for the whole of newestFrame, as sized in openCamera. A frame is
// handed out once; on false, the destination and the grabbed capture time stay as they were.
bool HKHotCamera::grabFrame(uchar* destination)
{
    QMutexLocker lock(&frameMutex);
    const bool fresh = newFrame;
    if (fresh) {
        std::memcpy(destination, newestFrame.data(), newestFrame.size());
        grabbedCapturedMs = newestCapturedMs;
    }
    newFrame = false;
    return fresh;
}

// The counter keeps running and only the difference is reported: 120 at the last call and 135 now
// give 15.
bool HKHotCamera::framesSinceLastCall(int& count)
{
    const int now = frameCounter.load();
    count = now - counterAtLastCall;
    counterAtLastCall = now;
    return count != 0;
}

// Makes no new login; it reports whether frames have put the camera online and, if so, clears the
// misses that isOnline counts.
bool HKHotCamera::reconnectCamera()
{
    const bool on = online.load();
    if (on) missCount = 0;
    return on;
}

// Each call counts as a miss, so reconnectCamera has to be called in between. From 0, two calls
// return the flag and the third sets the camera offline; the next converted frame sets it online
// again.
bool HKHotCamera::isOnline()
{
    ++missCount;
    if (missCount > 2) {
        online = false;
        return false;
    }
    return online.load();
}

// The argument is not used: either value sends one focus push, and the returned object is empty.
QJsonObject HKHotCamera::setAutoExposure(bool)
{
    hcNetSdk().focusOnePush(userId, channel);
    return QJsonObject();
}

// Changes one byte of the camera's image record, at offset 6 for sharpness and 5 for contrast. If
// the read fails nothing is written, so the other settings cannot be replaced by zeros.
void HKHotCamera::updateImageParameter(int byte, int value)
{
    HcNetSdk& sdk = hcNetSdk();
    uchar record[492] = {};
    if (!sdk.getDvrConfig(userId, 3368, channel, record, sizeof record)) return;
    record[byte] = uchar(value);
    record[11] = 1;
    quint32 size = 0;
    std::memcpy(&size, record, 4);
    // The length comes from the record itself and is capped, so that the write does not read past
    // the array.
    if (size > sizeof record) size = sizeof record;
    sdk.setDvrConfig(userId, 3369, channel, record, int(size));
}

// The ROI set is used during the call and its pointer is not kept. Other keys, other types and
// null are ignored.
void HKHotCamera::setExtension(const QVariant& value, int key)
{
    if (key != 0 || !value.canConvert<CammerSingleton*>()) return;
    CammerSingleton* rois = value.value<CammerSingleton*>();
    if (rois) buildRules(*rois);
}

// Reads the whole preset, replaces the entries of rectangular temperature ROIs and writes it back
// in one call. Entries without such a ROI stay as read.
void HKHotCamera::buildRules(const CammerSingleton& rois)
{
    HcNetSdk& sdk = hcNetSdk();
    uchar condition[72] = {};
    putU32(condition, 72);
    putI32(condition + 4, channel);
    putI32(condition + 8, 1);
    std::vector<uchar> preset(kPresetBytes, 0);
    putU32(preset.data(), kPresetBytes);
    preset[4] = 1;
    logStep("thermometry preset read",
            sdk.getStdConfig(userId, 3624, condition, sizeof condition, preset.data(), kPresetBytes));
    // Set again because the read has filled the whole record, these fields included.
    putU32(preset.data(), kPresetBytes);
    preset[4] = 1;

    // The distance belongs to the camera's position in the station, which the ROI set carries.
    const int position = rois.cameraIndex;
    // A position outside 0 to 7, or absent system parameters, gives distance 0.
    const int distance = systemParams && position >= 0 && position < 8 ? systemParams->distance[position] : 0;
    for (int p = 0; p < 2; ++p) {
        // The clamp keeps r inside the ROI arrays whatever count the set carries.
        const int count = std::min(std::max(rois.roiCount[p], 0), kRoisPerPass);
        for (int r = 0; r < count; ++r) {
            if (rois.function[p][r] != FuncTemperature || rois.shapeKind[p][r] != ShapeRect) continue;
            // Ten rules per pass: ROI 10 of pass 0 would take the id of pass 1's ROI 0, and the
            // record has no room past rule 40.
            if (r >= 10) {
                qWarning() << "temperature ROI" << r << "of pass" << p << "has no thermometry rule (only ROIs 0-9)";
                continue;
            }
            const int index = p * 10 + r;
            if (index >= kRulesPerPreset) continue;
            const QRect& rect = rois.rects[p][r].imageRect;
            const int x1 = rect.left(), y1 = rect.top(), x2 = rect.right(), y2 = rect.bottom();
            // Entries follow an 8-byte head: pass 1, ROI 2 has index 12 and starts at 8 + 12 * 204
            // = 2456. Forty entries end exactly at 8168, the record's length.
            uchar* e = preset.data() + 8 + index * kRuleBytes;
            std::memset(e, 0, kRuleBytes);
            e[0] = 1;
            // Ids start at 1, so index 12 becomes rule 13.
            e[1] = uchar(index + 1);
            putU16(e + 2, distance);
            // Only the low byte counts, in hundredths: 95 becomes 0.95.
            putF32(e + 4, float(rois.paramA[p][r] & 0xFF) / 100.0f);
            e[8] = 2;
            e[11] = 1;
            // Takes the second byte of the packed value: 6500 is 25 * 256 + 100, which gives 25.0.
            putF32(e + 12, float((rois.paramC[p][r] >> 8) & 0xFF));
            std::snprintf(reinterpret_cast<char*>(e + 16), 32, "%d", r);
            e[111] = uchar(p);
            const float fw = float(width), fh = float(height);
            // Pass 0 measures at the rectangle's centre, pass 1 over its four corners, clockwise
            // from the top left. Coordinates are fractions of the frame: edges 100 and 200 in a
            // width of 384 give a centre of 150 / 384, about 0.39.
            if (p == 0) {
                putF32(e + 112, float((x1 + x2) / 2) / fw);
                putF32(e + 116, float((y1 + y2) / 2) / fh);
            } else {
                putI32(e + 120, 4);
                const float pts[8] = {x1 / fw, y1 / fh, x2 / fw, y1 / fh, x2 / fw, y2 / fh, x1 / fw, y2 / fh};
                for (int k = 0; k < 8; ++k) putF32(e + 124 + k * 4, pts[k]);
            }
        }
    }
    logStep("thermometry rules write", sdk.setStdConfig(userId, 3625, condition, sizeof condition, preset.data(), kPresetBytes));
}

int HKHotCamera::queryTemperature(int ruleId)
{
    HcNetSdk& sdk = hcNetSdk();
    // Cleared first, so a failed query leaves no earlier readings behind.
    std::memset(temperatureResult, 0, sizeof temperatureResult);
    if (!sdk.getDvrConfig(userId, 23001, ruleId, temperatureResult, sizeof temperatureResult)) {
        qWarning().noquote() << QString::asprintf("获取温度失败, error code: %d\n", sdk.lastError());
        return 0;
    }
    float maxT = 0, minT = 0, avgT = 0;
    std::memcpy(&maxT, temperatureResult, 4);
    std::memcpy(&minT, temperatureResult + 4, 4);
    std::memcpy(&avgT, temperatureResult + 8, 4);
    qInfo().noquote() << QString::asprintf("result:%d MaxValue:%d AvageValue:%d MinValue:%d  \r\n", ruleId, int(maxT),
                                           int(avgT), int(minT));
    // The fraction is cut before scaling: 36.7 gives 3600. An average between -1 and 1 also gives
    // 0, the same value as a failure.
    return int(avgT) * 100;
}

void HKHotCamera::queryExtension(const QVariant& request, QVariant& result, int key)
{
    if (key != 0) return;
    const QJsonObject o = request.toJsonObject();
    // The inverse of the numbering in buildRules: funcNO 2 with detect 1 gives rule 13. Absent
    // fields count as 0 and so lead to rule 1.
    const int ruleId = o.value("funcNO").toInt() + o.value("detect").toInt() * 10 + 1;
    result = queryTemperature(ruleId);
}

QList<CameraDeviceRecord> HKHotCamera::enumerateDevices()
{
    const QList<CameraDeviceRecord> records = scan();
    hcNetSdk().setLogToFile(3, "./sdkLog1", false);
    hcNetSdk().setLogPrint(true);
    return records;
}

// Runs a full scan with its login attempts on each call, so it is no cheap getter.
int HKHotCamera::deviceCount() { return scan().size(); }

// Copies what it needs from the record and contacts no camera; the login waits for openCamera.
CameraInterface* HKHotCamera::createCamera(const CameraDeviceRecord& record)
{
    auto* camera = new HKHotCamera;
    camera->deviceIndex = record.index;
    camera->deviceName = QString::fromLatin1(record.name);
    std::memcpy(camera->address, record.address, sizeof camera->address);
    // Ends the text even if the copied bytes hold no terminator, as login takes it as a C string.
    camera->address[sizeof camera->address - 1] = 0;
    return camera;
}

// Registers a factory, so no camera object exists until the registry calls it.
void registerThermalCameraBackend()
{
    setCameraBackend(kThermalCameraBit, [] { return new HKHotCamera; });
}
