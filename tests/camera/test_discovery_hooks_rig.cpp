// Discovery handed to the back-ends on the rig: simulated Tav cameras in two peer namespaces (one
// outside the station's subnet) found by the registry through the Tav driver, opened, serving
// their pictures, restarted one datagram at a time; lost cameras looked for by two watchdogs at
// once; and the GigE subnet fix run by the MindVision enumeration's seam.
#include "camera/cameraregistry.h"
#include "camera/discovery/discoveryhooks.h"
#include "camera/discovery/gvcpclient.h"
#include "camera/discovery/udp_acam_client.h"
#include "camera/subnetfixseam.h"
#include "camera/tav/handlemanager.h"
#include "camera/tav/imagethread.h"
#include "camera/tav/mytavcamera.h"
#include "tests/camera/tavtestutil.h"
#include "tests/support/netnsrig.h"
#include "tests/support/tempworkdir.h"

#include <QMutex>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

static ::testing::Environment* const gGuard = ::testing::AddGlobalTestEnvironment(new NetnsGuard);

namespace {

void stopAndDelete(MyTavCamera* cam)
{
    if (TavCamera* tav = HandleManager::instance()->find(cam->handle())) {
        tav->imageThread()->setRunFlag(false);
        processEventsUntil([&] { return !tav->imageThread()->isRunning(); }, 3000);
    }
    delete cam;
}

struct DiscoveryRig : ::testing::Test {
    TempWorkDir dir;
    void SetUp() override
    {
        ASSERT_EQ(netnsrig::peerCount(), 2) << "runs under scripts/netns-rig.sh --peers 2";
        resetTavSdk();
        resetCameraRegistry();
        setSubnetFixer({});
    }
    void TearDown() override
    {
        resetCameraRegistry();
        resetTavSdk();
        setSubnetFixer({});
    }
    // A picture of its own for each camera: grain and a bright block at a camera-specific place.
    QString picture(int n)
    {
        cv::Mat m(48, 64, CV_8UC3);
        cv::randu(m, cv::Scalar::all(60), cv::Scalar::all(160));
        cv::rectangle(m, cv::Rect(8 + 20 * n, 10, 16, 16), cv::Scalar::all(250), cv::FILLED);
        const QString path = dir.file(QStringLiteral("cam%1.png").arg(n));
        cv::imwrite(path.toStdString(), m);
        return path;
    }
    bool startTav(netnsrig::Background& cam, int peer, const QString& ip, int prefix, const QString& serial)
    {
        const QString dev = netnsrig::peerIf(peer);
        if (netnsrig::run(netnsrig::inPeer(peer, {"ip", "addr", "flush", "dev", dev})) != 0) return false;
        if (netnsrig::run(netnsrig::inPeer(peer, {"ip", "addr", "add", ip + "/" + QString::number(prefix), "dev", dev})) != 0)
            return false;
        const QString mask = prefix == 8 ? QStringLiteral("255.0.0.0") : QStringLiteral("255.255.255.0");
        return cam.start(netnsrig::inPeer(peer, {QStringLiteral(NETCAMUDP), "--ip", ip, "--mask", mask, "--serial", serial,
                                                 "--interface", dev, "--mac", QString::number(peer + 1), "--image",
                                                 picture(peer), "--width", "64", "--height", "48", "--channels", "1"}),
                         "netcamudp ready");
    }
};

}  // namespace

TEST_F(DiscoveryRig, RegistryFindsOpensAndRestartsTavCamerasThroughDiscovery)
{
    netnsrig::Background foreign, fitting;
    ASSERT_TRUE(startTav(foreign, 0, QStringLiteral("10.0.0.5"), 8, QStringLiteral("CAM-A"))) << foreign.errorText().constData();
    ASSERT_TRUE(startTav(fitting, 1, QStringLiteral("198.18.1.7"), 24, QStringLiteral("CAM-B"))) << fitting.errorText().constData();

    // Before the station installs discovery the driver finds nobody.
    registerTavCameraBackend();
    EnabledCameraTypes = kTavCameraBit;
    enumerateCameraDrivers();
    EXPECT_TRUE(CameraDeviceList.isEmpty());

    installCameraDiscovery();
    // Answers may come late on a loaded machine: the station's client waits longer here.
    UDP_ACam_Client::shared()->shortWaitMs = 1000;
    UDP_ACam_Client::shared()->forceIpWaitMs = 2000;
    resetCameraRegistry();
    registerTavCameraBackend();
    EnabledCameraTypes = kTavCameraBit;
    enumerateCameraDrivers();
    ASSERT_EQ(CameraDeviceList.size(), 2);
    EXPECT_STREQ(CameraDeviceList[0].name, "CAM-A");
    EXPECT_STREQ(CameraDeviceList[1].name, "CAM-B");
    // The camera outside the station's subnet was moved into it before it was listed.
    ASSERT_TRUE(foreign.waitForError("forceip 198.18.0.2 ")) << foreign.errorText().constData();

    std::unique_ptr<MyTavCamera, void (*)(MyTavCamera*)> cams[2] = {
        {static_cast<MyTavCamera*>(createCameraFromRecord(nullptr, CameraDeviceList[0])), stopAndDelete},
        {static_cast<MyTavCamera*>(createCameraFromRecord(nullptr, CameraDeviceList[1])), stopAndDelete}};
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(cams[i]->openCamera()) << i;
        EXPECT_TRUE(cams[i]->startCapture());
        int w = 0, h = 0;
        cams[i]->getResolution(w, h);
        ASSERT_EQ(w, 64);
        ASSERT_EQ(h, 48);
        std::vector<uchar> frame(size_t(w) * size_t(h));
        ASSERT_TRUE(processEventsUntil([&] { return cams[i]->grabFrame(frame.data()); }, 5000)) << i;
        // Each camera serves its own picture, in grey.
        cv::Mat grey;
        cv::cvtColor(cv::imread(dir.file(QStringLiteral("cam%1.png").arg(i)).toStdString()), grey, cv::COLOR_BGR2GRAY);
        EXPECT_TRUE(std::equal(frame.begin(), frame.end(), grey.data)) << i;
    }

    // A camera that stalls is restarted with one datagram, to it alone.
    EXPECT_FALSE(cams[1]->isOnline());
    ASSERT_TRUE(fitting.waitForError("reboot"));
    EXPECT_EQ(fitting.errorText().count("reboot"), 1);
    EXPECT_FALSE(foreign.errorText().contains("reboot"));
}

