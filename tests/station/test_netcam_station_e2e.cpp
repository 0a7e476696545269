// The whole station with two simulated network cameras in the rig's peer namespaces, serving
// textured mould pictures, on a private X server: it finds and opens both through discovery, shows
// their live pictures, and the simulated IO board on a pty drives moulding cycles: one with a clean
// mould (both cameras OK), one with a part stuck in the mould seen by camera 2 (NG alarm stop).
// The stand-in agent listens beside it: the heartbeats tell it the station's state as it goes.
#include "tests/support/eventwait.h"
#include "tests/support/netnsrig.h"
#include "tests/support/sqlitecli.h"
#include "tests/support/standinagentprocess.h"
#include "tests/support/stationprocess.h"
#include "tests/support/tempworkdir.h"
#include "tools/ioboard/simioboard.h"

#include <QDir>
#include <QElapsedTimer>
#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPixmap>
#include <QProcess>
#include <QScreen>

#include <gtest/gtest.h>
#include <cmath>

static ::testing::Environment* const gGuard = ::testing::AddGlobalTestEnvironment(new NetnsGuard);

namespace {
const QString kLog = QStringLiteral("cnt_net/workspace/LOG/log.txt");

// Pixels of one colour in a view (left or right half of the screen), between the title line and
// the status line: where the ROIs are drawn.
// In the NG alarm stop the views share what the ROI page's column (240 pixels, at the right) leaves.
int pixelsOf(const QImage& shot, int half, QRgb colour, bool alarmStop = false)
{
    int n = 0;
    const int w = (shot.width() - (alarmStop ? 240 : 0)) / 2;
    for (int y = 70; y < shot.height() - 90; ++y)
        for (int x = half * w; x < (half + 1) * w; ++x)
            if ((shot.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF)) ++n;
    return n;
}

// Grey spread in the middle of a view: a live mould picture has grain, an empty view has none.
double spreadOf(const QImage& shot, int half)
{
    const int w = shot.width() / 2;
    double sum = 0, sum2 = 0;
    int n = 0;
    for (int y = shot.height() / 3; y < 2 * shot.height() / 3; y += 2)
        for (int x = half * w + w / 3; x < half * w + 2 * w / 3; x += 2) {
            const double g = qGray(shot.pixel(x, y));
            sum += g, sum2 += g * g, ++n;
        }
    const double mean = sum / n;
    return std::sqrt(std::max(0.0, sum2 / n - mean * mean));
}

int run(const QString& program, const QStringList& args, const QString& dir)
{
    QProcess p;
    p.setWorkingDirectory(dir);
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start(program, args);
    return processFinished(p, 30000) ? p.exitCode() : -1;
}

// What the station's heartbeats told the agent of its state, in the order they came.
QStringList statesTold(const StandInAgentProcess& agent)
{
    QStringList told;
    for (const QJsonObject& r : agent.requests(QStringLiteral("/inline/bymain/heartbeat")))
        told << QJsonDocument::fromJson(r.value(QStringLiteral("body")).toString().toUtf8())
                    .object()
                    .value(QStringLiteral("deviceState"))
                    .toString();
    return told;
}
}  // namespace

