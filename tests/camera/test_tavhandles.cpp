// The Tav camera handle API against two simulated cameras on loopback: discovery into the device
// table, handle numbering, unknown handles, what the setters send and return, and calls made
// before the driver was initialised.
#include "camera/tav/handlemanager.h"
#include "tests/camera/tavtestutil.h"
#include "tests/support/eventwait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

namespace {
QJsonObject bodyOf(const CTask_FormData& r)
{
    return r.body.value(QStringLiteral("body")).value<QJsonObject>();
}

struct TavHandles : ::testing::Test {
    SimTavCamera a{"127.0.0.2"};
    SimTavCamera b{"127.0.0.3"};
    LogCapture log;
    int reboots = 0;
    QByteArray rebootedSerial;
    void SetUp() override
    {
        ASSERT_TRUE(a.start());
        ASSERT_TRUE(b.start());
        resetTavSdk();
        TavDiscoveryHooks hooks;
        // Serial order is not address order: the table must follow the serials.
        hooks.discover = [] {
            return QMap<QByteArray, QByteArray>{{"TAV-B", "127.0.0.2"}, {"TAV-A", "127.0.0.3"}};
        };
        hooks.rebootDaemon = [this](const QByteArray& serial) {
            ++reboots;
            rebootedSerial = serial;
        };
        setTavDiscoveryHooks(hooks);
    }
    void TearDown() override { resetTavSdk(); }
};
}  // namespace

