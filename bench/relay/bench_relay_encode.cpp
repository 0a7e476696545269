// The relay's encoder against the ffmpeg command line with the same settings, on the same 600
// frames of 1920x1080: CPU seconds of each and their ratio. Our side posts every frame from a
// SysV segment, as the frame reader does, and pushes to a loopback endpoint; the time spent
// drawing the frames into the segment is the station's and is taken out.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/ipc.h>
#include <sys/resource.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "relay/agentlink.h"
#include "relay/cmux.h"
#include "tests/relay/relaytestkit.h"

extern char** environ;

namespace {

constexpr int W = 1920, H = 1080, FRAMES = 600, SIZE = W * H * 3 / 2;

double seconds(const timeval& tv) { return tv.tv_sec + tv.tv_usec / 1e6; }

double processCpu()
{
    rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    return seconds(ru.ru_utime) + seconds(ru.ru_stime);
}

double threadCpu()
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

// A station screen: a static panel of controls and text-like detail, and a live camera picture
// (textured, moving) in the middle.
class ScreenFrames {
public:
    ScreenFrames() : texture_(static_cast<size_t>(2 * W) * H)
    {
        std::mt19937 rng(7);
        for (size_t i = 0; i < texture_.size(); ++i) {
            const int x = static_cast<int>(i % (2 * W)), y = static_cast<int>(i / (2 * W));
            texture_[i] = static_cast<uint8_t>(90 + ((x / 7 + y / 5) % 40) + (rng() % 24));
        }
    }
    void fill(uint8_t* f, int index) const
    {
        for (int y = 0; y < H; ++y) {
            uint8_t* row = f + static_cast<size_t>(y) * W;
            for (int x = 0; x < W; ++x)
                row[x] = (x < 400) ? static_cast<uint8_t>(((x / 8 + y / 12) % 5 == 0) ? 30 : 210) : 60;
            // The camera view pans across the texture.
            if (y >= 120 && y < 960)
                memcpy(row + 480, &texture_[static_cast<size_t>(y) * 2 * W + (index * 3) % W], 1280);
        }
        memset(f + W * H, 128, W * H / 4);
        memset(f + W * H + W * H / 4, 120, W * H / 4);
    }

private:
    std::vector<uint8_t> texture_;
};

const ScreenFrames& frames()
{
    static ScreenFrames f;
    return f;
}

// frames.yuv for the command line, written once per run.
QString yuvFile(const QTemporaryDir& dir)
{
    const QString path = dir.filePath("frames.yuv");
    if (QFile::exists(path))
        return path;
    FILE* out = fopen(path.toLocal8Bit().constData(), "wb");
    std::vector<uint8_t> f(SIZE);
    for (int i = 0; out && i < FRAMES; ++i) {
        frames().fill(f.data(), i);
        fwrite(f.data(), 1, SIZE, out);
    }
    if (out)
        fclose(out);
    return path;
}

// CPU seconds of one run of the ffmpeg command line, -1 when it failed.
double ffmpegCpu(const QString& yuv, const QString& out)
{
    const std::string in = yuv.toStdString(), ts = out.toStdString();
    std::vector<std::string> args = {"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt",
                                     "yuv420p", "-s", "1920x1080", "-r", "20", "-i", in, "-c:v", "libx264",
                                     "-preset", "ultrafast", "-profile:v", "baseline", "-b:v", "1M", "-g", "12",
                                     "-f", "mpegts", ts};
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

// CPU seconds of our muxer on the 600 frames, without the drawing of the frames.
double relayCpu(int* encoded)
{
    CaptureListener endpoint;
    FixedAgentLink agent;
    agent.setPushTarget("127.0.0.1", endpoint.port(), "live/bench_0.ts?device_id=bench&camera_id=1");
    int shmid = shmget(IPC_PRIVATE, SIZE, IPC_CREAT | 0600);
    if (shmid < 0)
        return -1;
    auto* segment = static_cast<uint8_t*>(shmat(shmid, nullptr, 0));
    shmctl(shmid, IPC_RMID, nullptr); // gone once detached, whatever happens
    if (segment == reinterpret_cast<void*>(-1))
        return -1;
    double drawing = 0;
    const double start = processCpu();
    {
        CMux mux;
        mux.SetAgentLink(&agent);
        mux.Initialize(W, H, 1000000, 20, "127.0.0.1", 10431, "test", "1");
        mux.Start();
        for (int i = 0; i < 100000 && mux.pushState() != CMux::StateStream; ++i)
            if (mux.OnTimer() > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        for (int i = 0; i < FRAMES; ++i) {
            const double t0 = threadCpu();
            frames().fill(segment, i);
            drawing += threadCpu() - t0;
            *encoded += mux.PostImgBuffer(reinterpret_cast<const char*>(segment), SIZE, 1700000000000 + 50 * i,
                                          PixelI420);
            while (mux.queued() > 0)
                mux.OnTimer();
        }
        mux.Release();
    }
    const double used = processCpu() - start - drawing;
    shmdt(segment);
    return used;
}

void BM_RelayVersusFfmpeg(benchmark::State& state)
{
    static QTemporaryDir dir(QDir::tempPath() + "/bench_relay_XXXXXX");
    const QString yuv = yuvFile(dir);
    for (auto _ : state) {
        int encoded = 0;
        const double ours = relayCpu(&encoded);
        const double theirs = ffmpegCpu(yuv, dir.filePath("out.ts"));
        if (ours < 0 || theirs <= 0 || encoded != FRAMES) {
            state.SkipWithError("a run failed");
            return;
        }
        state.counters["relay_cpu_s"] = ours;
        state.counters["ffmpeg_cpu_s"] = theirs;
        state.counters["relay_ms_per_frame"] = ours * 1000 / FRAMES;
        state.counters["ffmpeg_ms_per_frame"] = theirs * 1000 / FRAMES;
        state.counters["ratio"] = ours / theirs;
    }
}
BENCHMARK(BM_RelayVersusFfmpeg)->Iterations(1)->Repetitions(3)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