TEST(NetcamStation, ShowsBothCamerasAndCatchesAStuckPartDrivenByTheBoard)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "needs the test's private X server";
    ASSERT_EQ(netnsrig::peerCount(), 2) << "runs under scripts/netns-rig.sh --peers 2";
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QRect area = screen->geometry();

    TempWorkDir wd(true);
    // The station stamps the camera count into the agent configuration once its cameras are open.
    // Networking on, video off: the station links up with the stand-in agent below.
    wd.write(QStringLiteral("cnt_net/config.json"),
             R"({"device_worknetfunc": true, "device_workvideo": false, "devicename": "press 7",
                 "serveraddr": "192.0.2.1", "serverport": "10432", "videoapp_dir": "./relay", "workspace": "./cnt_net/workspace"})");
    const QString pics = wd.file(QStringLiteral("pics"));
    ASSERT_TRUE(QDir().mkpath(pics));
    ASSERT_EQ(run(QStringLiteral(MOULDPICS), {pics}, wd.path()), 0);
    // Templates and two defect ROIs on each camera's mould-cavity pass, as the run command sets them.
    ASSERT_EQ(run(QStringLiteral("bash"),
                  {QStringLiteral("-c"), QStringLiteral("source \"$ME_SOURCE_DIR/scripts/simpeers.sh\" && sim_station_setup pics %1 %2 2")
                                             .arg(area.width())
                                             .arg(area.height())},
                  wd.path()),
              0);

    // The cameras, each in its peer namespace, showing ./netcam-<i>.png.
    netnsrig::Background cams[2];
    auto show = [&](int cam, const QString& picture) {
        const QString target = wd.file(QStringLiteral("netcam-%1.png").arg(cam));
        QFile::remove(target + ".new");
        return QFile::copy(QDir(pics).filePath(picture), target + ".new") && std::rename(qPrintable(target + ".new"), qPrintable(target)) == 0;
    };
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(show(i, QStringLiteral("good-1.png")));
        ASSERT_TRUE(cams[i].start(netnsrig::inPeer(i, {QStringLiteral(NETCAMUDP), "--ip", netnsrig::peerIp(i), "--serial",
                                                       QStringLiteral("SIMCAM000%1").arg(i + 1), "--mac", QString::number(i + 1),
                                                       "--image", wd.file(QStringLiteral("netcam-%1.png").arg(i)), "--width",
                                                       "640", "--height", "480", "--channels", "1"}),
                                  "netcamudp ready"))
            << cams[i].errorText().constData();
    }
    SimIoBoard board(wd.file(QStringLiteral("ttyS0")));
    ASSERT_TRUE(board.plug());

    // The agent on a loopback port of its own; the station's start of the real one is only recorded.
    StandInAgentProcess agent(wd.path());
    ASSERT_TRUE(agent.start(0, {}, 10000)) << "the stand-in agent does not listen";
    QProcessEnvironment env = stationprocess::environment(wd);
    env.insert(QStringLiteral("MOLDEYE_AGENT_PORT"), QString::number(agent.port()));

    QProcess station;
    ASSERT_TRUE(stationprocess::start(station, QStringLiteral(MOLDEYE_BIN), wd, env));

    // Both cameras found through discovery and opened: the agent configuration counts two.
    ASSERT_TRUE(waitFor([&] { return wd.read(QStringLiteral("cnt_net/config.json")).contains("camcount"); }, 60000));
    EXPECT_EQ(QJsonDocument::fromJson(wd.read(QStringLiteral("cnt_net/config.json"))).object().value("camcount").toInt(), 2);
    const QByteArray log = wd.read(kLog);
    EXPECT_TRUE(log.contains("\"SIMCAM0001\" \"198.18.0.2\"")) << log.constData();
    EXPECT_TRUE(log.contains("\"SIMCAM0002\" \"198.18.1.2\""));
    EXPECT_TRUE(log.contains("TavCamera startReactor: 198.18.0.2"));
    EXPECT_TRUE(log.contains("TavCamera startReactor: 198.18.1.2"));

    // Live pictures in both views.
    QImage shot;
    const QString shots = qEnvironmentVariable("ME_BINARY_DIR");
    const bool live = waitFor(
        [&] {
            shot = screen->grabWindow(0).toImage();
            return spreadOf(shot, 0) > 8 && spreadOf(shot, 1) > 8;
        },
        15000);
    shot.save(QDir(shots).filePath(QStringLiteral("netcam-station-live.png")));
    ASSERT_TRUE(live) << "views not live: spread " << spreadOf(shot, 0) << " / " << spreadOf(shot, 1);
    // Detecting, the pictures live: a heartbeat (one every 3 s) says the station runs.
    EXPECT_TRUE(waitFor([&] { return statesTold(agent).contains(QStringLiteral("运行中")); }, 20000))
        << "heartbeats told: " << statesTold(agent).join(QLatin1Char(',')).toStdString();

    // A clean mould: the mould opens, both cameras judge OK and the views show their ROIs green.
    auto picturesSent = [&](int cam) {
        QCoreApplication::processEvents();
        cams[cam].waitForError(QByteArray());  // takes what the camera has written so far
        return cams[cam].errorText().count("picture sent twice");
    };
    auto cycleWith = [&](const QString& first, const QString& second) {
        const int before[2] = {picturesSent(0), picturesSent(1)};
        if (!show(0, first) || !show(1, second)) return false;
        // Each camera takes its new picture and has sent it twice before the mould opens.
        if (!waitFor([&] { return picturesSent(0) > before[0] && picturesSent(1) > before[1]; }, 20000))
            return false;
        board.setInputs(1);  // mould open end
        return true;
    };
    ASSERT_TRUE(cycleWith(QStringLiteral("good-2.png"), QStringLiteral("good-3.png")));
    const bool ok = waitFor(
        [&] {
            shot = screen->grabWindow(0).toImage();
            return pixelsOf(shot, 0, qRgb(0, 255, 0)) > 500 && pixelsOf(shot, 1, qRgb(0, 255, 0)) > 500;
        },
        10000);
    shot.save(QDir(shots).filePath(QStringLiteral("netcam-station-ok.png")));
    EXPECT_TRUE(ok) << "no OK result shown";
    EXPECT_EQ(pixelsOf(shot, 0, qRgb(255, 0, 0)) + pixelsOf(shot, 1, qRgb(255, 0, 0)), 0);
    // The alarm output is active low as shipped (its initial state 1): bit 2 set is no alarm.
    EXPECT_EQ(board.outputs() & 5u, 4u) << "clamp allowed, no alarm after a clean mould: outputs 0x" << std::hex << board.outputs();
    // The station has read the board's inputs as they are now: it polled them a few times more.
    auto inputsRead = [&] {
        const int polls = board.count(2);
        return waitFor([&] { return board.count(2) >= polls + 3; }, 10000);
    };
    board.setInputs(9);  // ejector back
    ASSERT_TRUE(inputsRead());
    board.setInputs(0);  // the mould closes
    ASSERT_TRUE(inputsRead());

    // A part stuck in the mould seen by camera 2: NG alarm stop, camera 2's ROI red, the alarm on.
    const int toldBefore = statesTold(agent).size();
    ASSERT_TRUE(cycleWith(QStringLiteral("good-2.png"), QStringLiteral("stuck-1.png")));
    const bool ng = waitFor(
        [&] {
            shot = screen->grabWindow(0).toImage();
            return pixelsOf(shot, 1, qRgb(255, 0, 0), true) > 500;
        },
        10000);
    shot.save(QDir(shots).filePath(QStringLiteral("netcam-station-ng.png")));
    EXPECT_TRUE(ng) << "no NG shown for camera 2";
    EXPECT_EQ(pixelsOf(shot, 0, qRgb(255, 0, 0), true), 0) << "camera 1 saw a clean mould";
    EXPECT_TRUE(waitFor([&] { return (board.outputs() & 5u) == 1u; }, 10000))
        << "alarm on and clamp blocked: outputs 0x" << std::hex << board.outputs();
    EXPECT_EQ(sqlite(wd.file(QStringLiteral("RECORD.db")), QStringLiteral("select count(*) from RECORD")), QStringLiteral("2"))
        << "the start-up row and one alarm row; the record holds:\n"
        << sqlite(wd.file(QStringLiteral("RECORD.db")), QStringLiteral("select * from RECORD")).toStdString()
        << "\nthe station's log:\n" << wd.read(kLog).constData();
    // The stop stands until the operator lifts it: the next heartbeats tell the agent of it.
    EXPECT_TRUE(waitFor([&] { return statesTold(agent).mid(toldBefore).contains(QStringLiteral("检测完毕NG")); }, 20000))
        << "heartbeats told: " << statesTold(agent).join(QLatin1Char(',')).toStdString();
    EXPECT_FALSE(statesTold(agent).contains(QStringLiteral("UNKNOW"))) << statesTold(agent).join(QLatin1Char(',')).toStdString();

    EXPECT_EQ(station.state(), QProcess::Running);
    stationprocess::stop(station);
}
