/*
 * Builds messages for the tests and moves bytes in and out of the code under test, all in the
 * calling thread. Records become bytes through the httpwire writer and become records again
 * through a fresh HttpFramer and Collector. While readFrom and waitUntil wait, they keep an event
 * loop running, so that objects living in this thread can do their share. SocketPair::open has to
 * succeed before peerRead, which uses the peer created there.
 */
#include "tests/net/nettestutil.h"

#include "tests/support/eventwait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QJsonDocument>

QJsonObject obj(const char* json)
{
    // Text that does not parse yields an empty object, so a typo in a test's JSON shows up as {}
    // and not as an error.
    return QJsonDocument::fromJson(json).object();
}

CTask_FormData request(const QString& path, const QString& taskId, const QJsonObject& body)
{
    CTask_FormData t;
    t.path = path;
    t.taskId = taskId;
    t.body.insert(QStringLiteral("body"), QVariant::fromValue(body));
    return t;
}

QByteArray multipartBytes(const CTask_FormData& task)
{
    const QList<QByteArray> chunks = httpwire::multipartChunks(task);
    QByteArray body;
    for (const QByteArray& c : chunks)
        body += c;
    // The head states the body's length, so the chunks are joined before it can be written.
    return httpwire::multipartHead(task, body.size()) + body;
}

cv::Mat countingPicture(int rows, int cols, int channels, int first)
{
    cv::Mat m(rows, cols, CV_8UC(channels));
    for (size_t i = 0; i < m.total() * m.elemSize(); ++i)
        m.data[i] = uchar(first + int(i));
    return m;
}

QList<CTask_FormData> parseAll(const QByteArray& bytes, int* rc)
{
    HttpFramer framer(7);
    Collector c;
    framer.append(bytes);
    const int r = framer.process(c);
    if (rc)
        *rc = r;
    return c.accepted;
}

bool SocketPair::open()
{
    if (!server.listen(QHostAddress::LocalHost, 0))
        return false;
    peer = std::make_unique<QTcpSocket>();
    peer->connectToHost(QHostAddress::LocalHost, server.serverPort());
    if (!waitInSlices([&](int ms) { return server.waitForNewConnection(ms); }, 5000) ||
        !waitInSlices([&](int ms) { return peer->waitForConnected(ms); }, 5000))
        return false;
    ours = server.nextPendingConnection();
    // The server is the socket's parent and would delete it along with itself.
    ours->setParent(nullptr);
    return ours != nullptr;
}

QByteArray SocketPair::peerRead(int n, int ms)
{
    return readFrom(*peer, n, ms);
}

QByteArray readFrom(QTcpSocket& socket, int n, int ms)
{
    QByteArray got;
    const LoadClock t;
    // The event loop must run meanwhile: the other side may write from it.
    for (;;) {
        got += socket.readAll();
        if (got.size() >= n || t.hasPassed(ms))
            return got;
        if (socket.state() == QAbstractSocket::UnconnectedState && socket.bytesAvailable() == 0)
            return got;
        QEventLoop loop;
        QObject::connect(&socket, &QTcpSocket::readyRead, &loop, &QEventLoop::quit);
        QObject::connect(&socket, &QTcpSocket::disconnected, &loop, &QEventLoop::quit);
        // Wakes the loop when no signal comes, so the deadline is checked at least about every 100
        // ms.
        QTimer::singleShot(100, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

bool waitUntil(const std::function<bool()>& done, int ms)
{
    const LoadClock t;
    QTimer wake;  // bounds each wait for events, so the deadline is noticed
    wake.start(20);
    while (!done()) {
        if (t.hasPassed(ms))
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}
