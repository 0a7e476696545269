// Pictures taken, the waits for fresh ones, the NG stop's moment and the looks between cycles.
#include "station/freshevidence.h"

#include <algorithm>

int FreshEvidence::cameras() const { return std::clamp(host_.cameraCount(), 0, 8); }

void FreshEvidence::takeFrames()
{
    for (int c = 0; c < cameras(); ++c)
        if (host_.grabFrame(c)) tookFrame(c);
}

void FreshEvidence::tookFrame(int c)
{
    if (c < 0 || c >= 8) return;
    ++frames_[c];
    captured_[c] = host_.grabbedCaptureMs(c);
}

bool FreshEvidence::freshSince(int c, quint32 mark, qint64 since) const
{
    // Captured after the moment, not merely taken after it: a picture from before the trigger
    // shows the mould as it was then, however late it arrived.
    if (captured_[c] == RunCycleHost::kNoCaptureTimes) return frames_[c] != mark;
    return captured_[c] > since;
}

void FreshEvidence::arm(int wait, qint64 freshAfter)
{
    if (!valid(wait)) return;
    // What is waiting now is taken here: it counts only if it was captured after the moment (or,
    // for pictures without a capture time, not at all).
    takeFrames();
    FreshWait& w = waits_[wait];
    w.armed = true;
    w.freshAfter = freshAfter;
    w.since = host_.nowMs();
    std::copy(frames_, frames_ + 8, w.mark);
}

void FreshEvidence::disarm(int wait)
{
    if (valid(wait)) waits_[wait].armed = false;
}

qint64 FreshEvidence::waitedMs(int wait) const { return armed(wait) ? host_.nowMs() - waits_[wait].since : 0; }

int FreshEvidence::stale(int wait)
{
    if (!valid(wait)) return 0;
    takeFrames();
    const FreshWait& w = waits_[wait];
    int stale = 0;
    for (int c = 0; c < cameras(); ++c)
        if (!freshSince(c, w.mark[c], w.freshAfter)) stale |= 1 << c;
    return stale;
}

FreshEvidence::Outcome FreshEvidence::await(int wait)
{
    if (!valid(wait)) return {true, 0};
    if (!armed(wait)) arm(wait, host_.nowMs());
    const int s = stale(wait);
    const bool settled = !s || waitedMs(wait) >= kFreshWaitMs;
    if (settled) disarm(wait);
    return {settled, s};
}

void FreshEvidence::markStop()
{
    takeFrames();
    std::copy(frames_, frames_ + 8, stopMark_);
    stopSince_ = host_.nowMs();
}

bool FreshEvidence::freshSinceStop(int camera) const
{
    if (camera < 0 || camera >= 8) return false;
    return freshSince(camera, stopMark_[camera], stopSince_);
}

bool FreshEvidence::firstReport(int camera)
{
    if (camera < 0 || camera >= 8 || (reported_ & (1 << camera))) return false;
    reported_ |= 1 << camera;
    return true;
}

bool FreshEvidence::lookWaiting() const
{
    return lookArmed_ && armed(1) && host_.timerActive(CyclePass0 + 1);
}

bool FreshEvidence::lateLookMayWait(qint64 now)
{
    if (!lateLooksSince_) lateLooksSince_ = std::max<qint64>(1, now);
    return now - lateLooksSince_ < kStaleLooksAlarmMs;
}
