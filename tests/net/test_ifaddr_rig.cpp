// Interface queries, the default-route repair and limited broadcasts on the rig: a station
// namespace with veth pairs to two peer namespaces and one pair without any address.
#include "net/ifaddr.h"
#include "net/udp_core.h"
#include "tests/support/eventwait.h"
#include "tests/support/fakeshellrunner.h"
#include "tests/support/netnsrig.h"
#include "tests/support/tempworkdir.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTimer>

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <mutex>

// Runs the interface queries, the UDP core and its sockets against live kernel interfaces and
// compares the results with what the ip command and socat report. The kernel's routing table is
// shared by the tests, and a query can itself add a default route to it, so the fixture removes
// default routes before and after each test. Environment variables redirect the cpuinfo and
// route-table reads to files in the fixture's directory, while addresses and MACs come from the
// interfaces. googletest takes ownership of the environment registered here, so nothing else may
// delete it.
static ::testing::Environment* const gGuard = ::testing::AddGlobalTestEnvironment(new NetnsGuard);

using netnsrig::peerIp;
using netnsrig::stationIf;
using netnsrig::stationIp;

namespace {

// The exit status is dropped: a command that fails shows only in its output, so a test that
// depends on a change has to read the state back.
QByteArray ip(const QStringList& args)
{
    QByteArray out;
    netnsrig::run(QStringList{QStringLiteral("ip")} + args, &out);
    return out;
}

// The MAC text as `ip link` prints it.
QString macOf(const QString& ifname)
{
    const QString text = QString::fromUtf8(ip({QStringLiteral("-o"), QStringLiteral("link"), QStringLiteral("show"), ifname}));
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("link/ether ([0-9a-f:]{17})")).match(text);
    return m.hasMatch() ? m.captured(1) : QString();
}

struct IfAddr {
    int result;
    QString ip, mask, gateway, mac;
};
IfAddr query(const QString& ifname)
{
    // The buffers start zeroed, so an empty text in the result means the query wrote nothing
    // there. The failure tests rely on this to see how far a query got.
    char a[kIfAddrBufSize] = {0}, m[kIfAddrBufSize] = {0}, g[kIfAddrBufSize] = {0}, h[kIfAddrBufSize] = {0};
    const int r = GetIfAddr(ifname.toLatin1().constData(), a, m, g, h);
    return IfAddr{r, QString::fromLatin1(a), QString::fromLatin1(m), QString::fromLatin1(g), QString::fromLatin1(h)};
}

class RigTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(netnsrig::peerCount(), 2) << "runs under scripts/netns-rig.sh --peers 2 --bare";
        ASSERT_FALSE(netnsrig::bareIf().isEmpty());
        clearDefaultRoutes();
        // A serial line settles the machine identifier as 5eed, so building a UDP_Core here does
        // not depend on the disks of the machine.
        ASSERT_TRUE(dir.write(QStringLiteral("cpuinfo"), "Serial : 5eed\n"));
        qputenv("MOLDEYE_PROC_CPUINFO", dir.file(QStringLiteral("cpuinfo")).toUtf8());
    }
    void TearDown() override
    {
        qunsetenv("MOLDEYE_PROC_CPUINFO");
        qunsetenv("MOLDEYE_PROC_NET_ROUTE");
        clearDefaultRoutes();
    }
    static void clearDefaultRoutes()
    {
        // One delete removes one route, and several defaults can exist side by side with different
        // metrics. The bound of four keeps a route that cannot be deleted from looping without
        // end.
        for (int i = 0; i < 4 && !ip({QStringLiteral("route"), QStringLiteral("show"), QStringLiteral("default")}).isEmpty(); ++i)
            ip({QStringLiteral("route"), QStringLiteral("del"), QStringLiteral("default")});
    }
    TempWorkDir dir;
    FakeShellRunner shell;
};

} // namespace

