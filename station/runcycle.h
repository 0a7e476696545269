#pragma once
// The detection cycle of the main window, kept out of the widget: the run tick turns input edges
// into pass delays, the passes run on every camera, the results become the output word that lets
// the machine clamp and eject. Everything it touches outside itself (clock, timers, IO board,
// cameras, records, agent, screen) goes through RunCycleHost, so a fake host drives whole cycles.
//
// RunCycle owns the run state and the moulding cycle (inputs, sides, passes, re-checks, the alarm
// stop) and is what the window talks to; by concern it keeps
//   FreshEvidence  the pictures taken, the waits for fresh ones, the looks between cycles;
//   PassDelays     each pass's count-down on its timer;
//   CycleOutputs   the outputs at each moment, the clamp holds, the NG output marks;
//   CycleResults   the result states, the verdicts, the skips, the combination's end.
#include "app/cyclestate.h"
#include "app/systemparams.h"
#include "station/cycleoutputs.h"
#include "station/cycleresults.h"
#include "station/freshevidence.h"
#include "station/passdelays.h"
#include "station/runcyclehost.h"

#include <QString>
#include <QtGlobal>

class RunCycle {
public:
    // The station's run state, screen mode and result states live here and nowhere else: the
    // window, the ROI page and the views read them and ask the cycle to act, so no copy can lag
    // behind the one that decides the outputs. (The types are app/cyclestate.h's.)
    using RunState = ::RunState;
    using ScreenMode = ::ScreenMode;
    using Result = ::ResultState;
    // Where the present pass stands (the status strip's text).
    enum class Phase { Idle = 0, Counting = 1, Detected = 2, Waiting = 3 };

    RunCycle(RunCycleHost& host, const SystemParams& params, const int& passCount);

    // What the main window's slots and timers forward.
    void run();                  // one tick; a nested call is dropped
    void latchInput(int input);  // a debounce timer expired
    void timerUp(int pass);      // the pass's delay is over
    void reCheck(int stale = 0);  // stale: cameras without a new picture (judged NG)
    void framesArrived();         // the camera intake has a new picture: a waiting pass looks
    void checkNg(const bool* ok);
    // The combination of every camera's last verdict (the ROI page's decisions, CheckNG).
    void combine();
    void startDetect();
    void stopDetect();
    void enterStopped();      // the run state stopped, every pass timer ended
    void noInputTimedOut();   // no input within the cycle time-out: the clamp blocked, the operator told
    void resultShowEnded();   // the result has been shown long enough: the next pass is shown
    void manualTrigger(int pass);
    // Ends of the output pulses and delays.
    void ngPulseEnded();
    void clampPulseEnded();
    void ejectorPulseEnded();
    void reserveOutputEnded();
    void output4DelayEnded();
    void alarmResetEnded();
    void resampleConfirmed();       // re-sampling confirmed
    void resampleAreaPageClosed();  // the area page opened after re-sampling closed
    void resetRun();

    // Outputs set from outside the cycle (the ROI page's decisions) go out through its holds.
    void setOutput(int bit, bool on) { outputs_.set(bit, on); }
    void applyOutputs() { apply(); }

    // Start-up: detecting, but the clamp stays blocked until a clean Mold pass has looked at the
    // mould; an NG alarm stop the station was in when it went down is taken up again.
    void startUp();
    // The operator starts detecting (the logo menu's start button).
    void operatorStart();
    // The NG alarm stop of `pass`, bit c of `cameras` per camera in alarm: the clamp blocked, the
    // alarm on, every view shown, until the stop is left by a clean re-check or a decision.
    void enterAlarmStop(int pass, int cameras);
    // The area page (or the alarm-image page) opened over the live pictures, and closed again.
    // Neither ends an NG alarm stop.
    void areaPageOpened();
    void areaPageClosed();
    // The area page after re-sampling was refused: detecting again.
    void areaPageRefused();
    // The area page the check opened after re-sampling holds the detection lock: no result is
    // combined while it is open. Leaving it frees the clamp and combines the result again.
    void lockDetectionForAreaPage() { detectionLocked_ = true; }
    void leaveLockedAreaPage();
    bool detectionLocked() const { return detectionLocked_; }
    // Side of a two-sided machine in use: 1 passes 0 and 1, 0 passes 2 and 3.
    void chooseSide(int side);
    void setSaveFrameImages(bool on) { saveFrameImages_ = on; }

