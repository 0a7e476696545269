// The Tav camera's picture thread against the simulated camera: the rate limit, the camera going
// away and coming back, empty pictures, the statistics line, and stopping and starting quickly.
#include "camera/tav/imagethread.h"
#include "tests/camera/tavtestutil.h"

#include <QCoreApplication>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <QElapsedTimer>
#include <QPointer>
#include <gtest/gtest.h>

namespace {
struct TavImages : ::testing::Test {
    SimTavCamera sim{"127.0.0.2"};
    LogCapture log;
    FrameSink sink;
    std::unique_ptr<TavCamera> cam;
    void SetUp() override
    {
        ASSERT_TRUE(sim.start());
        cam = std::make_unique<TavCamera>(entryFor("127.0.0.2"));
        cam->setFrameCallback(&FrameSink::callback, &sink);
    }
    void TearDown() override
    {
        // The thread's requests are answered from this thread: keep serving while it stops.
        if (cam)
            cam->imageThread()->setRunFlag(false);
        processEventsUntil([&] { return !cam || !cam->imageThread()->isRunning(); }, 3000);
        cam.reset();
    }
    bool framesReach(int n, int ms = 5000)
    {
        return processEventsUntil([&] { return sink.frames.load() >= n; }, ms);
    }
};
}  // namespace

TEST_F(TavImages, AtMostTwentyASecond)
{
    cam->startPlay();
    ASSERT_TRUE(framesReach(1));
    const int first = sink.frames;
    processEventsFor(2000);
    EXPECT_LE(sink.frames - first, 41);
    EXPECT_GE(sink.frames - first, 2);
    QMutexLocker lock(&sink.mutex);
    EXPECT_EQ(sink.last.size(), cv::Size(64, 48));
}

TEST_F(TavImages, CameraGoneAndBack)
{
    cam->startPlay();
    ASSERT_TRUE(framesReach(2));
    const int reconnects = ImageThread::reconnectCount();
    sim.pictures.stop();
    ASSERT_TRUE(processEventsUntil([&] { return log.count("image reconnect fail") >= 3; }, 5000));
    EXPECT_FALSE(cam->pictureLink());
    EXPECT_GE(ImageThread::reconnectCount() - reconnects, 3);
    EXPECT_EQ(cam->stopPlay(), -2);  // the link is down: the thread keeps trying
    EXPECT_TRUE(cam->imageThread()->runFlag());

    ASSERT_TRUE(sim.pictures.start(sim.address, TavCamera::kPicturePort));
    const int before = sink.frames;
    EXPECT_TRUE(framesReach(before + 3));
    EXPECT_TRUE(cam->pictureLink());
}

TEST_F(TavImages, EmptyPicturePartIsCountedAndReconnects)
{
    sim.pictures.faults.noPicture = true;
    cam->startPlay();
    const int empties = ImageThread::emptyPictureCount();
    const int reconnects = ImageThread::reconnectCount();
    ASSERT_TRUE(processEventsUntil([&] { return ImageThread::emptyPictureCount() - empties >= 3; }, 5000));
    EXPECT_EQ(sink.frames, 0);  // never a frame handed on without pixels
    EXPECT_GE(ImageThread::reconnectCount() - reconnects, 3);
    // Said in full up to the failure budget of a second.
    EXPECT_GE(log.count("****mat empty****"), std::min(3, ImageThread::kFailureLinesPerSecond));
    sim.pictures.faults.noPicture = false;
    EXPECT_TRUE(framesReach(2));
}

