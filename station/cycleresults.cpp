// The cycle's result states, verdicts, skips and the combination's end.
#include "station/cycleresults.h"

#include <algorithm>

namespace {
// Three cameras give 0b111; zero or fewer give no bits, eight or more 0xFF.
int cameraBits(int cameras) { return cameras >= 8 ? 0xFF : cameras <= 0 ? 0 : (1 << cameras) - 1; }
}  // namespace

void CycleResults::setPass(int cameras, int pass, ResultState s)
{
    if (pass < 0 || pass >= 8) return;
    for (int c = 0; c < cameras && c < 8; ++c) state_[c][pass] = s;
}

void CycleResults::startCycle(int cameras, int passes)
{
    // Passes from `passes` upwards keep their old state and skips, and verdicts are not touched
    // here.
    for (int c = 0; c < cameras && c < 8; ++c)
        for (int j = 0; j < passes && j < 8; ++j) {
            skipped_[c][j] = false;
            state_[c][j] = ResultState::Pending;
        }
}

void CycleResults::holdAlarm(int camera, int pass)
{
    if (!inRange(camera, pass)) return;
    state_[camera][pass] = ResultState::AlarmNg;
    alarmVerdict(camera);
}

void CycleResults::judged(int camera, const CameraPass& facts)
{
    if (!valid(camera)) return;
    // A camera is OK only if its pass was judged, the engine passed it and it was not lost; a pass
    // that judged nothing is therefore NG.
    verdict_[camera] = facts.judged && facts.engineOk && !facts.lost;
    // Kept for noPicture, which gets no facts of its own and marks these outputs instead.
    unjudgedNgOutputs_[camera] = facts.ngOutputsUnjudged & 0xF;
    // An NG nothing was judged for sorts the part out through every output its pass could mark.
    ngOutputs_[camera] = (facts.judged && !facts.lost ? facts.ngOutputs : facts.ngOutputsUnjudged) & 0xF;
    roiNg_[camera] = verdict_[camera] ? 0 : facts.roiNg;
    noPicture_ &= ~(1 << camera);
    judged_ |= 1 << camera;
}

void CycleResults::noPicture(int camera)
{
    if (!valid(camera)) return;
    verdict_[camera] = false;
    roiNg_[camera] = 0;  // nothing was judged: no ROI of the old picture stands for this pass
    ngOutputs_[camera] = unjudgedNgOutputs_[camera];
    noPicture_ |= 1 << camera;
    // Without its judged bit this camera makes the next everyCameraLooked false, so the
    // combination does not pass for a full look at the mould.
    judged_ &= ~(1 << camera);
}

void CycleResults::noPictureForOperator(int camera)
{
    if (!valid(camera)) return;
    noPicture(camera);
    operatorStale_ |= 1 << camera;
}

bool CycleResults::combine(const bool* given, bool* ok, int cameras)
{
    // An operator's re-detection without a new picture is no OK, whatever the view kept.
    for (int c = 0; c < 8; ++c) ok[c] = given[c] && !(operatorStale_ & (1 << c));
    // Used up by one combination; the next goes by the given verdicts again.
    operatorStale_ = 0;
    bool ng = false;
    // All eight entries of ok are filled, but only cameras in use can make the combination NG.
    for (int c = 0; c < cameras && c < 8; ++c) ng = ng || !ok[c];
    lastNg_ = ng;
    return ng;
}

void CycleResults::resetVerdicts()
{
    operatorStale_ = 0;
    noPicture_ = 0;
    std::fill(verdict_, verdict_ + 8, true);
    std::fill(roiNg_, roiNg_ + 8, 0);
}

void CycleResults::alarmVerdict(int camera)
{
    if (!valid(camera)) return;
    verdict_[camera] = false;
    roiNg_[camera] = 0;
    noPicture_ &= ~(1 << camera);
}

CameraVerdict CycleResults::cameraVerdict(int camera) const
{
    if (!valid(camera) || verdict_[camera]) return CameraVerdict::Ok;
    return (noPicture_ & (1 << camera)) ? CameraVerdict::NoPicture : CameraVerdict::Ng;
}

void CycleResults::copyVerdicts(bool* ok) const { std::copy(verdict_, verdict_ + 8, ok); }

bool CycleResults::everyCameraLooked(int cameras)
{
    // With three cameras `every` is 7, so judged_ = 5 (camera 1 missing) gives false. Reading
    // clears the bits, so a look cannot carry over into the next combination. With no cameras the
    // answer is true.
    const int every = cameraBits(cameras);
    const bool looked = (judged_ & every) == every;
    judged_ = 0;
    return looked;
}