TEST_F(RigTest, PeersLiveInNamespacesOfTheirOwn)
{
    const QString self = QFileInfo(QStringLiteral("/proc/self/ns/net")).symLinkTarget();
    for (int i = 0; i < 2; ++i) {
        const QString peer = QFileInfo(QStringLiteral("/proc/%1/ns/net").arg(netnsrig::peerPid(i))).symLinkTarget();
        EXPECT_FALSE(peer.isEmpty());
        EXPECT_NE(peer, self);
    }
    EXPECT_EQ(netnsrig::run(netnsrig::inPeer(0, {QStringLiteral("true")})), 0);
}

TEST_F(RigTest, NoDefaultRouteInstallsOneThroughTheInterfacesOwnAddress)
{
    // Interface 1 is asked first so that the two outcomes differ for interface 0: reusing the
    // route just installed reports stationIp(1), while a second repair would report stationIp(0).
    const IfAddr first = query(stationIf(1));
    ASSERT_EQ(first.result, 0);
    EXPECT_EQ(first.ip, stationIp(1));
    EXPECT_EQ(first.mask, QStringLiteral("255.255.255.0"));
    EXPECT_EQ(first.mac, macOf(stationIf(1)));
    EXPECT_EQ(first.gateway, stationIp(1));
    EXPECT_TRUE(ip({QStringLiteral("route"), QStringLiteral("show"), QStringLiteral("default")})
                    .contains("via " + stationIp(1).toLatin1()));
    // The interface asked next finds that route and reports it.
    const IfAddr second = query(stationIf(0));
    ASSERT_EQ(second.result, 0);
    EXPECT_EQ(second.gateway, stationIp(1));
    EXPECT_EQ(second.mac, macOf(stationIf(0)));
}

TEST_F(RigTest, DefaultRouteOnAnotherInterfaceIsEveryInterfacesGateway)
{
    ip({QStringLiteral("route"), QStringLiteral("add"), QStringLiteral("default"), QStringLiteral("via"), peerIp(1)});
    ASSERT_FALSE(ip({QStringLiteral("route"), QStringLiteral("show"), QStringLiteral("default")}).isEmpty());

    UDP_Core core; // the machine's own table: mes0, mes1 and the two bare ends
    // The flag and the table are independent: interfaces that fail set the flag, yet the usable
    // ones are still listed, so a set flag does not mean an empty table.
    EXPECT_TRUE(core.interfaceError) << "the interfaces without IPv4 could not be used";
    ASSERT_EQ(core.interfaces.size(), 2);
    for (int i = 0; i < 2; ++i) {
        const QString mac = macOf(stationIf(i));
        ASSERT_TRUE(core.interfaces.contains(mac)) << mac.toStdString();
        const InterfaceRecord r = core.interfaces.value(mac);
        EXPECT_EQ(r.name, stationIf(i));
        EXPECT_EQ(r.ip, stationIp(i));
        EXPECT_EQ(r.mask, QStringLiteral("255.255.255.0"));
        EXPECT_EQ(r.gateway, peerIp(1));
        EXPECT_EQ(r.mac, mac);
    }
    EXPECT_EQ(localIpForPeer(core, peerIp(1)), stationIp(1));
    EXPECT_EQ(localIpForPeer(core, peerIp(0)), stationIp(0));
    // This peer is in neither subnet. The lookup goes by subnet alone, so the default route does
    // not supply a local address and the text is empty.
    EXPECT_EQ(localIpForPeer(core, QStringLiteral("203.0.113.9")), QString());
    EXPECT_EQ(localInterfaceFor(core, stationIp(0)).name, stationIf(0));
    EXPECT_EQ(core.machineId, QStringLiteral("5eed"));
}

