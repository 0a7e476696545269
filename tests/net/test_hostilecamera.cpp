// The camera client and its reactor against cameras of plain sockets on loopback that never
// accept, stall, half-close, send garbage or flood: every call ends within its bound, the calling
// (GUI) thread keeps running its timers, the connection leaves no socket behind, and what a flood
// leaves waiting for a busy thread is bounded.
#include "net/tcpmanager.h"
#include "tests/net/nettestutil.h"
#include "tests/support/eventwait.h"
#include "tests/support/logcapture.h"
#include "tests/support/processusage.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <QTimer>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <poll.h>
#include <random>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

const quint16 kPort = 10401;

enum class Kind { NeverAccepts, Stalls, HalfCloses, Garbage, HugeBody, FloodsReplies, FloodsRequests, DropsMidAnswer };

// One camera of plain sockets on `address`:10401 behaving as `kind` on every connection it takes.
class HostileCamera {
public:
    HostileCamera(const char* address, Kind kind) : kind_(kind)
    {
        listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(kPort);
        a.sin_addr.s_addr = inet_addr(address);
        ok_ = ::bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
              ::listen(listenFd_, kind == Kind::NeverAccepts ? 0 : 8) == 0;
        if (!ok_)
            return;
        if (kind == Kind::NeverAccepts) {
            // The queue of a listener that never accepts fills up; from then on the kernel
            // answers no handshake at all.
            fillerFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            ok_ = ::connect(fillerFd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
            sockaddr_in local{};
            socklen_t len = sizeof local;
            ::getsockname(fillerFd_, reinterpret_cast<sockaddr*>(&local), &len);
            fillerPort_ = ntohs(local.sin_port);
            return;
        }
        thread_ = std::thread([this] { run(); });
    }
    ~HostileCamera()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        for (int fd : taken_)
            ::close(fd);
        if (fillerFd_ >= 0)
            ::close(fillerFd_);
        ::close(listenFd_);
    }
    bool ok() const { return ok_; }
    // The local port of the connection that fills a never-accepting camera's queue: the test's
    // own, not the client's.
    int fillerPort() const { return fillerPort_; }
    int connections() const { return connections_.load(); }
    // The flood rows: every message written, and the client has taken every byte of it.
    bool floodDone() const { return floodDone_.load(); }
    int messagesWritten() const { return written_.load(); }

