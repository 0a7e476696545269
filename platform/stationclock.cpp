#include "platform/stationclock.h"

#include <QDateTime>

#include <chrono>
#include <mutex>

namespace {
std::mutex& sourceMutex()
{
    static std::mutex m;
    return m;
}
std::function<qint64()>& source()
{
    static std::function<qint64()> s;
    return s;
}
qint64 monotonicMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
}  // namespace

qint64 stationClock::nowMs()
{
    std::lock_guard<std::mutex> lock(sourceMutex());
    return source() ? source()() : monotonicMs();
}

qint64 stationClock::fromWallMs(qint64 wallMs)
{
    // How long ago it was by the wall clock, taken back from now on this one.
    return nowMs() - (QDateTime::currentMSecsSinceEpoch() - wallMs);
}

void stationClock::setSource(std::function<qint64()> s)
{
    std::lock_guard<std::mutex> lock(sourceMutex());
    source() = std::move(s);
}
