#pragma once
// The detection cycle of the main window, kept out of the widget: the run tick turns input edges
// into pass delays, the passes run on every camera, the results become the output word that lets
// the machine clamp and eject. Everything it touches outside itself (clock, timers, IO board,
// cameras, records, agent, screen) goes through RunCycleHost, so a fake host drives whole cycles.
#include "app/systemparams.h"

#include <QString>
#include <QtGlobal>

// Timers of the cycle. The host owns them; the cycle only starts, stops and asks.
enum CycleTimer : int {
    CycleRunTimer = 0,     // Run, single shot
    CycleTimeoutTimer,     // InCheck
    CycleShowTimer,        // TimerShow
    CycleNgPulse,          // OutTimerOutNG
    CycleClampPulse,       // OutTimerNotAllowClose
    CycleEjectorPulse,     // OutTimerNotAllowThimble
    CycleDelayOutput4,     // SlotTimerDelayOutput3
    CycleResetAlarm,       // SlotResetAlarm
    CycleDebounce0 = 16,   // + input
    CyclePass0 = 32,       // + pass
};

// What one camera's pass came to, as the host found it: facts only. What they mean for the outputs
// is the cycle's to decide (RunCycle::judgedOk).
struct CameraPass {
    bool judged = false;    // the engine ran the pass on a picture of this camera
    bool engineOk = false;  // the engine's verdict on that picture: every ROI within its limits
    bool lost = false;      // the camera is lost or was never found (its view keeps an old picture)
};

class RunCycleHost {
public:
    virtual ~RunCycleHost() = default;
    virtual qint64 nowMs() const = 0;  // the station's clock (platform/stationclock.h), ms
    virtual void startTimer(int timer, int ms) = 0;
    virtual void stopTimer(int timer) = 0;
    virtual bool timerActive(int timer) const = 0;

    virtual void setOutput(int bit, bool on) = 0;
    virtual void clearOutputs() = 0;
    virtual void applyOutputs() = 0;
    virtual bool readInputEdge(int input) = 0;
    // The inputs (bit k: input k) whose edge would make the cycle block the clamp right now: the
    // IO link blocks it at such an edge itself, before this thread gets round to it.
    virtual void watchClampInputs(int inputs) { Q_UNUSED(inputs) }
    // When the board reported the input change that readInputEdge last found (the clock of
    // nowMs); 0 when not known.
    virtual qint64 inputEdgeMs() const { return 0; }
    virtual int readInput(int input) = 0;  // corrected level
    virtual void setLamp(int bit, bool on) = 0;

