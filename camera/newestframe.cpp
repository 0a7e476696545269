#include "camera/newestframe.h"

#include "camera/framearrival.h"

#include <cstring>

void NewestFrame::resize(size_t bytes)
{
    // The frame being written, the newest one, and the ones the view and the engine hold.
    pool_.resize(bytes, 4);
    SharedFrame dropped;
    std::lock_guard<std::mutex> lock(mutex_);
    dropped.swap(newest_);
    fresh_ = false;
}

void NewestFrame::publish(const uchar* frame, qint64 capturedMs)
{
    WritableFrame f = pool_.acquire();
    if (f) std::memcpy(f->data(), frame, f->size());
    publish(std::move(f), capturedMs);
}

void NewestFrame::publish(WritableFrame frame, qint64 capturedMs)
{
    SharedFrame replaced;  // let go outside the lock: it may go back to the pool
    if (frame) frame->capturedMs = capturedMs;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        replaced = std::move(newest_);
        newest_ = std::move(frame);
        capturedMs_ = capturedMs;
        fresh_ = true;
    }
    produced_.fetch_add(1, std::memory_order_relaxed);
    frameArrival::announce();
}

bool NewestFrame::take(SharedFrame& out)
{
    SharedFrame replaced;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!fresh_) return false;
        fresh_ = false;
        replaced = std::move(out);
        out = newest_;
        takenCapturedMs_ = capturedMs_;
    }
    return true;
}

bool NewestFrame::take(uchar* destination)
{
    SharedFrame f;
    if (!take(f)) return false;
    // Published frames are only read, so the copy needs no lock.
    if (f) std::memcpy(destination, f->data(), f->size());
    return true;
}

bool NewestFrame::framesSinceLastCall(int& count)
{
    const quint64 now = produced_.load(std::memory_order_relaxed);
    count = static_cast<int>(now - seen_);
    seen_ = now;
    return count > 0;
}
