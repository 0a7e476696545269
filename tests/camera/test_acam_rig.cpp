// The Tav cameras' discovery protocol on the rig: simulated cameras in two peer namespaces, one
// outside the station's subnet and one inside it, found, moved, given the time and restarted.
#include "camera/discovery/udp_acam_client.h"
#include "tests/support/eventwait.h"
#include "tests/support/fakeshellrunner.h"
#include "tests/support/netnsrig.h"
#include "tests/support/tempworkdir.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QMultiMap>
#include <QMutex>
#include <QTcpSocket>
#include <QTimer>
#include <arpa/inet.h>
#include <algorithm>
#include <atomic>
#include <thread>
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
    bool startCamera(netnsrig::Background& cam, int peer, const QString& ip, int prefix, const QString& serial,
                     const QStringList& more = {})
    {
        const QString dev = peerIf(peer);
        if (netnsrig::run(netnsrig::inPeer(peer, {"ip", "addr", "flush", "dev", dev})) != 0) return false;
        if (netnsrig::run(netnsrig::inPeer(peer, {"ip", "addr", "add", ip + "/" + QString::number(prefix), "dev", dev})) != 0)
            return false;
        const quint32 mask = prefix ? ~quint32(0) << (32 - prefix) : 0;
        const QString maskText = QStringLiteral("%1.%2.%3.%4").arg(mask >> 24).arg((mask >> 16) & 255).arg((mask >> 8) & 255).arg(mask & 255);
        return cam.start(netnsrig::inPeer(peer, QStringList{kCam, "--ip", ip, "--mask", maskText, "--serial", serial,
                                                            "--interface", dev, "--mac", QString::number(peer + 1)} + more),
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
    const QMap<QString, QString> usable{{QStringLiteral("CAM-A"), QStringLiteral("198.18.0.2")},
                                        {QStringLiteral("CAM-B"), QStringLiteral("198.18.1.7")}};
    EXPECT_EQ(client.usableCameras(), usable);
    QTcpSocket control;
    control.connectToHost(QStringLiteral("198.18.0.2"), 10401);
    EXPECT_TRUE(waitInSlices([&](int ms) { return control.waitForConnected(ms); }, 2000)) << "the camera's control server moved with its address";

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

namespace {

QMutex gAcamLogMutex;
qint64 gAcamLogBytes = 0;
QStringList gAcamLog;
void keepAcamLog(QtMsgType, const QMessageLogContext&, const QString& text)
{
    QMutexLocker lock(&gAcamLogMutex);
    gAcamLogBytes += text.size() + 1;
    gAcamLog << text;
}

qint64 residentKb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// Bursts of discovery acknowledgements with made-up serials, broadcast from a peer to the
// station's port, as fast as python sends them (bounded in count).
const char kFlood[] = R"(
import os, socket, sys, time
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
s.setsockopt(socket.SOL_SOCKET, socket.SO_BINDTODEVICE, sys.argv[3].encode())
sent = 0
for burst in range(int(sys.argv[1])):
    for i in range(int(sys.argv[2])):
        info = bytearray(216)
        info[12:16] = bytes([10, 9, (i >> 8) & 255, i & 255])
        info[16:20] = bytes([255, 255, 255, 0])
        info[56:63] = b"LIAR-01"
        info[168:168 + 20] = ("FAKE-%d-%d-" % (burst, i)).encode() + os.urandom(3).hex().encode()
        try:
            s.sendto(bytes([0, 0, 0, 3, 0, 216, 0, 1]) + bytes(info), ("255.255.255.255", 10400))
            sent += 1
        except OSError:
            pass
    time.sleep(0.3)
print("flood done", sent, flush=True)
)";

} // namespace

// A peer floods the discovery port with made-up cameras while the station discovers: the camera
// map keeps the real camera and never more than its bound, the log stays within its per-second
// caps, memory stays flat, and the real camera is still found once the flood is over.
TEST_F(AcamRig, DiscoveryFloodStaysBounded)
{
    netnsrig::Background real;
    ASSERT_TRUE(startCamera(real, 0, QStringLiteral("198.18.0.9"), 24, QStringLiteral("CAM-REAL"))) << real.errorText().constData();
    UDP_ACam_Client client;
    ASSERT_TRUE(client.isListening());
    const qint64 rssBefore = residentKb();
    const QtMessageHandler was = qInstallMessageHandler(keepAcamLog);
    QElapsedTimer t;
    t.start();
    std::atomic<bool> done{false};
    QByteArray floodOut;
    std::thread flood([&] {
        netnsrig::run(netnsrig::inPeer(1, {"python3", "-c", QString::fromLatin1(kFlood), "3", "30000", peerIf(1)}), &floodOut);
        done = true;
    });
    int discoveries = 0;
    qint64 rssMax = rssBefore;
    std::size_t mostCameras = 0;
    for (const LoadClock clock; !done && !clock.hasPassed(60000); ++discoveries) {
        client.SendDiscover();
        mostCameras = std::max<std::size_t>(mostCameras, std::size_t(client.cameras.size()));
        rssMax = std::max(rssMax, residentKb());
    }
    QCoreApplication::processEvents();
    const qint64 seconds = t.elapsed() / 1000 + 1;
    flood.join();
    qInstallMessageHandler(was);
    ASSERT_TRUE(floodOut.contains("flood done")) << floodOut.constData();
    EXPECT_GT(discoveries, 0);
    EXPECT_GT(floodOut.mid(floodOut.indexOf("flood done") + 11).trimmed().toInt(), 50000) << floodOut.constData();
    {
        QMutexLocker lock(&gAcamLogMutex);
        EXPECT_GT(gAcamLog.filter(QStringLiteral("not logged")).size(), 0) << "the flood reached the station";
    }
    EXPECT_LE(mostCameras, std::size_t(UDP_ACam_Client::kMaxCameras));
    {
        QMutexLocker lock(&gAcamLogMutex);
        // The core's 50 lines a second, 20 acknowledgements of two lines each, and the counts of
        // what was left out: far below two lines for each of 90,000 datagrams.
        EXPECT_LE(gAcamLog.size(), seconds * 150 + 200) << "over " << seconds << " s";
        EXPECT_LE(gAcamLogBytes, seconds * 40000 + 40000);
    }
    EXPECT_LT(rssMax - rssBefore, 32 * 1024) << "kB grown while flooded";

    // Quiet again: the real camera is found, and nothing made up is left.
    const QMap<QString, QByteArray> found = client.SendDiscover();
    EXPECT_EQ(found.keys(), QStringList{QStringLiteral("CAM-REAL")});
}

// Moving a camera never lands it on an address another host answers on: the peer's kernel owns
// the first free address after the station's, so the ARP probe sends the camera to the next one.
TEST_F(AcamRig, TakenAddressIsProbedAndSkipped)
{
    netnsrig::Background foreign;
    ASSERT_TRUE(startCamera(foreign, 0, QStringLiteral("10.0.0.5"), 8, QStringLiteral("CAM-A"))) << foreign.errorText().constData();
    ASSERT_EQ(netnsrig::run(netnsrig::inPeer(0, {"ip", "addr", "add", "198.18.0.2/24", "dev", peerIf(0)})), 0);
    UDP_ACam_Client client;
    ASSERT_TRUE(client.isListening());
    ASSERT_EQ(client.SendDiscover().keys(), QStringList{QStringLiteral("CAM-A")});
    client.SendForceIp();
    ASSERT_TRUE(foreign.waitForError("forceip 198.18.0.3 255.255.255.0 198.18.0.3")) << foreign.errorText().constData();
    EXPECT_FALSE(foreign.errorText().contains("forceip 198.18.0.2 "));
}

// A camera outside the station's subnet that ignores its new address stays where nobody can reach
// it: it is left out, with a line that says so, and the wait for its acknowledgement is all it
// costs. A camera beside it that moves is kept.
TEST_F(AcamRig, ACameraThatIgnoresItsNewAddressIsLeftOut)
{
    netnsrig::Background deaf, moving;
    ASSERT_TRUE(startCamera(deaf, 0, QStringLiteral("10.0.0.5"), 8, QStringLiteral("CAM-DEAF"), {"--ignore-address-change"}))
        << deaf.errorText().constData();
    ASSERT_TRUE(startCamera(moving, 1, QStringLiteral("10.0.0.6"), 8, QStringLiteral("CAM-MOVES"))) << moving.errorText().constData();
    UDP_ACam_Client client;
    ASSERT_TRUE(client.isListening());
    const QtMessageHandler was = qInstallMessageHandler(keepAcamLog);
    ASSERT_EQ(client.SendDiscover().keys(), (QStringList{"CAM-DEAF", "CAM-MOVES"}));
    client.SendForceIp();
    const QMap<QString, QString> usable = client.usableCameras();
    qInstallMessageHandler(was);
    ASSERT_TRUE(deaf.waitForError("forceip ignored")) << deaf.errorText().constData();
    EXPECT_EQ(usable, (QMap<QString, QString>{{QStringLiteral("CAM-MOVES"), QStringLiteral("198.18.1.2")}}));
    QMutexLocker lock(&gAcamLogMutex);
    EXPECT_EQ(gAcamLog.filter(QStringLiteral("camera CAM-DEAF did not take its new address")).size(), 1)
        << gAcamLog.join('\n').toStdString();
}

// What the camera map keeps of answers handed to it while the station discovers: only an answer
// from the address it names, and at most kMaxSerialsPerAddress serials at one address, so a host
// that answers under a hundred made-up serials leaves room for the cameras at other addresses. A
// camera the station has stored keeps its room even where its own host answers under made-up
// serials at its address before it does.
TEST_F(AcamRig, TheCameraMapKeepsOwnAnswersAndFewSerialsAnAddress)
{
    UDP_ACam_Client client;
    auto answer = [&](const char* serial, quint32 named, quint32 from) {
        QByteArray info(acam::kDeviceInfoSize, '\0');
        acam::putIp(info, acam::kOffIp, QStringLiteral("%1.%2.%3.%4").arg(named >> 24).arg((named >> 16) & 255).arg((named >> 8) & 255).arg(named & 255));
        acam::putIp(info, acam::kOffMask, QStringLiteral("255.255.255.0"));
        acam::putText(info, acam::kOffSerial, 32, serial);
        sockaddr_in source{};
        source.sin_family = AF_INET;
        source.sin_addr.s_addr = htonl(from);
        client.AnalysisRecvMessage(source, acam::commandHeader(acam::kDiscoveryAck, acam::kDeviceInfoSize) + info.toStdString());
    };
    const quint32 liar = 0xC6120064u, real = 0xC6120009u, other = 0xC6120033u;  // 198.18.0.100, .9, .51
    const quint32 stored = 0xC6120046u;  // 198.18.0.70, a stored camera's whose host lies too
    client.preferredSerials = QStringList{QStringLiteral("CAM-STORED")};
    QTimer::singleShot(0, [&] {
        for (int i = 0; i < 100; ++i) answer(qPrintable(QStringLiteral("MADE-UP-%1").arg(i, 3, 10, QLatin1Char('0'))), liar, liar);
        answer("SPOKEN-FOR", real, liar);  // names the real camera's address, from the liar's
        answer("CAM-REAL", real, real);
        answer("CAM-OTHER", other, other);
        for (int i = 0; i < 20; ++i) answer(qPrintable(QStringLiteral("AT-STORED-%1").arg(i)), stored, stored);
        answer("CAM-STORED", stored, stored);
    });
    const QMap<QString, QByteArray> found = client.SendDiscover();
    int atLiar = 0, atStored = 0;
    for (const QByteArray& info : found) {
        atLiar += acam::fieldIp(info, acam::kOffIp) == QStringLiteral("198.18.0.100");
        atStored += acam::fieldIp(info, acam::kOffIp) == QStringLiteral("198.18.0.70");
    }
    EXPECT_EQ(atLiar, UDP_ACam_Client::kMaxSerialsPerAddress);
    EXPECT_EQ(atStored, UDP_ACam_Client::kMaxSerialsPerAddress + 1);
    EXPECT_TRUE(found.contains(QStringLiteral("CAM-REAL")));
    EXPECT_TRUE(found.contains(QStringLiteral("CAM-OTHER")));
    EXPECT_TRUE(found.contains(QStringLiteral("CAM-STORED"))) << "crowded out by made-up serials at its own address";
    EXPECT_FALSE(found.contains(QStringLiteral("SPOKEN-FOR"))) << "an answer from another address than it names";
}

// A discovery asked for while the address plan's commands go out (another camera's watchdog,
// run by the event loop in which each send waits a moment) is refused: the camera map and the
// plan stay the ones being worked on, and every command planned goes out.
TEST_F(AcamRig, AnExchangeAskedForWhileOneWaitsIsRefused)
{
    UDP_ACam_Client client;
    client.arpWaitMs = 20;
    client.forceIpWaitMs = 200;
    // Four probes of 20 ms fit a second on a quiet machine; a loaded one must not leave cameras out.
    client.planProbeBudgetMs = loadScaledMs(1000);
    // Five serials answering from one address of the station's subnet: four must move.
    const QString shared = QStringLiteral("198.18.0.50");
    auto answer = [&](const QString& serial) {
        QByteArray info(acam::kDeviceInfoSize, '\0');
        acam::putIp(info, acam::kOffRequester, stationIp(0));
        acam::putIp(info, acam::kOffIp, shared);
        acam::putIp(info, acam::kOffMask, QStringLiteral("255.255.255.0"));
        acam::putText(info, acam::kOffSerial, 32, serial.toLatin1());
        sockaddr_in source{};
        source.sin_family = AF_INET;
        source.sin_addr.s_addr = htonl(0xC6120032u);  // 198.18.0.50
        client.AnalysisRecvMessage(source, acam::commandHeader(acam::kDiscoveryAck, acam::kDeviceInfoSize) + info.toStdString());
    };
    QTimer::singleShot(0, [&] {
        for (int i = 0; i < 5; ++i) answer(QStringLiteral("CAM-%1").arg(i));
    });
    ASSERT_EQ(client.SendDiscover().size(), 5);
    bool nestedRan = false, busyInside = false;
    QMap<QString, QByteArray> nested{{QStringLiteral("untouched"), QByteArray()}};
    QTimer::singleShot(0, [&] {
        nestedRan = true;
        busyInside = client.busy();
        nested = client.SendDiscover();
        client.SendForceIp();
    });
    const QtMessageHandler was = qInstallMessageHandler(keepAcamLog);
    {
        QMutexLocker lock(&gAcamLogMutex);
        gAcamLog.clear();
    }
    client.SendForceIp();
    qInstallMessageHandler(was);
    ASSERT_TRUE(nestedRan) << "nothing ran while the commands went out";
    EXPECT_TRUE(busyInside);
    EXPECT_TRUE(nested.isEmpty());
    EXPECT_FALSE(client.busy());
    EXPECT_EQ(client.cameras.size(), 5) << "the camera map was emptied under the plan";
    QMutexLocker lock(&gAcamLogMutex);
    EXPECT_EQ(gAcamLog.filter(QStringLiteral("AppCli-Send(gvcp_cmd_forceip) by")).size(), 4) << gAcamLog.join('\n').toStdString();
    EXPECT_EQ(gAcamLog.filter(QStringLiteral("gvcp_cmd_discover) refused")).size(), 1);
    EXPECT_EQ(gAcamLog.filter(QStringLiteral("gvcp_cmd_forceip) refused")).size(), 1);
    EXPECT_TRUE(gAcamLog.filter(QStringLiteral("gvcp_cmd_discover) by")).isEmpty());
}

namespace {
// The nice value of every thread of process `pid` by the thread's name (from /proc: the fields
// after the name, which may hold blanks, are counted from its closing bracket).
QMultiMap<QString, int> threadNiceValues(qint64 pid)
{
    QMultiMap<QString, int> values;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile f(tasks.filePath(tid + QStringLiteral("/stat")));
        if (!f.open(QIODevice::ReadOnly)) continue;
        const QByteArray stat = f.readAll();
        const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        const int open = stat.indexOf('(');
        values.insert(QString::fromLatin1(stat.mid(open + 1, stat.lastIndexOf(')') - open - 1)),
                      fields.value(16).toInt());  // field 19 of the line, 16 after the state
    }
    return values;
}
} // namespace

// A real camera has a processor of its own: the simulated one serves its pictures from a thread of
// its own, and all its threads run ahead of ordinary programs, unless it is told to compete.
TEST_F(AcamRig, TheSimulatedCameraRunsAheadOfOrdinaryPrograms)
{
    for (bool share : {false, true}) {
        netnsrig::Background cam;
        ASSERT_TRUE(startCamera(cam, 0, QStringLiteral("198.18.0.9"), 24, QStringLiteral("CAM-NICE"),
                                share ? QStringList{"--share-cpu"} : QStringList{}))
            << cam.errorText().constData();
        const QMultiMap<QString, int> nice = threadNiceValues(cam.pid());
        EXPECT_TRUE(nice.contains(QStringLiteral("pictures"))) << "no thread of its own for the pictures";
        for (auto it = nice.cbegin(); it != nice.cend(); ++it)
            EXPECT_EQ(it.value(), share ? 0 : -10) << it.key().toStdString() << (share ? ": told to compete" : ": running ahead");
    }
}
