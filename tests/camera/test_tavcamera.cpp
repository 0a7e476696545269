// The Tav camera's control link against the simulated camera: what goes on the wire for each
// operation and what is taken from the answers, with cameras that refuse, lie or are late.
#include "camera/tav/imagethread.h"
#include "tests/camera/tavtestutil.h"

#include <QJsonArray>

#include <QElapsedTimer>
#include <gtest/gtest.h>

namespace {
QJsonObject bodyOf(const CTask_FormData& r)
{
    return r.body.value(QStringLiteral("body")).value<QJsonObject>();
}

struct TavControl : ::testing::Test {
    SimTavCamera sim{"127.0.0.2"};
    LogCapture log;
    void SetUp() override { ASSERT_TRUE(sim.start()); }
};
}  // namespace

TEST(TavCameraRefused, NothingIsSentAndEveryCallSaysSo)
{
    LogCapture log;
    SimNetCamera pictures;  // the picture port listens, the control port does not
    ASSERT_TRUE(pictures.start(QHostAddress("127.0.0.3"), TavCamera::kPicturePort));
    TavCamera cam(entryFor("127.0.0.3"));
    EXPECT_FALSE(cam.controlLink());
    EXPECT_EQ(log.count("connect fail"), 1);
    EXPECT_EQ(log.count("TavCamera startReactor: 127.0.0.3"), 1);
    QVariantMap out{{"kept", 1}};
    cam.getParams({"width"}, out, false);
    EXPECT_EQ(out, (QVariantMap{{"kept", 1}}));
    EXPECT_TRUE(cam.setParams({{"exposure", 5}}).isEmpty());
    EXPECT_EQ(cam.setAiqWorkingMode(true), -2);
    cam.sendCommand("x", 1);
    EXPECT_EQ(cam.stopPlay(), -2);
    cv::Mat image;
    QJsonObject head;
    EXPECT_EQ(cam.requestImage(image, head, 100), -1);
    processEventsFor(50);
    EXPECT_TRUE(pictures.requests.isEmpty());
}

TEST_F(TavControl, ParametersOnTheWire)
{
    TavCamera cam(entryFor("127.0.0.2"));
    ASSERT_TRUE(cam.controlLink());
    ASSERT_EQ(sim.control.requests.size(), 1);  // the constructor's fetch
    EXPECT_EQ(sim.control.requests[0].path, "/kivo2/camera/getparams");
    EXPECT_EQ(cam.paramCache, sim.control.paramDescription());

    QVariantMap out{{"other", 1}};
    cam.getParams({"exposure", "gain", "missing"}, out, false);
    EXPECT_EQ(out, (QVariantMap{{"other", 1}, {"exposure", 1000}, {"gain", 2.5}}));
    cam.getParams({"exposure"}, out, true);
    EXPECT_EQ(out.value("exposure").toMap().value("value").toInt(), 1000);
    EXPECT_TRUE(out.value("exposure").toMap().contains("max"));

    // Bare values go out; the answer's "result" comes back; the cache waits for the next fetch.
    const QVariantMap reply = cam.setParams({{"exposure", 2000}, {"gain", 1.5}, {"list", QVariantList{1, 2}}});
    EXPECT_EQ(bodyOf(sim.control.requests.last()),
              QJsonObject({{"exposure", 2000}, {"gain", 1.5}, {"list", QJsonArray({1, 2})}}));
    EXPECT_EQ(reply.value("exposure").toInt(), 2000);
    EXPECT_EQ(cam.paramCache.value("exposure").toObject().value("value").toInt(), 1000);
    out.clear();
    cam.getParams({"exposure"}, out, false);
    EXPECT_EQ(out.value("exposure").toInt(), 2000);
}

