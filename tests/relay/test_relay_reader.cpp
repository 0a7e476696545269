/*
 * Drives the reading half of the relay against a fake agent and real System V shared memory. The
 * agent's answers become the memoryInfos list in the Configuration singleton; VideoManager checks
 * each entry against the station's segments and semaphores, asks a callback for a sink per
 * accepted camera, and pumps frames from the segment into it. Tests that need exact timing call
 * pumpOnce with a clock of their own, one runs the pump in the background against a competing
 * writer, and the last starts the relay as a separate process. The list must be filled before a
 * VideoManager is built.
 */
#include "relay/cmux.h"
#include "relay/configuration.h"
#include "relay/videomanager.h"
#include "tests/relay/fakeagent.h"
#include "tests/support/eventwait.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QMutex>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <cstring>
#include <sys/sem.h>
#include <sys/shm.h>
#include <thread>

namespace {
// Plays both partners of the reader: the agent over HTTP and the station as owner of the segments
// and semaphores. Each test gets a fresh key directory and agent, but Configuration is one object
// for the whole process.
class RelayReader : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running, so no test touches the System V
        // objects of the host. TearDown still runs, with both lists empty.
        ASSERT_EQ(qEnvironmentVariable("MOLDEYE_IN_NETNS"), QStringLiteral("1")) << "needs its own namespaces";
        qputenv("MOLDEYE_SYSV_KEY_PATH", keys.path().toLocal8Bit());
        qputenv("MOLDEYE_AGENT_PORT", QByteArray::number(agent.port()));
        // Entries left by an earlier test in the same process would otherwise be offered to the
        // next VideoManager.
        Configuration::instance()->memoryInfos.clear();
    }
    void TearDown() override
    {
        // System V objects outlive the process that made them, so they are removed by id. A
        // segment still attached somewhere disappears at its last detach; a semaphore set goes at
        // once.
        for (int id : segments) shmctl(id, IPC_RMID, nullptr);
        for (int id : sems) semctl(id, 0, IPC_RMID);
    }
    // What the station offers: a segment and a free semaphore for camera c.
    VideoMemInfo offer(int c, int w, int h)
    {
        VideoMemInfo m;
        m.cameraid = c;
        m.width = w;
        m.height = h;
        // The I420 size: a full luma plane plus two quarter-size chroma planes. For 64 x 48 that
        // is 3072 + 1536 = 4608 bytes.
        m.size = w * h * 3 / 2;
        m.fps = 20;
        m.shmid = shmget(sharedFrameSegmentKey(c), size_t(m.size), IPC_CREAT | 0666);
        CNT_Semaphore sem(sharedFrameSemaphoreKey(c));
        // The count starts at 1, so the first P succeeds without a V before it.
        m.semid = sem.create_sem(1);
        segments << m.shmid;
        sems << m.semid;
        return m;
    }
    QTemporaryDir keys;
    FakeAgent agent;
    QList<int> segments, sems;
};

// Counts the frames it is handed and checks each is one whole station frame (all bytes equal).
class CheckingSink : public FrameSink {
public:
    // Compares every byte with the first, so a read that overlaps a write shows up as two values
    // in one frame. The break counts such a frame once, however many bytes differ.
    int PostImgBuffer(const char* data, int size, int64_t, char type) override
    {
        ++posted;
        if (type != PixelI420) ++wrongType;
        for (int i = 1; i < size; ++i)
            if (data[i] != data[0]) { ++torn; break; }
        return 1;
    }
    // Atomic because a background pump raises them while the test thread polls.
    std::atomic<int> posted{0}, torn{0}, wrongType{0};
};
}

