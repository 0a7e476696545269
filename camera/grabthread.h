#pragma once
// The grab loop shared by the back-ends that fetch frames themselves: after a start-up pause the
// thread runs one pass, pauses, and again, while its run flag is set. Clearing the flag wakes any
// pause at once, so a stop never waits out a sleep.
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

class GrabThread : public QThread {
    Q_OBJECT
public:
    // `pass` runs on the thread; `startPauseMs` before the first pass, `passPauseMs` after each.
    GrabThread(QObject* parent, std::function<void()> pass, int startPauseMs, int passPauseMs);
    ~GrabThread() override;

    void setRunFlag(bool on);
    bool runFlag() const { return run_.load(); }
    // Starts a new run. A run that was told to stop but is still finishing is waited for first:
    // starting a running thread does nothing and would leave the camera without a grab loop.
    void restart();

    // Called on the thread once a run has decided to end, just before it returns (tests hold a
    // run there to restart the camera while it is still finishing).
    static void setRunEndingHook(std::function<void()> hook);

protected:
    void run() override;

private:
    // Sleeps up to `ms` unless the run flag is cleared first; false when it was.
    bool pause(int ms);

    std::function<void()> pass_;
    int startPauseMs_;
    int passPauseMs_;
    std::atomic<bool> run_{false};
    std::mutex wakeMutex_;
    std::condition_variable wake_;
};