TEST_F(TavControl, PlayStopAndCommands)
{
    TavCamera cam(entryFor("127.0.0.2"));
    EXPECT_EQ(cam.stopPlay(), -2);  // no picture link yet: nothing sent
    EXPECT_TRUE(sim.control.commands.isEmpty());
    EXPECT_EQ(cam.startPlay(), 0);   // the command call hands back nothing
    EXPECT_EQ(cam.startPlay(), 0);   // again: sent again, the running thread stays
    ASSERT_TRUE(processEventsUntil([&] { return cam.pictureLink(); }, 3000));
    EXPECT_TRUE(cam.imageThread()->isRunning());
    EXPECT_EQ(cam.stopPlay(), 0);
    EXPECT_EQ(cam.setAiqWorkingMode(true), 0);
    cam.sendCommand("reboot", 7u);
    cam.sendCommand(nullptr, 3u);
    const QList<QVariantMap> expected{{{"play", 1}}, {{"play", 1}}, {{"play", 0}}, {{"aiqWorkingMode", true}},
                                      {{"reboot", 7}}, {{"", 3}}};
    EXPECT_EQ(sim.control.commands, expected);
    ASSERT_TRUE(processEventsUntil([&] { return !cam.imageThread()->isRunning(); }, 3000));
}

TEST_F(TavControl, AnswersWithoutResultLateOrForeign)
{
    TavCamera cam(entryFor("127.0.0.2"));
    ASSERT_FALSE(cam.paramCache.isEmpty());

    sim.control.faults.missingResult = true;  // the cache becomes empty, extraction yields nothing
    QVariantMap out;
    cam.getParams({"exposure"}, out, false);
    EXPECT_TRUE(cam.paramCache.isEmpty());
    EXPECT_TRUE(out.isEmpty());
    EXPECT_TRUE(cam.setParams({{"exposure", 3}}).isEmpty());
    sim.control.faults.missingResult = false;
    cam.getParams({"exposure"}, out, false);
    ASSERT_EQ(out.value("exposure").toInt(), 3);

    struct Case {
        const char* what;
        int lateMs;
        bool foreign;
    };
    for (const Case& c : {Case{"after 1000 ms", 1100, false}, Case{"another User-Agent", 0, true}}) {
        sim.control.faults.answerDelayMs = c.lateMs;
        sim.control.faults.foreignTaskId = c.foreign;
        const QJsonObject cache = cam.paramCache;
        QElapsedTimer t;
        t.start();
        out.clear();
        cam.getParams({"exposure"}, out, false);
        EXPECT_GE(t.elapsed(), 990) << c.what;
        EXPECT_EQ(cam.paramCache, cache) << c.what;  // treated as no answer: the cache stays
        EXPECT_EQ(out.value("exposure").toInt(), 3) << c.what;
        EXPECT_TRUE(cam.setParams({{"exposure", 4}}).isEmpty()) << c.what;
    }
    // A good answer again afterwards.
    sim.control.faults.answerDelayMs = 0;
    sim.control.faults.foreignTaskId = false;
    processEventsFor(300);  // the late answers arrive and are dropped
    out.clear();
    cam.getParams({"exposure"}, out, false);
    EXPECT_EQ(out.value("exposure").toInt(), 4);
}

TEST_F(TavControl, RequestImageNeedsAConnectedClient)
{
    TavCamera cam(entryFor("127.0.0.2"));
    cv::Mat image;
    QJsonObject head{{"kept", 1}};
    EXPECT_EQ(cam.requestImage(image, head, 200), -1);  // picture link down
    cam.startPlay();
    ASSERT_TRUE(processEventsUntil([&] { return cam.pictureLink(); }, 3000));
    // The on-demand client is never connected: no success without a picture.
    EXPECT_EQ(cam.requestImage(image, head, 200), -1);
    EXPECT_TRUE(image.empty());
    EXPECT_EQ(head, (QJsonObject{{"kept", 1}}));
}

TEST_F(TavControl, RecvImagePassesACopy)
{
    TavCamera cam(entryFor("127.0.0.2"));
    FrameSink sink;
    cam.recvImage(cv::Mat(2, 2, CV_8UC1, cv::Scalar(1)));  // no callback yet: dropped
    cam.setFrameCallback(&FrameSink::callback, &sink);
    cv::Mat m(2, 3, CV_8UC1, cv::Scalar(9));
    cam.recvImage(m);
    EXPECT_EQ(sink.frames, 1);
    EXPECT_EQ(sink.last.size(), cv::Size(3, 2));
    EXPECT_EQ(sink.last.at<uchar>(0, 0), 9);
}
