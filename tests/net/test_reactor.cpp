// The reactors on real loopback sockets, with curl, raw sockets and the simulated camera as peers.
#include "net/tcpreactor.h"
#include "tests/net/nettestutil.h"
#include "tests/support/eventwait.h"
#include "tools/netcam/simnetcam.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QThread>
#include <gtest/gtest.h>
#include <atomic>
#include <memory>

namespace {
const QHostAddress kServer("127.0.0.1");
const quint16 kPort = 10401;

// A failed connect is recorded with EXPECT and the socket is still returned, because gtest's
// ASSERT macros work only in functions returning void.
std::unique_ptr<QTcpSocket> connectPeer(const QHostAddress& host = kServer)
{
    auto s = std::make_unique<QTcpSocket>();
    s->connectToHost(host, kPort);
    EXPECT_TRUE(waitInSlices([&](int ms) { return s->waitForConnected(ms); }, 2000));
    return s;
}

// Lines of `ss -tan` for TCP sockets that are still in use on `endpoint` (TIME-WAIT is the
// kernel's, not ours).
QStringList socketsOn(const QString& endpoint)
{
    QProcess ss;
    // `-n` keeps addresses and ports numeric, so the endpoint text can be matched, and `-H` drops
    // the header line. Both ends of a loopback connection are listed, each on its own line.
    ss.start("ss", {"-tanH"});
    processFinished(ss, 5000);
    QStringList found;
    for (const QString& line : QString::fromUtf8(ss.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts))
        if (line.contains(endpoint) && !line.startsWith("TIME-WAIT"))
            found << line.simplified();
    // Runs of padding were collapsed to single blanks above; established() relies on that when it
    // splits a line into columns.
    return found;
}

// Counts only the end that connected to `peerEndpoint`. The columns are state, two queue sizes,
// local address and peer address, so f[4] must be the endpoint. The accepting end has the endpoint
// in f[3] and is left out, which makes one connection count as 1, not 2.
QStringList established(const QString& peerEndpoint)
{
    QStringList found;
    for (const QString& line : socketsOn(peerEndpoint)) {
        const QStringList f = line.split(' ');
        if (f.size() >= 5 && f[0] == "ESTAB" && f[4] == peerEndpoint)
            found << line;
    }
    return found;
}

CTask_FormData getparams(const QString& id = QString())
{
    CTask_FormData r;
    r.path = "/kivo2/camera/getparams";
    r.taskId = id;
    return r;
}
}  // namespace

