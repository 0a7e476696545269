// The run states (start, stop, re-sampling, the result display's end, the cycle time-out), the NG
// alarm stop and the operator's decisions on it, the output pulses' ends and the clamp holds.
#include "station/runcycle.h"

#include <QDebug>

#include <algorithm>

void RunCycle::resetRun()
{
    results_.resetVerdicts();
    host_.resetRun();
    passes_.clearCountdowns();
}

void RunCycle::enterStopped()
{
    const int s = twoSided() ? (currentPass_ & 1) : (currentPass_ != 0 ? 1 : 0);
    cameraMask_[s] = 0;
    passes_.stopAll();
    evidence_.armLook(false);
    runState_ = RunState::Stopped;
}

void RunCycle::startDetect()
{
    const bool leaving = screenMode_ == ScreenMode::AlarmStop;
    if (leaving) host_.keepAlarmStop(false, currentPass_, 0);
    outputs_.startDetecting();
    screenMode_ = ScreenMode::Live;
    if (leaving) leftAlarmStop();
    std::fill(recheckCounter_, recheckCounter_ + 8, 0);
    recheckMode_ = false;
    resetRun();
    runState_ = RunState::Detecting;
    // Sent detecting: a mould opened while stopped (its start pending) keeps the clamp blocked in
    // this very word, not one turn of the board later.
    apply();
}

void RunCycle::leftAlarmStop()
{
    // Left by a clean re-check of the Mold pass, the stop has looked at the mould. Left any other
    // way (the operator's "Don't Detect", a clean Prod re-check, the start button) while the clamp
    // still waits for a clean Mold pass (a restart in the stop, a camera back during it), nothing
    // has: the clamp stays blocked, and a machine held open would wait for it forever. The next
    // idle tick looks at the mould.
    evidence_.oweLook(outputs_.moldPassRequired());
}

void RunCycle::stopDetect()
{
    outputs_.stopDetecting();
    apply();
    host_.stopTimer(CycleDelayOutput4);
    enterStopped();
}

void RunCycle::resampleConfirmed()
{
    screenMode_ = ScreenMode::Live;
    if (runState_ == RunState::Stopped) operatorStart();
    runState_ = RunState::Resampling;
    for (int c = 0; c < cameras() && c < 8; ++c)
        for (int j = 0; j < passCount_ && j < 8; ++j) retrainPending_[c][j] = passEnabled(j);
}

void RunCycle::noInputTimedOut()
{
    outputs_.blockClamp();
    apply();
    host_.stopTimer(CycleTimeoutTimer);
    host_.insertRecord(host_.text(kRowNoInput));
    host_.showWarning(kRowNoInput, false);
    timeoutShown_ = true;
}

void RunCycle::resultShowEnded()
{
    host_.stopTimer(CycleShowTimer);
    if (screenMode_ == ScreenMode::AlarmStop) {
        phase_ = Phase::Waiting;
        retrainStored();
        return;
    }
    outputs_.idleLamps();
    // The screen shows the next pass to come.
    if (!recheckMode_ && shownPass_ == currentPass_ && passCount_ > 0) {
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
    if (retrainAfterResample_) {
        retrainAfterResample_ = false;
        host_.retrainTemplates(false);
    } else if (retrainAfterOk_) {
        retrainAfterOk_ = false;
        host_.retrainTemplates(true);
    }
}

void RunCycle::resampleAreaPageClosed()
{
    outputs_.backFromAreaPage();
    apply();
    runState_ = RunState::Detecting;
    combine();
    retrainAfterResample_ = true;
}

void RunCycle::manualTrigger(int pass)
{
    if (pass < 0 || pass >= passCount_ || pass >= 8) return;
    if (pass == 0 && !params_.enableDetectionProd) {
        host_.showWarning(kRowProdOff, true);
        return;
    }
    manualPass_ = pass;
    results_.clearSkips(-1);
}

// ---- Output pulses ------------------------------------------------------------------------------

void RunCycle::ngPulseEnded()
{
    host_.stopTimer(CycleNgPulse);
    outputs_.ngPulseEnded();
    apply();
}

void RunCycle::clampPulseEnded()
{
    host_.stopTimer(CycleClampPulse);
    if (outputs_.clampPulseEnded(runState_ == RunState::Stopped)) apply();
}

void RunCycle::ejectorPulseEnded()
{
    host_.stopTimer(CycleEjectorPulse);
    if (outputs_.ejectorPulseEnded(runState_ == RunState::Stopped)) apply();
}

void RunCycle::reserveOutputEnded()
{
    outputs_.reserveEnded();
    apply();
}

void RunCycle::output4DelayEnded()
{
    host_.stopTimer(CycleDelayOutput4);
    outputs_.delayedOutput4();
    apply();
}

void RunCycle::alarmResetEnded()
{
    host_.stopTimer(CycleResetAlarm);
    outputs_.alarmResetEnded(inAlarmStop());
}

// ---- The operator's decisions on the NG alarm stop ----------------------------------------------

void RunCycle::letGo(int camera, int pass, ResultState why)
{
    if (pass < 0 || pass >= 8 || !isClearing(why)) return;
    if (camera < 0) resetRun();
    results_.letGo(camera, pass, why, cameras());
}

void RunCycle::operatorRecheck(int pass)
{
    if (pass < 0 || pass >= 8) return;
    resetRun();
    const int side = sideOf(pass);
    cameraMask_[side] = 0;
    outputs_.operatorRecheck(side);
    apply();
    if (!passEnabled(pass)) return;
    int again = 0;
    for (int c = 0; c < cameras() && c < 8; ++c) {
        if (results_.skipped(c, pass)) continue;
        cameraMask_[side] |= 1 << c;
        results_.redetect(c, pass);
        again |= 1 << c;
    }
    for (int c = 0; c < 8; ++c)
        if (again & (1 << c)) judgeCamera(c, pass);
}

void RunCycle::silenceAlarm()
{
    outputs_.set(CycleOutputs::Alarm, false);
    apply();
}

// ---- Start-up and the NG alarm stop ------------------------------------------------------------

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
    evidence_.oweLook(true);
    int pass = 1, ngCameras = 0;
    if (host_.storedAlarmStop(pass, ngCameras)) {
        // The station went down in an NG alarm stop: the part may still be in the mould.
        enterAlarmStop(pass, ngCameras);
        qWarning() << "NG alarm stop of pass" << currentPass_ << "taken up again after the restart";
    }
}

