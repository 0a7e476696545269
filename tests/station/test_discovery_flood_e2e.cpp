// A flood of made-up camera answers while the station starts: the real station (factory settings
// of the working-directory template) on a private X server, one simulated network camera in the
// rig's first peer namespace and two hosts that broadcast 50,000 discovery answers between them
// under made-up serials, one beside the camera on its link and one on the station's other link:
// for the real camera's address, for their own (a camera that lies about who it is), for the
// station's, for loopback, multicast and broadcast addresses and for another subnet. With and without the real camera's serial stored, the real camera opens within a few
// seconds of the start, one view per address, no made-up camera is opened, and the flood costs
// the log and the station's memory only a bounded amount. And a flood from a camera's own host,
// under its own address, with two cameras' serials stored and both cameras lost while it lasts:
// the station lives, opens only the stored serials and has both cameras back soon after they are.
#include "app/languagetable.h"
#include "tests/support/eventwait.h"
#include "tests/support/netnsrig.h"
#include "tests/support/sqlitecli.h"
#include "tests/support/stationprocess.h"
#include "tests/support/tempworkdir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

static ::testing::Environment* const gGuard = ::testing::AddGlobalTestEnvironment(new NetnsGuard);

namespace {

const QString kLogDir = QStringLiteral("cnt_net/workspace/LOG");
const QString kSerials[2] = {QStringLiteral("SIMCAM0001"), QStringLiteral("SIMCAM0002")};
const QString& kSerial = kSerials[0];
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

// The station's log as it wrote it: a full log.txt goes aside under its time, and after a crash
// under "logFatal...", so every file of the folder counts, oldest first.
QByteArray stationLog(const TempWorkDir& wd)
{
    QByteArray all;
    const QDir dir(wd.file(kLogDir));
    for (const QFileInfo& f : dir.entryInfoList({QStringLiteral("*.txt")}, QDir::Files, QDir::Time | QDir::Reversed))
        all += wd.read(kLogDir + QLatin1Char('/') + f.fileName());
    return all;
}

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
    // Cameras lost during the flood: whether and when the station had them all again, from their
    // return.
    bool foundAgain = false;
    qint64 foundAgainMs = -1;
    bool floodOnWhenFound = false;  // the flood still ran when the station had them again
    int discoveriesWhileLost = 0;
    bool stationRan = false;  // the station still ran at the end
};

// Where the made-up answers come from: two lying hosts (one beside the real camera on its link,
// one on the station's other link), or the real camera's own host alone.
enum class Flood { None, TwoHosts, CameraHost };

struct Case {
    bool serialStored;  // the serials of the cameras are the station's stored ones
    Flood flood;
    int cameras;  // one in peer 0; a second one in peer 1
    // The cameras go away while the flood runs and come back while it still runs.
    bool loseCameras;
};

int discoveriesIn(const QByteArray& log) { return log.count("AppCli-Send(gvcp_cmd_discover)"); }