    virtual int cameraCount() const = 0;
    virtual bool cameraAlive(int camera) const = 0;
    virtual bool grabFrame(int camera) = 0;  // true: a new frame was taken
    // When the frame grabFrame last took was captured, on the clock of nowMs; 0 when not known,
    // which no pass accepts. kNoCaptureTimes: this host's cameras carry none at all (a host that
    // scripts whole cycles): a frame then counts once it was taken after the pass fell due.
    static constexpr qint64 kNoCaptureTimes = -1;
    virtual qint64 grabbedCaptureMs(int camera) const
    {
        Q_UNUSED(camera)
        return kNoCaptureTimes;
    }
    // A due pass waits for pictures: call RunCycle::framesArrived when one lands (true), or no
    // longer (false).
    virtual void awaitFrames(bool on) { Q_UNUSED(on) }
    virtual void whiteBalance() {}
    // Runs `pass` on every camera (side by side, joined before returning); out[c] per camera: what
    // its pass came to.
    virtual void detectAll(int pass, CameraPass* out) = 0;
    // Runs `pass` on one camera (a camera without a view judged nothing).
    virtual CameraPass detectCamera(int camera, int pass) { Q_UNUSED(camera) Q_UNUSED(pass) return {}; }
    // The camera stores its present frame as the pass's template.
    virtual void storeTemplate(int camera, int pass) { Q_UNUSED(camera) Q_UNUSED(pass) }
    // Re-sampling: the agent is told of the camera's new template.
    virtual void reportTemplate(int camera, int pass) { Q_UNUSED(camera) Q_UNUSED(pass) }
    // Re-sampling done: opens the area page when the user may (true), else nothing.
    virtual bool openAreaPage() { return false; }
    // One camera's final result of a pass, counted (production counters, statistics) whatever
    // images are kept of it; `ok` as detected.
    virtual void countResult(int camera, int pass, bool ok) { Q_UNUSED(camera) Q_UNUSED(pass) Q_UNUSED(ok) }
    // The same result when its image is kept: the image only.
    virtual void cameraFinal(int camera, int pass, bool ok) { Q_UNUSED(camera) Q_UNUSED(pass) Q_UNUSED(ok) }
    // The ROI page's re-check of the present pass (leaves an NG alarm stop on an all-OK result).
    // False when there is no page to do it: the cycle then detects the pass again itself.
    virtual bool roiPageRecheck() { return false; }
    // Every detected frame also as a file (the settings screen's save-frame switch).
    virtual void saveFrame(int camera, int pass) { Q_UNUSED(camera) Q_UNUSED(pass) }
    // A final NG frame goes into the view's ring of the last three NG frames of the pass.
    virtual void keepNgFrame(int camera, int pass) { Q_UNUSED(camera) Q_UNUSED(pass) }
    virtual void startNgBlink(int camera) { Q_UNUSED(camera) }
    // The alarm stop switches a dark screen on (and keeps it on for the alarm screen time).
    virtual void wakeScreen() {}
    // The operator's clearing action `code` (4..6) on a camera's alarm: agent text and image stamp.
    virtual void clearingAction(int camera, int pass, int code) { Q_UNUSED(camera) Q_UNUSED(pass) Q_UNUSED(code) }
    // Code 7, re-detected and judged OK: the view re-stamps and saves its OK image.
    virtual void redetectedImage(int camera, int pass) { Q_UNUSED(camera) Q_UNUSED(pass) }
    // The image writer takes the camera's NG and/or OK result image of the pass.
    virtual void requestSave(int camera, int pass, bool ng, bool ok) { Q_UNUSED(camera) Q_UNUSED(pass) Q_UNUSED(ng) Q_UNUSED(ok) }
    // Bits 0..3: the NG outputs (4..7) configured for the camera's ROIs that failed its last run.
    virtual int ngOutputMask(int camera, int pass) { Q_UNUSED(camera) Q_UNUSED(pass) return 0; }
    // A moulding cycle started: the safety door must be opened again before the alarm may be lifted.
    virtual void clearDoorFlag() {}
    virtual void resetRun() {}  // every view's result back to OK, its alarm boxes cleared
    virtual void countWrite() {}   // the production counters, at the end of a moulding cycle
    // Rebuilds the templates of every enabled pass (or only pass 1) after new templates were stored.
    virtual void retrainTemplates(bool onlyPass1) { Q_UNUSED(onlyPass1) }
    // An all-OK result ended the NG alarm stop: the agent's alarm is to be finished, editing closed.
    virtual void alarmCleared() {}
    // The NG alarm stop outlives a restart: kept (its pass, bit c per camera in alarm) while it
    // lasts, forgotten when it ends; read once at start-up.
    virtual void keepAlarmStop(bool on, int pass, int cameras) { Q_UNUSED(on) Q_UNUSED(pass) Q_UNUSED(cameras) }
    virtual bool storedAlarmStop(int& pass, int& cameras) { Q_UNUSED(pass) Q_UNUSED(cameras) return false; }

    virtual QString text(int row) const = 0;
    virtual void insertRecord(const QString& text) = 0;
    virtual void reportDetectOnce(bool ok) = 0;
    virtual void reportAlarmStart(int pass) = 0;
    virtual void reportAlarmFinish() = 0;
    virtual void showWarning(int row, bool modal) = 0;
    virtual void hideWarning() = 0;
    virtual void repaint() {}
    virtual void showAllViews() {}  // the NG alarm stop shows every view in the grid
};

