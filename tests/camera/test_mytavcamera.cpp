// The Tav camera back-end through CameraInterface, against simulated cameras on loopback serving a
// mould picture: found through the registry, grey and colour frames, frames that do not fit,
// cameras reporting no size, a camera that moved, only the stored cameras opened, lost cameras
// sharing one discovery, the daemon restart and restoring defaults.
#include "app/systemparams.h"
#include "camera/cameraregistry.h"
#include "camera/tav/handlemanager.h"
#include "camera/tav/imagethread.h"
#include "camera/tav/mytavcamera.h"
#include "platform/stationclock.h"
#include "tests/camera/tavtestutil.h"

#include <gtest/gtest.h>
#include <memory>
#include <opencv2/imgproc.hpp>

namespace {
// A mould half of our own: a steel plate with grain, a cavity with ejector pins and one stuck part.
cv::Mat mouldPicture()
{
    cv::Mat m(240, 320, CV_8UC3, cv::Scalar(150, 140, 120));
    cv::Mat grain(m.size(), CV_8UC3);
    cv::randn(grain, cv::Scalar::all(0), cv::Scalar::all(12));
    m += grain;
    cv::rectangle(m, {60, 50}, {260, 190}, cv::Scalar(70, 60, 50), cv::FILLED);
    for (int i = 0; i < 4; ++i)
        cv::circle(m, {90 + i * 45, 120}, 9, cv::Scalar(200, 200, 205), cv::FILLED);
    cv::rectangle(m, {150, 70}, {210, 110}, cv::Scalar(40, 90, 220), cv::FILLED);  // the stuck part
    return m;
}

void setSize(SimTavCamera& sim, const QVariant& width, const QVariant& height, int channels)
{
    for (QVariantMap* p : {&sim.control.params, &sim.pictures.params}) {
        if (width.isValid())
            p->insert("width", width);
        else
            p->remove("width");
        if (height.isValid())
            p->insert("height", height);
        else
            p->remove("height");
    }
    sim.pictures.params.insert("channels", channels);
}

// The picture thread's requests are answered from this thread: serve them while it stops.
void stopAndDelete(MyTavCamera* cam)
{
    if (!cam)
        return;
    if (TavCamera* tav = HandleManager::instance()->find(cam->handle())) {
        tav->imageThread()->setRunFlag(false);
        processEventsUntil([&] { return !tav->imageThread()->isRunning(); }, 3000);
    }
    delete cam;
}
using CamPtr = std::unique_ptr<MyTavCamera, void (*)(MyTavCamera*)>;

struct TavAdapter : ::testing::Test {
    SimTavCamera a{"127.0.0.2"};
    SimTavCamera b{"127.0.0.3"};
    QMap<QByteArray, QByteArray> found{{"TAV-A", "127.0.0.2"}, {"TAV-B", "127.0.0.3"}};
    cv::Mat mould = mouldPicture();
    LogCapture log;
    int reboots = 0;
    QByteArray rebootedSerial;

    void SetUp() override
    {
        for (SimTavCamera* s : {&a, &b}) {
            setSize(*s, 64, 48, 1);
            ASSERT_TRUE(s->start());
        }
        a.pictures.source = mould;
        cv::flip(mould, b.pictures.source, 1);  // each camera its own picture
        resetTavSdk();
        resetCameraRegistry();
        TavDiscoveryHooks hooks;
        hooks.discover = [this] { return found; };
        hooks.rebootDaemon = [this](const QByteArray& serial) {
            ++reboots;
            rebootedSerial = serial;
        };
        setTavDiscoveryHooks(hooks);
        registerTavCameraBackend();
        EnabledCameraTypes = kTavCameraBit;
        enumerateCameraDrivers();
    }
    void TearDown() override
    {
        stationClock::setSource({});
        resetCameraRegistry();
        resetTavSdk();
    }
    CamPtr make(int index, bool rgba = false)
    {
        auto* cam = static_cast<MyTavCamera*>(createCameraFromRecord(nullptr, CameraDeviceList.value(index)));
        cam->setRgbaOutput(rgba);
        return CamPtr(cam, stopAndDelete);
    }
    // Waits for a frame and takes it.
    bool grab(MyTavCamera& cam, std::vector<uchar>& frame, int bytesPerPixel)
    {
        int w = 0, h = 0;
        cam.getResolution(w, h);
        frame.assign(size_t(w) * h * bytesPerPixel, 0);
        return processEventsUntil([&] { return cam.grabFrame(frame.data()); }, 5000);
    }
};

cv::Mat greyOf(const cv::Mat& source, int w, int h)
{
    cv::Mat scaled, grey;
    cv::resize(source, scaled, cv::Size(w, h));
    cv::cvtColor(scaled, grey, cv::COLOR_BGR2GRAY);
    return grey;
}

bool sameBytes(const std::vector<uchar>& got, const cv::Mat& want)
{
    return want.isContinuous() && got.size() == want.total() * want.elemSize() &&
           std::equal(got.begin(), got.end(), want.data);
}
}  // namespace

