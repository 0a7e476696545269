// The UDP core on loopback, in a private network namespace, with socat as the peer and an injected
// interface table of only "lo".
#include "net/udp_core.h"
#include "tests/support/eventwait.h"
#include "tests/support/loopbackudp.h"
#include "tests/support/netnsrig.h"
#include "tests/support/processusage.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QMutex>
#include <QProcess>
#include <QThread>
#include <QTimer>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <atomic>
#include <thread>
#include <unistd.h>
#include <vector>

static ::testing::Environment* const gGuard = ::testing::AddGlobalTestEnvironment(new NetnsGuard);

namespace {

struct Received {
    sockaddr_in peer;
    std::string buf;
    Qt::HANDLE thread;
};

// Keeps every datagram its hook sees and wakes waiters through the core's own signal.
class RecordingCore : public UDP_Core {
public:
    using UDP_Core::UDP_Core;
    void AnalysisRecvMessage(sockaddr_in peer, std::string buf) override
    {
        {
            QMutexLocker lock(&mutex_);
            got_.push_back(Received{peer, buf, QThread::currentThreadId()});
        }
        emit sig_sync_send_core(QString());
    }
    int count()
    {
        QMutexLocker lock(&mutex_);
        return static_cast<int>(got_.size());
    }
    Received at(int i)
    {
        QMutexLocker lock(&mutex_);
        return got_.at(static_cast<size_t>(i));
    }
    // Runs the owner's event loop until `n` datagrams have arrived (at most 5 s on a LoadClock).
    bool waitFor(int n)
    {
        const LoadClock clock;
        while (count() < n && !clock.hasPassed(5000)) {
            QEventLoop loop;
            QTimer limit;
            limit.setSingleShot(true);
            connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
            connect(this, &UDP_Core::sig_sync_send_core, &loop, &QEventLoop::quit, Qt::QueuedConnection);
            if (count() >= n) break;
            limit.start(100);
            loop.exec();
        }
        return count() >= n;
    }

private:
    QMutex mutex_;
    std::vector<Received> got_;
};

class UdpCoreTest : public LoopbackUdpTest {
protected:
    // One datagram from socat, read from a file so that socat sends it in one piece.
    int socatSend(const QByteArray& bytes, int port)
    {
        const QString file = dir.file(QStringLiteral("datagram"));
        if (!dir.write(QStringLiteral("datagram"), bytes)) return -1;
        return netnsrig::run({QStringLiteral("socat"), QStringLiteral("-u"), QStringLiteral("FILE:") + file,
                              QStringLiteral("UDP-SENDTO:127.0.0.1:%1").arg(port)});
    }
};

// A socat peer that counts the datagrams it receives on `port`.
class CountingPeer {
public:
    explicit CountingPeer(int port) : port_(port)
    {
        ok_ = proc_.start({QStringLiteral("socat"), QStringLiteral("-d"), QStringLiteral("-d"), QStringLiteral("-u"),
                           QStringLiteral("UDP-RECV:%1,bind=127.0.0.1").arg(port), QStringLiteral("/dev/null")},
                          "starting data transfer loop");
    }
    bool ok() const { return ok_; }
    // Datagrams of `length` bytes received so far. A marker datagram sent afterwards from another
    // socket arrives after all of them, so once socat reports it, the count is final.
    int countOf(int length)
    {
        UdpEndpoint settings;
        settings.destIp = "127.0.0.1";
        settings.port = port_;
        settings.localIp = "127.0.0.1";
        UdpEndpoint marker = UDP_Core::OpenUdpSocket(settings);
        const std::string text = "end-of-test-marker"; // 18 bytes
        if (UDP_Core::SendDatagram(marker, text) != 18) return -1;
        if (!proc_.waitForError("received packet with 18 bytes")) return -1;
        return proc_.errorText().count(QByteArray("received packet with ") + QByteArray::number(length) + " bytes");
    }

private:
    int port_;
    bool ok_ = false;
    netnsrig::Background proc_;
};

bool udpPortOpen(int port)
{
    QByteArray out;
    if (netnsrig::run({QStringLiteral("ss"), QStringLiteral("-uanH")}, &out) != 0) return true; // be suspicious
    return out.contains(":" + QByteArray::number(port) + " ");
}

} // namespace