TEST_F(RelayReader, RequestsAreByteExact)
{
    QJsonObject out;
    Configuration* c = Configuration::instance();
    ASSERT_TRUE(c->vyx_postsync(Configuration::getVideoMemRequest(), out));
    ASSERT_TRUE(c->vyx_postsync(Configuration::videoHeartbeatRequest(), out));
    const auto reqs = agent.requests();
    ASSERT_EQ(reqs.size(), 2);
    // The stamp changes with each request, so it is matched by shape; the last group may have one
    // to six digits.
    const QRegularExpression stamp(QStringLiteral("^User-Agent: inline#\\d{8}_\\d{6}_\\d{1,6}$"));
    struct Case { QByteArray line; } cases[] = {{"GET /inline/byvideo/getvideomem HTTP/1.1"},
                                                 {"POST /inline/byvideo/videoheartbeat HTTP/1.1"}};
    for (int i = 0; i < 2; ++i) {
        const QList<QByteArray> lines = reqs[i].split('\n');
        // Four lines ending in a line feed split into five pieces, the last one empty. A body or
        // an extra header would change the count.
        ASSERT_EQ(lines.size(), 5) << reqs[i].toStdString();
        EXPECT_EQ(lines[0], cases[i].line + "\r");
        // The split leaves the carriage return on the line, and the pattern's end anchor would not
        // match before it.
        EXPECT_TRUE(stamp.match(QString::fromLatin1(lines[1].chopped(1))).hasMatch()) << lines[1].toStdString();
        EXPECT_EQ(lines[2], QByteArray("Content-Length: 0\r"));
        EXPECT_EQ(lines[3], QByteArray("\r"));
        EXPECT_EQ(lines[4], QByteArray());
    }
    EXPECT_TRUE(c->getSoftCnted());
}

TEST_F(RelayReader, ExchangeOutcomes)
{
    Configuration* c = Configuration::instance();
    struct Case {
        const char* what;
        FakeAgent::Mode mode;
        QByteArray answer;
        bool ok;
    } cases[] = {
        {"whole answer", FakeAgent::Answer, FakeAgent::httpAnswer("{\"a\":1}"), true},
        {"answer in two pieces, read to its length", FakeAgent::AnswerInTwoPieces, FakeAgent::httpAnswer("{\"a\":1}"), true},
        {"closed without answer", FakeAgent::CloseWithoutAnswer, QByteArray(), false},
        {"body not JSON", FakeAgent::Answer, FakeAgent::httpAnswer("nope"), false},
        {"body holding the separator", FakeAgent::Answer, FakeAgent::httpAnswer("{\"a\":\"x\r\n\r\ny\"}"), false},
        {"no header block", FakeAgent::Answer, QByteArray("{\"a\":1}"), false},
    };
    for (const auto& k : cases) {
        agent.setMode(k.mode);
        // Set anew for each case, since the lambda refers to the current table entry and must
        // answer with that one.
        agent.setResponder([&](const QByteArray&) { return k.answer; });
        QJsonObject out;
        EXPECT_EQ(c->vyx_postsync(Configuration::videoHeartbeatRequest(), out), k.ok) << k.what;
        if (k.ok) {
            EXPECT_EQ(out.value("a").toInt(), 1) << k.what;
        }
    }
}

TEST_F(RelayReader, MemoryInfoParsing)
{
    // A text that is not a JSON object would become an empty object here, so the cases below vary
    // only what lies under "result".
    auto parse = [](const char* json) {
        return Configuration::parseMemoryInfo(QJsonDocument::fromJson(json).object());
    };
    EXPECT_TRUE(parse("{\"result\":{\"memoryinfo\":[]}}").isEmpty());
    EXPECT_TRUE(parse("{\"result\":[1,2]}").isEmpty());
    EXPECT_TRUE(parse("{\"result\":{\"memoryinfo\":{}}}").isEmpty());
    const auto two = parse("{\"result\":{\"memoryinfo\":[{\"shmid\":5,\"semid\":6,\"cameraid\":0,\"size\":6,"
                           "\"width\":2,\"height\":2,\"fps\":20},{\"cameraid\":1}]}}");
    ASSERT_EQ(two.size(), 2);
    // Folds four members into one comparison: 5 * 1000 + 6 * 100 + 6 * 10 + 2 = 5662.
    EXPECT_EQ(two[0].shmid * 1000 + two[0].semid * 100 + two[0].size * 10 + two[0].width, 5000 + 600 + 60 + 2);
    EXPECT_EQ(two[1].fps, 0) << "missing members read as 0";

    agent.setResponder([](const QByteArray&) {
        return FakeAgent::httpAnswer("{\"result\":{\"memoryinfo\":[{\"cameraid\":3,\"fps\":25}]}}");
    });
    EXPECT_EQ(Configuration::instance()->initShareSpace(), 0);
    ASSERT_EQ(Configuration::instance()->memoryInfos.size(), 1);
    EXPECT_EQ(Configuration::instance()->memoryInfos[0].cameraid, 3);
    agent.setMode(FakeAgent::CloseWithoutAnswer);
    // 4 reports the failed exchange, where 0 above meant a list was read.
    EXPECT_EQ(Configuration::instance()->initShareSpace(), 4);
    EXPECT_EQ(Configuration::instance()->memoryInfos.size(), 1) << "a failed request leaves the list";
}