// A camera that drops the connection in the middle of every picture, or every connection at once,
// fails many times a second for as long as it likes: the failures cost a few lines a second (the
// rest counted once a second), and Qt has nothing to say about a connection that is gone (it said
// "device not open" for every read of a chunked answer cut off).
TEST_F(TavImages, LyingCamerasCostAFewLinesASecond)
{
    const struct {
        const char* name;
        std::function<void(SimNetCamera::Faults&)> lie;
    } rows[] = {
        {"drops each picture after 300 bytes",
         [](SimNetCamera::Faults& f) {
             f.rawWire = true;
             f.dropAfterBytes = 300;
         }},
        {"closes each connection at once", [](SimNetCamera::Faults& f) { f.closeOnAccept = true; }},
        {"drops each chunked picture after 5000 bytes",
         [](SimNetCamera::Faults& f) {
             f.rawWire = true;
             f.chunked = true;
             f.dropAfterBytes = 5000;
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        sim.pictures.stop();
        sim.pictures.faults = SimNetCamera::Faults();
        row.lie(sim.pictures.faults);
        ASSERT_TRUE(sim.pictures.start(sim.address, TavCamera::kPicturePort));
        log.clear();
        const int empties = ImageThread::emptyPictureCount(), reconnects = ImageThread::reconnectCount();
        QElapsedTimer t;
        t.start();
        cam->startPlay();
        ASSERT_TRUE(processEventsUntil([&] { return log.count("more failed pictures in the second before") >= 2; },
                                       30000))
            << ImageThread::emptyPictureCount() - empties << " failed pictures in " << t.elapsed() << " ms";
        cam->imageThread()->setRunFlag(false);
        processEventsUntil([&] { return !cam->imageThread()->isRunning(); }, 3000);
        const qint64 seconds = t.elapsed() / 1000 + 1;
        const int failures = std::max(ImageThread::emptyPictureCount() - empties, ImageThread::reconnectCount() - reconnects);
        const int lines = log.count("mat empty") + log.count("image reconnect fail") + log.count("failed pictures");
        std::printf("%s: %d failures in %lld s, %d log lines\n", row.name, failures, static_cast<long long>(seconds), lines);
        EXPECT_GT(failures, lines) << "a line for every failure";
        EXPECT_LE(lines, (ImageThread::kFailureLinesPerSecond + 1) * seconds + 1);
        EXPECT_EQ(log.count("device not open"), 0) << log.lines().join('\n').toStdString();
        EXPECT_EQ(sink.frames, 0);
    }
}

TEST_F(TavImages, StatisticsLineAtTheHundredthFrame)
{
    // A clock that moves 60 ms on every look: the gate opens at every check.
    std::atomic<qint64> fake{1000000};
    cam->imageThread()->setClock([&fake] { return fake += 60; });
    cam->startPlay();
    ASSERT_TRUE(framesReach(100, 20000));
    ASSERT_TRUE(processEventsUntil([&] { return log.count("recnt:") >= 1; }, 5000));
    QString line;
    for (const QString& l : log.lines())
        if (l.contains("recnt:"))
            line = l;
    EXPECT_TRUE(line.startsWith("100 ( 127.0.0.2 ) fps: ")) << line.toStdString();
    EXPECT_TRUE(line.contains(" (avg_ms: ")) << line.toStdString();
    EXPECT_TRUE(line.contains(" avg_times: ")) << line.toStdString();
    EXPECT_TRUE(line.contains(QString(" ) recnt: %1 nullimg: ").arg(ImageThread::reconnectCount())))
        << line.toStdString();
    EXPECT_EQ(log.count("recnt:"), 1);  // once, before the 100th frame's request
}

TEST_F(TavImages, QuickStopAndStartKeepsTheStream)
{
    cam->startPlay();
    ASSERT_TRUE(framesReach(2));
    // Restarts that land while the stopped loop is still winding down, at varying moments.
    for (int i = 0; i < 30; ++i) {
        ASSERT_EQ(cam->stopPlay(), 0);
        QThread::usleep(unsigned(i % 6) * 700);
        cam->startPlay();
        ASSERT_TRUE(processEventsUntil([&] { return cam->pictureLink(); }, 3000));
        processEventsFor(i % 3 * 20);
        ASSERT_TRUE(cam->imageThread()->isRunning()) << i;
    }
    const int before = sink.frames;
    EXPECT_TRUE(framesReach(before + 3));
}

TEST_F(TavImages, StopEndsWithinOneIteration)
{
    cam->startPlay();
    ASSERT_TRUE(framesReach(2));
    QElapsedTimer t;
    t.start();
    ASSERT_EQ(cam->stopPlay(), 0);
    ASSERT_TRUE(processEventsUntil([&] { return !cam->imageThread()->isRunning(); }, 3000));
    EXPECT_LT(t.elapsed(), 700);  // one picture request (500 ms) at most
}

TEST_F(TavImages, DestroyedWhileTheLoopIsBusy)
{
    // A receiver that holds the frame for longer than any fixed wait: the camera must still not
    // go away under the running loop.
    struct Slow {
        std::atomic<bool> inside{false};
        std::atomic<int> calls{0};
        static void callback(cv::Mat, void* user)
        {
            auto* s = static_cast<Slow*>(user);
            ++s->calls;
            s->inside = true;
            QThread::msleep(1300);
            s->inside = false;
        }
    } slow;
    cam->setFrameCallback(&Slow::callback, &slow);
    cam->startPlay();
    ASSERT_TRUE(processEventsUntil([&] { return slow.inside.load(); }, 5000));
    QPointer<QThread> thread(cam->imageThread());
    cam.reset();  // waits for the loop; the thread object goes through the event loop
    EXPECT_FALSE(slow.inside);
    EXPECT_EQ(slow.calls, 1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(thread.isNull());
}