namespace {
QMutex gLogMutex;
QStringList gLog;
void keepLog(QtMsgType, const QMessageLogContext&, const QString& text)
{
    QMutexLocker lock(&gLogMutex);
    gLog << text;
}
}  // namespace

// Two views whose cameras are lost, each watchdog looking once a tick: camera A's serial never
// answers, so its watchdog discovers at every tick and each discovery waits a whole tick for
// answers, in the event loop that runs camera B's watchdog. B's watchdog never starts a discovery
// inside A's (which would empty the camera map and the address plan A is working on); B's camera
// is found in the table A's discovery filled.
TEST_F(DiscoveryRig, LostCamerasWatchdogsNeverDiscoverInsideEachOther)
{
    netnsrig::Background cam;
    ASSERT_TRUE(startTav(cam, 1, QStringLiteral("198.18.1.7"), 24, QStringLiteral("CAM-B"))) << cam.errorText().constData();
    installCameraDiscovery();
    UDP_ACam_Client* client = UDP_ACam_Client::shared();
    const int shortWait = client->shortWaitMs;
    client->shortWaitMs = 400;
    registerTavCameraBackend();
    EnabledCameraTypes = kTavCameraBit;
    enumerateCameraDrivers();
    ASSERT_EQ(CameraDeviceList.size(), 1);
    CameraDeviceRecord gone;
    gone.index = -1;
    gone.pluginId = QString::fromLatin1(kTavCameraId);
    gone.setName("CAM-GONE");
    std::unique_ptr<MyTavCamera, void (*)(MyTavCamera*)> a{static_cast<MyTavCamera*>(createCameraFromRecord(nullptr, gone)),
                                                          stopAndDelete};
    std::unique_ptr<MyTavCamera, void (*)(MyTavCamera*)> b{
        static_cast<MyTavCamera*>(createCameraFromRecord(nullptr, CameraDeviceList[0])), stopAndDelete};
    {
        QMutexLocker lock(&gLogMutex);
        gLog.clear();
    }
    const QtMessageHandler was = qInstallMessageHandler(keepLog);
    bool aliveA = false, aliveB = false;
    int ticksInside = 0;  // B's ticks that came while a discovery waited
    QTimer watchA, watchB;
    watchA.setInterval(400);
    watchB.setInterval(400);
    QObject::connect(&watchA, &QTimer::timeout, [&] {
        if (!aliveA) aliveA = a->reconnectCamera();
    });
    QObject::connect(&watchB, &QTimer::timeout, [&] {
        if (client->busy()) ++ticksInside;
        if (!aliveB) aliveB = b->reconnectCamera();
    });
    watchA.start();
    QTimer::singleShot(200, &watchB, qOverload<>(&QTimer::start));
    processEventsUntil([&] { return aliveB && ticksInside >= 3; }, loadScaledMs(15000));
    watchA.stop();
    watchB.stop();
    qInstallMessageHandler(was);
    client->shortWaitMs = shortWait;
    EXPECT_GE(ticksInside, 3) << "B's watchdog never ran while a discovery waited";
    EXPECT_TRUE(aliveB) << "B's camera was never found again";
    EXPECT_FALSE(aliveA);
    // Each discovery sends once from every interface and ends handing on what it found, before
    // the next one begins.
    QMutexLocker lock(&gLogMutex);
    EXPECT_TRUE(gLog.filter(QStringLiteral("refused")).isEmpty()) << gLog.join('\n').toStdString();
    int sends = 0, discoveries = 0;
    for (const QString& line : qAsConst(gLog)) {
        if (line.contains(QStringLiteral("AppCli-Send(gvcp_cmd_discover) by"))) {
            ++sends;
            EXPECT_LE(sends, client->interfaces.size()) << "a discovery began inside another";
        } else if (line.contains(QStringLiteral("AppCli: cameras to open:"))) {
            sends = 0;
            ++discoveries;
        }
    }
    EXPECT_GE(discoveries, 2);
}

TEST_F(DiscoveryRig, MindVisionEnumerationRunsTheGigeSubnetFix)
{
    netnsrig::Background gige;
    ASSERT_TRUE(gige.start(netnsrig::inPeer(0, {QStringLiteral(GIGECAM), "--bind", netnsrig::peerIp(0), "--ip", "10.0.0.5",
                                                "--mask", "255.0.0.0"}),
                           "gigecam ready"))
        << gige.errorText().constData();
    gvcpTiming().arpWaitMs = 300;
    gvcpTiming().readWaitMs = 100;
    gvcpTiming().reads = 5;
    gvcpTiming().attempts = 2;
    gvcpTiming().collectMs = 1000;
    EXPECT_EQ(runSubnetFix(), 0);  // nothing behind the seam yet: nothing moved, nothing sent
    installCameraDiscovery();
    EXPECT_EQ(runSubnetFix(), 1);
    gvcpTiming() = GvcpTiming{};
}
