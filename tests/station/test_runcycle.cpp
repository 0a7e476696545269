// Whole detection cycles on a fake clock: input edges at given times in, output words, result
// states, records and agent calls out. No sleeping: the fake host fires its timers in time order.
#include "tests/support/runcyclefakehost.h"

#include <gtest/gtest.h>

using namespace runcyclefake;

TEST(RunCycle, DelaysAndDebounceOnAStandardMachine)
{
    struct Case {
        const char* name;
        int debounce;  // 0.1 s
        int prodDelay, moldDelay;
        qint64 edgeAt;
        std::vector<qint64> expectDetectAt;  // pass 0 then pass 1
    };
    const Case cases[] = {
        {"delay 0 detects in the tick of the edge", 0, 0, 0, 1000, {1005, 1005}},
        {"Prod 2.0 s, Mold 1.5 s: Mold at 3.5 s", 0, 20, 15, 1000, {1005 + 1900, 1005 + 1900 + 1600}},
        {"debounce 0.5 s", 5, 0, 0, 1000, {1505, 1505}},
    };
    for (const Case& c : cases) {
        Rig r;
        r.p.inputCheckInterval = c.debounce;
        r.p.trigInDelay[0] = c.prodDelay;
        r.p.trigInDelay[1] = c.moldDelay;
        r.host.advanceTo(c.edgeAt - 1);
        r.host.inputs = 1;
        r.host.advanceTo(8000);
        ASSERT_EQ(r.host.detections.size(), 2u) << c.name;
        // A delay of d runs d/0.1 - 1 repaint steps after the first 100 ms: the last step detects.
        EXPECT_NEAR(double(r.host.detections[0].second == 0 ? r.host.detections[0].first : -1),
                    double(c.expectDetectAt[0]), 101) << c.name;
        EXPECT_NEAR(double(r.host.detections[1].first), double(c.expectDetectAt[1]), 101) << c.name;
        EXPECT_EQ(r.host.detections[1].second, 1) << c.name;
        EXPECT_FALSE(r.host.wordAt(8000, 0)) << c.name << ": the OK Mold pass frees the clamp";
        EXPECT_EQ(r.host.detectReports, (std::vector<bool>{true, true})) << c.name;
        EXPECT_EQ(r.cycle.resultState(0, 1), ResultState::Settled) << c.name;
    }
}

// A delay ends on time however late its steps come (each counts from the delay's start), and it
// starts when the board reported the edge, not when the tick got round to it.
TEST(RunCycle, DelaysKeepTheirTimeOnABusyMachine)
{
    struct Case {
        const char* name;
        qint64 late;          // every pass-timer step this late
        qint64 reportedAt;    // the board's report of the edge (0: unknown, counts from the tick)
        qint64 moldAt;        // the Mold pass (ms after start), within 10 ms or one late step
    };
    const Case cases[] = {
        {"steps on time", 0, 0, 1005 + 1500},
        {"every step 60 ms late: 15 steps would add 0.9 s", 60, 0, 1005 + 1500},
        {"every step 99 ms late", 99, 0, 1005 + 1500},
        {"the edge reported 80 ms before the tick", 0, 925, 925 + 1500},
        {"both", 60, 925, 925 + 1500},
    };
    for (const Case& c : cases) {
        Rig r;
        r.p.trigInDelay[1] = 15;
        r.host.passLateMs = c.late;
        r.host.advanceTo(999);
        if (c.reportedAt) r.host.edgeReportedAt = r.host.start + c.reportedAt;
        r.host.inputs = 1;
        r.host.advanceTo(8000);
        ASSERT_EQ(r.host.detections.size(), 2u) << c.name;
        EXPECT_EQ(r.host.detections[1].second, 1) << c.name;
        EXPECT_GE(r.host.detections[1].first, c.moldAt - 10) << c.name << ": never early";
        EXPECT_LE(r.host.detections[1].first, c.moldAt + 10 + c.late) << c.name;
        EXPECT_EQ(r.cycle.lastDelayOverrunMs(), r.host.detections[1].first - c.moldAt) << c.name << ": the overrun told";
    }
}

TEST(RunCycle, MoldDelayCountsFromTheEndOfTheProdDelay)
{
    Rig r;
    r.p.trigInDelay[0] = 20;
    r.p.trigInDelay[1] = 15;
    r.host.advanceTo(999);
    r.host.inputs = 1;
    r.host.advanceTo(1010);
    EXPECT_NEAR(r.cycle.countdown(1), 3.5f, 0.001f);
    EXPECT_TRUE(r.host.wordAt(1010, 0)) << "the cycle start blocks the clamp";
    EXPECT_TRUE(r.host.wordAt(1010, 1)) << "and the ejector";
}

// A turntable whose Prod pass looks 3 s after the mould opens and the Mold pass 0.5 s after it:
// the clean Mold pass frees the clamp while the Prod delay still runs, and a quick machine opens
// the mould again inside it. That opening waits for the delay with the clamp blocked and then
// starts its cycle, whose Mold pass looks (a stuck part raises the alarm). Other inputs' edges
// during a delay are still lost.
TEST(RunCycle, AnOpeningWhileADelayRunsWaitsForItWithTheClampBlocked)
{
    for (bool stuck : {false, true}) {
        SCOPED_TRACE(stuck ? "a part stuck in the second mould" : "clean moulds");
        Rig r;
        r.p.machineKind = MachineTurntable;
        r.p.sideMode = 0;
        r.p.trigInDelay[0] = 30;
        r.p.trigInDelay[1] = 5;
        int molds = 0;
        r.host.detectOk = [&](int, int pass) { return pass != 1 || !stuck || molds++ == 0; };
        r.host.advanceTo(995);
        r.host.inputs = 1;
        r.host.advanceTo(1800);
        ASSERT_FALSE(r.host.wordAt(1800, 0)) << "the first mould's Mold pass freed the clamp";
        r.host.inputs = 0;
        r.host.advanceTo(3000);
        r.host.inputs = 1u << 2;  // an input that starts nothing here: lost
        r.host.advanceTo(3200);
        r.host.inputs = 1;  // the mould opens again, 0.8 s before the Prod delay ends
        r.host.advanceTo(3300);
        EXPECT_TRUE(r.host.wordAt(3300, 0)) << "the opening blocks the clamp at once";
        r.host.advanceTo(8000);
        std::vector<std::pair<qint64, int>> moulds;
        for (const auto& d : r.host.detections) moulds.push_back({d.first / 100 * 100, d.second});
        // The pending opening starts its cycle at the tick after the Prod pass; stopped on the
        // alarm, the second Prod delay does not run out.
        std::vector<std::pair<qint64, int>> expected{{1500, 1}, {4000, 0}, {4600, 1}};
        if (!stuck) expected.push_back({7100, 0});
        EXPECT_EQ(moulds, expected) << "the second mould's Mold pass half a second after its start";
        for (const Word& w : r.host.applied)
            if (w.t >= 3205 && w.t < 4600) {
                EXPECT_TRUE(w.word & 1u) << "the clamp freed at " << w.t << " before the second mould was looked at";
            }
        EXPECT_EQ(r.host.wordAt(8000, 0), stuck) << "the second Mold pass decides";
        EXPECT_EQ(r.cycle.inAlarmStop(), stuck);
        EXPECT_FALSE(r.cycle.inputPending(2)) << "the other input's edge was lost";
    }
}

TEST(RunCycle, MoldNgWithRechecksThenAlarmStop)
{
    Rig r;
    r.p.redetectTimes = 2;
    r.host.detectOk = [](int, int pass) { return pass != 1; };
    r.host.inputs = 1;
    r.host.advanceTo(2000);
    ASSERT_EQ(r.host.detections.size(), 4u) << "Prod, Mold and two re-checks";
    EXPECT_EQ(r.host.detections[2].first - r.host.detections[1].first, 100);
    EXPECT_EQ(r.host.detections[3].first - r.host.detections[2].first, 100);
    EXPECT_EQ(r.cycle.runState(), RunCycle::RunState::Stopped);
    EXPECT_EQ(r.cycle.screenMode(), RunCycle::ScreenMode::AlarmStop);
    EXPECT_TRUE(r.host.wordAt(2000, 0)) << "clamp blocked";
    EXPECT_TRUE(r.host.wordAt(2000, 2)) << "alarm on";
    EXPECT_EQ(r.host.alarmStarts, std::vector<int>{1});
    ASSERT_EQ(r.host.records.size(), 1u);
    EXPECT_EQ(r.host.records[0], QStringLiteral("Camera 1Alarm"));
    EXPECT_EQ(r.cycle.resultState(0, 1), ResultState::AlarmNg);
    EXPECT_EQ(r.host.detectReports, (std::vector<bool>{true, false})) << "only final results are reported";
}