// One start of the station with its cameras and the flood the case asks for.
Started startOnce(const Case& c)
{
    Started r;
    TempWorkDir wd(true);
    for (int i = 0; c.serialStored && i < c.cameras; ++i) {
        if (sqliteRun(wd.file(QStringLiteral("SN.db")),
                      QStringLiteral("delete from sysparam where name='serialNB%1';"
                                     "insert into sysparam(name, value) values('serialNB%1', '%2');")
                          .arg(i)
                          .arg(kSerials[i])) != 0)
            return r;
    }
    // A camera says "picture sent twice" at the third picture the station asks for.
    QImage picture(64, 48, QImage::Format_Grayscale8);
    picture.fill(90);
    if (!picture.save(wd.file(QStringLiteral("netcam.png")))) return r;
    QStringList cameraCommands[2];
    netnsrig::Background cameras[2], back[2], flooders[2];
    for (int i = 0; i < c.cameras; ++i) {
        cameraCommands[i] = netnsrig::inPeer(
            i, {QStringLiteral(NETCAMUDP), "--ip", netnsrig::peerIp(i), "--serial", kSerials[i], "--image",
                wd.file(QStringLiteral("netcam.png")), "--width", "64", "--height", "48", "--channels", "1"});
        if (!cameras[i].start(cameraCommands[i], "netcamudp ready")) return r;
    }
    // The flooders: beside the camera on its link (an address of its own there) and on the
    // station's other link; or the camera's own host, under the camera's own address. Cameras lost
    // during the flood need the flood to outlast their loss and their return.
    const QString beside = QStringLiteral("198.18.0.200");
    const bool addBeside = c.flood == Flood::TwoHosts;
    if (addBeside && netnsrig::run(netnsrig::inPeer(0, {"ip", "addr", "add", beside + "/24", "dev", netnsrig::peerIf(0)})) != 0)
        return r;
    const int hosts = c.flood == Flood::TwoHosts ? 2 : c.flood == Flood::CameraHost ? 1 : 0;
    const QString seconds = c.loseCameras ? QStringLiteral("40") : QStringLiteral("12");
    for (int peer = 0; peer < hosts; ++peer) {
        const QString own = c.flood == Flood::CameraHost ? netnsrig::peerIp(0) : peer == 0 ? beside : netnsrig::peerIp(1);
        QStringList cmd = {"python3", "-u", "-c", QString::fromLatin1(kFlood), QString::number(kAnswers / hosts), seconds,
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
    // Each camera's third picture request: the station opened it and pulls its pictures. A
    // question on the way (how many cameras there are) is answered No.
    auto pictures = [&](netnsrig::Background* cams) {
        auto all = [&] {
            for (int i = 0; i < c.cameras; ++i)
                if (!cams[i].errorText().contains("picture sent twice")) return false;
            return true;
        };
        return waitFor(
                   [&] {
                       QCoreApplication::processEvents();
                       for (int i = 0; i < c.cameras; ++i) cams[i].waitForError(QByteArray());
                       if (all()) return true;
                       const QPoint at = stationprocess::controlAt(probe, no);
                       if (!at.isNull()) stationprocess::tap(at);
                       return station.state() != QProcess::Running;
                   },
                   60000) &&
               all() && station.state() == QProcess::Running;
    };
    r.opened = pictures(cameras);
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
    if (c.loseCameras && r.opened) {
        // Lost under the flood: the station looks for them (three discoveries, each from both of
        // its interfaces, with the made-up cameras at the flooded address to be moved), then they
        // come back.
        const int before = discoveriesIn(stationLog(wd));
        for (int i = 0; i < c.cameras; ++i) cameras[i].stop();
        waitFor([&] { return station.state() != QProcess::Running || discoveriesIn(stationLog(wd)) >= before + 6; },
                30000);
        r.discoveriesWhileLost = (discoveriesIn(stationLog(wd)) - before) / 2;
        const LoadClock t1;
        bool started = station.state() == QProcess::Running;
        for (int i = 0; started && i < c.cameras; ++i) started = back[i].start(cameraCommands[i], "netcamudp ready");
        if (started) {
            r.foundAgain = pictures(back);
            r.foundAgainMs = t1.elapsed();
            flooders[0].waitForError(QByteArray());
            r.floodOnWhenFound = !flooders[0].errorText().contains("flood done");
        }
    }
    if (hosts > 0) {
        r.floodDone = true;
        for (int peer = 0; peer < hosts; ++peer) r.floodDone = flooders[peer].waitForError("flood done") && r.floodDone;
    }
    r.cameras = QJsonDocument::fromJson(wd.read(QStringLiteral("cnt_net/config.json"))).object().value("camcount").toInt(-1);
    r.rssKb = residentKb(station.processId());
    r.stationRan = station.state() == QProcess::Running;
    r.log = stationLog(wd);
    r.logLines = r.log.count('\n');
    r.reactorsAtCamera = r.log.count(("TavCamera startReactor: " + netnsrig::peerIp(0)).toLatin1() + "\n");
    const int at = r.log.indexOf("cameras to open:");
    if (at >= 0) r.handedOn = r.log.mid(at + 16, r.log.indexOf('\n', at) - at - 16).trimmed();
    stationprocess::stop(station);
    for (netnsrig::Background& f : flooders) f.stop();
    for (netnsrig::Background& cam : cameras) cam.stop();
    for (netnsrig::Background& cam : back) cam.stop();
    if (addBeside) netnsrig::run(netnsrig::inPeer(0, {"ip", "addr", "del", beside + "/24", "dev", netnsrig::peerIf(0)}));
    return r;
}

}  // namespace

TEST(DiscoveryFlood, TheRealCameraOpensAndNoMadeUpOne)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "needs the test's private X server";
    ASSERT_EQ(netnsrig::peerCount(), 2) << "runs under scripts/netns-rig.sh --peers 2";
    const Started quiet = startOnce({false, Flood::None, 1, false});
    ASSERT_TRUE(quiet.opened) << quiet.log.constData();
    std::printf("without a flood: opened after %lld ms, %d log lines, %lld kB resident\n",
                static_cast<long long>(quiet.openedMs), quiet.logLines, static_cast<long long>(quiet.rssKb));
    for (bool stored : {false, true}) {
        SCOPED_TRACE(stored ? "the real serial stored" : "a fresh station");
        const Started r = startOnce({stored, Flood::TwoHosts, 1, false});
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

// The flood from a camera's own host, under its own address, with the serials stored, and the
// cameras lost while it lasts: each view's watchdog looks for its camera every second while each
// look waits for answers and for made-up cameras to take new addresses. The station lives through
// it, opens nothing but the stored serials, never at an empty address, and has the cameras back
// within seconds of their return.
TEST(DiscoveryFlood, FromACamerasOwnHostLostCamerasComeBack)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "needs the test's private X server";
    ASSERT_EQ(netnsrig::peerCount(), 2) << "runs under scripts/netns-rig.sh --peers 2";
    const Started r = startOnce({true, Flood::CameraHost, 2, true});
    std::printf("flood from a camera's host, serials stored: opened after %lld ms; lost, %d discoveries while away, "
                "back after %lld ms (flood still on: %s); %d cameras, %d log lines, %lld kB resident; handed on: %s\n",
                static_cast<long long>(r.openedMs), r.discoveriesWhileLost, static_cast<long long>(r.foundAgainMs),
                r.floodOnWhenFound ? "yes" : "no", r.cameras, r.logLines, static_cast<long long>(r.rssKb),
                r.handedOn.constData());
    const QByteArrayList addresses = {netnsrig::peerIp(0).toLatin1(), netnsrig::peerIp(1).toLatin1()};
    QByteArrayList reactors;
    for (const QByteArray& line : r.log.split('\n')) {
        // A crash report is logged at the critical level, with the stack after it.
        if (line.contains(" [E") || line.startsWith("[E") || line.contains("Tav camera") || line.contains("cameras to open") ||
            line.contains("lost") || line.contains("back:"))
            std::printf("  %s\n", line.constData());
        if (line.contains("TavCamera startReactor:")) reactors << line.mid(line.indexOf("startReactor:") + 13).trimmed();
    }
    ASSERT_TRUE(r.opened) << r.log.constData();
    EXPECT_FALSE(r.log.contains("crashed!!!----"));
    EXPECT_TRUE(r.stationRan) << "the station did not live through the flood";
    EXPECT_GE(r.discoveriesWhileLost, 3) << "the station was not looking for the cameras under the flood";
    ASSERT_TRUE(r.foundAgain);
    EXPECT_TRUE(r.floodOnWhenFound) << "the flood was over before the cameras were back";
    EXPECT_LE(r.foundAgainMs, 10000) << "the cameras came back late (on the LoadClock)";
    EXPECT_EQ(r.cameras, 2);
    // Every connection went to a real camera's address, none to an empty one, and every camera
    // opened was a stored serial at its own address.
    EXPECT_GE(reactors.size(), 4);
    for (const QByteArray& ip : reactors) EXPECT_TRUE(addresses.contains(ip)) << "a camera opened at \"" << ip.constData() << '"';
    // Each discovery sends once from each of the station's two interfaces and ends handing on what
    // it found before the next one begins: none ran inside another's wait.
    int sends = 0;
    for (const QByteArray& line : r.log.split('\n')) {
        if (line.contains("AppCli-Send(gvcp_cmd_discover) by")) {
            EXPECT_LE(++sends, 2) << "a discovery began inside another";
        }
        if (line.contains("AppCli: cameras to open:")) sends = 0;
        if (line.contains("Tav camera") && line.contains("opening at")) {
            EXPECT_TRUE(line.contains(("Tav camera " + kSerials[0] + " opening at " + addresses[0]).toLatin1()) ||
                        line.contains(("Tav camera " + kSerials[1] + " opening at " + addresses[1]).toLatin1()))
                << line.constData();
        }
    }
}
