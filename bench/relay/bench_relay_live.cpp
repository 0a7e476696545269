// The relay as it runs on a station, against the ffmpeg command line doing the same job. A writer
// puts a new screen frame into the SysV segment every 80 ms under the frame semaphore (as the
// station's publisher does); the stand-in agent announces the segment; the real `vidrelay` program
// reads it, encodes and pushes the stream to a loopback endpoint. Beside it `ffmpeg -re` encodes the
// same frame sequence (frame k of the stream is the writer's frame k*50/80, looped every two
// seconds as the writer loops it) from a file, with the relay's own encoder and muxer settings
// (taken from CMux), and sends it to a loopback endpoint too. The writer, the agent and the
// endpoints are not measured.
// Like with like: the two run side by side, under the same load (the machine's other programs come
// and go, so one after the other they would not see the same machine). Each first streams for a
// warm-up (start-up, the encoder's set-up and the first key frames are left out), then both are
// measured over the same stretch of wall time: the process's CPU (every thread, from
// /proc/<pid>/stat) is read at both ends of it, and the frames are those whose last byte reached
// the endpoint within it. ffmpeg on a busy machine falls behind and then reads as fast as it can;
// the relay leaves out a frame its encoder is not ready for. Both are judged by CPU per encoded
// frame, with the frames each delivered per second beside it, and x264's own account of its
// settings is read back from both streams.
// The two run pinned to two cores of the benchmark's own, then swap cores for a second half; the
// writer, the agent and the endpoints run on the cores left over (when there are any).
// Measured too: the relay's latency from the shared-memory write of a frame to its arrival at the
// endpoint (the frame number is drawn into the picture and read back from the decoded stream).
// Runs only inside a private IPC and network namespace (scripts/netns-run.sh).
#include "bench/burners.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sched.h>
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
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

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

constexpr int kWarmupSeconds = 3;
constexpr int kSeconds = 10;
// After the swap: the moved threads' caches refill before the second half is measured.
constexpr int kSettleSeconds = 1;
// The picture sequence both encode: two seconds of the stream, looped.
constexpr int kLoopFrames = 40;
// What the relay gives every encoder (its frame reader's fixed values).
constexpr int kBitrate = 1000000;
constexpr int kFps = 20;

double loadAverage()
{
    std::ifstream f("/proc/loadavg");
    double load = -1;
    f >> load;
    return load;
}

// The cores the benchmark may use (its affinity when it started), in order.
std::vector<int>& benchCores()
{
    static std::vector<int> cores;
    return cores;
}

void pinThisThread(const std::vector<int>& cores)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int c : cores)
        CPU_SET(c, &set);
    sched_setaffinity(0, sizeof(set), &set);
}

// Every thread of a running process onto one core (twice: a thread started meanwhile may have
// taken its parent's old cores).
void pinProcess(pid_t pid, int core)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(core, &set);
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (int pass = 0; pass < 2; ++pass)
        for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            sched_setaffinity(tid.toInt(), sizeof(set), &set);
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

// The ffmpeg command line with the relay's settings, reading raw I420 at the stream's rate, the file
// looped for as long as it runs. Its muxer hands every packet to the socket at once, as the relay
// hands every frame's packets to its link.
std::vector<std::string> ffmpegArgs(const std::string& in, const std::string& out, int w, int h)
{
    std::vector<std::string> a = {"ffmpeg", "-nostdin", "-v", "error", "-y", "-re", "-stream_loop", "-1", "-f",
                                  "rawvideo", "-pix_fmt", "yuv420p", "-s", std::to_string(w) + "x" + std::to_string(h),
                                  "-r", std::to_string(kFps), "-i", in, "-c:v", "libx264", "-threads",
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
                                           "-f",       "mpegts",
                                           "-flush_packets", "1"};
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

// A child born on `cores`: it and every thread it starts stay there (set here, not after the start,
// or its first threads would already run elsewhere). This thread returns to `back`.
pid_t spawnOn(const std::vector<int>& cores, const std::vector<int>& back, const std::vector<std::string>& args,
              const std::string& dir = std::string())
{
    pinThisThread(cores);
    const pid_t pid = spawn(args, dir);
    pinThisThread(back);
    return pid;
}

// Ends a child that is still ours (not yet reaped) and reaps it.
void stopChild(pid_t& pid)
{
    if (pid <= 0)
        return;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    pid = -1;
}

// CPU seconds a running process has used so far, every thread of it; -1 when it is gone.
double processCpu(pid_t pid)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(f, line))
        return -1;
    // The name in parentheses may hold spaces; the fields after it are fixed: utime is the 14th.
    const size_t close = line.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::istringstream in(line.substr(close + 1));
    std::string skip;
    for (int field = 3; field < 14; ++field)
        in >> skip;
    long long utime = -1, stime = -1;
    in >> utime >> stime;
    if (!in || utime < 0 || stime < 0)
        return -1;
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