class RunCycle {
public:
    // The station's run state, screen mode and result states live here and nowhere else: the
    // window, the ROI page and the views read them and ask the cycle to act, so no copy can lag
    // behind the one that decides the outputs.
    enum class RunState { Detecting = 1, Resampling = 2, Stopped = 3 };
    enum class ScreenMode { Live = 0, ResultShown = 1, AlarmStop = 2, AreaPage = 3 };
    // Where the present pass stands (the status strip's text).
    enum class Phase { Idle = 0, Counting = 1, Detected = 2, Waiting = 3 };
    // One camera's result of one pass, from the cycle start until its pictures are handed on.
    enum Result : int {
        Settled = 0,            // nothing pending
        Pending = 1,            // to be judged in this moulding cycle
        OkImageDue = 2,         // judged OK, its picture waits for the end of the cycle
        AlarmNg = 3,            // the final NG that holds the alarm stop
        ClearedNotDetected = 4,  // the operator's "Don't Detect"
        ClearedAsTemplate = 5,   // the operator's "Add As Temp"
        ClearedOther = 6,
        Redetect = 7,           // the operator asked for a re-detection
        RedetectStamped = 8,    // its OK picture carries the re-detection's stamp
        NgImageDue = 9,         // the NG picture waits for the end of the cycle
        BothImagesDue = 10,
    };

    RunCycle(RunCycleHost& host, const SystemParams& params, const int& passCount);

    // Slots of the main window, forwarded.
    void run();                  // one tick; a nested call is dropped
    void latchInput(int input);  // a debounce timer expired
    void timerUp(int pass);
    void reCheck(int stale = 0);  // stale: cameras without a new picture (judged NG)
    void framesArrived();         // the camera intake has a new picture: a waiting pass looks
    void checkNg(const bool* ok);
    // The combination of every camera's last verdict (the ROI page's decisions, CheckNG).
    void combine();
    void startDetect();
    void stopDetect();
    void setStopDetect();
    void inCheck();
    void timerShow();
    void manualTrigger(int pass);
    void outTimerOutNg();
    void outTimerNotAllowClose();
    void outTimerNotAllowThimble();
    void outTimerReserveOutput();
    void slotTimerDelayOutput3();
    void slotResetAlarm();
    void reTrain();  // re-sampling confirmed
    void backTrain();  // the area page opened after re-sampling closed
    void resetRun();

    // Outputs set from outside the cycle (the ROI page's decisions) go out through its holds.
    void setOutput(int bit, bool on) { host_.setOutput(bit, on); }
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
    void letGo(int camera, int pass, Result why);
    // "Re-detected": every camera of the pass that does not sit it out is judged again on a picture
    // taken since the stop, the clamp (Mold pass) or the ejector (Prod pass) blocked meanwhile.
    // The combination follows with checkNg.
    void operatorRecheck(int pass);
    // The operator left the alarm's live pictures: the alarm output goes off, the stop stays.
    void silenceAlarm();
    // A result picture of the camera and pass got its stamp (the clearing method or the re-check):
    // its state moves on to the pictures due at the end of the cycle.
    // `next` is the state the stamp names; any other step is refused.
    void resultImageStamped(int camera, int pass, int next);

