/*
 * Imitates the camera's network and play libraries in memory, so that code written against the
 * interface runs with no device. A caller goes through init, login and realPlay to get a stream
 * handle, hooks a callback onto it, and feeds what that callback receives into playInputData,
 * which passes finished frames to the display callback of a port. The stream methods drive this
 * path from a thread of their own. Nearly every library call first passes through log(), which
 * records it and decides whether it may go on. One recursive mutex guards the shared tables, and
 * the callbacks run with it released.
 */
#include "platform/hcnetsdk.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace {
// Borrowed pointer: whoever installs an object must keep it alive until another one or null takes
// its place.
HcNetSdk* gInstalled = nullptr;

constexpr int kErrNotInitialised = 3;
constexpr int kErrLogin = 7;        // no camera answers at that address
constexpr int kErrPassword = 1;
constexpr int kErrNoRecord = 23;
// The one getDvrConfig command answered from a camera's temperature table instead of its byte
// records.
constexpr int kTemperatureCommand = 23001;

// Bools pass through here too and come out as 0 or 1, so setValidIp(2, true) is logged as
// "setValidIp(2,1)".
std::string n(long v) { return std::to_string(v); }
}

// The default object is built on the first call and lives until the program ends, so installing
// another one and taking it away again leaves the default's state as it was.
HcNetSdk& hcNetSdk()
{
    static HcNetSdkStandIn noCameras;
    return gInstalled ? *gInstalled : noCameras;
}

void setHcNetSdk(HcNetSdk* sdk) { gInstalled = sdk; }

// An entry already at this address is replaced, its records included. Logins hold the address and
// not the camera, so user ids already given out reach the new entry.
void HcNetSdkStandIn::addCamera(const std::string& address, const Camera& camera) { cameras_[address] = camera; }

// One failure can wait per name: a second request before the first is used up overwrites its code.
// The name must be spelled as the method passes it to log(), for example "realPlay". playInputData
// looks its name up itself and puts the code into playError_ instead of lastError_.
void HcNetSdkStandIn::failNext(const std::string& call, int error)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    failures_[call] = error;
}

// Hands out a copy, so the caller can walk through it while other threads go on logging.
std::vector<std::string> HcNetSdkStandIn::calls() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return calls_;
}

void HcNetSdkStandIn::clearCalls()
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    calls_.clear();
}

// The call is recorded first, so calls() also shows those that fail. After failNext("login", 7)
// the next login is recorded, sets lastError_ to 7, removes the entry and fails; the login after
// that is judged normally. An injected failure comes before the check for init, so its code wins
// when both apply.
bool HcNetSdkStandIn::log(const std::string& call, const std::string& args)
{
    calls_.push_back(args.empty() ? call : call + "(" + args + ")");
    auto it = failures_.find(call);
    if (it != failures_.end()) {
        lastError_ = it->second;
        failures_.erase(it);
        return false;
    }
    // Every network call but init needs the library up, as the real one does.
    if (call.compare(0, 4, "play") != 0 && call != "init" && initCount_ == 0) {
        // "realPlay" and "stopRealPlay" do not begin with "play", so they end up here without an
        // init, and so does a cleanup.
        lastError_ = kErrNotInitialised;
        return false;
    }
    return true;
}

// Call with mutex_ held and use the pointer under that same lock. An unknown id gives null; the
// callers then return failure without touching lastError_, which keeps its earlier code.
HcNetSdkStandIn::Camera* HcNetSdkStandIn::cameraOf(int userId)
{
    auto it = logins_.find(userId);
    return it == logins_.end() ? nullptr : &cameras_.at(it->second);
}

bool HcNetSdkStandIn::init()
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!log("init")) return false;
    // Repeated inits add up, but they need no matching number of cleanups: after two inits a
    // single cleanup brings the count to 0.
    ++initCount_;
    return true;
}

