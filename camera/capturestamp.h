#pragma once
// When a camera took a frame, on the station's clock (platform/stationclock.h). The run cycle
// judges a pass only on frames taken after the pass was triggered, so the stamp must be the
// capture, never the moment the frame was complete or handed on: a picture a camera sent just
// before it died can finish arriving, or be taken by a busy station, long after the trigger.
// Where the camera's protocol carries its own time stamp that is the capture; otherwise the time
// the frame's first packet or byte arrived is the nearest the station can know.
#include <QtGlobal>

namespace captureStamp {

// A camera's own stamp, already on the station's clock, is believed only between this long before
// the frame's first byte and that first byte itself; outside it (a camera clock set wrong, or
// running ahead) the first byte's time stands.
constexpr qint64 kOldestMs = 10000;
// `cameraMs` <= 0: the camera gave no stamp.
qint64 judged(qint64 cameraMs, qint64 firstByteMs);

// The stamp of the frame the calling thread is handing on through a driver's frame callback, whose
// signature has no room for it; 0 when none. The grab thread sets it around the callback.
qint64 handingOver();
class Handover {
public:
    explicit Handover(qint64 capturedMs);
    ~Handover();
    Handover(const Handover&) = delete;
    Handover& operator=(const Handover&) = delete;

private:
    qint64 previous_;
};

}  // namespace captureStamp

// A camera whose stamps count on a clock of its own (from its power-on): the offset to the
// station's clock is learnt from the frames themselves. The least delay seen between a stamp and
// the frame's arrival is the best estimate, so the converted capture is never after the arrival.
// A camera that restarted its clock is learnt afresh: at once when its stamps run ahead, after a
// few frames in a row when they all look far older than they can be (one frame held up on the way
// must not teach a later capture).
class CameraClockSync {
public:
    qint64 toStation(qint64 cameraMs, qint64 arrivalMs);
    void reset() { known_ = false; }

private:
    bool known_ = false;
    qint64 offset_ = 0;  // station = camera + offset
    int behind_ = 0;     // frames in a row that looked older than the wait for fresh ones
};
