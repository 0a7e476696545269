/*
 * Answers the camera's HTTP routes, either through the station's reactor or over raw sockets whose
 * bytes are composed here. Both transports end in onRequest(), which records and announces the
 * request, has answer() build the reply and passes it to reply(), at once or by way of held_.
 * start() picks the transport from the refuse, closeOnAccept and rawWire faults, so these must be
 * set before it, while the other faults are read as requests are served. "setparams" writes the
 * same params that paramDescription() and makePicture() read, so a change shows in the next
 * answer.
 */
#include "tools/netcam/simnetcam.h"

#include "net/httpparser.h"
#include "net/httpwriter.h"

#include <QJsonObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace {
const QString kRoot = QStringLiteral("/kivo2/camera/");

QJsonObject requestObject(const CTask_FormData& r)
{
    const QVariant v = r.body.value(QStringLiteral("body"));
    // A missing body or one of another type becomes an empty object, which callers take as no
    // entries.
    return v.userType() == qMetaTypeId<QJsonObject>() ? v.value<QJsonObject>() : QJsonObject();
}

// One connection of the raw wire: frames its requests and hands them to the camera.
struct RawConnection : QObject, HttpFramer::Listener {
    RawConnection(QTcpSocket* s, int id, std::function<void(CTask_FormData)> onRequest)
        : socket(s), framer(id), handle(std::move(onRequest))
    {
        // The connection owns its socket, so deleting the connection also closes the socket.
        s->setParent(this);
        connect(s, &QTcpSocket::readyRead, this, [this] {
            framer.append(socket->readAll());
            if (framer.process(*this) != 0)
                socket->abort();
        });
        // Deferred, because the signal comes from the child socket, which must not be destroyed
        // while it is still emitting.
        connect(s, &QTcpSocket::disconnected, this, &QObject::deleteLater);
    }
    void messageStarted(SCI_ExecObj_Recv&) override {}
    void moreBodyBytes(SCI_ExecObj_Recv&) override {}
    void messageComplete(SCI_ExecObj_Recv& p) override
    {
        // A request whose body cannot be decoded is dropped here without an answer.
        if (p.DecodeBody())
            handle(p.result());
    }
    QTcpSocket* socket;
    HttpFramer framer;
    std::function<void(CTask_FormData)> handle;
};
}  // namespace

SimNetCamera::SimNetCamera(QObject* parent) : QObject(parent)
{
    params.insert(QStringLiteral("width"), 64);
    params.insert(QStringLiteral("height"), 48);
    params.insert(QStringLiteral("channels"), 3);
    params.insert(QStringLiteral("exposure"), 1000);
}

SimNetCamera::~SimNetCamera()
{
    stop();
}

bool SimNetCamera::start(const QHostAddress& address, quint16 port)
{
    // Makes a second start() a move: the old listener is gone before the new one binds, and at
    // most one of the three servers exists.
    stop();
    if (faults.refuse)
        return true;  // nothing listens: the kernel refuses every connection
    if (faults.closeOnAccept) {
        closer_ = std::make_unique<QTcpServer>();
        QTcpServer* s = closer_.get();
        connect(s, &QTcpServer::newConnection, this, [s] {
            while (QTcpSocket* c = s->nextPendingConnection()) {
                c->close();
                c->deleteLater();
            }
        });
        return s->listen(address, port);
    }
    if (faults.rawWire) {
        raw_ = std::make_unique<QTcpServer>();
        startRaw(raw_.get());
        return raw_->listen(address, port);
    }
    reactor_ = std::make_unique<KDZC::TcpServReactor>();
    // Queued, so the request is handled from the event loop after the reactor's emit has returned.
    // It can therefore arrive after stop(), which is why reply() checks reactor_.
    connect(reactor_.get(), &KDZC::TcpReactor::sigRequest, this, &SimNetCamera::onRequest, Qt::QueuedConnection);
    return reactor_->start(address, port);
}

