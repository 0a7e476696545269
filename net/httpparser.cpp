/*
 * Cuts a connection's byte stream into messages and turns each body into a task record. The framer
 * collects raw bytes, builds a parser from each header block and feeds it until the announced
 * length is reached; the listener then receives the finished parser and can decode it. The body
 * lies in a single-row matrix, so multipart pictures can be views that keep the block alive. After
 * a message is reported its block becomes the spare, which the next message reuses once no picture
 * refers to it. A busy flag keeps framing from being re-entered while a listener runs.
 */
#include "net/httpparser.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QMap>
#include <QRegularExpression>
#include <QStringList>
#include <cmath>
#include <cstring>

namespace {
const QByteArray kHeaderEnd = QByteArrayLiteral("\r\n\r\n");
const QByteArray kCrlf = QByteArrayLiteral("\r\n");

// The text ends at the first zero byte or at size, whichever comes first: the five bytes "ab",
// zero, "cd" give "ab".
QString utf8UpToZero(const char* data, int size)
{
    const void* zero = std::memchr(data, 0, size_t(size));
    return QString::fromUtf8(data, zero ? int(static_cast<const char*>(zero) - data) : size);
}

// Everything after the header name: split at ':' without empty pieces, the first dropped and
// the rest joined again. Null when the line has no value.
QString headerValue(const QString& line)
{
    // The space after the colon stays in the value, so "Host: a:80" gives " a:80"; users of the
    // result search in it, trim it or remove the spaces.
    QStringList pieces = line.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    if (pieces.size() < 2)
        return QString();
    pieces.removeFirst();
    return pieces.join(QLatin1Char(':'));
}

// A whole number from a description; missing, fractional or out of range counts as 0.
qint64 wholeNumber(const QJsonObject& o, const char* key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isDouble())
        return 0;
    const double d = v.toDouble();
    // Up to 1e15 a double holds whole numbers exactly, and the cast below cannot overflow.
    if (!std::isfinite(d) || d != std::floor(d) || std::fabs(d) > 1e15)
        return 0;
    return qint64(d);
}

// Where a part's content lies, counted from the start of the body. Offsets serve both ways of
// making a picture: as columns of the shared block and as a distance from the body's first byte.
struct Span {
    int offset = 0;
    int size = 0;
};
}  // namespace

SCI_ExecObj_Recv_Base::SCI_ExecObj_Recv_Base(const QByteArray& headerBlock, int id)
    : sessionId(id), headerText(utf8UpToZero(headerBlock.constData(), headerBlock.size()))
{
}

void SCI_ExecObj_Recv_Base::append(const QByteArray& bytes)
{
    bodyBytes.append(bytes);
}

// Walks the header lines once and fills the public fields, then copies path, task id and session
// into the task. A header without a value leaves its field as it was, and a later line with a
// value replaces an earlier one.
SCI_ExecObj_Recv::SCI_ExecObj_Recv(const QByteArray& headerBlock, int id) : SCI_ExecObj_Recv_Base(headerBlock, id)
{
    const QStringList lines = headerText.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    for (const QString& line : lines) {
        if (line.contains(QLatin1String("HTTP/1.1"))) {
            const QStringList tokens = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            // "HTTP/1.1 200 OK" is a reply and leaves the path empty; "POST /a HTTP/1.1" gives
            // method "POST" and path "/a".
            if (line.startsWith(QLatin1String("HTTP/1.1"))) {
                requestMethod = QStringLiteral("Response");
            } else if (tokens.size() >= 3) {
                requestMethod = tokens.at(0);
                requestPath = tokens.at(1);
            }
        }
        if (line.contains(QLatin1String("User-Agent"))) {
            const QString v = headerValue(line);
            if (!v.isNull())
                userAgent = QString(v).remove(QLatin1Char(' '));
        }
        if (line.contains(QLatin1String("Content-Type"))) {
            const QString v = headerValue(line);
            if (!v.isNull())
                contentType = v;
        }
        if (line.contains(QLatin1String("Transfer-Encoding")) && line.contains(QLatin1String("chunked"), Qt::CaseInsensitive))
            chunked = true;
        if (line.contains(QLatin1String("Content-Length"))) {
            const QString v = headerValue(line);
            if (!v.isNull()) {
                bool ok = false;
                const int n = v.trimmed().toInt(&ok);
                // A length that is not a number or does not fit an int becomes 0, so the message
                // is complete as soon as its header is read.
                contentLength = ok ? n : 0;
            }
        }
    }
    task.path = requestPath;
    task.taskId = userAgent;
    task.sessionId = sessionId;
}

