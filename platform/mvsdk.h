#pragma once
// The calls the station makes of the MindVision camera library, as a narrow interface of our own.
// The station machine binds it to the vendor's library; this machine has only the scriptable
// stand-in below (devices, frames, unplugging, injected errors, a call log). Status 0 is success.
#include <QtGlobal>

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// One device of the enumeration, 260 bytes as the library hands them out; the station only reads
// the 32-byte serial-number text at byte 224.
struct MvDeviceInfo {
    unsigned char head[224];
    char serial[32];
    unsigned char tail[4];
};
static_assert(sizeof(MvDeviceInfo) == 260, "the library's device record");

// What the station reads of a device's capability record.
struct MvCapability {
    bool monochromeSensor = false;
    int maxWidth = 0, maxHeight = 0;
    int sharpnessMin = 0, sharpnessMax = 0;
    int contrastMin = 0, contrastMax = 0;
    int gammaMin = 0, gammaMax = 0;
};

// The image resolution record.
struct MvResolution {
    int index = 0;  // 0xFF: user defined
    int hOffset = 0, vOffset = 0;
    int fovWidth = 0, fovHeight = 0;
    int width = 0, height = 0;
};

// Filled by each grab.
struct MvFrameHead {
    int width = 0, height = 0;
    unsigned mediaType = 0;
    unsigned bytes = 0;
    // When the camera took the frame, on its own clock: 0.1 ms steps from its power-on, wrapping
    // at 32 bits. 0: the frame carries none.
    unsigned timeStamp = 0;
};

constexpr unsigned kMvIspRgb8 = 0x02180014;
constexpr unsigned kMvIspMono8 = 0x01080001;
constexpr int kMvParameterFactoryDefaults = 0xFF;

// Called from the library's own thread: message 0 = device lost, 1 = device back.
using MvConnectionCallback = void (*)(int handle, unsigned message, unsigned param, void* context);

class MvSdk {
public:
    virtual ~MvSdk() = default;
    // Fills up to *count records; *count becomes the number found.
    virtual int enumerateDevices(MvDeviceInfo* list, int* count) = 0;
    virtual int init(const MvDeviceInfo& device, int parameterMode, int parameterTeam, int* handle) = 0;
    virtual int unInit(int handle) = 0;
    virtual int getCapability(int handle, MvCapability* capability) = 0;
    virtual int getImageResolution(int handle, MvResolution* resolution) = 0;
    virtual int setImageResolution(int handle, const MvResolution& resolution) = 0;
    virtual int setMediaType(int handle, int index) = 0;
    virtual int setIspOutFormat(int handle, unsigned format) = 0;
    virtual int setMonochrome(int handle, bool on) = 0;
    virtual int setAeState(int handle, bool on) = 0;
    virtual int setAeTarget(int handle, int target) = 0;
    virtual int setAeExposureRange(int handle, double minUs, double maxUs) = 0;
    virtual int setAntiFlick(int handle, bool on) = 0;
    virtual int getExposureTime(int handle, double* us) = 0;
    virtual int setExposureTime(int handle, double us) = 0;
    virtual int getAnalogGain(int handle, int* gain) = 0;
    virtual int setAnalogGain(int handle, int gain) = 0;
    virtual int getAeAnalogGainRange(int handle, int* min, int* max) = 0;
    virtual int getSharpness(int handle, int* value) = 0;
    virtual int setSharpness(int handle, int value) = 0;
    virtual int getContrast(int handle, int* value) = 0;
    virtual int setContrast(int handle, int value) = 0;
    virtual int getGamma(int handle, int* value) = 0;
    virtual int setGamma(int handle, int value) = 0;
    virtual int setOnceWb(int handle) = 0;
    virtual int setWbMode(int handle, bool automatic) = 0;
    virtual int commonCall(int handle, const char* command) = 0;
    virtual int setFrameSpeed(int handle, int speed) = 0;
    virtual int setTriggerMode(int handle, int mode) = 0;
    virtual int setMirror(int handle, int direction, bool on) = 0;
    virtual int loadParameter(int handle, int team) = 0;
    virtual int setConnectionStatusCallback(int handle, MvConnectionCallback callback, void* context) = 0;
    virtual int play(int handle) = 0;
    virtual int stop(int handle) = 0;
    // Waits up to timeoutMs for a frame; on success *raw points into the library's buffer until
    // releaseImageBuffer.
    virtual int getImageBuffer(int handle, MvFrameHead* head, uchar** raw, unsigned timeoutMs) = 0;
    virtual int imageProcess(int handle, const uchar* raw, uchar* out, const MvFrameHead& head) = 0;
    virtual int releaseImageBuffer(int handle, uchar* raw) = 0;
};