    // The operator's decisions on an NG alarm stop (the ROI page).
    // `camera` (-1: every camera in alarm) is let go for `pass` with `why` (ClearedNotDetected,
    // ClearedAsTemplate, ClearedOther); a single camera also sits out the pass for this cycle.
    void letGo(int camera, int pass, ResultState why);
    // "Re-detected": every camera of the pass that does not sit it out is judged again on a picture
    // taken since the stop, the clamp (Mold pass) or the ejector (Prod pass) blocked meanwhile.
    // The combination follows with checkNg.
    void operatorRecheck(int pass);
    // The operator left the alarm's live pictures: the alarm output goes off, the stop stays.
    void silenceAlarm();
    // A result picture of the camera and pass got its stamp (the clearing method or the re-check):
    // its state moves on to the pictures due at the end of the cycle.
    // `next` is the state the stamp names; any other step is refused.
    void resultImageStamped(int camera, int pass, ResultState next) { results_.stamped(camera, pass, next); }

    // A camera the operator let sit out a pass ("Don't Detect", a template added from the alarm
    // frame). It sits out only the present moulding cycle: the next cycle start, the second side's
    // start, the safety-door pass and leaving the NG stop take it back.
    void skipCamera(int camera, int pass) { results_.skip(camera, pass); }
    // The ROI page's re-detection of one camera (its result stays in the view until the combination).
    void judgeCamera(int camera, int pass);
    bool cameraSkipped(int camera, int pass) const { return results_.skipped(camera, pass); }

    // Fail-safe holds. While one is set the clamp stays blocked whatever a result or an operator
    // sets: every output word applied keeps output 0 on (ControlPort asks clampHeld()).
    // holdClamp: until releaseClampHold, e.g. a store that could not be read; `reason` is recorded.
    void holdClamp(const QString& reason);
    void releaseClampHold();
    // Until a Mold pass has judged every camera OK (start-up, a camera back after a loss).
    void requireCleanMoldPass(const QString& reason);
    // A camera stopped delivering or is missing: the clamp is held, the camera-lost warning shown
    // and the record names the camera; cameraFound lifts that, the clamp then waits for a clean
    // Mold pass.
    void cameraLost(int camera);
    void cameraFound(int camera);
    // The inputs (bit k: input k) whose edge blocks the clamp at once: a start taken by the next
    // tick, after its debounce, or once the delay or the pass it waits for is over.
    int clampBlockingInputs() const;
    // Those whose handling blocks the clamp (a cycle start, a second side's start), edge or not.
    int startBlockingInputs() const;
    int startInputs() const;  // a cycle start, a second side's start, blocking or not
    bool clampHeld() const { return outputs_.held(); }
    QString holdReason() const { return outputs_.reason(); }

    // Side index of a pass on this machine (recheckCounter is indexed by it).
    int sideOf(int pass) const;
    int foldPass(int pass) const;