TEST_F(UdpCoreTest, ConstructionTakesTheInjectedTableAndTheSerialNumber)
{
    RecordingCore core;
    EXPECT_EQ(core.interfaces.keys(), QStringList{kLoMac});
    EXPECT_FALSE(core.interfaceError);
    EXPECT_EQ(core.machineId, QStringLiteral("00000000a1b2c3d4"));
    EXPECT_TRUE(shell.commands().isEmpty()) << "blkid is not needed when the CPU has a serial number";
    EXPECT_EQ(localIpForPeer(core, QStringLiteral("127.9.9.9")), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(localInterfaceFor(core, QStringLiteral("127.0.0.1")).name, QStringLiteral("lo"));

    UDP_Core::setInterfaceTableSource([](bool* failed) {
        *failed = true;
        return InterfaceTable{};
    });
    RecordingCore failing;
    EXPECT_TRUE(failing.interfaceError);
    EXPECT_TRUE(failing.interfaces.isEmpty());
}

TEST_F(UdpCoreTest, SecondListenOnThePortFailsAndTheFirstKeepsReceiving)
{
    RecordingCore core;
    ASSERT_EQ(core.Listen("127.0.0.1", 10400), 0);
    EXPECT_EQ(core.Listen("127.0.0.1", 10400), 4);
    EXPECT_EQ(core.Listen("0.0.0.0", 10400), 4);
    EXPECT_EQ(core.Listen("192.0.2.1", 10402), 4) << "an address this machine does not have";

    ASSERT_EQ(socatSend("hello", 10400), 0);
    ASSERT_TRUE(core.waitFor(1));
    const Received r = core.at(0);
    EXPECT_EQ(r.buf.size(), 2048u);
    EXPECT_EQ(r.buf.substr(0, 5), "hello");
    EXPECT_EQ(r.buf.find_first_not_of('\0', 5), std::string::npos);
    EXPECT_EQ(r.peer.sin_family, AF_INET);
    EXPECT_EQ(r.peer.sin_addr.s_addr, inet_addr("127.0.0.1"));
    EXPECT_NE(r.peer.sin_port, 0);
    EXPECT_EQ(r.thread, QThread::currentThreadId()) << "queued to the owner's thread";
}

TEST_F(UdpCoreTest, ListenAfterAFailedListenStillStartsTheLoop)
{
    RecordingCore core;
    EXPECT_EQ(core.Listen("192.0.2.1", 10400), 4);
    ASSERT_EQ(core.Listen("127.0.0.1", 10400), 0);
    ASSERT_EQ(core.Listen("127.0.0.1", 10401), 0); // added to the running loop
    ASSERT_EQ(socatSend("one", 10400), 0);
    ASSERT_EQ(socatSend("two", 10401), 0);
    ASSERT_TRUE(core.waitFor(2));
}

TEST_F(UdpCoreTest, DatagramsAreCutAtTheBufferAndKeepEveryByte)
{
    RecordingCore core;
    ASSERT_EQ(core.Listen("127.0.0.1", 10400), 0);

    QByteArray big(3000, '\0');
    for (int i = 0; i < big.size(); ++i) big[i] = char('a' + i % 26);
    const QByteArray zeros("abc\0def\0g", 9);
    struct Case { const char* name; QByteArray sent; const char* logged; } cases[] = {
        {"3000 bytes", big, "(2048):"},
        {"embedded zeros", zeros, "(3):"},
    };
    int n = 0;
    for (const auto& c : cases) {
        ASSERT_EQ(socatSend(c.sent, 10400), 0) << c.name;
        ASSERT_TRUE(core.waitFor(++n)) << c.name;
        const std::string buf = core.at(n - 1).buf;
        ASSERT_EQ(buf.size(), 2048u) << c.name;
        const int kept = std::min(c.sent.size(), 2048);
        EXPECT_EQ(buf.substr(0, size_t(kept)), std::string(c.sent.constData(), size_t(kept))) << c.name;
        EXPECT_EQ(buf.find_first_not_of('\0', size_t(kept)), std::string::npos) << c.name;
        EXPECT_FALSE(logLines(QString::fromLatin1(c.logged)).filter(QStringLiteral("--RecvMsg")).isEmpty()) << c.name;
    }
    EXPECT_FALSE(logLines(QStringLiteral("--RecvMsg")).filter(QStringLiteral("\"abc\"")).isEmpty());

    // An empty datagram (socat does not send one; the core's own sender does).
    UdpEndpoint settings;
    settings.destIp = "127.0.0.1";
    settings.port = 10400;
    UdpEndpoint sender = UDP_Core::OpenUdpSocket(settings);
    ASSERT_EQ(UDP_Core::SendDatagram(sender, std::string()), 0);
    ASSERT_TRUE(core.waitFor(++n));
    EXPECT_EQ(core.at(n - 1).buf, std::string(2048, '\0'));
    EXPECT_FALSE(logLines(QStringLiteral("(0):")).filter(QStringLiteral("--RecvMsg")).isEmpty());
    // The sender writes embedded zeros too.
    ASSERT_EQ(UDP_Core::SendDatagram(sender, zeros.constData(), zeros.size()), 9);
    ASSERT_TRUE(core.waitFor(++n));
    EXPECT_EQ(core.at(n - 1).buf.substr(0, 9), std::string(zeros.constData(), 9));
}

TEST_F(UdpCoreTest, DirectDispatchRunsTheHookOnTheReceiveThread)
{
    RecordingCore core;
    core.directDispatch = true;
    ASSERT_EQ(core.Listen("127.0.0.1", 10400), 0);
    ASSERT_EQ(socatSend("direct", 10400), 0);
    ASSERT_TRUE(core.waitFor(1));
    EXPECT_NE(core.at(0).thread, QThread::currentThreadId());
}

TEST_F(UdpCoreTest, ListenSocketNumberedAboveTheSelectLimitStillReceives)
{
    // The descriptor set of select() ends at 1024; a busy station has more descriptors than that.
    rlimit lim{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &lim), 0);
    if (lim.rlim_max < 1200) GTEST_SKIP() << "descriptor limit too low to reach 1024";
    const rlimit saved = lim;
    lim.rlim_cur = std::min<rlim_t>(lim.rlim_max, 2048);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lim), 0);
    std::vector<int> filler;
    for (;;) {
        const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        filler.push_back(fd);
        if (fd >= 1100) break;
    }
    {
        RecordingCore core;
        ASSERT_EQ(core.Listen("127.0.0.1", 10400), 0);
        const int probe = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        EXPECT_GT(probe, 1024) << "the listening socket took a number above the limit";
        ::close(probe);
        ASSERT_EQ(socatSend("high", 10400), 0);
        ASSERT_TRUE(core.waitFor(1));
        EXPECT_EQ(core.at(0).buf.substr(0, 4), "high");
    }
    for (int fd : filler) ::close(fd);
    setrlimit(RLIMIT_NOFILE, &saved);
}