// First in this program: the session ids of a fresh process start at 1.
TEST(ServerReactor, ThreePeersGetIdsAndRepliesGoWhereTheyAreSent)
{
    KDZC::TcpServReactor server;
    ASSERT_TRUE(server.start(kServer, kPort));
    QList<CTask_FormData> requests;
    // With `ctx` living in the test's thread, Qt runs the lambda there even when the signal comes
    // from another thread. `requests` is therefore touched by one thread only and needs no lock,
    // but it grows only while events are processed.
    QObject ctx;
    QObject::connect(&server, &KDZC::TcpReactor::sigRequest, &ctx, [&](CTask_FormData r) { requests << r; });

    auto a = connectPeer();
    a->write(httpwire::jsonRequestBytes(request("/a", "ta", obj("{}"))));
    // Waiting for each request before the next peer connects fixes the order in which session ids
    // are given out.
    ASSERT_TRUE(waitUntil([&] { return requests.size() == 1; }));
    auto b = connectPeer();
    b->write(httpwire::jsonRequestBytes(request("/b", "tb", obj("{}"))));
    ASSERT_TRUE(waitUntil([&] { return requests.size() == 2; }));
    // curl stays connected until it is answered, so it still holds session 3 when the live
    // sessions are listed. `-A` sets the User-Agent header, which carries the task id in this
    // protocol.
    QProcess curl;
    curl.start("curl", {"-sS", "-A", "tc", "-H", "Content-Type: application/json", "--data-binary", "{}",
                        QStringLiteral("http://127.0.0.1:%1/c").arg(kPort)});
    ASSERT_TRUE(waitUntil([&] { return requests.size() == 3; }));

    EXPECT_EQ(requests[0].sessionId, 1);
    EXPECT_EQ(requests[1].sessionId, 2);
    EXPECT_EQ(requests[2].sessionId, 3);
    EXPECT_EQ(requests[2].path, "/c");
    EXPECT_EQ(server.liveSessions(), (QList<int>{1, 2, 3}));

    server.closeSessions(-2);  // clears only entries of sessions that are gone
    EXPECT_EQ(server.liveSessions(), (QList<int>{1, 2, 3}));

    CTask_FormData toB = request("", "only-b", obj("{\"to\":\"b\"}"));
    toB.sessionId = 2;
    server.send(toB);
    const QByteArray bExpect = httpwire::jsonResponseBytes(toB, 0, "OK");
    // Takes b's own reply off its socket, so that the comparison further down starts at the reply
    // meant for everybody.
    readFrom(*b, bExpect.size());
    // No session id is set on this record, and such a reply reaches every live session: a, b and
    // curl each get it.
    CTask_FormData all = request("", "all", obj("{\"to\":\"all\"}"));
    server.send(all);
    const QByteArray allExpect = httpwire::jsonResponseBytes(all, 0, "OK");
    EXPECT_EQ(readFrom(*a, allExpect.size()), allExpect);  // and nothing meant for b before it
    EXPECT_EQ(readFrom(*b, allExpect.size()), allExpect);
    // curl ends by itself once its answer is complete, and it prints the body alone, without the
    // HTTP head.
    ASSERT_TRUE(waitUntil([&] { return curl.state() == QProcess::NotRunning; }));
    EXPECT_EQ(curl.readAllStandardOutput(), "{\"code\":0,\"msg\":\"OK\",\"result\":{\"to\":\"all\"}}");

    // A reply to a session id that is not in the table goes nowhere.
    CTask_FormData nowhere = request("", "x", obj("{}"));
    nowhere.sessionId = 99;
    server.send(nowhere);

    server.closeSessions(1);
    EXPECT_TRUE(waitUntil([&] { return a->state() == QAbstractSocket::UnconnectedState; }));
    // The peer seeing the close and the server dropping the table entry may happen in either
    // order, so each is waited for on its own.
    EXPECT_TRUE(waitUntil([&] { return !server.liveSessions().contains(1); }));
    EXPECT_TRUE(server.liveSessions().contains(2));
    // Nothing left to read on b also shows that the reply to session 99 did not fall back to
    // another session.
    EXPECT_EQ(b->bytesAvailable(), 0);
}

TEST(Reactor, TaskIdsAndTheSweep)
{
    const QString a = KDZC::TcpReactor::newTaskId();
    const QString b = KDZC::TcpReactor::newTaskId();
    const QRegularExpression form("^(\\d{8}_\\d{6}_\\d{3}_)smartcam#(\\d+)$");
    const auto ma = form.match(a), mb = form.match(b);
    ASSERT_TRUE(ma.hasMatch() && mb.hasMatch()) << a.toStdString();
    // Two ids drawn in a row differ by one in the number after `#`. The digit groups before it are
    // not compared, as they need not be equal.
    EXPECT_EQ(mb.captured(2).toLongLong(), ma.captured(2).toLongLong() + 1);

    KDZC::TcpCliReactor idle;  // never started: no session
    CTask_FormData t;
    t.path = "/kivo2/camera/getpic";
    // Posting works without a connection: the record is given an id and entered in the task table,
    // where taskInfo() finds it.
    EXPECT_TRUE(idle.post(t));
    EXPECT_FALSE(t.taskId.isEmpty());
    CTask_FormData kept = t;
    EXPECT_TRUE(idle.post(kept));
    EXPECT_EQ(kept.taskId, t.taskId);  // an id is never reassigned
    TcpTsk_Info info;
    ASSERT_TRUE(idle.taskInfo(t.taskId, info));
    EXPECT_EQ(info.url, "/kivo2/camera/getpic");
    EXPECT_EQ(info.uuid, t.taskId);
    // The sweep takes the current time as an argument, so the age limit is tested without waiting.
    // A task aged exactly 60000 ms stays, and one of 60001 ms is removed.
    idle.sweepTasks(info.create_timing + 60000);
    EXPECT_TRUE(idle.taskInfo(t.taskId, info));
    idle.sweepTasks(info.create_timing + 60001);
    EXPECT_FALSE(idle.taskInfo(t.taskId, info));

    CTask_FormData req = getparams(), resp;
    EXPECT_FALSE(idle.request(req, resp, 1000));  // no session
}

