#pragma once
// Fresh evidence for the run cycle: a pass judges only pictures a camera captured after the pass
// fell due (its delay, counted from the board's report of the edge, ended; or the edge itself
// without a delay). When a picture reached the station says nothing: one sent just before the
// camera died can arrive, or be taken by a busy station, well after the trigger. This keeps count
// of the pictures taken, the waits for pictures newer than a moment (one per pass timer, the
// re-check's, the safety door's asking to leave the NG stop), the moment the NG stop began, and
// the looks at the mould between machine cycles.
#include "station/runcyclehost.h"

class FreshEvidence {
public:
    // The waits: pass timer j is wait j.
    enum Wait : int { Recheck = 8, LeaveStop = 9 };
    // How long a wait holds out for a picture taken after its moment before it gives up on the
    // camera. Meanwhile the camera intake wakes it as each picture lands; a camera delivers 20
    // pictures a second.
    static constexpr int kFreshWaitMs = 1000;
    // How long the looks between cycles may go on without new pictures before one is judged NG.
    static constexpr qint64 kStaleLooksAlarmMs = 10000;

    explicit FreshEvidence(RunCycleHost& host) : host_(host) {}

    // What came is taken: only a picture taken can be judged, so the one whose time is checked is
    // the one judged.
    void takeFrames();
    void tookFrame(int camera);  // the tick took one

    // A wait for pictures captured after `freshAfter`, counted from now. A wait armed again starts
    // again; disarm ends it (a stop ends a pass's timer, not its wait: framesArrived asks both).
    void arm(int wait, qint64 freshAfter);
    void disarm(int wait);
    bool armed(int wait) const { return valid(wait) && waits_[wait].armed; }
    qint64 waitedMs(int wait) const;
    // Takes what came; bit c: camera c has nothing captured after the wait's moment (nor taken
    // since it was armed, when its pictures carry no time).
    int stale(int wait);
    // A wait that moves on when every camera has a fresh picture or its time is up: armed (from
    // now) unless it is; settled (and disarmed) when it may move on, with the cameras that had none.
    struct Outcome {
        bool settled;
        int stale;
    };
    Outcome await(int wait);

    // The NG alarm stop began: the operator's re-detections judge only pictures taken since.
    void markStop();
    // Camera c's newest picture taken (takeFrames first) was captured after the stop began.
    bool freshSinceStop(int camera) const;

    // A camera without a fresh picture is recorded once per moulding cycle (and per NG stop).
    bool firstReport(int camera);
    void newCycle() { reported_ = 0; }

    // The look at the mould between machine cycles (start-up, a camera back, an NG stop left
    // without a look): owed while the clamp waits for it; armed while pass 1 is that look.
    void oweLook(bool owed) { lookOwed_ = owed; }
    bool lookOwed() const { return lookOwed_; }
    void armLook(bool on) { lookArmed_ = on; }
    bool lookArmed() const { return lookArmed_; }
    // The look waits for its pictures (an input then gives way to the cycle's own Mold pass).
    bool lookWaiting() const;
    // A look without pictures from every camera: true while the run of such looks is young enough
    // to try again, false once it has gone on too long (the look is then judged, NG).
    bool lateLookMayWait(qint64 now);
    // A Mold pass was judged: a run of late looks is over.
    void endLateLooks() { lateLooksSince_ = 0; }

private:
    struct FreshWait {
        bool armed = false;
        qint64 freshAfter = 0;    // pictures must be captured after this
        qint64 since = 0;         // waiting since
        quint32 mark[8] = {};     // pictures taken per camera when it was armed
    };
    static constexpr int kWaits = 10;
    static bool valid(int wait) { return wait >= 0 && wait < kWaits; }
    int cameras() const;
    bool freshSince(int camera, quint32 mark, qint64 since) const;

    RunCycleHost& host_;
    quint32 frames_[8] = {};    // new pictures taken per camera
    qint64 captured_[8] = {};   // capture time of the newest picture taken per camera
    FreshWait waits_[kWaits];
    quint32 stopMark_[8] = {};  // pictures taken when the NG stop began
    qint64 stopSince_ = 0;
    int reported_ = 0;          // bit c: camera c's want of pictures is recorded
    bool lookOwed_ = false;
    bool lookArmed_ = false;
    qint64 lateLooksSince_ = 0;  // the first of the looks in a row that had no new pictures
};
