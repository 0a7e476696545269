// The threads a detection pass runs its cameras on: every camera's job once, each on a worker of
// its own, the workers real-time while the pass runs and back at their own policy and nice value
// when it returns, the calling (window's) thread never real-time.
#include "station/passworkers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cerrno>
#include <mutex>
#include <set>
#include <thread>

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

pid_t threadId() { return pid_t(syscall(SYS_gettid)); }

struct Seen {
    pid_t tid = 0;
    int policy = -1;
    int priority = -1;
    int callerPolicy = -1;
    int othersDoneAtEnd = 0;
};

TEST(PassWorkers, EachCameraRunsAheadOnAWorkerOfItsOwnAndTheWorkersAreLoweredWhenThePassIsJoined)
{
    // Run on a thread of its own with a nice value of its own, as the window's thread has one.
    std::thread caller([] {
        const pid_t me = threadId();
        ASSERT_EQ(setpriority(PRIO_PROCESS, id_t(me), 5), 0);
        PassWorkers workers;
        for (const int cameras : {8, 3, 8, 1}) {
            SCOPED_TRACE(cameras);
            Seen seen[8];
            std::atomic<int> started{0}, finished{0};
            workers.run(cameras, [&](int c) {
                ++started;
                Seen& s = seen[c];
                s.tid = threadId();
                sched_param p{};
                s.policy = sched_getscheduler(0);
                sched_getparam(0, &p);
                s.priority = p.sched_priority;
                s.callerPolicy = sched_getscheduler(me);
                // The last camera to start waits until every other one is done: the join must wait
                // for the slowest.
                if (c == cameras - 1)
                    for (int i = 0; i < 100000 && finished.load() < cameras - 1; ++i) usleep(100);
                s.othersDoneAtEnd = finished.load();
                ++finished;
            });
            EXPECT_EQ(finished.load(), cameras) << "the pass returned before every camera was done";
            EXPECT_EQ(started.load(), cameras);
            std::set<pid_t> threads;
            for (int c = 0; c < cameras; ++c) {
                SCOPED_TRACE(c);
                threads.insert(seen[c].tid);
                EXPECT_NE(seen[c].tid, me) << "the window's thread only waits";
                EXPECT_EQ(seen[c].policy, SCHED_RR) << "a camera's job runs ahead of ordinary work";
                EXPECT_EQ(seen[c].priority, 1) << "below the IO board's poll";
                EXPECT_EQ(seen[c].callerPolicy, SCHED_OTHER) << "the window's thread is never real-time";
                // Back at its own policy and nice value before the pass returns.
                EXPECT_EQ(sched_getscheduler(seen[c].tid), SCHED_OTHER);
                errno = 0;
                EXPECT_EQ(getpriority(PRIO_PROCESS, id_t(seen[c].tid)), 5);
            }
            EXPECT_EQ(int(threads.size()), cameras) << "the cameras of a pass run side by side";
            EXPECT_EQ(seen[cameras - 1].othersDoneAtEnd, cameras - 1);
            EXPECT_LE(workers.threads(), 8) << "threads are made once and kept";
        }
        EXPECT_EQ(sched_getscheduler(0), SCHED_OTHER);
    });
    caller.join();
}

// The window's thread is raised from the IO thread when the board reports a change and lowered by
// itself when its pass is done: raised once however often the board reports, back at its own
// policy and nice value after one lowering, and nothing raised before the thread is named.
TEST(ThreadLead, TheWindowRunsAheadFromTheBoardsReportUntilItLowersItself)
{
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    pid_t tid = 0;
    std::thread window([&] {
        setpriority(PRIO_PROCESS, id_t(threadId()), 4);
        std::unique_lock<std::mutex> lock(m);
        tid = threadId();
        cv.notify_all();
        cv.wait(lock, [&] { return done; });
    });
    {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return tid != 0; });
    }
    ThreadLead lead;
    lead.raise();
    EXPECT_FALSE(lead.raised()) << "no thread named yet";
    lead.setThread(window.native_handle());
    std::thread io([&] {
        lead.raise();
        lead.raise();  // the board reports again before the window's tick
    });
    io.join();
    EXPECT_TRUE(lead.raised()) << "the fence runs tests as root: real-time is allowed";
    EXPECT_EQ(sched_getscheduler(tid), SCHED_RR);
    lead.lower();
    EXPECT_FALSE(lead.raised());
    EXPECT_EQ(sched_getscheduler(tid), SCHED_OTHER) << "one lowering ends the lead, however often it was raised";
    EXPECT_EQ(getpriority(PRIO_PROCESS, id_t(tid)), 4) << "its nice value kept";
    lead.lower();
    EXPECT_EQ(sched_getscheduler(tid), SCHED_OTHER);
    lead.raise();
    EXPECT_EQ(sched_getscheduler(tid), SCHED_RR) << "the next report raises it again";
    lead.setThread(window.native_handle());
    EXPECT_EQ(sched_getscheduler(tid), SCHED_OTHER) << "naming a thread ends the lead of the one before";
    {
        std::lock_guard<std::mutex> lock(m);
        done = true;
    }
    cv.notify_all();
    window.join();
}

}  // namespace