    static constexpr int kFloodMessages = 1000;
    static constexpr int kFloodPictureSide = 512;  // 256 kB a picture

private:
    void run()
    {
        while (!stop_) {
            pollfd p{listenFd_, POLLIN, 0};
            if (::poll(&p, 1, 50) != 1)
                continue;
            const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            ++connections_;
            taken_.push_back(fd);
            serve(fd);
        }
    }
    // Writes all of `bytes` unless the client goes or the test ends; false then.
    bool writeAll(int fd, const QByteArray& bytes)
    {
        qint64 sent = 0;
        while (sent < bytes.size() && !stop_) {
            const ssize_t n = ::send(fd, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                sent += n;
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
                return false;
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, 50);
        }
        return sent == bytes.size();
    }
    void serve(int fd)
    {
        switch (kind_) {
        case Kind::NeverAccepts:
        case Kind::Stalls:
            break;  // reads nothing, answers nothing
        case Kind::HalfCloses:
            ::shutdown(fd, SHUT_WR);
            break;
        case Kind::Garbage: {
            std::mt19937 random(7);
            QByteArray junk(64 * 1024, Qt::Uninitialized);
            for (char& c : junk)
                c = char(random() % 0x7F) | 1;  // no blank line ever ends a head
            for (int i = 0; i < 4096 && writeAll(fd, junk); ++i) {
            }
            break;
        }
        case Kind::HugeBody:
            writeAll(fd, "HTTP/1.1 200 OK\r\nUser-Agent: huge\r\nContent-Type: application/octet-stream\r\n"
                         "Content-Length: 2000000000\r\n\r\n" + QByteArray(1 << 20, 'x'));
            break;
        case Kind::DropsMidAnswer: {
            // Waits for the request, sends the head and the first bytes of a picture answer that
            // announces far more, and drops the connection.
            pollfd p{fd, POLLIN, 0};
            for (int i = 0; i < 200 && !stop_ && ::poll(&p, 1, 50) != 1; ++i) {
            }
            char request[4096];
            ::recv(fd, request, sizeof request, MSG_DONTWAIT);
            writeAll(fd, "HTTP/1.1 200 OK\r\nUser-Agent: dropped\r\nContent-Type: multipart/form-data;boundary=x\r\n"
                         "Content-Length: 1000000\r\n\r\n" + QByteArray(4096, 'p'));
            taken_.pop_back();
            ::close(fd);
            break;
        }
        case Kind::FloodsReplies:
        case Kind::FloodsRequests: {
            CTask_FormData m = request(kind_ == Kind::FloodsRequests ? QStringLiteral("/kivo2/camera/postpic") : QString(),
                                       QStringLiteral("flood#0"), obj("{}"));
            m.pictures.insert(QStringLiteral("pic"), countingPicture(kFloodPictureSide, kFloodPictureSide, 1));
            const QByteArray bytes = multipartBytes(m);
            for (int i = 0; i < kFloodMessages && writeAll(fd, bytes); ++i)
                ++written_;
            // Everything written has been taken off the connection by the client.
            for (int unsent = 1; unsent > 0 && !stop_; QThread::msleep(5))
                ::ioctl(fd, SIOCOUTQ, &unsent);
            floodDone_ = true;
            break;
        }
        }
    }

    Kind kind_;
    int listenFd_ = -1;
    int fillerFd_ = -1;
    int fillerPort_ = -1;
    bool ok_ = false;
    std::vector<int> taken_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    std::atomic<int> written_{0};
    std::atomic<bool> floodDone_{false};
};

// The camera client, counting what reaches its slots.
class CountingClient : public TcpManager_Client {
public:
    std::atomic<int> replies{0};
    std::atomic<int> requests{0};
    void SlotRecvResponse_async(CTask_FormData reply) override
    {
        ++replies;
        TcpManager_Client::SlotRecvResponse_async(reply);
    }
    void SlotRecvRequest(CTask_FormData request) override
    {
        ++requests;
        TcpManager_Client::SlotRecvRequest(request);
    }
    // Messages the socket thread is done with: taken here, waiting for this thread, or dropped.
    qint64 handled() const { return replies + requests + pendingDeliveries_ + droppedDeliveries_; }
};

// Connections to `peer` ("127.0.0.x:10401") that a descriptor of ours may still hold (being
// opened, established, or closed by the peer and not yet by us), and the bytes waiting unread in
// them (/proc/net/tcp). Sockets we closed and the kernel still winds down are not ours any more.
struct OurSockets {
    int open = 0;
    qint64 unread = 0;
};
OurSockets ourSocketsTo(const char* peer, int exceptLocalPort = -1)
{
    OurSockets s;
    QFile f(QStringLiteral("/proc/net/tcp"));
    if (!f.open(QIODevice::ReadOnly))
        return s;
    // The address as the kernel prints it: the network-order word in this machine's order.
    const QByteArray remote = QByteArray::number(quint32(inet_addr(peer)), 16).toUpper().rightJustified(8, '0') + ":" +
                              QByteArray::number(kPort, 16).toUpper().rightJustified(4, '0');
    for (const QByteArray& line : f.readAll().split('\n')) {
        const QList<QByteArray> c = line.simplified().split(' ');
        // 01 established, 02 connecting, 08 closed by the peer only
        if (c.size() < 5 || c[2] != remote || !(c[3] == "01" || c[3] == "02" || c[3] == "08") ||
            c[1].split(':').value(1).toInt(nullptr, 16) == exceptLocalPort)
            continue;
        ++s.open;
        s.unread += c[4].split(':').value(1).toLongLong(nullptr, 16);
    }
    return s;
}

}  // namespace

