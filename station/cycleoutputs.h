#pragma once
// The run cycle's outputs: which output the cycle switches at each of its moments (a cycle start,
// a camera's NG, a result, a pulse's end, the NG alarm stop, a stop), the fail-safe holds that
// keep the clamp blocked in every word, and the NG outputs that a pass's failing ROIs mark. The
// outputs of the board: 0 clamp (on: clamping not allowed), 1 ejector (on: ejection not allowed),
// 2 alarm, 3 reserve, 4..7 NG outputs; lamps 6 and 7 show the result.
#include "app/systemparams.h"
#include "station/runcyclehost.h"

#include <QString>

class CycleOutputs {
public:
    enum Output : int { Clamp = 0, Ejector = 1, Alarm = 2, Reserve = 3, FirstNgOutput = 4 };

    CycleOutputs(RunCycleHost& host, const SystemParams& params) : host_(host), params_(params) {}

    void set(int bit, bool on) { host_.setOutput(bit, on); }
    // The one place an output word leaves the cycle: a hold keeps the clamp blocked in every word,
    // and so does `blockClamp` (a start that waits for a pass still looking for its pictures);
    // `watchInputs` are the inputs whose edge the IO link blocks the clamp on by itself.
    void send(bool blockClamp, int watchInputs);

    // ---- Fail-safe holds: while one is set the clamp stays blocked whatever a result or an
    // operator sets. Each change is logged; the caller sends the word.
    void hold(const QString& reason);  // until release, e.g. a store that could not be read
    bool release();                    // true when a hold was lifted
    // Until a Mold pass has judged every camera OK (start-up, a camera back after a loss).
    void requireMoldPass(const QString& reason);
    bool moldPassRequired() const { return !moldHold_.isEmpty(); }
    bool moldPassSeen();               // true when that lifted the hold
    bool lose(int camera);             // true when the camera was not lost before
    bool find(int camera);             // true when it was
    bool held() const { return !hold_.isEmpty() || !moldHold_.isEmpty() || lost_ != 0; }
    QString reason() const;
    void logHold() const;

    // ---- The cycle's moments. Each only sets bits; the caller sends the word.
    // A moulding cycle starts: the clamp blocked, and with Prod cameras the ejector (or, sorting
    // NG parts, the ejector and the NG outputs freed). False in the result signal mode: nothing set.
    bool cycleStart(bool prodCameras);
    bool secondSideStart();
    void blockClamp() { set(Clamp, true); }
    // One camera judged NG in a pass of `side`; `rechecksLeft` of that side to come.
    void cameraNg(int side, int rechecksLeft);
    // The result signal mode: the result as the three signals.
    void resultSignals(bool ng);
    // An OK result: a Prod OK frees the ejector, a Mold OK the clamp.
    void prodOk();
    void moldOk() { set(Clamp, false); }
    // A Prod OK ended the NG alarm stop: the alarm and the ejector go.
    void alarmStopLeftOnProd();
    // NG parts sorted on the Prod pass: the marked NG outputs and the ejector.
    void sortNgPart();
    // A Mold OK: the ejector waits for the next Prod result (true when it is so set).
    bool ejectorWaitsForProd();
    // The NG alarm stop of a pass of `side`: clamp and alarm, and for a Prod pass the ejector.
    void alarmStopBlocks(int side);
    // A manual trigger of `pass` during the NG alarm stop.
    void manualInAlarmStop(int pass);
    // The Mold pass of a standard machine (or the re-sampling's end) blocks the clamp ahead of it.
    // False in the result signal mode: nothing set.
    bool blockClampAhead();
    // The operator's re-detection of a pass of `side`: what the pass blocks meanwhile.
    void operatorRecheck(int side);
    // A camera without a fresh picture: judged NG, the clamp blocked and the alarm on.
    void noPictures();
    void startDetecting();   // every output off but what detecting starts with
    void stopDetecting();    // every output off, the clamp as the stop wants it
    void backFromAreaPage();  // the area page after re-sampling closed: the clamp free again
    // Pulse and timer ends (true: bits set, to be sent).
    void ngPulseEnded();
    bool clampPulseEnded(bool stopped);
    bool ejectorPulseEnded(bool stopped);
    void reserveEnded() { set(Reserve, false); }
    void delayedOutput4() { set(FirstNgOutput, true); }
    void alarmResetEnded(bool inAlarmStop);
    // The result lamps: OK (6 on, 7 off) or NG (6 off, 7 on); both on between results.
    void resultLamps(bool ok);
    void idleLamps();

    // ---- NG outputs marked by the failing ROIs of Prod passes, raised by sortNgPart.
    void clearNgMarks();
    void markNgOutputs(int outputs);  // bits 0..3: outputs 4..7

private:
    RunCycleHost& host_;
    const SystemParams& params_;
    QString hold_;      // hold's reason; empty: none
    QString moldHold_;  // requireMoldPass's reason; empty: none
    int lost_ = 0;      // bit c: camera c lost
    int ngMarks_ = 0;   // bits 0..3: NG outputs 4..7 marked
};
