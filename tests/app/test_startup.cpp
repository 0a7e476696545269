// The whole station started as a child process on a private X server, inside this test's own network
// namespace, in a temporary working directory with no output-bit device, no images and no camera.
// Its shell commands are only recorded.
#include "tests/support/eventwait.h"
#include "tests/support/sqlitecli.h"
#include "tests/support/stationprocess.h"
#include "tests/support/tempworkdir.h"
#include "tools/ioboard/simioboard.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QThread>

#include <gtest/gtest.h>

namespace {
const QString kLog = QStringLiteral("cnt_net/workspace/LOG/log.txt");

}

TEST(Startup, StationComesUpFullScreenAndStampsItsFiles)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "needs the test's private X server";
    // The laid-out working directory with its databases, but without the interface pictures.
    TempWorkDir wd(true);
    ASSERT_TRUE(QFile::exists(wd.file(QStringLiteral("PARAM.db"))));
    QDir(wd.file(QStringLiteral("images"))).removeRecursively();
    wd.write(QStringLiteral("cnt_net/config.json"),
             R"({"device_worknetfunc": false, "device_workvideo": false, "devicename": "press 7",
                 "serveraddr": "192.0.2.1", "serverport": "10432", "videoapp_dir": "./relay", "workspace": "./cnt_net/workspace"})");
    wd.write(kLog, "the previous run\n");

    QProcess station;
    QProcessEnvironment env = stationprocess::environment(wd);
    // The camera discovery client names the station by the processor's serial (else by the disk's
    // UUID through blkid): a serial here keeps the recorded commands to those networking gives.
    wd.write(QStringLiteral("cpuinfo"), "Serial : 5eed\n");
    env.insert(QStringLiteral("MOLDEYE_PROC_CPUINFO"), wd.file(QStringLiteral("cpuinfo")));
    // The simulated IO board on a pseudo-terminal, where the station looks for "ttyS0".
    SimIoBoard board(wd.file(QStringLiteral("ttyS0")));
    ASSERT_TRUE(board.plug());
    ASSERT_TRUE(stationprocess::start(station, QStringLiteral(MOLDEYE_BIN), wd, env));

    // Up once the log says so and its window covers the screen.
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QRect area = screen->geometry();
    QImage shot;
    // The station's window on top covers the screen (the views paint over the window's own
    // background, so the window is found by its geometry on the X server, not by its colour).
    auto coversScreen = [&] { return stationprocess::shownWindow().size() == area.size(); };
    // Without a camera the station asks full screen whether to clear the stored serial numbers;
    // the operator taps No (the box's right-hand button) until start-up goes on past the window
    // and stamps the agent configuration.
    const bool shown = waitFor(
        [&] {
            const bool stamped = wd.read(QStringLiteral("cnt_net/config.json")).contains("camcount");
            if (!stamped) stationprocess::tapStartQuestionNo(wd);
            return stamped && coversScreen();
        },
        60000);
    shot = screen->grabWindow(0).toImage();
    shot.save(QDir(qEnvironmentVariable("ME_BINARY_DIR")).filePath(QStringLiteral("startup-screen.png")));
    EXPECT_TRUE(shown) << "the main window does not cover the " << area.width() << "x" << area.height() << " screen";
    EXPECT_EQ(station.state(), QProcess::Running) << "the station did not stay up";

    // Log: the previous run's file was renamed before the first line was written.
    const QStringList lines = QString::fromUtf8(wd.read(kLog)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines[0], QString(57, QLatin1Char('*')));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("create newlog version 17.0.4.12 ")));
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("[I0 ")) && lines[2].endsWith(QStringLiteral(" :0] application 2.5.0  release")))
        << lines[2].toStdString();
    const QStringList rotated = QDir(wd.file(QStringLiteral("cnt_net/workspace/LOG")))
                                    .entryList({QStringLiteral("????????_??????*.txt")}, QDir::Files);
    ASSERT_EQ(rotated.size(), 1);
    EXPECT_EQ(wd.read(QStringLiteral("cnt_net/workspace/LOG/") + rotated[0]), QByteArray("the previous run\n"));

    // Agent configuration: stamped, every other key kept.
    const QJsonObject config = QJsonDocument::fromJson(wd.read(QStringLiteral("cnt_net/config.json"))).object();
    EXPECT_EQ(config.value(QStringLiteral("version")).toString(), QStringLiteral("17.0.4.12"));
    // The four simulated cameras stood in.
    EXPECT_EQ(config.value(QStringLiteral("camcount")).toInt(-1), 4);
    EXPECT_EQ(config.value(QStringLiteral("devicename")).toString(), QStringLiteral("press 7"));
    EXPECT_EQ(config.value(QStringLiteral("serveraddr")).toString(), QStringLiteral("192.0.2.1"));
    EXPECT_EQ(config.size(), 9);

    // The record holds the start-up row; every camera's folders are there.
    EXPECT_TRUE(sqlite(wd.file(QStringLiteral("RECORD.db")), QStringLiteral("select remarks from RECORD")).contains("4"))
        << "no start-up row naming the 4 cameras";
    for (int c = 1; c <= 4; ++c)
        EXPECT_TRUE(QDir(wd.file(QStringLiteral("alarmimage/camera%1/detect8/NG").arg(c))).exists()) << c;
    // The board is polled, and the clamp stays blocked: nothing has looked at the mould since the
    // start, so only a clean Mold pass may free it.
    EXPECT_TRUE(waitFor([&] { return !board.commands().empty(); }, 10000)) << "the board is never polled";
    EXPECT_TRUE(board.outputs() & 1u) << "outputs 0x" << std::hex << board.outputs();

    // Networking is off: the agent and the relay are stopped and nothing is started.
    EXPECT_EQ(wd.read(QStringLiteral("shell-commands.txt")), QByteArray("killall -9 netbeacon\nkillall -9 vidrelay\n"));

    stationprocess::stop(station);
}