bool HcNetSdkStandIn::cleanup()
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!log("cleanup")) return false;
    // Like the real library: one cleanup tears everything down.
    initCount_ = 0;
    // User ids and stream handles become invalid here. Cameras with their records and the play
    // ports stay, and the id counters run on, so an old id is not given out again.
    logins_.clear();
    streams_.clear();
    return true;
}

bool HcNetSdkStandIn::getLocalIp(char addresses[16][16], int* count, bool* bind)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!log("getLocalIp")) return false;
    *count = 0;
    for (const std::string& a : local_) {
        if (*count >= 16) break;
        std::strncpy(addresses[*count], a.c_str(), 15);
        addresses[*count][15] = 0;
        ++*count;
    }
    // bind may be null; count may not.
    if (bind) *bind = false;
    return true;
}

bool HcNetSdkStandIn::setValidIp(int index, bool bind)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return log("setValidIp", n(index) + "," + n(bind));
}

// The address must equal a table key exactly and the password must match; port and user are merely
// logged. info is written on success alone, so after -1 it holds whatever the caller had in it.
int HcNetSdkStandIn::login(const char* address, int port, const char* user, const char* password, HcDeviceInfo* info)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!log("login", std::string(address) + ":" + n(port) + "," + user + "," + password)) return -1;
    auto it = cameras_.find(address);
    if (it == cameras_.end()) {
        lastError_ = kErrLogin;
        return -1;
    }
    if (it->second.password != password) {
        lastError_ = kErrPassword;
        return -1;
    }
    std::memset(info, 0, sizeof *info);
    // A short serial is followed by the zeros of the memset. One of 48 bytes or more fills the
    // field with no zero behind it, so a reader must stop at the field's size.
    std::memcpy(info->serial, it->second.serial.data(), std::min(it->second.serial.size(), sizeof info->serial));
    // Ids start at 0, which is a valid login; failure is -1. Logging in twice to one address gives
    // two independent ids.
    const int id = nextUser_++;
    logins_[id] = address;
    return id;
}

// False for an id that is not logged in. Streams started under the id stay in streams_ until
// stopRealPlay or cleanup.
bool HcNetSdkStandIn::logout(int userId)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!log("logout", n(userId))) return false;
    return logins_.erase(userId) > 0;
}

// This call and the three settings after it are recorded and change no state, so their effect
// shows in calls() alone.
bool HcNetSdkStandIn::setLogToFile(int level, const char* directory, bool autoDelete)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return log("setLogToFile", n(level) + "," + directory + "," + n(autoDelete));
}

bool HcNetSdkStandIn::setLogPrint(bool on)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return log("setLogPrint", n(on));
}

bool HcNetSdkStandIn::setConnectTime(int ms, int tries)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return log("setConnectTime", n(ms) + "," + n(tries));
}

bool HcNetSdkStandIn::setReconnect(int ms, bool enable)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return log("setReconnect", n(ms) + "," + n(enable));
}

// The answer is built from the camera's resolutionCode whatever the command is; command and count
// go into the log.
bool HcNetSdkStandIn::getDeviceConfig(int userId, int command, int count, const void*, int, void* result, int resultSize)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!log("getDeviceConfig", n(command) + "," + n(count) + "," + n(resultSize))) return false;
    Camera* cam = cameraOf(userId);
    if (!cam) return false;
    std::memset(result, 0, size_t(resultSize));
    auto* bytes = static_cast<uchar*>(result);
    // The stream compression record: a code above 254 lives in the 32-bit field at byte 52.
    if (cam->resolutionCode > 254 && resultSize >= 56) {
        // 0xFF in byte 9 tells the reader to take the wide field instead. Code 300 puts 300 into
        // bytes 52 to 55 and 255 into byte 9, while code 12 is simply 12 in byte 9. The wide form
        // needs 52 + 4 = 56 bytes of room.
        const int code = cam->resolutionCode;
        std::memcpy(bytes + 52, &code, 4);
        bytes[9] = 0xFF;
    } else if (resultSize > 9) {
        bytes[9] = uchar(cam->resolutionCode);
    }
    return true;
}

