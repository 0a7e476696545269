// The passes (their due moment, the wait for fresh pictures, the detection on every camera, the
// re-check) and the combination of the cameras' verdicts into the outputs (CheckNG).
#include "station/runcycle.h"

#include <QDebug>

void RunCycle::timerUp(int pass)
{
    const SystemParams& p = params_;
    if (pass < 0 || pass >= 8) return;
    if (!evidence_.armed(pass)) passes_.follow(pass);
    // The clamp block is raised that many tenths of a second before the Mold detection.
    if (pass == 1 && p.preCut >= 1 && p.preCut <= 99 && p.preCut + 0.01 >= 10 * passes_.countdown(1) &&
        !p.okNgOutputPulses) {
        outputs_.blockClamp();
        apply();
    }
    if (passes_.countDown(pass)) {
        host_.repaint();
        return;
    }
    const qint64 now = host_.nowMs();
    int stale = 0;
    if (awaitPictures(pass, now, &stale)) judgePass(pass, stale, now);
}

bool RunCycle::awaitPictures(int pass, qint64 now, int* stale)
{
    // Due: judged only on pictures the cameras took after the pass was triggered. A camera that
    // delivers none within the wait is judged NG: a dead camera must not pass the old picture. The
    // delay is there so the pass looks at the mould as it is when the delay ends: pictures taken
    // before that moment do not count.
    if (!evidence_.armed(pass)) evidence_.arm(pass, passes_.fallDue(pass, now));
    *stale = evidence_.stale(pass);
    if (*stale) {
        const qint64 waited = evidence_.waitedMs(pass);
        if (waited < FreshEvidence::kFreshWaitMs) {
            // The pass timer now only ends the wait; a picture that lands first wakes the pass.
            host_.awaitFrames(true);
            host_.startTimer(CyclePass0 + pass, int(FreshEvidence::kFreshWaitMs - waited));
            return false;
        }
    }
    evidence_.disarm(pass);
    host_.stopTimer(CyclePass0 + pass);
    return true;
}

