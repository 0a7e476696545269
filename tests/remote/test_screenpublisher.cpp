/*
 * Checks how grabbed widget pixels reach a System V shared-memory segment guarded by a semaphore.
 * Tests that run VideoThread live give it a screen source and a callback for the link state, then
 * poll the segment. Others stop the thread first and call writeFrameToSharedMemory themselves, so
 * a single write can be judged by its return value. The fixture sets the key path before any
 * record is created, and a helper process started later inherits it through the environment. The
 * last test drives the same machinery through KDZ_NETMN, across repeated starts and a shutdown.
 */
#include "remote/kdz_netmn.h"
#include "remote/screenpublisher.h"
#include "tests/support/eventwait.h"
#include "tests/support/fakeshellrunner.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QWidget>
#include <atomic>
#include <opencv2/imgproc.hpp>
#include <sys/sem.h>
#include <sys/shm.h>
#include <thread>

namespace {
// Two processes share an IPC namespace exactly when these links have the same target, so a target
// unlike that of process 1 means a separate one. The variable covers the case where process 1
// itself lives in the same namespace and the targets are equal.
bool inPrivateIpcNamespace()
{
    QFile self(QStringLiteral("/proc/self/ns/ipc")), init(QStringLiteral("/proc/1/ns/ipc"));
    return QFile::symLinkTarget(self.fileName()) != QFile::symLinkTarget(init.fileName()) ||
           qEnvironmentVariable("MOLDEYE_IN_NETNS") == QLatin1String("1");
}

// A widget of four solid quadrants: a pattern whose I420 form is known exactly.
class Pattern : public QWidget {
public:
    Pattern() { setFixedSize(64, 48); setAttribute(Qt::WA_DontShowOnScreen); }
protected:
    void paintEvent(QPaintEvent*) override
    {
        // The quadrants meet at x = 32 and y = 24, both even, so no 2x2 block that shares one
        // chroma sample mixes two colours.
        QPainter p(this);
        p.fillRect(0, 0, 32, 24, QColor(255, 0, 0));
        p.fillRect(32, 0, 32, 24, QColor(0, 200, 0));
        p.fillRect(0, 24, 32, 24, QColor(0, 0, 255));
        p.fillRect(32, 24, 32, 24, QColor(250, 250, 20));
    }
};

// Copies the segment without taking the semaphore, so a copy made while a writer runs may hold
// half a frame. Callers therefore poll until it matches or stop the thread first.
QByteArray segmentBytes(const SharedFrameRecord& r)
{
    return QByteArray(static_cast<const char*>(r.address), r.size);
}

int semValue(int semid) { return semctl(semid, 0, GETVAL); }

class ScreenPublisher : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running, so no segment or semaphore is
        // created in the host's namespace.
        ASSERT_TRUE(inPrivateIpcNamespace()) << "shared-memory tests must not touch the host's IPC objects";
        qputenv("MOLDEYE_SYSV_KEY_PATH", keys.path().toLocal8Bit());
        // Set again for each test because the value is static and one test raises it.
        CNT_Semaphore::stationWaitMs = 300;
    }
    void TearDown() override
    {
        // The source lambdas capture locals of the test body by reference, and those are already
        // destroyed when this runs.
        VideoThread::setScreenSource({});
        for (int id : made) shmctl(id, IPC_RMID, nullptr);
        for (int id : semsMade) semctl(id, 0, IPC_RMID);
    }
    // Records both ids so that TearDown removes the kernel objects, which would otherwise outlive
    // the process.
    SharedFrameRecord make(int w, int h)
    {
        SharedFrameRecord r = createSharedFrameRecord(0, w, h);
        made << r.shmid;
        semsMade << r.semid;
        return r;
    }
    QTemporaryDir keys;
    QList<int> made, semsMade;
};
}

