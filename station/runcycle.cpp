// The run tick, pass delays and detection, result combination, output pulses and run states.
#include "station/runcycle.h"

#include "station/reentryguard.h"

#include <QDebug>
#include <QStringList>

#include <algorithm>

namespace {
constexpr int kOutClamp = 0;     // on: clamping not allowed
constexpr int kOutEjector = 1;   // on: ejection not allowed
constexpr int kOutAlarm = 2;
constexpr int kOutReserve = 3;
constexpr int kRowCameraLost = 39;
constexpr int kRowCameraNg = 151;
constexpr int kRowAlarm = 152;
constexpr int kRowNoInput = 335;
constexpr int kRowProdOff = 145;
// A re-check judges a new picture: it waits for the run tick after the check, never less than this.
constexpr int kRecheckTickMs = 100;
// How long a due pass waits for a picture taken after its trigger before it gives up on the camera.
// Meanwhile the camera intake wakes it as each picture lands (framesArrived); a camera delivers 20
// pictures a second.
constexpr int kFreshWaitMs = 1000;
// How long the looks between cycles may go on without new pictures before one is judged NG.
constexpr qint64 kStaleLooksAlarmMs = 10000;
}  // namespace

RunCycle::RunCycle(RunCycleHost& host, const SystemParams& params, const int& passCount)
    : host_(host), params_(params), passCount_(passCount)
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

void RunCycle::apply()
{
    // The one place an output word leaves the cycle: a hold keeps the clamp blocked in every word,
    // and so does a cycle start that waits for a pass still looking for its pictures.
    if (clampHeld() || startWaits()) host_.setOutput(kOutClamp, true);
    host_.watchClampInputs(clampBlockingInputs());
    host_.applyOutputs();
}

int RunCycle::clampBlockingInputs() const
{
    // A debounced edge may be gone by its latch; while a delay runs, edges are lost. A pass that
    // waits for its pictures runs no delay: an edge then waits for it, the clamp blocked.
    if (params_.inputCheckInterval != 0) return 0;
    for (int j = 0; j < passCount_ && j < 8; ++j)
        if (delayRuns(j)) return 0;
    return startBlockingInputs();
}

