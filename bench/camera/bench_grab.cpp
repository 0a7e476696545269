// grabFrame's hand-over of a 1920x1080 RGBA frame next to a plain memcpy of the same size: the
// hand-over should run at memory-copy speed (one copy, no allocation).
#include "camera/newestframe.h"

#include <benchmark/benchmark.h>
#include <cstring>
#include <vector>

namespace {
constexpr size_t kBytes = 1920 * 1080 * 4;

void BM_GrabFrame(benchmark::State& state)
{
    NewestFrame frame;
    frame.resize(kBytes);
    std::vector<uchar> src(kBytes, 1), dst(kBytes);
    frame.publish(src.data(), 1);
    for (auto _ : state) {
        state.PauseTiming();
        frame.publish(src.data(), 1);
        state.ResumeTiming();
        benchmark::DoNotOptimize(frame.take(dst.data()));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBytes);
}

void BM_Memcpy(benchmark::State& state)
{
    std::vector<uchar> src(kBytes, 1), dst(kBytes);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), kBytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBytes);
}
}

BENCHMARK(BM_GrabFrame)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_Memcpy)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();