bool HcNetSdkStandIn::getStdConfig(int userId, int command, const void*, int, void* out, int outSize)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!log("getStdConfig", n(command) + "," + n(outSize))) return false;
    Camera* cam = cameraOf(userId);
    if (!cam) return false;
    // A command never used before gets an empty record here. The resize acts on the stored record
    // itself: a shorter one is filled up with zeros and a longer one is cut to outSize for later
    // reads too.
    std::vector<uchar>& rec = cam->records[command];
    rec.resize(size_t(outSize), 0);
    std::memcpy(out, rec.data(), size_t(outSize));
    return true;
}

bool HcNetSdkStandIn::setStdConfig(int userId, int command, const void*, int, const void* in, int inSize)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!log("setStdConfig", n(command) + "," + n(inSize))) return false;
    Camera* cam = cameraOf(userId);
    if (!cam) return false;
    const auto* bytes = static_cast<const uchar*>(in);
    // The new bytes replace the whole record, length included. A write under command 501 is stored
    // under 501 and under 500, where the matching get looks.
    cam->records[command].assign(bytes, bytes + inSize);
    // A written setting reads back under its get command (set = get + 1) where the pair exists.
    cam->records[command - 1].assign(bytes, bytes + inSize);
    return true;
}

// Two sources answer: the temperature command reads the table by rule id, which arrives in
// channel, and other commands read the byte records, where channel plays no part.
bool HcNetSdkStandIn::getDvrConfig(int userId, int command, int channel, void* out, int outSize)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!log("getDvrConfig", n(command) + "," + n(channel) + "," + n(outSize))) return false;
    Camera* cam = cameraOf(userId);
    if (!cam) return false;
    std::memset(out, 0, size_t(outSize));
    if (command == kTemperatureCommand) {
        auto it = cam->temperatures.find(channel);
        // Three floats of 4 bytes need 12 bytes of room. A smaller buffer is reported with the
        // same code as an unknown rule.
        if (it == cam->temperatures.end() || outSize < 12) {
            lastError_ = kErrNoRecord;
            return false;
        }
        // Copies at most three values. An entry with two fills 8 bytes, and the third float stays
        // 0 from the memset above.
        std::memcpy(out, it->second.data(), std::min<size_t>(it->second.size(), 3) * sizeof(float));
        return true;
    }
    std::vector<uchar>& rec = cam->records[command];
    rec.resize(size_t(outSize), 0);
    // Two leading zero bytes count as "never written". For outSize 600 the size goes in as 58 02
    // 00 00 in hex on a little-endian machine, so the next read finds the start filled and leaves
    // it alone. The size is put into the stored record, not just into the answer.
    if (outSize >= 4 && rec[0] == 0 && rec[1] == 0) {
        // A record the camera never wrote still carries its size in the first 4 bytes.
        const quint32 size = quint32(outSize);
        std::memcpy(rec.data(), &size, 4);
    }
    std::memcpy(out, rec.data(), size_t(outSize));
    return true;
}

bool HcNetSdkStandIn::setDvrConfig(int userId, int command, int channel, const void* in, int inSize)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!log("setDvrConfig", n(command) + "," + n(channel) + "," + n(inSize))) return false;
    Camera* cam = cameraOf(userId);
    if (!cam) return false;
    const auto* bytes = static_cast<const uchar*>(in);
    // Records are kept per command and not per channel, so a write for one channel is read back
    // for every other. The second copy serves the get command, as in setStdConfig.
    cam->records[command].assign(bytes, bytes + inSize);
    cam->records[command - 1].assign(bytes, bytes + inSize);
    return true;
}