    // State, read by the window's painting, the ROI page, the agent and tests.
    RunState runState() const { return runState_; }
    ScreenMode screenMode() const { return screenMode_; }
    bool inAlarmStop() const { return screenMode_ == ScreenMode::AlarmStop; }
    Phase phase() const { return phase_; }
    int currentPass() const { return currentPass_; }
    int side() const { return sideFlag_; }
    ResultState resultState(int camera, int pass) const { return results_.state(camera, pass); }
    int cameraMask(int side) const { return side >= 0 && side < 8 ? cameraMask_[side] : 0; }
    float countdown(int pass) const { return passes_.countdown(pass); }
    bool rechecking() const { return recheckMode_; }  // an NG waits for its re-check
    bool inputPending(int input) const { return input >= 0 && input < 8 && pendingInput_[input]; }
    int manualPassPending() const { return manualPass_; }
    bool retrainPending(int camera, int pass) const { return inRange(camera, pass) && retrainPending_[camera][pass]; }
    int latches(int input) const { return input >= 0 && input < 8 ? latches_[input] : 0; }
    quint32 ticks() const { return ticks_; }
    bool timeoutShown() const { return timeoutShown_; }
    qint64 cycleTime() const { return cycleTime_; }            // 0.1 s
    qint64 lastCycleStart() const { return lastCycleStart_; }  // 0.1 s on the station clock (host nowMs)
    bool lastNg() const { return results_.lastNg(); }
    // Camera c's last verdict: judged OK (or reset to OK by resetRun), false after an NG.
    bool verdict(int camera) const { return results_.verdict(camera); }
    // The same as its view is to mark it: OK, NG, or NG for want of a picture taken after the pass
    // fell due (the engine's verdict on the old picture it holds is no OK).
    CameraVerdict cameraVerdict(int camera) const { return results_.cameraVerdict(camera); }
    // Bit r: ROI r judged NG in the camera's last pass (0 when nothing says which).
    quint64 roiNg(int camera) const { return results_.roiNg(camera); }
    // The verdict a camera's pass gives: an OK only when the engine judged a picture OK and the
    // camera is there. A camera lost or not found yet judged nothing, whatever its view still shows.
    static bool judgedOk(const CameraPass& r) { return r.judged && r.engineOk && !r.lost; }
    bool safetyDoorPass() const { return safetyDoorPass_; }
    // The safety door was opened since the moulding cycle started or the NG alarm stop began (with
    // the door switch, only then may the operator lift the alarm).
    bool doorOpened() const { return doorOpened_; }
    // How long after its delay's end (counted from the board's edge) the last delayed pass began
    // to judge, ms: the delay's own error plus any wait for a fresh picture.
    qint64 lastDelayOverrunMs() const { return passes_.lastOverrunMs(); }

private:
    static constexpr int kRowCameraLost = 39;
    static constexpr int kRowCameraNg = 151;
    static constexpr int kRowAlarm = 152;
    static constexpr int kRowNoInput = 335;
    static constexpr int kRowProdOff = 145;
    // A re-check judges a new picture: it waits for the run tick after the check, never less than this.
    static constexpr int kRecheckTickMs = 100;

    static bool inRange(int c, int p) { return c >= 0 && c < 8 && p >= 0 && p < 8; }
    bool twoSided() const;
    bool passEnabled(int p) const { return p >= 0 && p < 8 && params_.passEnable[p]; }
    int cameras() const;
    void apply();
    void endTick(int ms);

    // ---- The run tick's steps (runcycle.cpp), in their order.
    void doorStep();  // the safety door opened: somebody is at the mould
    int takeInputEdges(bool passBusy);  // the inputs that had an edge

    void grabFrames();
    bool camerasReady();  // false: the tick ended waiting for them
    void lookWhenOwed(bool busy);
    void openedInStop(int edges);
    void alarmStopTick();
    void recheckTick();
    void safetyDoorTick();
    bool manualTick();  // false: the tick ended in the NG stop
    void frameChangeTick();
    void handlePendingInputs();
    void stoppedTick();
    // ---- Inputs into passes.
    bool cycleStart(int k) const;
    void handleInput(int k);
    void startCycle(int k);
    void secondSideStart(int k);
    void passLoop(int k, int n);
    // Pass timer j is triggered by input k (the pass a chain names takes its chain).
    bool triggered(int j, int k);
    bool startWaits() const;         // a blocking input is pending: the tick has not handled it yet
    // Due now: judged on pictures captured after `triggeredMs` (the edge; 0: now).
    void armPass(int j, qint64 triggeredMs = 0);

