// The image writer: files named, kept and pruned per camera, pass and kind (read back with ls and
// file), the re-detected pair, the limits below 1 and 1, the production counters, the agent
// reports as the stand-in agent on loopback received them, and the thread's stop.
#include "app/stationport.h"
#include "platform/overrides.h"
#include "remote/kdz_netmn.h"
#include "tests/support/eventwait.h"
#include "tests/support/fakeshellrunner.h"
#include "tests/support/netnsrig.h"
#include "tests/support/standinagentprocess.h"
#include "tests/support/tempworkdir.h"
#include "view/failimagequeue.h"
#include "view/savefialimagethread.h"
#include "view/viewglobals.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

// Only standard output comes back, trimmed. The exit code and the error text are dropped, so a
// command that prints nothing to standard output shows up as an empty string in the comparison
// that follows.
QString run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    processFinished(p, 30000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}
// Sorts by the files' real modification times, not by the date in their names. SkipEmptyParts
// turns empty output into an empty list instead of a list holding one empty name.
QStringList lsNewestFirst(const QString& dir)
{
    return run(QStringLiteral("ls"), {QStringLiteral("-t"), dir}).split('\n', Qt::SkipEmptyParts);
}

// The two arguments of one report call, kept in call order so that a test can check both the
// contents and the sequence.
struct Report {
    QJsonObject info;
    QString path;
};

// Runs the writer synchronously against a real folder tree, with its clock, pauses and reports
// replaced. Cameras, passes and slots count from 0 here but from 1 in the folder names; slot 0 is
// the NG image and slot 1 the OK image.
class ImageWriter : public testing::Test {
protected:
    void SetUp() override
    {
        queue.allocateCamera(0, 64, 48, 2);
        queue.allocateCamera(1, 64, 48, 2);
        // Time moves only through pauses or when a test advances it, so the stamps in the file
        // names are predictable.
        writer.now = [this] { return clock; };
        // Records the pause and advances the clock instead of sleeping. Without the advance, the
        // two images of a re-detected pair would get the same second in their names.
        writer.pause = [this](int ms) {
            pauses << ms;
            clock = clock.addMSecs(ms);
        };
        writer.report = [this](const QJsonObject& info, const QString& path) { reports.push_back({info, path}); };
    }

    // The image goes in before its slot is marked pending. The limits are {NG, OK}, and the slot
    // decides which one applies. A failed ASSERT leaves only this helper, not the calling test.
    void queueImage(int camera, int pass, int slot, QColor colour, ImageLimits limits)
    {
        QImage img(64, 48, QImage::Format_RGB32);
        img.fill(colour);
        ASSERT_TRUE(queue.putImage(camera, pass, slot, img));
        queue.markPending(camera, pass, slot, limits);
    }
    // `n` older JPEG files, a minute apart, the newest last.
    static void oldFiles(const QString& dir, int n)
    {
        QDir().mkpath(dir);
        QImage img(8, 8, QImage::Format_RGB32);
        img.fill(Qt::blue);
        for (int i = 0; i < n; ++i) {
            const QString path = QStringLiteral("%1/old%2.jpg").arg(dir).arg(i);
            ASSERT_TRUE(img.save(path));
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            // The times lie in the past and are 60 s apart: old0 is an hour old, old6 is 54
            // minutes old. Distinct times fix the order in which files are pruned, and a file the
            // writer saves now is newer than these.
            f.setFileTime(QDateTime::currentDateTime().addSecs(-3600 + 60 * i), QFileDevice::FileModificationTime);
        }
    }

    TempWorkDir work;
    // Must stay declared before the writer, which takes its address on construction.
    FailImageQueue queue;
    FailImageWriter writer{&queue, 2};
    QDateTime clock{QDate(2025, 3, 1), QTime(8, 15, 30)};
    QList<int> pauses;
    std::vector<Report> reports;
};

