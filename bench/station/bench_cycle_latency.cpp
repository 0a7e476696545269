// Time from an input edge on the IO board's terminal to the result word on it: the whole station
// window in this process, its IO thread on the simulated board over a pseudo-terminal, 1, 4 or 8
// simulated cameras serving 1280 x 1024 mould pictures, the Mold pass on input 0 without delay or
// debounce, 50 ROIs per camera (one positioning ROI and 49 defect ROIs) with positioning on.
// The result goes out as a signal (OK raises output 1), so the first word after the edge is the
// result. Goal: under 150 ms at 8 cameras (one run tick plus the slowest camera's detection), and a
// 1.5 s Mold delay within one tick (100 ms) of its setting, quiet and with every core busy. For the
// delay, late_start_* is how long after the delay's end the pass began to judge (the delay's own
// error); median_ms and p99_ms also hold the pass itself.
// The start is the moment the board's inputs change; the station reads them with the board's next
// reply, at most one 5 ms poll later.
//
// The window brings the agent client up: run it inside the fence and the namespace wrapper, e.g.
//   ME_BINARY_DIR=$PWD/build scripts/fence-run.sh scripts/netns-run.sh
//     env MOLDEYE_SHELL_DRYRUN=/tmp/x/shell.txt build/bench/station/bench_station_cycle_latency
// (one command line)
#include "app/languagetable.h"
#include "app/systemutils.h"
#include "camera/cameraregistry.h"
#include "station/controlport.h"
#include "station/mojuwizard.h"
#include "station/runcycle.h"
#include "tests/support/fakeshellrunner.h"
#include "tests/support/scripteddialogs.h"
#include "tests/support/tempworkdir.h"
#include "tools/ioboard/simioboard.h"
#include "tools/scenes/mouldscene.h"
#include "view/cammerwidget.h"
#include "view/viewbuffers.h"

#include "bench/burners.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <opencv2/core/utility.hpp>
#include <QDir>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QScreen>
#include <QSqlDatabase>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const cv::Size kSize(1280, 1024);
constexpr int kResultBit = 1 << 1;  // OK as a signal: output 1