    // ---- Passes and the combination (runcycle_pass.cpp).
    // The pass is due: its pictures must be newer than its moment. False: it waits on for them;
    // true: it is judged now, `stale` the cameras that sent none in time.
    bool awaitPictures(int pass, qint64 now, int* stale);
    void judgePass(int pass, int stale, qint64 now);
    void runAlgorithm(int pass, bool* ok, int stale = 0);
    void resampled(int pass);
    void detectPass(int pass, bool* ok);
    void passNgOutputs(int pass, const bool* ok);
    void afterDetection(const bool* ok);
    void retrainStored();
    // The combination's steps (checkNg).
    struct Outcome {
        bool alarmStop = false;
        bool recheckFollows = false;
    };
    Outcome resultOutputs(bool ng, int side, bool looked);
    void okEndsAlarmStop(int side);
    void stopOnAlarm(const bool* ok);
    // What every NG alarm stop starts afresh; `levelsKnown`: the inputs as they read now are the
    // board's (not so for a stop taken up at start-up, before anything was reported).
    void stopBegins(bool levelsKnown);
    int leaveInputs() const;  // the inputs whose closing leaves the NG stop
    void showResult(bool ng, int side);
    void startPulses(bool ng, int side);
    void leftAlarmStop();  // the NG stop just ended: owes the mould a look if nothing looked
    void blockClampWhileCutAfterOk();
    void lookGivesWay();       // an input came while it waited: the cycle's Mold pass looks instead
    void lookWithoutPictures(int stale);  // the look had no new picture of every camera: not judged
    void noFreshPictures(int stale);
    void recordCameraLost(int camera);  // the record names the camera

    RunCycleHost& host_;
    const SystemParams& params_;
    const int& passCount_;
    FreshEvidence evidence_;
    PassDelays passes_;
    CycleOutputs outputs_;
    CycleResults results_;

    RunState runState_ = RunState::Detecting;
    ScreenMode screenMode_ = ScreenMode::Live;
    Phase phase_ = Phase::Idle;
    int currentPass_ = 0;
    int shownPass_ = 0;
    int sideFlag_ = 1;
    quint8 pendingInput_[8] = {};
    qint64 edgeMs_[8] = {};  // [input]: when the board reported the edge now pending (0: unknown)
    int forcedInput_ = -1;
    // Pass of a manual trigger, -1 none. (Not "the pass count": that changes with the settings,
    // and a stale count would read as a request.)
    int manualPass_ = -1;
    bool manualFlag_ = false;
    int chainPass_ = -1;
    int cameraMask_[8] = {};
    int recheckCounter_[8] = {};
    bool recheckMode_ = false;
    qint64 recheckDueMs_ = 0;  // a re-check waits for its tick: not before this time
    qint64 cycleTime_ = 0;
    qint64 lastCycleStart_ = 0;
    int frameChangeMask_ = 0;  // bit c: camera c delivered a new frame since the last trigger
    int whiteBalanceTicks_ = 0;
    bool readyShown_ = false;
    bool timeoutShown_ = false;
    bool safetyDoorPass_ = false;
    bool doorOpened_ = false;
    bool doorPassArmed_ = false;  // the armed pass 1 is the safety door's
    int stopSawIdle_ = 0;  // bit i: the NG stop has seen input i at its idle level (the door open)
    int stopLevels_ = 0;   // bit i: input i read active at the NG stop's last look
    bool retrainPending_[8][8] = {};
    bool retrainAfterResample_ = false;
    bool retrainAfterOk_ = false;
    bool saveFrameImages_ = false;  // the settings screen's save-frame switch
    int latches_[8] = {};           // debounce expiries taken per input
    quint32 ticks_ = 0;
    bool inTick_ = false;
    bool tickEnded_ = false;
    bool detectionLocked_ = false;
};
