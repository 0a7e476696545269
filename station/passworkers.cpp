/*
 * Keeps worker threads asleep between passes, wakes one per job and waits until the last has
 * reported back; it also raises and lowers the priority of one chosen thread. Each worker has its
 * own mutex for its job slot, while the count of unfinished jobs is shared under another.
 */
#include "station/passworkers.h"

#include "app/systemutils.h"


PassWorkers::~PassWorkers()
{
    // Every worker is told to quit before the first join, so they wind down side by side.
    for (auto& w : workers_) {
        {
            std::lock_guard<std::mutex> lock(w->mutex);
            w->quit = true;
        }
        w->wake.notify_one();
    }
    for (auto& w : workers_) w->thread.join();
}

void PassWorkers::serve(Worker& w)
{
    for (;;) {
        const std::function<void(int)>* job;
        int index;
        {
            std::unique_lock<std::mutex> lock(w.mutex);
            w.wake.wait(lock, [&] { return w.job || w.quit; });
            if (w.quit) return;
            job = w.job;
            index = w.index;
            // Emptied under the lock, or the next wait would find the same job and run it twice.
            w.job = nullptr;
        }
        (*job)(index);
        std::lock_guard<std::mutex> lock(doneMutex_);
        if (--running_ == 0) allDone_.notify_one();
    }
}

// Workers get only a pointer to `job`; it stays valid because this call waits for all of them. The
// shared count allows one run() at a time.
void PassWorkers::run(int count, const std::function<void(int)>& job)
{
    if (count <= 0) return;
    // Made by a thread at the ordinary priority, so they start with its nice value and policy.
    while (int(workers_.size()) < count) {
        workers_.push_back(std::make_unique<Worker>());
        Worker* w = workers_.back().get();
        w->thread = std::thread([this, w] { serve(*w); });
    }
    {
        std::lock_guard<std::mutex> lock(doneMutex_);
        // Set before the first wake: with 3 jobs a quick worker must count 3 down to 2, not start
        // from 0.
        running_ = count;
    }
    std::vector<std::unique_ptr<RealTimeSection>> ahead;
    ahead.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i) {
        Worker& w = *workers_[std::size_t(i)];
        ahead.push_back(std::make_unique<RealTimeSection>(w.thread.native_handle()));
        {
            std::lock_guard<std::mutex> lock(w.mutex);
            w.job = &job;
            w.index = i;
        }
        w.wake.notify_one();
    }
    std::unique_lock<std::mutex> lock(doneMutex_);
    allDone_.wait(lock, [&] { return running_ == 0; });
    // `ahead` ends here: each worker, asleep again, gets its own policy back.
}

ThreadLead::ThreadLead() = default;
ThreadLead::~ThreadLead() = default;

void ThreadLead::setThread(pthread_t thread)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // The old section belongs to the former thread, so it ends before the handle changes; the new
    // thread stays unraised until the next raise().
    section_.reset();
    thread_ = thread;
    hasThread_ = true;
}

void ThreadLead::raise()
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Raises do not add up: after two of them a single lower() is enough.
    if (hasThread_ && !section_) section_ = std::make_unique<RealTimeSection>(thread_);
}

void ThreadLead::lower()
{
    std::lock_guard<std::mutex> lock(mutex_);
    section_.reset();
}

bool ThreadLead::raised() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return section_ && section_->raised();
}

ThreadLead& windowLead()
{
    static ThreadLead lead;
    return lead;
}
