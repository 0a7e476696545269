// The UDP text-protocol manager on loopback, in a namespace of its own, with an injected interface
// table: the station at 127.0.0.1 on the role ports, a peer of plain sockets at 127.0.0.2.
#include "app/logmanager.h"
#include "remote/oru_interaction_manager.h"
#include "tests/support/eventwait.h"
#include "tests/support/loopbackudp.h"
#include "tests/support/netnsrig.h"
#include "tests/support/processusage.h"

#include <QDir>
#include <QElapsedTimer>
#include <QMutex>
#include <QTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <arpa/inet.h>
#include <cstring>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

static ::testing::Environment* const gGuard = ::testing::AddGlobalTestEnvironment(new NetnsGuard);

namespace {

const QString kOwnId = QStringLiteral("00000000a1b2c3d4");

// A bound datagram socket of the test's peer.
class PeerSocket {
public:
    PeerSocket(const char* ip, int port)
    {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = inet_addr(ip);
        a.sin_port = htons(static_cast<uint16_t>(port));
        bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
    }
    ~PeerSocket() { ::close(fd_); }
    bool bound() const { return bound_; }
    void sendTo(const QByteArray& data, const char* ip, int port) const
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = inet_addr(ip);
        a.sin_port = htons(static_cast<uint16_t>(port));
        ::sendto(fd_, data.constData(), static_cast<size_t>(data.size()), 0, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    }
    // One datagram if there is one now; `from` gets the sender's address.
    bool take(QByteArray* data, QString* from = nullptr) const
    {
        char buf[2048];
        sockaddr_in a{};
        socklen_t len = sizeof(a);
        const ssize_t n = ::recvfrom(fd_, buf, sizeof(buf), 0, reinterpret_cast<sockaddr*>(&a), &len);
        if (n < 0) return false;
        *data = QByteArray(buf, static_cast<int>(n));
        if (from) *from = QString::fromLatin1(inet_ntoa(a.sin_addr));
        return true;
    }
    // Blocks the calling thread (not the station's) up to `ms` for one datagram.
    bool waitTake(QByteArray* data, int ms) const
    {
        pollfd p{fd_, POLLIN, 0};
        return ::poll(&p, 1, ms) > 0 && take(data);
    }

private:
    int fd_ = -1;
    bool bound_ = false;
};

struct Seen {
    QString signal;
    ORU_Procotol_Struct msg;
};

class OruManager : public LoopbackUdpTest {
protected:
    void TearDown() override
    {
        manager.reset();
        LoopbackUdpTest::TearDown();
    }
    // The station as roles S and C on 127.0.0.1, and role A's port for answers to its requests.
    void startStation()
    {
        manager.reset(new ORU_Interaction_Manager);
        ASSERT_EQ(manager->machineId, kOwnId);
        for (int port : {kOruPortA, kOruPortS, kOruPortC}) ASSERT_EQ(manager->Listen("127.0.0.1", port), 0) << port;
        const auto record = [this](const char* name) {
            return [this, name](ORU_Procotol_Struct m) {
                QMutexLocker lock(&seenMutex);
                seen.append(Seen{QString::fromLatin1(name), m});
            };
        };
        ORU_Interaction_Manager* m = manager.get();
#define RECORD(sig) QObject::connect(m, &ORU_Interaction_Manager::sig, m, record(#sig), Qt::DirectConnection)
        RECORD(sig_do_req_a2s01_discover);
        RECORD(sig_do_req_a2s02_modifycells);
        RECORD(sig_do_rsp_s2c03_heartbeat);
        RECORD(sig_do_rsp_s2c04_needrepair);
        RECORD(sig_do_req_c2s06_outputstate);
        RECORD(sig_do_req_a2s07_allstate);
        RECORD(sig_do_req_a2c21_discover);
        RECORD(sig_do_req_a2c22_modifycells);
        RECORD(sig_do_req_s2c04_needrepair);
        RECORD(sig_do_rsp_a2s07_allstate);
        RECORD(sig_do_req_s2c05_inputstate);
#undef RECORD
    }
    QList<Seen> takeSeen()
    {
        QMutexLocker lock(&seenMutex);
        QList<Seen> s = seen;
        seen.clear();
        return s;
    }

