// Two threads calling request on one client at the same time: no deadlock, and every reply is
// paired with its own request. ME_NET_STRESS_SECONDS sets how long (2 s by default; the thread
// sanitizer run uses 60).
#include "net/tcpreactor.h"
#include "tests/net/nettestutil.h"
#include "tests/support/eventwait.h"
#include "tools/netcam/simnetcam.h"

#include <QElapsedTimer>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>

TEST(ReactorStress, TwoThreadsRequestingConcurrently)
{
    const int seconds = qEnvironmentVariableIsSet("ME_NET_STRESS_SECONDS")
                            ? qEnvironmentVariableIntValue("ME_NET_STRESS_SECONDS")
                            : 2;
    SimNetCamera cam;
    const QHostAddress addr("127.0.0.8");
    ASSERT_TRUE(cam.start(addr, 10401));
    KDZC::TcpCliReactor client;
    ASSERT_TRUE(client.start(addr, 10401));

    std::atomic<int> done{0}, failed{0}, mismatched{0};
    auto worker = [&](int who) {
        // The seconds on a LoadClock: on a busy machine the same work takes longer.
        const LoadClock t;
        for (int n = 0; !t.hasPassed(seconds * 1000); ++n) {
            CTask_FormData req;
            req.path = "/kivo2/camera/setparams";
            req.body.insert("body", QVariant::fromValue(QJsonObject{{"who", who}, {"n", n}}));
            CTask_FormData resp;
            if (!client.request(req, resp, loadScaledMs(5000))) {
                ++failed;
                continue;
            }
            const QJsonObject result =
                resp.body.value("body").value<QJsonObject>().value("result").toObject();
            if (resp.taskId != req.taskId || result.value("who").toInt() != who || result.value("n").toInt() != n)
                ++mismatched;
            ++done;
        }
    };
    std::unique_ptr<QThread> a(QThread::create(worker, 1)), b(QThread::create(worker, 2));
    a->start();
    b->start();
    // The camera answers from this thread's event loop.
    EXPECT_TRUE(waitUntil([&] { return a->isFinished() && b->isFinished(); }, (seconds + 20) * 1000));
    EXPECT_EQ(failed.load(), 0);
    EXPECT_EQ(mismatched.load(), 0);
    EXPECT_GT(done.load(), 10);
    std::printf("requests paired: %d\n", done.load());
}
