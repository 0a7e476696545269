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
}  // namespace

RunCycle::RunCycle(RunCycleHost& host, const SystemParams& params, const int& passCount)
    : host_(host), params_(params), passCount_(passCount)
{
    // The first cycle's time counts from here, not from 1970.
    lastCycleStart = host_.nowMs() / 100;
}

bool RunCycle::twoSided() const
{
    return params_.machineKind == MachineTwoColor || params_.machineKind == MachineTurntable;
}

int RunCycle::foldPass(int p) const
{
    if (!twoSided()) return p;
    if (p > 1) p -= 2;
    if (sideFlag == 0) p += 2;
    return p;
}

int RunCycle::sideOf(int pass) const { return twoSided() ? (pass & 1) : pass; }

void RunCycle::apply()
{
    // The one place an output word leaves the cycle: a hold keeps the clamp blocked in every word.
    if (clampHeld()) host_.setOutput(kOutClamp, true);
    host_.applyOutputs();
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
    ++latches[input];
    edgeMs_[input] = 0;  // the debounced input counts from its latch
    pendingInput[input] = quint8(host_.readInput(input) ? 1 : 0);
}

void RunCycle::run()
{
    // An output change inside the result handling arrives as sigIOChange: that tick must not nest.
    ReentryGuard guard(inTick_);
    if (!guard.entered()) return;
    ++ticks;
    tickEnded_ = false;
    const int n = passCount_;
    const SystemParams& p = params_;

    if (++whiteBalanceTicks == 50) host_.whiteBalance();
    bool delayRunning = false;
    for (int j = 0; j < n && j < 8; ++j) delayRunning = delayRunning || host_.timerActive(CyclePass0 + j);
    if (delayRunning) forcedInput = -1;

    for (int i = 0; i < 8; ++i) {
        if (!host_.readInputEdge(i) || delayRunning) continue;  // edges during a delay are lost
        host_.stopTimer(CycleDebounce0 + i);
        if (p.inputCheckInterval != 0) {
            host_.startTimer(CycleDebounce0 + i, p.inputCheckInterval * 100);
        } else {
            pendingInput[i] = 1;
            // Only a report from the last second is this edge's; anything else counts from now.
            const qint64 edge = host_.inputEdgeMs(), now = host_.nowMs();
            edgeMs_[i] = edge > 0 && edge <= now && now - edge < 1000 ? edge : 0;
        }
    }

    const int cams = host_.cameraCount();
    for (int c = 0; c < cams && c < 8; ++c) {
        if (!host_.grabFrame(c)) continue;
        ++frames_[c];
        if (p.frameChangeTrigger && screenMode != 2) frameChangeMask |= 1 << c;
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
        if (runState == 1) cameraWaitBlocked = true;
        host_.startTimer(CycleRunTimer, 500);
        return;
    }
    if (!readyShown) {
        readyShown = true;
        host_.hideWarning();
    }
    if (cameraWaitBlocked) {
        // The cameras are back, but the wait left the clamp blocked, and a machine held open waits
        // for the clamp before it can open the mould again: neither side would ever move. Between
        // cycles the Mold pass looks at the mould now: OK frees the clamp, NG raises the alarm. It
        // is no machine cycle, so nothing is counted. A cycle in progress or about to start
        // settles it itself.
        cameraWaitBlocked = false;
        bool inputWaiting = forcedInput >= 0;  // a cycle about to start settles the clamp itself
        for (int i = 0; i < 8; ++i) inputWaiting = inputWaiting || pendingInput[i];
        if (runState == 1 && screenMode != 2 && !recheckMode && !delayRunning && !inputWaiting && passEnabled(1)) {
            for (int c = 0; c < cams; ++c) {
                resultState[c][1] = 0;
                if (twoSided()) resultState[c][3] = 0;
            }
            armPass(1);
        }
    }

    if (screenMode == 2) {
        const bool leave = pendingInput[1] || forcedInput == 1 ||
                           (currentPass > 0 && p.semiAuto && (pendingInput[2] || forcedInput == 2));
        if (leave && !leaveArmed_) {
            // The re-check judges what the cameras see from now on, not what they saw before.
            leaveArmed_ = true;
            leaveSince_ = host_.nowMs();
            markFrames(leaveMark_);
        }
        const int stale = leave ? staleCameras(leaveMark_) : 0;
        if (leave && (!stale || host_.nowMs() - leaveSince_ >= kFreshWaitMs)) {
            leaveArmed_ = false;
            forcedInput = -1;
            clearSkips(-1);
            if (p.machineKind == MachineTurntable) {
                const bool in0 = host_.readInput(0), in3 = host_.readInput(3);
                if (in0 && !in3) sideFlag = 1;
                else if (in3 && !in0) sideFlag = 0;
            }
            if (stale) {
                // No picture to judge: the stop stays, and the record says which camera.
                noFreshPictures(stale);
            } else if (!host_.roiPageRecheck()) {
                bool ok[8];
                detectPass(currentPass, ok);
                checkNg(ok);
            }
        }
        host_.stopTimer(CycleTimeoutTimer);
        endTick(100);
        return;
    }

    if (recheckMode) {
        const int s = sideOf(currentPass);
        // A tick that came straight after the check (an output change reports at once) would
        // judge the same picture again.
        if (recheckCounter[s] > 0 && host_.nowMs() >= recheckDueMs_) {
            if (!recheckArmed_) {
                recheckArmed_ = true;
                recheckSince_ = host_.nowMs();
                markFrames(recheckMark_);
            }
            const int stale = staleCameras(recheckMark_);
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

    if (runState != 3) {
        if (p.safetyDoorTrigger && (pendingInput[1] || forcedInput == 1)) {
            forcedInput = -1;
            clearSkips(1);
            if (twoSided()) clearSkips(3);
            for (int c = 0; c < cams; ++c) {
                resultState[c][1] = 1;
                if (twoSided()) resultState[c][3] = 1;
            }
            doorPassArmed_ = true;
            armPass(1);
        }
    }
    if (runState != 3) {
        if (manualPass >= 0) {
            const int k = manualPass;
            manualPass = -1;
            if (passEnabled(k) || (twoSided() && passEnabled(k + 2))) {
                manualFlag = true;
                const qint64 now = host_.nowMs() / 100;
                cycleTime = now - lastCycleStart;
                lastCycleStart = now;
                if (k == 0) std::fill(ngOutputMark, ngOutputMark + 4, 0);
                recheckCounter[0] = recheckCounter[1] = 0;
                for (int c = 0; c < cams; ++c) resultState[c][k] = 1;
                armPass(k);
                if (screenMode == 2) {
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
        if (delayRunning) {
            endTick(100);
            return;
        }
        for (int k = 0; k < 8 && !tickEnded_; ++k) {
            if (!pendingInput[k] && forcedInput != k) continue;
            // A forced input had no edge of its own: its delays count from now.
            if (!pendingInput[k]) edgeMs_[k] = 0;
            pendingInput[k] = 0;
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
        if (pendingInput[2] && p.sideMode != 1) sideFlag = 1;
        if (pendingInput[3] && p.sideMode != 0) sideFlag = 0;
    }
    host_.stopTimer(CycleTimeoutTimer);
    endTick(100);
}

bool RunCycle::cycleStart(int k)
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
        cycleTime = now - lastCycleStart;
        lastCycleStart = now;
        if (timeoutShown) {
            timeoutShown = false;
            host_.hideWarning();
        } else if (p.inCheckSeconds > 0) {
            host_.startTimer(CycleTimeoutTimer, p.inCheckSeconds * 1000);
        }
        for (int j = 0; j < n && j < 8; ++j) cameraMask[j] = 0;
        staleReported_ = 0;
        recheckCounter[0] = 0;
        std::fill(ngOutputMark, ngOutputMark + 4, 0);
        host_.clearDoorFlag();
        recheckCounter[1] = p.okNgOutputPulses ? 0 : p.redetectTimes;
        for (int c = 0; c < cams; ++c)
            for (int j = 0; j < n && j < 8; ++j) {
                if (passEnabled(j)) cameraMask[j & 1] |= 1 << c;
                skipped_[c][j] = false;
                resultState[c][j] = 1;
            }
        if (!p.okNgOutputPulses) {
            if (!p.preCut && !p.noClampBlockAtStart) host_.setOutput(kOutClamp, true);
            if (cameraMask[0] != 0) {
                if (!p.ejectorPulseOnNg && !p.ejectorFreeAtStart) {
                    if (!p.noEjectorControl) host_.setOutput(kOutEjector, true);
                } else {
                    host_.setOutput(kOutEjector, false);
                    for (int o = 4; o < 8; ++o) host_.setOutput(o, false);
                }
            }
            apply();
        }
        if (p.machineKind == MachineTurntable) sideFlag = k == 0 ? 1 : 0;
    }
    if (cameraMask[1] == 0) return;
    switch (p.machineKind) {
    case MachineTwoColor:
        if (k == 2 && p.sideMode != 1) {
            sideFlag = 1;
            secondSideStart(k);
        } else if (k == 3 && p.sideMode != 0) {
            sideFlag = 0;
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
    cameraMask[1] = 0;
    for (int c = 0; c < host_.cameraCount(); ++c)
        if (passEnabled(1) || (twoSided() && passEnabled(3))) cameraMask[1] |= 1 << c;
    clearSkips(-1);
    if (!p.okNgOutputPulses) {
        if (p.preCut == 0) host_.setOutput(kOutClamp, true);
        apply();
    }
    if (cameraMask[1] == 0) return;
    passLoop(k, twoSided() ? 2 : passCount_);
}

void RunCycle::passLoop(int k, int n)
{
    const SystemParams& p = params_;
    for (int j = 0; j < n && j < 8; ++j) {
        const int index = (twoSided() && sideFlag == 0) ? j + 2 : j;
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
            armPass(j);
            if (runState == 3) {
                endTick(100);
                return;
            }
        } else {
            waitingSince_[j] = 0;
            countdown[j] = d / 10.0f;
            const qint64 now = host_.nowMs();
            delayStart_[j] = k >= 0 && k < 8 && edgeMs_[k] ? edgeMs_[k] : now;
            delayLength_[j] = qint64(d) * 100;
            host_.startTimer(CyclePass0 + j, int(std::max<qint64>(1, delayStart_[j] + 100 - now)));
            countdownState = 1;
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
        countdown[pass] = float(std::max<qint64>(0, left) + 100) / 1000.0f;
        if (left > 10) host_.startTimer(CyclePass0 + pass, int(std::min<qint64>(left, 100 - (into % 100 + 100) % 100)));
    }
    if (pass == 1 && p.preCut >= 1 && p.preCut <= 99 && p.preCut + 0.01 >= 10 * countdown[1] && !p.okNgOutputPulses) {
        host_.setOutput(kOutClamp, true);
        apply();
    }
    if (countdown[pass] > 0.11f) {
        countdown[pass] -= 0.1f;
        host_.repaint();
        return;
    }
    // Due: judged only on pictures the cameras took after the pass was triggered. A camera that
    // delivers none within the wait is judged NG: a dead camera must not pass the old picture.
    // The delay is there so the pass looks at the mould as it is when the delay ends: pictures
    // taken before that moment do not count.
    const qint64 now = host_.nowMs();
    if (!waitingSince_[pass]) {
        delayStart_[pass] = 0;
        markFrames(passMark_[pass]);
        waitingSince_[pass] = now;
    }
    const int stale = staleCameras(passMark_[pass]);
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
    const bool door = doorPassArmed_ && pass == 1;
    if (door) {
        doorPassArmed_ = false;
        safetyDoorPass = true;
    }
    bool ok[8];
    runAlgorithm(pass, ok, stale);
    checkNg(ok);
    countdownState = 2;
    afterDetection(ok);
    safetyDoorPass = false;
    bool allOk = true;
    for (int c = 0; c < host_.cameraCount(); ++c) allOk = allOk && ok[c];
    if (screenMode != 2 && pass == 1 && allOk && recheckMode == 0 && params_.templateAutoUpdate && runState != 2) {
        retrainAfterOk = true;
        for (int c = 0; c < host_.cameraCount(); ++c) host_.storeTemplate(c, 1);
    }
}

void RunCycle::afterDetection(bool* ok)
{
    bool allOk = true;
    for (int c = 0; c < host_.cameraCount(); ++c) allOk = allOk && ok[c];
    // Only the pass's final result is reported: the counter is indexed by the side.
    if (recheckCounter[sideOf(currentPass)] == 0) host_.reportDetectOnce(allOk);
}

void RunCycle::runAlgorithm(int pass, bool* ok, int stale)
{
    const SystemParams& p = params_;
    const int cams = host_.cameraCount();
    const int q = foldPass(pass);
    const int s = q & 1;
    currentPass = q;
    for (int c = 0; c < 8; ++c) ok[c] = true;
    cameraMask[s] = 0;
    if (saveFrameImages)
        for (int c = 0; c < cams; ++c) host_.saveFrame(c, q);
    if (runState == 2) {
        for (int c = 0; c < cams; ++c) {
            if (retrainPending[c][q] && passEnabled(q)) {
                host_.storeTemplate(c, q);
                host_.reportTemplate(c, q);
            }
            retrainPending[c][q] = false;
        }
        bool left = false;
        for (int c = 0; c < cams; ++c)
            for (int j = 0; j < passCount_ && j < 8; ++j) left = left || (retrainPending[c][j] && passEnabled(j));
        if (!left) {
            startDetect();
            if (!p.okNgOutputPulses) {
                host_.setOutput(kOutClamp, true);
                apply();
            }
            runState = 2;
            if (host_.openAreaPage()) screenMode = 3;
            else runState = 1;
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
        if (resultState[c][q] == 1 && recheckCounter[side] == 0) host_.keepNgFrame(c, q);
    }
    apply();
}

void RunCycle::reCheck(int stale)
{
    const int s = sideOf(currentPass);
    cameraMask[s] = 0;
    if (s == 1 && (params_.preCut == 0 || recheckCounter[1] == 0)) host_.setOutput(kOutClamp, true);
    apply();
    bool ok[8];
    for (bool& o : ok) o = true;
    if (passEnabled(currentPass)) {
        for (int c = 0; c < host_.cameraCount(); ++c) cameraMask[s] |= 1 << c;
        runAlgorithm(currentPass, ok, stale);
    }
    checkNg(ok);
    afterDetection(ok);
}

void RunCycle::checkNg(const bool* given)
{
    if (host_.detectionLocked()) return;
    const SystemParams& p = params_;
    const int cams = host_.cameraCount();
    // An operator's re-detection without a new picture is no OK, whatever the view kept.
    bool ok[8];
    for (int c = 0; c < 8; ++c) ok[c] = given[c] && !(staleVerdicts_ & (1 << c));
    staleVerdicts_ = 0;
    const int side = sideOf(currentPass);
    bool ng = false;
    for (int c = 0; c < cams; ++c) {
        ng = ng || !ok[c];
        if (!ok[c]) host_.startNgBlink(c);
    }
    lastNg = ng;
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
            if (!moldHold_.isEmpty() && looked) {
                moldHold_.clear();
                holdChanged();
            }
            host_.setOutput(kOutClamp, false);
        }
        recheckMode = 0;
        apply();
        if (screenMode == 2 && (!p.ejectorPulseOnNg || side != 0)) {
            host_.alarmCleared();
            host_.keepAlarmStop(false, currentPass, 0);
            if (side == 0) {
                host_.setOutput(kOutAlarm, false);
                host_.setOutput(kOutEjector, false);
                apply();
                screenMode = 0;
                resetRun();
                runState = 1;
                if (p.machineKind == MachineStandard && !p.semiAuto) {
                    forcedInput = 1;
                    chainPass = 1;
                }
            } else {
                startDetect();
            }
        }
    } else if (!sortSide0 && screenMode != 2) {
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
        host_.keepAlarmStop(true, currentPass, ngCameras);
        markFrames(stopMark_);
        leaveArmed_ = false;
        host_.reportAlarmStart(currentPass);
        if (safetyDoorPass) {
            host_.setOutput(kOutClamp, true);
            apply();
        }
        host_.wakeScreen();
        setStopDetect();
        screenMode = 2;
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

    if (((!ng) || p.okNgOutputPulses || sortSide0) && (screenMode == 0 || screenMode == 1)) {
        screenMode = 1;
        host_.startTimer(CycleShowTimer, 2000);
        shownPass = currentPass;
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

    const int pass = currentPass;
    for (int c = 0; c < cams; ++c) {
        int& st = resultState[c][pass];
        if (st >= 4 && st <= 6) {
            host_.clearingAction(c, pass, st);
            continue;
        }
        if (st == 7) {
            if (!host_.redetectedImage(c, pass)) st = 3;
            continue;
        }
        if (st != 1) continue;
        // Every final result is counted, whatever images are kept of it.
        if (ok[c] || !recheckFollows) host_.countResult(c, pass, ok[c]);
        if (ok[c]) {
            if (p.okRecordCount >= 1) {
                st = 2;
                host_.cameraFinal(c, pass, true);
            } else if (side == 0 || p.okRecordCount == 0) {
                st = 0;
            }
        } else if (p.ngRecordCount < 1) {
            // Pending until the re-check's result, which is the one counted.
            if (p.ngRecordCount == 0 && !recheckFollows) st = 0;
        } else if (recheckCounter[side] == 0) {
            st = (sortSide0 || p.okNgOutputPulses) ? 9 : 3;
            host_.cameraFinal(c, pass, false);
        }
    }
    if (!ng || p.okNgOutputPulses) {
        for (int c = 0; c < cams; ++c)
            for (int j = 0; j < 8; ++j) {
                int& st = resultState[c][j];
                if (st != 2 && st != 9 && st != 10) continue;
                host_.requestSave(c, j, st != 2, st != 9);
                st = 0;
            }
        if (p.machineKind < 4 && side == 1) host_.countWrite();
    }
    host_.reportAlarmFinish();
}

void RunCycle::resetRun()
{
    staleVerdicts_ = 0;
    host_.resetRun();
    std::fill(countdown, countdown + 8, 0.0f);
}

void RunCycle::setStopDetect()
{
    const int s = twoSided() ? (currentPass & 1) : (currentPass != 0 ? 1 : 0);
    cameraMask[s] = 0;
    for (int j = 0; j < 8; ++j) {
        if (host_.timerActive(CyclePass0 + j)) host_.stopTimer(CyclePass0 + j);
        countdown[j] = 0;
        delayStart_[j] = 0;
    }
    runState = 3;
}

void RunCycle::startDetect()
{
    if (screenMode == 2) host_.keepAlarmStop(false, currentPass, 0);
    host_.clearOutputs();
    if (params_.cutEjectorWhenClamping) host_.setOutput(kOutEjector, true);
    apply();
    screenMode = 0;
    std::fill(recheckCounter, recheckCounter + 8, 0);
    recheckMode = 0;
    resetRun();
    runState = 1;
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
    screenMode = 0;
    if (runState == 3) {
        startDetect();
        if (params_.cutClampAfterOk && params_.clampPulse > 0) {
            host_.setOutput(kOutClamp, true);
            apply();
        }
    }
    runState = 2;
    for (int c = 0; c < host_.cameraCount(); ++c)
        for (int j = 0; j < passCount_ && j < 8; ++j) retrainPending[c][j] = passEnabled(j);
}

void RunCycle::inCheck()
{
    host_.setOutput(kOutClamp, true);
    apply();
    host_.stopTimer(CycleTimeoutTimer);
    host_.insertRecord(host_.text(kRowNoInput));
    host_.showWarning(kRowNoInput, false);
    timeoutShown = true;
}

void RunCycle::timerShow()
{
    host_.stopTimer(CycleShowTimer);
    if (screenMode == 2) {
        countdownState = 3;
        retrainStored();
        return;
    }
    host_.setLamp(6, true);
    host_.setLamp(7, true);
    if (recheckMode == 0 && shownPass == currentPass && passCount_ > 0) {
        currentPass = (currentPass + 1) % passCount_;
        if ((currentPass % 2) == 0 && !params_.enableDetectionProd) currentPass = (currentPass + 1) % passCount_;
    }
    countdownState = 3;
    if (screenMode == 1) {
        screenMode = 0;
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
    runState = 1;
    bool ok[8];
    host_.currentResults(ok);
    checkNg(ok);
    retrainAfterResample = true;
}

void RunCycle::manualTrigger(int pass)
{
    if (pass < 0 || pass >= passCount_ || pass >= 8) return;
    if (pass == 0 && !params_.enableDetectionProd) {
        host_.showWarning(kRowProdOff, true);
        return;
    }
    manualPass = pass;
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
    } else if (runState != 3) {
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
    } else if (runState != 3) {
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
    if (screenMode != 2) host_.setOutput(kOutAlarm, false);
}

void RunCycle::detectPass(int pass, bool* ok)
{
    host_.detectAll(pass, ok);
    const int cams = host_.cameraCount();
    judgedMask_ = cams >= 8 ? 0xFF : (1 << cams) - 1;
}

void RunCycle::judgeCamera(int camera, int pass)
{
    if (camera < 0 || camera >= host_.cameraCount() || camera >= 8) return;
    host_.detectCamera(camera, pass);
    // The operator's re-detection cannot wait for a picture: it needs one taken since the stop.
    takeFrames();
    if (screenMode == 2 && frames_[camera] == stopMark_[camera]) {
        staleVerdicts_ |= 1 << camera;
        noFreshPictures(1 << camera);
        return;
    }
    judgedMask_ |= 1 << camera;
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
}

void RunCycle::startUp()
{
    // Nothing has looked at the mould yet: outputs start cleared but for the clamp block.
    requireCleanMoldPass(QStringLiteral("start-up: waiting for a clean Mold pass"));
    lastCycleStart = host_.nowMs() / 100;
    cycleTime = 0;
    startDetect();
    // A machine held open waits for the clamp before it opens the mould again, so no Mold pass
    // would ever come: as after a camera wait, the first tick with every camera delivering looks.
    cameraWaitBlocked = true;
    int pass = 1, cameras = 0;
    if (host_.storedAlarmStop(pass, cameras)) {
        // The station went down in an NG alarm stop: the part may still be in the mould.
        currentPass = qBound(0, pass, 7);
        // As in the cycle the stop came from: the passes still to come look at the mould after it.
        for (int c = 0; c < host_.cameraCount() && c < 8; ++c) {
            for (int j = 0; j < passCount_ && j < 8; ++j)
                if (passEnabled(j)) cameraMask[j & 1] |= 1 << c;
            if (cameras & (1 << c)) resultState[c][currentPass] = 3;
        }
        lastNg = true;
        host_.setOutput(kOutAlarm, true);
        setStopDetect();
        screenMode = 2;
        host_.showAllViews();
        host_.setLamp(6, false);
        host_.setLamp(7, true);
        qWarning() << "NG alarm stop of pass" << currentPass << "taken up again after the restart";
        markFrames(stopMark_);
        apply();
    }
}

void RunCycle::takeFrames()
{
    const int cams = std::min(host_.cameraCount(), 8);
    for (int c = 0; c < cams; ++c)
        if (host_.grabFrame(c)) ++frames_[c];
}

void RunCycle::markFrames(quint32* mark)
{
    // What is waiting now was taken before this moment: it is taken here and does not count.
    takeFrames();
    std::copy(frames_, frames_ + 8, mark);
}

int RunCycle::staleCameras(const quint32* mark)
{
    takeFrames();
    int stale = 0;
    const int cams = std::min(host_.cameraCount(), 8);
    for (int c = 0; c < cams; ++c)
        if (frames_[c] == mark[c]) stale |= 1 << c;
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

void RunCycle::armPass(int j)
{
    if (j < 0 || j >= 8) return;
    waitingSince_[j] = 0;
    delayStart_[j] = 0;
    countdown[j] = 0;
    timerUp(j);
}

void RunCycle::noFreshPictures(int stale)
{
    for (int c = 0; c < 8; ++c) {
        if (!(stale & (1 << c))) continue;
        qWarning() << "camera" << c + 1 << "delivered no new picture for pass" << currentPass << "within"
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