// Seconds the threads of a running process have so far spent ready to run but waiting for a
// core (the scheduler's own count, summed over /proc/<pid>/task/*/schedstat).
double processWaitSeconds(pid_t pid)
{
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    double waited = 0;
    for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        std::ifstream f(tasks.filePath(tid + "/schedstat").toStdString());
        long long run = 0, wait = 0;
        if (f >> run >> wait)
            waited += double(wait) / 1e9;
    }
    return waited;
}

// True while the child has not ended (it is not reaped here unless it has).
bool alive(pid_t& pid)
{
    if (pid <= 0)
        return false;
    if (waitpid(pid, nullptr, WNOHANG) == pid) {
        pid = -1;  // reaped: its id is no longer ours to signal
        return false;
    }
    return true;
}

// The measured stretch of one side: what the process used and when, between the warm-up and the end.
struct Stretch {
    double cpu = 0;
    double waited = 0;  // seconds its threads were ready but had no core
    int64_t fromMs = 0, toMs = 0;
    int frames = 0;
    double msPerFrame() const { return frames ? cpu * 1000 / frames : 0; }
    double fps() const { return toMs > fromMs ? frames * 1000.0 / double(toMs - fromMs) : 0; }
    double queuedPerSecond() const { return toMs > fromMs ? waited * 1e6 / double(toMs - fromMs) : 0; }
    double share() const { return toMs > fromMs ? cpu * 100000.0 / double(toMs - fromMs) : 0; }
};