// Every final result of a pass is counted once per camera, whatever images are kept of it (the
// working directory's template keeps none); an NG that a re-check follows is not final yet.
TEST(RunCycle, EveryFinalResultIsCountedOnceWhateverImagesAreKept)
{
    using Counted = std::vector<std::tuple<int, int, bool>>;
    struct Case {
        const char* name;
        int okImages, ngImages, rechecks, cams;
        std::function<bool(int, int)> detect;
        Counted expected;
    };
    const auto allOk = [](int, int) { return true; };
    const auto moldNg = [](int c, int pass) { return !(c == 1 && pass == 1); };
    const Case cases[] = {
        {"no images kept, all OK", 0, 0, 0, 2, allOk, {{0, 0, true}, {1, 0, true}, {0, 1, true}, {1, 1, true}}},
        {"images kept, all OK", 1, 1, 0, 2, allOk, {{0, 0, true}, {1, 0, true}, {0, 1, true}, {1, 1, true}}},
        {"no images kept, NG after two re-checks", 0, 0, 2, 2, moldNg,
         {{0, 0, true}, {1, 0, true}, {0, 1, true}, {1, 1, false}}},
        {"images kept, NG after two re-checks", 5, 5, 2, 2, moldNg,
         {{0, 0, true}, {1, 0, true}, {0, 1, true}, {1, 1, false}}},
        {"no images kept, NG without re-check", 0, 0, 0, 2, moldNg,
         {{0, 0, true}, {1, 0, true}, {0, 1, true}, {1, 1, false}}},
    };
    for (const Case& c : cases) {
        Rig r;
        r.host.cams = c.cams;
        r.p.okRecordCount = c.okImages;
        r.p.ngRecordCount = c.ngImages;
        r.p.redetectTimes = c.rechecks;
        r.host.detectOk = c.detect;
        r.host.inputs = 1;
        r.host.advanceTo(3000);
        EXPECT_EQ(r.host.counted, c.expected) << c.name;
    }
}

TEST(RunCycle, RecheckCounterIsTakenBySideOnTwoSidedMachines)
{
    Rig r;
    r.passCount = 4;
    r.p.machineKind = MachineTwoColor;
    r.p.passEnable[2] = r.p.passEnable[3] = 1;
    r.p.redetectTimes = 1;
    r.p.sideMode = 2;
    r.p.triggerInput[0] = r.p.triggerInput[1] = 255;  // either side input
    r.host.detectOk = [](int, int pass) { return pass != 3; };
    r.host.inputs = 1;  // cycle start
    r.host.advanceTo(200);
    EXPECT_TRUE(r.host.detections.empty());
    r.host.inputs = 1u | (1u << 3);  // second side: passes 2 and 3
    r.host.advanceTo(1000);
    ASSERT_GE(r.host.detections.size(), 3u);
    EXPECT_EQ(r.host.detections[0].second, 2);
    ASSERT_FALSE(r.host.detections.empty());
    EXPECT_EQ(r.host.detections.back().second, 3);
    EXPECT_EQ(r.cycle.runState(), RunCycle::RunState::Stopped);
    // pass 3 is side 1: one NG, one re-check NG, then one final report of the NG.
    int ngReports = 0;
    for (bool b : r.host.detectReports) ngReports += b ? 0 : 1;
    EXPECT_EQ(ngReports, 1);
}

// A camera lost between cycles and back again: the clamp it blocked is freed by a look at the mould
// (an OK Mold pass), or the alarm is raised (NG); nothing is counted, as no machine cycle ran.
TEST(RunCycle, ACameraBackBetweenCyclesLooksAtTheMouldBeforeFreeingTheClamp)
{
    for (bool mouldOk : {true, false}) {
        Rig r;
        r.p.trigInDelay[1] = 5;
        r.host.inputs = 1;
        r.host.advanceTo(1500);
        r.host.inputs = 0;
        r.host.advanceTo(3000);
        ASSERT_FALSE(r.host.wordAt(3000, 0)) << "the cycle's OK freed the clamp";
        const size_t finals = r.host.finals.size(), detections = r.host.detections.size();
        r.host.detectOk = [mouldOk](int, int) { return mouldOk; };
        r.host.alive = false;
        r.host.advanceTo(5000);
        EXPECT_TRUE(r.host.wordAt(5000, 0)) << "a lost camera blocks the clamp";
        r.host.alive = true;
        r.host.advanceTo(6000);
        ASSERT_EQ(r.host.detections.size(), detections + 1) << mouldOk;
        EXPECT_EQ(r.host.detections.back().second, 1);
        EXPECT_EQ(r.host.wordAt(6000, 0), !mouldOk) << "OK frees the clamp, NG keeps it";
        EXPECT_EQ(r.host.wordAt(6000, 2), !mouldOk) << "NG raises the alarm";
        EXPECT_EQ(r.host.finals.size(), finals) << "no machine cycle: nothing counted";
    }
    // Stopped: the clamp stays as the stop left it and nothing is detected.
    Rig r;
    r.cycle.enterStopped();
    r.host.alive = false;
    r.host.advanceTo(1000);
    r.host.alive = true;
    r.host.advanceTo(2000);
    EXPECT_TRUE(r.host.detections.empty());
}

TEST(RunCycle, CameraNotReadyHoldsTheClampAndTicksAt500ms)
{
    Rig r;
    r.host.alive = false;
    r.host.inputs = 1;
    r.host.advanceTo(1200);
    EXPECT_TRUE(r.host.detections.empty());
    EXPECT_TRUE(r.host.wordAt(1200, 0));
    EXPECT_EQ(r.cycle.ticks(), 3u) << "5, 505 and 1005 ms";
    r.host.alive = true;
    r.host.advanceTo(1600);
    EXPECT_EQ(r.host.detections.size(), 2u) << "the edge was consumed... the level stays: pending";
}

TEST(RunCycle, CycleTimeoutWarnsOnceAndBlocksTheClamp)
{
    Rig r;
    r.p.inCheckSeconds = 3;
    r.host.inputs = 1;
    r.host.advanceTo(2000);
    EXPECT_FALSE(r.host.wordAt(2000, 0));
    r.host.advanceTo(3100);
    EXPECT_TRUE(r.host.wordAt(3100, 0)) << "no input signal: the clamp is blocked";
    EXPECT_EQ(r.host.records, std::vector<QString>{QStringLiteral("335")});
    EXPECT_TRUE(r.cycle.timeoutShown());
    EXPECT_EQ(r.cycle.runState(), RunCycle::RunState::Detecting) << "detection goes on";
    r.host.inputs = 0;
    r.host.advanceTo(3200);
    r.host.inputs = 1;
    r.host.advanceTo(3300);
    EXPECT_FALSE(r.cycle.timeoutShown()) << "the next cycle start hides the warning";
}

TEST(RunCycle, StopDuringADelay)
{
    Rig r;
    r.p.trigInDelay[1] = 50;
    r.host.inputs = 1;
    r.host.advanceTo(1000);
    r.cycle.stopDetect();
    EXPECT_EQ(r.cycle.countdown(1), 0.0f);
    r.host.advanceTo(10000);
    EXPECT_EQ(r.host.detections.size(), 1u) << "the stopped Mold pass never runs";
    r.cycle.startDetect();
    EXPECT_EQ(r.cycle.runState(), RunCycle::RunState::Detecting);
    EXPECT_EQ(r.host.word, 0u);
}

TEST(RunCycle, AnOutputChangeDuringResultHandlingDoesNotNestATick)
{
    Rig r;
    r.host.nestOnApply = true;
    r.host.inputs = 1;
    r.host.advanceTo(1000);
    EXPECT_EQ(r.host.detections.size(), 2u);
    EXPECT_EQ(r.cycle.ticks(), 10u) << "5 ms, then every 100 ms";
}

TEST(RunCycle, CycleTimeIsSixtyFourBit)
{
    Rig r;
    r.host.advanceTo(3000);
    r.host.inputs = 1;
    r.host.advanceTo(3100);
    EXPECT_EQ(r.cycle.lastCycleStart(), (r.host.start + 3005) / 100);
    EXPECT_GT(r.cycle.lastCycleStart(), qint64(1) << 32);
    EXPECT_EQ(r.cycle.cycleTime(), 30) << "the first cycle counts from the station's start, not from 1970";
}

