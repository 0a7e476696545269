// The run tick: input edges into pending inputs, the cameras' pictures, the NG stop's and the
// re-check's ticks, the safety door, manual and frame-change triggers, and inputs into passes.
#include "station/runcycle.h"

#include "app/reentryguard.h"

#include <algorithm>

RunCycle::RunCycle(RunCycleHost& host, const SystemParams& params, const int& passCount)
    : host_(host),
      params_(params),
      passCount_(passCount),
      evidence_(host),
      passes_(host),
      outputs_(host, params),
      results_(host, params)
{
    // The first cycle's time counts from here, not from 1970.
    lastCycleStart_ = host_.nowMs() / 100;
}

bool RunCycle::twoSided() const
{
    return params_.machineKind == MachineTwoColor || params_.machineKind == MachineTurntable;
}

int RunCycle::foldPass(int p) const
{
    if (!twoSided()) return p;
    if (p > 1) p -= 2;
    if (sideFlag_ == 0) p += 2;
    return p;
}

int RunCycle::sideOf(int pass) const { return twoSided() ? (pass & 1) : pass; }

int RunCycle::cameras() const { return host_.cameraCount(); }

void RunCycle::apply()
{
    // The one place an output word leaves the cycle: a hold keeps the clamp blocked in every word,
    // and so does a cycle start that waits for a pass still looking for its pictures.
    outputs_.send(startWaits(), clampBlockingInputs());
}

void RunCycle::endTick(int ms)
{
    apply();
    host_.startTimer(CycleRunTimer, ms);
    tickEnded_ = true;
}

int RunCycle::clampBlockingInputs() const
{
    // Whatever runs when it comes: a debounced edge is timed by the IO link, which blocks the
    // clamp through the debounce (the edge may be gone by the latch); one that comes while a delay
    // runs or a pass waits for its pictures waits for them, the clamp blocked (startWaits).
    return startBlockingInputs();
}

bool RunCycle::startWaits() const
{
    const int blocking = startBlockingInputs();
    for (int k = 0; k < 8; ++k)
        if ((blocking & (1 << k)) && pendingInput_[k]) return true;
    return false;
}

int RunCycle::startBlockingInputs() const
{
    const SystemParams& p = params_;
    // The result signals never block at the start; the pre-cut blocks from the Mold pass's delay
    // steps; stopped, in the alarm stop or a re-check, inputs wait or are lost.
    if (p.okNgOutputPulses || p.preCut != 0) return 0;
    if (runState_ == RunState::Stopped || screenMode_ == ScreenMode::AlarmStop || recheckMode_) return 0;
    int inputs = startInputs();
    if (p.noClampBlockAtStart)
        for (int k = 0; k < 8; ++k)
            if (cycleStart(k)) inputs &= ~(1 << k);
    return inputs;
}

int RunCycle::startInputs() const
{
    const SystemParams& p = params_;
    int inputs = 0;
    for (int k = 0; k < 8; ++k) {
        if (cycleStart(k)) {
            inputs |= 1 << k;
            continue;
        }
        // The second side's start (handleInput's cases) blocks it too, when it has cameras to look.
        if (cameraMask_[1] == 0) continue;
        bool second = false;
        switch (p.machineKind) {
        case MachineTwoColor: second = (k == 2 && p.sideMode != 1) || (k == 3 && p.sideMode != 0); break;
        case MachineTurntable: second = k == 2; break;
        default: second = k == 2 && p.semiAuto;
        }
        if (second) inputs |= 1 << k;
    }
    return inputs;
}

void RunCycle::latchInput(int input)
{
    if (input < 0 || input > 7) return;
    host_.stopTimer(CycleDebounce0 + input);
    // Timed by the board's reports, not by when this thread got round to it: an edge that lasted
    // the interval counts also when the input has gone again by now, and a newer edge (the input
    // went and came back meanwhile) has an interval of its own.
    qint64 left = 0;
    const int lasted = host_.inputLasted(input, params_.inputCheckInterval * 100, &left);
    if (lasted < 0) {
        host_.startTimer(CycleDebounce0 + input, int(qBound<qint64>(1, left, params_.inputCheckInterval * 100)));
        return;
    }
    ++latches_[input];
    edgeMs_[input] = 0;  // the debounced input counts from its latch
    // Never taken back: an opening that lasted may be waiting for a delay to end.
    if (lasted) pendingInput_[input] = 1;
}

