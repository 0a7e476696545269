#pragma once
// The calls the station makes of the thermal camera's network library and its play library, as a
// narrow interface of our own. The station machine binds it to the vendor's libraries; this
// machine has only the scriptable stand-in below. The stand-in opens no socket: its cameras are
// entries of a table keyed by address, and nothing is ever sent to those addresses.
#include <QtGlobal>

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

struct HcDeviceInfo {
    char serial[48];
};

// Called by the network library on its own thread: 1 system header, 2 stream data.
using HcRealDataCallback = void (*)(int realHandle, unsigned dataType, const uchar* buffer, unsigned size, void* user);
// Called by the play library on its own thread with one decoded YV12 frame of the given size and
// the stream's time stamp of it: milliseconds of the camera's clock in 32 bits, wrapping to 0;
// 0 when the stream carries none.
using HcDisplayCallback = void (*)(int port, const uchar* frame, unsigned length, int width, int height, unsigned stampMs,
                                   void* user);

constexpr unsigned kHcSystemHeader = 1;
constexpr unsigned kHcStreamData = 2;
constexpr int kHcPlayBufferFull = 11;

class HcNetSdk {
public:
    virtual ~HcNetSdk() = default;
    // Network library.
    virtual bool init() = 0;
    virtual bool cleanup() = 0;
    virtual int lastError() = 0;
    virtual bool getLocalIp(char addresses[16][16], int* count, bool* bind) = 0;
    virtual bool setValidIp(int index, bool bind) = 0;
    // Synchronous login; the user id (>= 0) or -1.
    virtual int login(const char* address, int port, const char* user, const char* password, HcDeviceInfo* info) = 0;
    virtual bool logout(int userId) = 0;
    virtual bool setLogToFile(int level, const char* directory, bool autoDelete) = 0;
    virtual bool setLogPrint(bool on) = 0;
    virtual bool setConnectTime(int ms, int tries) = 0;
    virtual bool setReconnect(int ms, bool enable) = 0;
    virtual bool getDeviceConfig(int userId, int command, int count, const void* condition, int conditionSize,
                                 void* result, int resultSize) = 0;
    virtual bool getStdConfig(int userId, int command, const void* condition, int conditionSize, void* out, int outSize) = 0;
    virtual bool setStdConfig(int userId, int command, const void* condition, int conditionSize, const void* in, int inSize) = 0;
    virtual bool getDvrConfig(int userId, int command, int channel, void* out, int outSize) = 0;
    virtual bool setDvrConfig(int userId, int command, int channel, const void* in, int inSize) = 0;
    // Starts the real-time stream of a channel (main stream); the stream handle or -1.
    virtual int realPlay(int userId, int channel, int streamType) = 0;
    virtual bool setRealDataCallback(int realHandle, HcRealDataCallback callback, void* user) = 0;
    virtual bool stopRealPlay(int realHandle) = 0;
    virtual bool focusOnePush(int userId, int channel) = 0;
    // Play library.
    virtual bool playGetPort(int* port) = 0;
    virtual bool playSetStreamOpenMode(int port, int mode) = 0;
    virtual bool playOpenStream(int port, const uchar* header, unsigned size, unsigned bufferBytes) = 0;
    virtual bool playSetDisplayCallback(int port, HcDisplayCallback callback, void* user) = 0;
    virtual bool playSetDisplayBuf(int port, int frames) = 0;
    virtual bool play(int port) = 0;
    virtual bool playStop(int port) = 0;
    virtual bool playCloseStream(int port) = 0;
    virtual bool playFreePort(int port) = 0;
    virtual bool playInputData(int port, const uchar* data, unsigned size) = 0;
    virtual int playLastError(int port) = 0;
};

// The libraries the thermal back-end talks to. Defaults to a stand-in without cameras.
HcNetSdk& hcNetSdk();
// Installs another one (tests); null puts the default back. Not owned.
void setHcNetSdk(HcNetSdk* sdk);

