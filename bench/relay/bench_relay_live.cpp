// The live relay as it runs on a station: a writer puts a new screen frame into the SysV segment
// every 80 ms under the frame semaphore (as the station's publisher does), the relay's frame reader
// pumps it into a real encoder thread, which pushes to a loopback endpoint. Measured:
// - latency: from the shared-memory write of a frame to the arrival of that frame at the endpoint
//   (the frame number is drawn into the picture and read back from the decoded stream);
// - CPU per streamed second of the whole relay (pump and stream thread, the writer's share taken
//   out) against the ffmpeg command line encoding the same frame sequence with the same settings.
// Runs only inside a private IPC namespace (scripts/netns-run.sh).
#include "bench/burners.h"

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/ipc.h>
#include <sys/resource.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <random>
#include <thread>
#include <vector>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "relay/agentlink.h"
#include "relay/cmux.h"
#include "relay/configuration.h"
#include "relay/muxthread.h"
#include "relay/videomanager.h"
#include "tests/relay/relaytestkit.h"

extern char** environ;

namespace {

constexpr int kSeconds = 10;

double seconds(const timeval& tv) { return tv.tv_sec + tv.tv_usec / 1e6; }

double processCpu()
{
    rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    return seconds(ru.ru_utime) + seconds(ru.ru_stime);
}

long minorFaults()
{
    rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_minflt;
}

double threadCpu()
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

// A station screen: a panel of controls on the left, a live textured camera picture that pans,
// the frame number in the top-left corner.
class Screen {
public:
    Screen(int w, int h) : w_(w), h_(h), texture_(static_cast<size_t>(2 * w) * h)
    {
        std::mt19937 rng(7);
        for (size_t i = 0; i < texture_.size(); ++i) {
            const int x = static_cast<int>(i % (2 * w)), y = static_cast<int>(i / (2 * w));
            texture_[i] = static_cast<uint8_t>(90 + ((x / 7 + y / 5) % 40) + (rng() % 24));
        }
    }
    void fill(uint8_t* f, int index) const
    {
        const int camX = w_ / 4, camW = w_ / 2;
        for (int y = 0; y < h_; ++y) {
            uint8_t* row = f + static_cast<size_t>(y) * w_;
            for (int x = 0; x < w_; ++x)
                row[x] = (x < w_ / 5) ? static_cast<uint8_t>(((x / 8 + y / 12) % 5 == 0) ? 30 : 210) : 60;
            if (y >= h_ / 9 && y < h_ * 8 / 9)
                memcpy(row + camX, &texture_[static_cast<size_t>(y) * 2 * w_ + (index * 3) % w_], camW);
        }
        memset(f + w_ * h_, 128, w_ * h_ / 4);
        memset(f + w_ * h_ + w_ * h_ / 4, 120, w_ * h_ / 4);
        drawCounter(f, w_, index);
    }

private:
    int w_, h_;
    std::vector<uint8_t> texture_;
};

double ffmpegCpu(const QString& yuv, const QString& out, int w, int h)
{
    const std::string in = yuv.toStdString(), ts = out.toStdString(), size = std::to_string(w) + "x" + std::to_string(h);
    // The relay's own encoder and muxer settings (relay/cmux.cpp), read at the stream's rate as the
    // relay gets its frames: one x264 thread, ultrafast, baseline, zero latency, 1 Mbit/s capped
    // at 1 Mbit/s with half a second of buffer, a key frame every 12, headers again at each.
    std::vector<std::string> args = {"ffmpeg", "-nostdin", "-v", "error", "-y", "-re", "-f", "rawvideo",
                                     "-pix_fmt", "yuv420p", "-s", size, "-r", "20", "-i", in, "-c:v", "libx264",
                                     "-threads", "1", "-preset", "ultrafast", "-profile:v", "baseline", "-tune",
                                     "zerolatency", "-b:v", "1M", "-maxrate", "1M", "-bufsize", "500k", "-g", "12",
                                     "-bf", "2", "-f", "mpegts", "-mpegts_flags", "resend_headers", ts};
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawnp(&pid, "ffmpeg", nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    rusage ru;
    if (wait4(pid, &status, 0, &ru) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return seconds(ru.ru_utime) + seconds(ru.ru_stime);
}

struct LiveResult {
    bool ok = false;
    double relayCpuPerSecond = 0;
    double ffmpegCpuPerSecond = 0;
    double relayCpuPerFrame = 0, ffmpegCpuPerFrame = 0;
    double faultsPerFrame = 0;  // page faults of the whole run (the writer's included) per frame
    double latencyMedianMs = 0, latencyP90Ms = 0;
    int frames = 0;
};

LiveResult liveRun(int w, int h, const QTemporaryDir& dir)
{
    LiveResult r;
    qputenv("MOLDEYE_SYSV_KEY_PATH", dir.path().toLocal8Bit());
    const int size = w * h * 3 / 2;
    const int shmid = shmget(sharedFrameSegmentKey(0), size, IPC_CREAT | 0666);
    if (shmid < 0)
        return r;
    auto* segment = static_cast<uint8_t*>(shmat(shmid, nullptr, 0));
    CNT_Semaphore sem(sharedFrameSemaphoreKey(0));
    const int semid = sem.create_sem(1);
    const Screen screen(w, h);

    VideoMemInfo info;
    info.shmid = shmid;
    info.semid = semid;
    info.size = size;
    info.width = w;
    info.height = h;
    info.fps = 20;
    Configuration::instance()->memoryInfos = {info};

    CaptureListener endpoint;
    FixedAgentLink agent;
    agent.setPushTarget("127.0.0.1", endpoint.port(), "live/bench_0.ts?device_id=bench&camera_id=1");
    std::vector<std::unique_ptr<MuxThread>> muxes;
    std::vector<std::thread> threads;
    std::map<int, int64_t> written;
    double writerCpu = 0;
    const double start = processCpu();
    const long faultsBefore = minorFaults();
    {
        VideoManager manager([&](VideoChannel&, const VideoMemInfo& m) -> FrameSink* {
            muxes.push_back(std::make_unique<MuxThread>("1", "test", "127.0.0.1", 10431, m.width, m.height, 1000000,
                                                        20, &agent));
            muxes.back()->stream();
            MuxThread* t = muxes.back().get();
            threads.emplace_back([t] { t->run(); });
            return t->mux();
        });
        // The station's writer: a new frame every 80 ms.
        std::vector<uint8_t> frame(size);
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; std::chrono::steady_clock::now() - t0 < std::chrono::seconds(kSeconds); ++i) {
            const double c0 = threadCpu();
            screen.fill(frame.data(), i);
            sem.P_sem();
            memcpy(segment, frame.data(), size);
            written[i] = QDateTime::currentMSecsSinceEpoch();
            sem.V_sem();
            writerCpu += threadCpu() - c0;
            std::this_thread::sleep_until(t0 + std::chrono::milliseconds(80 * (i + 1)));
        }
        manager.stopPump();
        for (auto& m : muxes)
            m->stop();
        for (auto& t : threads)
            t.join();
    }
    const double relayCpu = processCpu() - start - writerCpu;
    const long faults = minorFaults() - faultsBefore;
    shmdt(segment);
    shmctl(shmid, IPC_RMID, nullptr);
    semctl(semid, 0, IPC_RMID);

    const QByteArray capture = endpoint.bytes(0);
    const QString ts = dir.filePath("live.ts");
    QFile f(ts);
    if (!f.open(QIODevice::WriteOnly))
        return r;
    f.write(afterPutHeader(capture));
    f.close();
    const DecodedStream decoded = decodeCounters(ts);
    if (!decoded.ok || decoded.frames.empty())
        return r;
    std::map<int64_t, int64_t> arrival;
    for (const auto& pa : videoPesArrivals(capture, endpoint.arrivals(0)))
        arrival.emplace(pa.first, pa.second);
    std::vector<double> lat;
    std::map<int, bool> seen;
    for (const StreamFrame& fr : decoded.frames) {
        if (fr.counter < 0 || seen[fr.counter] || !written.count(fr.counter) || !arrival.count(fr.pts))
            continue;
        seen[fr.counter] = true;
        lat.push_back(double(arrival[fr.pts] - written[fr.counter]));
    }
    if (lat.empty())
        return r;
    std::sort(lat.begin(), lat.end());
    r.latencyMedianMs = lat[lat.size() / 2];
    r.latencyP90Ms = lat[lat.size() * 9 / 10];
    r.frames = static_cast<int>(decoded.frames.size());

    // The same sequence for the command line: stream frame k shows the writer's frame k*50/80.
    const QString yuv = dir.filePath("live.yuv");
    FILE* out = fopen(yuv.toLocal8Bit().constData(), "wb");
    if (!out)
        return r;
    std::vector<uint8_t> frame(size);
    for (int k = 0; k < kSeconds * 20; ++k) {
        screen.fill(frame.data(), k * 50 / 80);
        fwrite(frame.data(), 1, size, out);
    }
    fclose(out);
    const double theirs = ffmpegCpu(yuv, dir.filePath("cli.ts"), w, h);
    QFile::remove(yuv);
    if (theirs <= 0)
        return r;
    r.relayCpuPerSecond = relayCpu / kSeconds;
    r.ffmpegCpuPerSecond = theirs / kSeconds;
    // On a machine too busy for the relay to keep its rate it encodes fewer frames than ffmpeg's
    // 20 a second, and its time per second looks smaller than it is: per frame compares the work.
    r.relayCpuPerFrame = relayCpu / r.frames;
    r.ffmpegCpuPerFrame = theirs / (kSeconds * 20);
    r.faultsPerFrame = double(faults) / r.frames;
    r.ok = true;
    return r;
}

void BM_LiveRelay(benchmark::State& state)
{
    if (qEnvironmentVariable("MOLDEYE_IN_NETNS") != QStringLiteral("1")) {
        state.SkipWithError("run inside scripts/netns-run.sh (private IPC namespace)");
        return;
    }
    static QTemporaryDir dir(QDir::tempPath() + "/bench_relay_live_XXXXXX");
    const Burners burners(static_cast<int>(state.range(2)));
    for (auto _ : state) {
        const LiveResult r = liveRun(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), dir);
        if (!r.ok) {
            state.SkipWithError("a run failed");
            return;
        }
        state.counters["latency_ms_median"] = r.latencyMedianMs;
        state.counters["latency_ms_p90"] = r.latencyP90Ms;
        state.counters["relay_cpu_per_s"] = r.relayCpuPerSecond;
        state.counters["ffmpeg_cpu_per_s"] = r.ffmpegCpuPerSecond;
        state.counters["ratio"] = r.relayCpuPerSecond / r.ffmpegCpuPerSecond;
        state.counters["relay_cpu_ms_per_frame"] = r.relayCpuPerFrame * 1000;
        state.counters["ffmpeg_cpu_ms_per_frame"] = r.ffmpegCpuPerFrame * 1000;
        state.counters["ratio_per_frame"] = r.relayCpuPerFrame / r.ffmpegCpuPerFrame;
        state.counters["page_faults_per_frame"] = r.faultsPerFrame;
        state.counters["frames"] = r.frames;
    }
}
// Width, height, spinning processes per core (0: a quiet machine; 3: every core busy).
BENCHMARK(BM_LiveRelay)->Args({1920, 1080, 0})->Args({1024, 768, 0})->Args({1920, 1080, 3})->Args({1024, 768, 3})
    ->Iterations(1)->Repetitions(qEnvironmentVariableIntValue("BENCH_REPETITIONS") > 0 ? qEnvironmentVariableIntValue("BENCH_REPETITIONS") : 3)
    ->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