qint64 steadyMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Runs the window's event loop until `done` holds, sleeping between events (a busy loop here would
// take a core from the camera workers); the board's log has its own time stamps.
template <typename F>
bool spinUntil(F done, int ms)
{
    QTimer wake;
    wake.start(5);
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

void spin(int ms)
{
    spinUntil([] { return false; }, ms);
}

// One ROI row in screen coordinates (the station stores ROI geometry at full-screen scale).
QString roiRow(int function, int a, cv::Rect r, double sx, double sy)
{
    return QStringLiteral("%1 25 100 %2 1 0 0 %3 %4 %5 %6")
        .arg(a)
        .arg(function)
        .arg(int(r.x * sx))
        .arg(int(r.y * sy))
        .arg(int((r.x + r.width) * sx))
        .arg(int((r.y + r.height) * sy));
}

void layOut(const TempWorkDir& wd, int cameras)
{
    const cv::Mat faceF = mouldscene::face(kSize, mouldscene::kFine, 3);
    const cv::Mat shot = mouldscene::shoot(faceF, cv::Point2f(kSize.width / 2.0f, kSize.height / 2.0f), mouldscene::Shot{}, 4);
    QImage picture(kSize.width, kSize.height, QImage::Format_Grayscale8);
    for (int y = 0; y < kSize.height; ++y) std::memcpy(picture.scanLine(y), shot.ptr(y), std::size_t(kSize.width));
    QDir().mkpath(wd.file(QStringLiteral("frames")));
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const double sx = double(screen.width()) / kSize.width, sy = double(screen.height()) / kSize.height;
    QString sql = QStringLiteral(
        "update sysparam set value='0 0 0 0 0 0 0 0 0' where name='system1';"
        "update sysparam set value='0 1 3 0 0 1 0 0 0 0 0 0 1 0 40 0 0 0' where name='system2';"
        "update sysparam set value='0 3 100' where name='system4';"
        "update sysparam set value='0 0 0 0 0 0 0 0 1 5 0 0 0' where name='system5';");
    for (int c = 0; c < cameras; ++c) {
        picture.save(wd.file(QStringLiteral("frames/cam%1.png").arg(c + 1)));
        saveFrameImage(wd.file(QStringLiteral("cammer%1%2/template0.bmp").arg(c + 1).arg(2)), shot.data, kSize.width,
                       kSize.height, false);
        sql += QStringLiteral("create table if not exists cammer%1(name TEXT, value TEXT); delete from cammer%1;"
                              "insert into cammer%1 values('detect1', '50 0 0 0 0 0 0 0 0');")
                   .arg(c);
        sql += QStringLiteral("insert into cammer%1 values('ROI1-0', '%2');")
                   .arg(c)
                   .arg(roiRow(3, 3, cv::Rect(330, 260, 620, 500), sx, sy));
        for (int r = 1; r < 50; ++r) {
            const cv::Rect box(40 + ((r - 1) % 7) * 175, 40 + ((r - 1) / 7) * 138, 90, 90);
            sql += QStringLiteral("insert into cammer%1 values('ROI1-%2', '%3');").arg(c).arg(r).arg(roiRow(0, 3, box, sx, sy));
        }
    }
    QProcess::execute(QStringLiteral("sqlite3"), {wd.file(QStringLiteral("PARAM.db")), sql});
}

void BM_EdgeToResultWord(benchmark::State& state)
{
    const int cameras = int(state.range(0));
    const Burners burners(int(state.range(1)));
    const int delayTenths = int(state.range(2));
    TempWorkDir wd(true);
    layOut(wd, cameras);
    qputenv("MOLDEYE_SIM_CAMERA_FRAMES", wd.file(QStringLiteral("frames")).toLocal8Bit());
    qputenv("MOLDEYE_SERIAL_PREFIX", wd.file(QStringLiteral("ttyS")).toLocal8Bit());
    qputenv("MOLDEYE_LED_DEVICE", wd.file(QStringLiteral("no-led")).toLocal8Bit());
    qputenv("MOLDEYE_BACKLIGHT", wd.file(QStringLiteral("bl_power")).toLocal8Bit());
    FakeShellRunner shell;
    ScriptedDialogs dialogs;  // the serial-number question is answered No
    resetCameraRegistry();
    SimIoBoard board(wd.file(QStringLiteral("ttyS0")));
    board.plug();
    auto* window = new MoJuWizard(nullptr);
    startIoThread(*window);
    spin(1500);
    // The Mold pass waits this long after the edge (the delay case); every pass, so whichever the
    // edge starts.
    if (systemParams)
        for (int& d : systemParams->trigInDelay) d = delayTenths;
    const bool verbose = qEnvironmentVariableIsSet("BENCH_VERBOSE");
    // With a delay: how long after the delay's end (from the board's edge) each pass began to
    // judge, apart from how long the pass then took.
    std::vector<double> overruns;
    bool measuring = false;

    // One moulding cycle: the edge, then the first output word with the result; ms from the edge.
    auto cycle = [&]() -> double {
        board.setInputs(0);
        if (!spinUntil([&] { return (board.outputs() & kResultBit) == 0; }, 2000) && verbose)
            fprintf(stderr, "result word not taken back within 2 s\n");
        // The mould stays open for seconds on a machine: the station must have read the input low
        // before it rises again, or there is no edge to measure (a starved board reply is not the
        // station's edge-to-output time).
        if (!spinUntil([&] { return (window->controlPort()->inputWordCopy() & 1u) == 0; }, 2000) && verbose)
            fprintf(stderr, "input low not read within 2 s\n");
        spin(50);
        board.clearCommands();
        const qint64 t0 = steadyMs();
        board.setInputs(1);
        qint64 at = -1;
        spinUntil(
            [&] {
                for (const SimIoBoard::Command& c : board.commands())
                    if (c.command == 1 && (c.value & kResultBit)) {
                        at = c.ms;
                        return true;
                    }
                return false;
            },
            3000 + delayTenths * 100);
        const double ms = at < 0 ? 3000.0 + delayTenths * 100 : double(at - t0);
        if (measuring && delayTenths && at >= 0) overruns.push_back(double(window->runCycle().lastDelayOverrunMs()));
        if (verbose) {
            fprintf(stderr, "edge to word %.0f ms\n", ms);
            if (at < 0) {
                const RunCycle& rc = window->runCycle();
                fprintf(stderr, "  run state %d screen %d recheck %d ticks %u pending0 %d inputs %x latches %d\n", int(rc.runState()),
                        int(rc.screenMode()), int(rc.rechecking()), rc.ticks(), int(rc.inputPending(0)),
                        window->controlPort()->inputWordCopy(), rc.latches(0));
                for (int j = 0; j < 8; ++j)
                    if (window->passTimers[j] && window->passTimers[j]->isActive())
                        fprintf(stderr, "  pass timer %d active, countdown %.2f\n", j, double(rc.countdown(j)));
                for (const SimIoBoard::Command& c : board.commands())
                    fprintf(stderr, "  +%lld ms command %d value %x\n", (long long)(c.ms - t0), c.command, c.value);
            }
        }
        return ms;
    };
    // The first cycle after start-up is the clean Mold pass that frees the clamp, and the first
    // use of every buffer: reported on its own, not among the runs.
    state.counters["first_ms"] = cycle();

    std::vector<double> latencies;
    measuring = true;
    // Fresh pages the process touched per cycle (frames, engine, board): a frame handed on by
    // reference into buffers made once touches none.
    auto minorFaults = [] {
        rusage u{};
        getrusage(RUSAGE_SELF, &u);
        return double(u.ru_minflt);
    };
    const double faultsBefore = minorFaults();
    for (auto _ : state) {
        const double ms = cycle();
        latencies.push_back(ms);
        state.SetIterationTime(ms / 1000.0);
    }
    state.counters["minflt_per_cycle"] = (minorFaults() - faultsBefore) / double(std::max<size_t>(1, latencies.size()));
    // Frame buffers the views made (their pools): as many as at start when nothing is copied.
    int frameBuffers = 0;
    for (int c = 0; c < window->cameraCount && c < 8; ++c)
        if (window->cammerViews[c]) frameBuffers += window->cammerViews[c]->buffers.framePool.buffersMade();
    state.counters["frame_buffers"] = frameBuffers;
    std::sort(latencies.begin(), latencies.end());
    // With a delay: how far past its setting the result came (the delay's own error plus one pass).
    const double offset = delayTenths * 100.0;
    state.counters["median_ms"] = latencies[latencies.size() / 2] - offset;
    // Nearest rank: with 25 runs the 99th percentile is the slowest one.
    state.counters["p99_ms"] = latencies[std::min(latencies.size() - 1, (latencies.size() * 99 + 99) / 100 - 1)] - offset;
    state.counters["max_ms"] = latencies.back() - offset;
    if (delayTenths) state.counters["delay_ms"] = offset;
    if (!overruns.empty()) {
        std::sort(overruns.begin(), overruns.end());
        state.counters["late_start_median_ms"] = overruns[overruns.size() / 2];
        state.counters["late_start_p99_ms"] = overruns[std::min(overruns.size() - 1, (overruns.size() * 99 + 99) / 100 - 1)];
    }
    state.counters["cameras"] = window ? window->cameraCount : 0;

    window->controlPort()->ioThread->requestInterruption();
    window->controlPort()->ioThread->wait();
    delete window;
    resetCameraRegistry();
    for (const char* name : {"dbIn", "dbRecord", "dbT"}) QSqlDatabase::removeDatabase(name);
}

}  // namespace

