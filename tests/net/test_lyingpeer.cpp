// The camera client against cameras that lie on the wire: a reply announcing more bytes than it
// sends, a reply that stops half-way, a chunked reply. None may wedge the connection or pass for
// a picture; once the camera behaves again the next request gets its answer at once.
#include "net/tcpmanager.h"
#include "tests/net/nettestutil.h"
#include "tests/support/eventwait.h"
#include "tools/netcam/simnetcam.h"

#include <QElapsedTimer>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
const quint16 kPort = 10401;

struct Lie {
    const char* what;
    qint64 lieLengthBy;
    int stallAfterBytes;
    bool chunked;
};
const Lie kLies[] = {
    {"announces 1000 bytes more", 1000, -1, false},
    {"announces 60 MB more", 60 * 1024 * 1024, -1, false},
    {"stops after 300 bytes", 0, 300, false},
    {"chunked", 0, -1, true},
};

struct LyingCamera : ::testing::Test {
    SimNetCamera cam;
    TcpManager_Client client;
    const QHostAddress addr{QStringLiteral("127.0.0.4")};
    void SetUp() override
    {
        cam.faults.rawWire = true;
        ASSERT_TRUE(cam.start(addr, kPort));
        ASSERT_TRUE(client.start(addr, kPort));
    }
    void lie(const Lie& l)
    {
        cam.faults.lieLengthBy = l.lieLengthBy;
        cam.faults.stallAfterBytes = l.stallAfterBytes;
        cam.faults.chunked = l.chunked;
    }
};
}  // namespace

TEST_F(LyingCamera, ControlRequestsRecover)
{
    QJsonObject params;
    ASSERT_EQ(client.getParams(params), 0);
    for (const Lie& l : kLies) {
        lie(l);
        params = QJsonObject{{"kept", 1}};
        EXPECT_EQ(client.getParams(params), TcpManager_Client::kNoReply) << l.what;
        EXPECT_EQ(params, (QJsonObject{{"kept", 1}})) << l.what;
        lie(Lie{"honest", 0, -1, false});
        QElapsedTimer t;
        t.start();
        EXPECT_EQ(client.getParams(params), 0) << l.what;
        EXPECT_LT(t.elapsed(), 900) << l.what;  // no full time-out first
        EXPECT_EQ(params, cam.paramDescription()) << l.what;
    }
}

TEST_F(LyingCamera, PictureRequestsSucceedOnlyWithAPicture)
{
    for (const Lie& l : kLies) {
        lie(l);
        cv::Mat image;
        QJsonObject head{{"kept", 1}};
        EXPECT_EQ(client.getPicture(image, head, 300), TcpManager_Client::kNoReply) << l.what;
        EXPECT_TRUE(image.empty()) << l.what;
        EXPECT_EQ(head, (QJsonObject{{"kept", 1}})) << l.what;
        CTask_FormData pulled;
        EXPECT_EQ(client.pullPicture(pulled, 300), -1) << l.what;
        lie(Lie{"honest", 0, -1, false});
        EXPECT_EQ(client.getPicture(image, head, loadScaledMs(1000)), 0) << l.what;
        EXPECT_EQ(image.size(), cv::Size(64, 48)) << l.what;
    }
    // An honest answer that simply holds no picture is no success either.
    cam.faults.noPicture = true;
    cv::Mat image;
    QJsonObject head;
    EXPECT_EQ(client.getPicture(image, head, 1000), TcpManager_Client::kNoReply);
    CTask_FormData pulled;
    EXPECT_EQ(client.pullPicture(pulled, 1000), -1);
}

namespace {
// A client that sends one request and then closes its sending side, as `ncat` does when its
// input ends; it reads what comes back until the camera closes.
QByteArray askAndHalfClose(const QByteArray& request, const char* address, quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    ::inet_pton(AF_INET, address, &a.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return QByteArray("no connection");
    }
    ::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL);
    ::shutdown(fd, SHUT_WR);
    QByteArray got;
    bool closed = false;
    // The camera answers from this thread's event loop.
    waitUntil([&] {
        char buf[65536];
        const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0)
            got.append(buf, int(n));
        closed = n == 0;
        return closed;
    }, 3000);
    ::close(fd);
    return got;
}
}  // namespace

TEST(HalfClosingClient, GetsItsAnswerBeforeTheClose)
{
    SimNetCamera cam;
    ASSERT_TRUE(cam.start(QHostAddress("127.0.0.5"), kPort));
    for (const char* route : {"/kivo2/camera/getparams", "/kivo2/camera/getpic"}) {
        const QByteArray answer =
            askAndHalfClose(httpwire::jsonRequestBytes(request(route, "half#1", obj("{}"))), "127.0.0.5", kPort);
        const QList<CTask_FormData> replies = parseAll(answer);
        ASSERT_EQ(replies.size(), 1) << route;
        EXPECT_EQ(replies[0].taskId, "half#1") << route;
    }
    EXPECT_EQ(cam.requests.size(), 2);
}