    std::unique_ptr<ORU_Interaction_Manager> manager;
    QMutex seenMutex;
    QList<Seen> seen;
};

} // namespace

TEST(OruProtocol, FlagLists)
{
    const struct {
        const char* field;
        bool ok;
        QList<int> flags;
    } cases[] = {
        {"1,0,1,0,1,1,1,1", true, {1, 0, 1, 0, 1, 1, 1, 1}},
        {"1,2,3,1,-1,01,1,0", true, {1, 0, 0, 1, 0, 1, 1, 0}},
        {"1,x,0,0,0,0,0,0,0", true, {1, 0, 0, 0, 0, 0, 0, 0}}, // "x" gives no flag
        {"1,0,1", false, {}},
        {"1,1,1,1,1,1,1,1,1", false, {}},
        {"", false, {}},
    };
    for (const auto& c : cases) {
        QList<int> flags;
        EXPECT_EQ(parseOruFlagList(QLatin1String(c.field), &flags), c.ok) << c.field;
        EXPECT_EQ(flags, c.flags) << c.field;
    }
}

TEST(OruProtocol, OwnGroupIds)
{
    ORU_Procotol_Struct own;
    own.text2 = QStringLiteral("G2");
    own.text4 = QStringLiteral("G4");
    own.cells = {{QStringLiteral("C1"), QStringLiteral("x")}};
    for (const char* id : {"dev", "G2", "G4", "C1"}) EXPECT_TRUE(isOruOwnGroupId(QLatin1String(id), QStringLiteral("dev"), own)) << id;
    for (const char* id : {"", "x", "G3"}) EXPECT_FALSE(isOruOwnGroupId(QLatin1String(id), QStringLiteral("dev"), own)) << id;
    EXPECT_FALSE(isOruOwnGroupId(QString(), QString(), ORU_Procotol_Struct())); // empty never matches empty
}