// ---- The tick ---------------------------------------------------------------------------------

void RunCycle::run()
{
    // An output change inside the result handling arrives as sigIOChange: that tick must not nest.
    ReentryGuard guard(inTick_);
    if (!guard.entered()) return;
    ++ticks_;
    tickEnded_ = false;
    if (++whiteBalanceTicks_ == 50) host_.whiteBalance();
    // A pass that waits for its pictures runs no delay. A cycle start that comes meanwhile is kept,
    // not lost: lost, it left the clamp as the last Mold pass had freed it, for a whole cycle nobody
    // looked at. Kept, it waits for the pass (a second at most) and blocks the clamp at once
    // (startWaits). The look at the mould between cycles even gives way to any input (below).
    const bool look = evidence_.lookWaiting();
    bool passBusy = false;
    for (int j = 0; j < passCount_ && j < 8; ++j)
        if (passes_.timerRuns(j) && !(look && j == 1)) passBusy = true;
    if (passBusy) forcedInput_ = -1;

    doorStep();
    const int edges = takeInputEdges(passBusy);
    if (screenMode_ == ScreenMode::AlarmStop) openedInStop(edges);
    grabFrames();
    if (!camerasReady()) return;
    lookWhenOwed(passBusy);
    if (screenMode_ == ScreenMode::AlarmStop) return alarmStopTick();
    if (recheckMode_) return recheckTick();
    if (runState_ != RunState::Stopped) safetyDoorTick();
    // The safety door's pass may have stopped on an NG alarm.
    if (runState_ == RunState::Stopped) return stoppedTick();
    if (!manualTick()) return;
    frameChangeTick();
    if (passBusy) return endTick(100);
    handlePendingInputs();
    if (!tickEnded_) endTick(100);
}

void RunCycle::doorStep()
{
    // Read on every machine, so that the door's level stays the board's; on a two-colour or
    // turntable machine input 1 is no door.
    if (!host_.readDoorOpening()) return;
    if (params_.machineKind == MachineTwoColor || params_.machineKind == MachineTurntable) return;
    // Somebody is at the mould: the alarm horn goes quiet (the stop stays), and with the door
    // switch the operator may now lift the alarm.
    outputs_.set(CycleOutputs::Alarm, false);
    apply();
    doorOpened_ = true;
}

int RunCycle::takeInputEdges(bool passBusy)
{
    // While a delay runs or a pass waits for its pictures, the edges of other inputs are lost; a
    // start's is kept and waits for them, the clamp blocked (startWaits). Lost, an opening inside
    // a delay left the clamp as the last Mold pass had freed it, for a cycle nobody looked at.
    const int kept = passBusy ? startInputs() : 0xFF;
    int edges = 0;
    for (int i = 0; i < 8; ++i) {
        if (!host_.readInputEdge(i)) continue;
        edges |= 1 << i;
        if (!(kept & (1 << i))) {
            // No debounce follows a lost edge: the IO link's hold on it ends with the next word.
            if (params_.inputCheckInterval != 0) host_.inputLasted(i, 0, nullptr);
            continue;
        }
        host_.stopTimer(CycleDebounce0 + i);
        if (params_.inputCheckInterval != 0) {
            host_.startTimer(CycleDebounce0 + i, params_.inputCheckInterval * 100);
        } else {
            pendingInput_[i] = 1;
            // Only a report from the last second is this edge's; anything else counts from now.
            const qint64 edge = host_.inputEdgeMs(), now = host_.nowMs();
            edgeMs_[i] = edge > 0 && edge <= now && now - edge < 1000 ? edge : 0;
        }
    }
    return edges;
}

void RunCycle::grabFrames()
{
    const int cams = cameras();
    for (int c = 0; c < cams && c < 8; ++c) {
        if (!host_.grabFrame(c)) continue;
        evidence_.tookFrame(c);
        if (params_.frameChangeTrigger && screenMode_ != ScreenMode::AlarmStop) frameChangeMask_ |= 1 << c;
    }
}

bool RunCycle::camerasReady()
{
    bool allReady = true;
    for (int c = 0; c < cameras(); ++c) allReady = allReady && host_.cameraAlive(c);
    if (!allReady) {
        whiteBalanceTicks_ = 0;
        outputs_.blockClamp();
        apply();
        host_.showWarning(kRowCameraLost, false);
        host_.stopTimer(CycleTimeoutTimer);
        readyShown_ = false;
        if (runState_ == RunState::Detecting) evidence_.oweLook(true);
        host_.startTimer(CycleRunTimer, 500);
        return false;
    }
    if (!readyShown_) {
        readyShown_ = true;
        host_.hideWarning();
    }
    return true;
}

