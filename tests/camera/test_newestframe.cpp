#include "camera/newestframe.h"
#include "tests/support/scriptedcamera.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <atomic>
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
}

TEST(NewestFrame, ReaderNeverSeesATornFrame)
{
    // Every byte of frame n carries n, and so does its capture time: a frame mixed from two
    // publications has two values, and a time from another frame than the one taken differs.
    const size_t bytes = 640 * 480;
    NewestFrame frame;
    frame.resize(bytes);
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        std::vector<uchar> src(bytes);
        for (unsigned n = 1; !stop.load(); ++n) {
            std::fill(src.begin(), src.end(), static_cast<uchar>(n));
            frame.publish(src.data(), qint64(1000 + static_cast<uchar>(n)));
        }
    });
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
    stop = true;
    writer.join();
    EXPECT_GT(taken, 0);
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(wrongTime, 0);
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