// Makes the block hold at least `needed` bytes and keeps the body bytes already there. Growing
// replaces the block, so a pointer from an earlier bodySpace call must not be used afterwards.
// With 1000 bytes announced and 200 arriving first, the block gets 1000 at once and the later
// pieces fit.
void SCI_ExecObj_Recv::reserveBody(qint64 needed)
{
    if (qint64(store_.total()) >= needed)
        return;
    // Room for the announced body at once (it is within the limit when it got here), so that
    // the block is made only once per message.
    const qint64 size = qMax(needed, qint64(qMin(contentLength, HttpFramer::kMaxBodyBytes)));
    cv::Mat bigger(1, int(size), CV_8UC1);
    if (bodySize_ > 0)
        std::memcpy(bigger.data, store_.data, size_t(bodySize_));
    store_ = bigger;
}

void SCI_ExecObj_Recv::offerStore(const cv::Mat& store)
{
    // A block is taken only before the first body byte, because the bytes already stored are not
    // carried over. It must be one row of single bytes, since body offsets are used as its
    // columns. A longer block will do: bodySize_ marks where the body ends.
    if (bodySize_ == 0 && store.type() == CV_8UC1 && store.rows == 1 && qint64(store.total()) >= contentLength)
        store_ = store;
}

char* SCI_ExecObj_Recv::bodySpace(int& room)
{
    // A negative announced length leaves nothing to receive, so the room is held at 0. The block
    // must be reserved before its address is taken, as reserving can replace it.
    room = qMax(0, remaining());
    reserveBody(qint64(bodySize_) + room);
    return reinterpret_cast<char*>(store_.data) + bodySize_;
}

void SCI_ExecObj_Recv::append(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return;
    reserveBody(qint64(bodySize_) + bytes.size());
    std::memcpy(store_.data + bodySize_, bytes.constData(), size_t(bytes.size()));
    bodySize_ += bytes.size();
}

QByteArray SCI_ExecObj_Recv::data() const
{
    // A deep copy, so the result stays valid when the block is handed on to another message.
    return QByteArray(reinterpret_cast<const char*>(store_.data), bodySize_);
}

int SCI_ExecObj_Recv::remaining() const
{
    // Zero or less means complete; the result is negative when more arrived than was announced or
    // the announced length is itself negative.
    return int(qint64(contentLength) - bodySize_);
}

// Chooses the body parser from method and content type, and fails while body bytes are still due.
// The pictures it puts into the task may share store_, so the block must not be refilled while
// they exist.
bool SCI_ExecObj_Recv::DecodeBody()
{
    if (remaining() > 0)
        return false;
    // A view of the block, not a copy; whatever outlives this call copies or shares the block.
    const QByteArray body = QByteArray::fromRawData(reinterpret_cast<const char*>(store_.data), bodySize_);
    // These two succeed without looking at the body; the task then carries just what the header
    // gave.
    if ((requestMethod == QLatin1String("GET") || requestMethod == QLatin1String("PUT")) && !requestPath.isEmpty())
        return true;
    const bool request = requestMethod == QLatin1String("POST") && !requestPath.isEmpty();
    if (!request && requestMethod != QLatin1String("Response"))
        return false;
    if (contentType.contains(QLatin1String("application/json")))
        return ParseJsonBody(body, task);
    if (contentType.contains(QLatin1String("multipart/form-data"))) {
        // "multipart/form-data;boundary=XY" gives "XY"; without an equals sign the parts cannot be
        // separated and decoding fails.
        const int eq = contentType.indexOf(QLatin1Char('='));
        if (eq < 0)
            return false;
        return ParseMultipartBody(contentType.mid(eq + 1).toUtf8(), body, task, store_);
    }
    if (contentType.contains(QLatin1String("application/octet-stream")))
        return ParseOctetStreamBody(body, task);
    return false;
}

