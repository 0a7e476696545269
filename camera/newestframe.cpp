#include "camera/newestframe.h"

#include "camera/framearrival.h"

#include <cstring>

void NewestFrame::resize(size_t bytes)
{
    std::lock_guard<std::mutex> lock(mutex_);
    buffer_.assign(bytes, 0);
    fresh_ = false;
}

void NewestFrame::publish(const uchar* frame, qint64 capturedMs)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!buffer_.empty()) std::memcpy(buffer_.data(), frame, buffer_.size());
        capturedMs_ = capturedMs;
        fresh_ = true;
    }
    produced_.fetch_add(1, std::memory_order_relaxed);
    frameArrival::announce();
}

bool NewestFrame::take(uchar* destination)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!fresh_) return false;
    if (!buffer_.empty()) std::memcpy(destination, buffer_.data(), buffer_.size());
    takenCapturedMs_ = capturedMs_;
    fresh_ = false;
    return true;
}

bool NewestFrame::framesSinceLastCall(int& count)
{
    const quint64 now = produced_.load(std::memory_order_relaxed);
    count = static_cast<int>(now - seen_);
    seen_ = now;
    return count > 0;
}
