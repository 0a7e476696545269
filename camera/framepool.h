#pragma once
// Frames handed on by reference. A camera writes a picture into a buffer that nobody else holds;
// from then on the picture is only read: the view's display, the engine's pass and the held NG
// frames share the one buffer instead of copying it. A buffer goes back to its pool when the
// last holder lets go, so a camera can never write over a picture the engine or the screen is
// still reading. Buffers are made once, every page written at once, and reused: a frame touches
// no fresh pages.
#include <QtGlobal>

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

class FrameBytes {
public:
    explicit FrameBytes(std::size_t bytes);
    uchar* data() { return bytes_.get(); }
    const uchar* data() const { return bytes_.get(); }
    std::size_t size() const { return size_; }
    // When the picture was captured, on the station's clock (camera/capturestamp.h); 0 not known.
    qint64 capturedMs = 0;

private:
    std::unique_ptr<uchar[]> bytes_;
    std::size_t size_ = 0;
};

// A picture to read; whoever holds one keeps its bytes as they are.
using SharedFrame = std::shared_ptr<const FrameBytes>;
// A buffer to write one picture into, held by its writer alone until it is handed on.
using WritableFrame = std::shared_ptr<FrameBytes>;

class FramePool {
public:
    FramePool();
    ~FramePool();
    FramePool(const FramePool&) = delete;
    FramePool& operator=(const FramePool&) = delete;

    // Frames of `bytes` bytes from now on, `ready` of them made (and their pages written) now.
    // Frames of the former size still held stay valid and are freed when let go.
    void resize(std::size_t bytes, int ready);
    std::size_t frameBytes() const;

    // A buffer that no one else holds. One comes back when its last holder lets it go; when none
    // is free a new one is made and kept from then on. Null when the pool has no size or the
    // memory is not there.
    WritableFrame acquire();

    // Buffers made since the last resize (a figure for benchmarks: it stays flat in a steady run).
    int buffersMade() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};
