#include "camera/newestframe.h"
#include "tests/support/scriptedcamera.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {
// How long the torn-frame race runs; CAMERA_RACE_MS shortens or lengthens it.
int raceMs()
{
    bool ok = false;
    const int v = qEnvironmentVariableIntValue("CAMERA_RACE_MS", &ok);
    return ok && v > 0 ? v : 10000;
}

// A grab thread: frame n has n in every byte and was captured at 1000 + n, until it goes.
class Publisher {
public:
    Publisher(NewestFrame& frame, size_t bytes)
        : thread_([this, &frame, bytes] {
              std::vector<uchar> src(bytes);
              for (unsigned n = 1; !stop_.load(); ++n) {
                  std::fill(src.begin(), src.end(), static_cast<uchar>(n));
                  frame.publish(src.data(), qint64(1000 + static_cast<uchar>(n)));
              }
          })
    {
    }
    ~Publisher()
    {
        stop_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};
}

TEST(NewestFrame, ReaderNeverSeesATornFrame)
{
    // Every byte of frame n carries n, and so does its capture time: a frame mixed from two
    // publications has two values, and a time from another frame than the one taken differs.
    const size_t bytes = 640 * 480;
    NewestFrame frame;
    frame.resize(bytes);
    auto writer = std::make_unique<Publisher>(frame, bytes);
    std::vector<uchar> dst(bytes);
    long taken = 0, torn = 0, wrongTime = 0;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < raceMs()) {
        if (!frame.take(dst.data())) continue;
        ++taken;
        const uchar first = dst[0];
        if (frame.takenCapturedMs() != 1000 + first) ++wrongTime;
        for (size_t i = 1; i < bytes; i += 61)
            if (dst[i] != first) { ++torn; break; }
        if (dst[bytes - 1] != first) ++torn;
    }
    writer.reset();
    EXPECT_GT(taken, 0);
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(wrongTime, 0);
}

TEST(NewestFrame, AHeldFrameIsNeverWrittenByLaterPublications)
{
    // The reader keeps the last few frames it took, as the view and the engine do, and reads them
    // again while the writer goes on: a held frame must keep its bytes and its capture time.
    const size_t bytes = 256 * 1024;
    NewestFrame frame;
    frame.resize(bytes);
    auto writer = std::make_unique<Publisher>(frame, bytes);
    SharedFrame held[3];
    long taken = 0, changed = 0;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < raceMs() / 2) {
        SharedFrame f;
        if (!frame.take(f) || !f) continue;
        ++taken;
        if (frame.takenCapturedMs() != f->capturedMs) ++changed;
        held[taken % 3] = f;
        for (const SharedFrame& h : held) {
            if (!h) continue;
            const uchar first = h->data()[0];
            if (h->capturedMs != 1000 + first) ++changed;
            for (size_t i = 1; i < bytes; i += 4093)
                if (h->data()[i] != first) { ++changed; break; }
            if (h->data()[bytes - 1] != first) ++changed;
        }
    }
    writer.reset();
    EXPECT_GT(taken, 0);
    EXPECT_EQ(changed, 0);
    EXPECT_LT(frame.buffersMade(), 8) << "buffers come back to the pool once let go";
}

TEST(NewestFrame, NoNewFrameLeavesDestinationAndCountsZero)
{
    NewestFrame frame;
    frame.resize(16);
    std::vector<uchar> src(16, 7), dst(16, 0);
    int count = -1;
    EXPECT_FALSE(frame.take(dst.data()));
    EXPECT_FALSE(frame.framesSinceLastCall(count));
    EXPECT_EQ(count, 0);

    frame.publish(src.data(), 5);
    frame.publish(src.data(), 6);
    EXPECT_TRUE(frame.take(dst.data()));
    EXPECT_EQ(dst, src);
    EXPECT_EQ(frame.takenCapturedMs(), 6);

    std::vector<uchar> untouched(16, 0xAB);
    EXPECT_FALSE(frame.take(untouched.data()));
    EXPECT_EQ(untouched, std::vector<uchar>(16, 0xAB));

    EXPECT_TRUE(frame.framesSinceLastCall(count));
    EXPECT_EQ(count, 2);
    EXPECT_FALSE(frame.framesSinceLastCall(count));
    EXPECT_EQ(count, 0);
}

TEST(ScriptedCamera, PublishesQueuedFramesFromItsWriterThread)
{
    ScriptedCamera cam(QStringLiteral("scripted"), {}, 8, 4);
    std::vector<uchar> dst(32, 0);
    EXPECT_FALSE(cam.startCapture()) << "not open yet";
    ASSERT_TRUE(cam.openCamera());
    ASSERT_TRUE(cam.startCapture());
    cam.queueFrame(QByteArray(32, 'a'));
    cam.queueFrame(QByteArray(32, 'b'));
    cam.waitPublished();
    ASSERT_TRUE(cam.grabFrame(dst.data()));
    EXPECT_EQ(dst, std::vector<uchar>(32, 'b')) << "the newest frame wins";
    EXPECT_FALSE(cam.grabFrame(dst.data()));
    int count = 0;
    EXPECT_TRUE(cam.framesSinceLastCall(count));
    EXPECT_EQ(count, 2);
    cam.stopCapture();
}