// The camera has to listen before the client starts, since start() makes the connection and fails
// when nobody answers. Members are destroyed in reverse order, so the client goes before the
// camera.
struct CameraFixture : ::testing::Test {
    SimNetCamera cam;
    KDZC::TcpCliReactor client;
    const QHostAddress addr{QStringLiteral("127.0.0.2")};
    void SetUp() override
    {
        ASSERT_TRUE(cam.start(addr, kPort));
        ASSERT_TRUE(client.start(addr, kPort));
    }
};

TEST_F(CameraFixture, RequestTimeOutBounds)
{
    // Zero, a negative value and one above 60000 are refused, and `resp` is left as it was. The
    // upper bound itself, 60000, is accepted below.
    for (int bad : {0, -5, 60001}) {
        CTask_FormData req = getparams(), resp;
        EXPECT_FALSE(client.request(req, resp, bad)) << bad;
        EXPECT_TRUE(resp.taskId.isEmpty());
    }
    CTask_FormData req = getparams("bounds#1"), resp;
    EXPECT_TRUE(client.request(req, resp, 60000));
    ASSERT_EQ(cam.requests.size(), 1);  // the refused ones sent nothing
    EXPECT_EQ(cam.requests[0].taskId, "bounds#1");
    EXPECT_EQ(resp.taskId, "bounds#1");
    EXPECT_EQ(resp.timing.uuid, "bounds#1");
    // The stamps must follow the course of a reply: first bytes received, last bytes received,
    // then the handling finished.
    EXPECT_GE(resp.timing.finishact_timing, resp.timing.finishrecv_timing);
    EXPECT_GE(resp.timing.finishrecv_timing, resp.timing.firstrecv_timing);
    EXPECT_GT(resp.timing.recvpacklength, 0);
    // An answered request leaves no entry in the table of waiting requests.
    EXPECT_FALSE(client.hasPendingRequest("bounds#1"));
}

TEST_F(CameraFixture, LateReplyIsNotTakenByTheNextRequest)
{
    // The answer is due after 300 ms but the request waits only 100 ms, so it times out with the
    // reply still to come.
    cam.faults.answerDelayMs = 300;
    CTask_FormData first = getparams("late#1"), resp;
    EXPECT_FALSE(client.request(first, resp, 100));
    EXPECT_TRUE(resp.taskId.isEmpty());  // untouched
    // The connection that let it time out is replaced, and its record goes with it.
    EXPECT_FALSE(client.hasPendingRequest("late#1"));
    cam.faults.answerDelayMs = 500;  // the late reply would arrive while the next request waits
    // "late#12" begins with "late#1", so a match by prefix would confuse the two. The first reply
    // would fall due about 200 ms into this wait, well before the second one at 500 ms.
    CTask_FormData second = getparams("late#12");
    EXPECT_TRUE(client.request(second, resp, 2000));
    EXPECT_EQ(resp.taskId, "late#12");
    EXPECT_FALSE(client.hasPendingRequest("late#1"));
}

