// The camera client against the simulated camera: every operation's result, with and without
// faults, and the asynchronous picture.
#include "net/tcpmanager.h"
#include "tests/net/nettestutil.h"
#include "tests/support/eventwait.h"
#include "tools/netcam/simnetcam.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {
const quint16 kPort = 10401;

// Each test gets its own camera and client. The client is declared after the camera and so is
// destroyed first. A failed ASSERT in SetUp keeps the test body from running, so the tests can
// count on a started client.
struct ClientFixture : ::testing::Test {
    SimNetCamera cam;
    TcpManager_Client client;
    const QHostAddress addr{QStringLiteral("127.0.0.2")};
    void SetUp() override
    {
        ASSERT_TRUE(cam.start(addr, kPort));
        ASSERT_TRUE(client.start(addr, kPort));
    }
};

// Type and size are compared first because cv::norm throws on pictures that differ in either; a
// largest difference of 0 then means that all elements are equal.
bool same(const cv::Mat& a, const cv::Mat& b)
{
    return a.type() == b.type() && a.size() == b.size() && cv::norm(a, b, cv::NORM_INF) == 0;
}
}  // namespace

TEST_F(ClientFixture, AnsweringCamera)
{
    QJsonObject params;
    EXPECT_EQ(client.getParams(params), 0);
    EXPECT_EQ(params, cam.paramDescription());
    QVariantMap map;
    EXPECT_EQ(client.getParamsMap(map), 0);
    EXPECT_EQ(map.value("exposure").toMap().value("value").toInt(), 1000);
    EXPECT_EQ(client.probeParams(), 1);

    EXPECT_EQ(client.setParams({{"exposure", 2000}}), (QVariantMap{{"exposure", 2000}}));
    EXPECT_EQ(cam.params.value("exposure").toInt(), 2000);
    EXPECT_TRUE(client.sendCommands({{"play", true}}).isEmpty());  // the answer is not evaluated
    EXPECT_TRUE(client.sendCommands({}).isEmpty());
    // Both calls reached the camera: an empty command map is sent like any other and not held back
    // by the client.
    ASSERT_EQ(cam.commands.size(), 2);
    EXPECT_EQ(cam.commands[0], (QVariantMap{{"play", true}}));
    EXPECT_TRUE(cam.commands[1].isEmpty());
    for (const CTask_FormData& r : cam.requests)
        EXPECT_EQ(r.method, "POST");

    // Two pictures in one reply show which one getPicture takes. The frame number in head lets the
    // test build the same picture again and compare the pixels.
    cam.pictureNames = QStringList{"a", "b"};
    cv::Mat image;
    QJsonObject head;
    EXPECT_EQ(client.getPicture(image, head, loadScaledMs(1000)), 0);
    EXPECT_TRUE(same(image, cam.makePicture(head.value("frame").toInt(), 16)));  // "b", the greatest key
    EXPECT_EQ(image.size(), cv::Size(64, 48));
    EXPECT_EQ(cam.requests.last().path, "/kivo2/camera/getpic");
    EXPECT_EQ(cam.requests.last().body.value("body").value<QJsonObject>(), (QJsonObject{{"compulsive", false}}));

    CTask_FormData pulled;
    EXPECT_EQ(client.pullPicture(pulled, loadScaledMs(1000)), 0);
    EXPECT_EQ(pulled.pictures.keys(), (QStringList{"a-matinfo", "b-matinfo"}));
    EXPECT_GT(pulled.timing.finishact_timing, 0);
}

TEST_F(ClientFixture, CameraFaults)
{
    cam.faults.missingResult = true;
    QJsonObject params{{"kept", 1}};
    EXPECT_EQ(client.getParams(params), 0);
    EXPECT_EQ(params, QJsonObject());  // the reply's object had no "result"
    EXPECT_EQ(client.probeParams(), 0);
    EXPECT_TRUE(client.setParams({{"exposure", 5}}).isEmpty());
    cam.faults.missingResult = false;

    cam.faults.wrongSizePicture = true;
    cv::Mat image;
    QJsonObject head;
    EXPECT_EQ(client.getPicture(image, head, loadScaledMs(1000)), 0);
    EXPECT_EQ(image.size(), cv::Size(32, 24));  // handed on as it came; the driver judges it
    cam.faults.wrongSizePicture = false;

    cam.faults.drop = true;
    // The reply without a result emptied params above, but with no reply at all the caller's
    // values must stay. So params is filled again, and image is emptied to drop the 32x24 picture
    // from the step before.
    params = QJsonObject{{"kept", 1}};
    QVariantMap map{{"kept", 1}};
    image = cv::Mat();
    EXPECT_EQ(client.getParams(params), TcpManager_Client::kNoReply);
    EXPECT_EQ(params, (QJsonObject{{"kept", 1}}));
    EXPECT_EQ(client.getParamsMap(map), TcpManager_Client::kNoReply);
    EXPECT_EQ(client.probeParams(), 0);
    EXPECT_TRUE(client.setParams({{"exposure", 5}}).isEmpty());
    EXPECT_TRUE(client.sendCommands({{"play", 1}}).isEmpty());
    EXPECT_EQ(client.getPicture(image, head, 200), TcpManager_Client::kNoReply);
    EXPECT_TRUE(image.empty());
    CTask_FormData pulled;
    EXPECT_EQ(client.pullPicture(pulled, 200), -1);
}