TEST_F(RelayReader, OnlyTheStationsFramesAreAttached)
{
    const VideoMemInfo good = offer(0, 64, 48);
    VideoMemInfo wrongSem = offer(1, 64, 48);
    // Each bad entry starts from a real offer and changes one aspect, so a refusal can be traced
    // to that aspect. Here the id differs from the set made under camera 1's key.
    wrongSem.semid += 1;
    VideoMemInfo wrongShm = offer(2, 64, 48);
    wrongShm.shmid += 1;
    VideoMemInfo oversized = offer(3, 64, 48);
    // 640 x 48 needs 46080 bytes, but the entry still announces 4608.
    oversized.width = 640;  // the announced size no longer fits the picture
    VideoMemInfo biggerThanSegment = offer(4, 64, 48);
    biggerThanSegment.width = 128;
    // 9216 bytes agree with 128 x 48, so only the segment's real size of 4608 can expose this
    // entry.
    biggerThanSegment.size = 128 * 48 * 3 / 2;  // consistent, but the real segment is smaller
    VideoMemInfo farCamera = good;
    // Ids and size are valid, but they were made for camera 0 and not for camera 12.
    farCamera.cameraid = 12;
    Configuration::instance()->memoryInfos = {wrongSem, good, wrongShm, oversized, biggerThanSegment, farCamera};

    std::vector<int> made;
    // The callback runs only for accepted entries, which makes the list of calls the list of
    // attached cameras. Returning null gives the channel no sink, yet it stays in channelList.
    VideoManager vm([&](VideoChannel& ch, const VideoMemInfo&) -> FrameSink* { made.push_back(ch.cameraid); return nullptr; },
                    false);
    EXPECT_EQ(made, std::vector<int>{0});
    ASSERT_EQ(vm.channelList().size(), 1u);
    EXPECT_EQ(vm.channelList()[0].size, 64 * 48 * 3 / 2);
}

namespace {
// Counts the segments that exist now, or gives -1 on failure. SHM_INFO is a Linux call that fills
// a shm_info through the shmid_ds pointer, hence the cast; its return value is an index, not the
// count. The number is steady only because the tests run in their own IPC namespace.
int segmentsInThisIpcNamespace()
{
    struct shm_info info;
    const int r = shmctl(0, SHM_INFO, reinterpret_cast<struct shmid_ds*>(&info));
    return r < 0 ? -1 : info.used_ids;
}
}

TEST_F(RelayReader, RepeatedAndStaleAnnouncementsMakeOneEncoderAndNoSegment)
{
    const VideoMemInfo station = offer(0, 64, 48);
    // A camera the station never offered (no segment under its key), and the station's offer
    // announced twenty times.
    VideoMemInfo stale = station;
    // Keeps the station's ids while claiming camera 1 at 640 x 480, or 460800 bytes. It stands
    // first in the list, so it is handled before any good entry.
    stale.cameraid = 1;
    stale.width = 640;
    stale.height = 480;
    stale.size = 640 * 480 * 3 / 2;
    QList<VideoMemInfo> infos{stale};
    for (int i = 0; i < 20; ++i) infos << station;
    Configuration::instance()->memoryInfos = infos;
    const int before = segmentsInThisIpcNamespace();
    // The station's own segment must be counted, which shows that the counter works before its
    // value is compared.
    ASSERT_GE(before, 1);

    int made = 0;
    {
        // The inner scope destroys the manager before the second count, so the comparison covers
        // its teardown too.
        VideoManager vm([&](VideoChannel& ch, const VideoMemInfo&) -> FrameSink* {
            ++made;
            EXPECT_EQ(ch.cameraid, 0);
            return nullptr;
        }, false);
        EXPECT_EQ(vm.channelList().size(), 1u);
    }
    EXPECT_EQ(made, 1) << "one encoder per camera";
    EXPECT_EQ(segmentsInThisIpcNamespace(), before) << "the stale announcement left a segment behind";
    // Size 0 without IPC_CREAT only looks the key up, so the check cannot create the segment it is
    // looking for.
    EXPECT_EQ(shmget(sharedFrameSegmentKey(1), 0, 0), -1);
}

