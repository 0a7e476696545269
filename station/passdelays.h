#pragma once
// The pass delays of the run cycle: each pass's count-down on its pass timer, from its trigger
// (the board's report of the edge) to the moment the pass falls due. A delay counts from its
// start, not from step to step: steps that come late on a busy machine do not add up, and the
// pass is due when the delay ended by the board's clock of the edge, however late its step came.
#include "station/runcyclehost.h"

class PassDelays {
public:
    explicit PassDelays(RunCycleHost& host) : host_(host) {}

    // Pass timer j counts a delay of `tenths` 0.1 s from `fromMs` (the edge, or now).
    void start(int j, int tenths, qint64 fromMs);
    // Pass timer j is due at once, for a trigger at `triggeredMs` (0: now).
    void armNow(int j, qint64 triggeredMs);
    // The trigger of pass j is forgotten: its pictures count from whenever it is armed again.
    void forgetTrigger(int j);
    // A step of pass j's timer: what is left as of now, and the next step set on its 100 ms grid.
    void follow(int j);
    // True while more than one step is left; the step is then counted off.
    bool countDown(int j);
    // The delay is over: when pass j fell due (never later than now).
    qint64 fallDue(int j, qint64 now);
    // Pass j begins to judge now: how long after its delay's end is kept (lastOverrunMs).
    void judging(int j, qint64 now);
    // The station stops: every pass timer stopped, every count-down and delay gone.
    void stopAll();
    void clearCountdowns();

    // The delay a pass starts with: on a standard machine with Prod detection the Mold delay
    // counts from the end of the Prod delay (`chained`). A chained pass started regardless of its
    // input starts the chain afresh (resetChain).
    int chainedDelay(int tenths, bool chained);
    void resetChain() { running_ = 0; }

    bool timerRuns(int j) const { return host_.timerActive(CyclePass0 + j); }
    float countdown(int j) const { return valid(j) ? countdown_[j] : 0.0f; }
    // How long after its delay's end (counted from the board's edge) the last delayed pass began
    // to judge, ms: the delay's own error plus any wait for a fresh picture.
    qint64 lastOverrunMs() const { return lastOverrunMs_; }

private:
    static bool valid(int j) { return j >= 0 && j < 8; }

    RunCycleHost& host_;
    float countdown_[8] = {};  // seconds left, as the count-down box shows it
    qint64 start_[8] = {};     // the running delay's start (ms, 0: none)
    qint64 length_[8] = {};    // and its length
    qint64 end_[8] = {};       // when the delay of the pass now due ended (0: none)
    qint64 armedAt_[8] = {};   // the trigger of a pass armed without a delay (0: now)
    qint64 lastOverrunMs_ = 0;
    int running_ = 0;          // the delay of the last started pass, 0.1 s
};
