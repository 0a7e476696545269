// The whole program in a fresh working directory laid out by the install step: it finds its
// databases there and loads its settings record from them, which its log shows.
#include "tests/support/tempworkdir.h"
#include "tools/ioboard/simioboard.h"
#include "tests/support/eventwait.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

namespace {

TEST(MoldeyeStart, FreshWorkingDirectoryHoldsTheDatabasesAndTheRecordLoads)
{
    TempWorkDir dir(true);
    for (const char* file : {"PARAM.db", "SN.db", "RECORD.db", "RECORDNULL.db", "paraGroup/default/PARAM.db",
                             "paraGroup/default/SN.db"})
        ASSERT_TRUE(QFile::exists(file)) << file;

    QProcess moldeye;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("MOLDEYE_SHELL_DRYRUN", dir.file("shell.log"));  // nothing reaches the host
    env.insert("MOLDEYE_LED_DEVICE", dir.file("no-led"));
    env.insert("MOLDEYE_SERIAL_PREFIX", dir.file("no-ttyS"));  // never the machine's serial ports
    moldeye.setProcessEnvironment(env);
    moldeye.setWorkingDirectory(dir.path());
    moldeye.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    moldeye.start(qEnvironmentVariable("ME_BINARY_DIR") + "/app/moldeye", QStringList());
    ASSERT_TRUE(processStarted(moldeye, 5000));

    QByteArray log;
    LoadClock clock;
    while (!log.contains("system parameters loaded") && !clock.hasPassed(30000)) {
        if (processFinished(moldeye, 100)) break;  // it must keep running
        log = dir.read("cnt_net/workspace/LOG/log.txt");
    }
    const bool running = moldeye.state() == QProcess::Running;
    moldeye.terminate();
    if (!processFinished(moldeye, 5000)) moldeye.kill();
    processFinished(moldeye, 5000);

    EXPECT_TRUE(running) << "moldeye ended early";
    EXPECT_TRUE(log.contains("system parameters loaded: machine kind 0, 2 passes")) << log.toStdString();
    EXPECT_FALSE(dir.read("shell.log").contains("reboot")) << dir.read("shell.log").toStdString();
}

TEST(MoldeyeStart, ASecondStationInTheSameFolderSaysSoAndLeaves)
{
    TempWorkDir dir(true);
    // The IO board on a pseudo-terminal where both stations look for port 0.
    SimIoBoard board(dir.file("ttyS0"));
    ASSERT_TRUE(board.plug());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("MOLDEYE_SHELL_DRYRUN", dir.file("shell.log"));
    env.insert("MOLDEYE_LED_DEVICE", dir.file("no-led"));
    env.insert("MOLDEYE_SERIAL_PREFIX", dir.file("ttyS"));
    const QString program = qEnvironmentVariable("ME_BINARY_DIR") + "/app/moldeye";
    QProcess first, second;
    for (QProcess* p : {&first, &second}) {
        p->setProcessEnvironment(env);
        p->setWorkingDirectory(dir.path());
    }
    first.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    first.start(program, QStringList());
    ASSERT_TRUE(processStarted(first, 5000));
    QByteArray log;
    LoadClock clock;
    while (!log.contains("system parameters loaded") && !clock.hasPassed(30000)) {
        if (processFinished(first, 100)) break;
        log = dir.read("cnt_net/workspace/LOG/log.txt");
    }
    ASSERT_EQ(first.state(), QProcess::Running);
    // The first station has the board's port open (it opens it before it asks anything).
    clock.restart();
    while (board.opens() == 0 && !clock.hasPassed(30000) && !processFinished(first, 20)) {
    }
    const int opensOfTheFirst = board.opens();

    second.start(program, QStringList());
    ASSERT_TRUE(processStarted(second, 5000));
    const bool ended = processFinished(second, 20000);
    const QByteArray said = second.readAllStandardError();
    const bool firstRunning = first.state() == QProcess::Running;
    first.terminate();
    if (!processFinished(first, 5000)) first.kill();
    processFinished(first, 5000);
    if (!ended) {
        second.kill();
        processFinished(second, 5000);
    }

    // The second station left before it opened the board's port.
    ASSERT_GE(opensOfTheFirst, 1) << "the first station did not open the IO board";
    EXPECT_EQ(board.opens(), opensOfTheFirst) << "the second station opened the IO board";
    ASSERT_TRUE(ended) << "the second station kept running";
    EXPECT_NE(second.exitCode(), 0);
    EXPECT_TRUE(said.contains("another station is running in " + QFile::encodeName(dir.path()))) << said.toStdString();
    EXPECT_TRUE(firstRunning);
    // The first station's log was not rotated away by the second.
    EXPECT_TRUE(dir.read("cnt_net/workspace/LOG/log.txt").startsWith(log.left(200)));
}

}  // namespace
