#pragma once
// Every shell command the station runs goes through ShellRunner, so that tests can install a
// recording fake and no test ever reaches a real reboot, mount, clock change or process kill.
#include <QByteArray>
#include <QString>

class QIODevice;
class QObject;

class ShellRunner {
public:
    virtual ~ShellRunner() = default;

    // Runs `command` with "bash -c" and waits at most limitMs(command); returns the exit status
    // (-1 when it could not run or was stopped at its limit), like system().
    virtual int run(const QString& command) = 0;

    // Runs `command` with "bash -c", waits at most limitMs(command) and returns its standard output
    // in `output`, like popen(); returns the exit status (-1 as for run()).
    virtual int capture(const QString& command, QByteArray* output) = 0;

    // Starts `command` with "bash -c" detached from the station; returns false when it could not start.
    virtual bool startDetached(const QString& command) = 0;

    // Starts `command` with "bash -c" and hands back its output (stdout and stderr merged) as it
    // comes, for commands that run until the station stops them (a ping shown live). Deleting the
    // device (owned by `parent`) ends the command. Null when it could not start; a runner that
    // does not know how to stream never starts anything.
    virtual QIODevice* startReading(const QString& command, QObject* parent);

    // The runner in use. Production code calls only this.
    static ShellRunner& instance();
    // Replaces the runner (tests); nullptr restores the real one. Not thread-safe against callers
    // in flight: tests install their fake before anything runs.
    static void setInstance(ShellRunner* runner);

    // Every command the station waits for ends within a time limit, so a USB stick that hangs
    // blkid or mount can never freeze the screen and the run tick with it. Commands that copy or
    // archive (and the interactive touch calibration tool) get the long limit, all others the
    // default one.
    static constexpr int kDefaultLimitMs = 10000;
    static constexpr int kLongLimitMs = 300000;
    static bool needsLongLimit(const QString& command);
};

// The production runner: really runs the commands.
class SystemShellRunner : public ShellRunner {
public:
    // The limits can be made shorter for tests; the station uses the defaults.
    explicit SystemShellRunner(int defaultLimitMs = kDefaultLimitMs, int longLimitMs = kLongLimitMs)
        : defaultLimitMs_(defaultLimitMs), longLimitMs_(longLimitMs) {}
    int limitMs(const QString& command) const { return needsLongLimit(command) ? longLimitMs_ : defaultLimitMs_; }
    int run(const QString& command) override;
    int capture(const QString& command, QByteArray* output) override;
    bool startDetached(const QString& command) override;
    QIODevice* startReading(const QString& command, QObject* parent) override;

private:
    int execute(const QString& command, QByteArray* output);
    int defaultLimitMs_;
    int longLimitMs_;
};

// Records commands into a file instead of running them (MOLDEYE_SHELL_DRYRUN). Every call succeeds
// with status 0 and no output.
class DryRunShellRunner : public ShellRunner {
public:
    explicit DryRunShellRunner(const QString& logFile) : logFile_(logFile) {}
    int run(const QString& command) override;
    int capture(const QString& command, QByteArray* output) override;
    bool startDetached(const QString& command) override;
    QIODevice* startReading(const QString& command, QObject* parent) override;

private:
    void record(const QString& command);
    QString logFile_;
};

// Quotes `text` as one bash word (single quotes), so paths and names can never be read as syntax.
QString shellQuote(const QString& text);
