// CPU share of the IO board thread at its 5 ms turn, talking to the simulated board over a
// pseudo-terminal: the thread must stay far below a few percent of one core.
#include "app/systemparams.h"
#include "station/controlport.h"
#include "tools/ioboard/simioboard.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QTemporaryDir>
#include <QThread>
#include <chrono>
#include <ctime>
#include <thread>
#include <unistd.h>

namespace {
// utime + stime of the thread named `name`, in clock ticks.
long threadTicks(const QByteArray& name)
{
    for (const QString& tid : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(tid));
        if (!comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != name) continue;
        QFile stat(QStringLiteral("/proc/self/task/%1/stat").arg(tid));
        if (!stat.open(QIODevice::ReadOnly)) return -1;
        const QByteArray s = stat.readAll();
        const QList<QByteArray> f = s.mid(s.lastIndexOf(')') + 2).split(' ');
        return f.value(11).toLong() + f.value(12).toLong();  // fields 14 and 15 of the line
    }
    return -1;
}

void BM_IoThreadCpuShare(benchmark::State& state)
{
    int argc = 0;
    static QCoreApplication* app = new QCoreApplication(argc, nullptr);
    Q_UNUSED(app);
    QTemporaryDir dir;
    qputenv("MOLDEYE_SERIAL_PREFIX", (dir.path() + "/ttyS").toLocal8Bit());
    static SystemParams params{};
    systemParams = &params;
    SimIoBoard board(dir.path() + "/ttyS0");
    board.plug();
    ControlPort port;
    IOThread thread;
    thread.setObjectName(QStringLiteral("IOThread"));
    thread.start(QThread::TimeCriticalPriority);
    QThread::msleep(200);
    const long hz = sysconf(_SC_CLK_TCK);
    for (auto _ : state) {
        const long t0 = threadTicks("IOThread");
        QThread::sleep(5);
        const long t1 = threadTicks("IOThread");
        state.counters["cpu_percent_of_one_core"] = 100.0 * double(t1 - t0) / double(hz) / 5.0;
        state.counters["turns_per_s"] = double(board.count(2)) / 5.2;
    }
    thread.requestInterruption();
    thread.wait();
}

// The floor under the figure above: a thread that does nothing but sleep 5 ms per turn. On a
// virtual machine the timer wake-ups alone cost a few percent of a core.
void BM_BareFiveMsSleepLoop(benchmark::State& state)
{
    for (auto _ : state) {
        timespec a{}, b{};
        double cpu = 0;
        std::thread t([&] {
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &a);
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (std::chrono::steady_clock::now() < end) QThread::msleep(5);
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &b);
            cpu = double(b.tv_sec - a.tv_sec) + double(b.tv_nsec - a.tv_nsec) / 1e9;
        });
        t.join();
        state.counters["cpu_percent_of_one_core"] = 100.0 * cpu / 5.0;
    }
}
}

BENCHMARK(BM_IoThreadCpuShare)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_BareFiveMsSleepLoop)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
