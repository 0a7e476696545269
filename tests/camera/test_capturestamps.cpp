// Every camera back-end stamps a frame with when it was captured, on the station's clock: the
// camera's own stamp where its protocol carries one, else the earliest moment the frame can show
// the mould (the arrival of its first packet, or the request it answers), never the moment the
// frame was complete or handed on, and never a time the station cannot vouch for. Each row sends
// frames whose rest comes well after their start, that were held up, or whose stamps lie, and the
// frame grabbed must carry a time no later than its start.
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
    return processEventsUntil([&] { return cam.grabFrame(dst); }, ms);
}

// The station's clock as the tests set it, for the back-ends whose frames are stamped on their
// library's threads: a row then says when each frame arrives, without waiting for it.
std::atomic<qint64> gFakeNow{5000000};
struct FakeStationClock {
    FakeStationClock() { stationClock::setSource([] { return gFakeNow.load(); }); }
    ~FakeStationClock() { stationClock::setSource({}); }
};

// The maker's network camera through its real adapter: a simulated camera on loopback (64 x 48
// grey), found by a discovery hook and opened through the registry. Its answers come from this
// thread's events.
struct TavRig {
    SimTavCamera sim{"127.0.0.2"};
    std::unique_ptr<CameraInterface> cam;
    std::vector<uchar> frame = std::vector<uchar>(64 * 48);
    std::vector<qint64> asked;  // when each picture request reached the camera

    TavRig()
    {
        for (QVariantMap* p : {&sim.control.params, &sim.pictures.params}) {
            p->insert("width", 64);
            p->insert("height", 48);
        }
        sim.pictures.params.insert("channels", 1);
        QObject::connect(&sim.pictures, &SimNetCamera::sigRequestSeen,
                         [this](const CTask_FormData&) { asked.push_back(stationClock::nowMs()); });
    }
    bool open()
    {
        if (!sim.start()) return false;
        resetTavSdk();
        resetCameraRegistry();
        TavDiscoveryHooks hooks;
        hooks.discover = [] { return QMap<QByteArray, QByteArray>{{"TAV-A", "127.0.0.2"}}; };
        hooks.rebootDaemon = [](const QByteArray&) {};
        setTavDiscoveryHooks(hooks);
        registerTavCameraBackend();
        EnabledCameraTypes = kTavCameraBit;
        enumerateCameraDrivers();
        cam.reset(createCameraFromRecord(nullptr, CameraDeviceList.value(0)));
        return cam && cam->openCamera() && cam->startCapture();
    }
    bool grab(int ms = 5000) { return grabWithin(*cam, frame.data(), ms); }
    // Takes whatever is waiting, so that the next grab is a picture still to come.
    void drain()
    {
        QCoreApplication::processEvents();
        cam->grabFrame(frame.data());
    }
    bool requestsReach(size_t n) { return processEventsUntil([&] { return asked.size() >= n; }, 5000); }
    ~TavRig()
    {
        if (auto* tav = static_cast<MyTavCamera*>(cam.get()))
            if (TavCamera* t = HandleManager::instance()->find(tav->handle())) {
                t->imageThread()->setRunFlag(false);
                processEventsUntil([&] { return !t->imageThread()->isRunning(); }, 3000);
            }
        cam.reset();
        resetCameraRegistry();
        resetTavSdk();
    }
};

// A MindVision camera (USB or GigE) over the library stand-in: whole frames, each with the
// camera's own stamp in 0.1 ms steps of a 32-bit counter.
struct MindRig {
    MvSdkStandIn sdk;
    std::unique_ptr<MindCamera> cam;
    std::vector<uchar> out = std::vector<uchar>(8);
    uchar next = 1;

    MindRig()
    {
        setMvSdk(&sdk);
        setSubnetFixer({});
        MindCamera::setSettleWait([](int) {});
        MvSdkStandIn::Device d;
        d.serial = "SN-A";
        d.capability.monochromeSensor = true;
        d.capability.maxWidth = 4;
        d.capability.maxHeight = 2;
        sdk.addDevice(d);
    }
    bool open()
    {
        MindCamera prototype;
        const auto records = prototype.enumerateDevices();
        if (records.isEmpty()) return false;
        cam.reset(static_cast<MindCamera*>(prototype.createCamera(records[0])));
        return cam->openCamera() && cam->startCapture();
    }
    // One frame the camera stamped `ticks`, handed over by the library at `atMs` on the station's
    // clock (the fake one when set): the stamp it was grabbed with, or -1 when none came.
    qint64 frame(quint32 ticks, qint64 atMs)
    {
        gFakeNow = atMs;
        const uchar mark = next++;
        sdk.pushFrame(0, std::vector<uchar>(8, mark), ticks);
        return grabWithin(*cam, out.data(), 3000) && out[0] == mark ? cam->grabbedCaptureMs() : -1;
    }
    ~MindRig()
    {
        if (cam) {
            cam->stopCapture();
            cam->closeCamera();
        }
        cam.reset();
        setMvSdk(nullptr);
    }
};

