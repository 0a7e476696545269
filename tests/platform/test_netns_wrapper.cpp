// The namespace wrapper is what keeps a station tried on this machine away from the host: its
// shell commands are recorded unless a real run is asked for, and a kill by name inside it can
// never reach a process outside. Starts the wrapper itself, one namespace further in.
#include "tests/support/eventwait.h"
#include "tests/support/tempworkdir.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

#include <unistd.h>

namespace {
QString wrapper() { return qEnvironmentVariable("ME_SOURCE_DIR") + QStringLiteral("/scripts/netns-run.sh"); }

struct Result {
    int status = -1;
    QByteArray out;
};

Result runWrapped(const QStringList& command, const QProcessEnvironment& env, const QString& dir)
{
    // The test itself runs in a namespace of the wrapper: what it starts must make one of its own.
    QProcessEnvironment inner = env;
    for (const char* name : {"MOLDEYE_IN_NETNS", "MOLDEYE_OUTER_NETNS", "MOLDEYE_HOST_NETNS"})
        inner.remove(QLatin1String(name));
    QProcess p;
    p.setProcessEnvironment(inner);
    p.setWorkingDirectory(dir);
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.start(QStringLiteral("bash"), QStringList{wrapper()} + command);
    Result r;
    // Each run makes its namespaces and fence anew: seconds when a dozen tests start at once on a busy machine.
    if (!processFinished(p, 20000)) {
        p.kill();
        processFinished(p, 30000);
        return r;
    }
    r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput().trimmed();
    return r;
}
// A harmless process of our own (a copy of sleep) under a name nothing else on the machine carries;
// empty when it cannot be made.
QString makeProbe(const TempWorkDir& dir, const QString& name)
{
    const QString probe = dir.file(name);
    if (!QFile::copy(QStringLiteral("/bin/sleep"), probe)) return QString();
    QFile::setPermissions(probe, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    return probe;
}
}  // namespace

TEST(NetnsWrapper, RecordsShellCommandsUnlessARealRunIsAsked)
{
    TempWorkDir dir;
    struct Case {
        const char* dryRun;   // nullptr: unset
        const char* real;     // MOLDEYE_RUN_REAL, nullptr: unset
        QString expected;     // MOLDEYE_SHELL_DRYRUN seen by the command
        bool ledMoved;        // the lamp device leads nowhere (every run but a real one)
    } cases[] = {
        {nullptr, nullptr, dir.file(QStringLiteral("shell-commands.txt")), true},
        {"", nullptr, dir.file(QStringLiteral("shell-commands.txt")), true},
        {"/tmp/mine.log", nullptr, QStringLiteral("/tmp/mine.log"), true},
        {"/tmp/mine.log", "1", QStringLiteral("/tmp/mine.log"), false},
        {nullptr, "1", QString(), false},
        {nullptr, "0", dir.file(QStringLiteral("shell-commands.txt")), true},
    };
    for (const Case& c : cases) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"MOLDEYE_SHELL_DRYRUN", "MOLDEYE_RUN_REAL", "MOLDEYE_LED_DEVICE", "MOLDEYE_SERIAL_PREFIX",
                                 "MOLDEYE_IN_NETNS", "MOLDEYE_OUTER_NETNS"})
            env.remove(QLatin1String(name));
        if (c.dryRun) env.insert(QStringLiteral("MOLDEYE_SHELL_DRYRUN"), QLatin1String(c.dryRun));
        if (c.real) env.insert(QStringLiteral("MOLDEYE_RUN_REAL"), QLatin1String(c.real));
        const Result r = runWrapped({QStringLiteral("bash"), QStringLiteral("-c"),
                                     QStringLiteral("echo \"$MOLDEYE_SHELL_DRYRUN|${MOLDEYE_LED_DEVICE:+led}\"")},
                                    env, dir.path());
        const QString why = QStringLiteral("dryrun=%1 real=%2").arg(QLatin1String(c.dryRun ? c.dryRun : "(unset)"),
                                                                     QLatin1String(c.real ? c.real : "(unset)"));
        ASSERT_EQ(r.status, 0) << qPrintable(why);
        const QStringList seen = QString::fromUtf8(r.out).split(QLatin1Char('|'));
        ASSERT_EQ(seen.size(), 2) << qPrintable(why);
        EXPECT_EQ(seen[0], c.expected) << qPrintable(why);
        EXPECT_EQ(seen[1], c.ledMoved ? QStringLiteral("led") : QString()) << qPrintable(why);
    }
}

TEST(NetnsWrapper, KillByNameInsideNeverReachesOutside)
{
    TempWorkDir dir;
    const QString name = QStringLiteral("mekp%1").arg(::getpid());
    const QString probe = makeProbe(dir, name);
    ASSERT_FALSE(probe.isEmpty());

    QProcess outside;
    outside.start(probe, {QStringLiteral("1000")});
    ASSERT_TRUE(processStarted(outside, 30000));

    // Inside: start one of the same name, wait until it runs under that name, then the real
    // killall -9. Its status and the inner one's end prove the kill did happen in there.
    const QString script = QStringLiteral(
        "\"$0\" 1000 & inner=$!\n"
        "for i in $(seq 3000); do [[ \"$(cat /proc/$inner/comm 2>/dev/null)\" == \"$1\" ]] && break; sleep 0.01; done\n"
        "killall -9 \"$1\"; k=$?\n"
        "wait $inner; echo \"$k $?\"");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const Result r = runWrapped({QStringLiteral("bash"), QStringLiteral("-c"), script, probe, name}, env, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, QByteArray("0 137")) << "killall status, inner probe's end";

    // The outside one is still there and still running.
    EXPECT_EQ(outside.state(), QProcess::Running);
    EXPECT_FALSE(processFinished(outside, 200));
    outside.kill();
    processFinished(outside, 30000);
}

TEST(NetnsWrapper, EverythingLeftInsideEndsWithTheCommand)
{
    TempWorkDir dir;
    const QString name = QStringLiteral("mekq%1").arg(::getpid());
    const QString probe = makeProbe(dir, name);
    ASSERT_FALSE(probe.isEmpty());
    // A process left behind in the background must not outlive the wrapper (as a leaked agent
    // would): the namespace's first process ends and takes it along.
    const Result r = runWrapped({QStringLiteral("bash"), QStringLiteral("-c"),
                                 QStringLiteral("setsid \"$0\" 1000 >/dev/null 2>&1 & echo started"), probe},
                                QProcessEnvironment::systemEnvironment(), dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, QByteArray("started"));
    QProcess pgrep;
    pgrep.start(QStringLiteral("pgrep"), {QStringLiteral("-x"), name});
    ASSERT_TRUE(processFinished(pgrep, 30000));
    EXPECT_EQ(pgrep.exitCode(), 1) << "left running outside: " << pgrep.readAllStandardOutput().constData();
}
