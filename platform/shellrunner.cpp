#include "platform/shellrunner.h"

#include "platform/overrides.h"

#include <QBuffer>
#include <QFile>
#include <QMutex>
#include <QProcess>
#include <atomic>

namespace {
std::atomic<ShellRunner*> gRunner{nullptr};
QMutex gDryRunMutex;

ShellRunner& defaultRunner()
{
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

int SystemShellRunner::run(const QString& command)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start(QStringLiteral("bash"), {QStringLiteral("-c"), command});
    if (!p.waitForStarted(-1)) return -1;
    p.waitForFinished(-1);
    if (p.exitStatus() != QProcess::NormalExit) return -1;
    return p.exitCode();
}

int SystemShellRunner::capture(const QString& command, QByteArray* output)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.setStandardErrorFile(QProcess::nullDevice());
    p.start(QStringLiteral("bash"), {QStringLiteral("-c"), command});
    if (!p.waitForStarted(-1)) return -1;
    p.waitForFinished(-1);
    if (output) *output = p.readAllStandardOutput();
    if (p.exitStatus() != QProcess::NormalExit) return -1;
    return p.exitCode();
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
    b->open(QIODevice::ReadOnly);
    return b;
}

QString shellQuote(const QString& text)
{
    QString q = text;
    q.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + q + QLatin1Char('\'');
}
