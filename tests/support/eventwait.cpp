#include "tests/support/eventwait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <algorithm>
#include <cstdio>

#include <sched.h>

bool processEventsUntil(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

void processEventsFor(int ms)
{
    processEventsUntil([] { return false; }, ms);
}

double machineLoadFactor()
{
    // The minute's average lags: when the machine fills up all at once (a suite started beside
    // other work), it still tells of the quiet before. What is runnable now counts as well, less
    // this process itself.
    double load = 0;
    int running = 0;
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        double five = 0, fifteen = 0;
        if (std::fscanf(f, "%lf %lf %lf %d", &load, &five, &fifteen, &running) < 1) load = 0;
        std::fclose(f);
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

bool waitFor(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeoutMs) return false;
        QThread::msleep(20);
    }
    return true;
}
