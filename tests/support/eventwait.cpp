#include "tests/support/eventwait.h"

#include <QCoreApplication>
#include <QProcess>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <mutex>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

namespace {
// Read through one descriptor held for the whole process, opened before main(): tests that count
// this process's open descriptors (a socket leak) would otherwise see a clock read on another
// thread, or the first read after their count began, as one more.
const int loadavg = ::open("/proc/loadavg", O_RDONLY | O_CLOEXEC);
}  // namespace

double machineLoadFactor()
{
    // The minute's average lags: when the machine fills up all at once (a suite started beside
    // other work), it still tells of the quiet before. What is runnable now counts as well, less
    // this process itself.
    double load = 0;
    int running = 0;
    char text[128];
    const ssize_t n = loadavg >= 0 ? ::pread(loadavg, text, sizeof text - 1, 0) : -1;
    if (n > 0) {
        text[n] = 0;
        double five = 0, fifteen = 0;
        if (std::sscanf(text, "%lf %lf %lf %d", &load, &five, &fifteen, &running) < 1) load = 0;
    }
    load = std::max(load, double(running - 1));
    cpu_set_t mine;
    CPU_ZERO(&mine);
    int cores = sched_getaffinity(0, sizeof mine, &mine) == 0 ? CPU_COUNT(&mine) : 0;
    if (cores <= 0) cores = std::max(1, QThread::idealThreadCount());
    return std::clamp(load / cores, 1.0, 12.0);
}

int loadScaledMs(int ms)
{
    return int(ms * machineLoadFactor());
}

qint64 LoadClock::now()
{
    // One clock for the process, so that moments marked on different threads compare.
    static std::mutex mutex;
    static QElapsedTimer wall;
    static qint64 lastWall = 0;
    static double lastFactor = 1;
    static double quiet = 0;
    std::lock_guard<std::mutex> lock(mutex);
    const double factor = machineLoadFactor();
    if (!wall.isValid()) {
        wall.start();
        lastFactor = factor;
    }
    const qint64 at = wall.elapsed();
    quiet += double(at - lastWall) / std::max(factor, lastFactor);
    lastWall = at;
    lastFactor = factor;
    return qint64(quiet);
}

bool processEventsUntil(const std::function<bool()>& done, int timeoutMs)
{
    const LoadClock clock;
    while (!done()) {
        if (clock.hasPassed(timeoutMs)) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

void processEventsFor(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
}

bool waitFor(const std::function<bool()>& done, int timeoutMs)
{
    const LoadClock clock;
    while (!done()) {
        if (clock.hasPassed(timeoutMs)) return false;
        QThread::msleep(20);
    }
    return true;
}

bool waitInSlices(const std::function<bool(int sliceMs)>& wait, int timeoutMs)
{
    constexpr int kSliceMs = 50;
    const LoadClock clock;
    for (;;) {
        QElapsedTimer slice;
        slice.start();
        if (wait(kSliceMs)) return true;
        // A Qt wait that times out has waited its whole slice: one that came back sooner failed.
        if (slice.elapsed() < kSliceMs || clock.hasPassed(timeoutMs)) return false;
    }
}

bool processStarted(QProcess& process, int timeoutMs)
{
    return waitInSlices([&](int ms) { return process.waitForStarted(ms); }, timeoutMs);
}

bool processFinished(QProcess& process, int timeoutMs)
{
    return waitInSlices([&](int ms) { return process.waitForFinished(ms); }, timeoutMs);
}

bool processReadyRead(QProcess& process, int timeoutMs)
{
    return waitInSlices([&](int ms) { return process.waitForReadyRead(ms); }, timeoutMs);
}
