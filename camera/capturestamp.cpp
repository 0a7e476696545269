#include "camera/capturestamp.h"

namespace {
thread_local qint64 tHandingOver = 0;
// Longer than a pass waits for a fresh frame: a live camera's frames are not that late.
constexpr qint64 kBehindMs = 2000;
constexpr int kBehindFrames = 3;
}  // namespace

qint64 captureStamp::judged(qint64 cameraMs, qint64 firstByteMs)
{
    if (cameraMs <= 0 || cameraMs > firstByteMs || cameraMs < firstByteMs - kOldestMs) return firstByteMs;
    return cameraMs;
}

qint64 captureStamp::handingOver() { return tHandingOver; }

captureStamp::Handover::Handover(qint64 capturedMs) : previous_(tHandingOver) { tHandingOver = capturedMs; }

captureStamp::Handover::~Handover() { tHandingOver = previous_; }

qint64 CameraClockSync::toStation(qint64 cameraMs, qint64 arrivalMs)
{
    const qint64 candidate = arrivalMs - cameraMs;
    behind_ = known_ && candidate - offset_ > kBehindMs ? behind_ + 1 : 0;
    // A smaller offset is a frame that came quicker; larger ones, frame after frame, a clock that
    // went back.
    if (!known_ || candidate < offset_ || behind_ >= kBehindFrames) {
        offset_ = candidate;
        known_ = true;
        behind_ = 0;
    }
    return captureStamp::judged(cameraMs + offset_, arrivalMs);
}