    // A camera the operator let sit out a pass ("Don't Detect", a template added from the alarm
    // frame). It sits out only the present moulding cycle: the next cycle start, the second side's
    // start, the safety-door pass and leaving the NG stop take it back.
    void skipCamera(int camera, int pass);
    // The ROI page's re-detection of one camera (its result stays in the view until the combination).
    void judgeCamera(int camera, int pass);
    bool cameraSkipped(int camera, int pass) const;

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
    // The inputs (bit k: input k) whose edge, taken by the next tick, blocks the clamp at once.
    int clampBlockingInputs() const;
    // Those whose handling blocks the clamp (a cycle start, a second side's start), edge or not.
    int startBlockingInputs() const;
    int startInputs() const;  // a cycle start, a second side's start, blocking or not
    bool clampHeld() const { return !hold_.isEmpty() || !moldHold_.isEmpty() || lostCameras_ != 0; }
    QString holdReason() const;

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
    int resultState(int camera, int pass) const { return inRange(camera, pass) ? resultState_[camera][pass] : 0; }
    int cameraMask(int side) const { return side >= 0 && side < 8 ? cameraMask_[side] : 0; }
    float countdown(int pass) const { return pass >= 0 && pass < 8 ? countdown_[pass] : 0.0f; }
    bool rechecking() const { return recheckMode != 0; }  // an NG waits for its re-check
    bool inputPending(int input) const { return input >= 0 && input < 8 && pendingInput_[input]; }
    int manualPassPending() const { return manualPass_; }
    bool retrainPending(int camera, int pass) const { return inRange(camera, pass) && retrainPending_[camera][pass]; }
    int latches(int input) const { return input >= 0 && input < 8 ? latches_[input] : 0; }
    quint32 ticks() const { return ticks_; }
    bool timeoutShown() const { return timeoutShown_; }
    qint64 cycleTime() const { return cycleTime_; }            // 0.1 s
    qint64 lastCycleStart() const { return lastCycleStart_; }  // 0.1 s on the station clock (host nowMs)
    bool lastNg() const { return lastNg_; }
    // Camera c's last verdict: judged OK (or reset to OK by resetRun), false after an NG.
    bool verdict(int camera) const { return camera >= 0 && camera < 8 && verdict_[camera]; }
    // The verdict a camera's pass gives: an OK only when the engine judged a picture OK and the
    // camera is there. A camera lost or not found yet judged nothing, whatever its view still shows.
    static bool judgedOk(const CameraPass& r) { return r.judged && r.engineOk && !r.lost; }
    bool safetyDoorPass() const { return safetyDoorPass_; }
    // How long after its delay's end (counted from the board's edge) the last delayed pass began
    // to judge, ms: the delay's own error plus any wait for a fresh picture.
    qint64 lastDelayOverrunMs() const { return lastDelayOverrunMs_; }

private:
    static bool inRange(int c, int p) { return c >= 0 && c < 8 && p >= 0 && p < 8; }
    bool twoSided() const;
    bool passEnabled(int p) const { return p >= 0 && p < 8 && params_.passEnable[p]; }
    void endTick(int ms);
    void retrainStored();
    void runAlgorithm(int pass, bool* ok, int stale = 0);
    void afterDetection(bool* ok);
    void handleInput(int k);
    void secondSideStart(int k);
    void passLoop(int k, int n);
    bool cycleStart(int k) const;
    void blockClampWhileCutAfterOk();
    void leftAlarmStop();  // the NG stop just ended: owes the mould a look if nothing looked
    bool lookWaiting() const;  // the look between cycles waits for pictures
    void lookGivesWay();       // an input came while it waited: the cycle's Mold pass looks instead

    RunCycleHost& host_;
    const SystemParams& params_;
    const int& passCount_;

    RunState runState_ = RunState::Detecting;
    ScreenMode screenMode_ = ScreenMode::Live;
    Phase phase_ = Phase::Idle;
    int currentPass_ = 0;
    int shownPass = 0;
    int sideFlag_ = 1;
    quint8 pendingInput_[8] = {};
    int forcedInput = -1;
    // Pass of a manual trigger, -1 none. (Not "the pass count": that changes with the settings,
    // and a stale count would read as a request.)
    int manualPass_ = -1;
    bool manualFlag = false;
    int chainPass = -1;
    int runningDelay = 0;
    float countdown_[8] = {};
    int cameraMask_[8] = {};
    int resultState_[8][8] = {};
    quint8 ngOutputMark[4] = {};
    int recheckCounter[8] = {};
    int recheckMode = 0;
    qint64 cycleTime_ = 0;
    qint64 lastCycleStart_ = 0;
    int frameChangeMask = 0;
    int whiteBalanceTicks = 0;
    bool readyShown = false;
    bool timeoutShown_ = false;
    // The clamp waits for a look at the mould that no machine cycle may bring (a camera back, the
    // start-up, an NG stop left without a look): the Mold pass looks on the next idle tick.
    bool cameraWaitBlocked = false;
    bool safetyDoorPass_ = false;
    bool lastNg_ = false;
    bool verdict_[8] = {true, true, true, true, true, true, true, true};
    bool retrainPending_[8][8] = {};
    bool retrainAfterResample = false;
    bool retrainAfterOk = false;
    bool saveFrameImages_ = false;  // the settings screen's save-frame switch
    int latches_[8] = {};           // debounce expiries taken per input
    quint32 ticks_ = 0;

