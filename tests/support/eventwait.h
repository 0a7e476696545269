#pragma once
// Waits for a condition without fixed sleeps, with bounds that hold on a busy machine: tests that
// wait for queued signals, timers, another thread's work, a child process or a peer.
//
// Every bound here is in milliseconds on a quiet machine and is measured on a LoadClock, which
// follows the machine's load while the test waits: a bound fixed from the load when the test (or
// the wait) began ends a wait too soon when the machine fills up after it, and a suite started
// beside other work sees exactly that.
#include <QElapsedTimer>
#include <QtGlobal>

#include <functional>

class QProcess;

// How many times longer than on an idle machine a step may take now: the load per core this
// process may run on (the last minute's average, or what is runnable now when more), at least 1
// and at most 12.
double machineLoadFactor();
// `ms` stretched by machineLoadFactor() as it stands now: only for a bound handed to something
// that waits by itself (a setting of the code under test, a program's own time-out). A test's own
// waits take their bounds from a LoadClock.
int loadScaledMs(int ms);

// Milliseconds as a quiet machine would have lived them: the clock runs slower the busier the
// machine is, by machineLoadFactor() read at every look (from any thread). A span that nobody
// looked at in between counts at the busier of its two ends. A bound of N ms on it is N ms on a
// quiet machine and grows with the load while it runs.
class LoadClock {
public:
    LoadClock() { restart(); }
    void restart() { start_ = now(); }
    // Quiet-machine milliseconds since the start.
    qint64 elapsed() const { return now() - start_; }
    bool hasPassed(qint64 quietMs) const { return elapsed() > quietMs; }
    // The process's quiet-machine milliseconds: for marking moments that are compared later.
    static qint64 now();

private:
    qint64 start_ = 0;
};

// True as soon as `done` holds (the event loop runs meanwhile); false when `timeoutMs` passed first.
bool processEventsUntil(const std::function<bool()>& done, int timeoutMs);
// Runs the event loop for `ms` of the wall clock (for a peer that must see some seconds of traffic).
void processEventsFor(int ms);
// Polls `done` every 20 ms until it holds (true) or `timeoutMs` passed (false), without running
// this process's event loop: for a child process, a peer or another thread doing the work.
bool waitFor(const std::function<bool()>& done, int timeoutMs);

// Qt's own blocking waits (QProcess::waitForFinished, QAbstractSocket::waitForConnected, ...) fix
// their end when they begin. `wait(sliceMs)` is one of them, called in short slices until it holds
// (true), gives up before its slice ran out (false: it has failed, as Qt's wait would at once), or
// `timeoutMs` passed (false).
bool waitInSlices(const std::function<bool(int sliceMs)>& wait, int timeoutMs);
// The same for the waits of a QProcess.
bool processStarted(QProcess& process, int timeoutMs);
bool processFinished(QProcess& process, int timeoutMs);
bool processReadyRead(QProcess& process, int timeoutMs);
