// The station's screen, streamed end to end at the station's own screen size: a station-side
// publisher over a known picture that carries a frame number, the stand-in agent, vidrelay and an
// endpoint (ffmpeg, or a loopback reader that notes when each byte arrived, at full speed or at
// 40 KB/s). The received stream is probed and decoded; the frame numbers are read back.
#include "relaytestkit.h"
#include "remote/kdz_netmn.h"
#include "remote/screenpublisher.h"
#include "tests/support/eventwait.h"
#include "tests/support/fakeshellrunner.h"
#include "tests/support/standinagentprocess.h"
#include "tests/support/tempworkdir.h"

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <opencv2/imgproc.hpp>
#include <random>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>

namespace {

// The station's screen: broad colour fields, a box that moves, the frame number in the top-left
// corner, and (for the slow uplink) a panel of noise that no encoder can squeeze under 1 Mbit/s.
class Screen : public QWidget {
public:
    Screen() : noise_(1024, 1024, QImage::Format_RGB32)
    {
        std::mt19937 rng(11);
        for (int y = 0; y < noise_.height(); ++y) {
            auto* row = reinterpret_cast<QRgb*>(noise_.scanLine(y));
            for (int x = 0; x < noise_.width(); ++x) row[x] = qRgb(rng() & 255, rng() & 255, rng() & 255);
        }
    }
    // Called once per grab of the station: the next frame number, and when it was shown.
    void next()
    {
        ++counter_;
        shownAt_[counter_] = steadyMs();
        shownQuietAt_[counter_] = LoadClock::now();
    }
    int counter() const { return counter_; }
    // The picture as it was with frame number n (the others stay as they are).
    QImage pictureWith(int n)
    {
        const int now = counter_;
        counter_ = n;
        QImage img = grab().toImage().convertToFormat(QImage::Format_RGB32);
        counter_ = now;
        return img;
    }
    int64_t shownAt(int counter) const
    {
        auto it = shownAt_.find(counter);
        return it == shownAt_.end() ? -1 : it->second;
    }
    // The same on the LoadClock.
    int64_t shownQuietAt(int counter) const
    {
        auto it = shownQuietAt_.find(counter);
        return it == shownQuietAt_.end() ? -1 : it->second;
    }
    bool noisy = false;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        const int w = width(), h = height();
        p.fillRect(0, 0, w / 2, h / 2, QColor(200, 40, 40));
        p.fillRect(w / 2, 0, w - w / 2, h / 2, QColor(40, 180, 60));
        p.fillRect(0, h / 2, w / 2, h - h / 2, QColor(30, 60, 200));
        p.fillRect(w / 2, h / 2, w - w / 2, h - h / 2, QColor(230, 230, 90));
        p.fillRect((counter_ * 8) % (w / 2), h / 4, w / 8, h / 8, QColor(250, 250, 250));
        if (noisy) {
            std::mt19937 rng(static_cast<unsigned>(counter_));
            const QRect panel(w / 2, h / 2, w / 2, h / 2);
            p.drawImage(panel.topLeft(), noise_,
                        QRect(int(rng() % 200), int(rng() % 200), std::min(panel.width(), noise_.width() - 200),
                              std::min(panel.height(), noise_.height() - 200)));
        }
        // The frame number, as blocks the encoder keeps (same layout as drawCounter).
        p.fillRect(0, 0, counterBlockX(kCounterBits + 2), kCounterStrip, QColor(128, 128, 128));
        for (int i = 0; i <= kCounterBits + 1; ++i)
            p.fillRect(counterBlockX(i), counterBlockY(), kCounterBlock, kCounterBlock,
                       counterBlockWhite(i, counter_) ? Qt::white : Qt::black);
    }

private:
    QImage noise_;
    int counter_ = 0;
    std::map<int, int64_t> shownAt_;
    std::map<int, int64_t> shownQuietAt_;
};

// Runs the event loop with timers on time (the station's 80 ms grab among them) while `going`
// holds, at most `ms` on the LoadClock.
void runWhile(const std::function<bool()>& going, int ms)
{
    QEventLoop loop;
    QTimer look;
    const LoadClock clock;
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        if (!going() || clock.hasPassed(ms)) loop.quit();
    });
    look.start(40);
    loop.exec();
}