void RunCycle::lookWhenOwed(bool passBusy)
{
    // The cameras are back (or the station has just started), but the clamp is blocked, and a
    // machine held open waits for the clamp before it can open the mould again: neither side would
    // ever move. Between cycles the Mold pass looks at the mould now: OK frees the clamp, NG raises
    // the alarm. It is no machine cycle, so nothing is counted. While a pass, a re-check or an
    // input is on its way the look waits: a Mold pass of that cycle settles it (checkNg), anything
    // else (an input that starts no pass) leaves it to the next idle tick. Stopped, the clamp stays
    // as the stop left it; leaving an NG stop decides afresh whether a look is owed (leftAlarmStop).
    if (!evidence_.lookOwed()) return;
    bool inputWaiting = forcedInput_ >= 0;
    for (int i = 0; i < 8; ++i) inputWaiting = inputWaiting || pendingInput_[i];
    if (runState_ != RunState::Detecting || !passEnabled(1)) {
        evidence_.oweLook(false);
        return;
    }
    if (recheckMode_ || passBusy || inputWaiting) return;
    evidence_.oweLook(false);
    results_.setPass(cameras(), 1, ResultState::Settled);
    if (twoSided()) results_.setPass(cameras(), 3, ResultState::Settled);
    armPass(1);
    // Still waiting for pictures, it gives way to an input (lookGivesWay).
    evidence_.armLook(evidence_.armed(1) && passes_.timerRuns(1));
}

void RunCycle::openedInStop(int edges)
{
    // The mould opened inside the NG stop (moved by hand, or a cycle went through): what the
    // cameras saw before says nothing of the mould now, also for the operator's re-detection.
    for (int k = 0; k < 8; ++k)
        if ((edges & (1 << k)) && cycleStart(k)) {
            evidence_.markStop();
            evidence_.disarm(FreshEvidence::LeaveStop);
            return;
        }
}

void RunCycle::alarmStopTick()
{
    const SystemParams& p = params_;
    // The door lifts the stop when it closes after this stop saw it open. Found closed it is no
    // door that closed: after a restart or an outage of the board every input comes from its idle
    // level, and a door closed all along then reads as closing, with nobody at the mould.
    // Nor is a level read before the board reported anything a door seen open, unless it was
    // seen closed before.
    for (int i = 0; i < 8; ++i) {
        const int bit = 1 << i;
        if (!(leaveInputs() & bit)) continue;
        if (host_.readInput(i)) {
            stopLevels_ |= bit;
            if (!(stopSawIdle_ & bit)) pendingInput_[i] = 0;
        } else {
            if (host_.inputsReported() || (stopLevels_ & bit)) stopSawIdle_ |= bit;
            stopLevels_ &= ~bit;
        }
    }
    const bool leave = pendingInput_[1] || forcedInput_ == 1 ||
                       (currentPass_ > 0 && p.semiAuto && (pendingInput_[2] || forcedInput_ == 2));
    // The re-check judges what the cameras see from now on, not what they saw before.
    const FreshEvidence::Outcome e = leave ? evidence_.await(FreshEvidence::LeaveStop) : FreshEvidence::Outcome{false, 0};
    if (e.settled) {
        forcedInput_ = -1;
        results_.clearSkips(-1);
        if (p.machineKind == MachineTurntable) {
            const bool in0 = host_.readInput(0), in3 = host_.readInput(3);
            if (in0 && !in3) sideFlag_ = 1;
            else if (in3 && !in0) sideFlag_ = 0;
        }
        if (e.stale) {
            // No picture to judge: the stop stays, and the record says which camera.
            noFreshPictures(e.stale);
        } else if (!host_.roiPageRecheck()) {
            bool ok[8];
            detectPass(currentPass_, ok);
            checkNg(ok);
        }
    }
    host_.stopTimer(CycleTimeoutTimer);
    endTick(100);
}

