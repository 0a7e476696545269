// The station clock read from many threads at once (camera intake, IO thread, run cycle) while a
// test installs and removes clocks of its own: every reading comes from the monotonic clock or
// from an installed one, whole, and the monotonic clock never runs back. Run under the thread
// sanitizer too (scripts/tsan.sh).
#include "platform/stationclock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

constexpr qint64 kFake = qint64(1) << 50;  // far from any monotonic reading

TEST(StationClock, ReadersSeeWholeClocksWhileTheyAreSwapped)
{
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0}, backwards{0}, sawFake{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 4; ++i)
        readers.emplace_back([&] {
            qint64 lastReal = 0;
            while (!stop.load()) {
                const qint64 t = stationClock::nowMs();
                if (t >= kFake) {
                    // An installed clock: one of the values it was given, nothing torn.
                    if (t > kFake + 1000 || (t - kFake) % 7 != 0) ++bad;
                    ++sawFake;
                } else {
                    if (t < lastReal) ++backwards;
                    lastReal = t;
                }
            }
        });
    for (int k = 0; k < 1000; ++k) {
        const qint64 v = kFake + 7 * (k % 100);
        stationClock::setSource([v] { return v; });
        if (k % 3 == 0) stationClock::setSource({});
    }
    // Every reader has had its chance at an installed clock before the test ends.
    stationClock::setSource([] { return kFake; });
    for (int spins = 0; sawFake.load() < 4 && spins < 100000000; ++spins) std::this_thread::yield();
    stationClock::setSource({});
    stop = true;
    for (std::thread& t : readers) t.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_EQ(backwards.load(), 0);
    EXPECT_GE(sawFake.load(), 1);
    const qint64 a = stationClock::nowMs(), b = stationClock::nowMs();
    EXPECT_LT(a, kFake) << "removed: the monotonic clock again";
    EXPECT_LE(a, b);
}

}  // namespace
