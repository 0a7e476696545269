// The relay as it runs on a station, against the ffmpeg command line doing the same job. A writer
// puts a new screen frame into the SysV segment every 80 ms under the frame semaphore (as the
// station's publisher does); the stand-in agent announces the segment; the real `vidrelay` program
// reads it, encodes and pushes the stream to a loopback endpoint. Then `ffmpeg -re` encodes the
// same frame sequence (frame k of the stream is the writer's frame k*50/80) from a file, with the
// relay's own encoder and muxer settings (taken from CMux), and sends it to a loopback endpoint
// too. Both are separate processes measured whole, every thread and child, by wait4; the writer,
// the agent and the endpoints are not theirs. The order of the two alternates between runs, so a
// machine whose other load changes does not always favour the same one.
// Measured: CPU per encoded frame of each and their ratio; the relay's latency from the
// shared-memory write of a frame to its arrival at the endpoint (the frame number is drawn into
// the picture and read back from the decoded stream). The table at the end holds every run.
// Runs only inside a private IPC and network namespace (scripts/netns-run.sh).
#include "bench/burners.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/ipc.h>
#include <sys/resource.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "relay/cmux.h"
#include "relay/cnt_semaphore.h"
#include "tests/relay/relaytestkit.h"

extern char** environ;

namespace {

constexpr int kSeconds = 10;
// What the relay gives every encoder (its frame reader's fixed values).
constexpr int kBitrate = 1000000;
constexpr int kFps = 20;

double seconds(const timeval& tv) { return tv.tv_sec + tv.tv_usec / 1e6; }

double loadAverage()
{
    std::ifstream f("/proc/loadavg");
    double load = -1;
    f >> load;
    return load;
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

// The ffmpeg command line with the relay's settings, reading raw I420 at the stream's rate.
std::vector<std::string> ffmpegArgs(const std::string& in, const std::string& out, int w, int h)
{
    std::vector<std::string> a = {"ffmpeg", "-nostdin", "-v", "error", "-y", "-re", "-f", "rawvideo", "-pix_fmt",
                                  "yuv420p", "-s", std::to_string(w) + "x" + std::to_string(h), "-r",
                                  std::to_string(kFps), "-i", in, "-c:v", "libx264", "-threads",
                                  std::to_string(CMux::kEncoderThreads)};
    for (const char* const* o = CMux::kX264Options; o[0]; o += 2) {
        a.push_back(std::string("-") + o[0] + (std::string(o[0]) == "profile" ? ":v" : ""));
        a.push_back(o[1]);
    }
    const std::vector<std::string> rate = {"-b:v",     std::to_string(kBitrate),
                                           "-maxrate", std::to_string(kBitrate),
                                           "-bufsize", std::to_string(kBitrate / 2),
                                           "-g",       std::to_string(CMux::kGopSize),
                                           "-bf",      std::to_string(CMux::kMaxBFrames),
                                           "-f",       "mpegts"};
    a.insert(a.end(), rate.begin(), rate.end());
    for (const char* const* o = CMux::kMuxerOptions; o[0]; o += 2) {
        a.push_back(std::string("-") + o[0]);
        a.push_back(o[1]);
    }
    a.push_back(out);
    return a;
}

std::string joined(const std::vector<std::string>& args)
{
    std::string s;
    for (const auto& a : args)
        s += (s.empty() ? "" : " ") + a;
    return s;
}

pid_t spawn(const std::vector<std::string>& args, const std::string& dir = std::string())
{
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (auto& a : copy)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!dir.empty())
        posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// CPU seconds of a child and everything it ran, once it has ended (-1 when it failed).
double reap(pid_t pid, bool mustSucceed)
{
    int status = 0;
    rusage ru;
    if (wait4(pid, &status, 0, &ru) != pid)
        return -1;
    if (mustSucceed && (!WIFEXITED(status) || WEXITSTATUS(status) != 0))
        return -1;
    return seconds(ru.ru_utime) + seconds(ru.ru_stime);
}

int connectLoopback(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0)
        return fd;
    if (fd >= 0)
        ::close(fd);
    return -1;
}

// The station's offer of its frame to the agent: one request, the answer read and dropped.
bool offerFrame(int port, const QJsonObject& memory)
{
    const QByteArray body = QJsonDocument(QJsonObject{{"memoryinfo", QJsonArray{memory}}}).toJson(QJsonDocument::Compact);
    const QByteArray request = "POST /inline/bymain/offervideomem HTTP/1.1\r\nUser-Agent: bench\r\nContent-Length: " +
                               QByteArray::number(body.size()) + "\r\n\r\n" + body;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int fd = connectLoopback(port);
        if (fd < 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            continue;
        }
        const bool sent = ::send(fd, request.constData(), request.size(), MSG_NOSIGNAL) == request.size();
        timeval tv{2, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
        char reply[512];
        const bool answered = sent && ::recv(fd, reply, sizeof(reply), 0) > 0;
        ::close(fd);
        return answered;
    }
    return false;
}

// Encoded frames in a TS file (its video packets), 0 when ffprobe cannot read it.
int videoPackets(const QString& ts)
{
    const ToolResult t = runTool("ffprobe", {"-v", "error", "-select_streams", "v:0", "-count_packets", "-show_entries",
                                             "stream=nb_read_packets", "-of", "csv=p=0", ts},
                                 120000);
    // The stream is listed once in its program and once on its own: the first line holds the count.
    return t.exitCode == 0 ? t.out.trimmed().split('\n').value(0).trimmed().toInt() : 0;
}

struct PairResult {
    int width = 0, height = 0, burnersPerCore = 0;
    double load = 0;
    bool relayFirst = true;
    double relayCpu = 0, ffmpegCpu = 0;
    int relayFrames = 0, ffmpegFrames = 0;
    double latencyMedianMs = 0, latencyP90Ms = 0;
    std::string error;
    double relayMsPerFrame() const { return relayFrames ? relayCpu * 1000 / relayFrames : 0; }
    double ffmpegMsPerFrame() const { return ffmpegFrames ? ffmpegCpu * 1000 / ffmpegFrames : 0; }
    double ratio() const { return ffmpegMsPerFrame() > 0 ? relayMsPerFrame() / ffmpegMsPerFrame() : 0; }
};

std::vector<PairResult>& allResults()
{
    static std::vector<PairResult> r;
    return r;
}

// The relay's part: writer, agent, vidrelay, endpoint. False when something did not run.
bool relayRun(int w, int h, const QTemporaryDir& dir, PairResult& r)
{
    std::optional<Burners> burners;
    const int agentPort = freeLoopbackPort();
    qputenv("MOLDEYE_SYSV_KEY_PATH", dir.path().toLocal8Bit());
    qputenv("MOLDEYE_AGENT_PORT", QByteArray::number(agentPort));
    const int size = w * h * 3 / 2;
    const int shmid = shmget(sharedFrameSegmentKey(0), size, IPC_CREAT | 0666);
    if (shmid < 0)
        return false;
    auto* segment = static_cast<uint8_t*>(shmat(shmid, nullptr, 0));
    CNT_Semaphore sem(sharedFrameSemaphoreKey(0));
    const int semid = sem.create_sem(1);
    const Screen screen(w, h);

    CaptureListener endpoint;
    const QString script = dir.filePath("agent-script.json");
    QFile s(script);
    if (!s.open(QIODevice::WriteOnly))
        return false;
    s.write(QJsonDocument(QJsonObject{{"pushurl", QJsonObject{{"cdnip", "127.0.0.1"}, {"cdnport", endpoint.port()},
                                                              {"suffix", "live/bench_0.ts?device_id=bench&camera_id=1"}}}})
                .toJson());
    s.close();
    const std::string bin = qEnvironmentVariable("ME_BINARY_DIR").toStdString();
    const pid_t agent = spawn({bin + "/tools/agent/netbeacon", "--port", std::to_string(agentPort), "--script",
                               script.toStdString(), "--log", dir.filePath("agent.jsonl").toStdString()});
    // The agent is the relay's peer, not part of what is measured: it answers ahead of the burners,
    // or the relay's short waits for its answers (50 ms to connect) end the relay on a busy machine.
    if (agent > 0)
        setpriority(PRIO_PROCESS, agent, -10);
    bool ok = agent > 0 && offerFrame(agentPort, QJsonObject{{"shmid", shmid}, {"semid", semid}, {"cameraid", 0},
                                                             {"size", size}, {"width", w}, {"height", h},
                                                             {"fps", kFps}});

    // The station's writer: a new frame every 80 ms, from before the relay starts to after it ends.
    std::map<int, int64_t> written;
    std::mutex writtenMutex;
    std::atomic<bool> writing{ok};
    std::thread writer([&] {
        std::vector<uint8_t> frame(size);
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; writing.load(); ++i) {
            screen.fill(frame.data(), i);
            sem.P_sem();
            memcpy(segment, frame.data(), size);
            {
                std::lock_guard<std::mutex> lock(writtenMutex);
                written[i] = QDateTime::currentMSecsSinceEpoch();
            }
            sem.V_sem();
            std::this_thread::sleep_until(t0 + std::chrono::milliseconds(80 * (i + 1)));
        }
    });
    pid_t relay = -1;
    if (!ok)
        r.error = "the agent did not take the frame's offer";
    if (ok) {
        QDir(dir.path()).mkpath("cnt_net/workspace/log_video");
        burners.emplace(r.burnersPerCore);
        relay = spawn({bin + "/relay/vidrelay"}, dir.path().toStdString());
        ok = relay > 0 && endpoint.waitForBytes(0, 1, 30000);
        if (!ok) {
            r.error = "no stream from vidrelay within 30 s";
            QFile log(dir.filePath("cnt_net/workspace/log_video/log.txt"));
            if (log.open(QIODevice::ReadOnly))
                std::fprintf(stderr, "vidrelay's log:\n%s\n", log.readAll().right(4000).constData());
        }
    }
    if (ok) {
        std::this_thread::sleep_for(std::chrono::seconds(kSeconds));
        // A relay that ended by itself (its agent heartbeat failed) was measured over less time.
        const bool ended = waitpid(relay, nullptr, WNOHANG) == relay;
        if (ended)
            relay = -1;  // reaped already: its id is no longer ours to signal
        if (ended || endpoint.waitForClose(0, 0)) {
            r.error = "vidrelay ended before it was stopped";
            ok = false;
        }
    }
    if (relay > 0) {
        kill(relay, SIGKILL);
        r.relayCpu = reap(relay, false);
    }
    // The stream is read back with the machine's other work gone: the tools are not measured.
    burners.reset();
    writing = false;
    writer.join();
    if (agent > 0) {
        kill(agent, SIGKILL);
        reap(agent, false);
    }
    shmdt(segment);
    shmctl(shmid, IPC_RMID, nullptr);
    semctl(semid, 0, IPC_RMID);
    if (!ok || r.relayCpu < 0)
        return false;