// Whether a TCP connection to or from `port` is established in this network namespace (the test's
// own: only its relay and endpoints are in it).
bool established(int port)
{
    QFile tcp(QStringLiteral("/proc/net/tcp"));
    if (!tcp.open(QIODevice::ReadOnly)) return false;
    tcp.readLine();  // the header
    while (!tcp.atEnd()) {
        const QList<QByteArray> f = tcp.readLine().simplified().split(' ');
        if (f.size() < 4 || f[3] != "01") continue;
        for (int i : {1, 2})
            if (f[i].mid(f[i].indexOf(':') + 1).toInt(nullptr, 16) == port) return true;
    }
    return false;
}

// How the decoded frame numbers run: in order, none frozen, none missing.
struct CounterRun {
    int unreadable = 0;
    int backwards = 0;
    int longestRepeat = 0;
    int missing = 0; // numbers between the first and the last that never appear
    int first = -1, last = -1;
    std::vector<int> gaps; // the number before each gap
    std::vector<int> seen;
    std::map<int, int> repeats;  // how many stream frames each station frame filled
    bool present(int n) const { return std::find(seen.begin(), seen.end(), n) != seen.end(); }
    std::string gapText() const
    {
        std::string t;
        for (int g : gaps) t += " after " + std::to_string(g);
        return t;
    }
};

CounterRun countersOf(const std::vector<StreamFrame>& frames)
{
    CounterRun r;
    int prev = -1, repeat = 0;
    for (const StreamFrame& f : frames) {
        if (f.counter < 0) {
            ++r.unreadable;
            continue;
        }
        if (r.first < 0) r.first = f.counter;
        r.seen.push_back(f.counter);
        if (prev >= 0 && f.counter < prev) ++r.backwards;
        if (prev >= 0 && f.counter > prev + 1) {
            r.missing += f.counter - prev - 1;
            r.gaps.push_back(prev);
        }
        repeat = (f.counter == prev) ? repeat + 1 : 1;
        r.longestRepeat = std::max(r.longestRepeat, repeat);
        if (f.counter >= prev) r.repeats[f.counter] = repeat;
        prev = std::max(prev, f.counter);
    }
    r.last = prev;
    return r;
}

// The station writes a frame every 80 ms and the stream carries 20 a second (one read of the
// segment per 50 ms slot), so each station frame shows once or twice, in order. A frame that was
// grabbed 150 ms or more before the next one (three slots, whatever the delays between its grab
// and its write) must be in the stream; one that was replaced sooner (its grab or write came late
// and the next one on time, as happens on a crowded machine: CI runs the suite in parallel on two
// cores) may fall between two reads. Frozen is a picture that stays in the stream a second
// longer than the station showed it: on a crowded machine the station itself (this test's event
// loop) may show one picture for a second or more, and the stream rightly repeats it as long.
void expectEveryFrame(const CounterRun& run, const std::function<int64_t(int)>& shownAt)
{
    std::vector<int> lost;  // frames that stood long enough and are not in the stream
    for (int before : run.gaps)
        for (int n = before + 1; shownAt(n + 1) >= 0 && !run.present(n); ++n)
            if (shownAt(n + 1) - shownAt(n) >= 150) lost.push_back(n);
    std::string text;
    for (int n : lost) text += " " + std::to_string(n) + " (" + std::to_string(shownAt(n + 1) - shownAt(n)) + " ms)";
    // On a quiet machine none is lost; a starved one (the station's writer thread can be held up
    // for a third of a second) may lose a few, and one whose every core is busy more: with the
    // encoder seconds behind, the relay drops frames up to the next key frame to keep the picture
    // live, by design.
    const int range = run.last - run.first + 1;
    EXPECT_LE(int(lost.size()) * 10, int(range * std::max(1.0, machineLoadFactor()))) << "station frames that stood 150 ms or more and never reached the stream:"
                                             << text;
    // The station's writer thread may hand a grabbed picture over late as well.
    const int slack = loadScaledMs(1000);
    std::string frozen;
    for (const auto& [n, repeat] : run.repeats) {
        if (shownAt(n) < 0 || shownAt(n + 1) < 0) continue;  // the last one stands until the relay ends
        const int64_t stood = shownAt(n + 1) - shownAt(n);
        if (repeat * 50 >= stood + slack)
            frozen += " " + std::to_string(n) + " (" + std::to_string(repeat) + " frames, shown " + std::to_string(stood) + " ms)";
    }
    EXPECT_TRUE(frozen.empty()) << "the picture froze:" << frozen;
    std::printf("frames %d..%d: %d missing (%zu of them shown 150 ms or more), longest run of one frame %d\n",
                run.first, run.last, run.missing, lost.size(), run.longestRepeat);
}