int HcNetSdkStandIn::realPlay(int userId, int channel, int streamType)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!log("realPlay", n(channel) + "," + n(streamType))) return -1;
    if (!cameraOf(userId)) return -1;
    // The new stream has no callback yet, and stream() sends nothing on it until
    // setRealDataCallback has been called.
    const int h = nextStream_++;
    streams_[h].userId = userId;
    return h;
}

bool HcNetSdkStandIn::setRealDataCallback(int realHandle, HcRealDataCallback callback, void* user)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!log("setRealDataCallback")) return false;
    auto it = streams_.find(realHandle);
    if (it == streams_.end()) return false;
    // stream() works on a copy of this entry taken at its start, so a change made while it runs
    // takes effect with the next one.
    it->second.callback = callback;
    it->second.user = user;
    return true;
}

bool HcNetSdkStandIn::stopRealPlay(int realHandle)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!log("stopRealPlay", n(realHandle))) return false;
    // A stream() already under way still delivers its remaining packets to the copied callback, so
    // the user object must outlive that call.
    return streams_.erase(realHandle) > 0;
}

// The user id is not looked at: with the library up and no injected failure, this succeeds for any
// id.
bool HcNetSdkStandIn::focusOnePush(int, int channel)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return log("focusOnePush", n(channel));
}

void HcNetSdkStandIn::stream(int realHandle, const std::vector<std::vector<uchar>>& frames, int width, int height,
                             int packets, int pauseMs)
{
    // A plan made here has no stamps and no hook, so its frames carry stamp 0.
    StreamPlan plan;
    plan.packets = packets;
    plan.pauseMs = pauseMs;
    stream(realHandle, frames, width, height, plan);
}

void HcNetSdkStandIn::stream(int realHandle, const std::vector<std::vector<uchar>>& frames, int width, int height,
                             const StreamPlan& plan)
{
    int packets = plan.packets;
    const int pauseMs = plan.pauseMs;
    Stream s;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        auto it = streams_.find(realHandle);
        // An unknown handle or one without a callback ends the call silently, with nothing sent.
        if (it == streams_.end() || !it->second.callback) return;
        s = it->second;
        streamWidth_ = width;
        streamHeight_ = height;
        // The first frame's size stands for all, so frames sent in packets must be of equal size.
        // 0 tells playInputData that each call brings a whole frame. The value is shared by all
        // ports.
        packetFrameBytes_ = packets > 1 && !frames.empty() ? frames.front().size() : 0;
    }
    packets = std::max(1, packets);
    // The network library calls back from a thread of its own.
    std::thread sender([&] {
        const uchar header[40] = {'I', 'M', 'K', 'H'};
        s.callback(realHandle, kHcSystemHeader, header, sizeof header, s.user);
        for (size_t i = 0; i < frames.size(); ++i) {
            const auto& f = frames[i];
            {
                std::lock_guard<std::recursive_mutex> lock(mutex_);
                // Set before the frame's first packet, because playInputData reads the stamp while
                // packets come in. Frames past the end of stampsMs get 0.
                streamStamp_ = i < plan.stampsMs.size() ? plan.stampsMs[i] : 0;
            }
            // Rounds up: 10 bytes in 4 packets give a step of 3 and packets of 3, 3, 3 and 1.
            // Small frames can take fewer packets than asked: 5 bytes in 4 give 2, 2 and 1. An
            // empty frame has a step of 0, but the loop below does not run for it.
            const size_t step = (f.size() + size_t(packets) - 1) / size_t(packets);
            for (size_t at = 0; at < f.size(); at += step) {
                // The pause falls between packets of one frame, never before its first.
                if (at > 0 && pauseMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
                // Runs without mutex_ held, so the hook may itself call this object.
                if (plan.beforePacket) plan.beforePacket(i, int(at / step));
                s.callback(realHandle, kHcStreamData, f.data() + at, unsigned(std::min(step, f.size() - at)), s.user);
            }
        }
    });
    // The thread uses this call's locals by reference, so they must stay until it ends. The mutex
    // was released beforehand: the callback locks it from the other thread in playInputData, and
    // holding it across the join would block both for good.
    sender.join();
}

