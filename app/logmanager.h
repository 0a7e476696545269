#pragma once
// The station's log module: every Qt message of the process goes through LogManager::outputMessage.
// It keeps "log.txt" in its log directory, renames the previous run's log at start, prunes old files,
// and writes crash reports. vidrelay links the same module with its own directory.
#include <QDateTime>
#include <QLoggingCategory>
#include <QObject>
#include <QString>

class LogManager : public QObject {
    Q_OBJECT
public:
    // logDir: holds "log.txt", the earlier runs' logs and the fatal logs (at most 50 files kept).
    // stdoutDir: other programs' output, only pruned here (10 newest kept); empty = none.
    explicit LogManager(QObject* parent = nullptr,
                        const QString& logDir = QStringLiteral("./cnt_net/workspace/LOG/"),
                        const QString& stdoutDir = QStringLiteral("./cnt_net/workspace/log_stdout/"));
    ~LogManager() override;

    static LogManager* __instance;

    // Installed as the handler of every Qt message (debug to stderr only, the rest to log.txt only).
    static void outputMessage(QtMsgType type, const QMessageLogContext& context, const QString& message);
    // Installed for SIGSEGV, SIGABRT and SIGFPE: writes a backtrace to the log and ends the process.
    static void sigcrash(int signal);

private:
    // sigcrash for the three signals, run on a stack of its own (a stack overflow leaves none).
    static void installCrashHandlers();
};

namespace logmanager {
// A name in `dir` that no file has yet: stem + ext, else stem + "_1" + ext, "_2", ... Several files
// renamed within the same second must not overwrite each other.
QString freeName(const QString& dir, const QString& stem, const QString& ext);

// Lines about what peers (cameras, datagram senders, servers) do, as against the station's own
// doings: when a day's log runs short of room, these are the first left out.
const QLoggingCategory& peerLog();

// How large the log may grow. A log.txt that reaches `fileBytes` is renamed aside and a new one
// begun (older files pruned as at start, 50 kept); of `dayBytes` a day, lines of peerLog() may
// take half, and past the whole only critical and fatal lines are still written. What is left out
// is counted and said once when it starts and once when the day ends.
struct Limits {
    qint64 fileBytes = qint64(8) << 20;
    qint64 dayBytes = qint64(64) << 20;
};
void setLimits(const Limits& limits);
// Test seam: where the log takes the time of day from (the day's budget follows it); nullptr
// restores the system clock.
using Clock = QDateTime (*)();
void setClock(Clock clock);

// Test hook, run on the logging thread while it holds the log lock, just before it writes: lets a test
// crash the process at the worst moment. nullptr (the default) = nothing.
using LockedHook = void (*)();
void setLockedHook(LockedHook hook);
// Called first when the process crashes (SIGSEGV, SIGABRT, SIGFPE), before the report: whatever
// must leave the machine safe. Must be async-signal-safe.
using CrashHook = void (*)();
void setCrashHook(CrashHook hook);
}
