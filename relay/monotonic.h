#pragma once

#include <cstdint>
#include <ctime>

// Milliseconds that only go forward. The station's clock is set by the operator while the relay
// runs: every interval, frame slot and timeout of the relay is measured on this, never on the
// wall clock, or setting the clock back an hour would hold every frame for an hour.
inline int64_t monotonicMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}