// A thermal network camera over the libraries' stand-in: its stream in packets, each frame with
// the stream's time stamp of it (milliseconds of the camera's clock) or none.
struct ThermalRig {
    static constexpr int kW = 384, kH = 288;
    HcNetSdkStandIn sdk;
    SystemParams params;
    SystemParams* saved = systemParams;
    std::unique_ptr<HKHotCamera> cam;
    std::vector<uchar> out = std::vector<uchar>(kW * kH);

    ThermalRig()
    {
        HKHotCamera::forgetLibraryUsers();
        setHcNetSdk(&sdk);
        sdk.setLocalAddresses({"192.168.7.20"});
        HcNetSdkStandIn::Camera c;
        c.serial = "DS-2TD2117-01";
        sdk.addCamera("192.168.7.64", c);
        systemParams = &params;
    }
    bool open()
    {
        HKHotCamera prototype;
        const auto records = prototype.enumerateDevices();
        if (records.isEmpty()) return false;
        cam.reset(static_cast<HKHotCamera*>(prototype.createCamera(records[0])));
        return cam->openCamera() && cam->startCapture();
    }
    // One frame stamped `stampMs` (0: none) whose packets reach the station at `packetsAtMs` on
    // the fake clock: the stamp it was grabbed with, or -1 when none came.
    qint64 frame(unsigned stampMs, std::vector<qint64> packetsAtMs)
    {
        HcNetSdkStandIn::StreamPlan plan;
        plan.packets = int(packetsAtMs.size());
        plan.stampsMs = {stampMs};
        plan.beforePacket = [&](size_t, int packet) { gFakeNow = packetsAtMs.at(size_t(packet)); };
        sdk.stream(0, {std::vector<uchar>(kW * kH * 3 / 2, 128)}, kW, kH, plan);
        return grabWithin(*cam, out.data(), 3000) ? cam->grabbedCaptureMs() : -1;
    }
    ~ThermalRig()
    {
        if (cam) {
            cam->stopCapture();
            cam->closeCamera();
        }
        cam.reset();
        systemParams = saved;
        setHcNetSdk(nullptr);
        HKHotCamera::forgetLibraryUsers();
    }
};

// The maker's network camera: a picture answer on TCP whose head and first body bytes come at once
// and the rest 300 ms later.
Seen tavPictureInPieces()
{
    Seen seen;
    TavRig rig;
    rig.sim.pictures.faults.rawWire = true;
    rig.sim.pictures.faults.pauseInBody = 64;
    rig.sim.pictures.faults.pauseMs = int(kRestLateMs);
    if (!rig.open()) return seen;
    // The first picture may have been asked for before the test noted the time.
    for (int i = 0; i < 2 && rig.grab(); ++i) {
        seen.complete = stationClock::nowMs();
        seen.stamp = rig.cam->grabbedCaptureMs();
        seen.ok = true;
    }
    for (qint64 a : rig.asked)
        if (a <= seen.stamp + 50) seen.began = a;
    return seen;
}

// A MindVision camera: the first frame teaches the offset; the second was taken 100 ms after it
// by the camera's clock but is handed over 300 ms later than that.
Seen mindVisionHandedOverLate()
{
    Seen seen;
    FakeStationClock clock;
    MindRig rig;
    const unsigned cameraClock = 123456789u;  // 0.1 ms steps since the camera powered up
    if (!rig.open()) return seen;
    const qint64 start = gFakeNow;
    const qint64 first = rig.frame(cameraClock, start);
    if (first < 0) return seen;
    const qint64 later = rig.frame(cameraClock + 1000, start + 100 + kRestLateMs);
    seen.ok = later >= 0;
    seen.complete = start + 100 + kRestLateMs;
    seen.began = first + 100;
    seen.stamp = later;
    return seen;
}