TEST_F(UdpCoreTest, SendAndWaitResultCodesAndDatagramsSent)
{
    struct Case { const char* name; int waitMs; int resendMs; bool nullReply; int result; int sent; int waitAfter; }
    cases[] = {
        {"negative wait", -1, 0, false, 32, 0, -1},
        {"negative resend", 100, -1, false, 32, 0, 100},
        {"no reply buffer", 100, 0, true, 32, 0, 100},
        {"zero wait becomes 1 ms", 0, 0, false, 16, -1, 1},
        {"resend 0 sends exactly once", 150, 0, false, 16, 1, 150},
        {"resend later than the wait sends nothing", 100, 300, false, 16, 0, 100},
    };
    UDP_Core core;
    for (const auto& c : cases) {
        CountingPeer peer(20400);
        ASSERT_TRUE(peer.ok()) << c.name;
        UdpEndpoint settings;
        settings.destIp = "127.0.0.1";
        settings.port = 20400;
        settings.waitMs = c.waitMs;
        settings.resendMs = c.resendMs;
        std::string reply = "untouched";
        EXPECT_EQ(core.SendAndWait(settings, "ping!", c.nullReply ? nullptr : &reply), c.result) << c.name;
        EXPECT_EQ(reply, "untouched") << c.name;
        EXPECT_EQ(settings.waitMs, c.waitAfter) << c.name;
        const int sent = peer.countOf(5);
        if (c.sent >= 0) EXPECT_EQ(sent, c.sent) << c.name;
        else EXPECT_LE(sent, 1) << c.name;
    }
}

