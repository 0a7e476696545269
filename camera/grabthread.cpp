/*
 * Runs a given pass repeatedly on its own thread, with pauses that a cleared run flag cuts short.
 */
#include "camera/grabthread.h"

#include <chrono>

namespace {
std::function<void()>& runEndingHook()
{
    static std::function<void()> hook;
    return hook;
}
}

GrabThread::GrabThread(QObject* parent, std::function<void()> pass, int startPauseMs, int passPauseMs)
    : QThread(parent), pass_(std::move(pass)), startPauseMs_(startPauseMs), passPauseMs_(passPauseMs)
{
}

GrabThread::~GrabThread()
{
    setRunFlag(false);
    wait();
}

void GrabThread::setRunEndingHook(std::function<void()> hook) { runEndingHook() = std::move(hook); }

void GrabThread::setRunFlag(bool on)
{
    {
        // Changed under the mutex so that the change cannot fall between pause() testing the flag
        // and going to sleep, where the wake-up would be lost.
        std::lock_guard<std::mutex> lock(wakeMutex_);
        run_ = on;
    }
    wake_.notify_all();
}

void GrabThread::restart()
{
    // Must come before the flag is set, or the old run would carry on instead of ending. That run
    // must already have been told to stop, else this wait does not return.
    wait();
    setRunFlag(true);
    start();
}

bool GrabThread::pause(int ms)
{
    std::unique_lock<std::mutex> lock(wakeMutex_);
    wake_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return !run_.load(); });
    return run_.load();
}

void GrabThread::run()
{
    // The camera needs a moment after play before its first frame; a stop in that time ends at once.
    if (pause(startPauseMs_)) {
        while (run_.load()) {
            pass_();
            if (!pause(passPauseMs_)) break;
        }
    }
    if (runEndingHook()) runEndingHook()();
}
