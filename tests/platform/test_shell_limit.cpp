// A command that never ends must not freeze the station: the real runner stops it at its limit,
// says so in the log, and the GUI thread is back in its event loop right after.
#include "platform/shellrunner.h"
#include "tests/support/eventwait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>

#include <unistd.h>

namespace {
QStringList gLog;
void collect(QtMsgType, const QMessageLogContext&, const QString& text) { gLog << text; }

bool anyProcessWith(const QString& argument)
{
    QProcess pgrep;
    pgrep.start(QStringLiteral("pgrep"), {QStringLiteral("-f"), argument});
    processFinished(pgrep, 30000);
    return pgrep.exitCode() == 0;
}
}  // namespace

TEST(ShellLimit, CopyAndArchiveCommandsGetTheLongLimit)
{
    struct Case { const char* command; bool longOne; } cases[] = {
        {"cp -r ./cnt_net/workspace/LOG /mnt/", true},
        {"tar czf /mnt/log.tgz LOG", true},
        {"cd /mnt && tar xf update.tar", true},
        {"sync", true},
        {"mv -f a /mnt/b", true},
        {"./tsc", true},
        {"zip -r x.zip d", true},
        {"blkid", false},
        {"mount '/dev/sdb1' /mnt", false},
        {"umount /mnt", false},
        {"killall -9 netbeacon", false},
        {"echo 0 > '/sys/class/backlight/intel_backlight/bl_power'", false},
        {"ipcrm -m 5", false},
        {"synclient", false},
        {"tsc", false},
    };
    SystemShellRunner real(100, 5000);
    for (const Case& c : cases) {
        EXPECT_EQ(ShellRunner::needsLongLimit(QLatin1String(c.command)), c.longOne) << c.command;
        EXPECT_EQ(real.limitMs(QLatin1String(c.command)), c.longOne ? 5000 : 100) << c.command;
    }
}

TEST(ShellLimit, ACommandThatNeverEndsIsStoppedAtItsLimitAndTheEventLoopGoesOn)
{
    // The runner's own limit, stretched on a busy machine: bash's start alone once took 4.8 s on two
    // cores with other work, and a command that does not start within its limit takes another path.
    const int limit = loadScaledMs(400);
    SystemShellRunner real(limit, 60000);
    // A pipeline: the stop must reach the sleep too, not only bash.
    const QString marker = QStringLiteral("1000.%1").arg(::getpid());
    const QString command = QStringLiteral("sleep %1 | cat").arg(marker);

    // Event-loop probe: a 10 ms timer; the largest gap between its ticks is how long the GUI
    // thread stood still (on the LoadClock: a busy machine may hold any thread for a while).
    QTimer probe;
    LoadClock sinceTick;
    qint64 largestGap = 0;
    int ticks = 0;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        if (ticks++ > 0) largestGap = qMax(largestGap, sinceTick.elapsed());
        sinceTick.restart();
    });
    probe.start(10);

    int status = 0;
    qint64 took = 0, tookQuiet = 0;
    for (const bool capture : {false, true}) {
        bool returned = false;
        QTimer::singleShot(50, [&] {
            gLog.clear();
            const QtMessageHandler old = qInstallMessageHandler(collect);
            QElapsedTimer t;
            t.start();
            const LoadClock quiet;
            QByteArray out;
            status = capture ? real.capture(command, &out) : real.run(command);
            took = t.elapsed();
            tookQuiet = quiet.elapsed();
            qInstallMessageHandler(old);
            returned = true;
        });
        // The loop turns on after the stop; a busy machine may start the command late or take long
        // to stop it, so the checks also wait for the call to return.
        QElapsedTimer wait;
        wait.start();
        const LoadClock bound;
        while ((!returned || wait.elapsed() < limit + 700) && !bound.hasPassed(limit + 5000))
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        ASSERT_TRUE(returned) << "capture " << capture << ": the call never returned";

        std::cout << (capture ? "capture" : "run") << ": returned after " << took << " ms (limit " << limit << ")\n";
        EXPECT_EQ(status, -1) << "capture " << capture;
        EXPECT_GE(took, limit - 20) << "capture " << capture;
        EXPECT_LT(tookQuiet, limit + 1000) << "capture " << capture << ", on the LoadClock";
        ASSERT_EQ(gLog.size(), 1) << "capture " << capture << ": " << qPrintable(gLog.join(QStringLiteral(" | ")));
        EXPECT_TRUE(gLog[0].contains(QStringLiteral("stopped after %1 ms").arg(limit))) << qPrintable(gLog[0]);
        EXPECT_TRUE(gLog[0].contains(command)) << qPrintable(gLog[0]);
        // Killed, the sleep still has to be given a core to end: on a busy machine that is not at once.
        EXPECT_TRUE(waitFor([&] { return !anyProcessWith(QStringLiteral("sleep ") + marker); }, 2000))
            << "the pipeline's sleep outlived its stop";
    }
    std::cout << "event loop: " << ticks << " ticks, largest gap " << largestGap << " ms\n";
    // The loop turns while the command runs; on a busy machine each turn may wait for a core.
    EXPECT_GT(ticks, 20 / std::max(1, loadScaledMs(1000) / 1000));
    EXPECT_LT(largestGap, limit + 1000) << "on the LoadClock";
}

TEST(ShellLimit, ACommandWithinItsLimitReportsAsBefore)
{
    SystemShellRunner real(5000, 5000);
    QByteArray out;
    EXPECT_EQ(real.capture(QStringLiteral("printf abc; exit 3"), &out), 3);
    EXPECT_EQ(out, QByteArray("abc"));
    EXPECT_EQ(real.run(QStringLiteral("exit 0")), 0);
}