TEST_F(RigTest, InterfaceWithoutIpv4GivesMinus4WithTheMacWritten)
{
    // The MAC is obtained before the IPv4 address, so it is already written when the missing
    // address ends the query with -4.
    const IfAddr bare = query(netnsrig::bareIf());
    EXPECT_EQ(bare.result, -4);
    EXPECT_EQ(bare.mac, macOf(netnsrig::bareIf()));
    EXPECT_EQ(bare.mac.size(), 17);
    EXPECT_TRUE(bare.ip.isEmpty() && bare.mask.isEmpty() && bare.gateway.isEmpty());

    const IfAddr none = query(QStringLiteral("nosuch0"));
    EXPECT_EQ(none.result, -2);
    EXPECT_TRUE(none.mac.isEmpty());
    // A name longer than the kernel's field is cut, never written past it.
    EXPECT_EQ(query(QStringLiteral("a-very-long-interface-name-indeed")).result, -2);
}

TEST_F(RigTest, RouteTableIsReadLineByLineWithinBounds)
{
    const QByteArray header = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
    QByteArray longLine = "mes0\t0000FFFF\t00000000";
    longLine += QByteArray(255 - longLine.size(), ' ');
    longLine += "mes1\t00000000\t030112C6\t0003\n"; // a tail that must not count as a line of its own
    struct Case { const char* name; QByteArray table; int result; const char* gateway; } cases[] = {
        {"plain default route", header + "mes1\t00000000\t020112C6\t0003\t0\t0\t0\t00000000\n", 0, "198.18.1.2"},
        {"first default wins", header + "mes1\t000012C6\t00000000\n" + "mes0\t00000000\t020012C6\n" +
                                   "mes1\t00000000\t020112C6\n", 0, "198.18.0.2"},
        {"over-long line dropped whole", header + longLine + "mes1\t00000000\t020112C6\n", 0, "198.18.1.2"},
        {"value beyond 32 bits skipped", header + "mes1\t00000000\t1FFFFFFFF\n" + "mes1\t00000000\t020112C6\n", 0,
         "198.18.1.2"},
        {"short and garbage lines skipped", header + "mes1\n\n\t\t\nmes1\tzz\t00\n" + "mes1\t00000000\t020112C6", 0,
         "198.18.1.2"},
        {"only a header: repair through the own address", header, 0, "198.18.0.1"},
    };
    for (const auto& c : cases) {
        // Only the reading is redirected to the file. The repair still adds a real route to the
        // kernel's table, so each case has to start without one.
        clearDefaultRoutes();
        ASSERT_TRUE(dir.write(QStringLiteral("route"), c.table));
        qputenv("MOLDEYE_PROC_NET_ROUTE", dir.file(QStringLiteral("route")).toUtf8());
        const IfAddr r = query(stationIf(0));
        EXPECT_EQ(r.result, c.result) << c.name;
        EXPECT_EQ(r.gateway, QString::fromLatin1(c.gateway)) << c.name;
    }
    // A table that cannot be opened is not treated as an empty one: the header alone led to a
    // repair, while here the query ends with -6 and no gateway.
    qputenv("MOLDEYE_PROC_NET_ROUTE", dir.file(QStringLiteral("missing")).toUtf8());
    const IfAddr missing = query(stationIf(0));
    EXPECT_EQ(missing.result, -6);
    EXPECT_EQ(missing.ip, stationIp(0)) << "what was known before the failure stays written";
    EXPECT_EQ(missing.mac, macOf(stationIf(0)));
    EXPECT_TRUE(missing.gateway.isEmpty());
}