void SimNetCamera::stop()
{
    reactor_.reset();
    closer_.reset();
    raw_.reset();  // its connections are its children's children: they go with it
    // Otherwise answers for closed connections would count towards holdReplies after the next
    // start().
    held_.clear();
}

void SimNetCamera::startRaw(QTcpServer* server)
{
    connect(server, &QTcpServer::newConnection, this, [this, server] {
        while (QTcpSocket* c = server->nextPendingConnection()) {
            static int nextId = 100000;  // apart from the reactors' session ids
            const int id = ++nextId;
            auto* conn = new RawConnection(c, id, [this](CTask_FormData r) { onRequest(r); });
            // Replaces the missing parent, so that a connection still open at stop() is deleted
            // with the server.
            conn->setParent(server);
            // The entry stays after the connection ends; its QPointer is then null and reply()
            // skips it.
            rawSockets_.insert(id, c);
        }
    });
}

bool SimNetCamera::loadSource(const QString& imageFile)
{
    // IMREAD_COLOR gives three channels in BGR order. A failed read leaves source empty, and
    // makePicture() then returns to generated pixels.
    source = cv::imread(imageFile.toStdString(), cv::IMREAD_COLOR);
    return !source.empty();
}

QJsonObject SimNetCamera::paramDescription() const
{
    QJsonObject d;
    for (auto it = params.cbegin(); it != params.cend(); ++it) {
        const QJsonValue v = QJsonValue::fromVariant(it.value());
        QJsonObject entry{{QStringLiteral("value"), v}};
        // Only numbers get bounds, and these follow the current value: 64 gives 0 to 128, while 0
        // gives 0 to 1.
        if (v.isDouble()) {
            entry.insert(QStringLiteral("min"), 0);
            entry.insert(QStringLiteral("max"), qMax(v.toDouble() * 2, 1.0));
        }
        d.insert(it.key(), entry);
    }
    return d;
}

QByteArray SimNetCamera::wireBytes(const CTask_FormData& a) const
{
    const QByteArray contentType = BodyKind(a) == BodyKinds::Pictures
                                       ? "multipart/form-data;boundary=" + httpwire::kBoundary
                                       : QByteArray("application/json");
    const QByteArray honest = httpwire::messageBytes(a);
    // Keeps the body of the correct message and drops its head, so the faults below alter only the
    // framing; the 4 skips the blank line itself.
    const QByteArray body = honest.mid(honest.indexOf("\r\n\r\n") + 4);
    QByteArray out;
    if (faults.chunked) {
        out = "HTTP/1.1 200 OK\r\nUser-Agent: " + a.taskId.toUtf8() + "\r\nContent-Type: " + contentType +
              "\r\nTransfer-Encoding: chunked\r\n\r\n";
        // Chunk sizes are written in hex: a body of 10000 bytes goes out as chunks 1000, 1000 and
        // 710 (4096, 4096 and 1808 bytes). An empty body leaves just the closing chunk.
        for (int at = 0; at < body.size(); at += 4096) {
            const QByteArray piece = body.mid(at, 4096);
            out += QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
        }
        out += "0\r\n\r\n";
    } else {
        out = httpwire::head("HTTP/1.1 200 OK", a.taskId, contentType, body.size() + faults.lieLengthBy) + body;
    }
    // Counted from the first byte of the head, so a small value cuts inside the head and 0 sends
    // nothing.
    if (faults.stallAfterBytes >= 0)
        out.truncate(faults.stallAfterBytes);
    return out;
}

void SimNetCamera::followFormatOf(SimNetCamera& control)
{
    // With this as context the slot runs on this object's thread, even when control lives on
    // another, so params is not written from outside.
    connect(&control, &SimNetCamera::sigRequestSeen, this, [this](const CTask_FormData& request) {
        if (!request.path.endsWith(QLatin1String("/setparams")))
            return;
        const QJsonObject body = requestObject(request);
        const QString key = QStringLiteral("ispOutFormat");
        if (body.contains(key))
            params.insert(key, body.value(key).toVariant());
    });
}

