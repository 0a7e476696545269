// The GigE Vision subnet fix on the rig: a simulated GigE camera in a peer namespace, moved when it
// sits outside the station's subnet, left alone when it fits, kept off an address another host
// answers for, and the station's packets read back by tshark as GVCP.
#include "camera/discovery/gvcpclient.h"
#include "tests/support/eventwait.h"
#include "tests/support/netnsrig.h"
#include "tests/support/tempworkdir.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QFile>
#include <QThread>
#include <cstring>
#include <arpa/inet.h>
#include <deque>
#include <sys/socket.h>
#include <unistd.h>
#include <gtest/gtest.h>

static ::testing::Environment* const gGuard = ::testing::AddGlobalTestEnvironment(new NetnsGuard);

namespace {

const QString kCam = QStringLiteral(GIGECAM);

class GvcpRig : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(netnsrig::peerCount(), 2) << "runs under scripts/netns-rig.sh --peers 2";
        gvcpTiming() = GvcpTiming{};
        // The camera and the peer's kernel answer later on a busy machine.
        gvcpTiming().arpWaitMs = loadScaledMs(300);
        gvcpTiming().readWaitMs = loadScaledMs(100);
        gvcpTiming().reads = 5;
        gvcpTiming().attempts = 2;
        draws.clear();
        setGvcpRandomSource([this] {
            if (draws.empty()) return 0x0A0A0A46u; // host byte .70 once the table runs out
            const uint32_t v = draws.front();
            draws.pop_front();
            return v;
        });
    }
    void TearDown() override
    {
        setGvcpRandomSource({});
        gvcpTiming() = GvcpTiming{};
    }
    bool startCamera(netnsrig::Background& cam, const QString& ip, const QString& mask, QStringList extra = {})
    {
        return cam.start(netnsrig::inPeer(0, QStringList{kCam, "--bind", netnsrig::peerIp(0), "--ip", ip, "--mask", mask} + extra),
                         "gigecam ready");
    }
    std::deque<uint32_t> draws;
};

// dumpcap says "Capturing on" before its filter is attached, so the first packets after it may be
// lost. Knock on a port next to GVCP's until a knock is in the file: from then on nothing is lost.
bool captureIsLive(const QString& pcap)
{
    const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (s < 0) return false;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(3957);
    to.sin_addr.s_addr = inet_addr(netnsrig::peerIp(0).toLatin1().constData());
    bool live = false;
    // Each look starts tshark, which alone takes seconds on a busy machine.
    for (const LoadClock clock; !live && !clock.hasPassed(20000); QThread::msleep(100)) {
        ::sendto(s, "knock", 5, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        QByteArray out;
        live = netnsrig::run({"tshark", "-r", pcap, "-Y", "udp.dstport == 3957"}, &out) == 0 && out.contains("3957");
    }
    ::close(s);
    return live;
}

} // namespace

TEST(GvcpBuilders, VendorSetIpAndArpByteByByte)
{
    const unsigned char mac[6] = {0x02, 0x47, 0x69, 0x47, 0x45, 0x01};
    const std::string d = buildVendorSetIp(mac, inet_addr("10.1.2.3"), inet_addr("255.0.0.0"), 0, 0, 1, true, 0x1234);
    EXPECT_EQ(QByteArray::fromStdString(d).toHex(),
              QByteArray("4211f00800381234") + "024769474501" + "0a010203" + "ff000000" + "00000000" + "0001" + QByteArray(72, '0'));
    EXPECT_EQ(uint8_t(buildVendorSetIp(mac, 0, 0, 0, 0, 1, false, 1)[1]), 0x10);
    EXPECT_EQ(QByteArray::fromStdString(buildGvcpHeader(0x11, 2, 0, 1)).toHex(), QByteArray("4211000200000001"));
    const std::string arp = buildArpRequest(inet_addr("198.18.0.50"), inet_addr("198.18.0.1"), mac);
    EXPECT_EQ(QByteArray::fromStdString(arp).toHex(),
              QByteArray("ffffffffffff") + "024769474501" + "0806" + "0001" + "0800" + "06" + "04" + "0001" + "024769474501" +
                  "c6120001" + "000000000000" + "c6120032" + QByteArray(36, '0'));
}