bool SCI_ExecObj_Recv::ParseJsonBody(const QByteArray& body, CTask_FormData& t)
{
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &err);
    if (err.error != QJsonParseError::NoError || doc.isNull())
        return false;
    t.body.insert(QStringLiteral("body"), QVariant::fromValue(doc.object()));
    return true;
}

bool SCI_ExecObj_Recv::ParseOctetStreamBody(const QByteArray& body, CTask_FormData& t)
{
    t.byteParts.clear();
    t.byteParts.insert(QString(), QByteArray(body.constData(), body.size()));  // the body may be a view
    return true;
}

// Works in two passes, because a picture's description and its pixels are separate parts that may
// come in either order. The first pass collects JSON, text and the positions of pixel bytes by
// name; the second joins descriptions to pixels. An unusable part is dropped without failing the
// body.
bool SCI_ExecObj_Recv::ParseMultipartBody(const QByteArray& boundary, const QByteArray& body, CTask_FormData& t,
                                          const cv::Mat& owner)
{
    // Views are possible only if the body starts at the owner's first byte, for then an offset in
    // the body is also a column of the owner.
    const bool shared = !owner.empty() && owner.data == reinterpret_cast<const uchar*>(body.constData()) &&
                        qint64(owner.total()) >= body.size();
    // A name containing white space does not match, and a part left without a name is skipped
    // below.
    static const QRegularExpression namePattern(QStringLiteral(".*name=\"(\\S+)\".*"));
    QMap<QString, QVariant> jsonParts;  // QJsonObject or QString
    QMap<QString, Span> byteParts;      // pixel bytes stay where they are until a picture takes them
    // An empty boundary would be found at every position, so such a body counts as having no
    // parts.
    if (boundary.isEmpty())
        return true;

    const char* base = body.constData();
    int pos = 0;
    while (pos < body.size()) {
        // A part counts only when a delimiter follows it; whatever comes after the last delimiter
        // is ignored.
        const int at = body.indexOf(boundary, pos);
        if (at < 0)
            break;
        const int segStart = pos;
        const int segSize = at - pos;
        // Steps over the delimiter and the two bytes of its CR LF, to the head of the next part.
        pos = at + boundary.size() + 2;
        if (segSize <= 0)
            continue;
        // Only the part's own head is searched; the pixel bytes are never scanned.
        const QByteArray segment = QByteArray::fromRawData(base + segStart, segSize);
        const int headEnd = segment.indexOf(kHeaderEnd);
        if (headEnd < 0)
            continue;
        const int contentStart = headEnd + 4;
        // The 2 is the CR LF that ends the content. In a segment of 100 bytes whose head ends at
        // 60, the content starts at 64 and is 34 bytes long.
        const int contentSize = segSize - contentStart - 2;
        if (contentSize < 0)
            continue;  // a part too short to hold the CR LF before the next delimiter

        const QString headText = utf8UpToZero(base + segStart, headEnd);
        QString name;
        QString type;
        bool hasType = false;
        const QStringList lines = headText.split(QStringLiteral("\r\n"));
        for (const QString& line : lines) {
            if (line.contains(QLatin1String("Content-Disposition"))) {
                const QRegularExpressionMatch m = namePattern.match(headText);
                if (m.hasMatch())
                    name = m.captured(1);
            } else if (line.contains(QLatin1String("Content-Type"))) {
                const QStringList pieces = line.split(QLatin1Char(':'));
                // A type is accepted only from a line with exactly one colon; otherwise the part
                // is kept as text.
                if (pieces.size() == 2) {
                    type = pieces.at(1);
                    hasType = true;
                }
            }
        }
        if (name.isEmpty())
            continue;
        const char* content = base + segStart + contentStart;
        if (hasType && type.contains(QLatin1String("application/json"))) {
            QJsonParseError err;
            const QJsonDocument doc = QJsonDocument::fromJson(QByteArray(content, contentSize), &err);
            if (err.error == QJsonParseError::NoError && !doc.isNull())
                jsonParts.insert(name, QVariant::fromValue(doc.object()));
        } else if (hasType && type.contains(QLatin1String("application/octet-stream"))) {
            // Only the position is noted. These bytes reach the task through a description that
            // names them; without one they are dropped.
            byteParts.insert(name, Span{segStart + contentStart, contentSize});
        } else {
            jsonParts.insert(name, utf8UpToZero(content, contentSize));
        }
    }

    for (auto it = jsonParts.cbegin(); it != jsonParts.cend(); ++it) {
        const QString& name = it.key();
        if (it.value().userType() != qMetaTypeId<QJsonObject>()) {
            t.body.insert(name, it.value());
            continue;
        }
        const QJsonObject desc = it.value().value<QJsonObject>();
        // An object is a picture description only with both marks, the key and the name; other
        // objects are passed on as ordinary body entries.
        if (!desc.contains(QLatin1String("data_type")) || !name.contains(QLatin1String("-matinfo"))) {
            t.body.insert(name, it.value());
            continue;
        }
        const qint64 c = wholeNumber(desc, "channels");
        const qint64 w = wholeNumber(desc, "size_width");
        const qint64 h = wholeNumber(desc, "size_height");
        const QString key = desc.value(QLatin1String("datakey")).toString();
        // "datakey" finds the pixel part, but the picture is stored under the description's own
        // name, so "cam1-matinfo" remains its key.
        const auto part = byteParts.constFind(key);
        if (part == byteParts.cend())
            continue;
        if (w < 1 || h < 1 || c < 1 || c > 4)
            continue;
        qint64 rowBytes = 0;
        qint64 total = 0;
        // The product must match the part exactly: 640 x 480 with 3 channels needs 921600 bytes.
        // As all three factors are at least 1 and the total equals an int, each factor also fits
        // the int casts below.
        if (__builtin_mul_overflow(w, c, &rowBytes) || __builtin_mul_overflow(rowBytes, h, &total) ||
            total != part->size)
            continue;
        if (shared) {
            // A single row is continuous, so it can be seen as h rows of w pixels of c channels.
            t.pictures.insert(name, owner.colRange(part->offset, part->offset + int(total)).reshape(int(c), int(h)));
            continue;
        }
        cv::Mat picture(int(h), int(w), CV_8UC(int(c)));
        // A newly made matrix has no gaps between its rows, so one copy fills it.
        std::memcpy(picture.data, base + part->offset, size_t(total));
        t.pictures.insert(name, picture);
    }
    return true;
}

