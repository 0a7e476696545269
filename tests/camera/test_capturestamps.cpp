// Every camera back-end stamps a frame with when it was captured, on the station's clock: the
// camera's own stamp where its protocol carries one, else the arrival of the frame's first packet
// or byte, never the moment the frame was complete or handed on. Each row sends one frame whose
// rest comes well after its start (or which is handed over well after the camera took it), and
// the frame grabbed must carry the start.
#include "app/systemparams.h"
#include "camera/cameraregistry.h"
#include "camera/capturestamp.h"
#include "camera/framearrival.h"
#include "camera/simulatecamera.h"
#include "camera/mind/mindcamera.h"
#include "camera/subnetfixseam.h"
#include "camera/tav/handlemanager.h"
#include "camera/tav/imagethread.h"
#include "camera/tav/mytavcamera.h"
#include "camera/thermal/hkhotcamera.h"
#include "platform/hcnetsdk.h"
#include "platform/mvsdk.h"
#include "platform/stationclock.h"
#include "tests/camera/tavtestutil.h"
#include "tests/support/eventwait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <memory>
#include <vector>

namespace {

constexpr qint64 kRestLateMs = 300;  // how much later than its start each frame is complete

// What one row saw: when the frame began (its first byte, or the capture its camera stamped),
// when it was complete and could be grabbed, and the stamp it was grabbed with.
struct Seen {
    bool ok = false;
    qint64 began = 0, complete = 0, stamp = 0;
};

// Polls grabFrame until a frame comes (each back-end's grab is non-blocking), serving the calling
// thread's events meanwhile (a simulated camera may answer from them).
bool grabWithin(CameraInterface& cam, uchar* dst, int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        if (cam.grabFrame(dst)) return true;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(2);
    }
    return false;
}

// The maker's network camera: a picture answer on TCP whose head and first body bytes come at once
// and the rest 300 ms later.
Seen tavPictureInPieces()
{
    Seen seen;
    SimTavCamera sim("127.0.0.2");
    for (QVariantMap* p : {&sim.control.params, &sim.pictures.params}) {
        p->insert("width", 64);
        p->insert("height", 48);
    }
    sim.pictures.params.insert("channels", 1);
    sim.pictures.faults.rawWire = true;
    sim.pictures.faults.pauseInBody = 64;
    sim.pictures.faults.pauseMs = int(kRestLateMs);
    std::vector<qint64> asked;  // the answer's first bytes go out as the request is seen
    QObject::connect(&sim.pictures, &SimNetCamera::sigRequestSeen,
                     [&](const CTask_FormData&) { asked.push_back(stationClock::nowMs()); });
    if (!sim.start()) return seen;
    resetTavSdk();
    resetCameraRegistry();
    TavDiscoveryHooks hooks;
    hooks.discover = [] { return QMap<QByteArray, QByteArray>{{"TAV-A", "127.0.0.2"}}; };
    hooks.rebootDaemon = [](const QByteArray&) {};
    setTavDiscoveryHooks(hooks);
    registerTavCameraBackend();
    EnabledCameraTypes = kTavCameraBit;
    enumerateCameraDrivers();
    std::unique_ptr<CameraInterface> cam(createCameraFromRecord(nullptr, CameraDeviceList.value(0)));
    if (cam && cam->openCamera() && cam->startCapture()) {
        std::vector<uchar> frame(64 * 48);
        // The first picture may have been asked for before the test noted the time.
        for (int i = 0; i < 2 && grabWithin(*cam, frame.data(), 5000); ++i) {
            seen.complete = stationClock::nowMs();
            seen.stamp = cam->grabbedCaptureMs();
            seen.ok = true;
        }
        qint64 nearest = 0;
        for (qint64 a : asked)
            if (a <= seen.stamp + 50) nearest = a;
        seen.began = nearest;
        auto* tav = static_cast<MyTavCamera*>(cam.get());
        if (TavCamera* t = HandleManager::instance()->find(tav->handle())) {
            t->imageThread()->setRunFlag(false);
            QElapsedTimer w;
            w.start();
            while (t->imageThread()->isRunning() && w.elapsed() < 3000) QCoreApplication::processEvents();
        }
    }
    cam.reset();
    resetCameraRegistry();
    resetTavSdk();
    return seen;
}