// Frames whose last byte reached the endpoint within the stretch.
int framesWithin(const std::vector<std::pair<int64_t, int64_t>>& pesArrivals, const Stretch& s)
{
    return static_cast<int>(std::count_if(pesArrivals.begin(), pesArrivals.end(), [&](const auto& pa) {
        return pa.second > s.fromMs && pa.second <= s.toMs;
    }));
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


// Two stretches of one side added up: CPU, frames and wall time.
Stretch pooled(const Stretch& a, const Stretch& b)
{
    Stretch s;
    s.cpu = a.cpu + b.cpu;
    s.waited = a.waited + b.waited;
    s.frames = a.frames + b.frames;
    s.toMs = (a.toMs - a.fromMs) + (b.toMs - b.fromMs);
    return s;
}

double ratioOf(const Stretch& relay, const Stretch& ffmpeg)
{
    return ffmpeg.msPerFrame() > 0 ? relay.msPerFrame() / ffmpeg.msPerFrame() : 0;
}

struct Half {
    int relayCore = -1, ffmpegCore = -1;
    Stretch relay, ffmpeg;
};

struct PairResult {
    int width = 0, height = 0, burnersPerCore = 0;
    double load = 0;
    Half halves[2];
    QByteArray relaySettings, ffmpegSettings;  // x264's own account of what each encoded with
    double latencyMedianMs = 0, latencyP90Ms = 0;
    std::string error;
    Stretch relay() const { return pooled(halves[0].relay, halves[1].relay); }
    Stretch ffmpeg() const { return pooled(halves[0].ffmpeg, halves[1].ffmpeg); }
    double ratio() const { return ratioOf(relay(), ffmpeg()); }
};

std::vector<PairResult>& allResults()
{
    static std::vector<PairResult> r;
    return r;
}

// The writer's pictures: the loop of screens both sides encode (the frame number is drawn on each
// as it is written, so none is computed while a side runs).
std::vector<std::vector<uint8_t>> screenLoop(int w, int h)
{
    const Screen screen(w, h);
    std::vector<std::vector<uint8_t>> loop(kLoopFrames * 50 / 80);
    for (size_t i = 0; i < loop.size(); ++i) {
        loop[i].resize(static_cast<size_t>(w) * h * 3 / 2);
        screen.fill(loop[i].data(), static_cast<int>(i));
    }
    return loop;
}

// The x264 settings a stream was encoded with, as the encoder writes them into the stream itself
// (its "options:" text); empty when they cannot be read.
QByteArray encoderSettings(const QString& ts)
{
    const ToolResult t = runTool("ffmpeg", {"-v", "error", "-i", ts, "-map", "0:v:0", "-c", "copy", "-frames:v", "1",
                                            "-f", "h264", "-"});
    const int at = t.out.indexOf("options: ");
    if (t.exitCode != 0 || at < 0)
        return QByteArray();
    int end = at;
    while (end < t.out.size() && static_cast<uint8_t>(t.out[end]) >= 0x20)
        ++end;
    return t.out.mid(at + 9, end - at - 9);
}

// With BENCH_PERF_DIR set, a profile of the process over the measured stretch (perf record -g).
pid_t startProfile(pid_t pid, const std::string& name)
{
    const QByteArray dir = qgetenv("BENCH_PERF_DIR");
    if (dir.isEmpty())
        return -1;
    return spawn({"perf", "record", "-q", "-F", "1999", "-g", "-p", std::to_string(pid), "-o",
                  dir.toStdString() + "/" + name + ".data", "--", "sleep", std::to_string(kSeconds)});
}

// With BENCH_PERF_STAT_DIR set, perf stat's count of the process's CPU time, context switches and
// migrations between cores over the measured stretch.
pid_t startCount(pid_t pid, const std::string& name)
{
    const QByteArray dir = qgetenv("BENCH_PERF_STAT_DIR");
    if (dir.isEmpty())
        return -1;
    return spawn({"perf", "stat", "-x", ",", "-e", "task-clock,context-switches,cpu-migrations", "-p",
                  std::to_string(pid), "-o", dir.toStdString() + "/" + name + ".txt", "--", "sleep",
                  std::to_string(kSeconds)});
}

// One pair: the relay (with the station's writer, the agent and an endpoint) and ffmpeg (with its
// file and an endpoint) run side by side, under the same load, and are measured over the same
// stretches of wall time, one half with each on the other's core. False when something did not run.
bool runPair(int w, int h, const QTemporaryDir& dir, PairResult& r)
{
    // The virtual cores here do not all run at the same speed, and a process stays for seconds on
    // the core it landed on: unpinned, a pair's ratio said mostly which core each side had. Each
    // side runs a half on each of two cores, so both meet the same cores for the same time.
    const std::vector<int>& all = benchCores();
    const int coreA = all[0], coreB = all.size() > 1 ? all[1] : all[0];
    const std::vector<int> feeder = all.size() > 2 ? std::vector<int>(all.begin() + 2, all.end()) : all;
    // The writer's thread, the endpoints' and the agent are born on the feeder cores.
    pinThisThread(feeder);
    struct Restore {
        ~Restore() { pinThisThread(benchCores()); }
    } restore;
    const int size = w * h * 3 / 2;
    const std::vector<std::vector<uint8_t>> loop = screenLoop(w, h);

    // ffmpeg's input: the writer's pictures in the order the stream takes them.
    const QString yuv = dir.filePath("frames.yuv");
    FILE* out = fopen(yuv.toLocal8Bit().constData(), "wb");
    if (!out)
        return false;
    std::vector<uint8_t> frame(size);
    for (int k = 0; k < kLoopFrames; ++k) {
        const int index = k * 50 / 80;
        memcpy(frame.data(), loop[index].data(), size);
        drawCounter(frame.data(), w, index);
        fwrite(frame.data(), 1, size, out);
    }
    fclose(out);

    const int agentPort = freeLoopbackPort();
    qputenv("MOLDEYE_SYSV_KEY_PATH", dir.path().toLocal8Bit());
    qputenv("MOLDEYE_AGENT_PORT", QByteArray::number(agentPort));
    const int shmid = shmget(sharedFrameSegmentKey(0), size, IPC_CREAT | 0666);
    if (shmid < 0)
        return false;
    auto* segment = static_cast<uint8_t*>(shmat(shmid, nullptr, 0));
    CNT_Semaphore sem(sharedFrameSemaphoreKey(0));
    const int semid = sem.create_sem(1);

    CaptureListener relayEndpoint, ffmpegEndpoint;
    const QString script = dir.filePath("agent-script.json");
    QFile s(script);
    if (!s.open(QIODevice::WriteOnly))
        return false;
    s.write(QJsonDocument(QJsonObject{{"pushurl", QJsonObject{{"cdnip", "127.0.0.1"}, {"cdnport", relayEndpoint.port()},
                                                              {"suffix", "live/bench_0.ts?device_id=bench&camera_id=1"}}}})
                .toJson());
    s.close();
    const std::string bin = qEnvironmentVariable("ME_BINARY_DIR").toStdString();
    pid_t agent = spawn({bin + "/tools/agent/netbeacon", "--port", std::to_string(agentPort), "--script",
                         script.toStdString(), "--log", dir.filePath("agent.jsonl").toStdString()});
    // The agent is the relay's peer, not part of what is measured: it answers ahead of the burners,
    // or the relay's short waits for its answers (50 ms to connect) end the relay on a busy machine.
    if (agent > 0)
        setpriority(PRIO_PROCESS, agent, -10);
    bool ok = agent > 0 && offerFrame(agentPort, QJsonObject{{"shmid", shmid}, {"semid", semid}, {"cameraid", 0},
                                                             {"size", size}, {"width", w}, {"height", h},
                                                             {"fps", kFps}});
    if (!ok)
        r.error = "the agent did not take the frame's offer";

    // The station's writer: a new frame every 80 ms, from before the relay starts to after it ends.
    std::map<int, int64_t> written;
    std::mutex writtenMutex;
    std::atomic<bool> writing{ok};
    std::thread writer([&] {
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; writing.load(); ++i) {
            sem.P_sem();
            memcpy(segment, loop[i % loop.size()].data(), size);
            drawCounter(segment, w, i);
            {
                std::lock_guard<std::mutex> lock(writtenMutex);
                written[i] = steadyMs();
            }
            sem.V_sem();
            std::this_thread::sleep_until(t0 + std::chrono::milliseconds(80 * (i + 1)));
        }
    });

    std::optional<Burners> burners;
    pid_t relay = -1, ffmpeg = -1;
    bool relayStarted = false;
    if (ok) {
        QDir(dir.path()).mkpath("cnt_net/workspace/log_video");
        // Busy cores: all of the benchmark's, not only the feeder's.
        pinThisThread(all);
        burners.emplace(r.burnersPerCore);
        pinThisThread(feeder);
        // BENCH_RELAY_BIN: another build of the relay, to set two builds against the same ffmpeg.
        const QByteArray other = qgetenv("BENCH_RELAY_BIN");
        relay = spawnOn({coreA}, feeder, {other.isEmpty() ? bin + "/relay/vidrelay" : other.toStdString()},
                        dir.path().toStdString());
        relayStarted = relay > 0;
        ffmpeg = spawnOn({coreB}, feeder,
                         ffmpegArgs(yuv.toStdString(), "tcp://127.0.0.1:" + std::to_string(ffmpegEndpoint.port()), w, h));
        // A start-up on a busy machine may take long: it is not what is measured.
        if (relay <= 0 || !relayEndpoint.waitForBytes(0, 1, 90000))
            r.error = "no stream from vidrelay within 90 s";
        else if (ffmpeg <= 0 || !ffmpegEndpoint.waitForBytes(0, 1, 90000))
            r.error = "no stream from ffmpeg within 90 s";
        ok = r.error.empty();
    }
    if (ok)
        std::this_thread::sleep_for(std::chrono::seconds(kWarmupSeconds));
    for (int half = 0; ok && half < 2; ++half) {
        Half& m = r.halves[half];
        m.relayCore = half ? coreB : coreA;
        m.ffmpegCore = half ? coreA : coreB;
        if (half) {
            pinProcess(relay, m.relayCore);
            pinProcess(ffmpeg, m.ffmpegCore);
            std::this_thread::sleep_for(std::chrono::seconds(kSettleSeconds));
        }
        const std::string tag = std::to_string(w) + "x" + std::to_string(h) + "-" + std::to_string(r.burnersPerCore) +
                                "perCore-" + std::to_string(allResults().size()) + "-half" + std::to_string(half + 1);
        pid_t profiles[4] = {startProfile(relay, "vidrelay-" + tag), startProfile(ffmpeg, "ffmpeg-" + tag),
                             startCount(relay, "vidrelay-" + tag), startCount(ffmpeg, "ffmpeg-" + tag)};
        const double relayCpu = processCpu(relay), relayWait = processWaitSeconds(relay);
        const double ffmpegCpu = processCpu(ffmpeg), ffmpegWait = processWaitSeconds(ffmpeg);
        m.relay.fromMs = m.ffmpeg.fromMs = steadyMs();
        std::this_thread::sleep_for(std::chrono::seconds(kSeconds));
        m.relay.cpu = processCpu(relay) - relayCpu;
        m.relay.waited = processWaitSeconds(relay) - relayWait;
        m.ffmpeg.cpu = processCpu(ffmpeg) - ffmpegCpu;
        m.ffmpeg.waited = processWaitSeconds(ffmpeg) - ffmpegWait;
        m.relay.toMs = m.ffmpeg.toMs = steadyMs();
        for (pid_t& p : profiles)
            if (p > 0)
                waitpid(p, nullptr, 0);
        if (!alive(relay) || relayEndpoint.waitForClose(0, 0))
            r.error = "vidrelay ended before it was stopped";
        else if (!alive(ffmpeg) || ffmpegEndpoint.waitForClose(0, 0))
            r.error = "ffmpeg ended before it was stopped";
        ok = r.error.empty();
    }
    // Also when the relay ended by itself (reaped above, so its id is gone): its log says why.
    if (!ok && relayStarted) {
        QFile log(dir.filePath("cnt_net/workspace/log_video/log.txt"));
        if (log.open(QIODevice::ReadOnly))
            std::fprintf(stderr, "vidrelay's log:\n%s\n", log.readAll().right(4000).constData());
    }
    stopChild(relay);
    stopChild(ffmpeg);
    // The streams are read back with the machine's other work gone: the tools are not measured.
    burners.reset();
    pinThisThread(all);
    writing = false;
    writer.join();
    stopChild(agent);
    shmdt(segment);
    shmctl(shmid, IPC_RMID, nullptr);
    semctl(semid, 0, IPC_RMID);
    QFile::remove(yuv);
    if (!ok)
        return false;

    ffmpegEndpoint.waitForClose(0);
    const QByteArray ffmpegCapture = ffmpegEndpoint.bytes(0);
    const std::vector<std::pair<int64_t, int64_t>> ffmpegPes =
        videoPesArrivals(ffmpegCapture, ffmpegEndpoint.arrivals(0), false);
    const QByteArray capture = relayEndpoint.bytes(0);
    const std::vector<std::pair<int64_t, int64_t>> pes = videoPesArrivals(capture, relayEndpoint.arrivals(0));
    for (Half& m : r.halves) {
        m.ffmpeg.frames = framesWithin(ffmpegPes, m.ffmpeg);
        m.relay.frames = framesWithin(pes, m.relay);
    }
    const QString ts = dir.filePath("relay.ts"), ffmpegTs = dir.filePath("ffmpeg.ts");
    QFile f(ts), g(ffmpegTs);
    if (!f.open(QIODevice::WriteOnly) || !g.open(QIODevice::WriteOnly))
        return false;
    f.write(afterPutHeader(capture));
    f.close();
    g.write(ffmpegCapture);
    g.close();
    r.relaySettings = encoderSettings(ts);
    r.ffmpegSettings = encoderSettings(ffmpegTs);
    const DecodedStream decoded = decodeCounters(ts);
    if (!decoded.ok || decoded.frames.empty()) {
        r.error = "the relay's stream does not decode";
        return false;
    }
    std::map<int64_t, int64_t> arrival(pes.begin(), pes.end());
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
    if (std::any_of(std::begin(r.halves), std::end(r.halves),
                    [](const Half& m) { return m.relay.frames == 0 || m.ffmpeg.frames == 0; }))
        r.error = "a stream had no frames in the measured stretch";
    return r.error.empty();
}