// Every family sent by a peer at 127.0.0.2: the signal it raises, the answer at the peer's role
// port (never the port it came from), or the drop with its log line.
TEST_F(OruManager, DatagramTable)
{
    startStation();
    PeerSocket sender("127.0.0.2", 0);
    PeerSocket roleA("127.0.0.2", kOruPortA), roleS("127.0.0.2", kOruPortS), roleC("127.0.0.2", kOruPortC);
    ASSERT_TRUE(roleA.bound() && roleS.bound() && roleC.bound());
    const QByteArray own = kOwnId.toLatin1();
    const struct Case {
        QByteArray datagram;
        int toPort;
        const char* signal;     // null: none
        int answerPort;         // 0: no answer
        QByteArray answer;
        const char* log;        // null: nothing logged
    } cases[] = {
        {"<A;1>", kOruPortS, "sig_do_req_a2s01_discover", 0, {}, nullptr},
        {"<A;2;" + own + ";10.0.0.5;255.0.0.0>", kOruPortS, "sig_do_req_a2s02_modifycells", kOruPortA, "<S;2;" + own + ";OK>", nullptr},
        {"<A;2;other;a;b>", kOruPortS, nullptr, 0, {}, "do_req_a2s02_modifycells: no found procotols group id"},
        {"<A;2;" + own + ";a>", kOruPortS, nullptr, 0, {}, nullptr},
        {"<S;3;" + own + ">", kOruPortC, nullptr, kOruPortS, "<C;3;" + own + ">", nullptr},
        {"<S;3>", kOruPortC, nullptr, 0, {}, "do_req_s2c03_heartbeat: no found procotols group id"},
        {"<C;3;x>", kOruPortS, "sig_do_rsp_s2c03_heartbeat", 0, {}, nullptr},
        {"<S;4;" + own + ";x>", kOruPortC, "sig_do_req_s2c04_needrepair", 0, {}, nullptr},
        {"<S;4;" + own + ">", kOruPortC, nullptr, 0, {}, nullptr},
        {"<C;4;" + own + ";fixed>", kOruPortS, "sig_do_rsp_s2c04_needrepair", 0, {}, nullptr},
        {"<C;4;other;fixed>", kOruPortS, nullptr, 0, {}, "sig_do_rsp_s2c04_needrepair: no found procotols group id"},
        {"<S;5;" + own + ";1,0,1,0,1,1,1,2>\r", kOruPortC, "sig_do_req_s2c05_inputstate", kOruPortS, "<C;5;" + own + ";OK>", nullptr},
        {"<S;5;" + own + ";1,0,1>", kOruPortC, nullptr, 0, {}, nullptr},
        {"<C;6;any;0,0,0,0,0,0,0,1>", kOruPortS, "sig_do_req_c2s06_outputstate", kOruPortC, "<S;6;" + own + ";OK>", nullptr},
        {"<C;6;any;0,0>", kOruPortS, nullptr, 0, {}, nullptr},
        {"<A;7>", kOruPortS, "sig_do_req_a2s07_allstate", 0, {}, nullptr},
        {"<S;7;x;1,1,1,1,1,1,1,1;0,0,0,0,0,0,0,0>", kOruPortA, "sig_do_rsp_a2s07_allstate", 0, {}, nullptr},
        {"<S;7;x;1,1,1,1,1,1,1,1>", kOruPortA, nullptr, 0, {}, nullptr},
        {"<A;21>", kOruPortC, "sig_do_req_a2c21_discover", 0, {}, nullptr},
        {"<A;22;id;(10.0.0.9);(a;b);(c;d);(1;x;2;y)>", kOruPortC, "sig_do_req_a2c22_modifycells", kOruPortA, "<C;22;" + own + ";OK>", nullptr},
        {"<A;22;id;(10.0.0.9)>", kOruPortC, nullptr, 0, {}, nullptr},
        {"<Z;9;x>", kOruPortS, nullptr, 0, {}, nullptr},
        {"x", kOruPortS, nullptr, 0, {}, "AnalysisRecvMessage: recv error, out of protocol"},
        {"<A;>\r", kOruPortS, nullptr, 0, {}, "AnalysisRecvMessage: recv error, out of protocol"},
        {"A;1;x", kOruPortS, nullptr, 0, {}, "AnalysisRecvMessage: recv error, out of protocol"},
        {"<A1x>", kOruPortS, nullptr, 0, {}, "AnalysisRecvMessage: 未找到定义的数据包序号"},
    };
    const PeerSocket* roles[] = {&roleA, &roleS, &roleC};
    for (const Case& c : cases) {
        const QString name = QString::fromLatin1(c.datagram);
        clearLog();
        takeSeen();
        sender.sendTo(c.datagram, "127.0.0.1", c.toPort);
        QByteArray got;
        int gotPort = 0;
        const auto anyAnswer = [&] {
            for (int i = 0; i < 3; ++i)
                if (roles[i]->take(&got)) gotPort = kOruPortA + i;
            return gotPort != 0;
        };
        if (c.answerPort) {
            EXPECT_TRUE(processEventsUntil(anyAnswer, 3000)) << name.toStdString();
            EXPECT_EQ(gotPort, c.answerPort) << name.toStdString();
            EXPECT_EQ(got, c.answer) << name.toStdString();
        } else {
            processEventsUntil([&] { return anyAnswer() || (c.signal && !seen.isEmpty()); }, 300);
            EXPECT_EQ(gotPort, 0) << name.toStdString() << " answered: " << got.constData();
        }
        processEventsUntil([&] {
            QMutexLocker lock(&seenMutex);
            return !c.signal || !seen.isEmpty();
        }, 2000);
        const QList<Seen> s = takeSeen();
        if (c.signal) {
            ASSERT_EQ(s.size(), 1) << name.toStdString();
            EXPECT_EQ(s[0].signal, QLatin1String(c.signal));
            EXPECT_EQ(s[0].msg.peerAddress, QStringLiteral("127.0.0.2"));
        } else {
            EXPECT_TRUE(s.isEmpty()) << name.toStdString() << " raised " << s.value(0).signal.toStdString();
        }
        if (c.log) EXPECT_EQ(logLines(QString::fromUtf8(c.log)).size(), 1) << name.toStdString();
        else EXPECT_TRUE(logLines(QStringLiteral("AnalysisRecvMessage:")).isEmpty() && logLines(QStringLiteral("no found")).isEmpty()) << name.toStdString();
    }
}