TEST_F(TavHandles, CallsBeforeInitFindNothingAndSendNothing)
{
    TavDeviceEntry table[12];
    int count = 12;
    EXPECT_EQ(discoverCameras(table, &count), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(log.count("discoverCameras before TavCameraSdkInit"), 1);
    int handle = -1;
    ASSERT_EQ(tavOpenDevice(&table[0], -1, -1, &handle), kTavOpenFailed);  // empty entry: no address
    const TavDeviceEntry entry = entryFor("127.0.0.2");
    ASSERT_EQ(tavOpenDevice(&entry, -1, -1, &handle), 0);
    EXPECT_EQ(rebootCameraDaemon(handle), kTavNotInitialised);
    EXPECT_EQ(reboots, 0);
    EXPECT_EQ(tavCloseHandle(handle), 0);
}

TEST_F(TavHandles, DiscoveryFillsTheTableInSerialOrderUpToItsCapacity)
{
    EXPECT_EQ(TavCameraSdkInit(), 0);
    EXPECT_EQ(log.count("TavCameraSdkInit sdkinit"), 1);
    TavDeviceEntry table[12];
    int count = 1;  // more cameras answer than the table holds
    EXPECT_EQ(discoverCameras(table, &count), 0);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(table[0].serialText(), "TAV-A");
    EXPECT_EQ(table[0].ipText(), "127.0.0.3");
    count = 12;
    discoverCameras(table, &count);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(table[1].serialText(), "TAV-B");
    EXPECT_EQ(table[1].ipText(), "127.0.0.2");
    EXPECT_EQ(log.count("found camera: TAV-B 127.0.0.2"), 1);

    setTavDiscoveryHooks({});
    count = 12;
    EXPECT_EQ(discoverCameras(table, &count), 0);
    EXPECT_EQ(count, 0);
}

TEST_F(TavHandles, HandlesRiseAndAreNeverHandedOutTwice)
{
    const TavDeviceEntry ea = entryFor("127.0.0.2");
    const TavDeviceEntry eb = entryFor("127.0.0.3");
    int h1 = -1, h2 = -1, h3 = -1;
    ASSERT_EQ(tavOpenDevice(&ea, -1, -1, &h1), 0);
    ASSERT_EQ(tavOpenDevice(&eb, -1, -1, &h2), 0);
    EXPECT_EQ(h2, h1 + 1);
    EXPECT_EQ(tavCloseHandle(h1), 0);
    EXPECT_EQ(HandleManager::instance()->find(h1), nullptr);
    ASSERT_EQ(tavOpenDevice(&ea, -1, -1, &h3), 0);
    EXPECT_EQ(h3, h2 + 1);  // not h1 again
    EXPECT_EQ(HandleManager::instance()->find(h3)->ipText(), "127.0.0.2");

    const int open = HandleManager::instance()->openCount();
    EXPECT_EQ(tavCloseHandle(h1), 0);  // already closed: nothing changes
    EXPECT_EQ(tavCloseHandle(9999), 0);
    EXPECT_EQ(HandleManager::instance()->openCount(), open);
    int unknown = 9999;
    EXPECT_EQ(HandleManager::instance()->remove(&unknown), -1);
    EXPECT_EQ(unknown, 9999);

    // A camera that refuses the control connection yields no handle and keeps nothing.
    a.control.stop();
    int refused = 12345;
    EXPECT_EQ(tavOpenDevice(&ea, -1, -1, &refused), kTavOpenFailed);
    EXPECT_EQ(refused, 12345);
    EXPECT_EQ(HandleManager::instance()->openCount(), open);
    tavCloseHandle(h2);
    tavCloseHandle(h3);
}

TEST_F(TavHandles, UnknownHandleAnswersMinusSix)
{
    const int h = HandleManager::instance()->lastHandle() + 100;
    QVariantMap out;
    QVariant one;
    cv::Mat image;
    QJsonObject head;
    const int results[] = {tavSetFrameCallback(h, nullptr, nullptr), tavSetStatusCallback(h, nullptr, nullptr),
                           tavStart(h), tavGetParams(h, {"width"}, &out, false), tavGetParam(h, "width", one, false),
                           tavSetParams(h, {{"gain", 1}}), tavSetIspOutFormat(h, kTavIspMono8),
                           tavSetExposure(h, 1), tavSetGain(h, 1), tavSetGamma(h, 1), tavSetSharpness(h, 1),
                           tavSetContrast(h, 1), tavRequestImage(h, image, head, 10), rebootCameraDaemon(h)};
    for (int r : results)
        EXPECT_EQ(r, kTavUnknownHandle);
    tavSendCommand(h, "play", 1);
    processEventsFor(20);
    EXPECT_TRUE(a.control.requests.isEmpty());
    EXPECT_TRUE(b.control.requests.isEmpty());
}

TEST_F(TavHandles, SettersSendTheirKeyAndReturnTheAnswer)
{
    const TavDeviceEntry ea = entryFor("127.0.0.2");
    int h = -1;
    ASSERT_EQ(tavOpenDevice(&ea, -1, -1, &h), 0);
    struct Case {
        std::function<int()> call;
        QJsonObject sent;
        int result;
    } cases[] = {
        {[&] { return tavSetExposure(h, 300); }, {{"exposure", 300.0}}, 300},
        {[&] { return tavSetGain(h, 4); }, {{"gain", 4.0}}, 4},
        {[&] { return tavSetGamma(h, 90); }, {{"gamma", 90}}, 90},
        {[&] { return tavSetSharpness(h, 40); }, {{"sharp", 40}}, 40},
        {[&] { return tavSetContrast(h, 110); }, {{"contrast", 110}}, 110},
        {[&] { return tavSetIspOutFormat(h, kTavIspColour); }, {{"ispOutFormat", int(kTavIspColour)}}, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.call(), c.result) << QJsonDocument(c.sent).toJson().constData();
        EXPECT_EQ(bodyOf(a.control.requests.last()), c.sent);
    }
    QVariant gain;
    EXPECT_EQ(tavGetParam(h, "gain", gain, false), 0);
    EXPECT_EQ(gain.toInt(), 4);
    EXPECT_EQ(tavGetParam(h, "missing", gain, false), 0);
    EXPECT_FALSE(gain.isValid());

    a.control.faults.missingResult = true;  // the answer lacks the key: 0
    EXPECT_EQ(tavSetExposure(h, 500), 0);
    tavCloseHandle(h);
}

TEST_F(TavHandles, DaemonRestartGoesToTheHandlesSerial)
{
    TavCameraSdkInit();
    TavDeviceEntry eb = entryFor("127.0.0.3");
    eb.setSerial("TAV-A");
    int h = -1;
    ASSERT_EQ(tavOpenDevice(&eb, -1, -1, &h), 0);
    EXPECT_EQ(rebootCameraDaemon(h), 0);
    EXPECT_EQ(reboots, 1);
    EXPECT_EQ(rebootedSerial, "TAV-A");
    tavCloseHandle(h);
}

// A handle closed while a request of its camera waits for the answer: the station's camera
// watchdog runs inside that request's event loop and releases the very camera whose "play" stop
// waits. The camera goes once the request has returned, never under it (deleting it there took the
// connection away from the waiting request: a crash at start-up); its pictures stop at once.
TEST_F(TavHandles, HandleClosedWhileItsRequestWaitsGoesOnlyAfterTheRequest)
{
    const TavDeviceEntry entry = entryFor("127.0.0.2");
    int handle = -1;
    ASSERT_EQ(tavOpenDevice(&entry, -1, -1, &handle), 0);
    TavCamera* cam = HandleManager::instance()->find(handle);
    ASSERT_NE(cam, nullptr);
    FrameSink sink;
    tavSetFrameCallback(handle, &FrameSink::callback, &sink);
    tavStart(handle);
    processEventsUntil([&] { return cam->pictureLink(); }, 10000);
    ASSERT_TRUE(cam->pictureLink());

    bool destroyed = false, destroyedAtClose = true;
    int closed = -1;
    QObject::connect(cam, &QObject::destroyed, [&] { destroyed = true; });
    a.control.faults.drop = true;  // "play" 0 is never answered: the request waits its full second
    const int open = HandleManager::instance()->openCount();
    QTimer::singleShot(100, [&] {
        closed = tavCloseHandle(handle);
        destroyedAtClose = destroyed;
    });
    const int result = cam->stopPlay();
    EXPECT_EQ(closed, 0) << "the close ran inside the waiting request";
    EXPECT_FALSE(destroyedAtClose) << "the camera went while its request waited";
    EXPECT_EQ(result, 0) << "no answer reads as 0";
    EXPECT_TRUE(destroyed) << "the camera went with the request's end";
    EXPECT_EQ(HandleManager::instance()->find(handle), nullptr);
    EXPECT_EQ(HandleManager::instance()->openCount(), open - 1);
    const int frames = sink.frames.load();
    QThread::msleep(300);
    EXPECT_EQ(sink.frames.load(), frames) << "no picture after the close";
}
