// soakboard: the IO board of a soak run, with the moulding machine behind it. The machine clamps
// only while the station permits it (clamp output idle), opens the mould (input 0, "mould open
// end") about every cycle, and at random cycles leaves a part stuck in the mould (it writes "stuck"
// into the scene file the cameras serve from, "good" otherwise). When the station raises the alarm
// the operator opens the safety door (input 1 low), takes the part out (scene "good") and closes
// the door again, every few seconds until the station permits the clamp again.
//
// With --camera-files the machine also is what the cameras look at: before each opening every
// camera's picture file (which the simulated network cameras read again when it changes) gets one
// of the --good pictures, and at a stuck cycle one camera, chosen at random, one of the --stuck
// pictures.
//
// Everything the board receives (commands other than polls) and everything the machine does is
// written, with wall-clock milliseconds, to the board log the reconciliation reads:
//   <ms> start idle 0x0004         <ms> cycle N good|stuck     <ms> cmd C 0xVVVV
//   <ms> door-open N  <ms> door N  <ms> unplug / plug          <ms> stop
//   <ms> shown-late N ms (the open mould reached the station only N ms after it opened)
//   <ms> closed-late N ms (the closed mould reached the station only N ms after it closed, and the
//        next opening waited for it)
// SIGUSR1 unplugs the board's cable, SIGUSR2 plugs it back, SIGTERM ends the run.
//
//   soakboard --link PATH --log FILE --scene FILE [--cycle-ms 2000] [--open-ms 1000]
//             [--stuck-percent 10] [--seed N] [--idle-word 0x4] [--operator-ms 1500]
//             [--camera-files F0,F1,.. --good G1,G2,.. --stuck S1,S2,..]
#include "tools/ioboard/simioboard.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {
constexpr quint32 kDoorClosed = 2u;  // input 1: the safety door is closed while the machine runs
std::atomic<bool> gStop{false};
std::atomic<int> gUnplug{0}, gPlug{0};

void onSignal(int sig)
{
    if (sig == SIGUSR1) ++gUnplug;
    else if (sig == SIGUSR2) ++gPlug;
    else gStop = true;
}

long long wallMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

long long steadyMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::vector<std::string> split(const char* list)
{
    std::vector<std::string> out;
    std::string item;
    for (const char* c = list ? list : ""; ; ++c) {
        if (*c == ',' || *c == 0) {
            if (!item.empty()) out.push_back(item);
            item.clear();
            if (*c == 0) break;
        } else {
            item += *c;
        }
    }
    return out;
}

bool slurp(const std::string& path, std::string& bytes)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    char buf[65536];
    size_t n;
    bytes.clear();
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
    std::fclose(f);
    return !bytes.empty();
}

// Replaced whole (a new file renamed over the old one), so a reader never sees half of it.
void replaceFile(const std::string& path, const std::string& bytes)
{
    const std::string tmp = path + ".tmp";
    if (FILE* f = std::fopen(tmp.c_str(), "wb")) {
        const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
        if (std::fclose(f) == 0 && ok) std::rename(tmp.c_str(), path.c_str());
    }
}

struct Rig {
    SimIoBoard board;
    bool told = false;  // the station has set the outputs at least once
    FILE* log = nullptr;
    std::string scenePath;
    long long wallMinusSteady = 0;

    explicit Rig(const QString& link) : board(link) {}

