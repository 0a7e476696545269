#pragma once
// The station's one clock for the run cycle: milliseconds that only go forward, whatever the
// operator or a time server does to the wall clock. Input edges, pass delays and the capture time
// of every camera frame are read on it, so a frame can be judged against the edge that started
// its pass. Tests that run the cycle on a clock of their own put it here too.
#include <QtGlobal>

#include <functional>

namespace stationClock {
qint64 nowMs();
// A wall-clock time (ms since 1970, as a peer or the transport records it) on this clock.
qint64 fromWallMs(qint64 wallMs);
// Tests: the clock reads `source` from now on; empty: the monotonic clock again.
void setSource(std::function<qint64()> source);
}  // namespace stationClock
