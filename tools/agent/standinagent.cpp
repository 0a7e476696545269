/*
 * Serves HTTP/1.1 requests on the loopback address from the event loop. Bytes from each socket
 * collect in its entry of the connection table; whole requests are cut out of that buffer, then
 * each is logged and, unless muted, answered according to the script as it stands at that moment.
 * The table decides who is still read: a socket without an entry is ignored, even while its last
 * answer is on its way out. The memory list offered by the station is kept in the object, so the
 * relay can fetch it over another connection.
 */
#include "tools/agent/standinagent.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <cstdio>

namespace {
// Both prefixes end in a slash, so a bare route name can be appended for an exact comparison.
const QByteArray kStation = "/inline/bymain/";
const QByteArray kRelay = "/inline/byvideo/";

QString latin(const QByteArray& b) { return QString::fromLatin1(b); }
}

StandInAgent::StandInAgent(const Options& options, QObject* parent) : QObject(parent), options_(options)
{
    // Connected before any listen call, so no early connection is missed.
    connect(&server_, &QTcpServer::newConnection, this, &StandInAgent::onNewConnection);
    if (!options_.logPath.isEmpty()) {
        logFile_.setFileName(options_.logPath);
        // Append keeps the lines of earlier runs. A log that cannot be opened is reported but does
        // not stop the agent.
        if (!logFile_.open(QIODevice::WriteOnly | QIODevice::Append))
            std::fprintf(stderr, "netbeacon: cannot open log %s\n", qPrintable(options_.logPath));
    } else {
        logFile_.open(stdout, QIODevice::WriteOnly);
    }
}

void StandInAgent::begin()
{
    // Without a delay the attempt is made inside this call, so listenFailed can be emitted before
    // begin() returns.
    if (options_.listenDelayMs > 0)
        QTimer::singleShot(options_.listenDelayMs, this, &StandInAgent::listenNow);
    else
        listenNow();
}

void StandInAgent::listenNow()
{
    if (!server_.listen(QHostAddress::LocalHost, options_.port)) {
        std::fprintf(stderr, "netbeacon: cannot listen on 127.0.0.1:%u: %s\n", unsigned(options_.port),
                     qPrintable(server_.errorString()));
        emit listenFailed();
        return;
    }
    // The server's own port is printed, not the option: with port 0 the system picks one, and this
    // line tells which.
    std::fprintf(stderr, "listening %u\n", unsigned(server_.serverPort()));
    std::fflush(stderr);
}

void StandInAgent::onNewConnection()
{
    // One newConnection signal can stand for several waiting sockets, so the queue is emptied.
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        conns_.insert(socket, Conn{++nextConnId_, QByteArray()});
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        // The socket is the sender of this signal, so it is deleted later and not here. Removing
        // an entry that is already gone does no harm.
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            conns_.remove(socket);
            socket->deleteLater();
        });
    }
}

void StandInAgent::onReadyRead(QTcpSocket* socket)
{
    auto it = conns_.find(socket);
    if (it == conns_.end())
        return;
    it->buffer.append(socket->readAll());
    if (!takeRequests(socket, *it)) {
        // abort() can emit disconnected at once; that handler then does the same removal and
        // deleteLater, which may both be repeated.
        conns_.remove(socket);
        socket->abort();
        socket->deleteLater();
    }
}

bool StandInAgent::takeRequests(QTcpSocket* socket, Conn& conn)
{
    // One read may bring part of a request or several at once, so the loop runs until what is left
    // is incomplete.
    for (;;) {
        const int end = conn.buffer.indexOf("\r\n\r\n");
        // Without a blank line the header is unfinished: wait for more, but only up to the limit.
        // 65536 bytes are still kept, 65537 end the connection.
        if (end < 0)
            return conn.buffer.size() <= kMaxHeaderBytes;
        Request req;
        // Splitting at the line feed leaves a carriage return on each line; the trimmed() calls
        // take it off.
        const QList<QByteArray> lines = conn.buffer.left(end).split('\n');
        const QList<QByteArray> start = lines.value(0).trimmed().split(' ');
        if (start.size() != 3 || !start.at(2).startsWith("HTTP/"))
            return false;
        req.method = start.at(0);
        req.path = start.at(1);
        // Stays 0 when there is no Content-Length, so such a request has an empty body.
        qint64 length = 0;
        for (int i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            // A line without a colon, or with nothing before it, ends the connection.
            const int colon = line.indexOf(':');
            if (colon <= 0)
                return false;
            const QByteArray name = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            req.headers.append({line.left(colon).trimmed(), value});
            if (name == "user-agent") {
                req.userAgent = value;
            } else if (name == "content-length") {
                bool ok = false;
                length = value.toLongLong(&ok);
                if (!ok || length < 0 || length > kMaxBodyBytes)
                    return false;
            }
        }
        // The 4 skips the blank line. With end at 100 and a length of 20, 124 bytes are needed;
        // until then nothing is removed and the header is parsed afresh on the next read.
        if (conn.buffer.size() - (end + 4) < length)
            return true;  // the rest of the body is still on its way
        req.body = conn.buffer.mid(end + 4, int(length));
        conn.buffer.remove(0, end + 4 + int(length));
        handle(socket, conn.id, req);
        // handle() may have removed the table entry that conn refers to, so conn must not be
        // touched before this check.
        if (!conns_.contains(socket))
            return true;  // answered once and closed
    }
}

