#include "camera/capturestamp.h"

#include <algorithm>
#include <cmath>

namespace {
thread_local qint64 tHandingOver = 0;
// How fast the offset may grow towards later frames: a camera clock a little slow (crystals are
// off by up to a few in ten thousand) is followed, while a frame held up seconds on its way moves
// it by less than a millisecond.
constexpr double kDriftPerMs = 0.001;

// A capture on the station's clock where it can be true, else 0.
qint64 placed(qint64 capturedMs, qint64 arrivalMs)
{
    return capturedMs > arrivalMs || capturedMs < arrivalMs - captureStamp::kOldestMs ? 0 : capturedMs;
}
}  // namespace

qint64 captureStamp::judged(qint64 cameraMs, qint64 arrivalMs)
{
    return cameraMs <= 0 ? arrivalMs : placed(cameraMs, arrivalMs);
}

qint64 captureStamp::handingOver() { return tHandingOver; }

captureStamp::Handover::Handover(qint64 capturedMs) : previous_(tHandingOver) { tHandingOver = capturedMs; }

captureStamp::Handover::~Handover() { tHandingOver = previous_; }

qint64 CameraClockSync::fromTicks(quint32 ticks, int ticksPerMs, qint64 arrivalMs)
{
    if (ticks == 0 || ticksPerMs < 1) return arrivalMs;
    if (ticksKnown_ && ticks < lastTicks_) {
        // Round the top only from near it to near 0; any other step back leaves the count where
        // it is, and the clock below sees a stamp earlier than the last.
        const quint64 across = (quint64(1) << 32) - lastTicks_ + ticks;
        if (across <= quint64(kWrapWithinMs) * quint64(ticksPerMs)) wraps_ += quint64(1) << 32;
    }
    ticksKnown_ = true;
    lastTicks_ = ticks;
    return toStation(qint64((wraps_ + ticks) / quint64(ticksPerMs)), arrivalMs);
}

void CameraClockSync::learn(qint64 cameraMs, qint64 arrivalMs)
{
    known_ = true;
    offset_ = double(arrivalMs - cameraMs);
    lastCameraMs_ = cameraMs;
}

qint64 CameraClockSync::toStation(qint64 cameraMs, qint64 arrivalMs)
{
    const double candidate = double(arrivalMs - cameraMs);
    if (!known_) {
        learn(cameraMs, arrivalMs);
        return arrivalMs;
    }
    if (cameraMs < lastCameraMs_ || candidate < offset_ - double(kAheadMs)) {
        learn(cameraMs, arrivalMs);
        return 0;
    }
    if (candidate < offset_) offset_ = candidate;
    else offset_ = std::min(candidate, offset_ + double(cameraMs - lastCameraMs_) * kDriftPerMs);
    lastCameraMs_ = cameraMs;
    return placed(qint64(std::floor(double(cameraMs) + offset_)), arrivalMs);
}