TEST_F(RelayReader, SemaphoreTheStationNeverGivesBackIsLogged)
{
    const VideoMemInfo m = offer(0, 64, 48);
    Configuration::instance()->memoryInfos = {m};
    CheckingSink sink;
    // The two limits are static members shared by every VideoManager, so they are shortened for
    // this test and put back at the end.
    const int waitMs = VideoManager::semaphoreWaitMs, logMs = VideoManager::semaphoreLogMs;
    VideoManager::semaphoreWaitMs = 20;
    VideoManager::semaphoreLogMs = 200;
    // A Qt message handler is a plain function pointer and its lambda can capture nothing, so the
    // lines live in statics. They are cleared for repeated runs and locked because messages may
    // come from any thread.
    static QStringList lines;
    static QMutex linesMutex;
    lines.clear();
    QtMessageHandler old = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
        QMutexLocker lock(&linesMutex);
        lines << text;
    });
    // The station takes the frame and dies inside its write: its side has no undo.
    CNT_Semaphore station(sharedFrameSemaphoreKey(0));
    ASSERT_GE(station.get_sem(), 0);
    ASSERT_EQ(station.P_sem(), 0);
    {
        VideoManager vm([&](VideoChannel&, const VideoMemInfo&) -> FrameSink* { return &sink; }, false);
        // Each call is 50 ms later on the given clock and so falls in a new slot. Twenty waits of
        // 20 ms pass the 200 ms log limit, and the count below demands one line for the whole
        // outage, not one per failed wait.
        for (int i = 0; i < 20; ++i) vm.pumpOnce(1700000000000 + 50 * i);  // about 400 ms of waiting
        EXPECT_EQ(sink.posted.load(), 0);
        ASSERT_EQ(station.V_sem(), 0);  // a station starting again sets it free
        vm.pumpOnce(1700000000000 + 50 * 21);
        EXPECT_EQ(sink.posted.load(), 1);
    }
    // Put back after the manager is gone, so messages from its teardown are still collected.
    qInstallMessageHandler(old);
    VideoManager::semaphoreWaitMs = waitMs;
    VideoManager::semaphoreLogMs = logMs;
    QMutexLocker lock(&linesMutex);
    EXPECT_EQ(lines.filter("frame semaphore of camera 0 not free for").size(), 1) << lines.join('\n').toStdString();
    EXPECT_EQ(lines.filter("frame semaphore of camera 0 free again").size(), 1) << lines.join('\n').toStdString();
}

TEST_F(RelayReader, PumpReadsWholeFramesUnderTheSemaphore)
{
    const VideoMemInfo m = offer(0, 64, 48);
    Configuration::instance()->memoryInfos = {m};
    // Declared before the manager and therefore destroyed after it: the pump thread must never
    // post into a dead sink.
    CheckingSink sink;
    VideoManager vm([&](VideoChannel&, const VideoMemInfo&) -> FrameSink* { return &sink; }, true);

    // The station's writer: whole frames, each of one byte value, under its side of the semaphore.
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        CNT_Semaphore sem(sharedFrameSemaphoreKey(0));
        sem.get_sem();
        void* seg = shmat(m.shmid, nullptr, 0);
        for (int n = 0; !stop; ++n) {
            // Without the semaphore nothing is written; the loop tries again and looks at the stop
            // flag first.
            if (sem.P_sem() != 0) continue;
            // The 4608 bytes go in as nine pieces of 512, which stretches the time a frame is half
            // old and half new. A reader ignoring the semaphore would then be likely to catch two
            // values.
            for (int i = 0; i < m.size; i += 512) std::memset(static_cast<char*>(seg) + i, n & 0xFF, size_t(qMin(512, m.size - i)));
            sem.V_sem();
        }
        shmdt(seg);
    });
    QElapsedTimer t;
    t.start();
    // The pump reads once per 50 ms slot.
    waitFor([&] { return sink.posted >= 100; }, 10000);
    stop = true;
    writer.join();
    // The pump is stopped before the counters are judged, so they no longer change between the
    // checks.
    vm.stopPump();
    EXPECT_GE(sink.posted.load(), 100);
    // Once per 50 ms slot, not every millisecond: 100 reads take about 5 s.
    EXPECT_GE(t.elapsed(), 4500);
    EXPECT_EQ(sink.torn.load(), 0);
    EXPECT_EQ(sink.wrongType.load(), 0);
}

