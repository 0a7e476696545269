// curl as the peer: its requests are parsed as our cameras' and agent's would be, and it reads
// our replies as valid HTTP/1.1.
#include "net/session.h"
#include "tests/net/nettestutil.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {
// Runs a real server in the test's thread and starts curl as a separate process against it. Each
// connection gets a Session; its request is recorded in `received`, handed to `answer`, and the
// result is sent back over the same session. A test sets `answer` before it calls curl.
struct CurlFixture : ::testing::Test {
    QTcpServer server;
    std::vector<std::unique_ptr<Session>> sessions;
    QList<CTask_FormData> received;
    // Called for each request. It must be set by then, as calling an empty std::function throws.
    std::function<CTask_FormData(const CTask_FormData&)> answer;
    QTemporaryDir dir;

    void SetUp() override
    {
        // Port 0 lets the system pick a free one, so parallel runs do not collide; url() asks the
        // server which it got.
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            // One signal may stand for several waiting connections, so the queue is emptied each
            // time.
            while (QTcpSocket* s = server.nextPendingConnection()) {
                s->setParent(nullptr);
                // Ids start at 1, because the size is taken before the new session is added. The
                // vector keeps every session until the fixture goes.
                sessions.push_back(std::make_unique<Session>(nullptr, s, int(sessions.size()) + 1));
                Session* session = sessions.back().get();
                QObject::connect(session, &Session::sigRequest, session, [this, session](CTask_FormData r) {
                    received << r;
                    CTask_FormData reply = answer(r);
                    // The reply carries the id of its request, whatever `answer` had put there.
                    reply.taskId = r.taskId;
                    session->SlotSendAction(reply);
                });
            }
        });
    }
    QString url(const char* path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(server.serverPort()).arg(QLatin1String(path));
    }
    // Runs curl while this thread's event loop serves it; returns its standard output.
    QByteArray curl(QStringList args)
    {
        QProcess p;
        // No "100 Continue" round trip: the station never sends one.
        p.start("curl", QStringList{"-sS", "-H", "Expect:"} + args);
        // Blocking in QProcess::waitForFinished would stop this thread's event loop, and with it
        // the server that curl is waiting for.
        EXPECT_TRUE(waitUntil([&] { return p.state() == QProcess::NotRunning; }, 20000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().constData();
        return p.readAllStandardOutput();
    }
    QString writeFile(const char* name, const QByteArray& bytes)
    {
        QFile f(dir.filePath(name));
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        // The file is flushed and closed when `f` goes out of scope on return, so curl finds it
        // complete.
        return f.fileName();
    }
};

QByteArray someBytes(int n)
{
    QByteArray b(n, 0);
    for (int i = 0; i < n; ++i)
        b[i] = char((i * 7919) >> 3);
    return b;
}
}  // namespace

// curl's -A sets the User-Agent, which becomes the task id, again without its space. The -w text
// follows the body on standard output and reports status, HTTP version and body size: 42 is the
// length of the JSON before it.
TEST_F(CurlFixture, JsonRequestsAndOurJsonReply)
{
    answer = [](const CTask_FormData&) { return request("", "", obj("{\"ok\":true}")); };
    const QByteArray out = curl({"-A", "task 7", "-H", "Content-Type: application/json", "--data-binary",
                                 "{\"a\":1}", "-w", "\n%{http_code} %{http_version} %{size_download}",
                                 url("/kivo2/camera/setparams")});
    EXPECT_EQ(out, "{\"code\":0,\"msg\":\"OK\",\"result\":{\"ok\":true}}\n200 1.1 42");
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(received[0].path, "/kivo2/camera/setparams");
    EXPECT_EQ(received[0].taskId, "task7");
    EXPECT_EQ(received[0].method, "POST");
    EXPECT_EQ(received[0].body.value("body").value<QJsonObject>(), obj("{\"a\":1}"));

    // A GET carries no body and no Content-Length: accepted with an empty body.
    answer = [](const CTask_FormData&) { return CTask_FormData(); };
    EXPECT_EQ(curl({"-A", "g", url("/kivo2/camera/getparams")}), "{\"code\":0,\"msg\":\"OK\"}");
    ASSERT_EQ(received.size(), 2);
    EXPECT_EQ(received[1].path, "/kivo2/camera/getparams");
    EXPECT_TRUE(received[1].body.isEmpty());
}