// Each camera on an address of its own. The client connects (or fails to at once), asks for its
// parameters three times and for a picture, and gets no answer each time within its bound, while
// the thread that asks keeps its timers; at no time does it hold more than one connection to the
// camera, and nothing is left once the client goes.
TEST(HostileCamera, CallsEndInTimeAndLeaveNothingBehind)
{
    const struct {
        const char* what;
        Kind kind;
        const char* address;
        bool connects;
        const char* logged;  // a line that says why, when there is one
    } rows[] = {
        {"never accepts", Kind::NeverAccepts, "127.0.0.11", false, nullptr},
        {"stalls", Kind::Stalls, "127.0.0.12", true, nullptr},
        {"half-closes", Kind::HalfCloses, "127.0.0.13", true, nullptr},
        {"garbage", Kind::Garbage, "127.0.0.14", true, "peer broke the message limits"},
        {"2 GB body announced", Kind::HugeBody, "127.0.0.15", true, "peer broke the message limits"},
    };
    for (const auto& r : rows) {
        LogCapture log;
        const int fdsBefore = openDescriptors();
        const qint64 memoryBefore = residentBytes();
        {
            HostileCamera camera(r.address, r.kind);
            ASSERT_TRUE(camera.ok()) << r.what;
            const int fdsCamera = openDescriptors();
            int worstSockets = 0;
            qint64 worstLate = 0;
            {
                TimerLateness late;
                CountingClient client;
                // On a LoadClock: the bounds say how long the station waits, not how fast a busy
                // machine gives it a core.
                LoadClock t;
                EXPECT_EQ(client.start(QHostAddress(QLatin1String(r.address)), kPort), r.connects) << r.what;
                EXPECT_LT(t.elapsed(), 1000) << r.what << ": the connect held the caller";
                for (int i = 0; i < 3; ++i) {
                    QJsonObject params{{"kept", 1}};
                    t.restart();
                    EXPECT_NE(client.getParams(params), 0) << r.what;
                    EXPECT_EQ(params, (QJsonObject{{"kept", 1}})) << r.what;
                    EXPECT_LT(t.elapsed(), TcpManager_Client::kReplyWaitMs + 1000) << r.what;
                    worstSockets = qMax(worstSockets, ourSocketsTo(r.address, camera.fillerPort()).open);
                }
                cv::Mat image;
                QJsonObject head;
                t.restart();
                EXPECT_NE(client.getPicture(image, head, 500), 0) << r.what;
                EXPECT_TRUE(image.empty()) << r.what;
                EXPECT_LT(t.elapsed(), 1500) << r.what;
                EXPECT_EQ(client.replies + client.requests, 0) << r.what << ": something passed for a message";
                worstLate = late.worstMs();
            }
            EXPECT_LT(worstLate, 500) << r.what << ": the calling thread was held";
            EXPECT_LE(worstSockets, r.kind == Kind::NeverAccepts ? 0 : 1) << r.what;
            EXPECT_TRUE(waitFor([&] { return ourSocketsTo(r.address, camera.fillerPort()).open == 0; }, 5000)) << r.what << ": a connection stayed";
            EXPECT_TRUE(waitFor([&] { return openDescriptors() <= fdsCamera + camera.connections(); }, 5000))
                << r.what << ": " << openDescriptors() - fdsCamera - camera.connections() << " descriptors left";
            if (r.logged) {
                EXPECT_TRUE(log.has(QLatin1String(r.logged))) << r.what;
            }
        }
        EXPECT_LT(residentBytes() - memoryBefore, qint64(64) << 20) << r.what;
        EXPECT_TRUE(waitFor([&] { return openDescriptors() <= fdsBefore; }, 5000)) << r.what;
    }
}