TEST(GvcpBuilders, InterfaceAddressRules)
{
    struct Row {
        unsigned char a[4];
        bool keep;
    };
    const Row rows[] = {{{127, 0, 0, 1}, false}, {{127, 0, 1, 1}, true}, {{224, 0, 0, 1}, false}, {{224, 0, 0, 2}, true},
                        {{0, 0, 0, 0}, false},   {{255, 1, 2, 3}, false}, {{10, 0, 0, 2}, true},   {{254, 0, 0, 1}, true}};
    for (const Row& r : rows) EXPECT_EQ(keepNicAddress(r.a), r.keep) << int(r.a[0]) << "." << int(r.a[3]);
}

TEST(GvcpBuilders, AcknowledgementsAreStoredOnceAndOnlyWhenWhole)
{
    GvcpClient client("F622", INADDR_LOOPBACK);
    auto ack = [](unsigned char macLast, unsigned char ipLast, const char* info) {
        std::vector<unsigned char> d(256, 0);
        d[3] = 0x03;
        d[8 + 15] = macLast;
        d[8 + 36] = 10, d[8 + 39] = ipLast;
        std::memcpy(&d[8 + 168], info, strlen(info));
        return d;
    };
    std::vector<unsigned char> out(size_t(kGvcpMaxDevices) * kGvcpRecordSize);
    client.storeAck(ack(1, 5, "F622-A").data(), 256);
    client.storeAck(ack(1, 5, "F622-A").data(), 256); // the same camera again
    client.storeAck(ack(1, 6, "F622-A").data(), 256); // the same camera on a new address
    client.storeAck(ack(2, 7, "OTHER").data(), 256);  // not ours
    client.storeAck(ack(3, 8, "F622-B").data(), kGvcpAckMinSize - 1); // cut short before the filter field
    EXPECT_EQ(client.copyDevices(out.data()), 2);
    EXPECT_EQ(out[8 + 39], 5);
    EXPECT_EQ(out[256 + 8 + 39], 6);
}

TEST_F(GvcpRig, ForeignCameraIsMovedAndEveryByteChecked)
{
    netnsrig::Background cam, capture;
    TempWorkDir dir;
    const QString pcap = dir.file(QStringLiteral("gvcp.pcap"));
    ASSERT_TRUE(capture.start({"dumpcap", "-q", "-i", netnsrig::stationIf(0), "-w", pcap, "-f", "udp port 3956 or udp port 3957"},
                              "Capturing on"))
        << capture.errorText().constData();
    ASSERT_TRUE(captureIsLive(pcap)) << capture.errorText().constData();
    ASSERT_TRUE(startCamera(cam, "10.0.0.5", "255.0.0.0"));
    draws = {0x0A0A0A3Cu}; // host byte .60
    EXPECT_EQ(fixCameraSubnets(), 1);
    EXPECT_TRUE(cam.waitForError("forceip 198.18.0.60 255.255.255.0 id ")) << cam.errorText().constData();
    EXPECT_FALSE(cam.errorText().contains("bad")) << cam.errorText().constData();

    // tshark reads the station's discovery and set-IP as GVCP commands, and finds nothing malformed.
    // The capture reaches the file a little after the camera has the packet: read until the set-IP
    // is there (or give up after 20 s, longer on a busy machine), then stop the capture and read
    // the whole file once more.
    QByteArray out;
    const QStringList read{"tshark", "-r", pcap, "-Y", "gvcp && ip.src == " + netnsrig::stationIp(0), "-T", "fields",
                           "-e", "gvcp.cmd.command", "-e", "gvcp.cmd.payloadlength", "-e", "_ws.malformed"};
    for (const LoadClock clock; !clock.hasPassed(20000); QThread::msleep(100)) {
        out.clear();
        if (netnsrig::run(read, &out) == 0 && out.contains("0xf008")) break;
    }
    capture.stop();
    out.clear();
    ASSERT_EQ(netnsrig::run(read, &out), 0) << out.constData();
    const QByteArray lines = out.trimmed();
    EXPECT_TRUE(lines.contains("0x0002\t0x0000")) << lines.constData();
    EXPECT_TRUE(lines.contains("0xf008\t0x0038")) << lines.constData();
    EXPECT_FALSE(lines.contains("malformed")) << lines.constData();
}

