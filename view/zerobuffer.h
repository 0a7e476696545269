#pragma once
// A byte buffer that starts zeroed without being written: large blocks come from fresh pages that
// stay unmapped until first written, so a station with 8 views pays resident memory only for the
// frames, templates and queue entries it really uses. Moves, never copies.
#include <QtGlobal>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include <memory>

class ZeroBuffer {
public:
    ZeroBuffer() = default;
    explicit ZeroBuffer(std::size_t bytes) { allocate(bytes); }

    // Replaces the contents by `bytes` zero bytes; false (and empty) when the memory is not there.
    bool allocate(std::size_t bytes)
    {
        data_.reset(bytes ? static_cast<uchar*>(std::calloc(1, bytes)) : nullptr);
        size_ = data_ ? bytes : 0;
        return bytes == 0 || data_ != nullptr;
    }
    // Gives the memory back to the system and leaves the contents zero, keeping the buffer: the
    // next write maps fresh pages. For a buffer whose contents were handed on (a queued image
    // the writer has taken).
    void discard()
    {
        if (!data_) return;
        const std::uintptr_t page = 4096, begin = std::uintptr_t(data_.get()), end = begin + size_;
        const std::uintptr_t first = (begin + page - 1) & ~(page - 1), last = end & ~(page - 1);
        // Whole pages inside the block go back; the partial pages at its ends are cleared by hand.
        if (last > first && madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED) == 0) {
            std::memset(data_.get(), 0, first - begin);
            std::memset(reinterpret_cast<void*>(last), 0, end - last);
        } else {
            std::memset(data_.get(), 0, size_);
        }
    }
    void release()
    {
        data_.reset();
        size_ = 0;
    }

    uchar* data() { return data_.get(); }
    const uchar* data() const { return data_.get(); }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

private:
    struct Free {
        void operator()(uchar* p) const { std::free(p); }
    };
    std::unique_ptr<uchar, Free> data_;
    std::size_t size_ = 0;
};
