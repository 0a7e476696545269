// A flood of made-up camera answers while the station starts: the real station (factory settings
// of the working-directory template) on a private X server, one simulated network camera in the
// rig's first peer namespace and two hosts that broadcast 50,000 discovery answers between them
// under made-up serials, one beside the camera on its link and one on the station's other link:
// for the real camera's address, for their own (a camera that lies about who it is), for the
// station's, for loopback, multicast and broadcast addresses and for another subnet. With and without the real camera's serial stored, the real camera opens within a few
// seconds of the start, one view per address, no made-up camera is opened, and the flood costs
// the log and the station's memory only a bounded amount.
#include "app/languagetable.h"
#include "tests/support/eventwait.h"
#include "tests/support/netnsrig.h"
#include "tests/support/sqlitecli.h"
#include "tests/support/stationprocess.h"
#include "tests/support/tempworkdir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

static ::testing::Environment* const gGuard = ::testing::AddGlobalTestEnvironment(new NetnsGuard);

namespace {

const QString kLog = QStringLiteral("cnt_net/workspace/LOG/log.txt");
const QString kSerial = QStringLiteral("SIMCAM0001");
constexpr int kRowNo = 123;  // the factory language is Simplified Chinese
constexpr int kAnswers = 50000;

qint64 steadyMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Discovery answers in bursts of 50 spread evenly over the given seconds, from the host's address,
// each under a serial of its own and naming one of the addresses in turn; the requester field
// names the station's side of the link, as an answer to the station's discovery would.
const char kFlood[] = R"(
import socket, sys, time
total, seconds, dev, own, station, prefix = int(sys.argv[1]), float(sys.argv[2]), sys.argv[3], sys.argv[4], sys.argv[5], sys.argv[6]
claims = sys.argv[7:]
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
s.setsockopt(socket.SOL_SOCKET, socket.SO_BINDTODEVICE, dev.encode())
s.bind((own, 0))
print("flood started", file=sys.stderr, flush=True)
per = 50
bursts = total // per
sent = 0
for b in range(bursts):
    for i in range(per):
        info = bytearray(216)
        info[8:12] = socket.inet_aton(station)
        info[12:16] = socket.inet_aton(claims[(b * per + i) % len(claims)])
        info[16:20] = bytes([255, 255, 255, 0])
        info[56:63] = b"LIAR-01"
        serial = ("%s%03d%03d" % (prefix, b, i)).encode()
        info[168:168 + len(serial)] = serial
        try:
            s.sendto(bytes([0, 0, 0, 3, 0, 216, 0, 1]) + bytes(info), ("255.255.255.255", 10400))
            sent += 1
        except OSError:
            pass
    time.sleep(seconds / bursts)
print("flood done", sent, file=sys.stderr, flush=True)
)";

qint64 residentKb(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

struct Started {
    bool opened = false;
    qint64 openedMs = -1;  // from the station's start to the camera's third picture request
    qint64 openedQuietMs = -1;  // the same on the LoadClock
    int cameras = -1;      // views the station opened
    int reactorsAtCamera = 0;  // connections the station opened to the real camera's address
    QByteArray handedOn;       // what discovery handed the station: "serial address, ..."
    bool floodDone = false;
    int logLines = 0;
    qint64 rssKb = -1;
    QByteArray log;
};

// One start of the station with the camera in peer 0 and, when asked, the flood from peer 1.
Started startOnce(bool serialStored, bool flood)
{
    Started r;
    TempWorkDir wd(true);
    if (serialStored &&
        sqliteRun(wd.file(QStringLiteral("SN.db")),
                  QStringLiteral("delete from sysparam where name='serialNB0';"
                                 "insert into sysparam(name, value) values('serialNB0', '%1');")
                      .arg(kSerial)) != 0)
        return r;
    // The camera says "picture sent twice" at the third picture the station asks for.
    QImage picture(64, 48, QImage::Format_Grayscale8);
    picture.fill(90);
    if (!picture.save(wd.file(QStringLiteral("netcam.png")))) return r;
    netnsrig::Background camera, flooders[2];
    if (!camera.start(netnsrig::inPeer(0, {QStringLiteral(NETCAMUDP), "--ip", netnsrig::peerIp(0), "--serial", kSerial,
                                           "--image", wd.file(QStringLiteral("netcam.png")), "--width", "64", "--height",
                                           "48", "--channels", "1"}),
                      "netcamudp ready"))
        return r;
    // The flooders: beside the camera on its link (an address of its own there), and on the
    // station's other link.
    const QString beside = QStringLiteral("198.18.0.200");
    if (flood && netnsrig::run(netnsrig::inPeer(0, {"ip", "addr", "add", beside + "/24", "dev", netnsrig::peerIf(0)})) != 0)
        return r;
    for (int peer = 0; flood && peer < 2; ++peer) {
        const QString own = peer == 0 ? beside : netnsrig::peerIp(1);
        QStringList cmd = {"python3", "-u", "-c", QString::fromLatin1(kFlood), QString::number(kAnswers / 2), "12",
                           netnsrig::peerIf(peer), own, netnsrig::stationIp(peer), QStringLiteral("FAKE%1").arg(peer)};
        cmd << netnsrig::peerIp(0) << own << netnsrig::stationIp(peer) << "127.0.0.1" << "224.0.0.1" << "255.255.255.255"
            << "0.0.0.0" << "10.9.0.7";
        if (!flooders[peer].start(netnsrig::inPeer(peer, cmd), "flood started")) return r;
    }
    QProcess station;
    const qint64 t0 = steadyMs();
    const LoadClock sinceStart;
    if (!stationprocess::start(station, QStringLiteral(MOLDEYE_BIN), wd, stationprocess::environment(wd))) return r;
    const QString probe = stationprocess::probeDir(wd);
    const QString no = LanguageTable[kRowNo * kLanguageCount + kLangSimplifiedChinese].trimmed();
    // The camera's third picture request: the station opened it and pulls its pictures. A question
    // on the way (how many cameras there are) is answered No.
    r.opened = waitFor(
        [&] {
            QCoreApplication::processEvents();
            camera.waitForError(QByteArray());
            if (camera.errorText().contains("picture sent twice")) return true;
            const QPoint at = stationprocess::controlAt(probe, no);
            if (!at.isNull()) stationprocess::tap(at);
            return station.state() != QProcess::Running;
        },
        60000) &&
                   station.state() == QProcess::Running;
    r.openedMs = steadyMs() - t0;
    r.openedQuietMs = sinceStart.elapsed();
    // The views are made and counted once every camera was tried.
    waitFor(
        [&] {
            const QPoint at = stationprocess::controlAt(probe, no);
            if (!at.isNull()) stationprocess::tap(at);
            return wd.read(QStringLiteral("cnt_net/config.json")).contains("camcount");
        },
        60000);
    if (flood) r.floodDone = flooders[0].waitForError("flood done") && flooders[1].waitForError("flood done");
    r.cameras = QJsonDocument::fromJson(wd.read(QStringLiteral("cnt_net/config.json"))).object().value("camcount").toInt(-1);
    r.rssKb = residentKb(station.processId());
    r.log = wd.read(kLog);
    r.logLines = r.log.count('\n');
    r.reactorsAtCamera = r.log.count(("TavCamera startReactor: " + netnsrig::peerIp(0)).toLatin1() + "\n");
    const int at = r.log.indexOf("cameras to open:");
    if (at >= 0) r.handedOn = r.log.mid(at + 16, r.log.indexOf('\n', at) - at - 16).trimmed();
    stationprocess::stop(station);
    for (netnsrig::Background& f : flooders) f.stop();
    camera.stop();
    if (flood) netnsrig::run(netnsrig::inPeer(0, {"ip", "addr", "del", beside + "/24", "dev", netnsrig::peerIf(0)}));
    return r;
}

}  // namespace