// The library the MindVision back-end talks to. Defaults to a stand-in without devices.
MvSdk& mvSdk();
// Installs another one (tests); null puts the default back. Not owned.
void setMvSdk(MvSdk* sdk);

// A scriptable library: devices by serial, frames queued by the test and handed out on the grab
// thread, unplugging with the callback fired from a thread of its own, injected errors by call name,
// and a log of every call with its arguments.
class MvSdkStandIn : public MvSdk {
public:
    struct Device {
        std::string serial;
        MvCapability capability;
        int analogGainMin = 0, analogGainMax = 0;
        double exposureUs = 10000;
        int analogGain = 0, sharpness = 0, contrast = 0, gamma = 0;
        bool present = true;
    };
    MvSdkStandIn();
    ~MvSdkStandIn() override;

    // Adds a device at the end of the enumeration order; returns its slot.
    int addDevice(const Device& device);
    Device& device(int slot);
    // Moves the device to another position of the enumeration (plugged into another port).
    void moveDevice(int slot, int newPosition);
    // Unplugs (false) or plugs back (true); an open handle's callback hears 0 or 1 from another thread.
    void setPresent(int slot, bool present);
    // Queues one processed frame (RGB8 with 3 bytes, Mono8 with 1 byte per pixel) for the device.
    void pushFrame(int slot, const std::vector<uchar>& frame, unsigned timeStamp = 0);
    // The next call of that name (for example "init") returns `status` instead of 0.
    void failNext(const std::string& call, int status);
    std::vector<std::string> calls() const;
    void clearCalls();
    // The slot behind an open handle, or -1.
    int slotOf(int handle) const;

    int enumerateDevices(MvDeviceInfo* list, int* count) override;
    int init(const MvDeviceInfo& device, int parameterMode, int parameterTeam, int* handle) override;
    int unInit(int handle) override;
    int getCapability(int handle, MvCapability* capability) override;
    int getImageResolution(int handle, MvResolution* resolution) override;
    int setImageResolution(int handle, const MvResolution& resolution) override;
    int setMediaType(int handle, int index) override;
    int setIspOutFormat(int handle, unsigned format) override;
    int setMonochrome(int handle, bool on) override;
    int setAeState(int handle, bool on) override;
    int setAeTarget(int handle, int target) override;
    int setAeExposureRange(int handle, double minUs, double maxUs) override;
    int setAntiFlick(int handle, bool on) override;
    int getExposureTime(int handle, double* us) override;
    int setExposureTime(int handle, double us) override;
    int getAnalogGain(int handle, int* gain) override;
    int setAnalogGain(int handle, int gain) override;
    int getAeAnalogGainRange(int handle, int* min, int* max) override;
    int getSharpness(int handle, int* value) override;
    int setSharpness(int handle, int value) override;
    int getContrast(int handle, int* value) override;
    int setContrast(int handle, int value) override;
    int getGamma(int handle, int* value) override;
    int setGamma(int handle, int value) override;
    int setOnceWb(int handle) override;
    int setWbMode(int handle, bool automatic) override;
    int commonCall(int handle, const char* command) override;
    int setFrameSpeed(int handle, int speed) override;
    int setTriggerMode(int handle, int mode) override;
    int setMirror(int handle, int direction, bool on) override;
    int loadParameter(int handle, int team) override;
    int setConnectionStatusCallback(int handle, MvConnectionCallback callback, void* context) override;
    int play(int handle) override;
    int stop(int handle) override;
    int getImageBuffer(int handle, MvFrameHead* head, uchar** raw, unsigned timeoutMs) override;
    int imageProcess(int handle, const uchar* raw, uchar* out, const MvFrameHead& head) override;
    int releaseImageBuffer(int handle, uchar* raw) override;

private:
    struct Open {
        int slot = -1;
        MvResolution resolution;
        unsigned ispFormat = kMvIspMono8;
        bool playing = false;
        MvConnectionCallback callback = nullptr;
        void* context = nullptr;
        std::vector<uchar> held;  // the frame handed out until released
    };
    int log(const std::string& call, const std::string& args = std::string());
    Open* openFor(int handle);
    Device* deviceFor(int handle);

    mutable std::mutex mutex_;
    std::condition_variable frameArrived_;
    std::vector<Device> devices_;
    std::vector<int> order_;  // enumeration position -> slot
    std::map<int, std::deque<std::vector<uchar>>> frames_;  // by slot
    std::map<int, std::deque<unsigned>> stamps_;            // by slot, one per queued frame
    std::map<int, Open> open_;
    std::map<std::string, int> failures_;
    std::vector<std::string> calls_;
    int nextHandle_ = 1;
};
