// The run cycle's parts one by one, on the fake host of its whole-cycle tests: the fresh evidence
// (which pictures a pass may judge), the pass delays, the outputs at each moment with the clamp
// holds, and the results (verdicts, the operator's decisions, what a view is to mark).
#include "station/cycleoutputs.h"
#include "station/cycleresults.h"
#include "station/freshevidence.h"
#include "station/passdelays.h"
#include "tests/support/runcyclefakehost.h"

#include <gtest/gtest.h>

using namespace runcyclefake;

namespace {

// Cameras that carry capture times: each take finds the picture `captured` names (when it is
// newer than the one taken before).
class CaptureHost : public FakeHost {
public:
    qint64 captured[8] = {};  // capture time of the picture each camera offers; 0: none yet
    qint64 taken[8] = {};
    bool grabFrame(int c) override
    {
        if (captured[c] == 0 || captured[c] == taken[c]) return false;
        taken[c] = captured[c];
        return true;
    }
    qint64 grabbedCaptureMs(int c) const override { return taken[c]; }
};

}  // namespace

// A wait settles when every camera has a picture captured after its moment, or gives up on the
// cameras without one once its time is up; a picture captured before the moment never counts,
// however late it is taken.
TEST(RunCycleParts, FreshEvidenceWaits)
{
    struct Case {
        const char* name;
        qint64 camera1At, camera2At;  // capture times offered (ms after the moment; <= 0: before it)
        qint64 after;                 // the wait is asked this long after it was armed
        bool settled;
        int stale;
    };
    const Case cases[] = {
        {"both fresh", 20, 40, 50, true, 0},
        {"camera 2 only has an old picture: waits", 20, -10, 50, false, 0b10},
        {"camera 2 old, the wait's time is up: it is stale", 20, -10, FreshEvidence::kFreshWaitMs, true, 0b10},
        {"neither has one at the end", 0, -300, FreshEvidence::kFreshWaitMs + 5, true, 0b11},
    };
    for (const Case& c : cases) {
        CaptureHost host;
        host.cams = 2;
        FreshEvidence e(host);
        const qint64 moment = host.now;
        host.captured[0] = moment - 500;
        host.captured[1] = moment - 500;
        e.arm(FreshEvidence::Recheck, moment);
        if (c.camera1At) host.captured[0] = moment + c.camera1At;
        host.captured[1] = moment + c.camera2At;
        host.now = moment + c.after;
        const FreshEvidence::Outcome o = e.await(FreshEvidence::Recheck);
        EXPECT_EQ(o.settled, c.settled) << c.name;
        if (!o.settled) {
            EXPECT_TRUE(e.armed(FreshEvidence::Recheck)) << c.name << ": it waits on";
            EXPECT_EQ(e.stale(FreshEvidence::Recheck), c.stale) << c.name;
        } else {
            EXPECT_EQ(o.stale, c.stale) << c.name;
            EXPECT_FALSE(e.armed(FreshEvidence::Recheck)) << c.name << ": a settled wait is disarmed";
        }
    }
}

// The operator's re-detection in the NG stop judges only pictures captured since the stop began;
// a camera without a capture time counts a picture taken since then.
TEST(RunCycleParts, FreshEvidenceSinceTheStopAndReports)
{
    CaptureHost host;
    host.cams = 2;
    FreshEvidence e(host);
    host.captured[0] = host.captured[1] = host.now - 100;
    e.markStop();
    EXPECT_FALSE(e.freshSinceStop(0));
    host.captured[0] = host.now + 50;
    host.now += 60;
    e.takeFrames();
    EXPECT_TRUE(e.freshSinceStop(0));
    EXPECT_FALSE(e.freshSinceStop(1));

    FakeHost plain;  // no capture times: taken since the stop is fresh
    plain.framePeriodMs = 50;
    FreshEvidence f(plain);
    f.markStop();
    EXPECT_FALSE(f.freshSinceStop(0));
    plain.now += 50;
    f.takeFrames();
    EXPECT_TRUE(f.freshSinceStop(0));

    // A camera's want of pictures is recorded once per moulding cycle.
    EXPECT_TRUE(e.firstReport(1));
    EXPECT_FALSE(e.firstReport(1));
    e.newCycle();
    EXPECT_TRUE(e.firstReport(1));

    // Late looks may wait until they have gone on too long.
    EXPECT_TRUE(e.lateLookMayWait(1000));
    EXPECT_TRUE(e.lateLookMayWait(1000 + FreshEvidence::kStaleLooksAlarmMs - 1));
    EXPECT_FALSE(e.lateLookMayWait(1000 + FreshEvidence::kStaleLooksAlarmMs));
    e.endLateLooks();
    EXPECT_TRUE(e.lateLookMayWait(50000));
}