// Scriptable libraries. Cameras sit at addresses; each keeps its configuration records by command
// number (what the back-end writes is read back byte for byte), temperatures by rule id, and a
// stream whose data are the decoded YV12 frames themselves. Errors are injected by call name.
class HcNetSdkStandIn : public HcNetSdk {
public:
    struct Camera {
        std::string serial;
        std::string password = "wxyz9062";
        int resolutionCode = 12;
        std::map<int, std::vector<uchar>> records;               // by command number
        std::map<int, std::vector<float>> temperatures;          // rule id -> max, min, average
    };
    void setLocalAddresses(const std::vector<std::string>& addresses) { local_ = addresses; }
    void addCamera(const std::string& address, const Camera& camera);
    Camera& camera(const std::string& address) { return cameras_.at(address); }
    // The next call of that name returns failure (and lastError() the given code).
    void failNext(const std::string& call, int error);
    std::vector<std::string> calls() const;
    void clearCalls();
    int initCount() const { return initCount_; }
    bool initialised() const { return initCount_ > 0; }
    // Sends the stream of a playing handle from a thread of the library's: the system header, then
    // each frame as stream data, which the play library hands to the display callback as decoded
    // frames of width × height. Returns when all were delivered. With `packets` above 1 each frame
    // goes as that many stream packets `pauseMs` apart, and the play library decodes a frame only
    // once all of its bytes came in.
    void stream(int realHandle, const std::vector<std::vector<uchar>>& frames, int width, int height, int packets = 1,
                int pauseMs = 0);
    struct StreamPlan {
        int packets = 1;
        int pauseMs = 0;
        std::vector<unsigned> stampsMs;  // each frame's time stamp in the stream (none: 0)
        // Called on the library's thread before each packet goes (a test moves its clock there).
        std::function<void(size_t frame, int packet)> beforePacket;
    };
    void stream(int realHandle, const std::vector<std::vector<uchar>>& frames, int width, int height,
                const StreamPlan& plan);

    bool init() override;
    bool cleanup() override;
    int lastError() override { return lastError_; }
    bool getLocalIp(char addresses[16][16], int* count, bool* bind) override;
    bool setValidIp(int index, bool bind) override;
    int login(const char* address, int port, const char* user, const char* password, HcDeviceInfo* info) override;
    bool logout(int userId) override;
    bool setLogToFile(int level, const char* directory, bool autoDelete) override;
    bool setLogPrint(bool on) override;
    bool setConnectTime(int ms, int tries) override;
    bool setReconnect(int ms, bool enable) override;
    bool getDeviceConfig(int userId, int command, int count, const void* condition, int conditionSize, void* result,
                         int resultSize) override;
    bool getStdConfig(int userId, int command, const void* condition, int conditionSize, void* out, int outSize) override;
    bool setStdConfig(int userId, int command, const void* condition, int conditionSize, const void* in, int inSize) override;
    bool getDvrConfig(int userId, int command, int channel, void* out, int outSize) override;
    bool setDvrConfig(int userId, int command, int channel, const void* in, int inSize) override;
    int realPlay(int userId, int channel, int streamType) override;
    bool setRealDataCallback(int realHandle, HcRealDataCallback callback, void* user) override;
    bool stopRealPlay(int realHandle) override;
    bool focusOnePush(int userId, int channel) override;
    bool playGetPort(int* port) override;
    bool playSetStreamOpenMode(int port, int mode) override;
    bool playOpenStream(int port, const uchar* header, unsigned size, unsigned bufferBytes) override;
    bool playSetDisplayCallback(int port, HcDisplayCallback callback, void* user) override;
    bool playSetDisplayBuf(int port, int frames) override;
    bool play(int port) override;
    bool playStop(int port) override;
    bool playCloseStream(int port) override;
    bool playFreePort(int port) override;
    bool playInputData(int port, const uchar* data, unsigned size) override;
    int playLastError(int) override { return playError_; }

private:
    // Under mutex_: logs the call; false when a failure was injected for it.
    bool log(const std::string& call, const std::string& args = std::string());
    Camera* cameraOf(int userId);

    mutable std::recursive_mutex mutex_;
    std::vector<std::string> local_;
    std::map<std::string, Camera> cameras_;
    std::map<int, std::string> logins_;  // user id -> address
    struct Stream {
        int userId = -1;
        HcRealDataCallback callback = nullptr;
        void* user = nullptr;
    };
    std::map<int, Stream> streams_;
    struct Port {
        HcDisplayCallback callback = nullptr;
        void* user = nullptr;
        bool playing = false;
        int width = 0, height = 0;
        std::vector<uchar> partial;  // bytes of a frame still coming in packets
    };
    std::map<int, Port> ports_;
    std::map<std::string, int> failures_;
    std::vector<std::string> calls_;
    int initCount_ = 0;
    int lastError_ = 0;
    int playError_ = 0;
    int nextUser_ = 0;
    int nextStream_ = 0;
    int nextPort_ = 0;
    int streamWidth_ = 0, streamHeight_ = 0;
    size_t packetFrameBytes_ = 0;  // the frame size of a stream sent in packets; 0: whole frames
    unsigned streamStamp_ = 0;     // the stamp of the frame whose data are coming in
};