void RunCycle::recheckTick()
{
    const int s = sideOf(currentPass_);
    // A tick that came straight after the check (an output change reports at once) would judge the
    // same picture again.
    if (recheckCounter_[s] > 0 && host_.nowMs() >= recheckDueMs_) {
        const FreshEvidence::Outcome e = evidence_.await(FreshEvidence::Recheck);
        if (e.settled) {
            --recheckCounter_[s];
            reCheck(e.stale);
        }
    }
    host_.stopTimer(CycleTimeoutTimer);
    endTick(100);
}

void RunCycle::safetyDoorTick()
{
    if (!params_.safetyDoorTrigger || !(pendingInput_[1] || forcedInput_ == 1)) return;
    forcedInput_ = -1;
    results_.clearSkips(1);
    if (twoSided()) results_.clearSkips(3);
    results_.setPass(cameras(), 1, ResultState::Pending);
    if (twoSided()) results_.setPass(cameras(), 3, ResultState::Pending);
    doorPassArmed_ = true;
    armPass(1);
}

bool RunCycle::manualTick()
{
    if (manualPass_ < 0) return true;
    const int k = manualPass_;
    manualPass_ = -1;
    if (!passEnabled(k) && !(twoSided() && passEnabled(k + 2))) return true;
    manualFlag_ = true;
    const qint64 now = host_.nowMs() / 100;
    cycleTime_ = now - lastCycleStart_;
    lastCycleStart_ = now;
    if (k == 0) outputs_.clearNgMarks();
    recheckCounter_[0] = recheckCounter_[1] = 0;
    results_.setPass(cameras(), k, ResultState::Pending);
    armPass(k);
    if (screenMode_ != ScreenMode::AlarmStop) return true;
    outputs_.manualInAlarmStop(k);
    endTick(100);
    return false;
}

void RunCycle::frameChangeTick()
{
    const int cams = cameras();
    if (!params_.frameChangeTrigger || cams <= 0 || frameChangeMask_ != (1 << cams) - 1) return;
    // One view without its own flag disables the trigger.
    for (int c = 0; c < cams; ++c)
        if (!host_.frameChangeFlag(c)) return;
    frameChangeMask_ = 0;
    forcedInput_ = 0;  // a cycle start as if input 0 had fired
}

void RunCycle::handlePendingInputs()
{
    for (int k = 0; k < 8 && !tickEnded_; ++k) {
        if (!pendingInput_[k] && forcedInput_ != k) continue;
        if (evidence_.lookWaiting()) lookGivesWay();
        // A forced input had no edge of its own: its delays count from now.
        if (!pendingInput_[k]) edgeMs_[k] = 0;
        pendingInput_[k] = 0;
        forcedInput_ = -1;
        handleInput(k);
        edgeMs_[k] = 0;
    }
}

void RunCycle::stoppedTick()
{
    // Pending inputs wait; a two-colour machine still follows its side inputs.
    if (params_.machineKind == MachineTwoColor) {
        if (pendingInput_[2] && params_.sideMode != 1) sideFlag_ = 1;
        if (pendingInput_[3] && params_.sideMode != 0) sideFlag_ = 0;
    }
    host_.stopTimer(CycleTimeoutTimer);
    endTick(100);
}

void RunCycle::lookGivesWay()
{
    // A machine's input came while the look waited for pictures. Held back, its edge would be lost
    // and with it a whole cycle (its start, its Prod pass, the skips it ends). The cycle's own Mold
    // pass looks at the mould instead (checkNg settles the look on pictures from every camera); an
    // input that starts no Mold pass leaves the look to the next idle tick. The clamp stays blocked
    // meanwhile.
    evidence_.armLook(false);
    host_.stopTimer(CyclePass0 + 1);
    evidence_.disarm(1);
    passes_.forgetTrigger(1);
    evidence_.oweLook(true);
}

// ---- Inputs into passes -----------------------------------------------------------------------

bool RunCycle::cycleStart(int k) const
{
    const SystemParams& p = params_;
    if (p.machineKind == MachineTurntable) return (k == 0 && p.sideMode != 1) || (k == 3 && p.sideMode != 0);
    return k == 0;
}

void RunCycle::handleInput(int k)
{
    const SystemParams& p = params_;
    if (cycleStart(k)) startCycle(k);
    if (cameraMask_[1] == 0) return;
    switch (p.machineKind) {
    case MachineTwoColor:
        if (k == 2 && p.sideMode != 1) {
            sideFlag_ = 1;
            secondSideStart(k);
        } else if (k == 3 && p.sideMode != 0) {
            sideFlag_ = 0;
            secondSideStart(k);
        } else if (k != 2 && k != 3) {
            passLoop(k, 2);
        }
        break;
    case MachineTurntable:
        if (k == 2) secondSideStart(k);
        else passLoop(k, 2);
        break;
    default:
        if (k == 2 && p.semiAuto) secondSideStart(k);
        else passLoop(k, passCount_);
    }
}