// A MindVision camera (USB or GigE): the library hands over whole frames, each with the camera's
// own stamp. The first frame teaches the offset; the second was taken 100 ms after it by the
// camera's clock but is handed over 300 ms later than that.
Seen mindVisionHandedOverLate()
{
    Seen seen;
    MvSdkStandIn sdk;
    setMvSdk(&sdk);
    setSubnetFixer({});
    MindCamera::setSettleWait([](int) {});
    MvSdkStandIn::Device d;
    d.serial = "SN-A";
    d.capability.monochromeSensor = true;
    d.capability.maxWidth = 4;
    d.capability.maxHeight = 2;
    sdk.addDevice(d);
    {
        MindCamera prototype;
        const auto records = prototype.enumerateDevices();
        std::unique_ptr<MindCamera> cam(records.isEmpty() ? nullptr : static_cast<MindCamera*>(prototype.createCamera(records[0])));
        std::vector<uchar> out(8);
        const unsigned cameraClock = 123456789u;  // 0.1 ms steps since the camera powered up
        if (cam && cam->openCamera() && cam->startCapture()) {
            sdk.pushFrame(0, std::vector<uchar>(8, 1), cameraClock);
            if (grabWithin(*cam, out.data(), 3000)) {
                const qint64 first = cam->grabbedCaptureMs();
                QThread::msleep(100 + kRestLateMs);
                sdk.pushFrame(0, std::vector<uchar>(8, 2), cameraClock + 1000);
                seen.ok = grabWithin(*cam, out.data(), 3000) && out[0] == 2;
                seen.complete = stationClock::nowMs();
                seen.began = first + 100;
                seen.stamp = cam->grabbedCaptureMs();
            }
            cam->stopCapture();
            cam->closeCamera();
        }
    }
    setMvSdk(nullptr);
    return seen;
}

// A thermal network camera: a frame's stream comes in four packets 100 ms apart and is decoded
// when the last is in.
Seen thermalFrameInPackets()
{
    Seen seen;
    HKHotCamera::forgetLibraryUsers();
    HcNetSdkStandIn sdk;
    setHcNetSdk(&sdk);
    sdk.setLocalAddresses({"192.168.7.20"});
    HcNetSdkStandIn::Camera c;
    c.serial = "DS-2TD2117-01";
    sdk.addCamera("192.168.7.64", c);
    SystemParams params;
    SystemParams* saved = systemParams;
    systemParams = &params;
    {
        HKHotCamera prototype;
        const auto records = prototype.enumerateDevices();
        std::unique_ptr<HKHotCamera> cam(records.isEmpty() ? nullptr : static_cast<HKHotCamera*>(prototype.createCamera(records[0])));
        const int w = 384, h = 288;
        if (cam && cam->openCamera() && cam->startCapture()) {
            std::vector<uchar> yv12(w * h * 3 / 2, 128);
            std::vector<uchar> out(w * h);
            seen.began = stationClock::nowMs();
            sdk.stream(0, {yv12}, w, h, 4, int(kRestLateMs / 3));
            seen.ok = grabWithin(*cam, out.data(), 3000);
            seen.complete = stationClock::nowMs();
            seen.stamp = cam->grabbedCaptureMs();
            cam->stopCapture();
            cam->closeCamera();
        }
    }
    systemParams = saved;
    setHcNetSdk(nullptr);
    HKHotCamera::forgetLibraryUsers();
    return seen;
}

TEST(CaptureStamps, EachBackEndStampsTheFramesStartNotItsEnd)
{
    struct Row {
        const char* name;
        std::function<Seen()> run;
    };
    const Row rows[] = {
        {"Tav network camera, picture answer in two pieces", tavPictureInPieces},
        {"MindVision camera, frame handed over late", mindVisionHandedOverLate},
        {"thermal camera, frame in four packets", thermalFrameInPackets},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Seen s = row.run();
        ASSERT_TRUE(s.ok) << "no frame";
        ASSERT_GT(s.began, 0);
        // The start, give or take a busy machine's scheduling (the first packet's thread may wait
        // for a core); never the end.
        EXPECT_GE(s.stamp, s.began - 30);
        EXPECT_LE(s.stamp, s.began + loadScaledMs(150));
        EXPECT_LE(s.stamp, s.complete - kRestLateMs / 2) << "stamped when complete, not when it began";
    }
}