void CycleResults::letGo(int camera, int pass, ResultState why, int cameras)
{
    if (pass < 0 || pass >= 8 || !isClearing(why)) return;
    if (camera < 0) {
        // Letting go of every camera changes only those in alarm and sets no skips; the
        // single-camera path below skips the pass even if that camera is not in alarm.
        for (int c = 0; c < cameras && c < 8; ++c)
            if (state_[c][pass] == ResultState::AlarmNg) state_[c][pass] = why;
        return;
    }
    if (camera >= 8) return;
    skip(camera, pass);
    if (state_[camera][pass] == ResultState::AlarmNg) state_[camera][pass] = why;
}

void CycleResults::redetect(int camera, int pass)
{
    if (inRange(camera, pass) && state_[camera][pass] == ResultState::AlarmNg) state_[camera][pass] = ResultState::Redetect;
}

// `next` is a check, not a command: the step is worked out from the current state, and a stamp
// that does not match it is dropped. From Redetect, a stamp for RedetectStamped moves on; the same
// stamp again is ignored, because the step is by then BothImagesDue.
void CycleResults::stamped(int camera, int pass, ResultState next)
{
    if (!inRange(camera, pass)) return;
    ResultState& st = state_[camera][pass];
    ResultState step = st;
    if (isClearing(st)) step = ResultState::NgImageDue;
    else if (st == ResultState::Redetect) step = ResultState::RedetectStamped;
    else if (st == ResultState::RedetectStamped) step = ResultState::BothImagesDue;
    if (next == step) st = step;
}

void CycleResults::skip(int camera, int pass)
{
    if (inRange(camera, pass)) skipped_[camera][pass] = true;
}

void CycleResults::clearSkips(int pass)
{
    for (auto& camera : skipped_)
        for (int p = 0; p < 8; ++p)
            if (pass < 0 || p == pass) camera[p] = false;
}

void CycleResults::settle(const Settling& s, const bool* ok, int cameras)
{
    const SystemParams& p = params_;
    if (s.pass < 0 || s.pass >= 8) return;
    for (int c = 0; c < cameras && c < 8; ++c) {
        ResultState& st = state_[c][s.pass];
        // The state stays as it is; stamped later turns it into NgImageDue.
        if (isClearing(st)) {
            host_.clearingAction(c, s.pass, int(st));
            continue;
        }
        // An OK keeps the state at Redetect, from where stamped can advance it; an NG returns the
        // camera to the alarm.
        if (st == ResultState::Redetect) {
            if (ok[c]) host_.redetectedImage(c, s.pass);
            else st = ResultState::AlarmNg;
            continue;
        }
        // Only pending results move on, so one already settled, in alarm or with a picture due is
        // not counted twice.
        if (st != ResultState::Pending) continue;
        // Every final result is counted, whatever images are kept of it.
        if (ok[c] || !s.recheckFollows) host_.countResult(c, s.pass, ok[c]);
        if (ok[c]) {
            if (p.okRecordCount >= 1) {
                st = ResultState::OkImageDue;
                host_.cameraFinal(c, s.pass, true);
            } else if (s.side == 0 || p.okRecordCount == 0) {
                // With okRecordCount below 0, only side 0 settles here; the other sides stay
                // pending.
                st = ResultState::Settled;
            }
        } else if (p.ngRecordCount < 1) {
            // Pending until the re-check's result, which is the one counted.
            if (p.ngRecordCount == 0 && !s.recheckFollows) st = ResultState::Settled;
        } else if (s.finalNg) {
            // Without an NG picture due at the cycle's end, the result is held in alarm until
            // letGo or redetect moves it.
            st = s.ngImageDue ? ResultState::NgImageDue : ResultState::AlarmNg;
            host_.cameraFinal(c, s.pass, false);
        }
    }
}

void CycleResults::handOnImages(int cameras)
{
    for (int c = 0; c < cameras && c < 8; ++c)
        for (int j = 0; j < 8; ++j) {
            ResultState& st = state_[c][j];
            if (st != ResultState::OkImageDue && st != ResultState::NgImageDue && st != ResultState::BothImagesDue)
                continue;
            // The flags ask for the NG and the OK picture: NgImageDue gives true, false;
            // OkImageDue false, true; BothImagesDue true, true.
            host_.requestSave(c, j, st != ResultState::OkImageDue, st != ResultState::NgImageDue);
            // Settled at once, so a second call does not request the same pictures again.
            st = ResultState::Settled;
        }
}