void HttpFramer::append(const QByteArray& bytes)
{
    buffer_.append(bytes);
}

int HttpFramer::buffered() const
{
    return buffer_.size() - pos_;
}

qint64 HttpFramer::readBody(QIODevice& device, Listener& listener)
{
    // Buffered bytes come earlier in the stream than those in the device, so reading directly past
    // them would put the body out of order.
    if (busy_ || !parser_ || buffered() > 0 || parser_->remaining() < 1)
        return 0;
    const qint64 available = device.bytesAvailable();
    if (available < 1)
        return 0;
    busy_ = true;
    // The listener hears of the bytes before they are read. Since it may run an event loop, busy_
    // is already set and the block's address is fetched only afterwards.
    listener.moreBodyBytes(*parser_);
    int room = 0;
    char* space = parser_->bodySpace(room);
    const qint64 n = device.read(space, qMin<qint64>(room, available));
    if (n > 0)
        parser_->bodyGrew(int(n));
    busy_ = false;
    // A failed read counts as 0. A body completed here is not reported yet; that happens in the
    // next process() call.
    return qMax<qint64>(n, 0);
}

void HttpFramer::moveBody()
{
    // Bytes beyond the announced length stay in the buffer, where they begin the next message.
    const int n = qMin(buffer_.size() - pos_, parser_->remaining());
    if (n <= 0)
        return;
    parser_->append(QByteArray::fromRawData(buffer_.constData() + pos_, n));
    pos_ += n;
}

