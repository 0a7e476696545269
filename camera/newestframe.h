#pragma once
// The hand-over of the newest frame between a driver's grab thread and the GUI thread. The grab
// thread publishes whole frames into buffers of its pool that no reader holds; the GUI thread
// takes the newest one on its run tick, by reference. A frame once published is never written
// again while anyone holds it, so a reader never sees half of one frame and half of the next,
// and the engine's picture stays the one it was given however many frames follow.
#include "camera/framepool.h"

#include <QtGlobal>

#include <atomic>
#include <mutex>

class NewestFrame {
public:
    // Sizes the frames at `bytes` bytes and makes their buffers (the only allocation in a steady
    // run). Called when the camera opens, before the grab thread runs; drops a frame that was waiting.
    void resize(size_t bytes);
    size_t frameBytes() const { return pool_.frameBytes(); }

    // Grab thread: copies one whole frame of frameBytes() bytes into a free buffer, with the time
    // it was captured on the station's clock (camera/capturestamp.h), counts it and flags it new.
    void publish(const uchar* frame, qint64 capturedMs);
    // Grab thread, for a driver that writes the picture itself: a free buffer of frameBytes()
    // bytes (null when unsized), then handed in whole with publish(frame, capturedMs).
    WritableFrame freeBuffer() { return pool_.acquire(); }
    void publish(WritableFrame frame, qint64 capturedMs);

    // GUI thread: when a frame arrived since the previous take, hands it on (by reference, or
    // copied once into `destination`), clears the flag and returns true; otherwise touches
    // nothing and returns false.
    bool take(SharedFrame& out);
    bool take(uchar* destination);
    // When the frame the last successful take handed on was captured; 0 before the first.
    qint64 takenCapturedMs() const { return takenCapturedMs_; }

    // Watchdog: frames published since the previous call into `count`; true when any came.
    bool framesSinceLastCall(int& count);

    int buffersMade() const { return pool_.buffersMade(); }

private:
    FramePool pool_;
    std::mutex mutex_;  // a pthread mutex, so ThreadSanitizer sees the hand-over
    SharedFrame newest_;          // null when published unsized
    bool fresh_ = false;
    qint64 capturedMs_ = 0;       // of newest_
    qint64 takenCapturedMs_ = 0;  // of the frame last taken (GUI thread only)
    // Written by the grab thread, read by the watchdog without the mutex: a stale read only
    // delays the watchdog by one second.
    std::atomic<quint64> produced_{0};
    quint64 seen_ = 0;
};