class StationStream : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_EQ(qEnvironmentVariable("MOLDEYE_IN_NETNS"), QStringLiteral("1")) << "needs its own namespaces";
        wd = new TempWorkDir;
        shell = new FakeShellRunner;  // the station's killall and agent start are only recorded
        qputenv("MOLDEYE_SYSV_KEY_PATH", wd->path().toLocal8Bit());
        const int agentPort = freeLoopbackPort();
        qputenv("MOLDEYE_AGENT_PORT", QByteArray::number(agentPort));
        wd->write("cnt_net/config.json", "{\"device_worknetfunc\": true, \"device_workvideo\": true}");
        pushTo(1);  // nothing listens yet
        agent = new StandInAgentProcess(wd->path());
        ASSERT_TRUE(agent->start(quint16(agentPort), {}, 10000)) << "the stand-in agent does not listen";

        // The station: its screen is the known picture, of the primary screen's size.
        screenSize = QGuiApplication::primaryScreen()->geometry().size();
        screen = new Screen;
        screen->setAttribute(Qt::WA_DontShowOnScreen);
        screen->setFixedSize(screenSize);
        screen->show();
        VideoThread::setScreenSource([] {
            screen->next();
            return screen;
        });
        KDZ_NETMN* client = KDZ_NETMN::instance();
        client->startAgent();
        ASSERT_TRUE(processEventsUntil([&] { return client->linkState() == 1; }, 15000)) << "agent link never came up";
    }
    static void TearDownTestSuite()
    {
        KDZ_NETMN* client = KDZ_NETMN::instance();
        client->setFlags(false, false);
        client->startAgent();  // networking off: writer stopped, frame removed (ipcrm only recorded)
        for (const SharedFrameRecord& r : client->sharedFrames) {
            shmctl(r.shmid, IPC_RMID, nullptr);
            semctl(r.semid, 0, IPC_RMID);
        }
        delete agent;
        delete screen;
        delete shell;
        delete wd;
    }
    // Where the agent tells the relay to push.
    static void pushTo(int port)
    {
        pushPort = port;
        wd->write("netbeacon-script.json",
                  QJsonDocument(QJsonObject{{"pushurl", QJsonObject{{"cdnip", "127.0.0.1"}, {"cdnport", port},
                                                                    {"suffix", "live"}}}})
                      .toJson());
    }
    // Runs vidrelay while the station grabs `frames` more screens (one each 80 ms, later on a busy
    // machine: the stream is as long in frames however slow the machine is), then ends it.
    // `midway`, from a third of the frames on, is asked on every turn until it says it is done; the
    // screen goes on showing frames meanwhile. `enough`, when given, is asked once the frames were
    // shown and then after every half as many more, and the stream goes on until it holds (up to
    // four times): on a busy machine the relay rightly leaves out frames its encoder cannot take up,
    // and a test that judges its frames needs enough of them whatever the machine's load.
    static void streamFrames(int frames, const QStringList& environment = {}, const std::function<bool()>& midway = {},
                             const std::function<bool()>& enough = {})
    {
        QProcess relay;
        if (!environment.isEmpty()) {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            for (const QString& v : environment) env.insert(v.section('=', 0, 0), v.section('=', 1));
            relay.setProcessEnvironment(env);
        }
        relay.setWorkingDirectory(wd->path());
        relay.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        relayStartedAt = steadyMs();
        relayStartedQuietAt = LoadClock::now();
        relay.start(qEnvironmentVariable("ME_BINARY_DIR") + "/relay/vidrelay", QStringList());
        ASSERT_TRUE(processStarted(relay, 5000));
        // The frames are counted from when the relay's link is up: on a busy machine its start
        // once took longer than the whole stream, and the endpoint got one frame. Every caller's
        // endpoint listens; the bound only ends a failure.
        runWhile([] { return !established(pushPort); }, 30000);
        int until = screen->counter() + frames;
        const int third = screen->counter() + frames / 3;
        bool called = !midway;
        const auto showUntilThen = [&] {
            // The screen's own pace is 80 ms a frame; the bound only ends a failure.
            runWhile(
                [&] {
                    if (!called && screen->counter() >= third) called = midway();
                    return screen->counter() < until;
                },
                (until - screen->counter()) * 80 + 10000);
        };
        showUntilThen();
        for (int more = 0; enough && more < 4 && relay.state() == QProcess::Running && !enough(); ++more) {
            until = screen->counter() + frames / 2;
            showUntilThen();
        }
        EXPECT_EQ(relay.state(), QProcess::Running);
        relayEndedQuietAt = LoadClock::now();
        relay.kill();
        processFinished(relay, 5000);
    }
    static QByteArray relayLog()
    {
        return wd->read("cnt_net/workspace/log_video/log.txt");
    }
    // The stream as the endpoint got it, written to a file for the tools.
    static QString saveStream(const QByteArray& capture, const QString& name)
    {
        wd->write(name, afterPutHeader(capture));
        return wd->file(name);
    }

    // How long the endpoint was behind the screen with this frame, on the LoadClock (a busy
    // machine holds the relay's encoder, and the test's own screen and endpoint, for a while): from
    // when the screen showed it, or from the relay's start when it was shown before (the screen
    // between two tests stands for many seconds on the previous test's last frame, and the relay
    // rightly sends that first).
    static int64_t behindScreen(int64_t arrivedQuietAt, int counter)
    {
        return arrivedQuietAt - std::max(screen->shownQuietAt(counter), relayStartedQuietAt);
    }

    static TempWorkDir* wd;
    static FakeShellRunner* shell;
    static StandInAgentProcess* agent;
    static Screen* screen;
    static QSize screenSize;
    static int64_t relayStartedAt;
    static int64_t relayStartedQuietAt;
    static int64_t relayEndedQuietAt;
    static int pushPort;
};
TempWorkDir* StationStream::wd = nullptr;
FakeShellRunner* StationStream::shell = nullptr;
StandInAgentProcess* StationStream::agent = nullptr;
Screen* StationStream::screen = nullptr;
QSize StationStream::screenSize;
int64_t StationStream::relayStartedAt = 0;
int64_t StationStream::relayStartedQuietAt = 0;
int64_t StationStream::relayEndedQuietAt = 0;
int StationStream::pushPort = 0;

}  // namespace