// Cameras, spinning processes per core (0: a quiet machine; 3: every core busy with other work),
// the pass delay in 0.1 s (0: the edge-to-output time; 15: a 1.5 s Mold delay, whose figures are
// how far past 1.5 s the result came: the delay within one 100 ms tick plus one pass).
static const int kIterations =
    qEnvironmentVariableIntValue("BENCH_ITERATIONS") > 0 ? qEnvironmentVariableIntValue("BENCH_ITERATIONS") : 25;
BENCHMARK(BM_EdgeToResultWord)
    ->ArgNames({"cameras", "burners", "delay"})
    ->Args({1, 0, 0})->Args({4, 0, 0})->Args({8, 0, 0})->Args({1, 3, 0})->Args({4, 3, 0})->Args({8, 3, 0})
    ->Args({8, 0, 15})->Args({8, 3, 15})
    ->Iterations(kIterations)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Without the template the station has no settings and never judges: every cycle would read
    // as the 3 s limit, which looks like a figure.
    if (qEnvironmentVariableIsEmpty("ME_WORKDIR_TEMPLATE")) qputenv("ME_WORKDIR_TEMPLATE", ME_BUILD_WORKDIR);
    if (!QFileInfo::exists(TempWorkDir::templateDir() + QStringLiteral("/PARAM.db"))) {
        fprintf(stderr, "no working-directory template with PARAM.db at %s (ME_WORKDIR_TEMPLATE): build the project first\n",
                qPrintable(TempWorkDir::templateDir()));
        return 1;
    }
    QApplication app(argc, argv);
    fillLanguageTable();
    raiseStationPriority();  // as the station's start-up does, before the window makes its threads
    // The run tick already gives each camera a worker of its own; OpenCV's own worker threads inside
    // those only spun waiting for work and took the cores the other cameras needed.
    cv::setNumThreads(0);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