TEST_F(ClientFixture, AsynchronousPicture)
{
    // The spy has to be connected before the request, or an early signal would be missed. The task
    // id is pending as soon as the call returns; the picture comes once events run.
    QSignalSpy pics(&client, &TcpManager_Client::sigRecvPic);
    client.requestPictureAsync();
    EXPECT_FALSE(client.pendingPictureTask.isEmpty());
    ASSERT_TRUE(processEventsUntil([&] { return !pics.isEmpty(); }, 2000));
    EXPECT_EQ(pics.size(), 1);
    EXPECT_EQ(pics.at(0).at(0).value<cv::Mat>().size(), cv::Size(64, 48));
    EXPECT_TRUE(client.pendingPictureTask.isEmpty());

    // Another id leaves the pending task alone; the same id on a task of another route clears it
    // without a picture.
    CTask_FormData other;
    other.path = "/kivo2/camera/commands";
    client.reactor()->post(other);
    client.pendingPictureTask = "someone-else";
    CTask_FormData reply;
    reply.taskId = other.taskId;
    // The reply does carry a picture, so when sigRecvPic stays silent it is the route that
    // decides, and the count remains 1 from the request above.
    reply.pictures.insert("x", cv::Mat(2, 2, CV_8UC1));
    client.SlotRecvResponse_async(reply);
    EXPECT_EQ(client.pendingPictureTask, "someone-else");
    client.pendingPictureTask = other.taskId;
    client.SlotRecvResponse_async(reply);
    EXPECT_TRUE(client.pendingPictureTask.isEmpty());
    EXPECT_EQ(pics.size(), 1);
}

TEST_F(ClientFixture, StartingAgainReplacesTheConnection)
{
    KDZC::TcpReactor* first = client.reactor();
    ASSERT_TRUE(client.start(addr, kPort));
    // Comparing addresses works because the old reactor still exists here; had start deleted it at
    // once, the new one could have been given the same address.
    EXPECT_NE(client.reactor(), first);
    QJsonObject params;
    EXPECT_EQ(client.getParams(params), 0);
    // The old reactor went when control came back to the event loop, and its connection with it.
    EXPECT_TRUE(waitUntil([&] { return cam.reactor()->liveSessions().size() == 1; }));
}

TEST(TcpManagerClient, WithoutReactorNothingIsSent)
{
    TcpManager_Client client;
    QJsonObject params{{"kept", 1}};
    QVariantMap map{{"kept", 1}};
    cv::Mat image(1, 1, CV_8UC1);
    QJsonObject head{{"kept", 1}};
    CTask_FormData pulled;
    // Without a reactor the results differ by call: 0 from getParams and 1 from probeParams
    // although nothing was asked, but -1 from the picture calls. A 0 is therefore no proof of a
    // reply.
    EXPECT_EQ(client.getParams(params), 0);
    EXPECT_EQ(params, (QJsonObject{{"kept", 1}}));
    EXPECT_EQ(client.getParamsMap(map), 0);
    EXPECT_EQ(client.probeParams(), 1);
    EXPECT_EQ(client.getPicture(image, head, 100), -1);  // no success without a picture
    EXPECT_EQ(image.size(), cv::Size(1, 1));
    EXPECT_EQ(client.pullPicture(pulled, 100), -1);
    EXPECT_TRUE(client.setParams({{"a", 1}}).isEmpty());
    EXPECT_TRUE(client.sendCommands({{"a", 1}}).isEmpty());
    client.requestPictureAsync();
    EXPECT_TRUE(client.pendingPictureTask.isEmpty());

    // A refused connection still leaves a reactor: the calls then find no session.
    EXPECT_FALSE(client.start(QHostAddress("127.0.0.9"), kPort));
    ASSERT_NE(client.reactor(), nullptr);
    // The same call gave 0 before start; with a reactor but no session it gives kNoReply.
    EXPECT_EQ(client.getParams(params), TcpManager_Client::kNoReply);
}

TEST(TcpManagerClient, ModeOtherThanClientOrServerMakesNoReactor)
{
    // The local subclass hands the base constructor mode 2. start then fails without making a
    // reactor, unlike a refused connection, which leaves one.
    struct Other : TcpManager {
        Other() : TcpManager(2) {}
        void SlotRecvResponse_async(CTask_FormData) override {}
        void SlotRecvRequest(CTask_FormData) override {}
    } other;
    EXPECT_FALSE(other.start(QHostAddress("127.0.0.2"), kPort));
    EXPECT_EQ(other.reactor(), nullptr);
}

TEST(MatToQImage, Kinds)
{
    // OpenCV keeps blue first, so Scalar(1, 2, 3) is blue 1, green 2, red 3, while qRgb takes red
    // first: (3, 2, 1).
    cv::Mat bgr(1, 1, CV_8UC3, cv::Scalar(1, 2, 3));
    EXPECT_EQ(MatToQImage(bgr).pixel(0, 0), qRgb(3, 2, 1));
    cv::Mat gray(2, 3, CV_8UC1, cv::Scalar(9));
    const QImage g = MatToQImage(gray);
    EXPECT_EQ(g.format(), QImage::Format_Grayscale8);
    // No copy is made, so gray must outlive g. constBits is read because bits could detach the
    // image and return another address.
    EXPECT_EQ(g.constBits(), gray.data);  // shares the picture's pixels
    EXPECT_EQ(MatToQImage(cv::Mat(1, 1, CV_8UC4)).format(), QImage::Format_ARGB32);
    EXPECT_TRUE(MatToQImage(cv::Mat(1, 1, CV_16UC1)).isNull());
}
