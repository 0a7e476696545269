#pragma once
// The hand-over of the newest frame between a driver's grab thread and the GUI thread. The grab
// thread publishes whole frames; the GUI thread takes the newest one on its run tick. Both sides
// copy under the driver's one mutex, so a reader never sees half of one frame and half of the next.
#include <mutex>
#include <QtGlobal>
#include <atomic>
#include <vector>

class NewestFrame {
public:
    // Sizes the buffer for frames of `bytes` bytes; the only allocation. Called when the camera
    // opens, before the grab thread runs; drops a frame that was waiting.
    void resize(size_t bytes);
    size_t frameBytes() const { return buffer_.size(); }

    // Grab thread: copies one whole frame of frameBytes() bytes in, with the time it was captured
    // on the station's clock (camera/capturestamp.h), counts it and flags it new.
    void publish(const uchar* frame, qint64 capturedMs);

    // GUI thread: when a frame arrived since the previous take, copies it (once) into `destination`,
    // clears the flag and returns true; otherwise touches nothing and returns false.
    bool take(uchar* destination);
    // When the frame the last successful take copied out was captured; 0 before the first.
    qint64 takenCapturedMs() const { return takenCapturedMs_; }

    // Watchdog: frames published since the previous call into `count`; true when any came.
    bool framesSinceLastCall(int& count);

private:
    std::mutex mutex_;  // a pthread mutex, so ThreadSanitizer sees the hand-over
    std::vector<uchar> buffer_;
    bool fresh_ = false;
    qint64 capturedMs_ = 0;       // of the frame in buffer_
    qint64 takenCapturedMs_ = 0;  // of the frame last taken (GUI thread only)
    // Written by the grab thread, read by the watchdog without the mutex: a stale read only
    // delays the watchdog by one second.
    std::atomic<quint64> produced_{0};
    quint64 seen_ = 0;
};
