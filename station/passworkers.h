#pragma once
// The threads a detection pass runs its cameras on: made once and kept, one camera each, every one
// run ahead of ordinary work (RealTimeSection) from before it is woken until the pass is joined.
//
// Why the window's thread raises and lowers them, not the workers themselves: on a machine whose
// cores are busy, a thread that has just given up real-time priority can wait hundreds of
// milliseconds for a core again. A worker that lowered itself before saying it was done, or the
// window's thread lowering itself after judging a camera, held the result word back that long; and
// a worker woken at the ordinary priority waited behind other programs before it began. Here a
// worker is real-time when it is woken and when it says it is done, and is lowered only while it
// sleeps; the window's thread judges no camera itself and only waits, and it is lowered (ThreadLead)
// only after the result word is out.
#include <pthread.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class PassWorkers {
public:
    PassWorkers() = default;
    ~PassWorkers();
    PassWorkers(const PassWorkers&) = delete;
    PassWorkers& operator=(const PassWorkers&) = delete;

    // Runs job(0) ... job(count - 1) side by side, each on a worker of its own, and returns when
    // every one has returned.
    void run(int count, const std::function<void(int)>& job);
    int threads() const { return int(workers_.size()); }

private:
    struct Worker {
        std::thread thread;
        std::mutex mutex;
        std::condition_variable wake;
        const std::function<void(int)>* job = nullptr;
        int index = 0;
        bool quit = false;
    };
    void serve(Worker& w);

    std::vector<std::unique_ptr<Worker>> workers_;
    std::mutex doneMutex_;
    std::condition_variable allDone_;
    int running_ = 0;
};

class RealTimeSection;

// The window's thread runs ahead of ordinary work from the board's report of a changed input until
// no pass is pending any more: the tick that takes the edge, a delay's steps, the wait for fresh
// pictures and the pass with its result word. On a busy machine each of those otherwise waited for
// a core behind other programs, and a pass's delay and its result stretched with their load. The
// IO thread raises it, the window lowers itself once its pass is done; where the system refuses,
// the window runs as before.
class ThreadLead {
public:
    ThreadLead();
    ~ThreadLead();
    ThreadLead(const ThreadLead&) = delete;
    ThreadLead& operator=(const ThreadLead&) = delete;

    void setThread(pthread_t thread);  // the thread raised from now on
    void raise();                      // from any thread; a raised thread stays as it is
    void lower();                      // gives the thread its own policy back
    bool raised() const;

private:
    mutable std::mutex mutex_;
    bool hasThread_ = false;
    pthread_t thread_{};
    std::unique_ptr<RealTimeSection> section_;
};

// The station window's thread's lead (set by startIoThread()).
ThreadLead& windowLead();