void RunCycle::startCycle(int k)
{
    const SystemParams& p = params_;
    const int n = passCount_;
    const int cams = cameras();
    const qint64 now = host_.nowMs() / 100;
    cycleTime_ = now - lastCycleStart_;
    lastCycleStart_ = now;
    if (timeoutShown_) {
        timeoutShown_ = false;
        host_.hideWarning();
    } else if (p.inCheckSeconds > 0) {
        host_.startTimer(CycleTimeoutTimer, p.inCheckSeconds * 1000);
    }
    for (int j = 0; j < n && j < 8; ++j) cameraMask_[j] = 0;
    evidence_.newCycle();
    recheckCounter_[0] = 0;
    outputs_.clearNgMarks();
    doorOpened_ = false;
    recheckCounter_[1] = p.okNgOutputPulses ? 0 : p.redetectTimes;
    for (int c = 0; c < cams && c < 8; ++c)
        for (int j = 0; j < n && j < 8; ++j)
            if (passEnabled(j)) cameraMask_[j & 1] |= 1 << c;
    results_.startCycle(cams, n);
    if (outputs_.cycleStart(cameraMask_[0] != 0)) apply();
    if (p.machineKind == MachineTurntable) sideFlag_ = k == 0 ? 1 : 0;
}

void RunCycle::secondSideStart(int k)
{
    cameraMask_[1] = 0;
    for (int c = 0; c < cameras() && c < 8; ++c)
        if (passEnabled(1) || (twoSided() && passEnabled(3))) cameraMask_[1] |= 1 << c;
    results_.clearSkips(-1);
    if (outputs_.secondSideStart()) apply();
    if (cameraMask_[1] == 0) return;
    passLoop(k, twoSided() ? 2 : passCount_);
}

bool RunCycle::triggered(int j, int k)
{
    const SystemParams& p = params_;
    const int t = p.triggerInput[j];
    switch (p.machineKind) {
    case MachineStandard:
        // The pass the chain names starts on the next input 0 whatever its own input, and its
        // delay counts afresh.
        if (j == chainPass_) {
            passes_.resetChain();
            chainPass_ = -1;
            return true;
        }
        return t == k;
    case MachineTwoColor: return t == k || (t == 255 && (k == 2 || k == 3));
    default: return t == k || (t == 255 && (k == 0 || k == 3));
    }
}

void RunCycle::passLoop(int k, int n)
{
    const SystemParams& p = params_;
    const qint64 edge = k >= 0 && k < 8 ? edgeMs_[k] : 0;
    for (int j = 0; j < n && j < 8; ++j) {
        const int index = (twoSided() && sideFlag_ == 0) ? j + 2 : j;
        if (!passEnabled(index) || passes_.timerRuns(j) || !triggered(j, k)) continue;
        const bool chained = p.machineKind == MachineStandard && j > 0 && !p.semiAuto && p.enableDetectionProd;
        const int d = passes_.chainedDelay(p.trigInDelay[j], chained);
        if (d == 0) {
            armPass(j, edge);
            if (runState_ == RunState::Stopped) return endTick(100);
        } else {
            if (j == 1) evidence_.armLook(false);
            evidence_.disarm(j);
            passes_.start(j, d, edge);
            phase_ = Phase::Counting;
        }
    }
    host_.repaint();
}

void RunCycle::armPass(int j, qint64 triggeredMs)
{
    if (j < 0 || j >= 8) return;
    if (j == 1) evidence_.armLook(false);  // the look sets it again after arming
    evidence_.disarm(j);
    passes_.armNow(j, triggeredMs);
    timerUp(j);
}

void RunCycle::framesArrived()
{
    // Only a pass whose wait still runs: a stop (enterStopped) ends its timer, not its wait.
    bool waiting = false;
    for (int j = 0; j < 8; ++j) {
        if (evidence_.armed(j) && passes_.timerRuns(j)) timerUp(j);
        waiting = waiting || (evidence_.armed(j) && passes_.timerRuns(j));
    }
    host_.awaitFrames(waiting);
}
