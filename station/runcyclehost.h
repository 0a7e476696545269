#pragma once
// What the run cycle needs of the station around it: clock, timers, IO board, cameras, records,
// agent, screen. The main window is the one real host (station/mojuwizard_run.cpp); a fake host
// drives whole cycles in tests.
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
    // Bits 0..3: the NG outputs (4..7) configured for the ROIs this pass judged NG, drawn from the
    // verdicts the pass returned (never from what a view kept of an earlier run).
    int ngOutputs = 0;
    // Bits 0..3: the NG outputs of every ROI of the camera's pass, for a verdict of NG that no
    // picture was judged for (a lost camera, no fresh picture): the part is sorted out all the same.
    int ngOutputsUnjudged = 0;
    quint64 roiNg = 0;  // bit r: ROI r judged NG by this pass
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
    // The safety door opened since the last call (input 1 left its closed level). A read only.
    virtual bool readDoorOpening() { return false; }
    // The inputs (bit k: input k) whose edge would make the cycle block the clamp right now: the
    // IO link blocks it at such an edge itself, before this thread gets round to it.
    virtual void watchClampInputs(int inputs) { Q_UNUSED(inputs) }
    // When the board reported the input change that readInputEdge last found (the clock of
    // nowMs); 0 when not known.
    virtual qint64 inputEdgeMs() const { return 0; }
    virtual int readInput(int input) = 0;  // corrected level
    // The levels readInput gives come from the board's reports (false: nothing reported yet since
    // the station started, every input reads idle).
    virtual bool inputsReported() const { return true; }
    // The debounce of `input` as the board's reports time it: 1 when it stayed active for `ms` from
    // its newest active edge (gone since or not), 0 when it went before that, -1 while it has not
    // been active that long yet (`*leftMs` to go). A host without the board's times reads the level.
    virtual int inputLasted(int input, int ms, qint64* leftMs)
    {
        Q_UNUSED(ms)
        Q_UNUSED(leftMs)
        return readInput(input);
    }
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
    // Camera c's view takes part in the frame-change trigger (its own flag, set by the settings
    // screen); a host that cannot tell has no such view.
    virtual bool frameChangeFlag(int camera) const { Q_UNUSED(camera) return false; }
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