bool HcNetSdkStandIn::playGetPort(int* port)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!log("playGetPort")) return false;
    *port = nextPort_++;
    ports_[*port] = Port();
    return true;
}

bool HcNetSdkStandIn::playSetStreamOpenMode(int port, int mode)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // log() stands first so that the call is recorded for an unknown port as well. The other play
    // calls keep this order too.
    return log("playSetStreamOpenMode", n(port) + "," + n(mode)) && ports_.count(port);
}

bool HcNetSdkStandIn::playOpenStream(int port, const uchar*, unsigned size, unsigned bufferBytes)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return log("playOpenStream", n(port) + "," + n(size) + "," + n(bufferBytes)) && ports_.count(port);
}

bool HcNetSdkStandIn::playSetDisplayCallback(int port, HcDisplayCallback callback, void* user)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!log("playSetDisplayCallback", n(port)) || !ports_.count(port)) return false;
    ports_[port].callback = callback;
    ports_[port].user = user;
    return true;
}

bool HcNetSdkStandIn::playSetDisplayBuf(int port, int frames)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return log("playSetDisplayBuf", n(port) + "," + n(frames));
}

bool HcNetSdkStandIn::play(int port)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!log("play", n(port)) || !ports_.count(port)) {
        // playError_ becomes 2 both for an unknown port and for an injected failure; the injected
        // code itself is in lastError_.
        playError_ = 2;
        return false;
    }
    ports_[port].playing = true;
    return true;
}

bool HcNetSdkStandIn::playStop(int port)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!log("playStop", n(port)) || !ports_.count(port)) return false;
    // The port keeps its callback and can be played again; playFreePort is what removes it.
    ports_[port].playing = false;
    return true;
}

bool HcNetSdkStandIn::playCloseStream(int port)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return log("playCloseStream", n(port)) && ports_.count(port);
}

bool HcNetSdkStandIn::playFreePort(int port)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return log("playFreePort", n(port)) && ports_.erase(port);
}

// Takes stream data on the caller's thread and calls the display callback before it returns. These
// calls are not recorded. An injected failure is used up even when the port is unknown or stopped.
bool HcNetSdkStandIn::playInputData(int port, const uchar* data, unsigned size)
{
    Port p;
    int w = 0, h = 0;
    unsigned stamp = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        auto it = ports_.find(port);
        auto fail = failures_.find("playInputData");
        if (fail != failures_.end()) {
            playError_ = fail->second;
            failures_.erase(fail);
            return false;
        }
        if (it == ports_.end() || !it->second.playing) return false;
        w = streamWidth_;
        h = streamHeight_;
        stamp = streamStamp_;
        if (packetFrameBytes_ > 0) {
            // A frame in packets is decoded when its last packet is in.
            std::vector<uchar>& partial = it->second.partial;
            // With a frame of 10 bytes in packets of 3, 3, 3 and 1, the first three calls return
            // true with 3, 6 and 9 bytes gathered, and the fourth completes the frame.
            partial.insert(partial.end(), data, data + size);
            if (partial.size() < packetFrameBytes_) return true;
            // The copy has to come before the clear: p then owns the whole frame, and the port is
            // empty for the next one.
            p = it->second;
            partial.clear();
        } else {
            p = it->second;
        }
    }
    // The stand-in's stream carries decoded frames: "decoding" hands them on as they are.
    if (p.callback) {
        // An assembled frame is passed from p, a whole one straight from the caller's data. Either
        // pointer is good for the length of the callback alone, so a receiver that needs the
        // pixels later must copy them.
        if (!p.partial.empty()) p.callback(port, p.partial.data(), unsigned(p.partial.size()), w, h, stamp, p.user);
        else p.callback(port, data, size, w, h, stamp, p.user);
    }
    return true;
}