// "Don't Detect" lets a camera sit out the pass for the present moulding cycle only: each of these
// takes it back, so a later alarm of that camera is judged again.
TEST(RunCycle, ASkippedCameraIsBackAtEachPointThatStartsLookingAgain)
{
    struct Case {
        const char* name;
        std::function<void(Rig&)> setUp;
        std::function<void(Rig&)> reach;
        int pass;  // the skipped pass
    };
    const Case cases[] = {
        {"cycle start", [](Rig&) {}, [](Rig& r) { r.host.inputs = 1; }, 1},
        {"second side start", [](Rig& r) {
             r.p.semiAuto = 1;
             r.p.triggerInput[1] = 2;
             r.host.inputs = 1;
         },
         [](Rig& r) { r.host.inputs = 1 | 4; }, 0},
        {"safety-door pass", [](Rig& r) { r.p.safetyDoorTrigger = 1; }, [](Rig& r) { r.host.inputs = 2; }, 1},
        {"leaving the NG stop", [](Rig& r) {
             r.host.detectOk = [&r](int, int) { return r.host.now - r.host.start > 1000; };
             r.host.inputs = 1;
             r.host.advanceTo(400);
             ASSERT_EQ(r.cycle.screenMode(), RunCycle::ScreenMode::AlarmStop);
             r.host.inputs = 0;
         },
         [](Rig& r) { r.host.inputs = 2; }, 1},
        {"manual trigger", [](Rig&) {}, [](Rig& r) { r.cycle.manualTrigger(1); }, 1},
    };
    for (const Case& c : cases) {
        Rig r;
        c.setUp(r);
        r.host.advanceTo(1000);
        r.cycle.skipCamera(0, c.pass);
        r.host.advanceTo(1050);
        ASSERT_TRUE(r.cycle.cameraSkipped(0, c.pass)) << c.name;
        c.reach(r);
        r.host.advanceTo(1400);
        EXPECT_FALSE(r.cycle.cameraSkipped(0, c.pass)) << c.name;
    }
}

// An output change reports at once (sigIOChange runs a tick): the first re-check still waits for
// the next 100 ms tick, so it judges a new picture and not the one the check just judged.
TEST(RunCycle, TheFirstRecheckWaitsItsTick)
{
    Rig r;
    r.p.redetectTimes = 2;
    r.host.nestOnApply = true;
    r.host.detectOk = [](int, int pass) { return pass != 1; };
    r.host.inputs = 1;
    r.host.advanceTo(2000);
    ASSERT_EQ(r.host.detections.size(), 4u) << "Prod, Mold and two re-checks";
    EXPECT_GE(r.host.detections[2].first - r.host.detections[1].first, 100);
    EXPECT_GE(r.host.detections[3].first - r.host.detections[2].first, 100);
}

// Mended: a restarted station waited for a Mold pass that a machine held open could never give it
// (it may not clamp, so it never opens the mould again). With every camera delivering, the start-up
// looks at the mould once: OK frees the clamp, NG raises the alarm; nothing is counted.
TEST(RunCycle, StartUpLooksAtTheMouldWhenNoCycleCanCome)
{
    for (bool mouldOk : {true, false}) {
        Rig r;
        r.host.detectOk = [mouldOk](int, int) { return mouldOk; };
        r.cycle.startUp();
        EXPECT_TRUE(r.host.word & 1u) << "start-up leaves the clamp blocked";
        r.host.advanceTo(3000);
        ASSERT_EQ(r.host.detections.size(), 1u) << mouldOk;
        EXPECT_EQ(r.host.detections.back().second, 1) << "the Mold pass";
        EXPECT_EQ(r.host.wordAt(3000, 0), !mouldOk) << "OK frees the clamp, NG keeps it";
        EXPECT_EQ(r.host.wordAt(3000, 2), !mouldOk) << "NG raises the alarm";
        EXPECT_TRUE(r.host.finals.empty() && r.host.counted.empty()) << "no machine cycle: nothing counted";
    }
}

// After start-up the clamp stays blocked until a Mold pass has judged the mould clean; a Prod OK
// does not free it. A hold (a store that could not be read) outlasts even a clean Mold pass.
TEST(RunCycle, StartUpHoldsTheClampUntilACleanMoldPass)
{
    for (bool held : {false, true}) {
        Rig r;
        r.p.trigInDelay[1] = 10;
        r.cycle.startUp();
        if (held) r.cycle.holdClamp(QStringLiteral("settings store unreadable"));
        EXPECT_TRUE(r.host.word & 1u) << "start-up leaves the clamp blocked";
        r.host.inputs = 1;
        r.host.advanceTo(500);
        EXPECT_EQ(r.host.detections.size(), 1u);
        EXPECT_TRUE(r.host.wordAt(500, 0)) << "the Prod pass does not free it";
        r.host.advanceTo(2000);
        EXPECT_EQ(r.host.detections.size(), 2u);
        EXPECT_EQ(r.host.wordAt(2000, 0), held) << "the clean Mold pass frees it, unless held";
        EXPECT_EQ(r.cycle.clampHeld(), held);
        if (held) {
            r.cycle.releaseClampHold();
            EXPECT_TRUE(r.host.word & 1u) << "released: the clamp waits for the next result";
            r.host.inputs = 0;
            r.host.advanceTo(2100);
            r.host.inputs = 1;
            r.host.advanceTo(4000);
            EXPECT_FALSE(r.host.wordAt(4000, 0)) << "the next clean Mold pass frees it";
        }
    }
    // A lost camera holds the clamp and says which; back again, the clamp waits for a clean Mold pass.
    Rig r;
    r.cycle.cameraLost(0);
    EXPECT_TRUE(r.host.word & 1u);
    EXPECT_EQ(r.host.records, std::vector<QString>{QStringLiteral("Camera 139")});
    r.cycle.cameraFound(0);
    EXPECT_TRUE(r.cycle.clampHeld());
    r.host.inputs = 1;
    r.host.advanceTo(1000);
    EXPECT_FALSE(r.cycle.clampHeld());
    EXPECT_FALSE(r.host.word & 1u);
}