// A thermal network camera: a frame's stream comes in four packets 100 ms apart and is decoded
// when the last is in.
Seen thermalFrameInPackets()
{
    Seen seen;
    ThermalRig rig;
    if (!rig.open()) return seen;
    seen.began = stationClock::nowMs();
    rig.sdk.stream(0, {std::vector<uchar>(ThermalRig::kW * ThermalRig::kH * 3 / 2, 128)}, ThermalRig::kW,
                   ThermalRig::kH, 4, int(kRestLateMs / 3));
    seen.ok = grabWithin(*rig.cam, rig.out.data(), 3000);
    seen.complete = stationClock::nowMs();
    seen.stamp = rig.cam->grabbedCaptureMs();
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
        // for a core, and a picture request goes out a little before the camera sees it); never
        // the end.
        EXPECT_GE(s.stamp, s.began - loadScaledMs(150));
        EXPECT_LE(s.stamp, s.began + loadScaledMs(150));
        EXPECT_LE(s.stamp, s.complete - kRestLateMs / 2) << "stamped when complete, not when it began";
    }
}

// One row of the fresh-evidence table: when the pass fell due, and the stamp of the picture the
// row delivered after that (-1: none came). A pass takes a picture only when its stamp is later.
struct Due {
    qint64 due = 0, stamp = -1;
};

// MindVision: five frames 50 ms apart, each handed over 10 ms after the counter `base` + 500 k,
// teach the camera's clock: frame k is placed at start + 10 + 50 k (frame 5, the next after them,
// at start + 260). Then the row's frames (counter after `base`, handed over after start); the
// stamp is the last one's.
constexpr qint64 kStart = 5000000;
using Frames = std::vector<std::pair<qint64, qint64>>;
Due mindRow(quint32 base, qint64 dueAfterStart, const Frames& frames)
{
    FakeStationClock clock;
    MindRig rig;
    if (!rig.open()) return {};
    for (quint32 k = 0; k < 5; ++k) rig.frame(base + 500 * k, kStart + 10 + 50 * k);
    Due d;
    d.due = kStart + dueAfterStart;
    for (auto [ticks, at] : frames) d.stamp = rig.frame(quint32(qint64(base) + ticks), kStart + at);
    return d;
}

// Thermal: five frames 40 ms apart, stamped `base` + 40 k ms and arriving 5 ms after that, teach
// the stream's clock: frame k is placed at start + 5 + 40 k (frame 5 at start + 205). Then the
// row's frame, stamped `stamp` ms after `base` (0: no stamp), its packets arriving at the times
// given (after start).
Due thermalRow(unsigned stamp, qint64 dueAfterStart, std::vector<qint64> packetsAfterStart)
{
    const unsigned base = 987654u;
    FakeStationClock clock;
    ThermalRig rig;
    if (!rig.open()) return {};
    for (unsigned k = 0; k < 5; ++k) rig.frame(base + 40 * k, {kStart + 5 + 40 * k});
    Due d;
    d.due = kStart + dueAfterStart;
    for (qint64& t : packetsAfterStart) t += kStart;
    d.stamp = rig.frame(stamp ? base + stamp : 0, packetsAfterStart);
    return d;
}

// Tav: the pass falls due once the camera has seen a request; with answers `lateMs` late, the
// picture grabbed next answers that request. With `askedAfter`, the rig waits for two more
// requests first: the second went out after the first's answer, so after the pass fell due.
Due tavRow(int lateMs, bool askedAfter)
{
    TavRig rig;
    rig.sim.pictures.faults.answerDelayMs = lateMs;
    if (!rig.open() || !rig.grab()) return {};
    const size_t before = rig.asked.size();
    if (!rig.requestsReach(before + 1)) return {};
    Due d;
    d.due = stationClock::nowMs();
    if (askedAfter && !rig.requestsReach(before + 3)) return {};
    rig.drain();
    if (rig.grab()) d.stamp = rig.cam->grabbedCaptureMs();
    return d;
}