cv::Mat SimNetCamera::makePicture(int frame, int salt) const
{
    if (faults.noPicture)
        return cv::Mat();
    int w = params.value(QStringLiteral("width"), 64).toInt();
    int h = params.value(QStringLiteral("height"), 48).toInt();
    const int c = qBound(1, params.value(QStringLiteral("channels"), 3).toInt(), 4);
    if (faults.wrongSizePicture) {
        w = qMax(1, w / 2);
        h = qMax(1, h / 2);
    }
    // This format takes precedence over "channels", which is ignored in this branch.
    if (params.value(QStringLiteral("ispOutFormat")).toUInt() == kIspOutNv21) {
        // The colour output of the real camera: NV21, a full-size Y plane and then interleaved V
        // and U at half size in both directions, one byte each; sides rounded down to even.
        w = qMax(2, w & ~1);
        // The I420 conversion needs even sides: 49 rows become 48, and the lower limit of 2 keeps
        // a chroma sample.
        h = qMax(2, h & ~1);
        cv::Mat bgr;
        if (!source.empty())
            cv::resize(source, bgr, cv::Size(w, h));
        else
            bgr = cv::Mat(h, w, CV_8UC3, cv::Scalar(uchar(frame + salt), 96, 160));
        if (bgr.channels() == 1)
            cv::cvtColor(bgr, bgr, cv::COLOR_GRAY2BGR);
        else if (bgr.channels() == 4)
            cv::cvtColor(bgr, bgr, cv::COLOR_BGRA2BGR);
        cv::Mat i420;
        cv::cvtColor(bgr, i420, cv::COLOR_BGR2YUV_I420);
        // The copy brings the Y plane along, and i420 stays intact as the source while the chroma
        // is reordered; in place, U would be overwritten before it is read.
        cv::Mat nv21 = i420.clone();
        const int ySize = w * h;
        // For 64 x 48, Y takes 3072 bytes, U starts at 3072 and V at 3840, 768 bytes each, which
        // makes 72 rows in all.
        const int quarter = ySize / 4;
        const uchar* u = i420.data + ySize;
        const uchar* v = u + quarter;
        uchar* vu = nv21.data + ySize;
        for (int i = 0; i < quarter; ++i) {
            vu[2 * i] = v[i];
            vu[2 * i + 1] = u[i];
        }
        return nv21;
    }
    // Two channels have no colour conversion here, so they get the generated pixels even when a
    // source is set.
    if (!source.empty() && c != 2) {
        cv::Mat scaled;
        cv::resize(source, scaled, cv::Size(qMax(1, w), qMax(1, h)));
        if (c == 1)
            cv::cvtColor(scaled, scaled, cv::COLOR_BGR2GRAY);
        else if (c == 4)
            cv::cvtColor(scaled, scaled, cv::COLOR_BGR2BGRA);
        return scaled;
    }
    cv::Mat m(qMax(1, h), qMax(1, w), CV_8UC(c));
    // Values wrap at 256. Frame 1 with salt 16 starts at 17, so successive frames and the pictures
    // within one answer differ.
    for (size_t i = 0; i < m.total() * m.elemSize(); ++i)
        m.data[i] = uchar(frame + salt + int(i));
    return m;
}

void SimNetCamera::onRequest(const CTask_FormData& request)
{
    // Recorded before the drop fault is looked at, so unanswered requests are listed as well.
    requests << request;
    // Emitted before the answer is built, so a follower on another thread has a format change in
    // its queue before the client hears that it was accepted.
    emit sigRequestSeen(request);
    if (faults.drop)
        return;
    CTask_FormData a = answer(request);
    if (faults.holdReplies > 0) {
        held_ << a;
        // With holdReplies 3, answers 1 and 2 wait and the third request releases 3, 2, 1. Each
        // was built when its request came, so later parameter changes do not alter it.
        if (held_.size() < faults.holdReplies)
            return;
        while (!held_.isEmpty())
            reply(held_.takeLast());
        return;
    }
    reply(a);
}

