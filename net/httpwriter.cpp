/*
 * Turns task records into message bytes and sends them over a connected socket. The functions in
 * httpwire build bytes without touching a socket; the senders below them write small messages in
 * one go and large ones slice by slice, each slice waiting for a report that earlier bytes went
 * out. That waiting runs a local event loop, so other slots can run during a send. Senders return
 * 0 on success, -1 when the message cannot be sent or the connection is gone, and -2 after a
 * failed transfer, when the socket has been aborted.
 */
#include "net/httpwriter.h"

#include <QAbstractSocket>
#include <QDebug>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QTimer>
#include <climits>
#include <cstring>

namespace httpwire {

// Written into the body exactly as it is announced in the header, with nothing added in front: the
// parser searches the body for these same bytes.
const QByteArray kBoundary = QByteArrayLiteral("------------------------tcpservreactor");

namespace {
const QByteArray kCrlf = QByteArrayLiteral("\r\n");

// Opens a part and ends with the blank line after its head. The caller adds the content and a CR
// LF, which the parser takes off again.
QByteArray partHead(const QString& name, const char* contentType)
{
    QByteArray h = kBoundary + kCrlf;
    h += "Content-Disposition: form-data; name=\"" + name.toUtf8() + "\"\r\n";
    h += QByteArray("Content-Type: ") + contentType + "\r\n\r\n";
    return h;
}

// The pixel bytes row after row without gaps, whatever the picture's row stride.
QByteArray pixelBytes(const cv::Mat& m)
{
    const qint64 rowBytes = qint64(m.cols) * qint64(m.elemSize());
    QByteArray out;
    out.resize(int(rowBytes * m.rows));
    if (m.isContinuous()) {
        if (!out.isEmpty())
            std::memcpy(out.data(), m.data, size_t(out.size()));
        return out;
    }
    // A view cut out of a larger picture has foreign bytes between its rows, so each row is copied
    // on its own.
    for (int r = 0; r < m.rows; ++r)
        std::memcpy(out.data() + rowBytes * r, m.ptr(r), size_t(rowBytes));
    return out;
}
}  // namespace

QByteArray compactJson(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Looks at the first entry only; a missing entry or one of another type gives an empty object, so
// the JSON messages still carry valid JSON.
QJsonObject firstBodyObject(const CTask_FormData& task)
{
    if (task.body.isEmpty())
        return QJsonObject();
    const QVariant& v = task.body.first();
    if (v.userType() == qMetaTypeId<QJsonObject>())
        return v.value<QJsonObject>();
    return QJsonObject();
}

QByteArray requestLine(const CTask_FormData& task)
{
    // Both values go in with a single arg call, so a "%1" or "%2" inside the method or path is not
    // replaced in turn.
    return QString(QStringLiteral("%1 %2 HTTP/1.1")).arg(task.method, task.path).toUtf8();
}

QByteArray startLine(const CTask_FormData& task)
{
    // An empty path marks the task as a reply; messageBytes uses the same rule.
    return task.path.isEmpty() ? QByteArrayLiteral("HTTP/1.1 200 OK") : requestLine(task);
}

QByteArray head(const QByteArray& line, const QString& taskId, const QByteArray& contentType,
                qint64 contentLength)
{
    QByteArray h = line + kCrlf;
    // The task id travels in this header, and the parser removes spaces when it reads it back, so
    // an id with spaces returns without them.
    h += "User-Agent: " + taskId.toUtf8() + kCrlf;
    h += "Content-Type: " + contentType + kCrlf;
    h += "Content-Length: " + QByteArray::number(contentLength) + kCrlf;
    h += kCrlf;
    return h;
}

QByteArray jsonRequestBytes(const CTask_FormData& task)
{
    const QByteArray json = compactJson(firstBodyObject(task));
    return head(requestLine(task), task.taskId, "application/json", json.size()) + json;
}

QByteArray jsonResponseBytes(const CTask_FormData& task, int code, const QString& msg)
{
    QJsonObject reply;
    reply.insert(QStringLiteral("code"), code);
    reply.insert(QStringLiteral("msg"), msg);
    // A task without body entries gets no "result" at all; one whose first entry is not a JSON
    // object gets an empty one.
    if (!task.body.isEmpty())
        reply.insert(QStringLiteral("result"), firstBodyObject(task));
    const QByteArray json = compactJson(reply);
    return head("HTTP/1.1 200 OK", task.taskId, "application/json", json.size()) + json;
}

// The chunks joined in order are the body, so the sum of their sizes is the length to announce.
// Pixel bytes get a chunk of their own, apart from the short texts around them.
QList<QByteArray> multipartChunks(const CTask_FormData& task)
{
    QList<QByteArray> chunks;
    for (auto it = task.body.cbegin(); it != task.body.cend(); ++it) {
        if (it.value().userType() != qMetaTypeId<QJsonObject>())
            continue;
        chunks.append(partHead(it.key(), "application/json") + compactJson(it.value().value<QJsonObject>()) +
                      kCrlf);
    }
    for (auto it = task.pictures.cbegin(); it != task.pictures.cend(); ++it) {
        const cv::Mat& m = it.value();
        // The parser accepts a picture only when width x height x channels equals its byte count,
        // which needs one byte per sample and two dimensions.
        if (m.depth() != CV_8U || m.dims > 2) {
            qWarning() << "picture" << it.key() << "is not 8 bits per sample, not sent";
            continue;
        }
        QJsonObject desc;
        desc.insert(QStringLiteral("channels"), m.channels());
        // The parser checks only that this key is present, not its value.
        desc.insert(QStringLiteral("data_type"), QStringLiteral("data_type"));
        desc.insert(QStringLiteral("datakey"), it.key());
        desc.insert(QStringLiteral("size_height"), m.rows);
        desc.insert(QStringLiteral("size_width"), m.cols);
        // Picture "cam1" becomes a JSON part "cam1-matinfo" followed by a byte part "cam1";
        // "datakey" above names the second one.
        chunks.append(partHead(it.key() + QStringLiteral("-matinfo"), "application/json") + compactJson(desc) +
                      kCrlf + partHead(it.key(), "application/octet-stream"));
        chunks.append(pixelBytes(m));
        chunks.append(kCrlf);
    }
    // The parser recognises a part by the delimiter after it, so without this closing one the last
    // part would be lost.
    chunks.append(kBoundary + kCrlf);
    return chunks;
}

QByteArray multipartHead(const CTask_FormData& task, qint64 bodyLength)
{
    return head(startLine(task), task.taskId, "multipart/form-data;boundary=" + kBoundary, bodyLength);
}

const QString kNoFileMsg = QStringLiteral("未查询到需要获取的图片文件");

QByteArray messageBytes(const CTask_FormData& task)
{
    switch (BodyKind(task)) {
    case BodyKinds::Json:
        return task.path.isEmpty() ? jsonResponseBytes(task, 0, QStringLiteral("OK")) : jsonRequestBytes(task);
    case BodyKinds::Pictures: {
        QByteArray body;
        for (const QByteArray& c : multipartChunks(task))
            body += c;
        return multipartHead(task, body.size()) + body;
    }
    case BodyKinds::Bytes: {
        // The key is the name of the file to send; the value stored with it is not used.
        QFile file(task.byteParts.firstKey());
        if (!file.fileName().isEmpty() && file.open(QIODevice::ReadOnly)) {
            const QByteArray data = file.readAll();
            return head(startLine(task), task.taskId, "application/octet-stream", data.size()) + data;
        }
        // When the file cannot be opened a reply turns into a JSON message with code 1, while a
        // request gives an empty array, meaning there is nothing to send.
        return task.path.isEmpty() ? jsonResponseBytes(task, 1, kNoFileMsg) : QByteArray();
    }
    default:
        return QByteArray();
    }
}

}  // namespace httpwire

namespace {
bool connected(const SCI_ExecObj_Send& record)
{
    return record.socket && record.socket->state() == QAbstractSocket::ConnectedState;
}

// One write of a small message; a socket that refuses it cannot carry the message at all.
int writeWhole(SCI_ExecObj_Send& record, const QByteArray& bytes)
{
    if (!connected(record))
        return -1;
    if (record.socket->write(bytes) != bytes.size()) {
        // Part of the message may already be on its way; anything sent later would be read as its
        // continuation, so the connection is given up.
        record.socket->abort();
        return -2;
    }
    // Into the kernel now, not at the next turn of the event loop: a peer that has finished
    // sending makes the socket close at that turn, and whatever waits in its buffer is lost.
    record.socket->flush();
    return 0;
}

// Runs a local event loop in which `step` is called once at once and then on every
// bytes-written report, until it says the transfer is over or `deadlineMs` runs out or the
// connection goes away. Returns true when `step` finished the transfer.
bool paced(QAbstractSocket* socket, int deadlineMs, const std::function<int()>& step)
{
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    bool done = false;
    bool failed = false;
    auto run = [&] {
        // Further reports can arrive after the outcome is settled and must not start another step.
        if (done || failed)
            return;
        // A step returns a positive number when finished, a negative one on failure and 0 to wait
        // for the next report.
        const int r = step();
        if (r != 0) {
            (r > 0 ? done : failed) = true;
            loop.quit();
        }
    };
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    const auto written = QObject::connect(socket, &QAbstractSocket::bytesWritten, &loop, run, Qt::DirectConnection);
    const auto gone = QObject::connect(socket, &QAbstractSocket::stateChanged, &loop,
                                       [&](QAbstractSocket::SocketState s) {
                                           if (s != QAbstractSocket::ConnectedState) {
                                               failed = true;
                                               loop.quit();
                                           }
                                       },
                                       Qt::DirectConnection);
    // The time limit covers the whole transfer; progress does not restart it.
    deadline.start(deadlineMs);
    // The first step must be called by hand, because no report comes before something is written.
    // It can also settle the outcome, and a quit before exec() has no effect, hence the check
    // below.
    run();
    if (!done && !failed)
        loop.exec();
    deadline.stop();
    // The connected functions refer to local variables of this call, so they are detached before
    // it returns.
    QObject::disconnect(written);
    QObject::disconnect(gone);
    // After a timeout neither flag is set, so running out of time counts as failure too.
    return done;
}
}  // namespace

int BuildJsonRequest(SCI_ExecObj_Send& record)
{
    if (!connected(record))
        return -1;
    return writeWhole(record, httpwire::jsonRequestBytes(record));
}

int BuildJsonResponse(SCI_ExecObj_Send& record, int code, const QString& msg)
{
    if (!connected(record))
        return -1;
    return writeWhole(record, httpwire::jsonResponseBytes(record, code, msg));
}

int WriteChunk(SCI_ExecObj_Send& record, const QByteArray& chunk)
{
    if (!connected(record))
        return -1;
    QAbstractSocket* socket = record.socket;
    qint64 offset = 0;
    qint64 remaining = chunk.size();
    const bool ok = paced(socket, httpwire::kChunkDeadlineMs, [&]() -> int {
        // Success is noticed one call after the last write: a chunk of two and a half slices takes
        // three full writes, and a later report finds nothing left. An empty chunk succeeds at
        // once.
        if (remaining <= 0)
            return 1;
        const qint64 n = socket->write(chunk.constData() + offset, qMin<qint64>(remaining, httpwire::kSliceBytes));
        if (n <= 0)
            return -1;
        // The socket may take less than was offered, so the position moves by what it accepted.
        remaining -= n;
        offset += n;
        return 0;
    });
    if (!ok) {
        qWarning() << "chunk not written in time," << remaining << "bytes left; connection dropped";
        socket->abort();
        return -2;
    }
    return 0;
}

int BuildMultipartMessage(SCI_ExecObj_Send& record)
{
    if (!connected(record))
        return -1;
    const QList<QByteArray> chunks = httpwire::multipartChunks(record);
    qint64 total = 0;
    for (const QByteArray& c : chunks)
        total += c.size();
    // The parser reads the length as an int and takes a larger one for 0, so a longer body could
    // not be framed.
    if (total > INT_MAX) {
        qWarning() << "multipart body of" << total << "bytes cannot be announced, not sent";
        return -1;
    }
    int r = writeWhole(record, httpwire::multipartHead(record, total));
    // Each chunk has its own deadline and checks the connection again, since it can close while
    // the previous chunk waits. The first failure ends the message.
    for (int i = 0; r == 0 && i < chunks.size(); ++i)
        r = WriteChunk(record, chunks.at(i));
    return r;
}

// The checks up to the connection test return -1 with nothing written, which leaves the socket
// usable for another answer.
int BuildFileResponse(SCI_ExecObj_Send& record)
{
    if (record.byteParts.isEmpty())
        return -1;
    QFile file(record.byteParts.firstKey());
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    // This size is announced in the header and also limits the reading, so bytes added to the file
    // later are not sent.
    const qint64 size = file.size();
    if (size > INT_MAX) {
        qWarning() << "file" << file.fileName() << "too large to announce, not sent";
        return -1;
    }
    if (!connected(record))
        return -1;
    QAbstractSocket* socket = record.socket;
    qint64 remaining = size;
    const QByteArray h = httpwire::head(httpwire::startLine(record), record.taskId, "application/octet-stream", size);
    bool headSent = false;
    const bool ok = paced(socket, httpwire::kFileDeadlineMs, [&]() -> int {
        if (!headSent) {
            headSent = true;
            return socket->write(h) == h.size() ? 0 : -1;
        }
        if (remaining < 1)
            return 1;
        const QByteArray slice = file.read(qMin<qint64>(remaining, httpwire::kSliceBytes));
        // An empty slice means the file ended or failed before the announced size; the promised
        // length cannot be met, so the transfer fails.
        if (slice.isEmpty() || socket->write(slice) != slice.size())
            return -1;
        remaining -= slice.size();
        return 0;
    });
    file.close();
    if (!ok) {
        qWarning() << "file" << record.byteParts.firstKey() << "not sent whole," << remaining
                   << "bytes left; connection dropped";
        socket->abort();
        return -2;
    }
    return 0;
}