TEST_F(TavAdapter, RegistryFindsBothAndEachServesItsOwnGreyPicture)
{
    ASSERT_EQ(CameraDeviceList.size(), 2);
    EXPECT_STREQ(CameraDeviceList[0].name, "TAV-A");
    EXPECT_STREQ(CameraDeviceList[1].name, "TAV-B");
    EXPECT_EQ(CameraDeviceList[1].index, 1);
    EXPECT_EQ(CameraDeviceList[0].pluginId, "tavCamera_IID");
    ASSERT_TRUE(CameraDriverPrototypes.contains("tavCamera_IID"));

    CamPtr ca = make(0), cb = make(1);
    ASSERT_TRUE(ca->openCamera());
    ASSERT_TRUE(cb->openCamera());
    EXPECT_LT(ca->handle(), cb->handle());
    EXPECT_EQ(a.control.params.value("ispOutFormat").toUInt(), kTavIspMono8);
    int w = 0, h = 0;
    ca->getResolution(w, h);
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 48);
    EXPECT_TRUE(ca->startCapture());
    EXPECT_TRUE(cb->startCapture());
    std::vector<uchar> fa, fb;
    ASSERT_TRUE(grab(*ca, fa, 1));
    ASSERT_TRUE(grab(*cb, fb, 1));
    EXPECT_TRUE(sameBytes(fa, greyOf(a.pictures.source, 64, 48)));
    EXPECT_TRUE(sameBytes(fb, greyOf(b.pictures.source, 64, 48)));
    EXPECT_FALSE(ca->grabFrame(fa.data()) && ca->grabFrame(fa.data()));  // a frame is taken once
    int count = 0;
    EXPECT_TRUE(ca->framesSinceLastCall(count));
    EXPECT_GE(count, 1);
    EXPECT_EQ(ca->badFrames(), 0);
}

// Colour arrives as every other back-end gives it (blue, green, red, 0), not in OpenCV's RGBA.
TEST_F(TavAdapter, ColourFramesArriveAsBgr0FromNv21)
{
    CamPtr cam = make(0, true);
    ASSERT_TRUE(cam->openCamera());
    EXPECT_EQ(a.control.params.value("ispOutFormat").toUInt(), kTavIspColour);
    cam->startCapture();
    std::vector<uchar> frame;
    ASSERT_TRUE(grab(*cam, frame, 4));
    // It is the mould in colour: close to the scaled source, channel by channel, in that order.
    cv::Mat scaled, bgr0;
    cv::resize(mould, scaled, cv::Size(64, 48));
    cv::cvtColor(scaled, bgr0, cv::COLOR_BGR2BGRA);
    std::vector<cv::Mat> ch;
    cv::split(bgr0, ch);
    ch[3].setTo(0);
    cv::merge(ch, bgr0);
    const cv::Mat got(48, 64, CV_8UC4, frame.data());
    EXPECT_LT(cv::norm(got, bgr0, cv::NORM_L1) / double(got.total() * 3), 12.0);
    cv::split(got, ch);
    EXPECT_EQ(cv::countNonZero(ch[3]), 0);
    EXPECT_EQ(cam->badFrames(), 0);
}

TEST_F(TavAdapter, FramesThatDoNotFitAreDroppedAndCounted)
{
    struct Case {
        const char* name;
        bool rgba;
        int channels;
        bool wrongSize;
    } cases[] = {
        {"grey camera sends colour", false, 3, false},
        {"grey picture of the wrong size", false, 1, true},
        {"NV21 picture of the wrong size", true, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        a.pictures.params.insert("channels", c.channels);
        a.pictures.faults.wrongSizePicture = c.wrongSize;
        log.clear();
        CamPtr cam = make(0, c.rgba);
        ASSERT_TRUE(cam->openCamera());
        cam->startCapture();
        ASSERT_TRUE(processEventsUntil([&] { return cam->badFrames() >= 3; }, 5000));
        std::vector<uchar> frame(size_t(64) * 48 * 4);
        EXPECT_FALSE(cam->grabFrame(frame.data()));
        int count = -1;
        EXPECT_FALSE(cam->framesSinceLastCall(count));
        EXPECT_EQ(log.count("frame dropped"), 1);  // the first only, not one line per frame
        a.pictures.params.remove("ispOutFormat");
    }
}

TEST_F(TavAdapter, CameraWithoutUsableSizeIsNotOpened)
{
    struct Case {
        QVariant width, height;
    } cases[] = {{0, 48}, {64, 0}, {QVariant(), 48}, {64, QVariant()}, {-64, 48}, {1 << 20, 48}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width.toString().toStdString() + "x" + c.height.toString().toStdString());
        setSize(a, c.width, c.height, 1);
        CamPtr cam = make(0);
        const int open = HandleManager::instance()->openCount();
        EXPECT_FALSE(cam->openCamera());
        EXPECT_EQ(HandleManager::instance()->openCount(), open);  // the handle was given back
        EXPECT_EQ(cam->handle(), -1);
    }
}