bool RunCycle::delayRuns(int j) const
{
    return host_.timerActive(CyclePass0 + j) && !waitingSince_[j];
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
    if (runState_ == RunState::Stopped || screenMode_ == ScreenMode::AlarmStop || recheckMode) return 0;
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

void RunCycle::endTick(int ms)
{
    apply();
    host_.startTimer(CycleRunTimer, ms);
    tickEnded_ = true;
}

void RunCycle::latchInput(int input)
{
    if (input < 0 || input > 7) return;
    host_.stopTimer(CycleDebounce0 + input);
    ++latches_[input];
    edgeMs_[input] = 0;  // the debounced input counts from its latch
    pendingInput_[input] = quint8(host_.readInput(input) ? 1 : 0);
}

void RunCycle::run()
{
    // An output change inside the result handling arrives as sigIOChange: that tick must not nest.
    ReentryGuard guard(inTick_);
    if (!guard.entered()) return;
    ++ticks_;
    tickEnded_ = false;
    const int n = passCount_;
    const SystemParams& p = params_;

    if (++whiteBalanceTicks == 50) host_.whiteBalance();
    // A pass that waits for its pictures runs no delay. A cycle start that comes meanwhile is kept,
    // not lost: lost, it left the clamp as the last Mold pass had freed it, for a whole cycle nobody
    // looked at. Kept, it waits for the pass (a second at most) and blocks the clamp at once
    // (startWaits). The look at the mould between cycles even gives way to any input (below).
    const bool look = lookWaiting();
    bool delayRunning = false, picturesAwaited = false;
    for (int j = 0; j < n && j < 8; ++j) {
        if (delayRuns(j)) delayRunning = true;
        else if (host_.timerActive(CyclePass0 + j) && !(look && j == 1)) picturesAwaited = true;
    }
    if (delayRunning || picturesAwaited) forcedInput = -1;
    const int kept = delayRunning ? 0 : picturesAwaited ? startInputs() : 0xFF;

    for (int i = 0; i < 8; ++i) {
        // Edges during a delay are lost, and all but a start's while a pass waits for pictures.
        if (!host_.readInputEdge(i) || !(kept & (1 << i))) continue;
        host_.stopTimer(CycleDebounce0 + i);
        if (p.inputCheckInterval != 0) {
            host_.startTimer(CycleDebounce0 + i, p.inputCheckInterval * 100);
        } else {
            pendingInput_[i] = 1;
            // Only a report from the last second is this edge's; anything else counts from now.
            const qint64 edge = host_.inputEdgeMs(), now = host_.nowMs();
            edgeMs_[i] = edge > 0 && edge <= now && now - edge < 1000 ? edge : 0;
        }
    }

    const int cams = host_.cameraCount();
    for (int c = 0; c < cams && c < 8; ++c) {
        if (!host_.grabFrame(c)) continue;
        tookFrame(c);
        if (p.frameChangeTrigger && screenMode_ != ScreenMode::AlarmStop) frameChangeMask |= 1 << c;
    }

    bool allReady = true;
    for (int c = 0; c < cams; ++c) allReady = allReady && host_.cameraAlive(c);
    if (!allReady) {
        whiteBalanceTicks = 0;
        host_.setOutput(kOutClamp, true);
        apply();
        host_.showWarning(kRowCameraLost, false);
        host_.stopTimer(CycleTimeoutTimer);
        readyShown = false;
        if (runState_ == RunState::Detecting) cameraWaitBlocked = true;
        host_.startTimer(CycleRunTimer, 500);
        return;
    }
    if (!readyShown) {
        readyShown = true;
        host_.hideWarning();
    }
    if (cameraWaitBlocked) {
        // The cameras are back (or the station has just started), but the clamp is blocked, and a
        // machine held open waits for the clamp before it can open the mould again: neither side
        // would ever move. Between cycles the Mold pass looks at the mould now: OK frees the clamp,
        // NG raises the alarm. It is no machine cycle, so nothing is counted. While a pass, a
        // re-check or an input is on its way the look waits: a Mold pass of that cycle settles it
        // (checkNg), anything else (an input that starts no pass) leaves it to the next idle tick.
        // Stopped, the clamp stays as the stop left it; leaving an NG stop decides afresh whether
        // a look is owed (leftAlarmStop).
        bool inputWaiting = forcedInput >= 0;
        for (int i = 0; i < 8; ++i) inputWaiting = inputWaiting || pendingInput_[i];
        if (runState_ != RunState::Detecting || !passEnabled(1)) {
            cameraWaitBlocked = false;
        } else if (!recheckMode && !delayRunning && !picturesAwaited && !inputWaiting) {
            cameraWaitBlocked = false;
            for (int c = 0; c < cams; ++c) {
                resultState_[c][1] = Settled;
                if (twoSided()) resultState_[c][3] = Settled;
            }
            armPass(1);
            // Still waiting for pictures, it gives way to an input (lookGivesWay).
            lookArmed_ = waitingSince_[1] && host_.timerActive(CyclePass0 + 1);
        }
    }

    if (screenMode_ == ScreenMode::AlarmStop) {
        const bool leave = pendingInput_[1] || forcedInput == 1 ||
                           (currentPass_ > 0 && p.semiAuto && (pendingInput_[2] || forcedInput == 2));
        if (leave && !leaveArmed_) {
            // The re-check judges what the cameras see from now on, not what they saw before.
            leaveArmed_ = true;
            leaveSince_ = host_.nowMs();
            markFrames(leaveMark_);
        }
        const int stale = leave ? staleCameras(leaveMark_, leaveSince_) : 0;
        if (leave && (!stale || host_.nowMs() - leaveSince_ >= kFreshWaitMs)) {
            leaveArmed_ = false;
            forcedInput = -1;
            clearSkips(-1);
            if (p.machineKind == MachineTurntable) {
                const bool in0 = host_.readInput(0), in3 = host_.readInput(3);
                if (in0 && !in3) sideFlag_ = 1;
                else if (in3 && !in0) sideFlag_ = 0;
            }
            if (stale) {
                // No picture to judge: the stop stays, and the record says which camera.
                noFreshPictures(stale);
            } else if (!host_.roiPageRecheck()) {
                bool ok[8];
                detectPass(currentPass_, ok);
                checkNg(ok);
            }
        }
        host_.stopTimer(CycleTimeoutTimer);
        endTick(100);
        return;
    }

    if (recheckMode) {
        const int s = sideOf(currentPass_);
        // A tick that came straight after the check (an output change reports at once) would
        // judge the same picture again.
        if (recheckCounter[s] > 0 && host_.nowMs() >= recheckDueMs_) {
            if (!recheckArmed_) {
                recheckArmed_ = true;
                recheckSince_ = host_.nowMs();
                markFrames(recheckMark_);
            }
            const int stale = staleCameras(recheckMark_, recheckSince_);
            if (!stale || host_.nowMs() - recheckSince_ >= kFreshWaitMs) {
                recheckArmed_ = false;
                --recheckCounter[s];
                reCheck(stale);
            }
        }
        host_.stopTimer(CycleTimeoutTimer);
        endTick(100);
        return;
    }

    if (runState_ != RunState::Stopped) {
        if (p.safetyDoorTrigger && (pendingInput_[1] || forcedInput == 1)) {
            forcedInput = -1;
            clearSkips(1);
            if (twoSided()) clearSkips(3);
            for (int c = 0; c < cams; ++c) {
                resultState_[c][1] = Pending;
                if (twoSided()) resultState_[c][3] = Pending;
            }
            doorPassArmed_ = true;
            armPass(1);
        }
    }
    if (runState_ != RunState::Stopped) {
        if (manualPass_ >= 0) {
            const int k = manualPass_;
            manualPass_ = -1;
            if (passEnabled(k) || (twoSided() && passEnabled(k + 2))) {
                manualFlag = true;
                const qint64 now = host_.nowMs() / 100;
                cycleTime_ = now - lastCycleStart_;
                lastCycleStart_ = now;
                if (k == 0) std::fill(ngOutputMark, ngOutputMark + 4, 0);
                recheckCounter[0] = recheckCounter[1] = 0;
                for (int c = 0; c < cams; ++c) resultState_[c][k] = Pending;
                armPass(k);
                if (screenMode_ == ScreenMode::AlarmStop) {
                    if (!p.okNgOutputPulses) {
                        host_.setOutput(kOutClamp, true);
                        if (k == 0 && !p.noEjectorControl && !p.ejectorPulseOnNg) host_.setOutput(kOutEjector, true);
                    }
                    endTick(100);
                    return;
                }
            }
        }
        if (p.frameChangeTrigger && cams > 0 && frameChangeMask == (1 << cams) - 1) {
            frameChangeMask = 0;
            forcedInput = 0;
        }
        if (delayRunning || picturesAwaited) {
            endTick(100);
            return;
        }
        for (int k = 0; k < 8 && !tickEnded_; ++k) {
            if (!pendingInput_[k] && forcedInput != k) continue;
            if (lookWaiting()) lookGivesWay();
            // A forced input had no edge of its own: its delays count from now.
            if (!pendingInput_[k]) edgeMs_[k] = 0;
            pendingInput_[k] = 0;
            forcedInput = -1;
            handleInput(k);
            edgeMs_[k] = 0;
        }
        if (tickEnded_) return;
        endTick(100);
        return;
    }

    // Stopped: pending inputs wait; a two-colour machine still follows its side inputs.
    if (p.machineKind == MachineTwoColor) {
        if (pendingInput_[2] && p.sideMode != 1) sideFlag_ = 1;
        if (pendingInput_[3] && p.sideMode != 0) sideFlag_ = 0;
    }
    host_.stopTimer(CycleTimeoutTimer);
    endTick(100);
}

bool RunCycle::cycleStart(int k) const
{
    const SystemParams& p = params_;
    if (p.machineKind == MachineTurntable) return (k == 0 && p.sideMode != 1) || (k == 3 && p.sideMode != 0);
    return k == 0;
}

void RunCycle::handleInput(int k)
{
    const SystemParams& p = params_;
    const int n = passCount_;
    const int cams = host_.cameraCount();
    if (cycleStart(k)) {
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
        staleReported_ = 0;
        recheckCounter[0] = 0;
        std::fill(ngOutputMark, ngOutputMark + 4, 0);
        host_.clearDoorFlag();
        recheckCounter[1] = p.okNgOutputPulses ? 0 : p.redetectTimes;
        for (int c = 0; c < cams; ++c)
            for (int j = 0; j < n && j < 8; ++j) {
                if (passEnabled(j)) cameraMask_[j & 1] |= 1 << c;
                skipped_[c][j] = false;
                resultState_[c][j] = Pending;
            }
        if (!p.okNgOutputPulses) {
            if (!p.preCut && !p.noClampBlockAtStart) host_.setOutput(kOutClamp, true);
            if (cameraMask_[0] != 0) {
                if (!p.ejectorPulseOnNg && !p.ejectorFreeAtStart) {
                    if (!p.noEjectorControl) host_.setOutput(kOutEjector, true);
                } else {
                    host_.setOutput(kOutEjector, false);
                    for (int o = 4; o < 8; ++o) host_.setOutput(o, false);
                }
            }
            apply();
        }
        if (p.machineKind == MachineTurntable) sideFlag_ = k == 0 ? 1 : 0;
    }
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
        else passLoop(k, n);
    }
}