    const QByteArray capture = endpoint.bytes(0);
    const QString ts = dir.filePath("relay.ts");
    QFile f(ts);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(afterPutHeader(capture));
    f.close();
    const DecodedStream decoded = decodeCounters(ts);
    if (!decoded.ok || decoded.frames.empty()) {
        r.error = "the relay's stream does not decode";
        return false;
    }
    r.relayFrames = videoPackets(ts);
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
    if (!lat.empty()) {
        std::sort(lat.begin(), lat.end());
        r.latencyMedianMs = lat[lat.size() / 2];
        r.latencyP90Ms = lat[lat.size() * 9 / 10];
    }
    return true;
}

// The command line's part: the same frame sequence from a file, to a loopback endpoint.
bool ffmpegRun(int w, int h, const QTemporaryDir& dir, PairResult& r)
{
    const int size = w * h * 3 / 2;
    const Screen screen(w, h);
    const QString yuv = dir.filePath("frames.yuv");
    FILE* out = fopen(yuv.toLocal8Bit().constData(), "wb");
    if (!out)
        return false;
    std::vector<uint8_t> frame(size);
    for (int k = 0; k < kSeconds * kFps; ++k) {
        screen.fill(frame.data(), k * 50 / 80);
        fwrite(frame.data(), 1, size, out);
    }
    fclose(out);
    CaptureListener endpoint;
    std::optional<Burners> burners(std::in_place, r.burnersPerCore);
    const pid_t pid = spawn(ffmpegArgs(yuv.toStdString(), "tcp://127.0.0.1:" + std::to_string(endpoint.port()), w, h));
    r.ffmpegCpu = pid > 0 ? reap(pid, true) : -1;
    burners.reset();
    QFile::remove(yuv);
    if (r.ffmpegCpu < 0 || !endpoint.waitForClose(0)) {
        r.error = "ffmpeg failed";
        return false;
    }
    const QString ts = dir.filePath("ffmpeg.ts");
    QFile f(ts);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(endpoint.bytes(0));
    f.close();
    r.ffmpegFrames = videoPackets(ts);
    if (r.ffmpegFrames == 0)
        r.error = "ffmpeg's stream does not read";
    return r.ffmpegFrames > 0;
}

