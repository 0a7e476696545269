/*
 * Imitates an industrial camera library in memory, with devices, frames and failures supplied by
 * the caller. Devices live in fixed slots; init turns a serial number into a handle, and the other
 * calls find their slot through that handle. Frames pushed for a slot wait in its queue until
 * getImageBuffer takes one for a playing handle, after which imageProcess copies it out and
 * releaseImageBuffer gives it back. A plain mutex guards the state, and a condition variable wakes
 * waiting grabs when a frame, a connection change or a stop comes in.
 */
#include "platform/mvsdk.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {
// Not owned: the installed object must outlive its use, and null selects the built-in one without
// devices.
MvSdk* gInstalled = nullptr;

// Fixed width, so 255 is logged as 0x000000FF; the ten characters fit the buffer.
std::string hex(unsigned v)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", v);
    return text;
}
// %g keeps six significant digits: 30000.0 is logged as "30000" and 1000000.0 as "1e+06". Whoever
// compares calls() with expected text has to spell numbers this way.
std::string num(double v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}
std::string num(int v) { return std::to_string(v); }
}

MvSdk& mvSdk()
{
    static MvSdkStandIn noDevices;
    return gInstalled ? *gInstalled : noDevices;
}

void setMvSdk(MvSdk* sdk) { gInstalled = sdk; }

MvSdkStandIn::MvSdkStandIn() = default;
MvSdkStandIn::~MvSdkStandIn() = default;

// The slot is the device's index and does not change, as devices are only ever appended. order_
// holds the slots in the order in which they are enumerated.
int MvSdkStandIn::addDevice(const Device& device)
{
    std::lock_guard<std::mutex> lock(mutex_);
    devices_.push_back(device);
    const int slot = int(devices_.size()) - 1;
    order_.push_back(slot);
    return slot;
}

// The lock covers the lookup, not what the caller then does through the reference. A slot that was
// never added makes at() throw.
MvSdkStandIn::Device& MvSdkStandIn::device(int slot)
{
    std::lock_guard<std::mutex> lock(mutex_);
    return devices_.at(size_t(slot));
}

// Changes the order of enumeration alone; slots and open handles stay as they are. The position
// counts after the removal: with 0, 1, 2, moving slot 0 to position 1 gives 1, 0, 2. A position
// past the end means last, and it must not be negative.
void MvSdkStandIn::moveDevice(int slot, int newPosition)
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (size_t i = 0; i < order_.size(); ++i)
        if (order_[i] == slot) {
            order_.erase(order_.begin() + long(i));
            break;
        }
    if (newPosition > int(order_.size())) newPosition = int(order_.size());
    order_.insert(order_.begin() + newPosition, slot);
}

// Handles stay open while a device is away, and its queued frames are kept, so grabbing can go on
// with the same handle once it is back.
void MvSdkStandIn::setPresent(int slot, bool present)
{
    std::vector<std::pair<int, Open>> listeners;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        devices_.at(size_t(slot)).present = present;
        // The listeners are copied so that they can be called with the mutex released. It is not
        // recursive, and a callback that called back into this object would otherwise block.
        for (auto& entry : open_)
            if (entry.second.slot == slot && entry.second.callback) listeners.push_back(entry);
    }
    // Wakes waiting grabs, so that a lost device is reported at once and not after their full
    // timeout.
    frameArrived_.notify_all();
    // The library reports connection changes from a thread of its own.
    std::thread notifier([listeners, present] {
        for (const auto& l : listeners) l.second.callback(l.first, present ? 1u : 0u, 0u, l.second.context);
    });
    // Once this returns, every listener has been told. The caller must not hold a lock that a
    // callback needs.
    notifier.join();
}

// The frame is queued even if no handle is open or playing, and is handed out later.
void MvSdkStandIn::pushFrame(int slot, const std::vector<uchar>& frame, unsigned timeStamp)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Frame and stamp go in under one lock, because getImageBuffer takes the front of both
        // queues as a pair.
        frames_[slot].push_back(frame);
        stamps_[slot].push_back(timeStamp);
    }
    // All handles share this condition variable, so every waiter has to wake and look at its own
    // queue.
    frameArrived_.notify_all();
}

// The status must not be 0, since log() returns 0 to mean "go on". A second call for the same name
// replaces the status still waiting.
void MvSdkStandIn::failNext(const std::string& call, int status)
{
    std::lock_guard<std::mutex> lock(mutex_);
    failures_[call] = status;
}