void RunCycle::secondSideStart(int k)
{
    const SystemParams& p = params_;
    cameraMask_[1] = 0;
    for (int c = 0; c < host_.cameraCount(); ++c)
        if (passEnabled(1) || (twoSided() && passEnabled(3))) cameraMask_[1] |= 1 << c;
    clearSkips(-1);
    if (!p.okNgOutputPulses) {
        if (p.preCut == 0) host_.setOutput(kOutClamp, true);
        apply();
    }
    if (cameraMask_[1] == 0) return;
    passLoop(k, twoSided() ? 2 : passCount_);
}

void RunCycle::passLoop(int k, int n)
{
    const SystemParams& p = params_;
    for (int j = 0; j < n && j < 8; ++j) {
        const int index = (twoSided() && sideFlag_ == 0) ? j + 2 : j;
        if (!passEnabled(index) || host_.timerActive(CyclePass0 + j)) continue;
        const int t = p.triggerInput[j];
        bool trig = t == k;
        if (p.machineKind == MachineStandard) {
            if (j == chainPass) {
                runningDelay = 0;
                chainPass = -1;
                trig = true;
            }
        } else if (p.machineKind == MachineTwoColor) {
            trig = trig || (t == 255 && (k == 2 || k == 3));
        } else {
            trig = trig || (t == 255 && (k == 0 || k == 3));
        }
        if (!trig) continue;
        int d = p.trigInDelay[j];
        if (p.machineKind == MachineStandard && j > 0 && !p.semiAuto && p.enableDetectionProd) d += runningDelay;
        runningDelay = d;
        if (d == 0) {
            armPass(j, k >= 0 && k < 8 ? edgeMs_[k] : 0);
            if (runState_ == RunState::Stopped) {
                endTick(100);
                return;
            }
        } else {
            if (j == 1) lookArmed_ = false;
            waitingSince_[j] = 0;
            countdown_[j] = d / 10.0f;
            const qint64 now = host_.nowMs();
            delayStart_[j] = k >= 0 && k < 8 && edgeMs_[k] ? edgeMs_[k] : now;
            delayLength_[j] = qint64(d) * 100;
            host_.startTimer(CyclePass0 + j, int(std::max<qint64>(1, delayStart_[j] + 100 - now)));
            phase_ = Phase::Counting;
        }
    }
    host_.repaint();
}

void RunCycle::timerUp(int pass)
{
    const SystemParams& p = params_;
    if (pass < 0 || pass >= 8) return;
    if (delayStart_[pass] && !waitingSince_[pass]) {
        // The step at k x 100 ms into the delay sees what is left as of its time, however late it
        // came, and the next step is set for its own time on that grid.
        const qint64 into = host_.nowMs() - delayStart_[pass];
        const qint64 left = delayLength_[pass] - into;
        countdown_[pass] = float(std::max<qint64>(0, left) + 100) / 1000.0f;
        if (left > 10) host_.startTimer(CyclePass0 + pass, int(std::min<qint64>(left, 100 - (into % 100 + 100) % 100)));
    }
    if (pass == 1 && p.preCut >= 1 && p.preCut <= 99 && p.preCut + 0.01 >= 10 * countdown_[1] && !p.okNgOutputPulses) {
        host_.setOutput(kOutClamp, true);
        apply();
    }
    if (countdown_[pass] > 0.11f) {
        countdown_[pass] -= 0.1f;
        host_.repaint();
        return;
    }
    // Due: judged only on pictures the cameras took after the pass was triggered. A camera that
    // delivers none within the wait is judged NG: a dead camera must not pass the old picture.
    // The delay is there so the pass looks at the mould as it is when the delay ends: pictures
    // taken before that moment do not count.
    const qint64 now = host_.nowMs();
    if (!waitingSince_[pass]) {
        delayEnd_[pass] = delayStart_[pass] ? delayStart_[pass] + delayLength_[pass] : 0;
        // Due when the delay ended by the board's clock of the edge, however late this step came;
        // a pass without a delay at its trigger.
        qint64 due = now;
        if (delayEnd_[pass]) due = std::min(now, delayEnd_[pass]);
        else if (armedAt_[pass] > 0) due = std::min(now, armedAt_[pass]);
        delayStart_[pass] = 0;
        armedAt_[pass] = 0;
        markFrames(passMark_[pass]);
        passDue_[pass] = due;
        waitingSince_[pass] = now;
    }
    const int stale = staleCameras(passMark_[pass], passDue_[pass]);
    if (stale) {
        const qint64 waited = now - waitingSince_[pass];
        if (waited < kFreshWaitMs) {
            // The pass timer now only ends the wait; a picture that lands first wakes the pass.
            host_.awaitFrames(true);
            host_.startTimer(CyclePass0 + pass, int(kFreshWaitMs - waited));
            return;
        }
    }
    waitingSince_[pass] = 0;
    host_.stopTimer(CyclePass0 + pass);
    const bool look = pass == 1 && lookArmed_;
    if (pass == 1) lookArmed_ = false;
    if (look && stale) {
        // A late picture is no part, but a camera that stays online and sends nothing new must
        // not keep the clamp blocked without a word: after a while the look is judged as a pass
        // is, NG, and the alarm tells the operator.
        if (!staleLooksSince_) staleLooksSince_ = std::max<qint64>(1, now);
        if (now - staleLooksSince_ < kStaleLooksAlarmMs) {
            lookWithoutPictures(stale);
            return;
        }
    }
    // Any Mold pass that is judged ends the run of late looks, the machine's own as well: a run
    // that a cycle ended must not make a much later first late look NG at once.
    if (pass == 1) staleLooksSince_ = 0;
    if (delayEnd_[pass]) {
        lastDelayOverrunMs_ = now - delayEnd_[pass];
        delayEnd_[pass] = 0;
    }
    const bool door = doorPassArmed_ && pass == 1;
    if (door) {
        doorPassArmed_ = false;
        safetyDoorPass_ = true;
    }
    bool ok[8];
    runAlgorithm(pass, ok, stale);
    checkNg(ok);
    phase_ = Phase::Detected;
    afterDetection(ok);
    safetyDoorPass_ = false;
    bool allOk = true;
    for (int c = 0; c < host_.cameraCount(); ++c) allOk = allOk && ok[c];
    if (screenMode_ != ScreenMode::AlarmStop && pass == 1 && allOk && recheckMode == 0 && params_.templateAutoUpdate && runState_ != RunState::Resampling) {
        retrainAfterOk = true;
        for (int c = 0; c < host_.cameraCount(); ++c) host_.storeTemplate(c, 1);
    }
}