    bool inTick_ = false;
    bool detectionLocked_ = false;
    bool tickEnded_ = false;
    bool skipped_[8][8] = {};  // [camera][pass]: sits out the pass for the rest of the cycle
    QString hold_;             // holdClamp's reason; empty: none
    QString moldHold_;         // requireCleanMoldPass's reason; empty: none
    int lostCameras_ = 0;      // bit c: camera c lost
    qint64 recheckDueMs_ = 0;  // a re-check waits for its tick: not before this time
    void clearSkips(int pass);  // -1: every pass
    void detectPass(int pass, bool* ok);
    int judgedMask_ = 0;        // bit c: camera c was detected for the combination to come

    // Fresh evidence: a pass judges only pictures a camera captured after the pass fell due (its
    // delay, counted from the board's report of the edge, ended; or the edge itself without a
    // delay). When a picture reached the station says nothing: one sent just before the camera
    // died can arrive, or be taken by a busy station, well after the trigger.
    quint32 frames_[8] = {};       // new pictures taken per camera
    qint64 captured_[8] = {};      // capture time of the newest picture taken per camera
    quint32 passMark_[8][8] = {};  // [pass timer][camera]: frames_ when the pass fell due
    qint64 passDue_[8] = {};       // [pass timer]: when it fell due; pictures must be newer
    qint64 armedAt_[8] = {};       // [pass timer]: the trigger of a pass armed without a delay (0: now)
    qint64 waitingSince_[8] = {};  // [pass timer]: due, waiting for pictures since (0: not due yet)
    // A pass delay counts from its start, not from step to step: steps that come late on a busy
    // machine do not add up. [pass timer]: start (ms, 0: none) and length of the running delay.
    qint64 delayStart_[8] = {};
    qint64 delayLength_[8] = {};
    qint64 delayEnd_[8] = {};      // [pass timer]: when the delay of the pass now due ended (0: none)
    qint64 lastDelayOverrunMs_ = 0;
    qint64 edgeMs_[8] = {};        // [input]: when the board reported the edge now pending (0: unknown)
    quint32 recheckMark_[8] = {};  // frames_ when the re-check fell due
    bool recheckArmed_ = false;
    qint64 recheckSince_ = 0;
    quint32 leaveMark_[8] = {};    // frames_ when the safety door asked to leave the NG stop
    quint32 stopMark_[8] = {};     // frames_ when the NG stop began (the operator's re-detections)
    qint64 stopSince_ = 0;         // when it began
    bool leaveArmed_ = false;
    qint64 leaveSince_ = 0;
    bool doorPassArmed_ = false;   // the armed pass 1 is the safety door's
    bool lookArmed_ = false;       // the armed pass 1 is the look between cycles
    qint64 staleLooksSince_ = 0;   // the first of the looks in a row that had no new pictures
    int staleVerdicts_ = 0;        // bit c: the operator's re-detection had no new picture
    int staleReported_ = 0;        // bit c: recorded once per stop or cycle
    void takeFrames();
    bool delayRuns(int pass) const;  // its timer counts a delay (not a wait for pictures)
    bool startWaits() const;         // a blocking input is pending: the tick has not handled it yet
    void tookFrame(int camera);
    void markFrames(quint32* mark);
    bool freshSince(int camera, quint32 mark, qint64 since) const;
    // Takes what came; bit c: camera c has nothing captured after `since` (nor taken since `mark`
    // when its pictures carry no time).
    int staleCameras(const quint32* mark, qint64 since);
    // Due now: judged on pictures captured after `triggeredMs` (the edge; 0: now).
    void armPass(int j, qint64 triggeredMs = 0);
    void noFreshPictures(int stale);
    void lookWithoutPictures(int stale);  // the look had no new picture of every camera: not judged
    void apply();
    void holdChanged();
};
