#pragma once
// For tests that run under scripts/netns-run.sh or scripts/netns-rig.sh: proof that the program is
// not in the host's network namespace, the rig's peers, and commands run in them.
#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

namespace netnsrig {

// True only when this process's network namespace differs from the one the wrapper was started
// from (and from init's, where that is readable). `why` says what was found otherwise.
bool inPrivateNamespace(QString* why = nullptr);

int peerCount();
QString stationIf(int peer);
QString stationIp(int peer);
QString peerIf(int peer);
QString peerIp(int peer);
QString peerPid(int peer);
QString bareIf(); // empty unless the rig ran with --bare

// `command` run in peer `peer`'s namespace (through nsenter).
QStringList inPeer(int peer, const QStringList& command);
// Runs a command to its end (at most 10 s) with `input` on its standard input; exit code, or -1
// when it did not start or finish. `output` gets standard output and error together.
int run(const QStringList& command, QByteArray* output = nullptr, const QByteArray& input = QByteArray());

// A peer program running in the background (socat, a simulator); killed when destroyed.
class Background {
public:
    Background() = default;
    ~Background();
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;
    // Starts `command` and waits (at most 5 s) until `marker` appears on its standard error.
    bool start(const QStringList& command, const QByteArray& marker);
    // Waits (at most 5 s) until `text` appears on its standard error; false when it did not.
    bool waitForError(const QByteArray& text);
    QByteArray errorText() const { return err_; }
    // Everything written to standard output so far, after waiting for `bytes` bytes (at most 5 s).
    QByteArray output(int bytes);
    // Its process id (0 when it is not running): a test kills it by id to make a peer vanish.
    qint64 pid() const { return proc_.processId(); }
    void stop();

private:
    void readSome(QProcess::ProcessChannel channel, int ms);
    QProcess proc_;
    QByteArray out_;
    QByteArray err_;
};

} // namespace netnsrig

// Registered by every namespace test program: all tests fail, and nothing runs, on the host.
class NetnsGuard : public ::testing::Environment {
public:
    void SetUp() override;
};