TEST_F(RelayReader, EncoderKeepsOneFramePerFiftyMsSlot)
{
    const VideoMemInfo m = offer(0, 64, 48);
    VideoMemInfo announced = m;
    // If this rate were used, slots would be 40 ms wide and the two seconds would hold about 50
    // frames instead of 40.
    announced.fps = 25;  // ignored: the relay encodes at 20
    Configuration::instance()->memoryInfos = {announced};
    CMux mux;
    VideoManager vm(
        [&](VideoChannel&, const VideoMemInfo& info) -> FrameSink* {
            EXPECT_EQ(mux.Initialize(info.width, info.height, 1000000, 20, "127.0.0.1", 9, "test", "1"), 0);
            return &mux;
        },
        false);
    // Two seconds of the pump's 1 ms pace, on a clock of our own, starting where a slot starts
    // (slots are 50 ms wide and centred on multiples of 50 ms).
    const int64_t start = 1700000000000 + 25;
    // By rounding to the nearest 50 ms, offsets 25 to 2024 cover slots 1 to 40. Starting on a
    // multiple of 50 would touch 41 slots, with half a slot at each end.
    for (int ms = 0; ms < 2000; ++ms) vm.pumpOnce(start + ms);
    EXPECT_EQ(mux.framesAccepted(), 40);
    mux.Stop();
}

TEST_F(RelayReader, VidrelayEndsWhenTheAgentStopsAnswering)
{
    QTemporaryDir wd;
    std::atomic<int> heartbeats{0};
    agent.setResponder([&](const QByteArray& req) {
        // Only heartbeats count, since the relay also asks for the memory list. The empty list in
        // the answer lets it run with no camera.
        if (req.contains("videoheartbeat")) ++heartbeats;
        return FakeAgent::httpAnswer("{\"result\":{\"memoryinfo\":[]}}");
    });
    QProcess relay;
    relay.setWorkingDirectory(wd.path());
    relay.setProcessChannelMode(QProcess::ForwardedChannels);
    // The child inherits the environment set in SetUp, which is how it finds the fake agent's
    // port.
    relay.start(QStringLiteral(VIDRELAY), {QStringLiteral("streamname")});
    ASSERT_TRUE(processStarted(relay, 5000));
    waitFor([&] { return heartbeats >= 1; }, 15000);
    // One answered heartbeat must come first; otherwise an exit for some other reason at start-up
    // could pass for the expected one.
    ASSERT_GE(heartbeats.load(), 1) << "answered heartbeats keep it running";
    EXPECT_EQ(relay.state(), QProcess::Running);
    agent.setMode(FakeAgent::CloseWithoutAnswer);
    EXPECT_TRUE(processFinished(relay, 15000)) << "the first unanswered heartbeat ends it";
    EXPECT_EQ(relay.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(relay.exitCode(), 0);
    const auto reqs = agent.requests();
    ASSERT_FALSE(reqs.isEmpty());
    EXPECT_TRUE(reqs.first().startsWith("GET /inline/byvideo/getvideomem HTTP/1.1\r\n"));
    // The log path is relative to the relay's working directory, so it lands in the temporary one.
    // It is read after the process has ended, when nothing more is written.
    QFile log(wd.filePath("cnt_net/workspace/log_video/log.txt"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains("video version:2.0.0  debug"));
}