    void line(long long ms, const std::string& text)
    {
        std::fprintf(log, "%lld %s\n", ms, text.c_str());
        std::fflush(log);
    }
    // Board commands to the log, and the cable faults asked for by signal.
    void service()
    {
        for (const auto& c : board.takeCommands()) {
            if (c.command == 2) continue;
            if (c.command == 1) told = true;
            char buf[64];
            std::snprintf(buf, sizeof buf, "cmd %d 0x%04x", c.command, c.value);
            line(c.ms + wallMinusSteady, buf);
        }
        for (; gUnplug.load() > 0; --gUnplug) {
            board.unplug();
            line(wallMs(), "unplug");
        }
        for (; gPlug.load() > 0; --gPlug) {
            if (!board.plugged()) {
                board.plug();
                line(wallMs(), "plug");
            }
        }
    }
    // Sleeps while logging; false when the run is to end.
    bool pause(int ms)
    {
        const long long until = steadyMs() + ms;
        while (steadyMs() < until) {
            if (gStop.load()) return false;
            service();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return !gStop.load();
    }
    std::vector<std::string> cameraFiles;
    std::vector<std::string> good, stuckPics;  // picture contents
    std::mt19937* rng = nullptr;

    // What the cameras see: a good picture on every camera, or on camera `stuckCamera` a stuck part.
    void scene(bool stuck, int stuckCamera = -1)
    {
        replaceFile(scenePath, stuck ? "stuck\n" : "good\n");
        if (cameraFiles.empty() || good.empty()) return;
        const std::string& g = good[std::uniform_int_distribution<size_t>(0, good.size() - 1)(*rng)];
        for (size_t c = 0; c < cameraFiles.size(); ++c) {
            if (stuck && int(c) == stuckCamera && !stuckPics.empty())
                replaceFile(cameraFiles[c], stuckPics[std::uniform_int_distribution<size_t>(0, stuckPics.size() - 1)(*rng)]);
            else
                replaceFile(cameraFiles[c], g);
        }
    }
};

const char* arg(int argc, char** argv, const char* name, const char* def)
{
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0) return argv[i + 1];
    return def;
}
}  // namespace