void RunCycle::afterDetection(bool* ok)
{
    bool allOk = true;
    for (int c = 0; c < host_.cameraCount(); ++c) allOk = allOk && ok[c];
    // Only the pass's final result is reported: the counter is indexed by the side.
    if (recheckCounter[sideOf(currentPass_)] == 0) host_.reportDetectOnce(allOk);
}

void RunCycle::runAlgorithm(int pass, bool* ok, int stale)
{
    const SystemParams& p = params_;
    const int cams = host_.cameraCount();
    const int q = foldPass(pass);
    const int s = q & 1;
    currentPass_ = q;
    for (int c = 0; c < 8; ++c) ok[c] = true;
    cameraMask_[s] = 0;
    if (saveFrameImages_)
        for (int c = 0; c < cams; ++c) host_.saveFrame(c, q);
    if (runState_ == RunState::Resampling) {
        for (int c = 0; c < cams; ++c) {
            if (retrainPending_[c][q] && passEnabled(q)) {
                host_.storeTemplate(c, q);
                host_.reportTemplate(c, q);
            }
            retrainPending_[c][q] = false;
        }
        bool left = false;
        for (int c = 0; c < cams; ++c)
            for (int j = 0; j < passCount_ && j < 8; ++j) left = left || (retrainPending_[c][j] && passEnabled(j));
        if (!left) {
            startDetect();
            if (!p.okNgOutputPulses) {
                host_.setOutput(kOutClamp, true);
                apply();
            }
            runState_ = RunState::Resampling;
            if (host_.openAreaPage()) screenMode_ = ScreenMode::AreaPage;
            else runState_ = RunState::Detecting;
        }
        return;
    }
    detectPass(q, ok);
    const int side = sideOf(q);
    if (stale) {
        for (int c = 0; c < cams && c < 8; ++c)
            if (stale & (1 << c)) ok[c] = false;
        judgedMask_ &= ~stale;
        // No re-check waits for a camera that sends nothing: the alarm stop follows at once.
        recheckCounter[side] = 0;
        noFreshPictures(stale);
    }
    for (int c = 0; c < cams; ++c) {
        if (ok[c] || p.okNgOutputPulses) continue;
        if (side == 0) {
            if (!p.ejectorPulseOnNg && !p.noEjectorControl) {
                host_.setOutput(kOutEjector, true);
                if (!p.preCut && !p.noClampBlockAtStart) host_.setOutput(kOutClamp, true);
            }
            if (!p.ejectorPulseOnNg && recheckCounter[side] == 0) host_.setOutput(kOutAlarm, true);
        } else if (side == 1) {
            if (!(p.preCut && recheckCounter[1] != 0)) {
                host_.setOutput(kOutClamp, true);
                if (recheckCounter[side] == 0) host_.setOutput(kOutAlarm, true);
            }
        } else if (recheckCounter[side] == 0) {
            host_.setOutput(kOutAlarm, true);
        }
    }
    for (int c = 0; c < cams; ++c) {
        if (ok[c]) continue;
        if (side == 0 && p.ejectorPulseOnNg) {
            const int mask = host_.ngOutputMask(c, q);
            for (int o = 0; o < 4; ++o)
                if (mask & (1 << o)) ngOutputMark[o] = 1;
        }
        if (resultState_[c][q] == Pending && recheckCounter[side] == 0) host_.keepNgFrame(c, q);
    }
    apply();
}

void RunCycle::reCheck(int stale)
{
    const int s = sideOf(currentPass_);
    cameraMask_[s] = 0;
    if (s == 1 && (params_.preCut == 0 || recheckCounter[1] == 0)) host_.setOutput(kOutClamp, true);
    apply();
    bool ok[8];
    for (bool& o : ok) o = true;
    if (passEnabled(currentPass_)) {
        for (int c = 0; c < host_.cameraCount(); ++c) cameraMask_[s] |= 1 << c;
        runAlgorithm(currentPass_, ok, stale);
    }
    checkNg(ok);
    afterDetection(ok);
}