CTask_FormData SimNetCamera::answer(const CTask_FormData& request)
{
    CTask_FormData a;
    a.taskId = request.taskId;  // the User-Agent comes back: it pairs the answer with the request
    if (faults.foreignTaskId)
        a.taskId = QStringLiteral("20000101_000000_000_smartcam#999999");
    // reply() finds the raw connection by this id.
    a.sessionId = request.sessionId;
    // A path outside the root leaves the route empty and ends in the unknown route branch.
    const QString route = request.path.startsWith(kRoot) ? request.path.mid(kRoot.size()) : QString();
    QJsonObject result;
    if (route == QLatin1String("getparams")) {
        result = paramDescription();
    } else if (route == QLatin1String("setparams")) {
        const QVariantMap changes = requestObject(request).toVariantMap();
        for (auto it = changes.cbegin(); it != changes.cend(); ++it)
            params.insert(it.key(), it.value());
        result = QJsonObject::fromVariantMap(changes);
    } else if (route == QLatin1String("commands")) {
        commands << requestObject(request).toVariantMap();
        result = requestObject(request);
    } else if (route == QLatin1String("getpic")) {
        ++frame_;
        // Reports the configured size even under wrongSizePicture, so head and picture then
        // disagree.
        a.body.insert(QStringLiteral("head"),
                      QVariant::fromValue(QJsonObject{{QStringLiteral("frame"), frame_},
                                                      {QStringLiteral("width"), params.value("width").toInt()},
                                                      {QStringLiteral("height"), params.value("height").toInt()}}));
        for (int i = 0; i < pictureNames.size(); ++i)
            a.pictures.insert(pictureNames.at(i), makePicture(frame_, i * 16));
        // Returns ahead of the missingResult check, which therefore does not affect pictures.
        return a;
    } else {
        result = QJsonObject{{QStringLiteral("error"), QStringLiteral("unknown route")}};
    }
    if (!faults.missingResult)
        a.body.insert(QStringLiteral("body"), QVariant::fromValue(result));
    return a;
}

void SimNetCamera::reply(CTask_FormData a)
{
    if (raw_) {
        // Captures the answer by value because the call may run from a timer; the socket is looked
        // up only then, so a connection closed meanwhile is skipped.
        auto send = [this, a] {
            QPointer<QTcpSocket> s = rawSockets_.value(a.sessionId);
            if (!s || s->state() != QAbstractSocket::ConnectedState)
                return;
            const QByteArray bytes = wireBytes(a);
            if (faults.dropAfterBytes >= 0) {
                s->write(bytes.left(faults.dropAfterBytes));
                s->disconnectFromHost();  // once those bytes are out
                return;
            }
            const int head = bytes.indexOf("\r\n\r\n");
            // With the blank line at index 120 and pauseInBody 100, the first part is 224 bytes:
            // head, blank line and 100 bytes of body.
            const int first = faults.pauseInBody < 0 || head < 0 ? -1 : head + 4 + faults.pauseInBody;
            // Answers without pictures, and those that end before the pause point, go out whole.
            if (first < 0 || a.pictures.isEmpty() || first >= bytes.size()) {
                s->write(bytes);
                return;
            }
            s->write(bytes.left(first));
            // Hands the first part to the kernel now, so it does not wait in Qt's buffer for the
            // event loop.
            s->flush();
            QTimer::singleShot(faults.pauseMs, this, [s, rest = bytes.mid(first)] {
                if (s && s->state() == QAbstractSocket::ConnectedState)
                    s->write(rest);
            });
        };
        if (faults.answerDelayMs <= 0)
            send();
        else
            QTimer::singleShot(faults.answerDelayMs, this, send);
        return;
    }
    if (!reactor_)
        return;
    if (faults.answerDelayMs <= 0) {
        reactor_->send(a);
        return;
    }
    QTimer::singleShot(faults.answerDelayMs, this, [this, a]() mutable {
        // Checked again, as stop() may have run during the delay.
        if (reactor_)
            reactor_->send(a);
    });
}