TEST_F(StationStream, FfmpegEndpointGetsEveryFrameInOrderAtTheScreensSize)
{
    const int port = freeLoopbackPort();
    pushTo(port);
    QProcess endpoint;
    endpoint.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    endpoint.start(QStringLiteral("ffmpeg"), {"-hide_banner", "-loglevel", "error", "-y", "-f", "mpegts", "-i",
                                              QStringLiteral("tcp://127.0.0.1:%1?listen=1").arg(port), "-c", "copy",
                                              wd->file("out.ts")});
    ASSERT_TRUE(processStarted(endpoint, 5000));
    // The endpoint reads some seconds of stream before it writes anything; 60 frames written
    // are enough to judge (what it wrote so far decodes).
    streamFrames(112, {}, {}, [] { return decodeCounters(wd->file("out.ts")).frames.size() >= 60; });
    EXPECT_TRUE(processFinished(endpoint, 20000)) << "the endpoint ends when the relay's link closes";

    const DecodedStream d = decodeCounters(wd->file("out.ts"));
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.width, screenSize.width());
    EXPECT_EQ(d.height, screenSize.height());
    EXPECT_EQ(d.profile, QByteArray("Constrained Baseline"));
    EXPECT_TRUE(d.errors.trimmed().isEmpty()) << d.errors.toStdString();
    const CounterRun run = countersOf(d.frames);
    ASSERT_GE(d.frames.size(), 60u);
    EXPECT_EQ(run.unreadable, 0);
    EXPECT_EQ(run.backwards, 0);
    expectEveryFrame(run, [](int n) { return screen->shownAt(n); });

    // The last decoded picture against the screen as it was drawn with that number.
    const ToolResult last = runTool("ffmpeg", {"-v", "error", "-i", wd->file("out.ts"), "-f", "image2", "-update",
                                               "1", "-c:v", "rawvideo", "-pix_fmt", "yuv420p", wd->file("last.yuv")});
    ASSERT_EQ(last.exitCode, 0) << last.err.toStdString();
    const QByteArray decoded = wd->read("last.yuv");
    const int frameBytes = screenSize.width() * screenSize.height() * 3 / 2;
    ASSERT_EQ(decoded.size(), frameBytes);
    QImage grab = screen->pictureWith(d.frames.back().counter);
    {
        cv::Mat bgra(grab.height(), grab.width(), CV_8UC4, grab.bits(), size_t(grab.bytesPerLine())), i420;
        cv::cvtColor(bgra, i420, cv::COLOR_BGRA2YUV_I420);
        const double db = psnr(reinterpret_cast<const uint8_t*>(decoded.constData()), i420.data, size_t(frameBytes));
        EXPECT_GT(db, 35.0);
        std::printf("end to end at %dx%d: %zu frames, numbers %d..%d, PSNR of the last %.1f dB\n", screenSize.width(),
                    screenSize.height(), d.frames.size(), run.first, run.last, db);
    }
}