int HttpFramer::process(Listener& listener)
{
    // A listener that writes on the same connection runs event loops, so a read can arrive in
    // the middle of a report: its bytes are only buffered and this loop frames them afterwards.
    if (busy_)
        return 0;
    busy_ = true;
    int rc = 0;
    for (;;) {
        if (!parser_) {
            const int end = buffer_.indexOf(kHeaderEnd, pos_);
            if (end < 0) {
                // The 3 allows for an unfinished terminator: a header block of exactly 65536 bytes
                // may already be followed by three of its four closing bytes.
                if (buffer_.size() - pos_ > kMaxHeaderBytes + 3)
                    rc = -1;
                break;
            }
            if (end - pos_ > kMaxHeaderBytes) {
                rc = -1;
                break;
            }
            const QByteArray block = buffer_.mid(pos_, end - pos_);
            pos_ = end + 4;
            // Lines before the start line are skipped; the start line must have a line after it.
            int startAt = -1;
            int from = 0;
            for (;;) {
                const int eol = block.indexOf(kCrlf, from);
                if (eol < 0)
                    break;
                if (QByteArray::fromRawData(block.constData() + from, eol - from).contains("HTTP/1.1")) {
                    startAt = from;
                    break;
                }
                from = eol + 2;
            }
            // The block is dropped and the search goes on with what follows it.
            if (startAt < 0)
                continue;
            parser_.reset(new SCI_ExecObj_Recv(block.mid(startAt), sessionId_));
            // Chunks would be read as the start of the next message, and the reply taken for
            // one with an empty body.
            if (parser_->contentLength > kMaxBodyBytes || parser_->chunked) {
                rc = -1;
                break;
            }
            // A reference count of 1 means the spare is held here alone. With a picture still
            // viewing it, the new body would overwrite that picture's pixels.
            if (parser_->contentLength > 0 && spare_.u && spare_.u->refcount == 1)
                parser_->offerStore(spare_);
            listener.messageStarted(*parser_);
            moveBody();
        } else if (parser_->remaining() >= 1) {
            if (buffered() == 0)
                break;
            listener.moreBodyBytes(*parser_);
            moveBody();
        }
        if (parser_->remaining() > 0)
            break;
        // Moved out before the report, so inMessage() is already false while the listener runs;
        // the parser itself lives until the end of this pass.
        std::unique_ptr<SCI_ExecObj_Recv> done = std::move(parser_);
        listener.messageComplete(*done);
        // Taken after the listener has decoded, since decoding reads the block. Pictures the
        // listener kept hold their own references, which stop the spare from being reused too
        // early.
        cv::Mat store = done->takeStore();
        if (!store.empty())
            spare_ = store;
    }
    if (rc != 0) {
        // Messages completed earlier in this call have already been reported; only the unfinished
        // one and the unread bytes go.
        parser_.reset();
        buffer_.clear();
        pos_ = 0;
    } else if (pos_ >= buffer_.size()) {
        buffer_.clear();
        pos_ = 0;
    } else if (pos_ > 0) {
        // Framed bytes are removed once per call rather than per message, so the rest of the
        // buffer is moved only once.
        buffer_.remove(0, pos_);
        pos_ = 0;
    }
    busy_ = false;
    return rc;
}
