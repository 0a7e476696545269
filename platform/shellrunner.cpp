#include "platform/shellrunner.h"

#include <QProcess>
#include <atomic>

namespace {
SystemShellRunner gSystemRunner;
std::atomic<ShellRunner*> gRunner{nullptr};
}

ShellRunner& ShellRunner::instance()
{
    ShellRunner* r = gRunner.load();
    return r ? *r : gSystemRunner;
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

QString shellQuote(const QString& text)
{
    QString q = text;
    q.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + q + QLatin1Char('\'');
}