TEST(DiscoveryFlood, TheRealCameraOpensAndNoMadeUpOne)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "needs the test's private X server";
    ASSERT_EQ(netnsrig::peerCount(), 2) << "runs under scripts/netns-rig.sh --peers 2";
    const Started quiet = startOnce(false, false);
    ASSERT_TRUE(quiet.opened) << quiet.log.constData();
    std::printf("without a flood: opened after %lld ms, %d log lines, %lld kB resident\n",
                static_cast<long long>(quiet.openedMs), quiet.logLines, static_cast<long long>(quiet.rssKb));
    for (bool stored : {false, true}) {
        SCOPED_TRACE(stored ? "the real serial stored" : "a fresh station");
        const Started r = startOnce(stored, true);
        std::printf("flood, %s: opened after %lld ms, %d cameras, %d log lines, %lld kB resident; handed on: %s\n",
                    stored ? "serial stored" : "fresh station", static_cast<long long>(r.openedMs), r.cameras,
                    r.logLines, static_cast<long long>(r.rssKb), r.handedOn.constData());
        for (const QByteArray& line : r.log.split('\n'))
            if (line.contains("AppCli:") || line.contains("AppCli-ForceIp:")) std::printf("  %s\n", line.constData());
        ASSERT_TRUE(r.opened) << r.log.constData();
        EXPECT_TRUE(r.floodDone);
        EXPECT_LE(r.openedQuietMs, 5000) << "the real camera opened late (on the LoadClock)";
        EXPECT_EQ(r.cameras, 1) << "one camera, one view: " << r.log.constData();
        EXPECT_EQ(r.reactorsAtCamera, 1) << "the real camera's address opened more than once";
        // The real camera's address went to the real camera; the made-up cameras handed on (one at
        // each lying host's own address) were not opened: one view in all.
        EXPECT_TRUE(r.handedOn.contains((kSerial + " " + netnsrig::peerIp(0)).toLatin1())) << r.handedOn.constData();
        EXPECT_LE(r.handedOn.count(','), 2) << r.handedOn.constData();
        // The flood reached the station while it looked for its cameras (a made-up camera of a
        // lying host was handed on), and its answers cost a few lines a second. Which host's made-up
        // camera gets through the flood is not the station's to choose: at load 40 the host beside
        // the real camera once had none handed on, the other host's was.
        EXPECT_TRUE(r.handedOn.contains(" 198.18.0.200") || r.handedOn.contains(QByteArray(" ") + netnsrig::peerIp(1).toLatin1()))
            << "the flood was not there: " << r.handedOn.constData();
        EXPECT_TRUE(r.log.contains("not from the address it names") || r.log.contains("acknowledgements not logged"))
            << "the flood never reached the station";
        EXPECT_LE(r.logLines, quiet.logLines + 2000);
        EXPECT_LE(r.rssKb, quiet.rssKb + 32 * 1024);
    }
}