TEST_F(ImageWriter, NgImagesAreNamedByTheirFirstNgRoiAndTheTime)
{
    queueImage(1, 1, 0, Qt::red, {5, 5});
    queue.noteNgRoi(1, 1, 2);
    // Queued second but reported first: the writer goes through the cameras by index, not in the
    // order of queueing.
    queueImage(0, 0, 0, Qt::red, {5, 5});  // no NG ROI recorded
    EXPECT_EQ(writer.writePending(), 2);
    const QString ng = QStringLiteral("alarmimage/camera2/detect2/NG/2_2025-03-01_08.15.30.jpg");
    ASSERT_TRUE(QFile::exists(ng));
    EXPECT_TRUE(QFile::exists(QStringLiteral("alarmimage/camera1/detect1/NG/2025-03-01_08.15.30.jpg")));
    const QString kind = run(QStringLiteral("file"), {ng});
    EXPECT_TRUE(kind.contains(QLatin1String("JPEG image data"))) << kind.toStdString();
    EXPECT_TRUE(kind.contains(QLatin1String("64x48"))) << kind.toStdString();
    // Writing the image also clears the recorded ROI, so a later image can't inherit the number.
    EXPECT_EQ(queue.ngRoi(1, 1), 0);
    EXPECT_FALSE(queue.pending(1, 1, 0));
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].info, QJsonObject({{"camera", 0}, {"detect", 0}, {"result", 0}}));
    EXPECT_EQ(reports[1].info, QJsonObject({{"camera", 1}, {"detect", 1}, {"result", 0}}));
    EXPECT_EQ(reports[1].path, QFileInfo(ng).absoluteFilePath());
    // One 200 ms pause follows each image, the last included. The second image is therefore
    // stamped at 30.2 s, which still reads 30 in its name.
    EXPECT_EQ(pauses, QList<int>({200, 200}));
    // Nothing pending: a pass writes nothing.
    EXPECT_EQ(writer.writePending(), 0);
    // A taken entry is blank and takes the next result.
    QImage entry;
    ASSERT_TRUE(queue.copyImage(1, 1, 0, entry));
    // The mask drops the alpha byte; the last pixel of the last row must be black too.
    EXPECT_EQ(entry.pixel(63, 47) & 0xFFFFFF, 0u);
    queueImage(1, 1, 0, Qt::yellow, {5, 5});
    clock = clock.addSecs(5);
    EXPECT_EQ(writer.writePending(), 1);
    // No ROI was noted this time, so the name has no number in front. The clock stood at 30.4 s
    // after two pauses, and 5 s more gives 35.
    const QImage second(QStringLiteral("alarmimage/camera2/detect2/NG/2025-03-01_08.15.35.jpg"));
    ASSERT_FALSE(second.isNull());
    // Thresholds, because JPEG is lossy. High green as well as red shows the new yellow picture
    // was saved, not the earlier red one.
    EXPECT_GT(qRed(second.pixel(32, 24)), 200);
    EXPECT_GT(qGreen(second.pixel(32, 24)), 200);
}

TEST_F(ImageWriter, AFolderIsPrunedToItsLimitBeforeTheNewImage)
{
    const QString dir = QStringLiteral("alarmimage/camera1/detect2/OK");
    oldFiles(dir, 7);
    queueImage(0, 1, 1, Qt::green, {5, 5});
    writer.writePending();
    // With a limit of 5, the seven old files are cut to four, old0 to old2 going first, and the
    // new image makes five.
    EXPECT_EQ(lsNewestFirst(dir), QStringList({"2025-03-01_08.15.30.jpg", "old6.jpg", "old5.jpg", "old4.jpg", "old3.jpg"}));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].info.value("result").toInt(), 1);
}

TEST_F(ImageWriter, AReDetectionWritesBothImagesAsNgOneSecondApartAndReportsTheOkOne)
{
    queueImage(0, 1, 0, Qt::red, {3, 3});
    queue.noteNgRoi(0, 1, 4);
    // With both slots of one camera and pass pending, the writer treats them as a re-detected
    // pair.
    queueImage(0, 1, 1, Qt::green, {3, 3});
    EXPECT_EQ(writer.writePending(), 2);
    EXPECT_EQ(lsNewestFirst(QStringLiteral("alarmimage/camera1/detect2/NG")),
              QStringList({"4_2025-03-01_08.15.31.jpg", "4_2025-03-01_08.15.30.jpg"}));
    EXPECT_FALSE(QDir(QStringLiteral("alarmimage/camera1/detect2/OK")).exists());
    // The 1000 ms pause separates the pair and moves the second name from 30 to 31; the usual 200
    // ms follows the second image.
    EXPECT_EQ(pauses, QList<int>({1000, 200}));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].info, QJsonObject({{"camera", 0}, {"detect", 1}, {"result", 1}}));
    EXPECT_TRUE(reports[0].path.endsWith(QLatin1String("/NG/4_2025-03-01_08.15.31.jpg")));
    EXPECT_EQ(queue.ngRoi(0, 1), 0);
}

TEST_F(ImageWriter, ALimitBelowOneWritesAndPrunesNothingAndALimitOfOneKeepsTheNewestOnly)
{
    const QString ngDir = QStringLiteral("alarmimage/camera1/detect1/NG");
    const QString okDir = QStringLiteral("alarmimage/camera1/detect1/OK");
    oldFiles(ngDir, 3);
    oldFiles(okDir, 3);
    queueImage(0, 0, 0, Qt::red, {0, 1});
    EXPECT_EQ(writer.writePending(), 0);
    EXPECT_EQ(lsNewestFirst(ngDir), QStringList({"old2.jpg", "old1.jpg", "old0.jpg"}));
    // The entry is still consumed, so a disabled kind doesn't stay pending and come round again on
    // each pass.
    EXPECT_FALSE(queue.pending(0, 0, 0));
    EXPECT_TRUE(reports.empty());

    // The same limits as before, but slot 1 uses the second value. A limit of 1 removes all three
    // old files before the new one is saved.
    queueImage(0, 0, 1, Qt::green, {0, 1});
    EXPECT_EQ(writer.writePending(), 1);
    EXPECT_EQ(lsNewestFirst(okDir), QStringList({"2025-03-01_08.15.30.jpg"}));
    queueImage(0, 0, 1, Qt::green, {0, -3});
    EXPECT_EQ(writer.writePending(), 0);
    EXPECT_EQ(lsNewestFirst(okDir), QStringList({"2025-03-01_08.15.30.jpg"}));
}