void RunCycle::checkNg(const bool* given)
{
    if (detectionLocked_) return;
    const SystemParams& p = params_;
    const int cams = host_.cameraCount();
    // An operator's re-detection without a new picture is no OK, whatever the view kept.
    bool ok[8];
    for (int c = 0; c < 8; ++c) ok[c] = given[c] && !(staleVerdicts_ & (1 << c));
    staleVerdicts_ = 0;
    const int side = sideOf(currentPass_);
    bool ng = false;
    for (int c = 0; c < cams; ++c) {
        ng = ng || !ok[c];
        if (!ok[c]) host_.startNgBlink(c);
    }
    lastNg_ = ng;
    // Only a combination of what every camera was just shown lifts a wait for a clean Mold pass
    // (not the operator's "Don't Detect", not the views' old results after the area page).
    const int everyCamera = cams >= 8 ? 0xFF : (1 << cams) - 1;
    const bool looked = (judgedMask_ & everyCamera) == everyCamera;
    judgedMask_ = 0;
    const bool sortSide0 = p.ejectorPulseOnNg && side == 0;
    bool alarmStop = false;
    bool recheckFollows = false;  // this NG is not final yet: the pass is detected again
    if (p.okNgOutputPulses) {
        host_.setOutput(kOutClamp, ng);
        host_.setOutput(kOutEjector, !ng);
        host_.setOutput(kOutAlarm, ng);
        apply();
        if (p.clampPulse > 0) host_.startTimer(CycleClampPulse, p.clampPulse * 100);
    } else if (!ng) {
        if (side == 0 && !p.noEjectorControl && !p.ejectorPulseOnNg) host_.setOutput(kOutEjector, false);
        if (side == 1 && !retrainAfterResample) {
            if (looked) cameraWaitBlocked = false;  // this Mold pass was the look
            if (!moldHold_.isEmpty() && looked) {
                moldHold_.clear();
                holdChanged();
            }
            host_.setOutput(kOutClamp, false);
        }
        recheckMode = 0;
        apply();
        if (screenMode_ == ScreenMode::AlarmStop && (!p.ejectorPulseOnNg || side != 0)) {
            host_.alarmCleared();
            host_.keepAlarmStop(false, currentPass_, 0);
            if (side == 0) {
                host_.setOutput(kOutAlarm, false);
                host_.setOutput(kOutEjector, false);
                apply();
                screenMode_ = ScreenMode::Live;
                leftAlarmStop();
                resetRun();
                runState_ = RunState::Detecting;
                if (p.machineKind == MachineStandard && !p.semiAuto) {
                    forcedInput = 1;
                    chainPass = 1;
                }
            } else {
                startDetect();
            }
        }
    } else if (!sortSide0 && screenMode_ != ScreenMode::AlarmStop) {
        if (recheckCounter[side] == 0) {
            alarmStop = true;
        } else {
            recheckMode = 1;
            recheckFollows = true;
            recheckDueMs_ = host_.nowMs() + kRecheckTickMs;
            recheckArmed_ = false;
        }
    }
    manualFlag = false;

    if (alarmStop) {
        int ngCameras = 0;
        for (int c = 0; c < cams; ++c)
            if (!ok[c]) ngCameras |= 1 << c;
        host_.keepAlarmStop(true, currentPass_, ngCameras);
        markFrames(stopMark_);
        stopSince_ = host_.nowMs();
        leaveArmed_ = false;
        host_.reportAlarmStart(currentPass_);
        if (safetyDoorPass_) {
            host_.setOutput(kOutClamp, true);
            apply();
        }
        host_.wakeScreen();
        setStopDetect();
        screenMode_ = ScreenMode::AlarmStop;
        host_.showAllViews();
        recheckMode = 0;
        host_.setLamp(6, false);
        host_.setLamp(7, true);
        QString textOut;
        for (int c = 0; c < cams; ++c)
            if (!ok[c]) textOut += host_.text(kRowCameraNg).arg(c + 1);
        textOut.chop(1);
        host_.insertRecord(textOut + host_.text(kRowAlarm));
    }

    if (((!ng) || p.okNgOutputPulses || sortSide0) && (screenMode_ == ScreenMode::Live || screenMode_ == ScreenMode::ResultShown)) {
        screenMode_ = ScreenMode::ResultShown;
        host_.startTimer(CycleShowTimer, 2000);
        shownPass = currentPass_;
        host_.repaint();
        const bool ngLamp = ng && p.okNgOutputPulses;
        host_.setLamp(6, !ngLamp);
        host_.setLamp(7, ngLamp);
    }

    if (ng && sortSide0) {
        for (int o = 0; o < 4; ++o)
            if (ngOutputMark[o]) host_.setOutput(4 + o, true);
        if (!p.noEjectorControl) host_.setOutput(kOutEjector, true);
        apply();
        if (p.ejectorPulse > 0) host_.startTimer(CycleNgPulse, p.ejectorPulse * 100);
    } else if (!ng && side == 1) {
        if (passEnabled(0) && p.cutEjectorWhenClamping && !p.noEjectorControl && !p.ejectorPulseOnNg) {
            host_.setOutput(kOutEjector, true);
            apply();
        }
        if (p.cutClampAfterOk) host_.startTimer(CycleClampPulse, p.clampPulse * 100);
    } else if (!ng && side == 0 && p.ejectorPulseOnOk && p.ejectorPulse > 0) {
        host_.startTimer(CycleEjectorPulse, p.ejectorPulse * 100);
    }

    const int pass = currentPass_;
    for (int c = 0; c < cams; ++c) {
        int& st = resultState_[c][pass];
        if (st >= ClearedNotDetected && st <= ClearedOther) {
            host_.clearingAction(c, pass, st);
            continue;
        }
        if (st == Redetect) {
            if (ok[c]) host_.redetectedImage(c, pass);
            else st = AlarmNg;
            continue;
        }
        if (st != Pending) continue;
        // Every final result is counted, whatever images are kept of it.
        if (ok[c] || !recheckFollows) host_.countResult(c, pass, ok[c]);
        if (ok[c]) {
            if (p.okRecordCount >= 1) {
                st = OkImageDue;
                host_.cameraFinal(c, pass, true);
            } else if (side == 0 || p.okRecordCount == 0) {
                st = Settled;
            }
        } else if (p.ngRecordCount < 1) {
            // Pending until the re-check's result, which is the one counted.
            if (p.ngRecordCount == 0 && !recheckFollows) st = Settled;
        } else if (recheckCounter[side] == 0) {
            st = (sortSide0 || p.okNgOutputPulses) ? NgImageDue : AlarmNg;
            host_.cameraFinal(c, pass, false);
        }
    }
    if (!ng || p.okNgOutputPulses) {
        for (int c = 0; c < cams; ++c)
            for (int j = 0; j < 8; ++j) {
                int& st = resultState_[c][j];
                if (st != OkImageDue && st != NgImageDue && st != BothImagesDue) continue;
                host_.requestSave(c, j, st != OkImageDue, st != NgImageDue);
                st = Settled;
            }
        if (p.machineKind < 4 && side == 1) host_.countWrite();
    }
    host_.reportAlarmFinish();
}

void RunCycle::combine()
{
    bool ok[8];
    std::copy(verdict_, verdict_ + 8, ok);
    checkNg(ok);
}

void RunCycle::resetRun()
{
    staleVerdicts_ = 0;
    std::fill(verdict_, verdict_ + 8, true);
    host_.resetRun();
    std::fill(countdown_, countdown_ + 8, 0.0f);
}

void RunCycle::setStopDetect()
{
    const int s = twoSided() ? (currentPass_ & 1) : (currentPass_ != 0 ? 1 : 0);
    cameraMask_[s] = 0;
    for (int j = 0; j < 8; ++j) {
        if (host_.timerActive(CyclePass0 + j)) host_.stopTimer(CyclePass0 + j);
        countdown_[j] = 0;
        delayStart_[j] = 0;
        delayEnd_[j] = 0;
    }
    lookArmed_ = false;
    runState_ = RunState::Stopped;
}

