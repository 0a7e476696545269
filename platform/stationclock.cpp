#include "platform/stationclock.h"

#include <QDateTime>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

namespace {
// Read on every frame and every tick from several threads: a reader takes no lock. A source once
// installed stays alive to the end, as a reader may still be calling it when the next replaces it
// (only tests install one, a handful of times).
std::atomic<const std::function<qint64()>*> installed{nullptr};

std::mutex& installMutex()
{
    static std::mutex m;
    return m;
}
std::vector<std::unique_ptr<const std::function<qint64()>>>& everInstalled()
{
    static std::vector<std::unique_ptr<const std::function<qint64()>>> v;
    return v;
}

qint64 monotonicMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
}  // namespace

qint64 stationClock::nowMs()
{
    const std::function<qint64()>* s = installed.load(std::memory_order_acquire);
    return s ? (*s)() : monotonicMs();
}

qint64 stationClock::fromWallMs(qint64 wallMs)
{
    // How long ago it was by the wall clock, taken back from now on this one.
    return nowMs() - (QDateTime::currentMSecsSinceEpoch() - wallMs);
}

void stationClock::setSource(std::function<qint64()> s)
{
    std::lock_guard<std::mutex> lock(installMutex());
    if (!s) {
        installed.store(nullptr, std::memory_order_release);
        return;
    }
    everInstalled().push_back(std::make_unique<const std::function<qint64()>>(std::move(s)));
    installed.store(everInstalled().back().get(), std::memory_order_release);
}
