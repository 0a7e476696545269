// The threads a detection pass runs its cameras on: every camera's job once, each on a worker of
// its own, the workers real-time while the pass runs and back at their own policy and nice value
// when it returns, the calling (window's) thread never real-time.
#include "station/passworkers.h"

#include <gtest/gtest.h>

#include <atomic>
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

}  // namespace