std::vector<std::string> MvSdkStandIn::calls() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
}

void MvSdkStandIn::clearCalls()
{
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.clear();
}

// Takes the mutex itself, so it must not be called from code that already holds it; openFor serves
// there.
int MvSdkStandIn::slotOf(int handle) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = open_.find(handle);
    return it == open_.end() ? -1 : it->second.slot;
}

// Under mutex_: records the call and answers an injected failure once.
int MvSdkStandIn::log(const std::string& call, const std::string& args)
{
    // Recorded before the failure lookup, so a call that is made to fail still appears in calls().
    calls_.push_back(args.empty() ? call : call + "(" + args + ")");
    auto it = failures_.find(call);
    if (it == failures_.end()) return 0;
    const int status = it->second;
    failures_.erase(it);
    return status;
}

// Needs mutex_ held by the caller and does not lock by itself, as a second lock on the same thread
// would hang.
MvSdkStandIn::Open* MvSdkStandIn::openFor(int handle)
{
    auto it = open_.find(handle);
    return it == open_.end() ? nullptr : &it->second;
}

// Looks at the handle alone and not at whether the device is present, so settings can still be
// read and written while it is unplugged.
MvSdkStandIn::Device* MvSdkStandIn::deviceFor(int handle)
{
    Open* o = openFor(handle);
    return o ? &devices_[size_t(o->slot)] : nullptr;
}

constexpr int kNoDevice = -1;   // the handle is not open
constexpr int kTimeout = -12;   // no frame within the wait
constexpr int kLost = -37;      // the device is gone

// Opens the handle-based calls. It declares lock and dev in the surrounding scope, expects a
// parameter named handle, and may return from the method, so it belongs first and once per scope.
// The lock lasts until that scope ends. An injected status wins over an unknown handle, and in
// both cases the outputs are left unwritten.
#define STANDIN_CALL(name, args)                          \
    std::lock_guard<std::mutex> lock(mutex_);             \
    if (int injected = log(name, args)) return injected;  \
    Device* dev = deviceFor(handle);                      \
    if (!dev) return kNoDevice;

// count carries the room in the list on entry and the number of filled entries on return; it is 0
// after an injected failure.
int MvSdkStandIn::enumerateDevices(MvDeviceInfo* list, int* count)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const int room = *count;
    *count = 0;
    if (int injected = log("enumerateDevices", num(room))) return injected;
    for (int slot : order_) {
        if (*count >= room) break;
        const Device& d = devices_[size_t(slot)];
        // Absent devices take up no room: of three devices with the second one away, a list of two
        // receives the first and the third.
        if (!d.present) continue;
        MvDeviceInfo& info = list[(*count)++];
        std::memset(&info, 0, sizeof info);
        // One byte less than the field, so that the zero from the memset ends the text.
        std::strncpy(info.serial, d.serial.c_str(), sizeof info.serial - 1);
    }
    return 0;
}

// Finds the device by serial, so an entry from an earlier enumeration opens the right one even
// after moveDevice. Among equal serials the lowest slot that is present wins.
int MvSdkStandIn::init(const MvDeviceInfo& device, int parameterMode, int parameterTeam, int* handle)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // The field may be filled with no zero at its end, so the length is bounded by its size.
    const std::string serial(device.serial, strnlen(device.serial, sizeof device.serial));
    if (int injected = log("init", serial + "," + num(parameterMode) + "," + num(parameterTeam))) return injected;
    for (size_t slot = 0; slot < devices_.size(); ++slot) {
        if (devices_[slot].serial != serial || !devices_[slot].present) continue;
        // Each init gets a state of its own with resolution, format, callback and held frame.
        // Handles on one slot share the device's settings and its frame queue, so a frame taken by
        // one is gone for the other.
        Open o;
        o.slot = int(slot);
        const int h = nextHandle_++;
        open_[h] = o;
        *handle = h;
        return 0;
    }
    return kLost;
}

int MvSdkStandIn::unInit(int handle)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (int injected = log("unInit")) return injected;
    // Drops the held frame as well: a pointer from getImageBuffer is invalid from here on.
    return open_.erase(handle) ? 0 : kNoDevice;
}

int MvSdkStandIn::getCapability(int handle, MvCapability* capability)
{
    STANDIN_CALL("getCapability", "");
    *capability = dev->capability;
    return 0;
}