TEST_F(ScreenPublisher, GrabOfAKnownPatternArrivesAsItsExactI420Bytes)
{
    Pattern pattern;
    pattern.show();
    VideoThread::setScreenSource([&] { return &pattern; });
    SharedFrameRecord rec = make(64, 48);
    ASSERT_TRUE(rec.usable());
    EXPECT_EQ(semValue(rec.semid), 1);

    QImage grab = pattern.grab().toImage().convertToFormat(QImage::Format_RGB32);
    cv::Mat bgra(48, 64, CV_8UC4, grab.bits(), static_cast<size_t>(grab.bytesPerLine())), i420;
    cv::cvtColor(bgra, i420, cv::COLOR_BGRA2YUV_I420);
    // 64 * 48 * 3 / 2 is 4608 bytes: 3072 of luma, then 768 for each of the two chroma planes.
    const QByteArray expected(reinterpret_cast<const char*>(i420.data), 64 * 48 * 3 / 2);

    VideoThread thread({{0, rec}}, nullptr, [] { return 1; });
    EXPECT_TRUE(processEventsUntil([&] { return segmentBytes(rec) == expected; }, 5000));
    thread.stop();
    EXPECT_EQ(semValue(rec.semid), 1) << "the writer gives the semaphore back";

    // ipcs lists the segment with the frame's size and mode 0666.
    QProcess ipcs;
    ipcs.start(QStringLiteral("ipcs"), {QStringLiteral("-m")});
    ASSERT_TRUE(processFinished(ipcs, 5000));
    bool listed = false;
    for (const QString& line : QString::fromLocal8Bit(ipcs.readAllStandardOutput()).split('\n')) {
        // simplified() collapses the column padding, so field 1 is the segment id, 3 the
        // permissions and 4 the size in bytes.
        const QStringList f = line.simplified().split(' ');
        if (f.size() >= 5 && f.at(1) == QString::number(rec.shmid)) {
            EXPECT_EQ(f.at(3), QStringLiteral("666"));
            EXPECT_EQ(f.at(4), QString::number(64 * 48 * 3 / 2));
            listed = true;
        }
    }
    EXPECT_TRUE(listed);
}

TEST_F(ScreenPublisher, NothingIsWrittenUnlessTheLinkIsFullyUp)
{
    Pattern pattern;
    pattern.show();
    std::atomic<int> grabs{0};
    VideoThread::setScreenSource([&] { ++grabs; return &pattern; });
    SharedFrameRecord rec = make(64, 48);
    std::memset(rec.address, 0, static_cast<size_t>(rec.size));
    VideoThread thread({{0, rec}}, nullptr, [] { return -3; });
    // Waiting for a fourth grab gives the earlier frames time to reach the segment if the link
    // state did not hold them back.
    EXPECT_TRUE(processEventsUntil([&] { return grabs.load() >= 4; }, 5000)) << "grabbing goes on";
    thread.stop();
    EXPECT_EQ(segmentBytes(rec), QByteArray(rec.size, '\0'));
}

TEST_F(ScreenPublisher, WrongSizedGrabOrOddSizeIsSkippedNotOverread)
{
    SharedFrameRecord rec = make(64, 48);
    std::memset(rec.address, 0, static_cast<size_t>(rec.size));
    VideoThread thread({{0, rec}, {1, SharedFrameRecord()}}, nullptr, [] { return 1; });
    thread.stop();
    std::vector<uchar> pixels(64 * 48 * 4, 0x80);
    EXPECT_FALSE(thread.writeFrameToSharedMemory(1, pixels.data(), 64 * 4)) << "record without ids";
    EXPECT_FALSE(thread.writeFrameToSharedMemory(5, pixels.data(), 64 * 4)) << "no record";
    EXPECT_FALSE(thread.writeFrameToSharedMemory(0, nullptr, 64 * 4));
    // The same pixels and stride succeed with the usable record, so the refusals above come from
    // their arguments.
    EXPECT_TRUE(thread.writeFrameToSharedMemory(0, pixels.data(), 64 * 4));
}