void RunCycle::startDetect()
{
    const bool leaving = screenMode_ == ScreenMode::AlarmStop;
    if (leaving) host_.keepAlarmStop(false, currentPass_, 0);
    host_.clearOutputs();
    if (params_.cutEjectorWhenClamping) host_.setOutput(kOutEjector, true);
    apply();
    screenMode_ = ScreenMode::Live;
    if (leaving) leftAlarmStop();
    std::fill(recheckCounter, recheckCounter + 8, 0);
    recheckMode = 0;
    resetRun();
    runState_ = RunState::Detecting;
}

void RunCycle::leftAlarmStop()
{
    // Left by a clean re-check of the Mold pass, the stop has looked at the mould. Left any other
    // way (the operator's "Don't Detect", a clean Prod re-check, the start button) while the clamp
    // still waits for a clean Mold pass (a restart in the stop, a camera back during it), nothing
    // has: the clamp stays blocked, and a machine held open would wait for it forever. The next
    // idle tick looks at the mould.
    cameraWaitBlocked = !moldHold_.isEmpty();
}

void RunCycle::stopDetect()
{
    host_.clearOutputs();
    if (params_.stopClampOnStop == 1) host_.setOutput(kOutClamp, true);
    apply();
    host_.stopTimer(CycleDelayOutput4);
    setStopDetect();
}

void RunCycle::reTrain()
{
    screenMode_ = ScreenMode::Live;
    if (runState_ == RunState::Stopped) operatorStart();
    runState_ = RunState::Resampling;
    for (int c = 0; c < host_.cameraCount(); ++c)
        for (int j = 0; j < passCount_ && j < 8; ++j) retrainPending_[c][j] = passEnabled(j);
}

void RunCycle::inCheck()
{
    host_.setOutput(kOutClamp, true);
    apply();
    host_.stopTimer(CycleTimeoutTimer);
    host_.insertRecord(host_.text(kRowNoInput));
    host_.showWarning(kRowNoInput, false);
    timeoutShown_ = true;
}

void RunCycle::timerShow()
{
    host_.stopTimer(CycleShowTimer);
    if (screenMode_ == ScreenMode::AlarmStop) {
        phase_ = Phase::Waiting;
        retrainStored();
        return;
    }
    host_.setLamp(6, true);
    host_.setLamp(7, true);
    if (recheckMode == 0 && shownPass == currentPass_ && passCount_ > 0) {
        currentPass_ = (currentPass_ + 1) % passCount_;
        if ((currentPass_ % 2) == 0 && !params_.enableDetectionProd) currentPass_ = (currentPass_ + 1) % passCount_;
    }
    phase_ = Phase::Waiting;
    if (screenMode_ == ScreenMode::ResultShown) {
        screenMode_ = ScreenMode::Live;
        host_.repaint();
    }
    retrainStored();
}

void RunCycle::retrainStored()
{
    if (retrainAfterResample) {
        retrainAfterResample = false;
        host_.retrainTemplates(false);
    } else if (retrainAfterOk) {
        retrainAfterOk = false;
        host_.retrainTemplates(true);
    }
}

void RunCycle::backTrain()
{
    const SystemParams& p = params_;
    if (!p.okNgOutputPulses) {
        host_.setOutput(kOutClamp, false);
        if (p.cutEjectorWhenClamping && passEnabled(0) && !p.noEjectorControl && !p.ejectorPulseOnNg &&
            p.machineKind == MachineStandard)
            host_.setOutput(kOutEjector, true);
    }
    apply();
    runState_ = RunState::Detecting;
    combine();
    retrainAfterResample = true;
}

void RunCycle::manualTrigger(int pass)
{
    if (pass < 0 || pass >= passCount_ || pass >= 8) return;
    if (pass == 0 && !params_.enableDetectionProd) {
        host_.showWarning(kRowProdOff, true);
        return;
    }
    manualPass_ = pass;
    clearSkips(-1);
}

void RunCycle::outTimerOutNg()
{
    host_.stopTimer(CycleNgPulse);
    if (!params_.noEjectorControl) host_.setOutput(kOutEjector, false);
    for (int o = 4; o < 8; ++o) host_.setOutput(o, false);
    apply();
}

void RunCycle::outTimerNotAllowClose()
{
    host_.stopTimer(CycleClampPulse);
    if (params_.okNgOutputPulses) {
        host_.setOutput(kOutClamp, false);
        host_.setOutput(kOutEjector, false);
        host_.setOutput(kOutAlarm, false);
        apply();
    } else if (runState_ != RunState::Stopped) {
        host_.setOutput(kOutClamp, true);
        apply();
    }
}

void RunCycle::outTimerNotAllowThimble()
{
    host_.stopTimer(CycleEjectorPulse);
    if (params_.okNgOutputPulses) {
        host_.setOutput(kOutClamp, false);
        host_.setOutput(kOutEjector, false);
        apply();
    } else if (runState_ != RunState::Stopped) {
        host_.setOutput(kOutEjector, true);
        apply();
    }
}

void RunCycle::outTimerReserveOutput()
{
    host_.setOutput(kOutReserve, false);
    apply();
}

void RunCycle::slotTimerDelayOutput3()
{
    host_.stopTimer(CycleDelayOutput4);
    host_.setOutput(4, true);
    apply();
}

void RunCycle::slotResetAlarm()
{
    host_.stopTimer(CycleResetAlarm);
    if (screenMode_ != ScreenMode::AlarmStop) host_.setOutput(kOutAlarm, false);
}

void RunCycle::detectPass(int pass, bool* ok)
{
    CameraPass facts[8];
    host_.detectAll(pass, facts);
    const int cams = host_.cameraCount();
    for (int c = 0; c < 8; ++c) ok[c] = c >= cams || judgedOk(facts[c]);
    for (int c = 0; c < cams && c < 8; ++c) verdict_[c] = ok[c];
    judgedMask_ = cams >= 8 ? 0xFF : (1 << cams) - 1;
}

void RunCycle::judgeCamera(int camera, int pass)
{
    if (camera < 0 || camera >= host_.cameraCount() || camera >= 8) return;
    // The operator's re-detection cannot wait for a picture: it needs one taken since the stop.
    // What came meanwhile is taken first, so the picture judged is the one whose time is checked.
    takeFrames();
    if (screenMode_ == ScreenMode::AlarmStop && !freshSince(camera, stopMark_[camera], stopSince_)) {
        staleVerdicts_ |= 1 << camera;
        verdict_[camera] = false;
        noFreshPictures(1 << camera);
        return;
    }
    verdict_[camera] = judgedOk(host_.detectCamera(camera, pass));
    judgedMask_ |= 1 << camera;
}

