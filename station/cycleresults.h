#pragma once
// The results of the run cycle: each camera's result state of each pass (from the cycle start until
// its pictures are handed on), each camera's last verdict and the NG outputs its failing ROIs
// named, which cameras the operator let sit a pass out, and which cameras were judged for the
// combination to come. The window, the ROI page and the views read them; only the cycle writes.
#include "app/cyclestate.h"
#include "app/systemparams.h"
#include "station/runcyclehost.h"

class CycleResults {
public:
    CycleResults(RunCycleHost& host, const SystemParams& params) : host_(host), params_(params) {}

    ResultState state(int camera, int pass) const { return inRange(camera, pass) ? state_[camera][pass] : ResultState::Settled; }
    // Every camera's result of `pass` (below `cameras`) becomes `s`.
    void setPass(int cameras, int pass, ResultState s);
    // A moulding cycle starts: every pass below `passes` pending, nobody sits one out.
    void startCycle(int cameras, int passes);
    // The NG alarm stop holds camera c's result of the pass (taken up after a restart).
    void holdAlarm(int camera, int pass);

    // ---- Verdicts
    // What the engine's pass on camera c came to (the cycle's verdict, RunCycle::judgedOk).
    void judged(int camera, const CameraPass& facts);
    // Camera c delivered no picture taken after the pass fell due: NG, whatever the engine said.
    void noPicture(int camera);
    // The operator's re-detection of camera c had no new picture: the combination takes it for NG.
    void noPictureForOperator(int camera);
    // The verdicts handed to a combination, with the operator's picture-less re-detections NG (and
    // forgotten); true when one is NG.
    bool combine(const bool* given, bool* ok, int cameras);
    void resetVerdicts();  // every camera OK again (resetRun)
    void alarmVerdict(int camera);  // NG, taken up with an NG stop
    bool verdict(int camera) const { return valid(camera) && verdict_[camera]; }
    CameraVerdict cameraVerdict(int camera) const;
    int ngOutputs(int camera) const { return valid(camera) ? ngOutputs_[camera] : 0; }
    // Bit r: ROI r judged NG in camera c's last pass (0 when nothing says which).
    quint64 roiNg(int camera) const { return valid(camera) ? roiNg_[camera] : 0; }
    bool lastNg() const { return lastNg_; }
    void setLastNg(bool ng) { lastNg_ = ng; }
    void copyVerdicts(bool* ok) const;

    // Which cameras this combination's pictures were judged on: only a combination of what every
    // camera was just shown counts as a look at the mould. Read once; forget drops them.
    bool everyCameraLooked(int cameras);
    void forgetJudged() { judged_ = 0; }

    // ---- The operator's decisions on an NG alarm stop.
    // `camera` (-1: every camera in alarm) is let go for `pass` with `why` (a clearing state); a
    // single camera also sits out the pass for this cycle.
    void letGo(int camera, int pass, ResultState why, int cameras);
    // The camera's alarm of `pass` is to be re-detected (a state of its own for the record's stamp).
    void redetect(int camera, int pass);
    // A result picture got its stamp: the state moves on to `next` when that is the stamp's step.
    void stamped(int camera, int pass, ResultState next);
    void skip(int camera, int pass);
    bool skipped(int camera, int pass) const { return inRange(camera, pass) && skipped_[camera][pass]; }
    void clearSkips(int pass);  // -1: every pass

    // ---- The combination's end
    struct Settling {
        int pass;
        int side;
        bool recheckFollows;  // this NG is not final yet: the pass is detected again
        bool finalNg;         // no re-check left on the side: an NG is the final one
        bool ngImageDue;      // an NG picture waits for the end of the cycle (no alarm stop holds it)
    };
    // Each camera's result of the pass moves on: counted, its picture kept, the operator's
    // clearing told to the agent.
    void settle(const Settling& s, const bool* ok, int cameras);
    // The pictures due at the end of the cycle go to the image writer.
    void handOnImages(int cameras);

private:
    static bool valid(int c) { return c >= 0 && c < 8; }
    static bool inRange(int c, int p) { return valid(c) && p >= 0 && p < 8; }

    RunCycleHost& host_;
    const SystemParams& params_;
    ResultState state_[8][8] = {};
    bool verdict_[8] = {true, true, true, true, true, true, true, true};
    int ngOutputs_[8] = {};
    int unjudgedNgOutputs_[8] = {};  // the NG outputs of every ROI of the camera's last pass
    quint64 roiNg_[8] = {};
    int noPicture_ = 0;        // bit c: camera c's last verdict is NG for want of a picture
    int operatorStale_ = 0;    // bit c: the operator's re-detection had no new picture
    int judged_ = 0;           // bit c: camera c was judged for the combination to come
    bool lastNg_ = false;
    bool skipped_[8][8] = {};  // [camera][pass]: sits out the pass for the rest of the cycle
};