TEST_F(StationStream, PictureReachesTheEndpointWellWithinASecond)
{
    CaptureListener endpoint;
    pushTo(endpoint.port());
    // From the grab of the screen to the frame's arrival: the encoder's frame threads alone once
    // held it back for over 0.6 s. The benchmark measures it closely; here a loose bound on the
    // LoadClock. Each station frame is timed once, at its first arrival.
    DecodedStream d;
    int64_t worst = 0;
    int counted = 0;
    const auto timeFrames = [&] {
        const QByteArray capture = endpoint.bytes(0);
        d = decodeCounters(saveStream(capture, "fast.ts"));
        std::map<int64_t, int64_t> arrival;
        for (const auto& a : videoPesArrivals(capture, endpoint.quietArrivals(0))) arrival.emplace(a.first, a.second);
        worst = 0;
        counted = 0;
        int seen = -1;
        for (const StreamFrame& f : d.frames) {
            if (f.counter <= seen || !arrival.count(f.pts) || screen->shownAt(f.counter) < 0) continue;
            seen = f.counter;
            worst = std::max(worst, behindScreen(arrival[f.pts], f.counter));
            ++counted;
        }
        return counted >= 40;
    };
    streamFrames(75, {}, {}, timeFrames);
    ASSERT_TRUE(endpoint.waitForClose(0));
    timeFrames();
    ASSERT_TRUE(d.ok);
    const CounterRun run = countersOf(d.frames);
    EXPECT_EQ(run.unreadable, 0);
    EXPECT_EQ(run.backwards, 0);
    expectEveryFrame(run, [](int n) { return screen->shownAt(n); });
    ASSERT_GE(counted, 40);
    EXPECT_LT(worst, 1000) << "ms from the screen to the endpoint, on the LoadClock";
    std::printf("screen to endpoint: worst %lld ms over %d frames\n", static_cast<long long>(worst), counted);
}