TEST_F(UdpCoreTest, SendAndWaitEndsOnTheReplyAndReplacesTheReplyText)
{
    UDP_Core core; // the default hook emits the text of every datagram
    ASSERT_EQ(core.Listen("127.0.0.1", 20401), 0);
    // socat hands whatever arrives on 20400 back to the core's listening port.
    netnsrig::Background relay;
    ASSERT_TRUE(relay.start({QStringLiteral("socat"), QStringLiteral("-d"), QStringLiteral("-d"), QStringLiteral("-u"),
                             QStringLiteral("UDP-RECV:20400,bind=127.0.0.1"),
                             QStringLiteral("UDP-SENDTO:127.0.0.1:20401")},
                            "starting data transfer loop"));
    emit core.sig_sync_send_core(QStringLiteral("stale")); // no wait running: no effect on the next one
    UdpEndpoint settings;
    settings.destIp = "127.0.0.1";
    settings.port = 20400;
    settings.waitMs = loadScaledMs(5000);
    std::string reply = "a longer earlier reply";
    const LoadClock clock;
    EXPECT_EQ(core.SendAndWait(settings, "ping!", &reply), 0);
    EXPECT_EQ(reply, "ping!");
    EXPECT_LT(clock.elapsed(), 5000) << "on the LoadClock";
    ASSERT_TRUE(relay.waitForError("received packet with 5 bytes"));
    EXPECT_EQ(relay.errorText().count("received packet with"), 1) << "sent once, the stale emission ended nothing";
}

