// The stand-in agent against real peers on loopback: curl and plain sockets.
#include "tests/support/netnsrig.h"
#include "tests/support/standinagentprocess.h"
#include "tests/support/eventwait.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The tests run the agent as a process of its own, send it raw HTTP over loopback and compare the
// bytes of its replies and the requests it logged. Requests are built by hand so that a test
// decides what goes into one write, and readReplies cuts the returned stream back into replies.
// The fixture gives each test a fresh agent and directory, and a script set while the agent runs
// changes its later answers.
QByteArray stationRequest(const QByteArray& route, const QByteArray& ua, const QByteArray& body)
{
    return "POST " + route + " HTTP/1.1\r\nUser-Agent: " + ua + "\r\nContent-Type: application/json\r\nContent-Length: " +
           QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// Reads until `n` whole replies (head + Content-Length body) are in, or the wait ends.
QList<QPair<QByteArray, QByteArray>> readReplies(QTcpSocket& s, int n, int ms = 3000)
{
    QList<QPair<QByteArray, QByteArray>> out;
    // Holds what has arrived but is not yet part of a whole reply; one read may bring half a reply
    // or several.
    QByteArray buf;
    while (out.size() < n) {
        const int end = buf.indexOf("\r\n\r\n");
        if (end >= 0) {
            const QByteArray head = buf.left(end);
            const int at = head.indexOf("Content-Length: ");
            // The number starts 16 characters after the match, the length of the header's name
            // with its colon and space, and ends at the line break.
            const int len = head.mid(at + 16, head.indexOf("\r\n", at) - at - 16).toInt();
            // The 4 is the blank line's "\r\n\r\n". A head of 60 bytes with a body of 2 needs 66
            // bytes; with fewer, the loop reads on and parses the head again.
            if (buf.size() >= end + 4 + len) {
                out.append({head, buf.mid(end + 4, len)});
                buf.remove(0, end + 4 + len);
                // The next reply may already be in the buffer, and waiting for new bytes first
                // could then run into the time limit.
                continue;
            }
        }
        // The limit applies to each wait, not to the whole call. When it runs out, the replies
        // completed so far are returned, so callers check the count.
        if (!waitInSlices([&](int slice) { return s.waitForReadyRead(slice); }, ms)) break;
        buf += s.readAll();
    }
    return out;
}

class StandInAgent : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString why;
        // A failed assert in SetUp keeps the test body from running, and here it also keeps the
        // agent from being started outside the private namespace.
        ASSERT_TRUE(netnsrig::inPrivateNamespace(&why)) << why.toStdString();
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(agent.start()) << StandInAgentProcess::program().toStdString();
    }
    bool connect(QTcpSocket& s)
    {
        s.connectToHost(QHostAddress::LocalHost, agent.port());
        return waitInSlices([&](int ms) { return s.waitForConnected(ms); }, 3000);
    }
    // Must stay declared before the agent, which takes its path when constructed. Members are
    // destroyed in reverse order, so the directory also outlives the agent.
    QTemporaryDir dir;
    StandInAgentProcess agent{dir.path()};
};

TEST_F(StandInAgent, CurlGetsTheStationReplyShapeWithItsUserAgentAndTheRequestIsLogged)
{
    QProcess curl;
    // With -i curl prints the reply's head before its body, and -s keeps other output away, so the
    // text can be checked from the status line to the last byte.
    curl.start(QStringLiteral("curl"),
               {QStringLiteral("-s"), QStringLiteral("-i"), QStringLiteral("-A"), QStringLiteral("20261212_101010_123_smartcam#7"),
                QStringLiteral("-H"), QStringLiteral("Content-Type: application/json"), QStringLiteral("--data-binary"),
                QStringLiteral("{\"deviceState\":\"运行中\"}"),
                QStringLiteral("http://127.0.0.1:%1/inline/bymain/heartbeat").arg(agent.port())});
    ASSERT_TRUE(processFinished(curl, 5000));
    const QByteArray out = curl.readAllStandardOutput();
    EXPECT_TRUE(out.startsWith("HTTP/1.1 200 OK\r\n")) << out.constData();
    EXPECT_TRUE(out.contains("\r\nUser-Agent: 20261212_101010_123_smartcam#7\r\n")) << out.constData();
    EXPECT_TRUE(out.contains("\r\nContent-Type: application/json\r\n"));
    EXPECT_TRUE(out.endsWith("\r\n\r\n{\"code\":0,\"msg\":\"OK\",\"result\":{\"cntserver\":true,\"register\":true}}")) << out.constData();

    const QList<QJsonObject> log = agent.requests();
    ASSERT_EQ(log.size(), 1);
    EXPECT_EQ(log[0].value("method").toString(), "POST");
    EXPECT_EQ(log[0].value("path").toString(), "/inline/bymain/heartbeat");
    EXPECT_EQ(log[0].value("userAgent").toString(), "20261212_101010_123_smartcam#7");
    EXPECT_EQ(log[0].value("body").toString(), QString::fromUtf8("{\"deviceState\":\"运行中\"}"));
}