// A delay counts from its start on the board's clock: steps that come late do not add up, and the
// pass falls due when the delay ended, never later than now.
TEST(RunCycleParts, PassDelays)
{
    struct Case {
        const char* name;
        int tenths;
        qint64 stepLateMs;  // every step comes this late
        int steps;          // steps counted off before the pass falls due
    };
    const Case cases[] = {
        {"1.0 s: nine steps, the tenth detects", 10, 0, 9},
        {"1.0 s, each step 40 ms late: the steps keep their grid, the delay is not stretched", 10, 40, 9},
        {"0.1 s: no step", 1, 0, 0},
    };
    for (const Case& c : cases) {
        FakeHost host;
        PassDelays d(host);
        const qint64 from = host.now;
        d.start(1, c.tenths, from);
        EXPECT_FLOAT_EQ(d.countdown(1), c.tenths / 10.0f) << c.name;
        EXPECT_TRUE(d.timerRuns(1)) << c.name;
        int steps = 0;
        for (;;) {
            host.now = host.due[CyclePass0 + 1] + c.stepLateMs;
            d.follow(1);
            if (!d.countDown(1)) break;
            ++steps;
            ASSERT_LT(steps, 50) << c.name;
        }
        EXPECT_EQ(steps, c.steps) << c.name;
        const qint64 due = d.fallDue(1, host.now + 500);
        EXPECT_EQ(due, from + c.tenths * 100) << c.name << ": due when the delay ended";
        d.judging(1, host.now);
        EXPECT_EQ(d.lastOverrunMs(), host.now - due) << c.name;
    }
    // A pass armed without a delay is due at its trigger; the chain adds the Prod delay to the Mold's.
    FakeHost host;
    PassDelays d(host);
    d.armNow(0, host.now - 30);
    EXPECT_EQ(d.fallDue(0, host.now), host.now - 30);
    d.armNow(0, 0);
    EXPECT_EQ(d.fallDue(0, host.now), host.now);
    EXPECT_EQ(d.chainedDelay(20, false), 20);
    EXPECT_EQ(d.chainedDelay(15, true), 35);
    d.resetChain();
    EXPECT_EQ(d.chainedDelay(15, true), 15);
    d.start(2, 30, host.now);
    d.stopAll();
    EXPECT_FALSE(d.timerRuns(2));
    EXPECT_EQ(d.countdown(2), 0.0f);
}