TEST_F(GvcpRig, AddressAnsweredByAnotherHostIsNotHandedOut)
{
    // The peer's kernel owns .50 and answers the ARP probe for it.
    ASSERT_EQ(netnsrig::run(netnsrig::inPeer(0, {"ip", "addr", "add", "198.18.0.50/24", "dev", netnsrig::peerIf(0)})), 0);
    netnsrig::Background cam;
    ASSERT_TRUE(startCamera(cam, "10.0.0.5", "255.0.0.0"));
    draws = {0x0A0A0A32u, 0x0A0A0A3Cu}; // .50, then .60
    EXPECT_EQ(fixCameraSubnets(), 1);
    EXPECT_TRUE(cam.waitForError("forceip 198.18.0.60 ")) << cam.errorText().constData();
    EXPECT_FALSE(cam.errorText().contains("forceip 198.18.0.50"));
    netnsrig::run(netnsrig::inPeer(0, {"ip", "addr", "del", "198.18.0.50/24", "dev", netnsrig::peerIf(0)}));
}

TEST_F(GvcpRig, CamerasThatFitOrAreNotOursAreLeftAlone)
{
    struct Row {
        const char* name;
        const char* ip;
        const char* mask;
        QStringList extra;
        int moved;
    };
    const Row rows[] = {
        {"fits its interface's subnet", "198.18.0.77", "255.255.255.0", {}, 0},
        {"sits on the interface's own address", "198.18.0.1", "255.255.255.0", {}, 1},
        {"another maker's camera", "10.0.0.5", "255.0.0.0", {"--info", "XYZ-CAM"}, 0},
        {"never acknowledges", "10.0.0.5", "255.0.0.0", {"--no-ack"}, 0},
    };
    for (const Row& r : rows) {
        netnsrig::Background cam;
        ASSERT_TRUE(startCamera(cam, r.ip, r.mask, r.extra)) << r.name;
        draws = {0x0A0A0A3Cu};
        EXPECT_EQ(fixCameraSubnets(), r.moved) << r.name;
        ASSERT_TRUE(cam.waitForError("discovery from")) << r.name;
        const bool asked = r.moved > 0 || r.extra.contains("--no-ack");
        if (asked) {
            EXPECT_TRUE(cam.waitForError("forceip")) << r.name;
        } else {
            EXPECT_FALSE(cam.errorText().contains("forceip")) << r.name;
        }
        EXPECT_FALSE(cam.errorText().contains("bad")) << r.name << cam.errorText().constData();
    }
    // Nobody there: nothing found, nothing moved.
    EXPECT_EQ(fixCameraSubnets(), 0);
}

namespace {
QMutex gGigeLogMutex;
QStringList gGigeLog;
void keepGigeLog(QtMsgType, const QMessageLogContext&, const QString& text)
{
    QMutexLocker lock(&gGigeLogMutex);
    gGigeLog << text;
}
} // namespace

// A camera that takes the set-IP and never acknowledges it, with the station's own waits (four
// attempts of two hundred reads): the whole fix ends within its budget, says which camera did not
// move, and takes the camera to be where it was (the next fix finds it there and asks again).
TEST_F(GvcpRig, SilentCameraHoldsTheStartOnlyForTheBudget)
{
    gvcpTiming() = GvcpTiming{};
    netnsrig::Background cam;
    ASSERT_TRUE(startCamera(cam, "10.0.0.5", "255.0.0.0", {"--no-ack"}));
    const QtMessageHandler was = qInstallMessageHandler(keepGigeLog);
    for (int run = 0; run < 2; ++run) {
        draws = {0x0A0A0A3Cu};
        QElapsedTimer t;
        t.start();
        EXPECT_EQ(fixCameraSubnets(), 0);
        const qint64 took = t.elapsed();
        EXPECT_LE(took, gvcpTiming().budgetMs + 3000) << "run " << run;
        EXPECT_TRUE(cam.waitForError("forceip 198.18.0.60 ")) << cam.errorText().constData();
    }
    qInstallMessageHandler(was);
    QMutexLocker lock(&gGigeLogMutex);
    EXPECT_EQ(gGigeLog.filter(QStringLiteral("GigE: camera 10.0.0.5 did not acknowledge the move to 198.18.0.60")).size(), 2)
        << gGigeLog.join(QLatin1Char('\n')).toStdString();
    // Both fixes found it at its old address and asked again.
    EXPECT_EQ(gGigeLog.filter(QStringLiteral("GigE: moving camera \"10.0.0.5\" to \"198.18.0.60\"")).size(), 2);
}