// Nothing a camera took before a pass fell due counts as taken after it, on every back-end's own
// way of dating its pictures: held up on its way (the older it is, the less fresh), a stamp below
// the one before, a stamp far ahead of the camera's clock, an answer that came late. A picture
// the station cannot place in time is not fresh. The fresh rows keep the table honest: pictures
// taken after the pass still count.
TEST(CaptureStamps, NothingTakenBeforeThePassCountsAsFresh)
{
    const quint32 mind = 123456789u;
    struct Row {
        const char* name;
        bool fresh;
        std::function<Due()> run;
    };
    const Row rows[] = {
        {"MindVision: taken after the pass", true, [=] { return mindRow(mind, 230, {{2500, 270}}); }},
        {"MindVision: taken before the pass, handed over 300 ms late", false,
         [=] { return mindRow(mind, 300, {{2500, 560}}); }},
        {"MindVision: taken before the pass, held 12 s", false, [=] { return mindRow(mind, 11760, {{2500, 12260}}); }},
        {"MindVision: a stamp 20 s below the one before", false, [=] { return mindRow(mind, 230, {{2000 - 200000, 270}}); }},
        {"MindVision: a stamp an hour ahead", false, [=] { return mindRow(mind, 230, {{2500 + 36000000, 270}}); }},
        {"MindVision: taken after the pass, the counter wrapped round", true,
         [] { return mindRow(0xFFFFFFFFu - 1699u, 230, {{2500, 270}}); }},
        {"MindVision: taken after the pass, the camera's clock restarted before", true,
         [=] { return mindRow(mind, 280, {{5000 - qint64(mind), 260}, {5500 - qint64(mind), 310}}); }},
        {"thermal: taken after the pass", true, [] { return thermalRow(200, 180, {210}); }},
        {"thermal: taken before the pass, arriving 200 ms after it", false, [] { return thermalRow(200, 250, {450}); }},
        {"thermal: taken before the pass, held 12 s", false, [] { return thermalRow(200, 11705, {12205}); }},
        {"thermal: a stamp 20 s below the one before", false, [] { return thermalRow(160 - 20000u, 180, {210}); }},
        {"thermal: a stamp an hour ahead", false, [] { return thermalRow(200 + 3600000u, 180, {210}); }},
        {"thermal, no stamps: first packet before the pass, the rest after", false,
         [] { return thermalRow(0, 250, {210, 310, 410, 510}); }},
        {"Tav: asked after the pass", true, [] { return tavRow(0, true); }},
        {"Tav: asked before the pass, answered 300 ms late", false, [] { return tavRow(300, false); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Due d = row.run();
        ASSERT_GE(d.stamp, 0) << "no picture";
        EXPECT_EQ(d.stamp > d.due, row.fresh) << "stamp " << d.stamp << ", the pass fell due at " << d.due;
    }
}

// The camera's own stamp is believed only where it can be true: not after the frame's first byte,
// nor absurdly long before it; a frame that cannot be placed is stamped 0 (never fresh), not with
// its arrival. A camera clock that restarted is learnt afresh, but a frame held up on the way does
// not teach later frames a later capture.
TEST(CaptureStamps, CameraStampsOutsideTheirPossibleRangeAreNotBelieved)
{
    struct Case {
        const char* name;
        qint64 camera, firstByte, want;
    };
    const qint64 t = 5000000;
    const Case cases[] = {
        {"no stamp", 0, t, t},
        {"40 ms before its first byte", t - 40, t, t - 40},
        {"after its first byte (a clock ahead)", t + 200, t, 0},
        {"an hour before (a clock set wrong)", t - 3600000, t, 0},
        {"just inside the oldest believed", t - captureStamp::kOldestMs, t, t - captureStamp::kOldestMs},
        {"just outside it (held up too long to be placed)", t - captureStamp::kOldestMs - 1, t, 0},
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
    // The camera restarted its clock: the first stamp below the last is not placed, and the
    // offset is learnt afresh from it.
    EXPECT_EQ(sync.toStation(100, 25000), 0);
    EXPECT_EQ(sync.toStation(200, 25100), 25100);
    EXPECT_EQ(sync.toStation(300, 25230), 25200);
    // A clock that runs a little slow is followed (1 ms a second at most): in 100 s of frames the
    // offset grows by the 50 ms the camera fell behind.
    qint64 arrival = 25200;
    for (qint64 cam = 400; cam <= 100300; cam += 100) {
        arrival += 100 + (cam % 2000 == 0 ? 1 : 0);
        sync.toStation(cam, arrival);
    }
    EXPECT_GE(sync.toStation(100400, arrival + 100), arrival + 100 - 2) << "left 50 ms behind";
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
    processEventsUntil([&] { return told.load() > 0; }, 5000);
    frameArrival::setListener({});
    EXPECT_GT(told.load(), 0) << "a waiting pass is never woken";
    ASSERT_TRUE(cam->grabFrame(frame.data()));
    EXPECT_GT(cam->grabbedCaptureMs(), first) << "told before a newer picture could be had";
    qunsetenv("MOLDEYE_SIM_CAMERA_FRAMES");
}