// The output word at each of the cycle's moments, by setting; a hold keeps the clamp blocked in
// every word sent, whatever a moment set.
TEST(RunCycleParts, OutputsAtEachMoment)
{
    constexpr quint32 C = 1u << CycleOutputs::Clamp, E = 1u << CycleOutputs::Ejector, A = 1u << CycleOutputs::Alarm;
    struct Case {
        const char* name;
        std::function<void(SystemParams&)> settings;
        std::function<void(CycleOutputs&)> moment;
        quint32 from, expect;
    };
    const auto plain = [](SystemParams&) {};
    const Case cases[] = {
        {"cycle start with Prod cameras", plain, [](CycleOutputs& o) { o.cycleStart(true); }, 0, C | E},
        {"cycle start, no clamp block at start", [](SystemParams& p) { p.noClampBlockAtStart = 1; },
         [](CycleOutputs& o) { o.cycleStart(true); }, 0, E},
        {"cycle start sorting NG parts frees ejector and NG outputs", [](SystemParams& p) { p.ejectorPulseOnNg = 1; },
         [](CycleOutputs& o) { o.cycleStart(true); }, E | 0xF0, C},
        {"cycle start in the result signal mode sets nothing", [](SystemParams& p) { p.okNgOutputPulses = 1; },
         [](CycleOutputs& o) { EXPECT_FALSE(o.cycleStart(true)); }, 0, 0},
        {"Prod NG, re-checks left: no alarm yet", plain, [](CycleOutputs& o) { o.cameraNg(0, 1); }, 0, C | E},
        {"Prod NG, final", plain, [](CycleOutputs& o) { o.cameraNg(0, 0); }, 0, C | E | A},
        {"Mold NG, final", plain, [](CycleOutputs& o) { o.cameraNg(1, 0); }, 0, C | A},
        {"Mold NG with the pre-cut waits for the last re-check", [](SystemParams& p) { p.preCut = 5; },
         [](CycleOutputs& o) { o.cameraNg(1, 2); }, 0, 0},
        {"Mold OK frees the clamp", plain, [](CycleOutputs& o) { o.moldOk(); }, C | E, E},
        {"result signals, NG", plain, [](CycleOutputs& o) { o.resultSignals(true); }, E, C | A},
        {"result signals, OK", plain, [](CycleOutputs& o) { o.resultSignals(false); }, C | A, E},
        {"a Mold OK under a hold still blocks", plain,
         [](CycleOutputs& o) {
             o.hold(QStringLiteral("store unreadable"));
             o.moldOk();
         },
         C, C},
        {"a Mold OK with a camera lost still blocks", plain,
         [](CycleOutputs& o) {
             EXPECT_TRUE(o.lose(1));
             EXPECT_FALSE(o.lose(1));
             o.moldOk();
         },
         C, C},
        {"a camera found again: free", plain,
         [](CycleOutputs& o) {
             o.lose(1);
             EXPECT_TRUE(o.find(1));
             o.moldOk();
         },
         C, 0},
        {"waiting for a clean Mold pass blocks until one is seen", plain,
         [](CycleOutputs& o) {
             o.requireMoldPass(QString());
             o.moldOk();
             EXPECT_TRUE(o.held());
             EXPECT_TRUE(o.moldPassSeen());
             EXPECT_FALSE(o.held());
         },
         C, 0},
    };
    for (const Case& c : cases) {
        SystemParams p{};
        c.settings(p);
        FakeHost host;
        host.word = c.from;
        CycleOutputs o(host, p);
        c.moment(o);
        o.send(false, 0);
        EXPECT_EQ(host.word, c.expect) << c.name;
    }
    // NG outputs marked by failing ROIs go out when the Prod pass sorts the part.
    SystemParams p{};
    p.ejectorPulseOnNg = 1;
    FakeHost host;
    CycleOutputs o(host, p);
    o.markNgOutputs(0b0101);
    o.sortNgPart();
    EXPECT_EQ(host.word & 0xF0u, 0x50u);
    host.word = 0;
    o.clearNgMarks();
    o.sortNgPart();
    EXPECT_EQ(host.word & 0xF0u, 0u);
}