void BM_LiveRelay(benchmark::State& state)
{
    if (qEnvironmentVariable("MOLDEYE_IN_NETNS") != QStringLiteral("1")) {
        state.SkipWithError("run inside scripts/netns-run.sh (private IPC namespace)");
        return;
    }
    for (auto _ : state) {
        QTemporaryDir dir(QDir::tempPath() + "/bench_relay_live_XXXXXX");
        PairResult r;
        r.width = static_cast<int>(state.range(0));
        r.height = static_cast<int>(state.range(1));
        r.burnersPerCore = static_cast<int>(state.range(2));
        r.load = loadAverage();
        if (!runPair(r.width, r.height, dir, r)) {
            state.SkipWithError(r.error.empty() ? "a run failed" : r.error.c_str());
            return;
        }
        allResults().push_back(r);
        state.counters["relay_cpu_ms_per_frame"] = r.relay().msPerFrame();
        state.counters["ffmpeg_cpu_ms_per_frame"] = r.ffmpeg().msPerFrame();
        state.counters["ratio_per_frame"] = r.ratio();
        state.counters["relay_frames"] = r.relay().frames;
        state.counters["ffmpeg_frames"] = r.ffmpeg().frames;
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
    std::printf("\nrelay vs ffmpeg -re over the same %d s, twice (after a %d s warm-up, then again with their cores "
                "swapped): frames that reached the endpoint, CPU of the whole process (every thread) per frame, its "
                "share of one core, frames per second\n",
                kSeconds, kWarmupSeconds);
    std::printf("(cores: relay's/ffmpeg's; core: CPU as a share of one core; queued: time its threads were ready to "
                "run but had no core, per second; pair: both halves added up, each side on its own)\n");
    std::printf("%-4s %-10s %7s %5s %5s | %6s %8s %5s %6s %5s | %6s %8s %5s %6s %5s | %6s %9s\n", "pair", "size",
                "burners", "load", "cores", "relay", "ms/frame", "core", "queued", "fps", "ffmpeg", "ms/frame", "core",
                "queued", "fps", "ratio", "lat ms");
    const auto row = [](const char* label, const Stretch& relay, const Stretch& ffmpeg) {
        std::printf("%s | %6d %8.2f %4.0f%% %4.0fms %5.1f | %6d %8.2f %4.0f%% %4.0fms %5.1f | %5.2fx", label,
                    relay.frames, relay.msPerFrame(), relay.share(), relay.queuedPerSecond(), relay.fps(),
                    ffmpeg.frames, ffmpeg.msPerFrame(), ffmpeg.share(), ffmpeg.queuedPerSecond(), ffmpeg.fps(),
                    ratioOf(relay, ffmpeg));
    };
    std::map<std::string, std::vector<double>> ratios, halfRatios;
    // Per cell, every pair's CPU and frames added up, each side on its own.
    std::map<std::string, std::pair<Stretch, Stretch>> pooledCells;
    for (size_t i = 0; i < all.size(); ++i) {
        const PairResult& r = all[i];
        const std::string size = std::to_string(r.width) + "x" + std::to_string(r.height);
        const std::string cell = size + (r.burnersPerCore ? " loaded" : " quiet");
        for (const Half& m : r.halves) {
            char label[80];
            std::snprintf(label, sizeof(label), "%-4zu %-10s %5d/c %5.1f %2d/%-2d", i + 1, size.c_str(),
                          r.burnersPerCore, r.load, m.relayCore, m.ffmpegCore);
            row(label, m.relay, m.ffmpeg);
            std::printf("\n");
            halfRatios[cell].push_back(ratioOf(m.relay, m.ffmpeg));
        }
        row("     pair                           ", r.relay(), r.ffmpeg());
        std::printf(" %4.0f/%-4.0f\n", r.latencyMedianMs, r.latencyP90Ms);
        ratios[cell].push_back(r.ratio());
        auto& [relay, ffmpeg] = pooledCells[cell];
        relay = pooled(relay, r.relay());
        ffmpeg = pooled(ffmpeg, r.ffmpeg());
    }
    // Like with like, as the encoders themselves state it in their streams.
    std::map<std::string, bool> settings;
    for (const PairResult& r : all) {
        settings["relay:  " + r.relaySettings.toStdString()] = true;
        settings["ffmpeg: " + r.ffmpegSettings.toStdString()] = true;
    }
    std::printf("\nx264's own account of its settings, as written into each stream (%s):\n",
                settings.size() == 2 ? "the same in both" : "THEY DIFFER");
    for (const auto& line : settings)
        std::printf("  %s\n", line.first.c_str());
    // A side's CPU per frame moves by a third from one pair to the next on a shared machine (the
    // same side, the same frames: the encoder's own work is what grows), so a few pairs' median
    // may land either side of 1. The pooled figure weighs every pair's frames alike.
    std::printf("\nratio of CPU per frame (goal <= 1.00x): median of the pairs, and all pairs pooled (CPU over "
                "frames, each side added up); the halves' range beside the pairs':\n");
    for (auto& [name, v] : ratios) {
        std::sort(v.begin(), v.end());
        const size_t n = v.size();
        const double median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
        const auto& [relay, ffmpeg] = pooledCells[name];
        std::vector<double>& h = halfRatios[name];
        std::sort(h.begin(), h.end());
        std::printf("  %-18s %5.2fx  pooled %5.2fx  (pairs %zu, range %.2f-%.2f; halves %.2f-%.2f)\n", name.c_str(),
                    median, ratioOf(relay, ffmpeg), n, v.front(), v.back(), h.front(), h.back());
    }
}

} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> args = ffmpegArgs("frames.yuv", "tcp://127.0.0.1:PORT", 1920, 1080);
    std::printf("encoder and muxer settings of both (from the relay's own): libx264, %d thread, %s %s, %s %s, %s %s, "
                "%d bit/s, maxrate %d, bufsize %d, gop %d, max B-frames %d, %d fps; mpegts %s %s, every packet "
                "flushed to the socket\n",
                CMux::kEncoderThreads, CMux::kX264Options[0], CMux::kX264Options[1], CMux::kX264Options[2],
                CMux::kX264Options[3], CMux::kX264Options[4], CMux::kX264Options[5], kBitrate, kBitrate, kBitrate / 2,
                CMux::kGopSize, CMux::kMaxBFrames, kFps, CMux::kMuxerOptions[0], CMux::kMuxerOptions[1]);
    std::printf("ffmpeg command: %s\n", joined(args).c_str());
    cpu_set_t set;
    CPU_ZERO(&set);
    sched_getaffinity(0, sizeof(set), &set);
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &set))
            benchCores().push_back(c);
    std::string cores;
    for (int c : benchCores())
        cores += (cores.empty() ? "" : ",") + std::to_string(c);
    std::printf("machine: %ld cores online, load %.1f at start; the benchmark's cores %s (relay and ffmpeg on the "
                "first two, swapped halfway; the rest feed them)\n\n",
                sysconf(_SC_NPROCESSORS_ONLN), loadAverage(), cores.c_str());
    std::fflush(stdout);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printTable();
    return 0;
}