int main(int argc, char** argv)
{
    const char* link = arg(argc, argv, "--link", nullptr);
    const char* logPath = arg(argc, argv, "--log", nullptr);
    const char* scenePath = arg(argc, argv, "--scene", nullptr);
    if (!link || !logPath || !scenePath) {
        std::fprintf(stderr, "usage: soakboard --link PATH --log FILE --scene FILE [--cycle-ms N] [--open-ms N] "
                             "[--stuck-percent N] [--seed N] [--idle-word HEX] [--operator-ms N]\n");
        return 2;
    }
    const int cycleMs = std::atoi(arg(argc, argv, "--cycle-ms", "2000"));
    const int openMs = std::atoi(arg(argc, argv, "--open-ms", "1000"));
    const int stuckPercent = std::atoi(arg(argc, argv, "--stuck-percent", "10"));
    const int operatorMs = std::atoi(arg(argc, argv, "--operator-ms", "1500"));
    const unsigned seed = unsigned(std::strtoul(arg(argc, argv, "--seed", "1"), nullptr, 0));
    const quint32 idle = quint32(std::strtoul(arg(argc, argv, "--idle-word", "0x4"), nullptr, 0));
    if (cycleMs <= openMs || openMs < 100 || stuckPercent < 0 || stuckPercent > 100) {
        std::fprintf(stderr, "soakboard: the cycle must be longer than the open time (at least 100 ms)\n");
        return 2;
    }

    Rig rig(QString::fromLocal8Bit(link));
    rig.scenePath = scenePath;
    rig.log = std::fopen(logPath, "a");
    if (!rig.log) {
        std::fprintf(stderr, "soakboard: cannot write %s\n", logPath);
        return 1;
    }
    rig.wallMinusSteady = wallMs() - steadyMs();
    std::mt19937 rng(seed);
    rig.rng = &rng;
    rig.cameraFiles = split(arg(argc, argv, "--camera-files", nullptr));
    for (const auto& list : {std::make_pair("--good", &rig.good), std::make_pair("--stuck", &rig.stuckPics)}) {
        for (const std::string& path : split(arg(argc, argv, list.first, nullptr))) {
            std::string bytes;
            if (!slurp(path, bytes)) {
                std::fprintf(stderr, "soakboard: cannot read picture %s\n", path.c_str());
                return 1;
            }
            list.second->push_back(bytes);
        }
    }
    if (!rig.cameraFiles.empty() && (rig.good.empty() || rig.stuckPics.empty())) {
        std::fprintf(stderr, "soakboard: camera files need --good and --stuck pictures\n");
        return 1;
    }
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    for (int s : {SIGUSR1, SIGUSR2, SIGTERM, SIGINT}) sigaction(s, &sa, nullptr);
    rig.scene(false);
    rig.board.setInputs(kDoorClosed);
    if (!rig.board.plug()) {
        std::fprintf(stderr, "soakboard: could not open a pseudo-terminal\n");
        return 1;
    }
    char buf[96];
    std::snprintf(buf, sizeof buf, "start idle 0x%04x", idle);
    rig.line(wallMs(), buf);

    std::uniform_int_distribution<int> percent(0, 99);
    long long cycle = 0, doors = 0;
    bool stuck = false;
    int closedShownAt = 0;     // reports by which the station has been shown the closed mould
    long long closedAt = -1;   // when the mould last closed
    while (!gStop.load()) {
        // The mould closes only while the station permits the clamp. Once the alarm was raised the
        // operator opens the safety door (input 1 falls: the station silences the alarm), takes the
        // part out, and closes the door (input 1 rises: the station detects again); again every
        // few seconds for as long as the clamp stays blocked.
        bool operatorCalled = false;
        long long alarmSince = -1, lastDoor = -1;
        while (!gStop.load()) {
            rig.service();
            // A board the station has never set holds the machine: its relays mean nothing yet.
            if (!rig.told) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            const quint32 active = rig.board.outputs() ^ idle;
            const long long now = steadyMs();
            if (!(active & 1u)) break;
            if (active & 4u) operatorCalled = true;
            if (operatorCalled) {
                if (alarmSince < 0) {
                    alarmSince = now;
                    rig.board.setInputs(0u);  // door open
                    std::snprintf(buf, sizeof buf, "door-open %lld", doors + 1);
                    rig.line(wallMs(), buf);
                }
                if (stuck) {
                    stuck = false;
                    rig.scene(false);  // the operator takes the part out
                }
                if (now - alarmSince >= operatorMs && (lastDoor < 0 || now - lastDoor >= 3000)) {
                    if (lastDoor >= 0) {
                        rig.board.setInputs(0u);
                        if (!rig.pause(300)) break;
                    }
                    lastDoor = steadyMs();
                    std::snprintf(buf, sizeof buf, "door %lld", ++doors);
                    rig.line(wallMs(), buf);
                    rig.board.setInputs(kDoorClosed);
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        rig.board.setInputs(kDoorClosed);
        // Clamped: injection and cooling. Then the mould opens, with or without a stuck part. The
        // cameras get their pictures now, so they show them well before the station looks.
        stuck = percent(rng) < stuckPercent;
        const int cameras = int(rig.cameraFiles.size());
        const int stuckCamera = stuck && cameras > 0 ? std::uniform_int_distribution<int>(0, cameras - 1)(rng) : -1;
        rig.scene(stuck, stuckCamera);
        if (!rig.pause(cycleMs - openMs)) break;
        // Nor does it open again before the board has reported it closed: a board that stalls
        // through the close would show the station the same open mould before and after, and a
        // whole cycle would pass unseen.
        bool on = true;
        const long long dueAt = steadyMs();
        while (closedAt >= 0 && rig.board.reports() < closedShownAt && steadyMs() - closedAt < 10000 && (on = rig.pause(5))) {
        }
        if (!on) break;
        if (closedAt >= 0 && steadyMs() - dueAt >= 5) {
            std::snprintf(buf, sizeof buf, "closed-late %lld ms", steadyMs() - closedAt);
            rig.line(wallMs(), buf);
        }
        if (stuckCamera >= 0)
            std::snprintf(buf, sizeof buf, "cycle %lld stuck camera %d", ++cycle, stuckCamera + 1);
        else
            std::snprintf(buf, sizeof buf, "cycle %lld %s", ++cycle, stuck ? "stuck" : "good");
        rig.line(wallMs(), buf);
        rig.board.setInputs(kDoorClosed | 1u);
        // The mould stays open until the board has reported it to the station (as a machine's
        // mould stays open for seconds): a board starved of the processor by the machine's other
        // load must not let a whole cycle pass unseen. An unplugged board shows nothing; the
        // machine then goes on after a while, and the cycle is lost to the unplug.
        const int shownAt = rig.board.reports() + 2;
        const long long openedAt = steadyMs();
        while (rig.board.reports() < shownAt && steadyMs() - openedAt < 10000 && (on = rig.pause(5))) {
        }
        if (const long long late = steadyMs() - openedAt; on && late >= 250) {
            std::snprintf(buf, sizeof buf, "shown-late %lld ms", late);
            rig.line(wallMs(), buf);
        }
        on = on && rig.pause(openMs);
        rig.board.setInputs(kDoorClosed);
        closedShownAt = rig.board.reports() + 2;
        closedAt = steadyMs();
        if (!on) break;
    }
    rig.service();
    rig.line(wallMs(), "stop");
    rig.board.unplug();
    std::fclose(rig.log);
    return 0;
}
