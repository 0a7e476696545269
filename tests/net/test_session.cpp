// A session on a real loopback connection: framing of what arrives, timing reports, and sends of
// every kind, one whole message at a time.
#include "net/session.h"
#include "tests/net/nettestutil.h"
#include "tests/support/logcapture.h"

#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>
#include <thread>

namespace {
// The session wraps one end of a loopback pair under id 5, and the test plays the peer on the
// other end. All of it lives in the test's thread, so the session reads only while a wait
// processes events.
struct Fixture : ::testing::Test {
    SocketPair pair;
    RecordingSink sink;
    Session* session = nullptr;
    void SetUp() override
    {
        ASSERT_TRUE(pair.open());
        session = new Session(&sink, pair.ours, 5);
    }
    // A test that destroys the session itself must set the pointer to null, which makes this
    // delete do nothing.
    void TearDown() override { delete session; }
    void peerSend(const QByteArray& bytes)
    {
        pair.peer->write(bytes);
        // Pushes the bytes out now rather than at the next turn of the event loop.
        pair.peer->flush();
    }
    // Everything the peer receives up to and including `marker`, a reply sent last.
    QByteArray peerReadUntil(const QByteArray& marker)
    {
        // If the marker does not come in time, whatever has arrived is returned, and the caller's
        // comparison shows the difference.
        QByteArray got;
        waitUntil([&] {
            got += pair.peer->readAll();
            return got.endsWith(marker);
        });
        return got;
    }
};

// The length of 8 counts the seven characters of the JSON object and the newline after it. The
// User-Agent value r1 is the task id under which the sink is called.
const QByteArray kReply = "HTTP/1.1 200 OK\r\nUser-Agent: r1\r\nContent-Type: application/json\r\n"
                          "Content-Length: 8\r\n\r\n{\"a\":2}\n";

// Having no path, this record goes out as a JSON reply. Sent after the message under test, it ends
// the read and shows that nothing else came before it, even when that message should produce no
// bytes.
CTask_FormData marker()
{
    return request("", "marker", obj("{\"end\":true}"));
}
}  // namespace

TEST_F(Fixture, ReplyInThreeReadsIsStampedThenHandedOnOnce)
{
    QSignalSpy replies(session, &Session::sigResponse_sync);
    QSignalSpy requests(session, &Session::sigRequest);
    // The reply is cut into three: the head with `{"`, then `a":`, then `2}` and the newline.
    // Waiting for the sink's calls between the pieces keeps them from merging into one read.
    peerSend(kReply.left(kReply.size() - 6));
    ASSERT_TRUE(waitUntil([&] { return sink.calls.size() == 2; }));
    peerSend(kReply.mid(kReply.size() - 6, 3));
    ASSERT_TRUE(waitUntil([&] { return sink.calls.size() == 3; }));
    peerSend(kReply.right(3));
    ASSERT_TRUE(waitUntil([&] { return replies.size() == 1; }));
    // The first piece causes the first-receive stamp and the announced length. Each later piece
    // adds one recv_times call, and the last also brings the finish stamp, giving 2, 3 and 5 calls
    // in total.
    EXPECT_EQ(sink.calls, (QStringList{"r1 tskup_firstrecv_timing", "r1 tskup_chg_recvpacklength 8",
                                       "r1 tskup_recv_times", "r1 tskup_recv_times", "r1 tskup_finishrecv_timing"}));
    const auto reply = replies.at(0).at(0).value<CTask_FormData>();
    EXPECT_EQ(reply.sessionId, 5);
    EXPECT_EQ(reply.body.value("body").value<QJsonObject>(), obj("{\"a\":2}"));

    // A request and a reply in one read: both are handed on, each by its own signal.
    peerSend(httpwire::jsonRequestBytes(request("/kivo2/camera/postpic", "q1", obj("{}"))) + kReply);
    // The request stands first in the bytes, so it must have been handed on by the time the second
    // reply is here.
    ASSERT_TRUE(waitUntil([&] { return replies.size() == 2; }));
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests.at(0).at(0).value<CTask_FormData>().path, "/kivo2/camera/postpic");
    EXPECT_EQ(requests.at(0).at(0).value<CTask_FormData>().sessionId, 5);
}

TEST_F(Fixture, HalfReceivedMessageDiesWithItsSession)
{
    QSignalSpy replies(session, &Session::sigResponse_sync);
    // Only the last byte is held back. The two sink calls show that the head has been taken in and
    // the message is under way.
    peerSend(kReply.left(kReply.size() - 1));
    ASSERT_TRUE(waitUntil([&] { return sink.calls.size() == 2; }));
    delete session;
    session = nullptr;
    EXPECT_EQ(replies.size(), 0);
}