TEST_F(StationStream, SlowUplinkStaysWithinThreeSecondsAndDecodesCleanly)
{
    // A 40 KB/s uplink for a stream of about 125 KB/s. Its small receive window stands for the
    // little that is in flight on a real slow link.
    CaptureListener endpoint(40000, 16384);
    pushTo(endpoint.port());
    screen->noisy = true;
    // At least 20 frames arrived to time (the uplink and a busy machine leave out many).
    streamFrames(187, {}, {}, [&] {
        return videoPesArrivals(endpoint.bytes(0), endpoint.quietArrivals(0)).size() >= 20;
    });
    screen->noisy = false;
    ASSERT_TRUE(endpoint.waitForClose(0));
    const QByteArray capture = endpoint.bytes(0);
    ASSERT_EQ(afterPutHeader(capture).size() % 188, 0) << "a TS packet was cut";
    const DecodedStream d = decodeCounters(saveStream(capture, "slow.ts"));
    ASSERT_TRUE(d.ok);
    // Whole frames are left out up to a key frame; what arrives decodes without a complaint.
    EXPECT_TRUE(d.errors.trimmed().isEmpty()) << d.errors.toStdString();
    const CounterRun run = countersOf(d.frames);
    EXPECT_EQ(run.unreadable, 0);
    EXPECT_EQ(run.backwards, 0);
    EXPECT_GT(run.missing, 0) << "the uplink was not slower than the stream: nothing tested";
    std::map<int64_t, int64_t> arrival;
    for (const auto& a : videoPesArrivals(capture, endpoint.quietArrivals(0))) arrival.emplace(a.first, a.second);
    int64_t worst = 0;
    int counted = 0;
    for (const StreamFrame& f : d.frames) {
        if (!arrival.count(f.pts) || screen->shownAt(f.counter) < 0) continue;
        worst = std::max(worst, behindScreen(arrival[f.pts], f.counter));
        ++counted;
    }
    ASSERT_GE(counted, 20);
    EXPECT_LT(worst, 3000) << "ms behind the screen, on the LoadClock";
    // One log line when an episode of dropping begins and one when it ends.
    const QByteArray log = relayLog();
    const int began = log.count("frames dropped up to the next key frame");
    const int ended = log.count("going on at a key frame");
    EXPECT_GE(began, 1);
    EXPECT_LE(began - ended, 1);
    EXPECT_LE(began, 30) << "at most one line per episode";
    std::printf("40 KB/s uplink: %d frames arrived, %d station frames left out, worst %lld ms behind, %d episodes\n",
                counted, run.missing, static_cast<long long>(worst), began);
}

// The operator sets the station's clock while its screen is streamed: back an hour (the relay
// once held every frame until the clock had caught up) and on by two minutes.
TEST_F(StationStream, SettingTheStationsClockStopsNoFrame)
{
    for (const char* step : {"-3600000", "120000"}) {
        SCOPED_TRACE(std::string("clock set by ") + step + " ms");
        CaptureListener endpoint;
        pushTo(endpoint.port());
        const QString stepFile = wd->file(QStringLiteral("clock-set"));
        QFile::remove(stepFile);
        int setAt = -1;           // the screen's frame when the clock was set
        int streamingSince = -1;  // the screen's frame when the endpoint's first bytes came
        streamFrames(100,
                     {QStringLiteral("LD_PRELOAD=" WALLCLOCK_STEP), QStringLiteral("ME_WALLCLOCK_STEP_FILE=") + stepFile,
                      QStringLiteral("ME_WALLCLOCK_STEP_MS=") + step},
                     [&] {
                         // Set once the stream flows and the screen has moved on from the frame that
                         // was shown when the first bytes came, so the relay has frames behind it on
                         // the old clock: waiting for the bytes alone held the screen still, and on a
                         // busy machine the first frame streamed was the one the clock was set at.
                         if (streamingSince < 0 && !endpoint.bytes(0).isEmpty()) streamingSince = screen->counter();
                         if (streamingSince < 0 || screen->counter() <= streamingSince) return false;
                         QFile f(stepFile);
                         EXPECT_TRUE(f.open(QIODevice::WriteOnly));
                         setAt = screen->counter();
                         return true;
                     });
        ASSERT_GE(setAt, 0);
        ASSERT_TRUE(endpoint.waitForClose(0));
        EXPECT_EQ(endpoint.connections(), 1) << "the link was dropped";
        const DecodedStream d = decodeCounters(saveStream(endpoint.bytes(0), "clockset.ts"));
        ASSERT_TRUE(d.ok);
        const CounterRun run = countersOf(d.frames);
        EXPECT_EQ(run.unreadable, 0);
        EXPECT_EQ(run.backwards, 0);
        EXPECT_LT(run.first, setAt) << "the clock was set before the stream flowed: nothing tested";
        expectEveryFrame(run, [](int n) { return screen->shownAt(n); });
        // Everything the screen showed until a second (on the LoadClock) before the relay was ended
        // reached the endpoint.
        int due = setAt + 10;
        while (screen->shownQuietAt(due + 1) >= 0 && screen->shownQuietAt(due + 1) < relayEndedQuietAt - 1000) ++due;
        EXPECT_GE(run.last, due) << "the stream stopped at frame " << run.last << "; the clock was set at frame "
                                 << setAt << ", the screen ended at " << screen->counter();
    }
}