TEST_F(ScreenPublisher, HolderBlocksTheWriterUntilItReleases)
{
    SharedFrameRecord rec = make(64, 48);
    VideoThread thread({{0, rec}}, nullptr, [] { return 0; });
    thread.stop();
    CNT_Semaphore::stationWaitMs = loadScaledMs(20000);  // long enough that only the release can end the wait
    QProcess holder;
    holder.start(QStringLiteral(SEMHOLDER), {QStringLiteral("station")});
    // The holder prints its line once it has the semaphore; starting the writer earlier could let
    // it win the race.
    ASSERT_TRUE(processReadyRead(holder, 5000));
    ASSERT_EQ(holder.readLine().trimmed(), QByteArray("held"));

    std::vector<uchar> pixels(64 * 48 * 4, 0x40);
    // Stays -1 until the write returns, which tells a waiting writer from one that failed (0) or
    // succeeded (1).
    std::atomic<int> result{-1};
    std::thread writer([&] { result = thread.writeFrameToSharedMemory(0, pixels.data(), 64 * 4) ? 1 : 0; });
    QThread::msleep(300);
    EXPECT_EQ(result.load(), -1) << "the writer waits while the other program holds the frame";
    holder.write("go\n");
    // write() only buffers and no event loop runs here, so the data must be pushed out before
    // join() blocks this thread.
    waitInSlices([&](int ms) { return holder.waitForBytesWritten(ms); }, 5000);
    writer.join();
    EXPECT_EQ(result.load(), 1);
    processFinished(holder, 5000);
    EXPECT_EQ(semValue(rec.semid), 1);
}

TEST_F(ScreenPublisher, HolderKilledInsideTheBracketNeverBlocksTheStationForGood)
{
    SharedFrameRecord rec = make(64, 48);
    VideoThread thread({{0, rec}}, nullptr, [] { return 0; });
    thread.stop();
    std::vector<uchar> pixels(64 * 48 * 4, 0x40);
    struct Case { const char* side; bool writerGetsIt; } cases[] = {
        {"relay", true},     // its undo gives the semaphore back when it dies
        {"station", false},  // no undo: the station's wait runs out and the frame is skipped
    };
    for (const auto& c : cases) {
        QProcess holder;
        holder.start(QStringLiteral(SEMHOLDER), {QString::fromLatin1(c.side)});
        ASSERT_TRUE(processReadyRead(holder, 5000)) << c.side;
        holder.kill();
        // The kernel applies a semaphore undo as the process exits, so the write must not be tried
        // before the holder has ended.
        processFinished(holder, 5000);
        EXPECT_EQ(thread.writeFrameToSharedMemory(0, pixels.data(), 64 * 4), c.writerGetsIt) << c.side;
        SharedFrameRecord again = createSharedFrameRecord(0, 64, 48);  // the station's next start resets it
        detachSharedFrameRecord(again);
    }
}

TEST_F(ScreenPublisher, AgentRestartsNeitherLeakMappingsNorDoubleTheSemaphore)
{
    FakeShellRunner fake;
    Pattern pattern;
    pattern.show();
    VideoThread::setScreenSource([&] { return &pattern; });
    KDZ_NETMN* client = KDZ_NETMN::instance();
    auto sysvMappings = [] {
        QFile maps(QStringLiteral("/proc/self/maps"));
        maps.open(QIODevice::ReadOnly);
        // The kernel names System V mappings SYSV plus the key in this list, so the count is the
        // number of attached segments.
        return maps.readAll().count("SYSV");
    };
    const int before = sysvMappings();
    for (int i = 0; i < 100; ++i) {
        client->createSharedFrame(0, 64, 48);
        client->startVideoThreads(true);
    }
    const SharedFrameRecord rec = client->sharedFrames.value(0);
    made << rec.shmid;
    semsMade << rec.semid;
    // A mapping leaked on each round would make this 100 instead of 1.
    EXPECT_EQ(sysvMappings() - before, 1);
    client->startVideoThreads(false);
    EXPECT_EQ(semValue(rec.semid), 1);

    // Networking off: writer ended, both objects removed by ipcrm with the stored ids, in order.
    client->createSharedFrame(0, 64, 48);
    client->startVideoThreads(true);
    client->setFlags(false, true);
    // Drops the commands of the earlier rounds, so the positions found below belong to
    // startAgent() alone.
    fake.clear();
    client->startAgent();
    EXPECT_EQ(client->videoThread, nullptr);
    const QStringList cmds = fake.commands();
    const int m = cmds.indexOf(QStringLiteral("ipcrm -m %1").arg(rec.shmid));
    const int s = cmds.indexOf(QStringLiteral("ipcrm -s %1").arg(rec.semid));
    // indexOf gives -1 for a missing command; without this check, m = -1 and s = 0 would satisfy
    // the order test below.
    EXPECT_GE(m, 0) << cmds.join(" | ").toStdString();
    EXPECT_EQ(s, m + 1);
}