namespace {
// Keeps each datagram as it came in place of the base class's handling, and reuses the inherited
// signal, with an empty text, just to wake waitFor(). The lock covers both vectors, so the
// receiving side may run on another thread.
class CountingCore : public UDP_Core {
public:
    void AnalysisRecvMessage(sockaddr_in peer, std::string buf) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        peers.push_back(peer);
        bufs.push_back(buf);
        emit sig_sync_send_core(QString());
    }
    bool waitFor(size_t n)
    {
        const LoadClock clock;
        for (;;) {
            QEventLoop loop;
            QTimer limit;
            connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
            // Connected before the count is checked, and queued, so a datagram that arrives
            // between the check and exec() leaves a quit event waiting for the loop. A direct
            // quit() before exec() would be lost, and the wait would last until the 100 ms timer.
            connect(this, &UDP_Core::sig_sync_send_core, &loop, &QEventLoop::quit, Qt::QueuedConnection);
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (peers.size() >= n) return true;
            }
            if (clock.hasPassed(5000)) return false;
            limit.start(100);
            loop.exec();
        }
    }
    std::mutex mutex;
    std::vector<sockaddr_in> peers;
    std::vector<std::string> bufs;
};
} // namespace

TEST_F(RigTest, LimitedBroadcastCrossesTheVethPairBothWays)
{
    ip({QStringLiteral("route"), QStringLiteral("add"), QStringLiteral("default"), QStringLiteral("via"), peerIp(0)});
    // Peer to station: what a camera answering a discovery does.
    CountingCore core;
    ASSERT_EQ(core.Listen("255.255.255.255", 10400), 0);
    ASSERT_TRUE(dir.write(QStringLiteral("hello"), "camera here"));
    ASSERT_EQ(netnsrig::run(netnsrig::inPeer(0, {QStringLiteral("socat"), QStringLiteral("-u"),
                                                 QStringLiteral("FILE:") + dir.file(QStringLiteral("hello")),
                                                 QStringLiteral("UDP-DATAGRAM:255.255.255.255:10400,broadcast,bind=") +
                                                     peerIp(0)})),
              0);
    ASSERT_TRUE(core.waitFor(1));
    EXPECT_EQ(core.peers[0].sin_addr.s_addr, inet_addr(peerIp(0).toLatin1().constData()));
    EXPECT_EQ(core.bufs[0].substr(0, 11), "camera here");

    // Station to peer: a broadcast from a socket bound to one interface's address leaves through
    // that interface only.
    netnsrig::Background peer0, peer1;
    // UDP keeps nothing for a port that is not open yet, so both receivers must have logged that
    // they are running before anything is sent.
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE((i ? peer1 : peer0)
                        .start(netnsrig::inPeer(i, {QStringLiteral("socat"), QStringLiteral("-d"), QStringLiteral("-d"),
                                                    QStringLiteral("-u"), QStringLiteral("UDP-RECV:10411"),
                                                    QStringLiteral("/dev/null")}),
                               "starting data transfer loop"));
    UdpEndpoint settings; // 255.255.255.255:10411, the station's default
    settings.localIp = stationIp(0).toStdString();
    UdpEndpoint sender = UDP_Core::OpenUdpSocket(settings);
    ASSERT_GT(sender.socketFd, 0);
    // The return value is the number of bytes sent, 12 for this text. The marker below has 18, so
    // socat's log lines tell the two apart by length.
    ASSERT_EQ(UDP_Core::SendDatagram(sender, "who is there"), 12);
    ASSERT_TRUE(peer0.waitForError("received packet with 12 bytes from AF=2 " + stationIp(0).toLatin1()));
    // Peer 1 sees nothing of it: a marker sent to it directly arrives alone.
    UdpEndpoint direct;
    direct.destIp = peerIp(1).toStdString();
    direct.localIp = stationIp(1).toStdString();
    UdpEndpoint marker = UDP_Core::OpenUdpSocket(direct);
    ASSERT_EQ(UDP_Core::SendDatagram(marker, "end-of-test-marker"), 18);
    ASSERT_TRUE(peer1.waitForError("received packet with 18 bytes"));
    // The broadcast went out before the marker, and the marker's arrival shows that peer 1 was
    // receiving. Without it, a missing 12-byte line could just mean that the log was read too
    // early.
    EXPECT_FALSE(peer1.errorText().contains("received packet with 12 bytes"));
}
