#pragma once
// CPU time and minor page faults of this process between two points, less what the simulated
// cameras' own threads spent meanwhile: what the station's side costs.
#include "bench/net/rawpictureserver.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>
#include <ctime>
#include <sys/resource.h>
#include <vector>

inline QCoreApplication& benchApp()
{
    static int argc = 1;
    static char name[] = "bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

class StationCost {
public:
    explicit StationCost(std::vector<const RawPictureServer*> servers) : servers_(std::move(servers)) { mark(start_); }
    // Sets per-picture counters "cpu_ms" and "minflt", and "cpu_share" (cores busy on average).
    void report(benchmark::State& state, double pictures, double wallSeconds)
    {
        Mark end;
        mark(end);
        const double cpu = (end.cpu - start_.cpu) - (end.serverCpu - start_.serverCpu);
        const double faults = double((end.faults - start_.faults) - (end.serverFaults - start_.serverFaults));
        if (pictures > 0) {
            state.counters["cpu_ms"] = cpu * 1000.0 / pictures;
            state.counters["minflt"] = faults / pictures;
        }
        if (wallSeconds > 0)
            state.counters["cpu_share"] = cpu / wallSeconds;
    }

private:
    struct Mark {
        double cpu = 0;
        long faults = 0;
        double serverCpu = 0;
        long serverFaults = 0;
    };
    void mark(Mark& m)
    {
        timespec ts{};
        ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
        m.cpu = double(ts.tv_sec) + ts.tv_nsec / 1e9;
        rusage u{};
        ::getrusage(RUSAGE_SELF, &u);
        m.faults = u.ru_minflt;
        for (const RawPictureServer* s : servers_) {
            m.serverCpu += s->cpuSeconds();
            m.serverFaults += s->minorFaults();
        }
    }
    std::vector<const RawPictureServer*> servers_;
    Mark start_;
};

// One 1920x1080 NV21 frame (3.1 MB) with noise in it.
inline cv::Mat nv21Frame()
{
    cv::Mat nv21(1080 * 3 / 2, 1920, CV_8UC1);
    cv::randu(nv21, 0, 256);
    return nv21;
}