QJsonObject StandInAgent::script() const
{
    if (options_.scriptPath.isEmpty())
        return QJsonObject();
    QFile f(options_.scriptPath);
    if (!f.open(QIODevice::ReadOnly))
        return QJsonObject();
    // A missing, unreadable or malformed script gives an empty object, and with it the defaults.
    return QJsonDocument::fromJson(f.readAll()).object();
}

QByteArray StandInAgent::answerBody(const Request& req, const QJsonObject& s)
{
    QJsonObject reply{{QStringLiteral("code"), 0}, {QStringLiteral("msg"), QStringLiteral("OK")}};
    QJsonValue result = QJsonObject();
    const QByteArray route = req.path;
    if (route == kStation + "heartbeat") {
        // contains() keeps a scripted null apart from a missing key.
        if (s.contains(QStringLiteral("heartbeatResult"))) {
            result = s.value(QStringLiteral("heartbeatResult"));
        } else {
            // toBool(true) also yields true for a value that is not a boolean, so "register": 0
            // does not switch it off.
            result = QJsonObject{{QStringLiteral("cntserver"), s.value(QStringLiteral("cntserver")).toBool(true)},
                                 {QStringLiteral("register"), s.value(QStringLiteral("register")).toBool(true)}};
        }
    } else if (route == kStation + "offervideomem") {
        // Each offer replaces the last; a body without a memoryinfo array leaves the list empty.
        memoryinfo_ = QJsonDocument::fromJson(req.body).object().value(QStringLiteral("memoryinfo")).toArray();
    } else if (route == kRelay + "getvideomem") {
        result = QJsonObject{{QStringLiteral("memoryinfo"), memoryinfo_}};
    } else if (route == kRelay + "getpushurl") {
        const QJsonValue scripted = s.value(QStringLiteral("pushurl"));
        result = scripted.isObject() ? scripted
                                     : QJsonObject{{QStringLiteral("cdnip"), QStringLiteral("127.0.0.1")},
                                                   {QStringLiteral("cdnport"), 1935},
                                                   {QStringLiteral("suffix"), QStringLiteral("live")}};
    } else if (!route.startsWith(kStation) && !route.startsWith(kRelay)) {
        // The 404 stands only in the JSON; the HTTP status remains 200. An unlisted route below a
        // known prefix gets code 0 and an empty result.
        reply = QJsonObject{{QStringLiteral("code"), 404}, {QStringLiteral("msg"), QStringLiteral("unknown route")}};
        result = QJsonValue::Undefined;
    }
    if (!result.isUndefined() && !result.isNull())
        reply.insert(QStringLiteral("result"), result);
    return QJsonDocument(reply).toJson(QJsonDocument::Compact);
}

void StandInAgent::handle(QTcpSocket* socket, int connId, const Request& req)
{
    const QJsonObject s = script();
    // Leaves before answerBody(), so a muted offer is logged but not stored. The connection stays
    // open and is read further.
    if (s.value(QStringLiteral("mute")).toBool()) {
        log(connId, req, "muted");
        return;
    }
    const QByteArray body = answerBody(req, s);
    const QJsonValue ua = s.value(QStringLiteral("userAgent"));
    const QByteArray agent = ua.isString() ? ua.toString().toUtf8() : req.userAgent;
    const QByteArray message = "HTTP/1.1 200 OK\r\nUser-Agent: " + agent +
                               "\r\nContent-Type: application/json\r\nContent-Length: " +
                               QByteArray::number(body.size()) + "\r\n\r\n" + body;
    const bool relay = req.path.startsWith(kRelay);
    const bool close = relay || s.value(QStringLiteral("closeAfterAnswer")).toBool();
    const int delay = s.value(QStringLiteral("delayMs")).toInt(0);
    // Written before sending, so the note tells what was planned, even if the peer leaves during
    // the delay.
    log(connId, req, delay > 0 ? "late" : "answered");
    if (close)
        conns_.remove(socket);  // nothing more is read from it
    // The socket may be deleted before a delayed answer is due; the guard then reads as null.
    QPointer<QTcpSocket> guard(socket);
    auto send = [guard, message, close] {
        if (!guard || guard->state() != QAbstractSocket::ConnectedState)
            return;
        guard->write(message);  // one write: the relay reads its answer in one go
        // disconnectFromHost() first lets the written bytes go out; abort() would drop them.
        if (close)
            guard->disconnectFromHost();
    };
    // The delay does not hold up reading, so a later request with a shorter delay can be answered
    // first.
    if (delay > 0)
        QTimer::singleShot(delay, socket, send);
    else
        send();
}

void StandInAgent::log(int connId, const Request& req, const char* note)
{
    // When a header is repeated, the log keeps its last value.
    QJsonObject headers;
    for (const auto& h : req.headers)
        headers.insert(latin(h.first), latin(h.second));
    const QJsonObject line{{QStringLiteral("ms"), double(QDateTime::currentMSecsSinceEpoch())},
                           {QStringLiteral("conn"), connId},
                           {QStringLiteral("method"), latin(req.method)},
                           {QStringLiteral("path"), latin(req.path)},
                           {QStringLiteral("userAgent"), latin(req.userAgent)},
                           {QStringLiteral("headers"), headers},
                           {QStringLiteral("body"), QString::fromUtf8(req.body)},
                           {QStringLiteral("note"), QLatin1String(note)}};
    // Compact JSON escapes line breaks inside strings, so one request stays one line; the flush
    // lets a reader follow the log live.
    logFile_.write(QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n');
    logFile_.flush();
}