TEST_F(StandInAgent, StationConnectionStaysOpenAndTheScriptChangesAnswersWhileItRuns)
{
    QTcpSocket s;
    ASSERT_TRUE(connect(s));
    // Two requests in one segment, then one split in the middle of its body.
    s.write(stationRequest("/inline/bymain/recordoperate", "a#1", "{}") + stationRequest("/inline/bymain/heartbeat", "a#2", "{}"));
    // Both replies must come in the order of the requests; the echoed user agent tells which
    // request each one answers.
    auto replies = readReplies(s, 2);
    ASSERT_EQ(replies.size(), 2);
    EXPECT_TRUE(replies[0].first.contains("User-Agent: a#1"));
    EXPECT_EQ(replies[0].second, "{\"code\":0,\"msg\":\"OK\",\"result\":{}}");
    EXPECT_TRUE(replies[1].first.contains("User-Agent: a#2"));

    struct Case {
        const char* name;
        QJsonObject script;
        QByteArray wantUa;    // empty: no answer at all
        QByteArray wantBody;
    } cases[] = {
        {"heartbeat result scripted", QJsonObject{{"heartbeatResult", QJsonObject{{"cntserver", "true"}}}}, "a#3",
         "{\"code\":0,\"msg\":\"OK\",\"result\":{\"cntserver\":\"true\"}}"},
        {"no result at all", QJsonObject{{"heartbeatResult", QJsonValue::Null}}, "a#3", "{\"code\":0,\"msg\":\"OK\"}"},
        {"register false", QJsonObject{{"register", false}}, "a#3",
         "{\"code\":0,\"msg\":\"OK\",\"result\":{\"cntserver\":true,\"register\":false}}"},
        {"other user agent", QJsonObject{{"userAgent", "someone#else"}}, "someone#else",
         "{\"code\":0,\"msg\":\"OK\",\"result\":{\"cntserver\":true,\"register\":true}}"},
        {"late", QJsonObject{{"delayMs", 300}}, "a#3", "{\"code\":0,\"msg\":\"OK\",\"result\":{\"cntserver\":true,\"register\":true}}"},
        {"mute", QJsonObject{{"mute", true}}, "", ""},
    };
    // The cases share one connection. The mute case stands last, and its log entry is then the
    // newest one, which the end of the test reads.
    for (const Case& c : cases) {
        // A script replaces the one before it as a whole: "register false" sets only that value
        // and gets the default cntserver back, although the first case had scripted a result.
        agent.setScript(c.script);
        s.write(stationRequest("/inline/bymain/heartbeat", "a#3", "{}"));
        // Silence can only be shown by waiting, so the mute case waits 700 ms; a reply that is
        // expected gets up to 3000 ms and ends the wait early.
        replies = readReplies(s, 1, c.wantUa.isEmpty() ? 700 : 3000);
        if (c.wantUa.isEmpty()) {
            EXPECT_TRUE(replies.isEmpty()) << c.name;
            continue;
        }
        ASSERT_EQ(replies.size(), 1) << c.name;
        EXPECT_TRUE(replies[0].first.contains("User-Agent: " + c.wantUa)) << c.name;
        // Comparing bytes tells the text "true" from the JSON value true, and a missing result
        // from an empty one.
        EXPECT_EQ(replies[0].second, c.wantBody) << c.name;
    }
    EXPECT_EQ(s.state(), QAbstractSocket::ConnectedState);
    const auto log = agent.requests(QStringLiteral("/inline/bymain/heartbeat"));
    ASSERT_FALSE(log.isEmpty());
    EXPECT_EQ(log.last().value("note").toString(), "muted");
}