TEST_F(ImageWriter, TheThreadWritesWhatIsQueuedAndStopsAtOnceEvenWhilePausing)
{
    SaveFialImageThread thread(&queue, 2);
    // Atomic because the callback runs on the writer thread while the test thread polls the count.
    std::atomic<int> reported{0};
    // Set before start(), so the thread never runs while the callback is being replaced.
    thread.writer.report = [&](const QJsonObject&, const QString&) { ++reported; };
    thread.start();
    queueImage(1, 0, 1, Qt::green, {2, 2});
    ASSERT_TRUE(processEventsUntil([&] { return reported.load() == 1; }, 5000));
    EXPECT_EQ(QDir(QStringLiteral("alarmimage/camera2/detect1/OK")).entryList({"*.jpg"}).size(), 1);
    queueImage(1, 0, 0, Qt::red, {2, 2});
    queueImage(1, 0, 1, Qt::green, {2, 2});  // the pair: a 1000 ms pause after the first
    ASSERT_TRUE(processEventsUntil([&] { return QDir(QStringLiteral("alarmimage/camera2/detect1/NG")).entryList({"*.jpg"}).size() >= 1; }, 5000));
    QElapsedTimer t;
    t.start();
    thread.stop();
    // stop() must return only after the thread has ended, not merely ask it to end.
    EXPECT_TRUE(thread.isFinished());
    EXPECT_LT(t.elapsed(), 900);  // well inside the 1000 ms pause it interrupts
}

// Through the agent client, as the station wires it: the stand-in agent logs what arrived.
TEST(ImageWriterAgent, WrittenImagesReachTheAgentAsAlarmPictures)
{
    QString why;
    ASSERT_TRUE(netnsrig::inPrivateNamespace(&why)) << why.toStdString();
    TempWorkDir work;
    QDir().mkpath(QStringLiteral("cnt_net"));
    work.write(QStringLiteral("cnt_net/config.json"), R"({"device_worknetfunc": true, "device_workvideo": false})");
    FakeShellRunner shell;
    StandInAgentProcess agent(work.path());
    ASSERT_TRUE(agent.start(quint16(overrides::agentPort())));
    KDZ_NETMN* client = KDZ_NETMN::instance();
    client->setFlags(true, false);
    client->startAgent();
    // With the timer stopped, the heartbeat is sent by the explicit call below and not at a moment
    // the test doesn't control.
    client->tickTimer->stop();
    ASSERT_TRUE(processEventsUntil([&] { return client->isLinkAlive(); }, 5000));
    client->sendHeartbeat();
    ASSERT_TRUE(processEventsUntil([&] { return client->linkState() == 1; }, 5000));

    // This writer keeps its own report function, which goes through the view hook, so the hook
    // must be in place before writePending().
    viewHooks().reportAlarmPicture = [client](const QJsonObject& info, const QString& path) {
        client->reportAlarmPicture(info, path);
    };
    FailImageQueue queue;
    queue.allocateCamera(0, 32, 24, 2);
    FailImageWriter writer(&queue, 1);
    // Skips the real waiting; the names here use the real time, so the checks below look only at
    // the part before it.
    writer.pause = [](int) {};
    QImage img(32, 24, QImage::Format_RGB32);
    img.fill(Qt::red);
    queue.putImage(0, 1, 0, img);
    queue.noteNgRoi(0, 1, 1);
    queue.markPending(0, 1, 0, {5, 5});
    queue.putImage(0, 0, 1, img);
    queue.markPending(0, 0, 1, {5, 5});
    ASSERT_EQ(writer.writePending(), 2);

    const QString route = QStringLiteral("/inline/bymain/alarmpicture");
    ASSERT_TRUE(agent.waitForRequests(route, 2));
    QList<QJsonObject> got;
    for (const QJsonObject& r : agent.requests(route))
        got << QJsonDocument::fromJson(r.value(QStringLiteral("body")).toString().toUtf8()).object();
    // Pass 0 arrives first although pass 1 was queued first, since the writer goes through the
    // passes by index.
    ASSERT_EQ(got.size(), 2);
    EXPECT_EQ(got[0].value("camera").toInt(), 0);
    EXPECT_EQ(got[0].value("detect").toInt(), 0);
    EXPECT_EQ(got[0].value("result").toInt(), 1);
    EXPECT_EQ(got[1].value("detect").toInt(), 1);
    EXPECT_EQ(got[1].value("result").toInt(), 0);
    const QString path = got[1].value("alarmpic_path").toString();
    EXPECT_TRUE(path.startsWith(work.path())) << path.toStdString();
    EXPECT_TRUE(path.contains(QLatin1String("/camera1/detect2/NG/1_"))) << path.toStdString();
    EXPECT_TRUE(QFile::exists(path));
    // The writer's own report holds just camera, detect and result; the client adds the picture
    // path and this identifier.
    EXPECT_TRUE(got[1].contains("uuid"));
    // The hook is global and holds the client pointer, so it's put back for the tests that run
    // later in this process.
    resetViewHooks();
}

} // namespace
