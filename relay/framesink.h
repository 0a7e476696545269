#pragma once
// What the frame reader hands frames to. The shared-memory reader calls PostImgBuffer once per
// frame it sees, while it holds the station's frame semaphore; the sink copies what it keeps
// before returning, so the segment may change as soon as the call is back.
#include <cstdint>

// Layouts of a posted frame (the `type` argument). The relay posts I420 only.
enum RelayPixelType : char {
    PixelMono8 = 1, // w*h grey bytes
    PixelRgb24 = 2, // w*h*3 bytes, R G B, bottom row first
    PixelI420 = 3,  // w*h luma, then w*h/4 U, then w*h/4 V
    PixelNv12 = 4,  // w*h luma, then w*h/2 bytes of U,V pairs
};

class FrameSink {
public:
    virtual ~FrameSink() = default;
    // data: size bytes of one frame of the sink's width and height; ms: wall-clock milliseconds
    // when it was read. Returns 1 when the frame was kept, 0 when it was refused.
    virtual int PostImgBuffer(const char* data, int size, int64_t ms, char type) = 0;
};