// A camera that drops the connection in the middle of a picture answer: the wait for the picture
// ends with the connection, not at its time-out, and asking again on the dropped connection makes
// no noise ("device not open" from Qt for every record) before it connects afresh.
TEST(HostileCamera, AConnectionDroppedMidAnswerEndsTheWait)
{
    LogCapture log;
    HostileCamera camera("127.0.0.16", Kind::DropsMidAnswer);
    ASSERT_TRUE(camera.ok());
    CountingClient client;
    ASSERT_TRUE(client.start(QHostAddress(QStringLiteral("127.0.0.16")), kPort));
    constexpr int kLongWaitMs = 20000;
    for (int i = 0; i < 3; ++i) {
        cv::Mat image;
        QJsonObject head;
        QElapsedTimer t;
        t.start();
        EXPECT_NE(client.getPicture(image, head, kLongWaitMs), 0) << i;
        EXPECT_LT(t.elapsed(), kLongWaitMs / 2) << i << ": waited for the time-out, not for the connection";
    }
    EXPECT_GE(camera.connections(), 2) << "connected afresh after the drop";
    EXPECT_FALSE(log.has(QStringLiteral("device not open"))) << log.text().toStdString();
}

// A camera that floods replies nobody asked for, or requests of its own with a picture each,
// while the thread the client lives in runs no events: what waits for that thread is bounded (the
// rest dropped, with a line a second), so the flood costs neither memory nor, once the thread is
// free, a backlog to work through.
TEST(HostileCamera, FloodWhileTheClientsThreadIsBusyIsBounded)
{
    const struct {
        const char* what;
        Kind kind;
        const char* address;
    } rows[] = {
        {"replies", Kind::FloodsReplies, "127.0.0.16"},
        {"requests with pictures", Kind::FloodsRequests, "127.0.0.17"},
    };
    for (const auto& r : rows) {
        LogCapture log;
        HostileCamera camera(r.address, r.kind);
        ASSERT_TRUE(camera.ok()) << r.what;
        CountingClient client;
        const qint64 memoryBefore = residentBytes();
        QElapsedTimer busy;
        busy.start();
        ASSERT_TRUE(client.start(QHostAddress(QLatin1String(r.address)), kPort)) << r.what;
        // This thread busy: only the client's socket thread takes the flood.
        // The kernel may have handed over every byte while the socket thread still parses what it
        // read: only once it is done with every message does the queue stop filling up behind it.
        ASSERT_TRUE(waitFor([&] { return camera.floodDone() && client.handled() == HostileCamera::kFloodMessages; }, 60000))
            << r.what << ": " << client.handled() << " messages handled";
        ASSERT_EQ(camera.messagesWritten(), HostileCamera::kFloodMessages) << r.what;
        const qint64 memoryBusy = residentBytes();
        const qint64 pictureBytes = qint64(HostileCamera::kFloodPictureSide) * HostileCamera::kFloodPictureSide;
        // The flood is 1,000 pictures (256 MB): what the bounded queue may hold, plus room for what
        // a busy machine's threads and allocator take besides (a loaded run needed 37 MB of it),
        // still stops far short of it.
        EXPECT_LT(memoryBusy - memoryBefore, TcpManager::kMaxPendingDeliveries * pictureBytes + (qint64(64) << 20))
            << r.what << ": memory grew by " << (memoryBusy - memoryBefore);

        TimerLateness late;
        processEventsFor(300);
        const int taken = client.replies + client.requests;
        EXPECT_GT(taken, 0) << r.what;
        EXPECT_LE(taken, TcpManager::kMaxPendingDeliveries) << r.what << ": more than the bound waited for the thread";
        EXPECT_LT(late.worstMs(), 500) << r.what;
        const int dropped = log.count(QStringLiteral("wait for their thread"));
        EXPECT_GE(dropped, 1) << r.what;
        EXPECT_LE(dropped, busy.elapsed() / 1000 + 2) << r.what << ": more than one drop line a second";
    }
}
