#pragma once
// Thermal network cameras through the vendor's network and play libraries (platform/hcnetsdk.h).
// Found by trying one fixed address per network interface; the stream is decoded by the play
// library, converted by a grab thread, and temperatures are measured in rules built from the
// view's temperature ROIs.
#include "camera/camerainterface.h"
#include "camera/capturestamp.h"
#include "camera/grabthread.h"
#include "platform/hcnetsdk.h"

#include <QMutex>

#include <atomic>
#include <vector>

class CammerSingleton;
class HKHotCamera;

// Converts one decoded frame per pass: 300 ms start-up pause, 10 ms between passes.
class HKHotCameraThread : public GrabThread {
    Q_OBJECT
public:
    explicit HKHotCameraThread(HKHotCamera* owner);
};

class HKHotCamera : public CameraInterface {
    Q_OBJECT
public:
    HKHotCamera() = default;
    ~HKHotCamera() override;

    bool openCamera() override;
    void closeCamera() override;
    bool startCapture() override;
    void stopCapture() override;
    void releaseCamera() override {}
    bool reconnectCamera() override;
    QJsonObject setAutoExposure(bool on) override;
    void setExposureTime(int) override {}
    void setGain(int) override {}
    void setSharpness(int value) override { updateImageParameter(6, value); }
    void setContrast(int value) override { updateImageParameter(5, value); }
    void setGamma(int) override {}
    void whiteBalanceOnce() override {}
    void setAutoWdr(bool) override {}
    void setRgbaOutput(bool on) override { rgbaOutput = on; }
    void setFrameSpeed(int) override {}
    void setExtension(const QVariant& value, int key) override;
    void queryExtension(const QVariant& request, QVariant& result, int key) override;
    bool framesSinceLastCall(int& count) override;
    void setTriggerMode(bool) override {}
    void getResolution(int& w, int& h) override { w = width; h = height; }
    QString pluginId() override { return QString::fromLatin1(kHKHotCameraId); }
    bool grabFrame(uchar* destination) override;
    qint64 grabbedCaptureMs() override { return grabbedCapturedMs; }
    void restoreDefaults(SystemParams&, int) override {}
    QList<CameraDeviceRecord> enumerateDevices() override;
    int deviceCount() override;
    CameraInterface* createCamera(const CameraDeviceRecord& record) override;
    bool isThermal() override { return true; }
    bool isOnline() override;

    // The temperature of one rule: truncated average × 100, 0 on failure.
    int queryTemperature(int ruleId);
    // Builds the rules of passes 0 and 1 from a ROI set and writes them to the camera.
    void buildRules(const CammerSingleton& rois);
    bool grabThreadRunning() const { return grabThread && grabThread->isRunning(); }

    // How many users hold the shared network library (tests start each case from 0).
    static int libraryUsers();
    static void forgetLibraryUsers();
    // Frame size of a stream resolution code; false for a code not in the table.
    static bool resolutionOf(int code, int& w, int& h);

private:
    friend class HKHotCameraThread;
    static void realDataCallback(int realHandle, unsigned dataType, const uchar* buffer, unsigned size, void* user);
    static void displayCallback(int port, const uchar* frame, unsigned length, int w, int h, unsigned stampMs, void* user);
    void convertOnce();
    void updateImageParameter(int byte, int value);
    void configureThermometry();

    std::vector<uchar> decodedBuffer;
    std::vector<uchar> newestFrame;
    int width = 384;
    int height = 288;
    int pixelCount = 384 * 288;
    int frameBytes = 384 * 288;
    bool rgbaOutput = false;
    int deviceIndex = 0;
    QString deviceName;
    QMutex frameMutex;
    bool decodedReady = false;
    bool newFrame = false;
    // Capture times on the station's clock. The play library decodes in stream order: a decoded
    // frame's data began no later than the first stream packet that came after the frame decoded
    // before it. Where the stream stamps its frames (on the camera's clock), the stamp says when
    // it was taken, so a frame that was held up on its way is not taken for one just made.
    std::atomic<qint64> firstPacketMs{0};  // 0: no packet since the last decoded frame
    qint64 lastPacketMs = 0;               // under frameMutex: the arrival given last
    CameraClockSync streamClock;           // under frameMutex
    qint64 decodedCapturedMs = 0;          // under frameMutex
    qint64 newestCapturedMs = 0;           // under frameMutex
    qint64 grabbedCapturedMs = 0;          // GUI thread
    std::atomic<bool> online{false};
    std::atomic<int> frameCounter{0};
    int counterAtLastCall = 0;
    std::atomic<int> playPort{-1};
    int realPlayHandle = -1;
    int userId = -2;
    int channel = 1;
    int missCount = 0;
    bool holdsLibrary = false;
    uchar temperatureResult[44] = {};
    char address[32] = {};
    HKHotCameraThread* grabThread = nullptr;
};

// Links the back-end into the registry under its kind bit.
void registerThermalCameraBackend();