void BM_LiveRelay(benchmark::State& state)
{
    if (qEnvironmentVariable("MOLDEYE_IN_NETNS") != QStringLiteral("1")) {
        state.SkipWithError("run inside scripts/netns-run.sh (private IPC namespace)");
        return;
    }
    static int runs = 0;
    for (auto _ : state) {
        QTemporaryDir dir(QDir::tempPath() + "/bench_relay_live_XXXXXX");
        PairResult r;
        r.width = static_cast<int>(state.range(0));
        r.height = static_cast<int>(state.range(1));
        r.burnersPerCore = static_cast<int>(state.range(2));
        r.load = loadAverage();
        r.relayFirst = runs++ % 2 == 0;
        const bool ok = r.relayFirst ? relayRun(r.width, r.height, dir, r) && ffmpegRun(r.width, r.height, dir, r)
                                     : ffmpegRun(r.width, r.height, dir, r) && relayRun(r.width, r.height, dir, r);
        if (!ok) {
            state.SkipWithError(r.error.empty() ? "a run failed" : r.error.c_str());
            return;
        }
        allResults().push_back(r);
        state.counters["relay_cpu_ms_per_frame"] = r.relayMsPerFrame();
        state.counters["ffmpeg_cpu_ms_per_frame"] = r.ffmpegMsPerFrame();
        state.counters["ratio_per_frame"] = r.ratio();
        state.counters["relay_frames"] = r.relayFrames;
        state.counters["ffmpeg_frames"] = r.ffmpegFrames;
        state.counters["latency_ms_median"] = r.latencyMedianMs;
        state.counters["latency_ms_p90"] = r.latencyP90Ms;
        state.counters["load"] = r.load;
    }
}
// Width, height, spinning processes per core (0: a quiet machine; 3: every core busy) while the
// relay or ffmpeg runs.
BENCHMARK(BM_LiveRelay)->Args({1920, 1080, 0})->Args({1024, 768, 0})->Args({1920, 1080, 3})->Args({1024, 768, 3})
    ->Iterations(1)->Repetitions(qEnvironmentVariableIntValue("BENCH_REPETITIONS") > 0 ? qEnvironmentVariableIntValue("BENCH_REPETITIONS") : 3)
    ->ReportAggregatesOnly(false)->Unit(benchmark::kSecond)->UseRealTime();