TEST_F(CameraFixture, IdsMatchExactlyWithTwelveInFlight)
{
    cam.faults.holdReplies = 12;  // then answered newest first: "#12" before "#1"
    // Slot 0 is unused so that ids and indexes agree. The vectors get their full size before a
    // thread starts, and each thread writes only its own slot; QVector<bool> stores a whole bool
    // per entry, unlike the packed std::vector<bool>.
    QVector<QString> got(13);
    QVector<bool> ok(13, false);
    std::vector<std::unique_ptr<QThread>> threads;
    for (int k = 1; k <= 12; ++k) {
        // request() blocks its caller, so twelve requests in flight need twelve threads. `k` is
        // captured by value because the loop goes on changing it.
        threads.emplace_back(QThread::create([&, k] {
            CTask_FormData req = getparams(QStringLiteral("load#%1").arg(k)), resp;
            ok[k] = client.request(req, resp, 5000);
            got[k] = resp.taskId;
        }));
        threads.back()->start();
        ASSERT_TRUE(waitUntil([&] { return cam.requests.size() == k; }));  // in id order
    }
    // Polling isFinished() keeps this thread's event loop turning, which the simulated camera
    // needs to answer. A plain QThread::wait() would stop the loop and starve the requests.
    ASSERT_TRUE(waitUntil([&] {
        for (auto& t : threads)
            if (!t->isFinished())
                return false;
        return true;
    }, 10000));
    for (int k = 1; k <= 12; ++k) {
        EXPECT_TRUE(ok[k]) << k;
        EXPECT_EQ(got[k], QStringLiteral("load#%1").arg(k));
    }
}

TEST_F(CameraFixture, UnknownReplyArrivesAsynchronous)
{
    QSignalSpy async(&client, &KDZC::TcpReactor::sigResponse_async);
    CTask_FormData stray = getparams("nobody-waits");
    // send() makes no entry for the record, so when the camera answers no caller is found for the
    // id and the reply comes out through the asynchronous signal.
    client.send(stray);  // in neither table
    ASSERT_TRUE(waitUntil([&] { return async.size() == 1; }));
    EXPECT_EQ(async.at(0).at(0).value<CTask_FormData>().taskId, "nobody-waits");

    // A posted task is recorded, but no caller waits for it, so its reply takes the asynchronous
    // signal as well.
    CTask_FormData posted = getparams();
    EXPECT_TRUE(client.post(posted));
    ASSERT_TRUE(waitUntil([&] { return async.size() == 2; }));
    TcpTsk_Info info;
    EXPECT_TRUE(client.taskInfo(posted.taskId, info));  // stays until the sweep
}

TEST(ClientReactor, ConnectRefusedOrClosed)
{
    KDZC::TcpCliReactor client;
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(client.start(QHostAddress("127.0.0.3"), kPort));  // nothing listens
    // A refused connection is reported straight away instead of using up a connect time-out.
    EXPECT_LT(t.elapsed(), 1000);
    EXPECT_FALSE(client.hasLiveSession());

    SimNetCamera refusing;
    refusing.faults.refuse = true;
    ASSERT_TRUE(refusing.start(QHostAddress("127.0.0.4"), kPort));
    EXPECT_FALSE(client.start(QHostAddress("127.0.0.4"), kPort));

    SimNetCamera closing;
    closing.faults.closeOnAccept = true;
    ASSERT_TRUE(closing.start(QHostAddress("127.0.0.5"), kPort));
    EXPECT_TRUE(client.start(QHostAddress("127.0.0.5"), kPort));  // the handshake succeeds
    // The close is noticed only after start() has returned true, so the loss of the session has to
    // be waited for.
    EXPECT_TRUE(waitUntil([&] { return !client.hasLiveSession(); }));
    CTask_FormData req = getparams(), resp;
    EXPECT_FALSE(client.request(req, resp, 300));
    EXPECT_TRUE(socketsOn("127.0.0.5:10401").filter("ESTAB").isEmpty());
}