void RunCycle::enterAlarmStop(int pass, int ngCameras)
{
    currentPass_ = qBound(0, pass, 7);
    // As in the cycle the stop came from: the passes still to come look at the mould after it.
    for (int c = 0; c < cameras() && c < 8; ++c) {
        for (int j = 0; j < passCount_ && j < 8; ++j)
            if (passEnabled(j)) cameraMask_[j & 1] |= 1 << c;
        if (ngCameras & (1 << c)) results_.holdAlarm(c, currentPass_);
    }
    results_.setLastNg(true);
    host_.keepAlarmStop(true, currentPass_, ngCameras);
    // The agent hears of the stop (again after a restart) and of how it is lifted.
    host_.reportAlarmStart(currentPass_);
    outputs_.alarmStopBlocks(sideOf(currentPass_));
    enterStopped();
    screenMode_ = ScreenMode::AlarmStop;
    stopBegins(false);
    host_.showAllViews();
    outputs_.resultLamps(false);
    apply();
}

int RunCycle::leaveInputs() const { return params_.semiAuto ? (1 << 1) | (1 << 2) : 1 << 1; }

void RunCycle::stopBegins(bool levelsKnown)
{
    // The operator's re-detections judge only pictures taken from now on.
    evidence_.markStop();
    evidence_.disarm(FreshEvidence::LeaveStop);
    // A door open as the stop begins in a running station was opened by somebody.
    stopSawIdle_ = stopLevels_ = 0;
    for (int i = 0; i < 8; ++i) {
        if (!(leaveInputs() & (1 << i))) continue;
        if (host_.readInput(i)) stopLevels_ |= 1 << i;
        else if (levelsKnown) stopSawIdle_ |= 1 << i;
    }
    // With the door switch, only a door opened from now on lets the operator lift the alarm: one
    // opened earlier in the cycle was opened before anybody knew of the part.
    doorOpened_ = false;
}

void RunCycle::blockClampWhileCutAfterOk()
{
    // With the clamp cut after each OK, detecting starts with it cut: the next OK frees it.
    if (!params_.cutClampAfterOk || params_.clampPulse <= 0) return;
    outputs_.blockClamp();
    apply();
}

void RunCycle::operatorStart()
{
    startDetect();
    blockClampWhileCutAfterOk();
    // The clamp may still wait for a look at the mould (a camera lost and found while stopped):
    // a machine standing open waits for the clamp and brings no cycle, so the first idle tick looks.
    if (outputs_.moldPassRequired()) evidence_.oweLook(true);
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
    resampleAreaPageClosed();
}

void RunCycle::chooseSide(int side) { sideFlag_ = side ? 1 : 0; }

// ---- Clamp holds -------------------------------------------------------------------------------

void RunCycle::holdClamp(const QString& reason)
{
    outputs_.hold(reason);
    apply();
}

void RunCycle::releaseClampHold()
{
    if (outputs_.release()) apply();
}

void RunCycle::requireCleanMoldPass(const QString& reason)
{
    outputs_.requireMoldPass(reason);
    apply();
}

void RunCycle::recordCameraLost(int camera)
{
    QString who = host_.text(kRowCameraNg).arg(camera + 1);
    who.chop(1);
    host_.insertRecord(who + host_.text(kRowCameraLost));
}

void RunCycle::cameraLost(int camera)
{
    if (!outputs_.lose(camera)) return;
    recordCameraLost(camera);
    host_.showWarning(kRowCameraLost, false);
    outputs_.logHold();
    apply();
}

void RunCycle::cameraFound(int camera)
{
    if (!outputs_.find(camera)) return;
    // What the mould looked like while the camera was away is unknown.
    requireCleanMoldPass(QStringLiteral("camera %1 back: waiting for a clean Mold pass").arg(camera + 1));
    // The watchdog may lose and find a camera within one turn of the window's thread, and then no
    // tick ever saw it missing; a machine held open would wait for the clamp forever. As after a
    // camera wait, the first idle tick with every camera delivering looks at the mould.
    evidence_.oweLook(true);
}