// A camera's verdict is the cycle's, from the facts of its pass: OK only when the engine judged a
// picture OK and the camera is there; a camera without a fresh picture is NG for that reason
// (its view says so); each ROI's NG output comes with the pass.
TEST(RunCycleParts, ResultsVerdicts)
{
    struct Case {
        const char* name;
        std::function<void(CycleResults&)> step;
        CameraVerdict verdict;
        int ngOutputs;
    };
    const Case cases[] = {
        {"judged OK", [](CycleResults& r) { r.judged(0, CameraPass{true, true, false, 0}); }, CameraVerdict::Ok, 0},
        {"judged NG, its ROIs' outputs kept",
         [](CycleResults& r) { r.judged(0, CameraPass{true, false, false, 0b1010}); }, CameraVerdict::Ng, 0b1010},
        {"engine OK on a lost camera is NG", [](CycleResults& r) { r.judged(0, CameraPass{true, true, true, 0}); },
         CameraVerdict::Ng, 0},
        {"nothing judged is NG", [](CycleResults& r) { r.judged(0, CameraPass{false, true, false, 0}); },
         CameraVerdict::Ng, 0},
        {"no fresh picture", [](CycleResults& r) { r.noPicture(0); }, CameraVerdict::NoPicture, 0},
        {"judged OK after a pass without a picture",
         [](CycleResults& r) {
             r.noPicture(0);
             r.judged(0, CameraPass{true, true, false, 0});
         },
         CameraVerdict::Ok, 0},
        // An NG that judged no picture sorts the part out through every output its pass could mark.
        {"a lost camera: every output of its pass", [](CycleResults& r) { r.judged(0, CameraPass{true, true, true, 0b1, 0b0110}); },
         CameraVerdict::Ng, 0b0110},
        {"nothing judged: every output of its pass", [](CycleResults& r) { r.judged(0, CameraPass{false, true, false, 0, 0b0100}); },
         CameraVerdict::Ng, 0b0100},
        {"no fresh picture: every output of its pass",
         [](CycleResults& r) {
             r.judged(0, CameraPass{true, true, false, 0, 0b1001});
             r.noPicture(0);
         },
         CameraVerdict::NoPicture, 0b1001},
        {"an NG stop taken up", [](CycleResults& r) { r.holdAlarm(0, 1); }, CameraVerdict::Ng, 0},
        {"reset to OK", [](CycleResults& r) {
             r.noPicture(0);
             r.resetVerdicts();
         }, CameraVerdict::Ok, 0},
    };
    for (const Case& c : cases) {
        FakeHost host;
        SystemParams p{};
        CycleResults r(host, p);
        c.step(r);
        EXPECT_EQ(int(r.cameraVerdict(0)), int(c.verdict)) << c.name;
        EXPECT_EQ(r.verdict(0), c.verdict == CameraVerdict::Ok) << c.name;
        EXPECT_EQ(r.ngOutputs(0), c.ngOutputs) << c.name;
    }
    // Each ROI's verdict comes with the pass; a pass without a picture judged none of them.
    {
        FakeHost host;
        SystemParams p{};
        CycleResults r(host, p);
        CameraPass ng{true, false, false, 0b1};
        ng.roiNg = 0b100;
        r.judged(0, ng);
        EXPECT_EQ(r.roiNg(0), 0b100u);
        r.noPicture(0);
        EXPECT_EQ(r.roiNg(0), 0u);
        r.judged(0, ng);
        r.judged(0, CameraPass{true, true, false, 0});
        EXPECT_EQ(r.roiNg(0), 0u) << "an OK pass leaves no ROI NG";
    }

    // The operator's re-detection without a new picture is NG in the combination, once.
    FakeHost host;
    SystemParams p{};
    CycleResults r(host, p);
    r.noPictureForOperator(1);
    const bool given[8] = {true, true, true, true, true, true, true, true};
    bool ok[8];
    EXPECT_TRUE(r.combine(given, ok, 2));
    EXPECT_FALSE(ok[1]);
    EXPECT_TRUE(r.lastNg());
    EXPECT_FALSE(r.combine(given, ok, 2));
    // Only a combination of what every camera was just judged on counts as a look.
    r.judged(0, CameraPass{true, true, false, 0});
    EXPECT_FALSE(r.everyCameraLooked(2));
    r.judged(0, CameraPass{true, true, false, 0});
    r.judged(1, CameraPass{true, true, false, 0});
    EXPECT_TRUE(r.everyCameraLooked(2));
    EXPECT_FALSE(r.everyCameraLooked(2)) << "read once";
}

// The operator's decisions move the result states one way only.
TEST(RunCycleParts, ResultStatesOfTheDecisions)
{
    FakeHost host;
    SystemParams p{};
    CycleResults r(host, p);
    r.startCycle(3, 2);
    EXPECT_EQ(r.state(2, 1), ResultState::Pending);
    for (int c = 0; c < 3; ++c) r.holdAlarm(c, 1);
    r.letGo(0, 1, ResultState::ClearedNotDetected, 3);
    EXPECT_EQ(r.state(0, 1), ResultState::ClearedNotDetected);
    EXPECT_TRUE(r.skipped(0, 1)) << "one camera let go sits the pass out";
    r.letGo(1, 1, ResultState::Redetect, 3);
    EXPECT_EQ(r.state(1, 1), ResultState::AlarmNg) << "only a clearing lets an alarm go";
    r.letGo(-1, 1, ResultState::ClearedOther, 3);
    EXPECT_EQ(r.state(0, 1), ResultState::ClearedNotDetected) << "every camera: only those still in alarm";
    EXPECT_EQ(r.state(1, 1), ResultState::ClearedOther);
    EXPECT_EQ(r.state(2, 1), ResultState::ClearedOther);
    r.stamped(2, 1, ResultState::Settled);
    EXPECT_EQ(r.state(2, 1), ResultState::ClearedOther) << "a stamp cannot settle an alarm";
    r.clearSkips(-1);
    EXPECT_FALSE(r.skipped(0, 1));
    r.startCycle(3, 2);
    EXPECT_EQ(r.state(0, 1), ResultState::Pending);
}