// What the families carry on to whoever listens to the signals.
TEST_F(OruManager, RecordsCarryTheFamilyFields)
{
    startStation();
    PeerSocket sender("127.0.0.2", 0);
    const QByteArray own = kOwnId.toLatin1();
    const auto one = [&](const QByteArray& datagram, int port) {
        takeSeen();
        sender.sendTo(datagram, "127.0.0.1", port);
        processEventsUntil([&] {
            QMutexLocker lock(&seenMutex);
            return !seen.isEmpty();
        }, 2000);
        const QList<Seen> s = takeSeen();
        return s.isEmpty() ? ORU_Procotol_Struct() : s[0].msg;
    };
    ORU_Procotol_Struct m = one("<A;22;id;(10.0.0.9);(a;b);(c;d);(1;x;2;y)>", kOruPortC);
    EXPECT_EQ(m.number, 22);
    EXPECT_EQ(m.role, QStringLiteral("A"));
    EXPECT_EQ(m.groupId, QStringLiteral("id"));
    EXPECT_EQ(QStringList({m.text1, m.text2, m.text3, m.text4, m.text5}),
              QStringList({QStringLiteral("10.0.0.9"), QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")}));
    EXPECT_EQ(m.cells.size(), 2);
    EXPECT_EQ(m.cells.value(1), qMakePair(QStringLiteral("2"), QStringLiteral("y")));
    m = one("<A;22;id;(t);(a;b;c);();(1;x)>", kOruPortC); // wrong counts: fields stay empty, still reported
    EXPECT_EQ(m.text1, QStringLiteral("t"));
    EXPECT_TRUE(m.text2.isEmpty() && m.text4.isEmpty() && m.cells.isEmpty());
    m = one("<C;4;" + own + ";fixed>", kOruPortS);
    EXPECT_EQ(m.text4, kOwnId);
    EXPECT_EQ(m.text5, QStringLiteral("fixed"));
    m = one("<S;7;x;1,1,1,1,0,0,0,0;0,0,0,0,0,0,0,1>", kOruPortA);
    EXPECT_EQ(m.flags1, (QList<int>{1, 1, 1, 1, 0, 0, 0, 0}));
    EXPECT_EQ(m.flags2, (QList<int>{0, 0, 0, 0, 0, 0, 0, 1}));
    EXPECT_GT(m.peerPort, 0);
}

// Ids of the own record count as the station's own.
TEST_F(OruManager, OwnRecordIdsAreAnswered)
{
    startStation();
    ORU_Procotol_Struct own;
    own.text2 = QStringLiteral("GROUP2");
    own.cells = {{QStringLiteral("CELL7"), QStringLiteral("x")}};
    manager->setOwnRecord(own);
    PeerSocket sender("127.0.0.2", 0), roleS("127.0.0.2", kOruPortS);
    for (const char* id : {"GROUP2", "CELL7"}) {
        sender.sendTo(QByteArray("<S;3;") + id + ">", "127.0.0.1", kOruPortC);
        QByteArray got;
        EXPECT_TRUE(processEventsUntil([&] { return roleS.take(&got); }, 3000)) << id;
        EXPECT_EQ(got, "<C;3;" + kOwnId.toLatin1() + ">");
    }
}

// A peer in none of the station's subnets (here 127.0.1.2 against lo as 127.0.0.1/24) is answered
// too, from the address the kernel picks.
TEST_F(OruManager, PeerOutsideTheSubnetsIsAnswered)
{
    setLoopbackOnly(QStringLiteral("255.255.255.0"));
    startStation();
    PeerSocket sender("127.0.1.2", 0), roleS("127.0.1.2", kOruPortS);
    sender.sendTo("<S;3;" + kOwnId.toLatin1() + ">", "127.0.0.1", kOruPortC);
    QByteArray got;
    EXPECT_TRUE(processEventsUntil([&] { return roleS.take(&got); }, 3000));
    EXPECT_EQ(got, "<C;3;" + kOwnId.toLatin1() + ">");
}

// The A;7 request waits for role S's answer, which comes back to role A's port.
TEST_F(OruManager, AllStateRequestEndsWithTheAnswer)
{
    startStation();
    EXPECT_FALSE(manager->test_send_a2s07_allstate()); // no peer set: nothing is sent, no broadcast
    EXPECT_TRUE(logLines(QStringLiteral("--SendMsg")).isEmpty());
    ORU_Procotol_Struct own;
    own.text3 = QStringLiteral("127.0.0.2");
    manager->setOwnRecord(own);
    PeerSocket roleS("127.0.0.2", kOruPortS);
    QByteArray request;
    std::thread peer([&] {
        if (roleS.waitTake(&request, 2000)) roleS.sendTo("<S;7;x;1,1,1,1,1,1,1,1;0,0,0,0,0,0,0,0>", "127.0.0.1", kOruPortA);
    });
    const bool answered = manager->test_send_a2s07_allstate();
    peer.join();
    EXPECT_EQ(request, QByteArray("<A;7>"));
    EXPECT_TRUE(answered);
    EXPECT_FALSE(manager->test_send_a2s07_allstate()); // nobody answers now
    manager->testPeerAddress = QStringLiteral("127.0.0.2");
    PeerSocket roleC("127.0.0.2", kOruPortC);
    std::thread peerC([&] {
        if (roleC.waitTake(&request, 2000)) roleC.sendTo("<C;5;x;OK>", "127.0.0.1", kOruPortS);
    });
    EXPECT_TRUE(manager->test_send_a2c22_modifycells());
    peerC.join();
    EXPECT_TRUE(request.startsWith("<A;22;" + kOwnId.toLatin1() + ";(127.0.0.1);(")) << request.constData();
}

// Discovery goes to each interface's broadcast address, from that interface's address; an
// interface without an address or with a mask that gives no broadcast address is left out.
TEST_F(OruManager, DiscoveryBroadcastsPerInterface)
{
    setTable({{kLoMac, {QStringLiteral("lo"), QStringLiteral("127.0.0.1"), QStringLiteral("255.0.0.0"), QStringLiteral("0.0.0.0"), kLoMac}},
              {QStringLiteral("02:00:00:00:00:01"), {QStringLiteral("eth9"), QString(), QString(), QString(), QStringLiteral("02:00:00:00:00:01")}},
              {QStringLiteral("02:00:00:00:00:02"), {QStringLiteral("eth8"), QStringLiteral("127.0.0.9"), QStringLiteral("255.0"), QString(), QStringLiteral("02:00:00:00:00:02")}}});
    manager.reset(new ORU_Interaction_Manager);
    PeerSocket roleS("127.0.0.255", kOruPortS), roleC("127.0.0.255", kOruPortC);
    ASSERT_TRUE(roleS.bound() && roleC.bound());
    manager->smartcamera_send_a2s01_discover();
    manager->smartcamera_send_a2c21_discover();
    QByteArray got;
    QString from;
    ASSERT_TRUE(roleS.take(&got, &from));
    EXPECT_EQ(got, QByteArray("<A;1>"));
    EXPECT_EQ(from, QStringLiteral("127.0.0.1"));
    EXPECT_FALSE(roleS.take(&got)) << "one broadcast per usable interface";
    ASSERT_TRUE(roleC.take(&got));
    EXPECT_EQ(got, QByteArray("<A;21>"));
    EXPECT_FALSE(roleC.take(&got));
    EXPECT_EQ(logLines(QStringLiteral("smartcamera_send_a2s01_discover: LocalIp Empty")).size(), 1);
    EXPECT_EQ(logLines(QStringLiteral("--SendMsg")).size(), 2);
}

// On the wire, as tshark sees every interface of the namespace: answers leave for the role ports,
// and nothing is addressed outside loopback. tshark prints each datagram as it sees it; a probe is
// sent until tshark shows it, so nothing of the exchange is sent before the capture really runs.
TEST_F(OruManager, TsharkSeesAnswersOnTheRolePortsAndNothingLeaves)
{
    if (QStandardPaths::findExecutable(QStringLiteral("tshark")).isEmpty()) GTEST_SKIP() << "tshark not installed";
    startStation();
    QProcess capture;
    capture.start(QStringLiteral("tshark"), {QStringLiteral("-l"), QStringLiteral("-i"), QStringLiteral("any"), QStringLiteral("-f"),
                                             QStringLiteral("udp"), QStringLiteral("-T"), QStringLiteral("fields"),
                                             QStringLiteral("-e"), QStringLiteral("ip.dst"), QStringLiteral("-e"),
                                             QStringLiteral("udp.dstport"), QStringLiteral("-e"), QStringLiteral("data.data")});
    QByteArray lines;
    const auto seen = [&](const QByteArray& payload) {
        lines += capture.readAllStandardOutput();
        return lines.contains(payload.toHex()) || lines.contains(payload.toHex(':'));
    };
    PeerSocket sender("127.0.0.2", 0), roleA("127.0.0.2", kOruPortA), roleS("127.0.0.2", kOruPortS), roleC("127.0.0.2", kOruPortC);
    const QByteArray probe = "<probe>";
    ASSERT_TRUE(processEventsUntil([&] {
        sender.sendTo(probe, "127.0.0.2", 9);
        QThread::msleep(100);
        return seen(probe) || capture.state() == QProcess::NotRunning;
    }, 20000)) << capture.readAllStandardError().constData();
    ASSERT_EQ(capture.state(), QProcess::Running);

    const QByteArray own = kOwnId.toLatin1();
    sender.sendTo("<A;2;" + own + ";a;b>", "127.0.0.1", kOruPortS);
    sender.sendTo("<S;3;" + own + ">", "127.0.0.1", kOruPortC);
    sender.sendTo("<C;6;x;1,1,1,1,1,1,1,1>", "127.0.0.1", kOruPortS);
    QByteArray got;
    int answers = 0;
    processEventsUntil([&] {
        while (roleA.take(&got) || roleS.take(&got) || roleC.take(&got)) ++answers;
        return answers == 3;
    }, 5000);
    EXPECT_EQ(answers, 3);
    manager->smartcamera_send_a2s01_discover();
    const QByteArray expected[] = {"<S;2;" + own + ";OK>", "<C;3;" + own + ">", "<S;6;" + own + ";OK>", "<A;1>"};
    processEventsUntil([&] {
        for (const QByteArray& e : expected)
            if (!seen(e)) return false;
        return true;
    }, 10000);
    capture.terminate();
    processFinished(capture, 10000);
    lines += capture.readAllStandardOutput();
    QMap<QByteArray, QByteArray> to; // payload -> "address:port"
    for (const QByteArray& line : lines.split('\n')) {
        const QList<QByteArray> f = line.trimmed().split('\t');
        if (f.size() < 3) continue;
        EXPECT_TRUE(f[0].startsWith("127.")) << line.constData();
        to.insert(QByteArray::fromHex(QByteArray(f[2]).replace(":", "")), f[0] + ":" + f[1]);
    }
    EXPECT_EQ(to.value(expected[0]), QByteArray("127.0.0.2:10410"));
    EXPECT_EQ(to.value(expected[1]), QByteArray("127.0.0.2:10411"));
    EXPECT_EQ(to.value(expected[2]), QByteArray("127.0.0.2:10412"));
    EXPECT_EQ(to.value(expected[3]), QByteArray("127.0.0.255:10411"));
    QProcess links;
    links.start(QStringLiteral("ip"), {QStringLiteral("-o"), QStringLiteral("link")});
    ASSERT_TRUE(processFinished(links, 5000));
    EXPECT_EQ(links.readAllStandardOutput().count('\n'), 1) << "the namespace has only loopback";
}

namespace {

// Sends `count` output-state requests (they need no id) from 127.0.0.2 as fast as the socket
// takes them, for at most `ms` on a LoadClock; the number sent.
int flood(int count, int ms)
{
    PeerSocket sender("127.0.0.2", 0);
    const LoadClock t;
    int sent = 0;
    for (; sent < count && !t.hasPassed(ms); ++sent) sender.sendTo("<C;6;x;1,0,1,1,0,0,0,1>", "127.0.0.1", kOruPortS);
    return sent;
}

int drain(const PeerSocket& s)
{
    int n = 0;
    QByteArray got;
    while (s.take(&got)) ++n;
    return n;
}

} // namespace

// A steady stream of valid requests, with the manager's thread busy and then free: the answers
// wait in a bounded queue (the rest dropped with a line a second), each goes out as one datagram
// from a socket bound once, so descriptors stay flat and the thread's timers stay on time, and the
// manager still answers a single request afterwards.
TEST_F(OruManager, RequestFloodStaysBounded)
{
    startStation();
    PeerSocket roleC("127.0.0.2", kOruPortC);
    ASSERT_TRUE(roleC.bound());
    const int fdsBefore = openDescriptors();
    clearLog();

    // The thread busy (no events): the whole flood arrives while nothing is answered.
    const int busySent = flood(5000, 5000);
    ASSERT_GT(busySent, 1000);
    // A discovery behind the flood on the same port: once it is seen, the receive thread has been
    // through every datagram before it.
    // (Sent again until seen: the kernel drops what the flood leaves no room for.)
    const auto discovered = [&] {
        QMutexLocker lock(&seenMutex);
        for (const Seen& s : seen)
            if (s.signal == QLatin1String("sig_do_req_a2s01_discover")) return true;
        return false;
    };
    const LoadClock settle;
    for (PeerSocket marker("127.0.0.2", 0); !discovered() && !settle.hasPassed(10000); QThread::msleep(100))
        marker.sendTo("<A;1>", "127.0.0.1", kOruPortS);
    ASSERT_TRUE(discovered());
    int answered = 0;
    processEventsUntil([&] {
        answered += drain(roleC);
        return answered >= ORU_Interaction_Manager::kMaxPendingAnswers;
    }, 5000);
    processEventsFor(300);
    answered += drain(roleC);
    EXPECT_GT(answered, 0);
    EXPECT_LE(answered, ORU_Interaction_Manager::kMaxPendingAnswers) << "answers beyond the bound were kept";
    const QStringList dropped = logLines(QStringLiteral("answers pending"));
    EXPECT_GE(dropped.size(), 1);
    EXPECT_LE(dropped.size(), 12) << "more than one drop line a second";

    // The thread free: a steady stream for a few seconds (on a LoadClock: a busy machine sends
    // slower) while a timer on the manager's thread measures how late it fires; descriptors are
    // counted all along.
    std::atomic<bool> streaming{true};
    std::thread stream([&] {
        PeerSocket sender("127.0.0.2", 0);
        const LoadClock t;
        for (int i = 0; i < 3000 && !t.hasPassed(3000); ++i) {
            sender.sendTo("<C;6;x;1,0,1,1,0,0,0,1>", "127.0.0.1", kOruPortS);
            QThread::usleep(500);
        }
        streaming = false;
    });
    int fdsMax = openDescriptors();
    TimerLateness late([&] { fdsMax = qMax(fdsMax, openDescriptors()); });
    processEventsUntil([&] {
        answered += drain(roleC);
        return !streaming;
    }, 20000);
    stream.join();
    processEventsFor(300);
    late.stop();
    answered += drain(roleC);
    EXPECT_GT(answered, 500);
    EXPECT_LE(fdsMax - fdsBefore, 2) << "sockets opened per answer";
    EXPECT_LT(late.worstMs(), 500) << "the manager's thread was held";

    // Still answering, one request one answer.
    drain(roleC);
    PeerSocket sender("127.0.0.2", 0);
    sender.sendTo("<C;6;x;1,0,1,1,0,0,0,1>", "127.0.0.1", kOruPortS);
    QByteArray got;
    EXPECT_TRUE(processEventsUntil([&] { return roleC.take(&got); }, 3000));
    EXPECT_EQ(got, "<S;6;" + kOwnId.toLatin1() + ";OK>");
    EXPECT_LE(openDescriptors(), fdsBefore + 2);
}

namespace {

// Every line logged while it lives, with its category: the flood test asks which lines are the
// peers' (the log's budget leaves those out first) and how many there are.
class CategoryLog {
public:
    CategoryLog() : previous_(qInstallMessageHandler(&CategoryLog::keep))
    {
        QMutexLocker lock(&mutex());
        lines().clear();
        writtenCount() = 0;
    }
    ~CategoryLog() { qInstallMessageHandler(previous_); }
    // Lines that hold `text`: those of the peers' category, and all of them.
    QPair<int, int> count(const QString& text) const
    {
        QMutexLocker lock(&mutex());
        int peer = 0, all = 0;
        for (const auto& l : lines())
            if (l.second.contains(text)) {
                ++all;
                if (l.first) ++peer;
            }
        return {peer, all};
    }
    // Lines that reach the log file (all but debug lines).
    int written() const
    {
        QMutexLocker lock(&mutex());
        return writtenCount();
    }

private:
    static QMutex& mutex()
    {
        static QMutex m;
        return m;
    }
    static QList<QPair<bool, QString>>& lines()
    {
        static QList<QPair<bool, QString>> l;
        return l;
    }
    static int& writtenCount()
    {
        static int n = 0;
        return n;
    }
    static void keep(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        QMutexLocker lock(&mutex());
        const bool peer = context.category && std::strcmp(context.category, logmanager::peerLog().categoryName()) == 0;
        lines().append({peer, text});
        if (type != QtDebugMsg) ++writtenCount();
    }
    QtMessageHandler previous_;
};

} // namespace

// Junk at the role ports as fast as the socket takes it, one kind after the other: every refusal
// is a line of the peers' category, a few a second with a count of the rest, never a line each.
TEST_F(OruManager, JunkFloodsStayInsideThePeerLogBudget)
{
    const struct {
        const char* name;
        QByteArray datagram;
        int port;
        const char* line;
    } cases[] = {
        {"out of protocol", "x", kOruPortS, "AnalysisRecvMessage: recv error, out of protocol"},
        {"no number", "<A1x>", kOruPortS, "AnalysisRecvMessage: 未找到定义的数据包序号"},
        {"foreign group id", "<A;2;other;a;b>", kOruPortS, "no found procotols group id"},
        {"foreign heartbeat", "<S;3;someone>", kOruPortC, "no found procotols group id"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A station of its own for each kind: the budget is the manager's.
        manager.reset();
        startStation();
        CategoryLog log;
        PeerSocket sender("127.0.0.2", 0);
        QElapsedTimer t;
        t.start();
        const LoadClock bound;
        int sent = 0;
        for (; sent < 20000 && !bound.hasPassed(3000); ++sent) {
            sender.sendTo(c.datagram, "127.0.0.1", c.port);
            if (sent % 500 == 499) QThread::msleep(5);  // room in the socket's buffer for the next ones
        }
        // A discovery behind the flood: once it is seen, the receive thread has been through
        // every datagram before it.
        takeSeen();
        const auto discovered = [&] {
            QMutexLocker lock(&seenMutex);
            return !seen.isEmpty();
        };
        for (PeerSocket marker("127.0.0.2", 0); !discovered() && !bound.hasPassed(20000); QThread::msleep(100))
            marker.sendTo("<A;1>", "127.0.0.1", kOruPortS);
        ASSERT_TRUE(discovered());
        const qint64 seconds = t.elapsed() / 1000 + 1;
        const QPair<int, int> refusals = log.count(QString::fromUtf8(c.line));
        const QPair<int, int> notLogged = log.count(QStringLiteral("refused datagrams not logged"));
        std::printf("%s: %d datagrams in %lld ms, %d refusal lines, %d lines in all\n", c.name, sent,
                    static_cast<long long>(t.elapsed()), refusals.second, log.written());
        EXPECT_GE(refusals.second, 1);
        EXPECT_EQ(refusals.first, refusals.second) << "refusals outside the peers' category";
        EXPECT_EQ(notLogged.first, notLogged.second);
        EXPECT_LE(refusals.second, 10 * seconds) << "more than ten refusal lines a second";
        EXPECT_LE(log.written(), 80 * seconds) << "the flood wrote a line a datagram";
    }
}