void RunCycle::letGo(int camera, int pass, Result why)
{
    if (pass < 0 || pass >= 8 || why < ClearedNotDetected || why > ClearedOther) return;
    if (camera < 0) {
        resetRun();
        for (int c = 0; c < host_.cameraCount() && c < 8; ++c)
            if (resultState_[c][pass] == AlarmNg) resultState_[c][pass] = why;
        return;
    }
    if (camera >= 8) return;
    skipCamera(camera, pass);
    if (resultState_[camera][pass] == AlarmNg) resultState_[camera][pass] = why;
}

void RunCycle::operatorRecheck(int pass)
{
    const SystemParams& p = params_;
    if (pass < 0 || pass >= 8) return;
    resetRun();
    const int side = sideOf(pass);
    cameraMask_[side] = 0;
    if (side == 1 && !p.noClampBlockAtStart) host_.setOutput(kOutClamp, true);
    if (side == 0 && !(p.noEjectorControl || p.ejectorPulseOnNg || p.ejectorFreeAtStart))
        host_.setOutput(kOutEjector, true);
    apply();
    if (!passEnabled(pass)) return;
    int again = 0;
    for (int c = 0; c < host_.cameraCount() && c < 8; ++c) {
        if (skipped_[c][pass]) continue;
        cameraMask_[side] |= 1 << c;
        if (resultState_[c][pass] == AlarmNg) resultState_[c][pass] = Redetect;
        again |= 1 << c;
    }
    for (int c = 0; c < 8; ++c)
        if (again & (1 << c)) judgeCamera(c, pass);
}

void RunCycle::silenceAlarm()
{
    host_.setOutput(kOutAlarm, false);
    apply();
}

void RunCycle::resultImageStamped(int camera, int pass, int next)
{
    if (!inRange(camera, pass)) return;
    int& st = resultState_[camera][pass];
    int step = st;
    switch (st) {
    case ClearedNotDetected:
    case ClearedAsTemplate:
    case ClearedOther: step = NgImageDue; break;
    case Redetect: step = RedetectStamped; break;
    case RedetectStamped: step = BothImagesDue; break;
    default: break;
    }
    if (next == step) st = step;
}

void RunCycle::clearSkips(int pass)
{
    for (auto& camera : skipped_)
        for (int p = 0; p < 8; ++p)
            if (pass < 0 || p == pass) camera[p] = false;
}

void RunCycle::skipCamera(int camera, int pass)
{
    if (camera >= 0 && camera < 8 && pass >= 0 && pass < 8) skipped_[camera][pass] = true;
}

bool RunCycle::cameraSkipped(int camera, int pass) const
{
    return camera >= 0 && camera < 8 && pass >= 0 && pass < 8 && skipped_[camera][pass];
}

QString RunCycle::holdReason() const
{
    QStringList why;
    if (!hold_.isEmpty()) why << hold_;
    for (int c = 0; c < 8; ++c)
        if (lostCameras_ & (1 << c)) why << QStringLiteral("camera %1 lost").arg(c + 1);
    if (!moldHold_.isEmpty()) why << moldHold_;
    return why.join(QStringLiteral("; "));
}

void RunCycle::holdChanged()
{
    if (clampHeld()) qWarning().noquote() << "clamp held:" << holdReason();
    else qInfo() << "clamp hold lifted";
    apply();
}

void RunCycle::holdClamp(const QString& reason)
{
    hold_ = reason.isEmpty() ? QStringLiteral("held") : reason;
    holdChanged();
}

void RunCycle::releaseClampHold()
{
    if (hold_.isEmpty()) return;
    hold_.clear();
    holdChanged();
}

void RunCycle::requireCleanMoldPass(const QString& reason)
{
    moldHold_ = reason.isEmpty() ? QStringLiteral("waiting for a clean Mold pass") : reason;
    holdChanged();
}

void RunCycle::cameraLost(int camera)
{
    if (camera < 0 || camera >= 8 || (lostCameras_ & (1 << camera))) return;
    lostCameras_ |= 1 << camera;
    QString who = host_.text(kRowCameraNg).arg(camera + 1);
    who.chop(1);
    host_.insertRecord(who + host_.text(kRowCameraLost));
    host_.showWarning(kRowCameraLost, false);
    holdChanged();
}

void RunCycle::cameraFound(int camera)
{
    if (camera < 0 || camera >= 8 || !(lostCameras_ & (1 << camera))) return;
    lostCameras_ &= ~(1 << camera);
    // What the mould looked like while the camera was away is unknown.
    requireCleanMoldPass(QStringLiteral("camera %1 back: waiting for a clean Mold pass").arg(camera + 1));
    // The watchdog may lose and find a camera within one turn of the window's thread, and then no
    // tick ever saw it missing; a machine held open would wait for the clamp forever. As after a
    // camera wait, the first idle tick with every camera delivering looks at the mould.
    cameraWaitBlocked = true;
}

void RunCycle::startUp()
{
    // Nothing has looked at the mould yet: outputs start cleared but for the clamp block.
    requireCleanMoldPass(QStringLiteral("start-up: waiting for a clean Mold pass"));
    lastCycleStart_ = host_.nowMs() / 100;
    cycleTime_ = 0;
    startDetect();
    blockClampWhileCutAfterOk();
    // A machine held open waits for the clamp before it opens the mould again, so no Mold pass
    // would ever come: as after a camera wait, the first tick with every camera delivering looks.
    cameraWaitBlocked = true;
    int pass = 1, cameras = 0;
    if (host_.storedAlarmStop(pass, cameras)) {
        // The station went down in an NG alarm stop: the part may still be in the mould.
        enterAlarmStop(pass, cameras);
        qWarning() << "NG alarm stop of pass" << currentPass_ << "taken up again after the restart";
    }
}

void RunCycle::enterAlarmStop(int pass, int cameras)
{
    currentPass_ = qBound(0, pass, 7);
    // As in the cycle the stop came from: the passes still to come look at the mould after it.
    for (int c = 0; c < host_.cameraCount() && c < 8; ++c) {
        for (int j = 0; j < passCount_ && j < 8; ++j)
            if (passEnabled(j)) cameraMask_[j & 1] |= 1 << c;
        if (cameras & (1 << c)) {
            resultState_[c][currentPass_] = AlarmNg;
            verdict_[c] = false;
        }
    }
    lastNg_ = true;
    host_.keepAlarmStop(true, currentPass_, cameras);
    // The agent hears of the stop (again after a restart) and of how it is lifted.
    host_.reportAlarmStart(currentPass_);
    host_.setOutput(kOutClamp, true);
    host_.setOutput(kOutAlarm, true);
    // Every block the stop had: a Prod pass's NG holds the ejector too (the cycle start raised it
    // and only a clean Prod pass lets it go), and the part may still be on it.
    if (sideOf(currentPass_) == 0 && !params_.noEjectorControl) host_.setOutput(kOutEjector, true);
    setStopDetect();
    screenMode_ = ScreenMode::AlarmStop;
    host_.showAllViews();
    host_.setLamp(6, false);
    host_.setLamp(7, true);
    markFrames(stopMark_);
    stopSince_ = host_.nowMs();
    leaveArmed_ = false;
    apply();
}

