#include "camera/framepool.h"

#include <cstring>
#include <new>

FrameBytes::FrameBytes(std::size_t bytes) : bytes_(new (std::nothrow) uchar[bytes ? bytes : 1])
{
    if (!bytes_) return;
    size_ = bytes;
    // Written now, once: the pages are mapped here and not while a frame is taken.
    std::memset(bytes_.get(), 0, bytes);
}

struct FramePool::State {
    std::mutex mutex;  // a pthread mutex: the return of a buffer and its reuse are ordered for the sanitizer too
    std::size_t bytes = 0;
    quint64 generation = 0;
    int made = 0;
    std::vector<std::unique_ptr<FrameBytes>> free;
};

FramePool::FramePool() : state_(std::make_shared<State>()) {}

FramePool::~FramePool() = default;

void FramePool::resize(std::size_t bytes, int ready)
{
    std::vector<std::unique_ptr<FrameBytes>> made;
    for (int i = 0; i < ready && bytes; ++i) {
        auto f = std::make_unique<FrameBytes>(bytes);
        if (f->size() == bytes) made.push_back(std::move(f));
    }
    std::vector<std::unique_ptr<FrameBytes>> old;
    std::lock_guard<std::mutex> lock(state_->mutex);
    old.swap(state_->free);
    state_->free = std::move(made);
    state_->bytes = bytes;
    state_->made = int(state_->free.size());
    ++state_->generation;
}

std::size_t FramePool::frameBytes() const
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->bytes;
}

int FramePool::buffersMade() const
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->made;
}

WritableFrame FramePool::acquire()
{
    std::unique_ptr<FrameBytes> f;
    std::size_t bytes = 0;
    quint64 generation = 0;
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        bytes = state_->bytes;
        generation = state_->generation;
        if (!bytes) return nullptr;
        if (!state_->free.empty()) {
            f = std::move(state_->free.back());
            state_->free.pop_back();
        }
    }
    if (!f) {
        f = std::make_unique<FrameBytes>(bytes);
        if (f->size() != bytes) return nullptr;
        std::lock_guard<std::mutex> lock(state_->mutex);
        if (generation == state_->generation) ++state_->made;
    }
    f->capturedMs = 0;
    // The last holder gives the buffer back (from whichever thread lets it go); a buffer of an
    // earlier size, or of a pool that is gone, is freed instead.
    std::weak_ptr<State> home = state_;
    return WritableFrame(f.release(), [home, generation](FrameBytes* p) {
        std::unique_ptr<FrameBytes> back(p);
        if (std::shared_ptr<State> s = home.lock()) {
            std::lock_guard<std::mutex> lock(s->mutex);
            if (s->generation == generation) s->free.push_back(std::move(back));
        }
    });
}