int MvSdkStandIn::getImageResolution(int handle, MvResolution* resolution)
{
    STANDIN_CALL("getImageResolution", "");
    *resolution = openFor(handle)->resolution;
    return 0;
}

int MvSdkStandIn::setImageResolution(int handle, const MvResolution& r)
{
    STANDIN_CALL("setImageResolution", num(r.index) + "," + num(r.width) + "x" + num(r.height));
    openFor(handle)->resolution = r;
    return 0;
}

// Like the other setters that touch neither dev nor the handle's state, this one shows its effect
// in calls() alone.
int MvSdkStandIn::setMediaType(int handle, int index) { STANDIN_CALL("setMediaType", num(index)); return 0; }

int MvSdkStandIn::setIspOutFormat(int handle, unsigned format)
{
    STANDIN_CALL("setIspOutFormat", hex(format));
    openFor(handle)->ispFormat = format;
    return 0;
}

int MvSdkStandIn::setMonochrome(int handle, bool on) { STANDIN_CALL("setMonochrome", num(int(on))); return 0; }
int MvSdkStandIn::setAeState(int handle, bool on) { STANDIN_CALL("setAeState", num(int(on))); return 0; }
int MvSdkStandIn::setAeTarget(int handle, int target) { STANDIN_CALL("setAeTarget", num(target)); return 0; }
int MvSdkStandIn::setAeExposureRange(int handle, double minUs, double maxUs)
{
    STANDIN_CALL("setAeExposureRange", num(minUs) + "," + num(maxUs));
    return 0;
}
int MvSdkStandIn::setAntiFlick(int handle, bool on) { STANDIN_CALL("setAntiFlick", num(int(on))); return 0; }

int MvSdkStandIn::getExposureTime(int handle, double* us)
{
    STANDIN_CALL("getExposureTime", "");
    *us = dev->exposureUs;
    return 0;
}
int MvSdkStandIn::setExposureTime(int handle, double us)
{
    STANDIN_CALL("setExposureTime", num(us));
    // Kept with the device and not the handle, so the value survives unInit and other handles on
    // the slot read it too.
    dev->exposureUs = us;
    return 0;
}
int MvSdkStandIn::getAnalogGain(int handle, int* gain)
{
    STANDIN_CALL("getAnalogGain", "");
    *gain = dev->analogGain;
    return 0;
}
int MvSdkStandIn::setAnalogGain(int handle, int gain)
{
    STANDIN_CALL("setAnalogGain", num(gain));
    dev->analogGain = gain;
    return 0;
}
int MvSdkStandIn::getAeAnalogGainRange(int handle, int* min, int* max)
{
    STANDIN_CALL("getAeAnalogGainRange", "");
    *min = dev->analogGainMin;
    *max = dev->analogGainMax;
    return 0;
}
int MvSdkStandIn::getSharpness(int handle, int* value) { STANDIN_CALL("getSharpness", ""); *value = dev->sharpness; return 0; }
int MvSdkStandIn::setSharpness(int handle, int value) { STANDIN_CALL("setSharpness", num(value)); dev->sharpness = value; return 0; }
int MvSdkStandIn::getContrast(int handle, int* value) { STANDIN_CALL("getContrast", ""); *value = dev->contrast; return 0; }
int MvSdkStandIn::setContrast(int handle, int value) { STANDIN_CALL("setContrast", num(value)); dev->contrast = value; return 0; }
int MvSdkStandIn::getGamma(int handle, int* value) { STANDIN_CALL("getGamma", ""); *value = dev->gamma; return 0; }
int MvSdkStandIn::setGamma(int handle, int value) { STANDIN_CALL("setGamma", num(value)); dev->gamma = value; return 0; }
int MvSdkStandIn::setOnceWb(int handle) { STANDIN_CALL("setOnceWb", ""); return 0; }
int MvSdkStandIn::setWbMode(int handle, bool automatic) { STANDIN_CALL("setWbMode", num(int(automatic))); return 0; }
int MvSdkStandIn::commonCall(int handle, const char* command) { STANDIN_CALL("commonCall", command); return 0; }
int MvSdkStandIn::setFrameSpeed(int handle, int speed) { STANDIN_CALL("setFrameSpeed", num(speed)); return 0; }
int MvSdkStandIn::setTriggerMode(int handle, int mode) { STANDIN_CALL("setTriggerMode", num(mode)); return 0; }
int MvSdkStandIn::setMirror(int handle, int direction, bool on)
{
    STANDIN_CALL("setMirror", num(direction) + "," + num(int(on)));
    return 0;
}
int MvSdkStandIn::loadParameter(int handle, int team) { STANDIN_CALL("loadParameter", hex(unsigned(team))); return 0; }