void RunCycle::blockClampWhileCutAfterOk()
{
    // With the clamp cut after each OK, detecting starts with it cut: the next OK frees it.
    if (!params_.cutClampAfterOk || params_.clampPulse <= 0) return;
    host_.setOutput(kOutClamp, true);
    apply();
}

void RunCycle::operatorStart()
{
    startDetect();
    blockClampWhileCutAfterOk();
    // The clamp may still wait for a look at the mould (a camera lost and found while stopped):
    // a machine standing open waits for the clamp and brings no cycle, so the first idle tick looks.
    if (!moldHold_.isEmpty()) cameraWaitBlocked = true;
}

void RunCycle::areaPageOpened()
{
    // The page looks at the live pictures; an NG alarm stop stays what it is.
    if (screenMode_ != ScreenMode::AlarmStop) screenMode_ = ScreenMode::AreaPage;
}

void RunCycle::areaPageClosed()
{
    if (screenMode_ == ScreenMode::AreaPage) screenMode_ = ScreenMode::Live;
}

void RunCycle::areaPageRefused()
{
    if (runState_ == RunState::Resampling) runState_ = RunState::Detecting;
}

void RunCycle::leaveLockedAreaPage()
{
    if (!detectionLocked_) return;
    detectionLocked_ = false;
    backTrain();
}

void RunCycle::chooseSide(int side) { sideFlag_ = side ? 1 : 0; }

void RunCycle::takeFrames()
{
    const int cams = std::min(host_.cameraCount(), 8);
    for (int c = 0; c < cams; ++c)
        if (host_.grabFrame(c)) tookFrame(c);
}

void RunCycle::tookFrame(int c)
{
    ++frames_[c];
    captured_[c] = host_.grabbedCaptureMs(c);
}

bool RunCycle::freshSince(int c, quint32 mark, qint64 since) const
{
    // Captured after the moment, not merely taken after it: a picture from before the trigger
    // shows the mould as it was then, however late it arrived.
    if (captured_[c] == RunCycleHost::kNoCaptureTimes) return frames_[c] != mark;
    return captured_[c] > since;
}

void RunCycle::markFrames(quint32* mark)
{
    // What is waiting now is taken here: it counts only if it was captured after the moment (or,
    // for pictures without a capture time, not at all).
    takeFrames();
    std::copy(frames_, frames_ + 8, mark);
}

int RunCycle::staleCameras(const quint32* mark, qint64 since)
{
    takeFrames();
    int stale = 0;
    const int cams = std::min(host_.cameraCount(), 8);
    for (int c = 0; c < cams; ++c)
        if (!freshSince(c, mark[c], since)) stale |= 1 << c;
    return stale;
}

void RunCycle::framesArrived()
{
    // Only a pass whose wait still runs: a stop (setStopDetect) ends its timer, not its mark.
    bool waiting = false;
    for (int j = 0; j < 8; ++j) {
        if (waitingSince_[j] && host_.timerActive(CyclePass0 + j)) timerUp(j);
        waiting = waiting || (waitingSince_[j] && host_.timerActive(CyclePass0 + j));
    }
    host_.awaitFrames(waiting);
}

void RunCycle::armPass(int j, qint64 triggeredMs)
{
    if (j < 0 || j >= 8) return;
    if (j == 1) lookArmed_ = false;  // the look sets it again after arming
    waitingSince_[j] = 0;
    delayStart_[j] = 0;
    delayEnd_[j] = 0;
    armedAt_[j] = triggeredMs;
    countdown_[j] = 0;
    timerUp(j);
}

bool RunCycle::lookWaiting() const
{
    return lookArmed_ && waitingSince_[1] && host_.timerActive(CyclePass0 + 1);
}

void RunCycle::lookGivesWay()
{
    // A machine's input came while the look waited for pictures. Held back, its edge would be lost
    // and with it a whole cycle (its start, its Prod pass, the skips it ends). The cycle's own Mold
    // pass looks at the mould instead (checkNg settles the look on pictures from every camera);
    // an input that starts no Mold pass leaves the look to the next idle tick. The clamp stays
    // blocked meanwhile.
    lookArmed_ = false;
    host_.stopTimer(CyclePass0 + 1);
    waitingSince_[1] = 0;
    armedAt_[1] = 0;
    cameraWaitBlocked = true;
}

void RunCycle::lookWithoutPictures(int stale)
{
    // The look is no machine cycle, and it comes when a camera's pictures are least sure: at
    // start-up, just after the camera came back. One that had no new picture in time says nothing
    // about the mould; taken for NG it stopped a clean mould in the alarm stop, where no cycle of
    // the machine frees it. The clamp stays blocked and the next idle tick looks again; a camera
    // that sends nothing at all is the watchdog's to report as lost.
    for (int c = 0; c < 8; ++c)
        if (stale & (1 << c))
            qWarning() << "camera" << c + 1 << "delivered no new picture for the look at the mould within" << kFreshWaitMs
                       << "ms: clamp kept blocked, looking again";
    judgedMask_ = 0;
    host_.setOutput(kOutClamp, true);
    apply();
    cameraWaitBlocked = true;
}

void RunCycle::noFreshPictures(int stale)
{
    for (int c = 0; c < 8; ++c) {
        if (!(stale & (1 << c))) continue;
        qWarning() << "camera" << c + 1 << "delivered no new picture for pass" << currentPass_ << "within"
                   << kFreshWaitMs << "ms: judged NG";
        if (staleReported_ & (1 << c)) continue;
        staleReported_ |= 1 << c;
        QString who = host_.text(kRowCameraNg).arg(c + 1);
        who.chop(1);
        host_.insertRecord(who + host_.text(kRowCameraLost));
    }
    host_.showWarning(kRowCameraLost, false);
    host_.setOutput(kOutClamp, true);
    host_.setOutput(kOutAlarm, true);
    apply();
}