// Mended: a camera the watchdog lost and took back within one turn of the window's thread (its
// picture requests timed out on a busy machine, the reconnect found it at once) was never seen
// missing by a run tick. The clamp then waited for a Mold pass that a machine held open, waiting
// for the clamp, never gives: blocked for good with a clean mould. Mended too: a look at start-up
// or after a camera came back that had no new picture in time took the mould for NG and stopped
// in the alarm stop, where no cycle of the machine frees a clean mould. The look judges only
// pictures taken after it began: OK frees the clamp, NG raises the alarm; without them the clamp
// stays blocked and the station looks again once pictures come.
TEST(RunCycle, TheLookAtTheMouldWaitsForPicturesAfterStartUpAndAfterACameraCameBack)
{
    struct Case {
        const char* name;
        bool cameraBack;   // lost and back in one turn at 1 s; else the start-up's look
        bool mouldOk;
        qint64 noPictures;  // ms after the start until which the camera sends nothing (0: none)
        bool freed, alarm;
    };
    const Case cases[] = {
        {"camera back, clean mould", true, true, 0, true, false},
        {"camera back, part in the mould", true, false, 0, false, true},
        {"camera back, no new picture for 3 s, clean mould", true, true, 4000, true, false},
        {"start-up, no picture for 3 s, clean mould", false, true, 3000, true, false},
        {"start-up, no picture for 3 s, part in the mould", false, false, 3000, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig r;
        r.host.framePeriodMs = 50;
        qint64 from = 0;  // the clamp is blocked from here until the look
        if (c.cameraBack) {
            r.cycle.startUp();
            r.host.advanceTo(1000);
            ASSERT_FALSE(r.host.wordAt(1000, 0)) << "the start-up look frees the clean mould";
            from = 1000;
        }
        r.host.detectOk = [&c](int, int) { return c.mouldOk; };
        const size_t looks = r.host.detections.size();
        if (c.noPictures) r.host.picturesStopAt = from;
        if (c.cameraBack) {
            // Lost and back in one turn: no tick in between sees the camera missing.
            r.cycle.cameraLost(0);
            r.cycle.cameraFound(0);
            EXPECT_TRUE(r.host.word & 1u) << "blocked the moment the camera was lost";
        } else {
            r.cycle.startUp();
        }
        if (c.noPictures) {
            r.host.advanceTo(c.noPictures);
            EXPECT_EQ(r.host.detections.size(), looks) << "judged without a new picture";
            EXPECT_FALSE(r.cycle.inAlarmStop()) << "no picture is no part";
            EXPECT_TRUE(r.host.word & 1u);
            r.host.picturesStopAt = -1;
        }
        r.host.advanceTo(c.noPictures + 3000);
        const qint64 end = c.noPictures + 3000;
        EXPECT_EQ(r.host.wordAt(end, 0), !c.freed);
        EXPECT_EQ(r.host.wordAt(end, 2), c.alarm);
        EXPECT_EQ(r.cycle.inAlarmStop(), c.alarm);
        EXPECT_EQ(r.cycle.clampHeld(), !c.freed);
        ASSERT_EQ(r.host.detections.size(), looks + 1) << "one look at the mould";
        EXPECT_EQ(r.host.detections.back().second, 1) << "the Mold pass looks";
        const qint64 lookedAt = r.host.detections.back().first;
        EXPECT_GT(lookedAt, c.noPictures) << "judged on a picture taken after the look began";
        const qint64 until = c.freed ? lookedAt : end + 1;
        for (qint64 t = from; t < until; t += 5) ASSERT_TRUE(r.host.wordAt(t, 0)) << "clamp free at " << t << " ms";
        EXPECT_TRUE(r.host.counted.empty()) << "no machine cycle: nothing counted";
    }
}

// A camera that stays online and never sends a new picture: the looks wait for it a while with the
// clamp blocked and no alarm, then the alarm tells the operator; the clamp is never freed.
TEST(RunCycle, ALookThatNeverGetsAPictureEndsInTheAlarm)
{
    Rig r;
    r.host.framePeriodMs = 50;
    r.host.detectOk = [](int, int) { return true; };
    r.host.picturesStopAt = 0;
    r.cycle.startUp();
    r.host.advanceTo(8000);
    EXPECT_FALSE(r.cycle.inAlarmStop()) << "a late picture is no part";
    EXPECT_FALSE(r.host.wordAt(8000, 2)) << "no alarm yet";
    r.host.advanceTo(20000);
    EXPECT_TRUE(r.cycle.inAlarmStop()) << "pictures away for 20 s and the operator not told";
    EXPECT_TRUE(r.host.wordAt(20000, 2)) << "the alarm is on";
    for (qint64 t = 0; t <= 20000; t += 5) ASSERT_TRUE(r.host.wordAt(t, 0)) << "clamp free at " << t << " ms";
    EXPECT_TRUE(r.host.counted.empty());
}

// Late looks that a machine cycle ended are forgotten: when a camera later comes back and its
// first pictures are late, the looks wait for them again instead of raising the alarm at once.
TEST(RunCycle, LateLooksThatACycleEndedDoNotCountAgainstALaterLook)
{
    Rig r;
    r.host.framePeriodMs = 50;
    r.host.detectOk = [](int, int) { return true; };
    r.host.picturesStopAt = 0;
    r.cycle.startUp();
    r.host.advanceTo(5000);
    ASSERT_TRUE(r.host.wordAt(5000, 0)) << "no picture yet: blocked";
    // Pictures come again with the machine's cycle, whose own Mold pass looks at the mould.
    r.host.picturesStopAt = -1;
    r.host.inputs = 1;
    r.host.advanceTo(6000);
    r.host.inputs = 0;
    r.host.advanceTo(7000);
    ASSERT_FALSE(r.host.wordAt(7000, 0)) << "the cycle's clean Mold pass frees the clamp";
    ASSERT_FALSE(r.cycle.inAlarmStop());
    // Much later a camera is lost and back in one turn, and its pictures are late again.
    r.host.advanceTo(30000);
    r.host.picturesStopAt = 30000;
    r.cycle.cameraLost(0);
    r.cycle.cameraFound(0);
    r.host.advanceTo(33000);
    EXPECT_FALSE(r.cycle.inAlarmStop()) << "judged NG on the late looks of a run that ended 24 s ago";
    EXPECT_FALSE(r.host.wordAt(33000, 2)) << "no alarm yet";
    EXPECT_TRUE(r.host.wordAt(33000, 0)) << "still blocked: no new picture";
    r.host.picturesStopAt = -1;
    r.host.advanceTo(36000);
    EXPECT_FALSE(r.host.wordAt(36000, 0)) << "the pictures came: the look frees the clean mould";
    EXPECT_FALSE(r.cycle.inAlarmStop());
}

// The station went down in an NG alarm stop: it comes up in the stop, clamp blocked and alarm on;
// only a clean re-check (the safety door) ends it, and then the kept stop is forgotten.
TEST(RunCycle, AnNgStopOutlivesARestart)
{
    Rig r;
    r.p.safetyDoorTrigger = 1;
    r.host.storedStop = true;
    bool clean = false;
    r.host.detectOk = [&clean](int, int) { return clean; };
    r.cycle.startUp();
    EXPECT_EQ(r.cycle.screenMode(), RunCycle::ScreenMode::AlarmStop);
    EXPECT_EQ(r.cycle.runState(), RunCycle::RunState::Stopped);
    EXPECT_EQ(r.host.word & 5u, 5u) << "clamp blocked, alarm on";
    r.host.inputs = 1;  // a cycle start is no way out
    r.host.advanceTo(500);
    EXPECT_TRUE(r.host.wordAt(500, 0));
    r.host.inputs = 2;  // the door, the part still there
    r.host.advanceTo(1000);
    EXPECT_EQ(r.cycle.screenMode(), RunCycle::ScreenMode::AlarmStop);
    EXPECT_TRUE(r.host.wordAt(1000, 0));
    clean = true;
    r.host.inputs = 0;
    r.host.advanceTo(1100);
    r.host.inputs = 2;
    r.host.advanceTo(1500);
    EXPECT_NE(r.cycle.screenMode(), RunCycle::ScreenMode::AlarmStop);
    EXPECT_FALSE(r.host.wordAt(1500, 0)) << "the clean re-check frees the clamp";
    ASSERT_FALSE(r.host.keptStops.empty());
    EXPECT_FALSE(std::get<0>(r.host.keptStops.back())) << "the kept stop is forgotten";
}

// The station went down in an NG alarm stop and comes back with the safety door closed (the
// operator had it open while the station was down). After a restart every input comes from its
// idle level, so the closed door reads as an edge; it is no door that closed: the restored stop
// stays, with no word that lets the machine clamp, until the door is opened and closed again.
// Then the re-check judges the mould as it is now: a part that came in with a mould opened inside
// the stop keeps the stop; the clean mould is freed.
TEST(RunCycle, ARestartIntoAStoredStopWithTheDoorClosedIsNoDoorClosing)
{
    Rig r;
    r.host.storedStop = true;
    bool partIn = false;
    r.host.detectOk = [&](int, int pass) { return pass != 1 || !partIn; };
    r.host.inputs = 2;  // the door closed before the station came back, the mould clean
    r.cycle.startUp();
    r.host.advanceTo(3000);
    EXPECT_TRUE(r.cycle.inAlarmStop()) << "the door found closed lifted the restored stop";
    for (const Word& w : r.host.applied) EXPECT_TRUE(w.word & 1u) << "a word at " << w.t << " let the machine clamp";
    EXPECT_TRUE(r.host.detections.empty());
    // A mould opened inside the stop with a part in it, closed again; then the door.
    partIn = true;
    r.host.inputs = 3;
    r.host.advanceTo(3500);
    r.host.inputs = 2;
    r.host.advanceTo(4000);
    r.host.inputs = 0;
    r.host.advanceTo(4500);
    r.host.inputs = 2;
    r.host.advanceTo(5000);
    ASSERT_FALSE(r.host.detections.empty()) << "the door's close looked at the mould";
    EXPECT_GE(r.host.detections.back().first, 4500) << "on pictures taken after the door closed";
    EXPECT_TRUE(r.cycle.inAlarmStop()) << "the part that came in is seen";
    for (const Word& w : r.host.applied) EXPECT_TRUE(w.word & 1u) << "a word at " << w.t << " let the machine clamp";
    // Taken out: the stop's re-check frees the clean mould after the cycle of the mould opened
    // inside the stop has looked; the clamp is not let go in between.
    partIn = false;
    r.host.inputs = 0;
    r.host.advanceTo(5500);
    r.host.inputs = 2;
    r.host.advanceTo(6000);
    EXPECT_FALSE(r.cycle.inAlarmStop());
    EXPECT_FALSE(r.host.wordAt(6000, 0));
    bool freed = false;
    for (const Word& w : r.host.applied) {
        if (w.t < 3000) continue;
        EXPECT_FALSE(freed && (w.word & 1u)) << "the clamp let go and blocked again at " << w.t;
        freed = freed || !(w.word & 1u);
    }
}

// In the NG stop the operator re-detects on pictures taken since the stop began. A mould opened
// inside the stop changes what is in it: pictures from before that opening say nothing of it, and
// a camera that has sent none since (frozen, not yet found lost) is judged NG for want of one.
TEST(RunCycle, AMouldOpenedInsideTheStopWantsPicturesFromAfterIt)
{
    struct Host : FakeHost {
        CameraPass detectCamera(int c, int pass) override { return {true, detectOk(c, pass), false}; }
    };
    for (bool opened : {false, true}) {
        SCOPED_TRACE(opened ? "the mould opened inside the stop" : "no opening inside the stop");
        SystemParams p{};
        p.passEnable[0] = p.passEnable[1] = 1;
        p.enableDetectionProd = 1;
        int n = 2;
        Host host;
        RunCycle cycle(host, p, n);
        host.cycle = &cycle;
        host.startTimer(CycleRunTimer, 5);
        host.framePeriodMs = 100;
        bool partIn = true;
        host.detectOk = [&](int, int pass) { return pass != 1 || !partIn; };
        host.advanceTo(995);
        host.inputs = 1;
        host.advanceTo(1500);
        ASSERT_TRUE(cycle.inAlarmStop());
        host.inputs = 0;
        host.picturesStopAt = 2000;  // the camera freezes, its last picture clean
        partIn = false;
        host.advanceTo(2500);
        if (opened) host.inputs = 1;  // the mould opens: a new part may be in it now
        host.advanceTo(3000);
        cycle.operatorRecheck(1);
        cycle.combine();
        EXPECT_EQ(cycle.inAlarmStop(), opened) << "the picture from before the opening lifted the stop";
        EXPECT_EQ(host.wordAt(3000, 0), opened);
    }
}

// Restarted in an NG stop with every camera delivering on the first tick, the stop is left without
// a look (the operator's "Don't Detect" of every camera, or the start button): the clamp still waits
// for a clean Mold pass, which a machine held open cannot give, so the station looks at once. OK
// frees the clamp, NG raises the alarm again; nothing is counted as a machine cycle.
TEST(RunCycle, AnNgStopLeftWithoutALookAfterARestartLooksAtOnce)
{
    struct Case {
        const char* name;
        std::function<void(Rig&)> leave;
    };
    const Case exits[] = {
        {"Don't Detect", [](Rig& r) {
             r.cycle.letGo(-1, 1, ResultState::ClearedNotDetected);
             r.cycle.combine();
         }},
        {"start button", [](Rig& r) { r.cycle.operatorStart(); }},
    };
    for (const Case& e : exits) {
        for (bool mouldOk : {true, false}) {
            SCOPED_TRACE(std::string(e.name) + (mouldOk ? ", mould clean" : ", part still there"));
            Rig r;
            r.host.storedStop = true;
            r.host.detectOk = [mouldOk](int, int) { return mouldOk; };
            r.cycle.startUp();
            r.host.advanceTo(1000);
            ASSERT_TRUE(r.cycle.inAlarmStop());
            EXPECT_TRUE(r.host.detections.empty()) << "the stop looks only when asked to";
            e.leave(r);
            EXPECT_FALSE(r.cycle.inAlarmStop());
            EXPECT_TRUE(r.host.word & 1u) << "left without a look: the clamp stays blocked";
            r.host.advanceTo(2000);
            ASSERT_EQ(r.host.detections.size(), 1u) << "one look at the mould";
            EXPECT_EQ(r.host.detections.back().second, 1) << "the Mold pass";
            EXPECT_EQ(r.host.wordAt(2000, 0), !mouldOk) << "OK frees the clamp, NG keeps it";
            EXPECT_EQ(r.host.wordAt(2000, 2), !mouldOk) << "NG raises the alarm";
            EXPECT_EQ(r.cycle.inAlarmStop(), !mouldOk);
            EXPECT_TRUE(r.host.finals.empty() && r.host.counted.empty()) << "no machine cycle: nothing counted";
            r.host.advanceTo(4000);
            EXPECT_EQ(r.host.detections.size(), 1u) << "and only one";
        }
    }
    // Left by a clean re-check (the door), the stop has looked: no second look.
    Rig r;
    r.p.safetyDoorTrigger = 1;
    r.host.storedStop = true;
    r.cycle.startUp();
    r.host.advanceTo(500);
    r.host.inputs = 2;
    r.host.advanceTo(1000);
    ASSERT_FALSE(r.cycle.inAlarmStop());
    r.host.inputs = 0;
    const size_t looks = r.host.detections.size();
    r.host.advanceTo(3000);
    EXPECT_EQ(r.host.detections.size(), looks);
    EXPECT_FALSE(r.host.wordAt(3000, 0));
}

// The look owed after such a stop waits for pictures taken after it, and the machine may start a
// cycle meanwhile (a slow camera, a machine that does not wait for the clamp). That cycle start is
// no edge during a pass delay: it is handled (its cycle time, its Prod pass), and the cycle's own
// Mold pass on fresh pictures looks at the mould instead. The clamp stays blocked until it does;
// OK frees it, NG stops the machine.
TEST(RunCycle, ACycleStartWhileTheOwedLookWaitsForPicturesIsNotLost)
{
    for (bool mouldOk : {true, false}) {
        SCOPED_TRACE(mouldOk ? "mould clean" : "part still there");
        Rig r;
        r.host.storedStop = true;
        r.host.framePeriodMs = 1000;  // a picture at 1 s, 2 s, ...
        r.host.detectOk = [mouldOk](int, int pass) { return pass != 1 || mouldOk; };
        r.cycle.startUp();
        r.host.advanceTo(1050);
        ASSERT_TRUE(r.cycle.inAlarmStop());
        r.cycle.letGo(-1, 1, ResultState::ClearedNotDetected);
        r.cycle.combine();
        ASSERT_FALSE(r.cycle.inAlarmStop());
        r.host.advanceTo(1250);
        ASSERT_TRUE(r.host.detections.empty()) << "the look waits for a picture taken after it";
        r.host.inputs = 1;  // the mould opens: a cycle starts
        r.host.advanceTo(1400);
        EXPECT_GE(r.cycle.lastCycleStart(), (r.host.start + 1250) / 100) << "the cycle start was handled";
        EXPECT_TRUE(r.host.wordAt(1400, 0)) << "the clamp stays blocked";
        r.host.inputs = 0;
        r.host.advanceTo(1999);
        EXPECT_TRUE(r.host.detections.empty()) << "nothing judges the old pictures";
        r.host.advanceTo(2500);
        ASSERT_EQ(r.host.detections.size(), 2u) << "the cycle's Prod and Mold passes, no second look";
        EXPECT_EQ(r.host.detections[0], std::make_pair(qint64(2000), 0));
        EXPECT_EQ(r.host.detections[1], std::make_pair(qint64(2000), 1));
        EXPECT_EQ(r.host.wordAt(2500, 0), !mouldOk) << "the cycle's Mold pass: OK frees the clamp, NG keeps it";
        EXPECT_EQ(r.cycle.inAlarmStop(), !mouldOk);
        EXPECT_EQ(r.cycle.clampHeld(), !mouldOk);
        r.host.advanceTo(4000);
        EXPECT_EQ(r.host.detections.size(), 2u) << "the look is settled";
    }
    // An input that starts no pass (and so no Mold pass) leaves the look owed: the next idle tick
    // looks again, on a picture taken after it.
    Rig r;
    r.host.storedStop = true;
    r.host.framePeriodMs = 1000;
    r.cycle.startUp();
    r.host.advanceTo(1050);
    ASSERT_TRUE(r.cycle.inAlarmStop());
    r.cycle.letGo(-1, 1, ResultState::ClearedNotDetected);
    r.cycle.combine();
    r.host.advanceTo(1250);
    r.host.inputs = 1u << 5;
    r.host.advanceTo(1999);
    EXPECT_TRUE(r.host.detections.empty());
    EXPECT_TRUE(r.host.wordAt(1999, 0)) << "the clamp stays blocked";
    r.host.advanceTo(2500);
    ASSERT_EQ(r.host.detections.size(), 1u) << "the look, once";
    EXPECT_EQ(r.host.detections[0], std::make_pair(qint64(2000), 1));
    EXPECT_FALSE(r.host.wordAt(2500, 0)) << "the clean mould is freed";
    EXPECT_TRUE(r.host.finals.empty() && r.host.counted.empty()) << "no machine cycle: nothing counted";
}

// A pass that waits for its pictures runs no delay. The next cycle's start that comes meanwhile,
// with the clamp as the last clean Mold pass freed it, is kept: it blocks the clamp at once and
// starts its cycle once the pass is judged. Lost, it left the clamp free for a cycle nobody looked at.
TEST(RunCycle, ACycleStartWhileAPassWaitsForPicturesIsKeptAndBlocksTheClamp)
{
    Rig r;
    r.p.semiAuto = 1;
    r.p.triggerInput[1] = 0;  // both passes at the mould opening: the Mold pass at once,
    r.p.trigInDelay[0] = 5;   // the Prod pass half a second later
    r.host.framePeriodMs = 1000;  // a picture at 1 s, 2 s, ...
    r.host.advanceTo(1900);
    r.host.inputs = 1;
    r.host.advanceTo(2300);
    ASSERT_EQ(r.host.detections, (std::vector<std::pair<qint64, int>>{{2000, 1}}));
    ASSERT_FALSE(r.host.wordAt(2300, 0)) << "the clean mould freed the clamp";
    r.host.inputs = 0;
    r.host.advanceTo(2500);
    ASSERT_EQ(r.host.detections.size(), 1u) << "the Prod pass waits for the picture at 3 s";
    r.host.inputs = 1;  // the next cycle starts
    r.host.advanceTo(5000);
    EXPECT_EQ(r.host.detections, (std::vector<std::pair<qint64, int>>{{2000, 1}, {3000, 0}, {4000, 0}, {4000, 1}}))
        << "the waiting Prod pass, then the new cycle's own passes";
    for (const Word& w : r.host.applied)
        if (w.t > 2505 && w.t < 4000) {
            EXPECT_TRUE(w.word & 1u) << "the clamp freed at " << w.t << " before the new cycle's Mold pass";
        }
    EXPECT_TRUE(r.host.wordAt(2600, 0)) << "the start blocked the clamp at once";
    EXPECT_FALSE(r.host.wordAt(5000, 0)) << "the new cycle's clean Mold pass frees it";
}

TEST(RunCycle, ManualFrameChangeAndSafetyDoorTriggers)
{
    struct Case {
        const char* name;
        std::function<void(Rig&)> setUp;
        std::function<void(Rig&)> trigger;
        int expectPass;  // -1: nothing detected
    };
    const Case cases[] = {
        {"manual Mold", [](Rig&) {}, [](Rig& r) { r.cycle.manualTrigger(1); }, 1},
        {"manual Prod with Prod off warns", [](Rig& r) { r.p.enableDetectionProd = 0; },
         [](Rig& r) { r.cycle.manualTrigger(0); }, -1},
        {"frame change starts a cycle", [](Rig& r) { r.p.frameChangeTrigger = 1; }, [](Rig&) {}, 0},
        {"safety door runs the Mold pass", [](Rig& r) { r.p.safetyDoorTrigger = 1; },
         [](Rig& r) { r.host.inputs = 2; }, 1},
    };
    for (const Case& c : cases) {
        Rig r;
        c.setUp(r);
        r.host.advanceTo(50);
        c.trigger(r);
        r.host.advanceTo(260);
        if (c.expectPass < 0) {
            EXPECT_TRUE(r.host.detections.empty()) << c.name;
            EXPECT_EQ(r.host.warnings, 1) << c.name;
        } else {
            ASSERT_FALSE(r.host.detections.empty()) << c.name;
            EXPECT_EQ(r.host.detections.front().second, c.expectPass) << c.name;
        }
    }
}

// The frame-change trigger starts a cycle once every camera delivered a new picture, and only while
// every view takes part: one view without its own flag disables it.
TEST(RunCycle, FrameChangeTriggerFollowsEveryViewsFlag)
{
    const struct {
        const char* name;
        bool second;  // camera 2's view has the flag
        bool starts;
    } cases[] = {{"every view with the flag", true, true}, {"camera 2's view without it", false, false}};
    for (const auto& c : cases) {
        Rig r;
        r.host.cams = 2;
        r.p.frameChangeTrigger = 1;
        r.host.frameChangeFlags[1] = c.second;
        r.host.advanceTo(500);
        EXPECT_EQ(!r.host.detections.empty(), c.starts) << c.name;
    }
}

TEST(RunCycle, AStalePassCountIsNoManualRequest)
{
    Rig r;
    r.host.advanceTo(50);
    r.passCount = 4;  // the settings screen changed the machine
    r.p.passEnable[2] = 1;
    r.host.advanceTo(500);
    EXPECT_TRUE(r.host.detections.empty());
}

TEST(RunCycle, ResultSignalModePulsesAndReturns)
{
    Rig r;
    r.p.okNgOutputPulses = 1;
    r.p.clampPulse = 5;
    r.host.inputs = 1;
    r.host.advanceTo(10);
    EXPECT_FALSE(r.host.wordAt(5, 0)) << "no block at the cycle start in this mode";
    EXPECT_TRUE(r.host.wordAt(5, 1)) << "OK raises output 1";
    r.host.advanceTo(600);
    EXPECT_EQ(r.host.word, 0u) << "0.5 s later every output is off";
}

TEST(RunCycle, ResamplingStoresEveryTemplateThenDetectsAgain)
{
    struct Host2 : FakeHost {
        std::vector<std::pair<int, int>> stored;
        void storeTemplate(int c, int p) override { stored.push_back({c, p}); }
    };
    SystemParams p{};
    p.passEnable[0] = p.passEnable[1] = 1;
    p.enableDetectionProd = 1;
    int n = 2;
    Host2 host;
    host.cams = 2;
    RunCycle cycle(host, p, n);
    host.cycle = &cycle;
    host.startTimer(CycleRunTimer, 5);
    cycle.resampleConfirmed();
    EXPECT_EQ(cycle.runState(), RunCycle::RunState::Resampling);
    host.inputs = 1;
    host.advanceTo(300);
    EXPECT_EQ(host.stored.size(), 4u) << "both cameras, both passes";
    EXPECT_TRUE(host.detections.empty()) << "re-sampling stores instead of detecting";
    EXPECT_EQ(cycle.runState(), RunCycle::RunState::Detecting);
}

TEST(RunCycle, MachineKindsAndSides)
{
    struct Case {
        const char* name;
        MachineKind kind;
        int sideMode;
        quint32 inputs;
        std::vector<int> expectPasses;
        bool separateMold = false;
    };
    const Case cases[] = {
        {"Standard on input 0", MachineStandard, 0, 1u, {0, 1}},
        {"Standard, separate Mold trigger: input 0 runs only Prod", MachineStandard, 0, 1u, {0}, true},
        {"Standard, separate Mold trigger: input 2 runs Mold", MachineStandard, 0, 1u | (1u << 2), {0, 1}, true},
        {"Two-color: input 2 runs side 1 (passes 0 and 1)", MachineTwoColor, 2, 1u | (1u << 2), {0, 1}},
        {"Two-color: input 3 runs side 0 (passes 2 and 3)", MachineTwoColor, 2, 1u | (1u << 3), {2, 3}},
        {"Two-color, side 1 only: input 3 is ignored", MachineTwoColor, 0, 1u | (1u << 3), {}},
        {"Turntable side 1 on input 0", MachineTurntable, 2, 1u, {0, 1}},
        {"Turntable side 0 on input 3", MachineTurntable, 2, 1u << 3, {2, 3}},
        {"Turntable side 1 only ignores input 3", MachineTurntable, 0, 1u << 3, {}},
        {"Two-color: input 0 starts, passes wait for their side input", MachineTwoColor, 2, 1u, {}},
    };
    for (const Case& c : cases) {
        Rig r;
        r.p.machineKind = c.kind;
        r.p.sideMode = c.sideMode;
        if (c.separateMold) {
            r.p.semiAuto = 1;
            r.p.triggerInput[1] = 2;
        }
        if (c.kind != MachineStandard) {
            r.passCount = 4;
            r.p.passEnable[2] = r.p.passEnable[3] = 1;
            r.p.triggerInput[0] = r.p.triggerInput[1] = 255;
        }
        r.host.inputs = c.inputs;
        r.host.advanceTo(500);
        std::vector<int> passes;
        for (const auto& d : r.host.detections) passes.push_back(d.second);
        EXPECT_EQ(passes, c.expectPasses) << c.name;
    }
}

// The output word over whole cycles: (settings, edges with times) -> every applied word with its time.
TEST(RunCycle, OutputWordTimelines)
{
    using Timeline = std::vector<std::pair<qint64, quint32>>;
    struct Case {
        const char* name;
        std::function<void(Rig&)> setUp;
        Timeline expect;  // (ms after start, word) for every change
    };
    const Case cases[] = {
        // Edge seen by the tick at 5 ms: clamp and ejector blocked, Prod OK frees the ejector
        // after 1.0 s, Mold OK frees the clamp 1.0 s later (the Mold delay counts from the Prod's end).
        {"OK cycle, Prod 1.0 s, Mold 1.0 s",
         [](Rig& r) { r.p.trigInDelay[0] = 10; r.p.trigInDelay[1] = 10; },
         {{5, 0x3}, {1005, 0x1}, {2005, 0x0}}},
        // The clamp stays free at the cycle start and is blocked once the Mold count-down shows
        // 0.5 s; the detection follows on the step that finds 0.1 s left.
        {"clamp lead 0.5 s, Mold 3.0 s",
         [](Rig& r) { r.p.trigInDelay[1] = 30; r.p.preCut = 5; },
         {{5, 0x2}, {5, 0x0}, {2605, 0x1}, {3005, 0x0}}},
        // Mold NG with one re-check: the clamp is held, the re-check 100 ms later fails too, then
        // the alarm joins it and stays.
        {"Mold NG, one re-check, alarm stop",
         [](Rig& r) {
             r.p.redetectTimes = 1;
             r.host.detectOk = [](int, int pass) { return pass != 1; };
         },
         {{5, 0x3}, {5, 0x1}, {105, 0x5}}},
        // Prod NG sorted out: the NG outputs of the failing ROIs and the ejector block pulse for
        // 0.3 s, the Mold pass then frees the clamp; no alarm stop.
        {"Prod NG sorting pulses output 5 for 0.3 s",
         [](Rig& r) {
             r.p.ejectorPulseOnNg = 1;
             r.p.ejectorPulse = 3;
             r.p.trigInDelay[1] = 10;
             r.host.ngOutputs = 0x2;
             r.host.detectOk = [](int, int pass) { return pass != 0; };
         },
         {{5, 0x1}, {5, 0x23}, {305, 0x1}, {1005, 0x0}}},
    };
    for (const Case& c : cases) {
        Rig r;
        c.setUp(r);
        r.host.inputs = 1;
        r.host.advanceTo(4000);
        Timeline got;
        for (const Word& w : r.host.applied) got.push_back({w.t, w.word});
        EXPECT_EQ(got, c.expect) << c.name;
    }
}

TEST(RunCycle, AlarmStopSideEffects)
{
    Rig r;
    r.host.cams = 2;
    r.p.redetectTimes = 2;
    r.host.detectOk = [](int c, int pass) { return !(c == 1 && pass == 1); };
    r.host.inputs = 1;
    r.host.advanceTo(1000);
    ASSERT_EQ(r.host.detections.size(), 4u) << "Prod, Mold and two re-checks 100 ms apart";
    EXPECT_EQ(r.host.detections[3].first, 205);
    EXPECT_EQ(r.host.blinks, (std::vector<int>{1, 1, 1})) << "the NG view blinks after every NG result";
    EXPECT_EQ(r.host.wakes, 1) << "the alarm stop wakes a dark screen";
    EXPECT_EQ(r.host.lamps & 0xC0u, 0x80u) << "lamp 6 off, lamp 7 on";
    EXPECT_EQ(r.host.records, (std::vector<QString>{QStringLiteral("Camera 2Alarm")}));
    EXPECT_EQ(r.host.alarmStarts, std::vector<int>{1});
    EXPECT_EQ(r.host.ngFramesKept, (std::vector<std::pair<int, int>>{{1, 1}})) << "only the final NG frame is kept";
    EXPECT_EQ(r.cycle.resultState(1, 1), ResultState::AlarmNg);
    using Save = std::tuple<int, int, bool, bool>;
    EXPECT_EQ(r.host.saves, (std::vector<Save>{Save{0, 0, false, true}, Save{1, 0, false, true}}))
        << "the Prod pass's OK images; the NG Mold result requests nothing while the stop lasts";

    // The safety door closes on a clean mould: the pass is detected again and the stop ends.
    r.host.detectOk = [](int, int) { return true; };
    r.host.inputs = 1 | 2;
    r.host.advanceTo(1300);
    EXPECT_EQ(r.cycle.screenMode(), RunCycle::ScreenMode::ResultShown);
    EXPECT_EQ(r.cycle.runState(), RunCycle::RunState::Detecting);
    EXPECT_EQ(r.host.alarmsCleared, 1);
    EXPECT_EQ(r.host.word & 0x7u, 0u) << "clamp, ejector and alarm free again";
    EXPECT_EQ(r.host.saves.back(), (Save{0, 1, false, true})) << "camera 1's OK Mold image waited for the lift";
}

// The safety door opening is a step of the tick: somebody is at the mould, the alarm output goes
// off (the stop stays) and the door may now lift the alarm, until the next cycle start or stop. On
// a two-colour or turntable machine input 1 is no door.
TEST(RunCycle, TheSafetyDoorOpeningQuietsTheAlarm)
{
    const struct {
        MachineKind kind;
        bool door;
    } rows[] = {{MachineStandard, true}, {MachineTwoColor, false}, {MachineTurntable, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(int(row.kind));
        Rig r;
        r.p.machineKind = row.kind;
        r.host.advanceTo(50);
        r.cycle.setOutput(CycleOutputs::Alarm, true);
        r.cycle.applyOutputs();
        r.host.advanceTo(300);
        ASSERT_TRUE(r.host.word & 4u);
        EXPECT_FALSE(r.cycle.doorOpened());
        r.host.doorOpens = true;
        r.host.advanceTo(450);
        EXPECT_EQ(bool(r.host.word & 4u), !row.door) << "the alarm output";
        EXPECT_EQ(r.cycle.doorOpened(), row.door);
        EXPECT_EQ(r.cycle.screenMode(), RunCycle::ScreenMode::Live) << "an opening is no cycle";
        if (!row.door) continue;
        r.cycle.enterAlarmStop(1, 1);
        EXPECT_FALSE(r.cycle.doorOpened()) << "a door opened before the stop does not lift it";
        r.host.doorOpens = true;  // opened in the stop
        r.host.advanceTo(600);
        EXPECT_TRUE(r.cycle.doorOpened());
        EXPECT_FALSE(r.host.word & 4u) << "the stop's alarm quiet";
        EXPECT_TRUE(r.cycle.inAlarmStop());
    }
}

TEST(RunCycle, OkResultsAreSavedAndCountedAtTheEndOfTheCycle)
{
    Rig r;
    r.cycle.setSaveFrameImages(true);
    r.host.inputs = 1;
    r.host.advanceTo(500);
    using Save = std::tuple<int, int, bool, bool>;
    EXPECT_EQ(r.host.saves, (std::vector<Save>{Save{0, 0, false, true}, Save{0, 1, false, true}}));
    EXPECT_EQ(r.host.countWrites, 1) << "once, after the Mold pass";
    EXPECT_EQ(r.host.framesSaved, (std::vector<std::pair<int, int>>{{0, 0}, {0, 1}}));
}

TEST(RunCycle, NoCombinationWhileTheAreaPageHoldsTheDetectionLock)
{
    Rig r;
    r.cycle.lockDetectionForAreaPage();
    r.host.detectOk = [](int, int pass) { return pass != 1; };
    r.host.inputs = 1;
    r.host.advanceTo(500);
    EXPECT_EQ(r.host.detections.size(), 2u);
    EXPECT_EQ(r.cycle.screenMode(), RunCycle::ScreenMode::Live) << "neither a result display nor an alarm stop";
    EXPECT_TRUE(r.host.alarmStarts.empty());
    EXPECT_TRUE(r.host.records.empty());
}

// The ROI page's decisions reach the combination as result states: 4, 5 and 6 tell the agent how
// the operator lifted the alarm; a re-detected camera (7) becomes an OK picture or NG (3) again.
// The page only asks; which camera is judged again and which output is blocked meanwhile is the
// cycle's decision.
TEST(RunCycle, OperatorDecisionsAtTheCombination)
{
    struct Host4 : FakeHost {
        std::vector<int> judged;
        CameraPass detectCamera(int c, int) override
        {
            judged.push_back(c);
            return {true, c != 3, false};  // camera 4 still sees the part
        }
    };
    SystemParams p{};
    p.passEnable[0] = p.passEnable[1] = 1;
    p.enableDetectionProd = 1;
    p.okRecordCount = p.ngRecordCount = 1;
    int n = 2;
    Host4 host;
    host.cams = 4;
    RunCycle cycle(host, p, n);
    host.cycle = &cycle;
    // Every camera of the Mold pass in the NG alarm stop.
    cycle.enterAlarmStop(1, 0xF);
    ASSERT_TRUE(cycle.inAlarmStop());
    ASSERT_EQ(cycle.currentPass(), 1);
    for (int c = 0; c < 4; ++c) ASSERT_EQ(cycle.resultState(c, 1), ResultState::AlarmNg);
    cycle.letGo(0, 1, ResultState::ClearedNotDetected);
    cycle.letGo(1, 1, ResultState::ClearedAsTemplate);
    EXPECT_TRUE(cycle.cameraSkipped(0, 1));
    EXPECT_TRUE(cycle.cameraSkipped(1, 1));
    host.word = 0;
    cycle.operatorRecheck(1);
    EXPECT_EQ(host.judged, (std::vector<int>{2, 3})) << "the cameras let go sit the pass out";
    EXPECT_EQ(cycle.cameraMask(1), 0xC);
    EXPECT_TRUE(host.word & 1u) << "the Mold side blocks the clamp while it looks again";
    EXPECT_EQ(cycle.resultState(0, 1), ResultState::ClearedNotDetected);
    EXPECT_EQ(cycle.resultState(1, 1), ResultState::ClearedAsTemplate);
    EXPECT_EQ(cycle.resultState(2, 1), ResultState::Redetect);
    EXPECT_EQ(cycle.resultState(3, 1), ResultState::Redetect);
    EXPECT_FALSE(cycle.verdict(3));
    cycle.combine();
    EXPECT_EQ(host.operatorActions, (std::vector<std::pair<int, int>>{{0, 4}, {1, 5}}));
    EXPECT_EQ(host.okAgain, std::vector<int>{2});
    EXPECT_EQ(cycle.resultState(3, 1), ResultState::AlarmNg);
    EXPECT_TRUE(cycle.inAlarmStop()) << "camera 4 is still NG";
    EXPECT_TRUE(host.word & 1u);

    // "Don't Detect" for every camera in alarm: what is still NG is let go, nothing else.
    cycle.letGo(-1, 1, ResultState::ClearedNotDetected);
    EXPECT_EQ(cycle.resultState(3, 1), ResultState::ClearedNotDetected);
    EXPECT_NE(cycle.resultState(2, 1), ResultState::ClearedNotDetected);
    // A result picture's stamp moves a state one step on, and no other way.
    cycle.resultImageStamped(3, 1, ResultState::Settled);
    EXPECT_EQ(cycle.resultState(3, 1), ResultState::ClearedNotDetected) << "a stamp cannot settle an alarm";
    cycle.resultImageStamped(3, 1, ResultState::NgImageDue);
    EXPECT_EQ(cycle.resultState(3, 1), ResultState::NgImageDue);
}

// A pass judges only pictures a camera took after the pass was triggered. A camera that sends
// nothing more is not judged on its last picture: after a second without one the pass is NG, the
// alarm raised and the record names the camera; the clamp is never freed meanwhile.
TEST(RunCycle, APassJudgesOnlyPicturesTakenAfterItsTrigger)
{
    struct Case {
        const char* name;
        qint64 stopAt;       // pictures stop (ms after start), -1 never
        int recheck;
        bool judgedOk;
        qint64 lastNotBefore, lastNotAfter;  // when the last judgement falls
    };
    const Case cases[] = {
        {"20 pictures a second: judged on the next picture", -1, 0, true, 1000, 1100},
        {"pictures stopped before the cycle: NG a second later", 800, 0, false, 1990, 2100},
        {"pictures stop after the check: the re-check is NG", 1070, 1, false, 2100, 2250},
    };
    for (const Case& c : cases) {
        Rig r;
        r.p.redetectTimes = c.recheck;
        r.host.framePeriodMs = 50;
        r.host.picturesStopAt = c.stopAt;
        // The re-check row: the Mold pass is NG on its picture; the re-check has no new one (the
        // old one would pass).
        r.host.detectOk = [&c, &r](int, int pass) { return pass == 0 || c.recheck == 0 || r.host.detections.size() > 2; };
        r.host.advanceTo(999);
        r.host.inputs = 1;
        r.host.advanceTo(4000);
        ASSERT_FALSE(r.host.detections.empty()) << c.name;
        EXPECT_GE(r.host.detections.back().first, c.lastNotBefore) << c.name;
        EXPECT_LE(r.host.detections.back().first, c.lastNotAfter) << c.name;
        for (const Word& w : r.host.applied)
            if (w.t >= 1000 && w.t < r.host.detections.back().first) {
                EXPECT_TRUE(w.word & 1u) << c.name << " at " << w.t;
            }
        EXPECT_EQ(r.host.wordAt(4000, 0), !c.judgedOk) << c.name;
        EXPECT_EQ(r.host.wordAt(4000, 2), !c.judgedOk) << c.name;
        EXPECT_EQ(r.cycle.inAlarmStop(), !c.judgedOk) << c.name;
        if (!c.judgedOk) {
            EXPECT_NE(std::find(r.host.records.begin(), r.host.records.end(), QStringLiteral("Camera 139")),
                      r.host.records.end())
                << c.name << ": the record names the camera that sent nothing";
        }
    }
}

// The host reports what each camera's pass came to; the cycle alone decides: only an engine OK of
// a camera that is there counts, whatever else the host found.
TEST(RunCycle, OnlyAnEngineOkOfACameraThatIsThereFreesTheClamp)
{
    struct Case {
        const char* name;
        CameraPass moldFacts;  // camera 2's Mold pass
        bool freed;
    } const cases[] = {
        {"judged OK, there", {true, true, false}, true},
        {"judged OK, but lost (its view kept an old picture)", {true, true, true}, false},
        {"nothing judged (no picture, no engine)", {false, true, false}, false},
        {"judged NG", {true, false, false}, false},
    };
    for (const Case& c : cases) {
        Rig r;
        r.host.cams = 2;
        r.host.passFacts = [&c](int cam, int pass) { return cam == 1 && pass == 1 ? c.moldFacts : CameraPass{true, true, false}; };
        r.host.advanceTo(999);
        r.host.inputs = 1;
        r.host.advanceTo(3000);
        ASSERT_EQ(r.host.detections.size(), 2u) << c.name;
        EXPECT_EQ(r.host.wordAt(3000, 0), !c.freed) << c.name;
        EXPECT_EQ(r.cycle.inAlarmStop(), !c.freed) << c.name;
        EXPECT_EQ(r.cycle.verdict(1), c.freed) << c.name;
    }
}

// The inputs the cycle tells the IO link to block the clamp on are exactly those whose edge, taken
// by the next tick, blocks it: the link acting on any other edge would blip the output, and one
// left out would leave the clamp free while the window's thread is held.
TEST(RunCycle, TheInputsThatBlockTheClampAtTheirEdgeAreToldExactly)
{
    struct Case {
        const char* name;
        std::function<void(Rig&)> setUp;  // settings, then whatever brings the cycle to its state
        int expect;
        bool goneByLatch = false;  // the input goes again before the debounce's end
    };
    const auto standard = [](Rig&) {};
    const Case cases[] = {
        {"standard: the mould opening", standard, 1 << 0},
        // The pre-cut blocks the clamp from the Mold pass's delay steps, not at the edge.
        {"cutting before the Mold pass", [](Rig& r) {
             r.p.preCut = 5;
             r.p.trigInDelay[1] = 10;
         },
         0},
        {"no clamp block at the start", [](Rig& r) { r.p.noClampBlockAtStart = 1; }, 0},
        {"the result-signal mode", [](Rig& r) { r.p.okNgOutputPulses = 1; }, 0},
        // Debounced, the edge is taken at once and the link blocks the clamp through the debounce:
        // the cycle's own start follows when the input lasted, as the board's reports time it.
        {"debounced inputs", [](Rig& r) { r.p.inputCheckInterval = 5; }, 1 << 0},
        {"debounced, the edge gone by the latch (the window's thread came late)",
         [](Rig& r) {
             r.p.inputCheckInterval = 2;
             r.host.lasted = [](int, int, qint64*) { return 1; };
         },
         1 << 0, true},
        {"semi-automatic: the Mold side on input 2",
         [](Rig& r) {
             r.p.semiAuto = 1;
             r.p.triggerInput[1] = 2;
             r.p.trigInDelay[0] = 5;
             r.host.inputs = 1;
             r.host.advanceTo(1000);  // Prod judged, the Mold side still to look
             r.host.inputs = 0;
             r.host.advanceTo(1300);
         },
         (1 << 0) | (1 << 2)},
        {"a delay runs: an opening waits for it",
         [](Rig& r) {
             r.p.machineKind = MachineTurntable;
             r.p.sideMode = 0;
             r.p.trigInDelay[0] = 30;
             r.host.inputs = 1;
             r.host.advanceTo(600);  // the Mold pass freed the clamp, the Prod delay runs
             r.host.inputs = 0;
         },
         1 << 0},
        // Waiting for its pictures a pass runs no delay: a start then waits for it, the clamp blocked.
        {"a pass waits for its pictures",
         [](Rig& r) {
             r.host.framePeriodMs = 1000;
             r.host.advanceTo(1100);
             r.host.inputs = 1;
             r.host.advanceTo(1300);
             r.host.inputs = 0;
         },
         1 << 0},
        {"stopped", [](Rig& r) { r.cycle.stopDetect(); }, 0},
        {"the NG alarm stop", [](Rig& r) { r.cycle.enterAlarmStop(1, 1); }, 0},
        {"turntable: both sides start", [](Rig& r) {
             r.p.machineKind = MachineTurntable;
             r.p.sideMode = 2;
         },
         (1 << 0) | (1 << 3)},
        {"turntable, side 1 only", [](Rig& r) {
             r.p.machineKind = MachineTurntable;
             r.p.sideMode = 0;
         },
         1 << 0},
        {"two-colour: a side waits for its input",
         [](Rig& r) {
             r.p.machineKind = MachineTwoColor;
             r.p.sideMode = 2;
             r.passCount = 4;
             r.p.passEnable[2] = r.p.passEnable[3] = 1;
             r.p.triggerInput[0] = r.p.triggerInput[1] = 255;
             r.host.inputs = 1;
             r.host.advanceTo(500);
         },
         (1 << 0) | (1 << 2) | (1 << 3)},
    };
    for (const Case& c : cases) {
        for (int k = 0; k < 8; ++k) {
            Rig r;
            c.setUp(r);
            r.host.advanceTo(r.host.now - r.host.start + 200);
            const int told = r.host.watched;
            if (k == 0) {
                EXPECT_EQ(told, c.expect) << c.name;
            }
            // The clamp free before the edge, as the OK of the previous cycle left it.
            r.host.word &= ~1u;
            r.host.applyOutputs();
            const size_t from = r.host.applied.size();
            r.host.inputs |= 1u << k;
            r.host.lastInputs &= ~(1u << k);  // an edge, also of an input still active from before
            r.cycle.run();
            if (c.goneByLatch) r.host.inputs &= ~(1u << k);
            // Debounced, the cycle acts when the debounce is over.
            if (r.p.inputCheckInterval) r.host.advanceTo(r.host.now - r.host.start + r.p.inputCheckInterval * 100 + 100);
            // A pass without a delay may free it again within the same tick.
            bool blockedByEdge = false;
            for (size_t i = from; i < r.host.applied.size(); ++i) blockedByEdge = blockedByEdge || (r.host.applied[i].word & 1u);
            EXPECT_EQ(bool(told & (1 << k)), blockedByEdge) << c.name << ", input " << k;
        }
    }
}
