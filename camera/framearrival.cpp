/*
 * Keeps one process-wide callback and calls it with the mutex held, so the callback must not
 * itself call setListener() or announce(), which would lock again.
 */
#include "camera/framearrival.h"

#include <mutex>

namespace {
std::mutex& listenerMutex()
{
    static std::mutex m;
    return m;
}
std::function<void()>& listener()
{
    static std::function<void()> l;
    return l;
}
}  // namespace

void frameArrival::setListener(std::function<void()> l)
{
    std::lock_guard<std::mutex> lock(listenerMutex());
    listener() = std::move(l);
}

void frameArrival::announce()
{
    std::lock_guard<std::mutex> lock(listenerMutex());
    if (listener()) listener()();
}