void RunCycle::judgePass(int pass, int stale, qint64 now)
{
    const bool look = pass == 1 && evidence_.lookArmed();
    if (pass == 1) evidence_.armLook(false);
    // A late picture is no part, but a camera that stays online and sends nothing new must not keep
    // the clamp blocked without a word: after a while the look is judged as a pass is, NG, and the
    // alarm tells the operator.
    if (look && stale && evidence_.lateLookMayWait(now)) {
        lookWithoutPictures(stale);
        return;
    }
    // Any Mold pass that is judged ends the run of late looks, the machine's own as well: a run that
    // a cycle ended must not make a much later first late look NG at once.
    if (pass == 1) evidence_.endLateLooks();
    passes_.judging(pass, now);
    if (doorPassArmed_ && pass == 1) {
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
    for (int c = 0; c < cameras(); ++c) allOk = allOk && ok[c];
    if (screenMode_ != ScreenMode::AlarmStop && pass == 1 && allOk && !recheckMode_ && params_.templateAutoUpdate &&
        runState_ != RunState::Resampling) {
        retrainAfterOk_ = true;
        for (int c = 0; c < cameras(); ++c) host_.storeTemplate(c, 1);
    }
}

void RunCycle::afterDetection(const bool* ok)
{
    bool allOk = true;
    for (int c = 0; c < cameras(); ++c) allOk = allOk && ok[c];
    // Only the pass's final result is reported: the counter is indexed by the side.
    if (recheckCounter_[sideOf(currentPass_)] == 0) host_.reportDetectOnce(allOk);
}

void RunCycle::runAlgorithm(int pass, bool* ok, int stale)
{
    const int cams = cameras();
    const int q = foldPass(pass);
    currentPass_ = q;
    for (int c = 0; c < 8; ++c) ok[c] = true;
    cameraMask_[q & 1] = 0;
    if (saveFrameImages_)
        for (int c = 0; c < cams; ++c) host_.saveFrame(c, q);
    if (runState_ == RunState::Resampling) return resampled(q);
    detectPass(q, ok);
    if (stale) {
        for (int c = 0; c < cams && c < 8; ++c)
            if (stale & (1 << c)) {
                // NG for want of a picture, whatever the engine said of the old one it holds:
                // the view, the page and the combination read this verdict.
                ok[c] = false;
                results_.noPicture(c);
            }
        // No re-check waits for a camera that sends nothing: the alarm stop follows at once.
        recheckCounter_[sideOf(q)] = 0;
        noFreshPictures(stale);
    }
    passNgOutputs(q, ok);
    apply();
}

void RunCycle::resampled(int q)
{
    const int cams = cameras();
    for (int c = 0; c < cams && c < 8; ++c) {
        if (retrainPending_[c][q] && passEnabled(q)) {
            host_.storeTemplate(c, q);
            host_.reportTemplate(c, q);
        }
        retrainPending_[c][q] = false;
    }
    bool left = false;
    for (int c = 0; c < cams && c < 8; ++c)
        for (int j = 0; j < passCount_ && j < 8; ++j) left = left || (retrainPending_[c][j] && passEnabled(j));
    if (left) return;
    startDetect();
    if (outputs_.blockClampAhead()) apply();
    runState_ = RunState::Resampling;
    if (host_.openAreaPage()) screenMode_ = ScreenMode::AreaPage;
    else runState_ = RunState::Detecting;
}

void RunCycle::detectPass(int pass, bool* ok)
{
    CameraPass facts[8];
    host_.detectAll(pass, facts);
    const int cams = cameras();
    for (int c = 0; c < 8; ++c) ok[c] = c >= cams || judgedOk(facts[c]);
    for (int c = 0; c < cams && c < 8; ++c) results_.judged(c, facts[c]);
}

void RunCycle::passNgOutputs(int q, const bool* ok)
{
    const int side = sideOf(q);
    const int cams = cameras();
    for (int c = 0; c < cams; ++c)
        if (!ok[c]) outputs_.cameraNg(side, recheckCounter_[side]);
    for (int c = 0; c < cams; ++c) {
        if (ok[c]) continue;
        // Sorting NG parts: the outputs of the ROIs this pass judged NG.
        if (side == 0 && params_.ejectorPulseOnNg) outputs_.markNgOutputs(results_.ngOutputs(c));
        if (results_.state(c, q) == ResultState::Pending && recheckCounter_[side] == 0) host_.keepNgFrame(c, q);
    }
}

void RunCycle::reCheck(int stale)
{
    const int s = sideOf(currentPass_);
    cameraMask_[s] = 0;
    if (s == 1 && (params_.preCut == 0 || recheckCounter_[1] == 0)) outputs_.blockClamp();
    apply();
    bool ok[8];
    for (bool& o : ok) o = true;
    if (passEnabled(currentPass_)) {
        for (int c = 0; c < cameras(); ++c) cameraMask_[s] |= 1 << c;
        runAlgorithm(currentPass_, ok, stale);
    }
    checkNg(ok);
    afterDetection(ok);
}

void RunCycle::judgeCamera(int camera, int pass)
{
    if (camera < 0 || camera >= cameras() || camera >= 8) return;
    // The operator's re-detection cannot wait for a picture: it needs one taken since the stop.
    // What came meanwhile is taken first, so the picture judged is the one whose time is checked.
    evidence_.takeFrames();
    if (screenMode_ == ScreenMode::AlarmStop && !evidence_.freshSinceStop(camera)) {
        results_.noPictureForOperator(camera);
        noFreshPictures(1 << camera);
        return;
    }
    results_.judged(camera, host_.detectCamera(camera, pass));
}

void RunCycle::combine()
{
    bool ok[8];
    results_.copyVerdicts(ok);
    checkNg(ok);
}

// ---- The combination ---------------------------------------------------------------------------

void RunCycle::checkNg(const bool* given)
{
    if (detectionLocked_) return;
    const SystemParams& p = params_;
    const int cams = cameras();
    bool ok[8];
    const bool ng = results_.combine(given, ok, cams);
    for (int c = 0; c < cams; ++c)
        if (!ok[c]) host_.startNgBlink(c);
    const int side = sideOf(currentPass_);
    // Only a combination of what every camera was just shown lifts a wait for a clean Mold pass
    // (not the operator's "Don't Detect", not the views' old results after the area page).
    const bool looked = results_.everyCameraLooked(cams);
    const Outcome outcome = resultOutputs(ng, side, looked);
    manualFlag_ = false;
    if (outcome.alarmStop) stopOnAlarm(ok);
    showResult(ng, side);
    startPulses(ng, side);
    const bool sortSide0 = p.ejectorPulseOnNg && side == 0;
    results_.settle({currentPass_, side, outcome.recheckFollows, recheckCounter_[side] == 0, sortSide0 || p.okNgOutputPulses},
                    ok, cams);
    if (!ng || p.okNgOutputPulses) {
        results_.handOnImages(cams);
        if (p.machineKind < 4 && side == 1) host_.countWrite();
    }
    host_.reportAlarmFinish();
}

RunCycle::Outcome RunCycle::resultOutputs(bool ng, int side, bool looked)
{
    const SystemParams& p = params_;
    Outcome o;
    if (p.okNgOutputPulses) {
        outputs_.resultSignals(ng);
        apply();
        if (p.clampPulse > 0) host_.startTimer(CycleClampPulse, p.clampPulse * 100);
    } else if (!ng) {
        if (side == 0) outputs_.prodOk();
        if (side == 1 && !retrainAfterResample_) {
            if (looked) {
                evidence_.oweLook(false);  // this Mold pass was the look
                if (outputs_.moldPassSeen()) apply();
            }
            outputs_.moldOk();
        }
        recheckMode_ = false;
        // Ending the NG stop, the word goes out once the stop is left: sent from inside it, it
        // could free the clamp for a mould that opened meanwhile and waits for its start.
        if (screenMode_ == ScreenMode::AlarmStop && (!p.ejectorPulseOnNg || side != 0)) okEndsAlarmStop(side);
        else apply();
    } else if (!(p.ejectorPulseOnNg && side == 0) && screenMode_ != ScreenMode::AlarmStop) {
        if (recheckCounter_[side] == 0) {
            o.alarmStop = true;
        } else {
            recheckMode_ = true;
            o.recheckFollows = true;
            recheckDueMs_ = host_.nowMs() + kRecheckTickMs;
            evidence_.disarm(FreshEvidence::Recheck);
        }
    }
    return o;
}

void RunCycle::okEndsAlarmStop(int side)
{
    host_.alarmCleared();
    host_.keepAlarmStop(false, currentPass_, 0);
    if (side != 0) {
        startDetect();
        return;
    }
    outputs_.alarmStopLeftOnProd();
    screenMode_ = ScreenMode::Live;
    leftAlarmStop();
    resetRun();
    runState_ = RunState::Detecting;
    apply();  // detecting: a start that waits keeps the clamp blocked in this word
    // The Mold pass follows on the next tick.
    if (params_.machineKind == MachineStandard && !params_.semiAuto) {
        forcedInput_ = 1;
        chainPass_ = 1;
    }
}

void RunCycle::stopOnAlarm(const bool* ok)
{
    const int cams = cameras();
    int ngCameras = 0;
    for (int c = 0; c < cams; ++c)
        if (!ok[c]) ngCameras |= 1 << c;
    host_.keepAlarmStop(true, currentPass_, ngCameras);
    stopBegins(true);
    host_.reportAlarmStart(currentPass_);
    if (safetyDoorPass_) {
        outputs_.blockClamp();
        apply();
    }
    host_.wakeScreen();
    enterStopped();
    screenMode_ = ScreenMode::AlarmStop;
    host_.showAllViews();
    recheckMode_ = false;
    outputs_.resultLamps(false);
    QString textOut;
    for (int c = 0; c < cams; ++c)
        if (!ok[c]) textOut += host_.text(kRowCameraNg).arg(c + 1);
    textOut.chop(1);
    host_.insertRecord(textOut + host_.text(kRowAlarm));
}

void RunCycle::showResult(bool ng, int side)
{
    const SystemParams& p = params_;
    const bool shown = !ng || p.okNgOutputPulses || (p.ejectorPulseOnNg && side == 0);
    if (!shown || (screenMode_ != ScreenMode::Live && screenMode_ != ScreenMode::ResultShown)) return;
    screenMode_ = ScreenMode::ResultShown;
    host_.startTimer(CycleShowTimer, 2000);
    shownPass_ = currentPass_;
    host_.repaint();
    outputs_.resultLamps(!(ng && p.okNgOutputPulses));
}

void RunCycle::startPulses(bool ng, int side)
{
    const SystemParams& p = params_;
    if (ng && p.ejectorPulseOnNg && side == 0) {
        outputs_.sortNgPart();
        apply();
        if (p.ejectorPulse > 0) host_.startTimer(CycleNgPulse, p.ejectorPulse * 100);
    } else if (!ng && side == 1) {
        if (outputs_.ejectorWaitsForProd()) apply();
        if (p.cutClampAfterOk) host_.startTimer(CycleClampPulse, p.clampPulse * 100);
    } else if (!ng && side == 0 && p.ejectorPulseOnOk && p.ejectorPulse > 0) {
        host_.startTimer(CycleEjectorPulse, p.ejectorPulse * 100);
    }
}

// ---- Cameras without fresh pictures ------------------------------------------------------------

void RunCycle::lookWithoutPictures(int stale)
{
    // The look is no machine cycle, and it comes when a camera's pictures are least sure: at
    // start-up, just after the camera came back. One that had no new picture in time says nothing
    // about the mould; taken for NG it stopped a clean mould in the alarm stop, where no cycle of
    // the machine frees it. The clamp stays blocked and the next idle tick looks again; a camera
    // that sends nothing at all is the watchdog's to report as lost.
    for (int c = 0; c < 8; ++c)
        if (stale & (1 << c))
            qWarning() << "camera" << c + 1 << "delivered no new picture for the look at the mould within"
                       << FreshEvidence::kFreshWaitMs << "ms: clamp kept blocked, looking again";
    results_.forgetJudged();
    outputs_.blockClamp();
    apply();
    evidence_.oweLook(true);
}

void RunCycle::noFreshPictures(int stale)
{
    for (int c = 0; c < 8; ++c) {
        if (!(stale & (1 << c))) continue;
        qWarning() << "camera" << c + 1 << "delivered no new picture for pass" << currentPass_ << "within"
                   << FreshEvidence::kFreshWaitMs << "ms: judged NG";
        if (evidence_.firstReport(c)) recordCameraLost(c);
    }
    host_.showWarning(kRowCameraLost, false);
    outputs_.noPictures();
    apply();
}
