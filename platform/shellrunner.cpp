/*
 * Runs the station's shell commands through bash, or only records them when a dry-run log is
 * configured. instance() yields the runner given to setInstance(), else the default one. On the
 * system runner, run() and capture() share execute(), which blocks the caller up to a time limit;
 * startDetached() and startReading() hand back control once bash has started and don't limit its
 * run.
 */
#include "platform/shellrunner.h"

#include "platform/overrides.h"

#include <QBuffer>
#include <QFile>
#include <QMutex>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QtDebug>
#include <atomic>

#include <signal.h>
#include <unistd.h>

namespace {
std::atomic<ShellRunner*> gRunner{nullptr};
QMutex gDryRunMutex;

ShellRunner& defaultRunner()
{
    // Built at first use and kept until the process ends, so later changes to the dry-run variable
    // have no effect.
    static ShellRunner* const runner = [] () -> ShellRunner* {
        const QString log = overrides::shellDryRunLog();
        if (!log.isEmpty()) return new DryRunShellRunner(log);
        return new SystemShellRunner;
    }();
    return *runner;
}
}

ShellRunner& ShellRunner::instance()
{
    ShellRunner* r = gRunner.load();
    return r ? *r : defaultRunner();
}

void ShellRunner::setInstance(ShellRunner* runner) { gRunner.store(runner); }

namespace {
// bash in a session of its own, so that a command stopped at its limit takes everything it
// started (a pipeline, a mount helper) along with it.
class SessionProcess : public QProcess {
protected:
    void setupChildProcess() override { ::setsid(); }
};
}  // namespace

bool ShellRunner::needsLongLimit(const QString& command)
{
    // Looks at words, not shell syntax: "cd /mnt && cp a b" matches on cp, "scp a b" doesn't
    // because a letter precedes it.
    static const QRegularExpression longOnes(QStringLiteral(
        "(^|[\\s;&|(])(cp|mv|tar|zip|unzip|rsync|dd|gzip|gunzip|sync|\\./tsc)(\\s|$|[;&|)])"));
    return longOnes.match(command).hasMatch();
}

// Returns bash's exit code, or -1 when it can't start, outlives the limit or dies from a signal.
int SystemShellRunner::execute(const QString& command, QByteArray* output)
{
    const int limit = limitMs(command);
    QElapsedTimer clock;
    clock.start();
    SessionProcess p;
    if (output) {
        p.setProcessChannelMode(QProcess::SeparateChannels);
        p.setStandardErrorFile(QProcess::nullDevice());
    } else {
        p.setProcessChannelMode(QProcess::ForwardedChannels);
    }
    p.start(QStringLiteral("bash"), {QStringLiteral("-c"), command});
    if (!p.waitForStarted(limit)) {
        qWarning().noquote() << "shell: cannot start" << command;
        return -1;
    }
    // Start-up time counts against the limit. The clamp at 0 matters because -1 would make
    // waitForFinished() wait forever.
    const int left = int(qMax<qint64>(0, limit - clock.elapsed()));
    // waitForFinished() also returns false for a process that has already ended, so the state
    // decides whether time really ran out.
    if (!p.waitForFinished(left) && p.state() != QProcess::NotRunning) {
        qWarning().noquote() << QStringLiteral("shell: stopped after %1 ms without an end:").arg(limit) << command;
        const qint64 pid = p.processId();
        // The negative pid addresses the process group, whose id is bash's pid thanks to setsid().
        // A pid of 0 would hit the station's own group.
        if (pid > 0) ::kill(-pid_t(pid), SIGKILL);
        p.kill();
        p.waitForFinished(1000);
        if (output) *output = p.readAllStandardOutput();
        return -1;
    }
    if (output) *output = p.readAllStandardOutput();
    if (p.exitStatus() != QProcess::NormalExit) return -1;
    return p.exitCode();
}

int SystemShellRunner::run(const QString& command) { return execute(command, nullptr); }

int SystemShellRunner::capture(const QString& command, QByteArray* output)
{
    QByteArray discard;
    // A null pointer would make execute() forward the output to the station's own, so a throwaway
    // buffer takes its place.
    return execute(command, output ? output : &discard);
}

bool SystemShellRunner::startDetached(const QString& command)
{
    return QProcess::startDetached(QStringLiteral("bash"), {QStringLiteral("-c"), command});
}

QIODevice* ShellRunner::startReading(const QString&, QObject*) { return nullptr; }

QIODevice* SystemShellRunner::startReading(const QString& command, QObject* parent)
{
    auto* p = new QProcess(parent);
    p->setProcessChannelMode(QProcess::MergedChannels);
    p->start(QStringLiteral("bash"), {QStringLiteral("-c"), command});
    if (!p->waitForStarted(30000)) {
        delete p;
        return nullptr;
    }
    return p;
}

void DryRunShellRunner::record(const QString& command)
{
    QMutexLocker l(&gDryRunMutex);
    QFile f(logFile_);
    if (f.open(QIODevice::WriteOnly | QIODevice::Append)) f.write(command.toLocal8Bit() + '\n');
}

int DryRunShellRunner::run(const QString& command)
{
    record(command);
    return 0;
}

int DryRunShellRunner::capture(const QString& command, QByteArray* output)
{
    record(command);
    if (output) output->clear();
    return 0;
}

bool DryRunShellRunner::startDetached(const QString& command)
{
    record(command);
    return true;
}

QIODevice* DryRunShellRunner::startReading(const QString& command, QObject* parent)
{
    record(command);
    auto* b = new QBuffer(parent);
    // An empty open buffer reads like a command that printed nothing; null would look like a
    // failed start.
    b->open(QIODevice::ReadOnly);
    return b;
}

QString shellQuote(const QString& text)
{
    QString q = text;
    // Closes the quote, adds an escaped one and reopens it: it's becomes 'it'\''s'.
    q.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + q + QLatin1Char('\'');
}
