#pragma once
// The camera side of one camera view: the driver object made from the device record, the thin
// wrappers through which the station sets the camera up (always in the order the drivers expect),
// and the watchdog that notices a camera that stopped delivering and reconnects it. No widget:
// the view forwards to it and repaints.
#include "camera/camerainterface.h"

#include <QString>

#include <memory>

struct SystemParams;
class CammerSingleton;

class CameraControl {
public:
    explicit CameraControl(int cameraIndex);
    ~CameraControl();
    CameraControl(const CameraControl&) = delete;
    CameraControl& operator=(const CameraControl&) = delete;

    // The registry's factory makes the driver; false (no driver) for a plug-in id it does not serve.
    bool create(QObject* view, const CameraDeviceRecord& record);

    // Opens the camera and, on success, takes its resolution and applies the image settings:
    // trigger mode off, gain, exposure, contrast, sharpness, gamma, wide dynamic range, white
    // balance. RGBA output is chosen first, by the colour mode.
    void openCamera();
    // A camera that did not open at start (off, or not found): one try to find it by its serial
    // and open it, then the image settings as openCamera applies them. True once it is open.
    bool openAbsentCamera();
    int startCapture();
    void stopCapture();
    void restartCapture();
    void setExposureTime();
    void setGain();
    void setSharpness();
    void setContrast();
    void setGamma();
    void setAutoWdr();
    void whiteBalanceOnce();
    void setTriggerMode(bool hardware);
    void restoreDefaults(SystemParams& editing);
    void attachRoiSet(CammerSingleton* roiSet);
    int queryFuncNo(int pass, int region);
    // The camera's newest frame by reference into `out` (written into a free buffer of `pool` by
    // a camera without frames of its own); false, `out` untouched, when none came (or not opened).
    bool grabFrame(FramePool& pool, SharedFrame& out);

    // What one watchdog second did.
    enum class Watchdog {
        FramesCame,      // frames arrived: nothing to do
        ReconnectTried,  // the camera was already lost: one more reconnect tried
        StillOnline,     // no frames, but the camera says it is there
        WentOffline,     // no frames and offline: waiting text shown, released, reconnect tried
        TooSoon,         // alive, and too little time since the last look to judge: nothing done
    };
    // The shortest stretch of pictures the watchdog judges, on the station's clock: three
    // quarters of its second, so that a timer firing a little early is still judged.
    static constexpr qint64 kShortestJudgedMs = 750;
    Watchdog watchdogTick();

    // Trigger mode off, gain, exposure, contrast, sharpness, gamma, wide dynamic range, white
    // balance: the order the drivers expect after an open.
    void applySettings();

    // Image settings: the settings screen's editing copy while it is visible, else the live copy.
    static const SystemParams& params();

    int cameraIndex;
    CameraInterface* camera = nullptr;  // owned; null when none could be made
    bool opened = false;
    bool thermal = false;
    int imageWidth = 0;
    int imageHeight = 0;
    bool cameraAlive = true;  // the watchdog's view of the camera
    int fps = 0;              // frames delivered in the last watchdog second
    bool watchdogJudged = false;  // the watchdog has counted the camera's pictures once
    qint64 watchdogJudgedMs = 0;  // when it last counted them
    // When the frame the last true grabFrame copied was captured, on the station's clock; 0 not
    // known (never fresh for a pass).
    qint64 grabbedCaptureMs = 0;
};
