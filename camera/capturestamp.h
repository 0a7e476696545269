#pragma once
// When a camera took a frame, on the station's clock (platform/stationclock.h). The run cycle
// judges a pass only on frames taken after the pass was triggered, so the stamp must never be
// later than the capture: a picture a camera sent just before it died can finish arriving, or be
// taken by a busy station, long after the trigger. Where the camera's protocol carries its own
// time stamp that is the capture; otherwise the earliest moment the frame can show the mould (the
// first packet or byte of it, or the request it answers) is the nearest the station can know. A
// frame the station cannot place in time is stamped 0, which no pass takes as fresh.
#include <QtGlobal>

namespace captureStamp {

// A camera's own stamp, already on the station's clock, can be true only between this long before
// the frame arrived and its arrival. Outside it (a camera clock set wrong, running ahead, or a
// frame held up that long) the frame cannot be placed: 0. Never the arrival: the frame held up
// longest would then pass for the freshest.
constexpr qint64 kOldestMs = 10000;
// `cameraMs` <= 0: the camera gave no stamp, and the arrival is all the station knows.
qint64 judged(qint64 cameraMs, qint64 arrivalMs);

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
// the frame's arrival is the best estimate, so the converted capture is never after the arrival;
// a frame held up on the way keeps its true, older capture and teaches nothing. A stamp below the
// one before (other than the counter wrapping round) or one that runs ahead of every frame before
// is a clock that restarted or jumped, or a camera that lies: that frame is not placed, and the
// offset is learnt afresh from it on.
class CameraClockSync {
public:
    // How far apart a wrap of the counter may fall (the stamp before it near the top, the one
    // after near 0): a counter that goes back further has restarted.
    static constexpr qint64 kWrapWithinMs = 10 * 60 * 1000;
    // A frame that arrives this much sooner after its stamp than the quickest one before cannot
    // have been taken when its stamp says.
    static constexpr qint64 kAheadMs = 1000;

    // A stamp of a 32-bit counter of `ticksPerMs` steps to the millisecond that wraps to 0; 0: the
    // frame carries none, and its arrival stands.
    qint64 fromTicks(quint32 ticks, int ticksPerMs, qint64 arrivalMs);
    // A stamp in milliseconds of the camera's clock.
    qint64 toStation(qint64 cameraMs, qint64 arrivalMs);
    void reset() { *this = CameraClockSync(); }

private:
    void learn(qint64 cameraMs, qint64 arrivalMs);

    bool known_ = false;
    double offset_ = 0;      // station = camera + offset
    qint64 lastCameraMs_ = 0;
    bool ticksKnown_ = false;
    quint32 lastTicks_ = 0;
    quint64 wraps_ = 0;      // ticks the counter wrapped past
};
