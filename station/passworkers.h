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
// sleeps; the window's thread never runs real-time and only waits.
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