TEST_F(TavAdapter, CameraThatMovedIsReopenedBySerial)
{
    CamPtr cam = make(1);  // TAV-B at 127.0.0.3
    ASSERT_TRUE(cam->openCamera());
    cam->startCapture();
    std::vector<uchar> frame;
    ASSERT_TRUE(grab(*cam, frame, 1));
    const int first = cam->handle();
    cam->releaseCamera();
    EXPECT_EQ(HandleManager::instance()->find(first), nullptr);

    // It comes back at another address and at another place in the table.
    SimTavCamera moved{"127.0.0.4"};
    setSize(moved, 64, 48, 1);
    moved.pictures.source = b.pictures.source;
    ASSERT_TRUE(moved.start());
    b.control.stop();
    b.pictures.stop();
    found = {{"TAV-0", "127.0.0.5"}, {"TAV-A", "127.0.0.2"}, {"TAV-B", "127.0.0.4"}};
    ASSERT_TRUE(cam->reconnectCamera());
    EXPECT_EQ(cam->deviceEntry().ipText(), "127.0.0.4");
    EXPECT_GT(cam->handle(), first);
    ASSERT_TRUE(grab(*cam, frame, 1));
    EXPECT_TRUE(sameBytes(frame, greyOf(b.pictures.source, 64, 48)));
    stopAndDelete(cam.release());

    CamPtr gone = make(0);  // TAV-A
    found = {{"TAV-B", "127.0.0.4"}};
    EXPECT_FALSE(gone->reconnectCamera());
    found.clear();
    EXPECT_FALSE(gone->reconnectCamera());
}

// With serials stored and a stored camera missing, another camera may be a host speaking for it
// (made-up serials at its address): only stored cameras are opened until all of them answer. A
// place kept for a camera not found at start has no address and connects nowhere, and a record
// takes its own camera's entry, not whichever camera a later discovery put at the record's index.
TEST_F(TavAdapter, OnlyStoredCamerasAreOpenedWhileOneIsMissingAndNeverWithoutAnAddress)
{
    QStringList stored{"TAV-B", "TAV-C", "0"};
    setSavedCameraNamesLoader([&] { return stored; });
    const int open = HandleManager::instance()->openCount();
    CamPtr stranger = make(0);  // TAV-A at 127.0.0.2
    EXPECT_FALSE(stranger->openCamera());
    EXPECT_EQ(log.count("TAV-A at 127.0.0.2 not opened: the stored camera TAV-C is missing"), 1);
    CameraDeviceRecord kept;
    kept.index = -1;
    kept.pluginId = QString::fromLatin1(kTavCameraId);
    kept.setName("TAV-C");
    CamPtr absent(static_cast<MyTavCamera*>(createCameraFromRecord(nullptr, kept)), stopAndDelete);
    EXPECT_FALSE(absent->openCamera());
    EXPECT_EQ(log.count("TAV-C has no address yet: not opened"), 1);
    EXPECT_EQ(HandleManager::instance()->openCount(), open);
    EXPECT_EQ(log.count("startReactor"), 0) << "a connection was tried";
    EXPECT_TRUE(a.control.requests.isEmpty());

    // Another look fills the table in another order before TAV-B's record (index 1) becomes a
    // camera: index 1 now holds a camera at an address where nothing answers.
    found = {{"TAV-0", "127.0.0.5"}, {"TAV-00", "127.0.0.6"}, {"TAV-B", "127.0.0.3"}};
    EXPECT_FALSE(stranger->reconnectCamera());
    CamPtr own = make(1);
    EXPECT_EQ(own->deviceEntry().ipText(), "127.0.0.3");
    EXPECT_TRUE(own->openCamera());
    EXPECT_EQ(log.count("Tav camera TAV-B opening at 127.0.0.3"), 1);

    // Every stored camera there: another one is a camera added to the station, and opens.
    stored = QStringList{"TAV-B", "0"};
    found = {{"TAV-A", "127.0.0.2"}, {"TAV-B", "127.0.0.3"}};
    EXPECT_TRUE(stranger->reconnectCamera());
    EXPECT_EQ(log.count("Tav camera TAV-A opening at 127.0.0.2"), 1);
}

