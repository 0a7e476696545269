// The Tav cameras' discovery protocol on the rig: simulated cameras in two peer namespaces, one
// outside the station's subnet and one inside it, found, moved, given the time and restarted.
#include "camera/discovery/udp_acam_client.h"
#include "tests/support/fakeshellrunner.h"
#include "tests/support/netnsrig.h"
#include "tests/support/tempworkdir.h"

#include <QDateTime>
#include <QTcpSocket>
#include <gtest/gtest.h>

static ::testing::Environment* const gGuard = ::testing::AddGlobalTestEnvironment(new NetnsGuard);

using netnsrig::peerIf;
using netnsrig::stationIp;

namespace {

const QString kCam = QStringLiteral(NETCAMUDP);

class AcamRig : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(netnsrig::peerCount(), 2) << "runs under scripts/netns-rig.sh --peers 2";
        ASSERT_TRUE(dir.write(QStringLiteral("cpuinfo"), "Serial : 5eed\n"));
        qputenv("MOLDEYE_PROC_CPUINFO", dir.file(QStringLiteral("cpuinfo")).toUtf8());
    }
    void TearDown() override { qunsetenv("MOLDEYE_PROC_CPUINFO"); }
    // Peer `peer` takes address/prefix and runs a camera with that address.
    bool startCamera(netnsrig::Background& cam, int peer, const QString& ip, int prefix, const QString& serial)
    {
        const QString dev = peerIf(peer);
        if (netnsrig::run(netnsrig::inPeer(peer, {"ip", "addr", "flush", "dev", dev})) != 0) return false;
        if (netnsrig::run(netnsrig::inPeer(peer, {"ip", "addr", "add", ip + "/" + QString::number(prefix), "dev", dev})) != 0)
            return false;
        const quint32 mask = prefix ? ~quint32(0) << (32 - prefix) : 0;
        const QString maskText = QStringLiteral("%1.%2.%3.%4").arg(mask >> 24).arg((mask >> 16) & 255).arg((mask >> 8) & 255).arg(mask & 255);
        return cam.start(netnsrig::inPeer(peer, {kCam, "--ip", ip, "--mask", maskText, "--serial", serial,
                                                 "--interface", dev, "--mac", QString::number(peer + 1)}),
                         "netcamudp ready");
    }
    TempWorkDir dir;
    FakeShellRunner shell;
};

} // namespace

TEST_F(AcamRig, FindsMovesSyncsAndRestartsCameras)
{
    netnsrig::Background foreign, fitting;
    ASSERT_TRUE(startCamera(foreign, 0, QStringLiteral("10.0.0.5"), 8, QStringLiteral("CAM-A"))) << foreign.errorText().constData();
    ASSERT_TRUE(startCamera(fitting, 1, QStringLiteral("198.18.1.7"), 24, QStringLiteral("CAM-B"))) << fitting.errorText().constData();

    UDP_ACam_Client client;
    ASSERT_TRUE(client.isListening()) << client.lastError.toStdString();
    // The constructor gave both cameras the time, a plausible one.
    ASSERT_TRUE(foreign.waitForError("timesync "));
    ASSERT_TRUE(fitting.waitForError("timesync "));
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const QByteArray line = fitting.errorText().mid(fitting.errorText().indexOf("timesync ") + 9).split('\n').first();
    EXPECT_LT(qAbs(line.toLongLong() - now), 5000) << line.constData();

    const QMap<QString, QByteArray> found = client.SendDiscover();
    ASSERT_EQ(found.keys(), (QStringList{"CAM-A", "CAM-B"}));
    EXPECT_EQ(acam::fieldIp(found["CAM-A"], acam::kOffIp), QStringLiteral("10.0.0.5"));
    EXPECT_EQ(acam::fieldIp(found["CAM-A"], acam::kOffRequester), stationIp(0));
    EXPECT_EQ(acam::fieldIp(found["CAM-B"], acam::kOffRequester), stationIp(1));
    EXPECT_EQ(acam::fieldText(found["CAM-B"], acam::kOffModel, 32), QStringLiteral("TAV-SIM"));

    client.SendForceIp();
    // Station 198.18.0.1: the first free address after it.
    ASSERT_TRUE(foreign.waitForError("forceip 198.18.0.2 255.255.255.0 198.18.0.2 control moved")) << foreign.errorText().constData();
    EXPECT_EQ(acam::fieldIp(client.cameras["CAM-A"], acam::kOffIp), QStringLiteral("198.18.0.2"));
    EXPECT_EQ(acam::fieldIp(client.cameras["CAM-A"], acam::kOffMask), QStringLiteral("255.255.255.0"));
    EXPECT_FALSE(fitting.errorText().contains("forceip"));
    QTcpSocket control;
    control.connectToHost(QStringLiteral("198.18.0.2"), 10401);
    EXPECT_TRUE(control.waitForConnected(2000)) << "the camera's control server moved with its address";

    client.SendRebootDaemon(QStringLiteral("CAM-B"));
    ASSERT_TRUE(fitting.waitForError("reboot"));
    client.SendRebootDaemon(QStringLiteral("NO-SUCH"));
    // The restart went only to the fitting camera's network.
    EXPECT_FALSE(foreign.errorText().contains("reboot"));

    // A second client would not get port 10400: it says so instead of finding nothing quietly.
    UDP_ACam_Client second;
    EXPECT_FALSE(second.isListening());
    EXPECT_FALSE(second.lastError.isEmpty());

    // Nothing of all this went to the old default port, and every datagram was well formed.
    for (netnsrig::Background* cam : {&foreign, &fitting}) {
        EXPECT_FALSE(cam->errorText().contains("stray")) << cam->errorText().constData();
        EXPECT_FALSE(cam->errorText().contains("bad")) << cam->errorText().constData();
        EXPECT_FALSE(cam->errorText().contains("unknown")) << cam->errorText().constData();
    }
}