TEST_F(UdpCoreTest, SendAndWaitResendsUntilTheReplyComes)
{
    UDP_Core core;
    ASSERT_EQ(core.Listen("127.0.0.1", 20401), 0);
    // A peer that answers only the third datagram.
    const int peerFd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(peerFd, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(20400);
    addr.sin_addr.s_addr = inet_addr("127.0.0.1");
    ASSERT_EQ(::bind(peerFd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    std::thread peer([peerFd] {
        char buf[64];
        for (int i = 0; i < 3; ++i)
            if (::recv(peerFd, buf, sizeof(buf), 0) < 0) return;
        sockaddr_in back{};
        back.sin_family = AF_INET;
        back.sin_port = htons(20401);
        back.sin_addr.s_addr = inet_addr("127.0.0.1");
        ::sendto(peerFd, "pong", 4, 0, reinterpret_cast<sockaddr*>(&back), sizeof(back));
    });
    UdpEndpoint settings;
    settings.destIp = "127.0.0.1";
    settings.port = 20400;
    settings.waitMs = loadScaledMs(5000);
    settings.resendMs = 10;
    std::string reply;
    EXPECT_EQ(core.SendAndWait(settings, "ping!", &reply), 0);
    EXPECT_EQ(reply, "pong");
    ::shutdown(peerFd, SHUT_RDWR); // frees the peer if the wait failed early
    peer.join();
    ::close(peerFd);
}

TEST_F(UdpCoreTest, DestroyingAListeningCoreIsQuickAndLeavesNoSocket)
{
    auto* core = new RecordingCore;
    ASSERT_EQ(core->Listen("127.0.0.1", 10400), 0);
    ASSERT_EQ(core->Listen("127.0.0.1", 10401), 0);
    ASSERT_TRUE(udpPortOpen(10400) && udpPortOpen(10401));
    const LoadClock clock;
    delete core;
    EXPECT_LT(clock.elapsed(), 300) << "on the LoadClock";
    EXPECT_FALSE(udpPortOpen(10400));
    EXPECT_FALSE(udpPortOpen(10401));
}

TEST_F(UdpCoreTest, BoundRecordOwnsItsSocketAndClosesItOnce)
{
    UdpEndpoint settings;
    settings.localIp = "127.0.0.1";
    settings.destIp = "127.0.0.1";
    settings.port = 20400;
    settings.waitMs = 7;
    settings.resendMs = 3;
    UdpEndpoint bound = UDP_Core::OpenUdpSocket(settings);
    ASSERT_GT(bound.socketFd, 0);
    EXPECT_EQ(settings.socketFd, 0);
    sockaddr_in local{};
    socklen_t len = sizeof(local);
    ASSERT_EQ(::getsockname(bound.socketFd, reinterpret_cast<sockaddr*>(&local), &len), 0);
    const int port = ntohs(local.sin_port);
    EXPECT_TRUE(port >= 10001 && !(port >= 10410 && port <= 10419)) << port;
    EXPECT_EQ(local.sin_addr.s_addr, inet_addr("127.0.0.1"));
    EXPECT_EQ(bound.destAddr.sin_family, AF_INET);
    EXPECT_EQ(bound.destAddr.sin_port, htons(20400));
    EXPECT_EQ(bound.waitMs, 7);
    EXPECT_EQ(bound.resendMs, 3);

    const int fd = bound.socketFd;
    UdpEndpoint moved = std::move(bound);
    EXPECT_EQ(bound.socketFd, 0);
    EXPECT_EQ(moved.socketFd, fd);
    EXPECT_EQ(UDP_Core::SendDatagram(bound, "x"), -1);
    EXPECT_TRUE(logLines(QStringLiteral("--SendMsg")).isEmpty()) << "nothing is logged without a socket";
    { UdpEndpoint last = std::move(moved); }
    errno = 0;
    EXPECT_EQ(::fcntl(fd, F_GETFD), -1);
    EXPECT_EQ(errno, EBADF);

    const UdpEndpoint copy = settings.settingsCopy();
    EXPECT_EQ(copy.destIp, "127.0.0.1");
    EXPECT_EQ(copy.port, 20400);
    EXPECT_EQ(copy.socketFd, 0);

    // No local address to bind: every attempt fails, the record has no socket but a destination.
    settings.localIp = "192.0.2.1";
    const UdpEndpoint none = UDP_Core::OpenUdpSocket(settings);
    EXPECT_EQ(none.socketFd, 0);
    EXPECT_EQ(none.destAddr.sin_addr.s_addr, inet_addr("127.0.0.1"));
}

TEST(UdpLogBudget, WindowsCountWhatTheyLeaveOut)
{
    LineBudget budget(3, 1000);
    qint64 skipped = -1;
    int logged = 0;
    for (int i = 0; i < 10; ++i) logged += budget.take(100 + i, &skipped) ? 1 : 0;
    EXPECT_EQ(logged, 3);
    EXPECT_EQ(skipped, 0);
    EXPECT_TRUE(budget.take(1100, &skipped)); // the next window reports the seven left out
    EXPECT_EQ(skipped, 7);
    EXPECT_TRUE(budget.take(1101, &skipped));
    EXPECT_EQ(skipped, 0);
}

TEST_F(UdpCoreTest, AFloodOfDatagramsCostsAFewLogLinesAndReachesTheHookWhole)
{
    RecordingCore core;
    ASSERT_EQ(core.Listen("127.0.0.1", 10400), 0);
    UdpEndpoint settings;
    settings.destIp = "127.0.0.1";
    settings.port = 10400;
    UdpEndpoint sender = UDP_Core::OpenUdpSocket(settings);
    const int flood = 200; // within the socket's receive buffer
    for (int i = 0; i < flood; ++i) ASSERT_EQ(UDP_Core::SendDatagram(sender, "flood"), 5);
    ASSERT_TRUE(core.waitFor(flood));
    EXPECT_LE(logLines(QStringLiteral("--RecvMsg")).size(), 100);
    EXPECT_LE(logLines(QStringLiteral("--SendMsg")).size(), 100);
}

// The hook's length is what arrived, not the 2048 bytes of the buffer it comes in.
class LengthCore : public UDP_Core {
public:
    using UDP_Core::UDP_Core;
    void AnalysisRecvDatagram(sockaddr_in, std::string, int length) override
    {
        lengths.push_back(length);
        emit sig_sync_send_core(QString());
    }
    std::vector<int> lengths;
};

TEST_F(UdpCoreTest, TheHookLearnsHowManyBytesArrived)
{
    LengthCore core;
    ASSERT_EQ(core.Listen("127.0.0.1", 10400), 0);
    UdpEndpoint settings;
    settings.destIp = "127.0.0.1";
    settings.port = 10400;
    UdpEndpoint sender = UDP_Core::OpenUdpSocket(settings);
    for (const std::string& d : {std::string(), std::string("ab\0cd", 5), std::string(3000, 'x')}) {
        ASSERT_EQ(UDP_Core::SendDatagram(sender, d), int(d.size()));
        const size_t before = core.lengths.size();
        processEventsUntil([&] { return core.lengths.size() != before; }, 5000);
    }
    EXPECT_EQ(core.lengths, (std::vector<int>{0, 5, 2048}));
}

// Run as a child by the test below: prints the first local port this process would pick.
TEST(UdpPorts, PrintFirstPort)
{
    if (qEnvironmentVariableIsEmpty("MOLDEYE_TEST_PRINT_PORT")) GTEST_SKIP();
    std::printf("first-port=%d\n", RandomUdpPort());
}

TEST(UdpPorts, EveryStartDrawsOtherPorts)
{
    QStringList ports;
    for (int i = 0; i < 3; ++i) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("MOLDEYE_TEST_PRINT_PORT"), QStringLiteral("1"));
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=UdpPorts.PrintFirstPort")});
        ASSERT_TRUE(processFinished(child, 10000));
        const QString out = QString::fromUtf8(child.readAllStandardOutput());
        const int at = out.indexOf(QStringLiteral("first-port="));
        ASSERT_GE(at, 0) << out.toStdString();
        ports << out.mid(at + 11).section(QLatin1Char('\n'), 0, 0);
    }
    ports.removeDuplicates();
    EXPECT_GE(ports.size(), 2) << "the same port on every start";
}

namespace {

// What the kernel says of the UDP socket bound to 127.0.0.1:`port` in this namespace: the bytes
// waiting in its receive queue and the datagrams it dropped for want of room (/proc/net/udp).
struct KernelQueue {
    bool found = false;
    qint64 waiting = 0;
    qint64 drops = 0;
};

KernelQueue kernelQueue(int port)
{
    KernelQueue q;
    QFile f(QStringLiteral("/proc/net/udp"));
    if (!f.open(QIODevice::ReadOnly)) return q;
    const QByteArray local = "0100007F:" + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    for (const QByteArray& line : f.readAll().split('\n')) {
        const QList<QByteArray> c = line.simplified().split(' ');
        if (c.size() < 13 || c[1] != local) continue;
        q.found = true;
        q.waiting = c[4].split(':').value(1).toLongLong(nullptr, 16);
        q.drops = c[12].toLongLong();
    }
    return q;
}

// A peer of plain sockets on 127.0.0.2 that sends `count` datagrams of 100 bytes to `port`,
// pausing `pauseUs` after every 16 (a little at least, so that most of a flood reaches the
// receive loop rather than the kernel's drop count). The number sent.
int floodFromPeer(int port, int count, int pauseUs)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = inet_addr("127.0.0.2");
    ::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof(from));
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = inet_addr("127.0.0.1");
    to.sin_port = htons(static_cast<uint16_t>(port));
    const QByteArray payload(100, 'f');
    int sent = 0;
    for (int i = 0; i < count; ++i) {
        if (::sendto(fd, payload.constData(), size_t(payload.size()), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to)) > 0) ++sent;
        if (i % 16 == 15) QThread::usleep(static_cast<unsigned long>(pauseUs));
    }
    ::close(fd);
    return sent;
}

} // namespace