// Every view whose camera is lost looks once a second, and a discovery waits for its answers in
// event loops in which the other views' ticks run: one discovery serves them all within the
// second, and none is started inside another.
TEST_F(TavAdapter, LostCamerasShareOneDiscoveryAndNeverStartOneInsideAnother)
{
    qint64 now = 5000000;
    stationClock::setSource([&] { return now; });
    int discoveries = 0;
    bool waiting = false;  // a discovery waits further up the thread
    TavDiscoveryHooks hooks;
    hooks.discover = [&] {
        ++discoveries;
        return found;
    };
    hooks.busy = [&] { return waiting; };
    setTavDiscoveryHooks(hooks);
    CamPtr ca = make(0), cb = make(1);
    auto lose = [](MyTavCamera& cam) { cam.releaseCamera(); };

    EXPECT_TRUE(ca->reconnectCamera());
    EXPECT_EQ(discoveries, 1);
    now += 300;
    EXPECT_TRUE(cb->reconnectCamera()) << "the table filled for camera A serves camera B";
    EXPECT_EQ(discoveries, 1);
    lose(*ca);
    lose(*cb);

    // A tick inside a waiting discovery, with no table filled within the second: nothing started.
    now += 2000;
    waiting = true;
    EXPECT_FALSE(cb->reconnectCamera());
    EXPECT_EQ(discoveries, 1);
    waiting = false;
    EXPECT_TRUE(ca->reconnectCamera());
    EXPECT_EQ(discoveries, 2);
    lose(*ca);
    // The next discovery waits; camera B's tick comes inside it and looks in the table before.
    now += 700;
    waiting = true;
    EXPECT_TRUE(cb->reconnectCamera());
    EXPECT_FALSE(ca->reconnectCamera()) << "A looked in that table already";
    EXPECT_EQ(discoveries, 2);
    lose(*cb);
    waiting = false;
    // A table a camera looked in already is never looked in again: a fresh discovery.
    EXPECT_TRUE(cb->reconnectCamera());
    EXPECT_EQ(discoveries, 3);
    // Nor one filled more than a second ago, though A never looked in it.
    now += 1500;
    EXPECT_TRUE(ca->reconnectCamera());
    EXPECT_EQ(discoveries, 4);
}

TEST_F(TavAdapter, IsOnlineRestartsItsDaemonOnceAndReportsOffline)
{
    CamPtr cam = make(1);
    ASSERT_TRUE(cam->openCamera());
    EXPECT_FALSE(cam->isOnline());
    EXPECT_EQ(reboots, 1);
    EXPECT_EQ(rebootedSerial, "TAV-B");
}

TEST_F(TavAdapter, RestoreDefaultsWritesOnlyItsOwnCamera)
{
    SystemParams p;
    for (int i = 0; i < 8; ++i)
        p.exposeTime[i] = p.adjustPlus[i] = p.sharp[i] = p.contrast[i] = p.gamma[i] = 7;
    CamPtr ca = make(0), cb = make(1);
    ASSERT_TRUE(ca->openCamera());
    ASSERT_TRUE(cb->openCamera());
    const int bRequests = b.control.requests.size();
    ca->restoreDefaults(p, 2);
    for (int i = 0; i < 8; ++i) {
        const bool own = i == 2;
        EXPECT_EQ(p.exposeTime[i], own ? 20 : 7) << i;
        EXPECT_EQ(p.adjustPlus[i], own ? 1 : 7) << i;
        EXPECT_EQ(p.sharp[i], own ? 50 : 7) << i;
        EXPECT_EQ(p.contrast[i], own ? 100 : 7) << i;
        EXPECT_EQ(p.gamma[i], own ? 100 : 7) << i;
    }
    EXPECT_EQ(b.control.requests.size(), bRequests);  // nothing went to the other camera
    EXPECT_EQ(a.control.params.value("exposure").toInt(), 20);
    EXPECT_EQ(a.control.params.value("sharp").toInt(), 50);
    EXPECT_EQ(a.control.params.value("gamma").toInt(), 100);

    const SystemParams before = p;
    ca->restoreDefaults(p, 8);  // no such position: the record is left alone
    EXPECT_EQ(std::memcmp(&before.exposeTime, &p.exposeTime, sizeof p.exposeTime), 0);
    EXPECT_EQ(std::memcmp(&before.gamma, &p.gamma, sizeof p.gamma), 0);
}