TEST(ClientReactor, StopStartCyclesLeaveNoSocketBehind)
{
    SimNetCamera cam;
    const QHostAddress addr("127.0.0.6");
    ASSERT_TRUE(cam.start(addr, kPort));
    {
        KDZC::TcpCliReactor client;
        for (int i = 0; i < 10; ++i) {
            ASSERT_TRUE(client.start(addr, kPort));
            EXPECT_EQ(established("127.0.0.6:10401").size(), 1) << "cycle " << i;
            CTask_FormData req = getparams(), resp;
            EXPECT_TRUE(client.request(req, resp, 2000));
            client.stopPool();
            // Checked without waiting: the client's socket must be gone by the time stopPool()
            // returns.
            EXPECT_TRUE(established("127.0.0.6:10401").isEmpty()) << "cycle " << i;
            EXPECT_FALSE(client.hasLiveSession());
        }
        // Left running on purpose, so that the destructor at the end of this block has to close
        // the connection.
        ASSERT_TRUE(client.start(addr, kPort));
    }
    EXPECT_TRUE(established("127.0.0.6:10401").isEmpty());
    // The camera's side goes too once it has seen the closes.
    EXPECT_TRUE(waitUntil([&] { return cam.reactor()->liveSessions().isEmpty(); }));
    EXPECT_TRUE(waitUntil([&] { return socketsOn("127.0.0.6:10401").filter("ESTAB").isEmpty(); }));

    KDZC::TcpServReactor server;
    QObject ctx;
    int seen = 0;
    QObject::connect(&server, &KDZC::TcpReactor::sigRequest, &ctx, [&] { ++seen; });
    for (int i = 0; i < 10; ++i) {
        // Listening again on the same address and port in each cycle would fail if the previous
        // listener were still open.
        ASSERT_TRUE(server.start(QHostAddress("127.0.0.7"), kPort)) << "cycle " << i;
        auto peer = connectPeer(QHostAddress("127.0.0.7"));
        peer->write(httpwire::jsonRequestBytes(request("/p", "p", obj("{}"))));
        ASSERT_TRUE(waitUntil([&] { return seen == i + 1; }));
        server.stopPool();
        EXPECT_FALSE(server.isRunning());
        EXPECT_TRUE(waitUntil([&] { return peer->state() == QAbstractSocket::UnconnectedState; })) << "cycle " << i;
        // The peer's socket names the same endpoint, so it is released before the lines are
        // counted. The count covers every state except TIME-WAIT, so a leftover listener would
        // show up too.
        peer.reset();
        EXPECT_TRUE(socketsOn("127.0.0.7:10401").isEmpty()) << socketsOn("127.0.0.7:10401").join('\n').toStdString();
    }
}

TEST(ClientReactor, CannotRestartFromItsOwnSocketThread)
{
    KDZC::TcpServReactor server;
    ASSERT_TRUE(server.start(kServer, kPort));
    // -1 means the handler has not run yet. The value is atomic because it is written in the
    // emitting thread and read in this one.
    std::atomic<int> restarted{-1};
    // The direct connection makes the handler run in the thread that emits the signal. With a
    // queued one, start() would be called from the test's thread and the case would not be tested.
    QObject::connect(&server, &KDZC::TcpReactor::sigRequest, &server,
                     [&] { restarted = server.start(kServer, kPort) ? 1 : 0; }, Qt::DirectConnection);
    auto peer = connectPeer();
    peer->write(httpwire::jsonRequestBytes(request("/r", "r", obj("{}"))));
    ASSERT_TRUE(waitUntil([&] { return restarted != -1; }));
    EXPECT_EQ(restarted, 0);
    // The refused restart must leave the running server as it was.
    EXPECT_TRUE(server.isRunning());
}