// A flood while the owner's thread runs no events (a long operation, a modal wait): what waits for
// that thread is bounded, the rest is dropped with a line a second, so memory and descriptors stay
// where they were; once the thread is free it hands on what it kept and then a steady stream
// without falling behind its own timers.
TEST_F(UdpCoreTest, FloodWhileTheOwnersThreadIsBusyStaysBounded)
{
    RecordingCore core; // queued to this thread
    ASSERT_EQ(core.Listen("127.0.0.1", 10400), 0);
    const KernelQueue before = kernelQueue(10400);
    ASSERT_TRUE(before.found);
    const int fdsBefore = openDescriptors();
    const qint64 memoryBefore = residentBytes();
    clearLog();
    QElapsedTimer busyFor;
    busyFor.start();

    // This thread busy: the peer floods, and the receive loop reads everything the kernel kept.
    int sent = 0;
    std::thread peer([&] { sent = floodFromPeer(10400, 30000, 200); });
    peer.join();
    ASSERT_TRUE(waitFor([] { return kernelQueue(10400).waiting == 0; }, 20000)) << "the receive loop fell behind";
    const qint64 memoryBusy = residentBytes();
    const int arrived = sent - int(kernelQueue(10400).drops - before.drops);
    ASSERT_GT(arrived, 8 * UDP_Core::kMaxQueuedDatagrams) << "the flood never reached the receive loop";
    EXPECT_EQ(core.count(), 0) << "handled on a thread that was busy";
    EXPECT_LT(memoryBusy - memoryBefore, qint64(16) << 20) << arrived << " datagrams arrived; memory grew by "
                                                           << (memoryBusy - memoryBefore) << " bytes";

    // Free again: what was kept comes at once, and behind it a marker (sent until one gets in:
    // while the kept ones still wait, the bound drops it too).
    UdpEndpoint settings;
    settings.destIp = "127.0.0.1";
    settings.port = 10400;
    UdpEndpoint marker = UDP_Core::OpenUdpSocket(settings);
    int markers = 0;
    const auto markerSeen = [&] {
        markers = 0;
        for (int i = 0; i < core.count(); ++i)
            if (core.at(i).buf.compare(0, 6, "marker") == 0) ++markers;
        return markers > 0;
    };
    const LoadClock settle;
    while (!markerSeen() && !settle.hasPassed(10000)) {
        ASSERT_EQ(UDP_Core::SendDatagram(marker, "marker"), 6);
        processEventsUntil(markerSeen, 100);
    }
    ASSERT_GT(markers, 0);
    const int kept = core.count() - markers;
    EXPECT_GT(kept, 0);
    EXPECT_LE(kept, UDP_Core::kMaxQueuedDatagrams) << "of " << arrived << " datagrams, more than the bound waited";
    const QStringList dropLines = logLines(QStringLiteral("datagrams wait for their thread"));
    EXPECT_GE(dropLines.size(), 1);
    EXPECT_LE(dropLines.size(), busyFor.elapsed() / 1000 + 2) << "more than one drop line a second";

    // A steady stream with the thread free: a timer on it stays on time, every datagram is
    // handled, and no descriptor is opened for them.
    const int handledBefore = core.count();
    std::atomic<bool> streaming{true};
    int streamed = 0;
    std::thread stream([&] {
        streamed = floodFromPeer(10400, 2000, 16000); // about 1000 a second
        streaming = false;
    });
    int fdsMax = openDescriptors();
    TimerLateness late([&] { fdsMax = qMax(fdsMax, openDescriptors()); });
    processEventsUntil([&] { return !streaming; }, 30000);
    stream.join();
    processEventsUntil([&] { return kernelQueue(10400).waiting == 0 && core.count() - handledBefore >= streamed / 2; }, 10000);
    late.stop();
    EXPECT_GE(core.count() - handledBefore, streamed / 2) << "a free thread still dropped most of a steady stream";
    EXPECT_LT(late.worstMs(), 500) << "the owner's thread was held";
    EXPECT_LE(fdsMax - fdsBefore, 2); // the marker's socket and the stream's
}