TEST_F(CurlFixture, FormPartsAndOurFileReply)
{
    const QByteArray fileBytes = someBytes(300000);
    const QString served = writeFile("served.bin", fileBytes);
    const QString upload = writeFile("upload.bin", someBytes(1000));
    answer = [&](const CTask_FormData&) {
        CTask_FormData r;
        // The key is the path of the file to send. Its content is not loaded here, and the
        // comparison at the end shows that the file's bytes went out.
        r.byteParts.insert(served, QByteArray());
        return r;
    };
    const QString saved = dir.filePath("got.bin");
    // -F makes curl build a multipart body, and ";type=" sets the Content-Type of that one part.
    // "note" is sent without a type and so is read as text.
    curl({"-A", "form", "-F", "meta={\"x\":1};type=application/json", "-F", "note=hello", "-F",
          "raw=@" + upload + ";type=application/octet-stream", "-o", saved, url("/kivo2/camera/postpic")});
    ASSERT_EQ(received.size(), 1);
    const CTask_FormData& r = received[0];
    // curl delimits the general HTTP way: JSON and text parts keep a trailing CR LF, and byte
    // parts never enter the record on their own.
    EXPECT_EQ(r.body.keys(), (QStringList{"meta", "note"}));
    EXPECT_EQ(r.body.value("meta").value<QJsonObject>(), obj("{\"x\":1}"));
    EXPECT_EQ(r.body.value("note").toString(), "hello\r\n");
    EXPECT_TRUE(r.pictures.isEmpty() && r.byteParts.isEmpty());
    QFile got(saved);
    ASSERT_TRUE(got.open(QIODevice::ReadOnly));
    EXPECT_EQ(got.readAll(), fileBytes);
}

TEST_F(CurlFixture, OctetStreamRequestAndOurPictureReply)
{
    const QByteArray bytes = someBytes(250000);
    const QString upload = writeFile("up.bin", bytes);
    CTask_FormData pictures = request("", "", obj("{\"frame\":3}"));
    // 480 * 640 * 3 makes 921600 bytes of pixels, so the reply is far larger than those of the
    // other tests. The values repeat every 256 bytes.
    pictures.pictures.insert("img", countingPicture(480, 640, 3));
    answer = [&](const CTask_FormData&) { return pictures; };
    const QString headers = dir.filePath("h.txt");
    const QString body = dir.filePath("b.bin");
    // -D saves the reply's head, blank line included, and -o its body, so the two files joined
    // give the whole message again.
    curl({"-A", "oct", "-H", "Content-Type: application/octet-stream", "--data-binary", "@" + upload, "-D", headers,
          "-o", body, url("/kivo2/camera/upload")});
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(received[0].byteParts.keys(), QStringList{""});
    EXPECT_EQ(received[0].byteParts.value(""), bytes);

    // What curl saw, head and body, frames back into the message we sent.
    QFile h(headers), b(body);
    ASSERT_TRUE(h.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
    const auto back = parseAll(h.readAll() + b.readAll());
    ASSERT_EQ(back.size(), 1);
    // The id went out as curl's User-Agent and came back in the reply's head; `pictures` itself
    // never had it.
    EXPECT_EQ(back[0].taskId, "oct");
    EXPECT_EQ(back[0].body.value("body").value<QJsonObject>(), obj("{\"frame\":3}"));
    EXPECT_EQ(cv::norm(back[0].pictures.value("img-matinfo"), pictures.pictures.value("img"), cv::NORM_INF), 0);
}