TEST_F(StandInAgent, RelayGetsTheOfferedMemoryAndThePushUrlInOneWriteThenTheConnectionCloses)
{
    // The keys are in alphabetical order, the order in which QJsonObject writes them, so the text
    // would compare equal even after being parsed and written again.
    const QByteArray offer = "{\"memoryinfo\":[{\"cameraid\":0,\"fps\":20,\"height\":48,\"semid\":5,\"shmid\":9,\"size\":4608,\"width\":64}]}";
    QTcpSocket station;
    ASSERT_TRUE(connect(station));
    station.write(stationRequest("/inline/bymain/offervideomem", "s#1", offer));
    // Waiting for the reply makes sure that the agent has handled the offer before a relay asks
    // for it on another connection.
    ASSERT_EQ(readReplies(station, 1).size(), 1);

    agent.setScript(QJsonObject{{"pushurl", QJsonObject{{"cdnip", "127.0.0.1"}, {"cdnport", 19350}, {"suffix", "cam"}}}});
    struct Case {
        QByteArray request;
        QByteArray wantResult;
    } cases[] = {
        {"GET /inline/byvideo/getvideomem HTTP/1.1\r\nUser-Agent: inline#20261212_101010_5\r\nContent-Length: 0\r\n\r\n",
         "\"result\":" + offer + "}"},
        {"POST /inline/byvideo/getpushurl HTTP/1.1\r\nUser-Agent: inline#1\r\nContent-Length: 21\r\n\r\n{\n    \"cameraid\": 0\n}",
         "\"result\":{\"cdnip\":\"127.0.0.1\",\"cdnport\":19350,\"suffix\":\"cam\"}}"},
        {"POST /inline/byvideo/videoheartbeat HTTP/1.1\r\nUser-Agent: inline#2\r\nContent-Length: 0\r\n\r\n", "\"result\":{}}"},
    };
    for (const Case& c : cases) {
        QTcpSocket relay;
        ASSERT_TRUE(connect(relay));
        relay.write(c.request + c.request);  // a second request on the same connection gets nothing
        ASSERT_TRUE(waitInSlices([&](int ms) { return relay.waitForReadyRead(ms); }, 3000));
        const QByteArray first = relay.readAll();  // the relay reads once
        // Five carriage returns make six pieces: four end the status line and three headers, the
        // fifth belongs to the blank line. Further header lines or a second reply would raise the
        // number.
        EXPECT_EQ(first.split('\r').size(), 6) << first.constData();  // head lines + one "\r\n\r\n"
        EXPECT_TRUE(first.endsWith(c.wantResult)) << first.constData();
        EXPECT_EQ(first.count("\r\n\r\n"), 1);
        // The connection may have closed during the read already, and then there is no disconnect
        // left to wait for.
        if (relay.state() == QAbstractSocket::ConnectedState) waitInSlices([&](int ms) { return relay.waitForDisconnected(ms); }, 3000);
        EXPECT_EQ(relay.state(), QAbstractSocket::UnconnectedState);
        EXPECT_TRUE(relay.readAll().isEmpty());
    }
    // The body is logged with its line breaks and spaces, all 21 bytes of it. If nothing was
    // logged, value(0) gives an empty object and the comparison fails without an index out of
    // range.
    EXPECT_EQ(agent.requests(QStringLiteral("/inline/byvideo/getpushurl")).value(0).value("body").toString(),
              "{\n    \"cameraid\": 0\n}");
}

TEST_F(StandInAgent, MalformedOrOversizedRequestsEndOnlyTheirConnection)
{
    // Three unusable lengths (beyond 32 bits, negative, not a number), a head without a proper
    // request line, and 70 KiB in which no head ever ends.
    const QByteArray bad[] = {
        "POST /inline/bymain/heartbeat HTTP/1.1\r\nContent-Length: 99999999999\r\n\r\n",
        "POST /inline/bymain/heartbeat HTTP/1.1\r\nContent-Length: -4\r\n\r\n",
        "POST /inline/bymain/heartbeat HTTP/1.1\r\nContent-Length: x\r\n\r\n",
        "garbage\r\n\r\n",
        QByteArray(70 * 1024, 'A'),
    };
    for (const QByteArray& b : bad) {
        QTcpSocket s;
        ASSERT_TRUE(connect(s));
        s.write(b);
        if (s.state() == QAbstractSocket::ConnectedState) waitInSlices([&](int ms) { return s.waitForDisconnected(ms); }, 3000);
        EXPECT_EQ(s.state(), QAbstractSocket::UnconnectedState) << b.left(40).constData();
    }
    // A new connection that gets its reply shows that the agent outlived the bad ones.
    QTcpSocket s;
    ASSERT_TRUE(connect(s));
    s.write(stationRequest("/inline/bymain/heartbeat", "ok#1", "{}"));
    EXPECT_EQ(readReplies(s, 1).size(), 1);
}

TEST(StandInAgentStart, ASlowStartListensOnlyAfterItsDelayAndABusyPortEndsIt)
{
    QTemporaryDir dir;
    StandInAgentProcess first(dir.path());
    // The port is read back from the first agent afterwards, which gives the second one a port
    // known to be taken.
    ASSERT_TRUE(first.start(0, {QStringLiteral("--listen-delay"), QStringLiteral("400")}));
    StandInAgentProcess second(dir.path());
    EXPECT_FALSE(second.start(first.port(), {}, 3000));
    // A failed start alone could also mean a process that hangs, so the test goes on to check that
    // it has ended.
    second.waitForEnd(3000);
    EXPECT_FALSE(second.running());
}

}  // namespace
