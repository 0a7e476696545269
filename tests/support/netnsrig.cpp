#include "tests/support/netnsrig.h"

#include "tests/support/eventwait.h"


#include <unistd.h>

namespace netnsrig {
namespace {
QString env(const QString& name) { return qEnvironmentVariable(name.toLatin1().constData()); }
QString indexed(const char* base, int peer) { return env(QStringLiteral("%1_%2").arg(QLatin1String(base)).arg(peer)); }
// "net:[inode]", or empty when the link cannot be read.
QString nsLink(const char* path)
{
    char buf[64] = {0};
    const ssize_t n = ::readlink(path, buf, sizeof(buf) - 1);
    return n > 0 ? QString::fromLatin1(buf, static_cast<int>(n)) : QString();
}
} // namespace

bool inPrivateNamespace(QString* why)
{
    const QString self = nsLink("/proc/self/ns/net");
    // The wrapper reads the host init's namespace before it moves in: inside its process namespace
    // /proc/1 is the wrapper's own first process, which shares the private network namespace.
    // It is empty when the host's init could not be read (a container's init may not be ours).
    const QString init = qEnvironmentVariableIsSet("MOLDEYE_HOST_NETNS") ? env(QStringLiteral("MOLDEYE_HOST_NETNS"))
                                                                          : nsLink("/proc/1/ns/net");
    const QString outer = env(QStringLiteral("MOLDEYE_OUTER_NETNS"));
    QString reason;
    if (self.isEmpty()) reason = QStringLiteral("cannot read /proc/self/ns/net");
    else if (outer.isEmpty()) reason = QStringLiteral("not started through scripts/netns-run.sh");
    else if (self == outer) reason = QStringLiteral("still in the namespace the wrapper started from (%1)").arg(self);
    else if (!init.isEmpty() && self == init) reason = QStringLiteral("in init's network namespace (%1)").arg(self);
    if (why) *why = reason;
    return reason.isEmpty();
}

int peerCount() { return env(QStringLiteral("MOLDEYE_RIG_PEERS")).toInt(); }
QString stationIf(int peer) { return indexed("MOLDEYE_RIG_STATION_IF", peer); }
QString stationIp(int peer) { return indexed("MOLDEYE_RIG_STATION_IP", peer); }
QString peerIf(int peer) { return indexed("MOLDEYE_RIG_PEER_IF", peer); }
QString peerIp(int peer) { return indexed("MOLDEYE_RIG_PEER_IP", peer); }
QString peerPid(int peer) { return indexed("MOLDEYE_RIG_PEER_PID", peer); }
QString bareIf() { return env(QStringLiteral("MOLDEYE_RIG_BARE_IF")); }

QStringList inPeer(int peer, const QStringList& command)
{
    return QStringList{QStringLiteral("nsenter"), QStringLiteral("-t"), peerPid(peer), QStringLiteral("-n"),
                       QStringLiteral("--")} + command;
}

int run(const QStringList& command, QByteArray* output, const QByteArray& input)
{
    if (command.isEmpty()) return -1;
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(command.first(), command.mid(1));
    if (!processStarted(p, 5000)) return -1;
    if (!input.isEmpty()) p.write(input);
    p.closeWriteChannel();
    if (!processFinished(p, 60000)) {
        p.kill();
        processFinished(p, 1000);
        return -1;
    }
    if (output) *output = p.readAll();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

Background::~Background() { stop(); }

bool Background::start(const QStringList& command, const QByteArray& marker)
{
    proc_.setProcessChannelMode(QProcess::SeparateChannels);
    proc_.start(command.first(), command.mid(1));
    if (!processStarted(proc_, 30000)) return false;
    return waitForError(marker);
}

void Background::readSome(QProcess::ProcessChannel channel, int ms)
{
    // waitForReadyRead() waits for the current read channel only.
    proc_.setReadChannel(channel);
    proc_.waitForReadyRead(ms);
    err_ += proc_.readAllStandardError();
    out_ += proc_.readAllStandardOutput();
}

bool Background::waitForError(const QByteArray& text)
{
    // A generous bound: a line that never comes costs this once, a late one on a busy machine
    // costs nothing.
    const LoadClock clock;
    err_ += proc_.readAllStandardError();
    while (!err_.contains(text)) {
        if (clock.hasPassed(30000) || proc_.state() != QProcess::Running) return false;
        readSome(QProcess::StandardError, 100);
    }
    return true;
}

QByteArray Background::output(int bytes)
{
    const LoadClock clock;
    out_ += proc_.readAllStandardOutput();
    while (out_.size() < bytes && !clock.hasPassed(30000) && proc_.state() == QProcess::Running)
        readSome(QProcess::StandardOutput, 100);
    return out_;
}

void Background::stop()
{
    if (proc_.state() == QProcess::NotRunning) return;
    // Asked first: a packet capture writes what it still holds only when it is allowed to end.
    proc_.terminate();
    if (processFinished(proc_, 5000)) return;
    proc_.kill();
    processFinished(proc_, 5000);
}

} // namespace netnsrig

void NetnsGuard::SetUp()
{
    QString why;
    ASSERT_TRUE(netnsrig::inPrivateNamespace(&why)) << "refusing to run network tests here: " << why.toStdString();
}