// The camera's own stamp is believed only where it can be true: not after the frame's first byte,
// nor absurdly long before it. A camera clock that restarted is learnt afresh, but one frame held up
// on the way does not teach later frames a later capture.
TEST(CaptureStamps, CameraStampsOutsideTheirPossibleRangeAreNotBelieved)
{
    struct Case {
        const char* name;
        qint64 camera, firstByte, want;
    };
    const Case cases[] = {
        {"no stamp", 0, 50000, 50000},
        {"40 ms before its first byte", 49960, 50000, 49960},
        {"after its first byte (a clock ahead)", 50200, 50000, 50000},
        {"an hour before (a clock set wrong)", 50000 - 3600000, 50000, 50000},
        {"just inside the oldest believed", 50000 - captureStamp::kOldestMs, 50000, 50000 - captureStamp::kOldestMs},
    };
    for (const Case& c : cases) EXPECT_EQ(captureStamp::judged(c.camera, c.firstByte), c.want) << c.name;

    CameraClockSync sync;
    // Camera time 1000 arrives at station 20000 (offset 19000); 1100 at 20130 (30 ms late): 20100.
    EXPECT_EQ(sync.toStation(1000, 20000), 20000);
    EXPECT_EQ(sync.toStation(1100, 20130), 20100);
    // A quicker frame teaches a smaller offset.
    EXPECT_EQ(sync.toStation(1200, 20190), 20190);
    EXPECT_EQ(sync.toStation(1300, 20400), 20290);
    // One frame held up 3 s: still its true capture, and the next one on time.
    EXPECT_EQ(sync.toStation(1400, 23390), 20390);
    EXPECT_EQ(sync.toStation(1500, 20500), 20490);
    // The camera restarted its clock: its frames look some 6 s old (too old for any pass), and
    // after three of them in a row the offset is learnt afresh.
    EXPECT_EQ(sync.toStation(100, 25000), 19090);
    EXPECT_EQ(sync.toStation(200, 25100), 19190);
    EXPECT_EQ(sync.toStation(300, 25200), 25200);
    EXPECT_EQ(sync.toStation(400, 25300), 25300);
}

TEST(CaptureStamps, HandoverStampIsTheCallingThreadsOnly)
{
    EXPECT_EQ(captureStamp::handingOver(), 0);
    {
        const captureStamp::Handover h(1234);
        EXPECT_EQ(captureStamp::handingOver(), 1234);
        qint64 other = -1;
        std::thread([&] { other = captureStamp::handingOver(); }).join();
        EXPECT_EQ(other, 0);
    }
    EXPECT_EQ(captureStamp::handingOver(), 0);
}

}  // namespace

// The simulated camera has no grab thread: it is polled and captures when grabbed. A pass that
// waits for a picture newer than the one just taken must still be told when one can be had, as a
// grab thread tells it, or it waits for its whole time-out.
TEST(CaptureStamps, TheSimulatedCameraSaysWhenANewerPictureCanBeHad)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QImage picture(8, 4, QImage::Format_Grayscale8);
    picture.fill(50);
    ASSERT_TRUE(picture.save(dir.filePath(QStringLiteral("cam1.png"))));
    qputenv("MOLDEYE_SIM_CAMERA_FRAMES", dir.path().toLocal8Bit());
    SimulateCamera proto;
    const QList<CameraDeviceRecord> devices = proto.enumerateDevices();
    ASSERT_EQ(devices.size(), 1);
    std::unique_ptr<CameraInterface> cam(proto.createCamera(devices[0]));
    ASSERT_TRUE(cam->openCamera());
    std::atomic<int> told{0};
    frameArrival::setListener([&told] { ++told; });
    std::vector<uchar> frame(32, 0);
    ASSERT_TRUE(cam->grabFrame(frame.data()));
    const qint64 first = cam->grabbedCaptureMs();
    QElapsedTimer t;
    t.start();
    while (told.load() == 0 && t.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    frameArrival::setListener({});
    EXPECT_GT(told.load(), 0) << "a waiting pass is never woken";
    ASSERT_TRUE(cam->grabFrame(frame.data()));
    EXPECT_GT(cam->grabbedCaptureMs(), first) << "told before a newer picture could be had";
    qunsetenv("MOLDEYE_SIM_CAMERA_FRAMES");
}