TEST_F(Fixture, PeerBeyondTheSizeLimitIsDisconnected)
{
    // The announced length is 64 MiB plus one byte. No body follows, so the session has to act on
    // the head alone.
    peerSend("HTTP/1.1 200 OK\r\nUser-Agent: big\r\nContent-Type: application/octet-stream\r\n"
             "Content-Length: 67108865\r\n\r\n");
    EXPECT_TRUE(waitUntil([&] { return pair.peer->state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_FALSE(session->isConnected());
}

// A connection the session dropped (its peer broke the limits) is read no further, and a record
// sent on it afterwards goes nowhere: Qt has no "device not open" to say.
TEST_F(Fixture, NothingIsReadFromOrWrittenToADroppedConnection)
{
    LogCapture log;
    // The 4096 bytes after the head give the session something it could still try to read once it
    // has dropped the connection.
    peerSend("HTTP/1.1 200 OK\r\nUser-Agent: big\r\nContent-Type: application/octet-stream\r\n"
             "Content-Length: 67108865\r\n\r\n" + QByteArray(4096, 'x'));
    ASSERT_TRUE(waitUntil([&] { return !session->isConnected(); }));
    session->SlotSendAction(SCI_ExecObj_Send(request("/kivo2/camera/getparams", "late", obj("{}"))));
    EXPECT_FALSE(log.has(QStringLiteral("device not open"))) << log.text().toStdString();
}

TEST_F(Fixture, EachKindIsSentAsItsMessage)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("pic.bin");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    const QByteArray fileBytes(200000, 'f');
    f.write(fileBytes);
    f.close();

    CTask_FormData pic = request("/kivo2/camera/postpic", "p", obj("{\"n\":1}"));
    pic.pictures.insert("img", countingPicture(2, 4, 3));
    // For a file, the key in `byteParts` is its path and the value stays empty; the content comes
    // from disk at sending time. This record holds pictures as well, a mixture that is not sent at
    // all.
    CTask_FormData mixed = pic;
    mixed.byteParts.insert(file, QByteArray());
    CTask_FormData fileReply;
    fileReply.taskId = "f";
    fileReply.byteParts.insert(file, QByteArray());
    CTask_FormData missingReply;
    missingReply.taskId = "m";
    missingReply.byteParts.insert(dir.filePath("none"), QByteArray());
    CTask_FormData missingRequest = missingReply;
    missingRequest.path = "/x";
    CTask_FormData textBody;
    // The body here is a plain string, not a JSON object, and nothing goes out for it.
    textBody.body.insert("a", QStringLiteral("text"));
    CTask_FormData emptyName;
    emptyName.byteParts.insert(QString(), "x");

    // The answer for a file that cannot be found: code 1 and a message saying so. It is converted
    // to UTF-8 first because Content-Length counts bytes, and the Chinese characters take several
    // each.
    const QByteArray missingJson = QStringLiteral("{\"code\":1,\"msg\":\"未查询到需要获取的图片文件\"}").toUtf8();
    // An empty `expect` means that nothing may be sent. A missing file is reported in a reply,
    // since the peer waits for one, while a request for it is dropped.
    struct Case {
        const char* name;
        CTask_FormData record;
        QByteArray expect;
    } cases[] = {
        {"JSON with a path is a request", request("/a", "j1", obj("{\"a\":1}")),
         httpwire::jsonRequestBytes(request("/a", "j1", obj("{\"a\":1}")))},
        {"JSON without a path is a reply", request("", "j2", obj("{\"a\":1}")),
         httpwire::jsonResponseBytes(request("", "j2", obj("{\"a\":1}")), 0, "OK")},
        {"pictures", pic, multipartBytes(pic)},
        {"an existing file", fileReply,
         httpwire::head("HTTP/1.1 200 OK", "f", "application/octet-stream", fileBytes.size()) + fileBytes},
        {"a missing file in a reply", missingReply,
         httpwire::head("HTTP/1.1 200 OK", "m", "application/json", missingJson.size()) + missingJson},
        {"a missing file in a request", missingRequest, ""},
        {"an empty file name", emptyName,
         httpwire::head("HTTP/1.1 200 OK", "", "application/json", missingJson.size()) + missingJson},
        {"pictures and byte parts together", mixed, ""},
        {"a text body", textBody, ""},
    };
    const QByteArray end = httpwire::jsonResponseBytes(marker(), 0, "OK");
    // All cases share one connection, so stray bytes from one of them would spoil the comparison
    // of that case or the next.
    for (const auto& c : cases) {
        session->SlotSendAction(c.record);
        session->SlotSendAction(marker());
        EXPECT_EQ(peerReadUntil(end), c.expect + end) << c.name;
    }
}

TEST_F(Fixture, SendsQueuedDuringAPictureWaitForIt)
{
    CTask_FormData pic = request("", "pic", obj("{}"));
    pic.pictures.insert("frame", countingPicture(1080, 1920, 3));
    const CTask_FormData late = request("/late", "late", obj("{\"x\":1}"));
    const CTask_FormData other = request("/other", "other", obj("{}"));
    // Both arrive while the picture is being written in slices: one from this thread, one from
    // another thread.
    QTimer::singleShot(0, session, [&] {
        session->SlotSendAction(late);
        std::thread t([&] { session->SlotSendAction(other); });
        t.join();
    });
    session->SlotSendAction(pic);
    const QByteArray end = httpwire::jsonResponseBytes(marker(), 0, "OK");
    session->SlotSendAction(marker());
    const QByteArray got = peerReadUntil(end);

    // Parsing the received bytes back into messages proves that no other send was written into the
    // middle of the picture.
    HttpFramer framer(1);
    Collector col;
    framer.append(got);
    ASSERT_EQ(framer.process(col), 0);
    QStringList ids;
    for (const auto& r : col.accepted)
        ids << r.taskId;
    EXPECT_EQ(ids, (QStringList{"pic", "late", "other", "marker"}));
    ASSERT_EQ(col.accepted.size(), 4);
    // The picture was made with 1080 rows and 1920 columns, while cv::Size takes the width first.
    EXPECT_EQ(col.accepted[0].pictures.value("frame-matinfo").size(), cv::Size(1920, 1080));
}

TEST_F(Fixture, CallFromAnotherThreadReturnsBeforeWriting)
{
    std::thread t([&] { session->SlotSendAction(request("/t", "t1", obj("{}"))); });
    t.join();
    pair.peer->waitForReadyRead(100);  // no event loop here: nothing can have been written
    EXPECT_EQ(pair.peer->bytesAvailable(), 0);
    const QByteArray expect = httpwire::jsonRequestBytes(request("/t", "t1", obj("{}")));
    // Reading lets the event loop run, and only then is the queued send carried out.
    EXPECT_EQ(pair.peerRead(expect.size()), expect);
}

TEST_F(Fixture, StalledPeerCostsTheConnectionNotTheFraming)
{
    pair.peer->setReadBufferSize(4096);  // the peer stops taking bytes
    CTask_FormData pic = request("", "stall", obj("{}"));
    // 4096 x 4096 x 2 is 33554432 bytes, meant to be far more than the socket buffers hold, so the
    // send gets stuck part of the way.
    pic.pictures.insert("big", countingPicture(4096, 4096, 2));
    QElapsedTimer t;
    t.start();
    session->SlotSendAction(pic);
    // The send waits close to a second for the peer before it gives up and drops the connection.
    EXPECT_GE(t.elapsed(), 900);
    EXPECT_FALSE(session->isConnected());
    session->SlotSendAction(marker());  // nothing more goes out on a dropped connection
    // Zero lifts the limit, so the peer can now collect whatever was still in the buffers.
    pair.peer->setReadBufferSize(0);
    const QByteArray got = pair.peerRead(INT_MAX, 2000);
    EXPECT_LT(got.size(), 4096 * 4096 * 2);
    HttpFramer framer(1);
    Collector col;
    framer.append(got);
    framer.process(col);
    // The picture was cut off, so no message may be complete. Had the marker been written after
    // it, its bytes would have been taken for picture data.
    EXPECT_EQ(col.completed, 0);
}

TEST_F(Fixture, DeletionDuringASendWaitsForTheSend)
{
    CTask_FormData pic = request("", "del", obj("{}"));
    pic.pictures.insert("frame", countingPicture(1080, 1920, 3));
    QPointer<Session> guard(session);
    // The timer fires while the picture is being sent, so the deletion is requested from another
    // thread in the middle of the write.
    QTimer::singleShot(0, session, [&] {
        std::thread t([&] { guard->deleteLater(); });  // as a reactor thread would
        t.join();
    });
    session->SlotSendAction(pic);
    // The session must outlive its own call: still there right after the send, and gone once the
    // event loop runs again.
    ASSERT_FALSE(guard.isNull());
    const QByteArray whole = multipartBytes(pic);
    EXPECT_EQ(pair.peerRead(whole.size()), whole);
    EXPECT_TRUE(waitUntil([&] { return guard.isNull(); }));
    session = nullptr;
}

TEST(ImageSendStats, ReportsEachHundredThenStartsAgain)
{
    ImageSendStats s;
    for (int i = 0; i < 99; ++i)
        EXPECT_TRUE(s.add(i == 0 ? 0.004 : 0.002, 1000 + i).isEmpty());
    const QString line = s.add(0.010, 3000);  // 100 sends over 2000 ms
    // The mean is (0.004 + 98 x 0.002 + 0.010) / 100 = 0.0021, printed as 0.002. The rate is 100
    // sends in 3000 - 1000 = 2000 ms, or 50 a second.
    EXPECT_EQ(line, "ImgSend_Report --send: \"(0.002)\" --min/max: \"(0.002 / 0.010)\" --fps: 50");
    for (int i = 0; i < 99; ++i)
        EXPECT_TRUE(s.add(0.001, 3000 + i).isEmpty());
    // The maximum is back at 0.001, so nothing of the first hundred is carried over. The time
    // counts from 3000, and 100 sends in 1000 ms give 100 a second.
    EXPECT_EQ(s.add(0.001, 4000), "ImgSend_Report --send: \"(0.001)\" --min/max: \"(0.001 / 0.001)\" --fps: 100");
}