int MvSdkStandIn::setConnectionStatusCallback(int handle, MvConnectionCallback callback, void* context)
{
    STANDIN_CALL("setConnectionStatusCallback", "");
    Open* o = openFor(handle);
    // Replaces the earlier callback; null stops the reports, because setPresent skips handles
    // without one.
    o->callback = callback;
    o->context = context;
    return 0;
}

int MvSdkStandIn::play(int handle)
{
    STANDIN_CALL("play", "");
    // Frames pushed before this are still queued and come out first, oldest first.
    openFor(handle)->playing = true;
    return 0;
}

int MvSdkStandIn::stop(int handle)
{
    {
        // The inner block releases the lock before waiters are woken. A grab that wakes here finds
        // its handle stopped and waits on until its deadline, unless playing starts again and a
        // frame is queued.
        STANDIN_CALL("stop", "");
        openFor(handle)->playing = false;
    }
    frameArrived_.notify_all();
    return 0;
}

int MvSdkStandIn::getImageBuffer(int handle, MvFrameHead* head, uchar** raw, unsigned timeoutMs)
{
    std::unique_lock<std::mutex> lock(mutex_);
    // Grabs are too many to log; only injected failures apply.
    auto fail = failures_.find("getImageBuffer");
    if (fail != failures_.end()) {
        const int status = fail->second;
        failures_.erase(fail);
        return status;
    }
    // Fixed once before the loop, so wake-ups for other slots do not lengthen the wait. With a
    // timeout of 0, a frame already queued is still delivered, because the queue is checked before
    // waiting.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Looked up anew on each pass: the wait releases the mutex, and unInit may have removed
        // the handle meanwhile.
        Open* o = openFor(handle);
        if (!o) return kNoDevice;
        Device& d = devices_[size_t(o->slot)];
        if (!d.present) return kLost;
        auto& queue = frames_[o->slot];
        if (o->playing && !queue.empty()) {
            // The handle now owns the pixels and raw points into them. The next successful grab on
            // this handle replaces them, so a caller has to finish with one frame before taking
            // another.
            o->held = std::move(queue.front());
            queue.pop_front();
            auto& stamps = stamps_[o->slot];
            head->timeStamp = stamps.empty() ? 0 : stamps.front();
            if (!stamps.empty()) stamps.pop_front();
            // Size and format come from the handle's settings and not from the pushed bytes, so a
            // pushed frame has to match them.
            head->width = o->resolution.width;
            head->height = o->resolution.height;
            head->mediaType = o->ispFormat;
            head->bytes = unsigned(o->held.size());
            *raw = o->held.data();
            return 0;
        }
        if (frameArrived_.wait_until(lock, deadline) == std::cv_status::timeout) return kTimeout;
    }
}

// Copies the pixels as they are, without converting them. At 640 × 480 that is 921600 bytes for
// RGB8 and 307200 otherwise, which is the room out must have.
int MvSdkStandIn::imageProcess(int handle, const uchar* raw, uchar* out, const MvFrameHead& head)
{
    std::lock_guard<std::mutex> lock(mutex_);
    Open* o = openFor(handle);
    if (!o) return kNoDevice;
    const size_t bytesPerPixel = o->ispFormat == kMvIspRgb8 ? 3 : 1;
    const size_t want = size_t(head.width) * size_t(head.height) * bytesPerPixel;
    // Limited to the bytes the frame really has; when it is shorter than the picture, the rest of
    // out is left as it was.
    std::memcpy(out, raw, std::min<size_t>(want, head.bytes));
    return 0;
}

int MvSdkStandIn::releaseImageBuffer(int handle, uchar* raw)
{
    std::lock_guard<std::mutex> lock(mutex_);
    Open* o = openFor(handle);
    // The pointer must be the one from this handle's latest grab; a different one gets the same
    // status as a closed handle.
    if (!o || raw != o->held.data()) return kNoDevice;
    o->held.clear();
    return 0;
}