void printTable()
{
    const auto& all = allResults();
    if (all.empty())
        return;
    std::printf("\nrelay vs ffmpeg -re: CPU per encoded frame, whole process (every thread and child)\n");
    std::printf("%-10s %8s %6s %6s %10s %10s %7s %7s %7s %9s\n", "size", "burners", "load", "first", "relay ms",
                "ffmpeg ms", "ratio", "frames", "ffmpeg", "lat ms");
    std::map<std::string, std::vector<double>> ratios;
    for (const PairResult& r : all) {
        const std::string size = std::to_string(r.width) + "x" + std::to_string(r.height);
        std::printf("%-10s %6d/c %6.1f %6s %10.2f %10.2f %6.2fx %7d %7d %4.0f/%-4.0f\n", size.c_str(), r.burnersPerCore,
                    r.load, r.relayFirst ? "relay" : "ffmpeg", r.relayMsPerFrame(), r.ffmpegMsPerFrame(), r.ratio(),
                    r.relayFrames, r.ffmpegFrames, r.latencyMedianMs, r.latencyP90Ms);
        ratios[size + (r.burnersPerCore ? " loaded" : " quiet")].push_back(r.ratio());
    }
    std::printf("\nmedian ratio (goal <= 1.00x):\n");
    for (auto& [name, v] : ratios) {
        std::sort(v.begin(), v.end());
        std::printf("  %-18s %5.2fx  (runs %zu, range %.2f-%.2f)\n", name.c_str(), v[v.size() / 2], v.size(), v.front(),
                    v.back());
    }
}

} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> args = ffmpegArgs("frames.yuv", "tcp://127.0.0.1:PORT", 1920, 1080);
    std::printf("encoder and muxer settings of both (from the relay's own): libx264, %d thread, %s %s, %s %s, %s %s, "
                "%d bit/s, maxrate %d, bufsize %d, gop %d, max B-frames %d, %d fps; mpegts %s %s\n",
                CMux::kEncoderThreads, CMux::kX264Options[0], CMux::kX264Options[1], CMux::kX264Options[2],
                CMux::kX264Options[3], CMux::kX264Options[4], CMux::kX264Options[5], kBitrate, kBitrate, kBitrate / 2,
                CMux::kGopSize, CMux::kMaxBFrames, kFps, CMux::kMuxerOptions[0], CMux::kMuxerOptions[1]);
    std::printf("ffmpeg command: %s\n", joined(args).c_str());
    std::printf("machine: %ld cores online, load %.1f at start\n\n", sysconf(_SC_NPROCESSORS_ONLN), loadAverage());
    std::fflush(stdout);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printTable();
    return 0;
}
