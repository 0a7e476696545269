#pragma once
// Writing the message format we speak with the network cameras and the local agent: HTTP/1.1
// shaped, the task id in "User-Agent", exactly three headers, multipart delimiter lines without
// the leading "--" and without a closing "--".
#include "net/taskrecord.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>

namespace httpwire {
// The fixed multipart boundary: 24 hyphens, then "tcpservreactor".
extern const QByteArray kBoundary;
// Large bodies leave in slices of this size, each after the socket has written the previous one.
constexpr int kSliceBytes = 65536;
// A chunk must be handed to the socket within this time, a whole file within kFileDeadlineMs.
constexpr int kChunkDeadlineMs = 1000;
constexpr int kFileDeadlineMs = 30000;

QByteArray compactJson(const QJsonObject& object);
// The first value of `body` (key order) as a JSON object; empty when it holds none.
QJsonObject firstBodyObject(const CTask_FormData& task);
// "METHOD PATH HTTP/1.1" for a request, "HTTP/1.1 200 OK" when the record has no path.
QByteArray startLine(const CTask_FormData& task);
QByteArray requestLine(const CTask_FormData& task);
// Start line and the three headers, up to and including the empty line.
QByteArray head(const QByteArray& startLine, const QString& taskId, const QByteArray& contentType,
                qint64 contentLength);

QByteArray jsonRequestBytes(const CTask_FormData& task);
QByteArray jsonResponseBytes(const CTask_FormData& task, int code, const QString& msg);
// The multipart body as the chunks it is written in. Pictures that are not 8 bits per sample
// cannot be carried by the format and are left out (logged).
QList<QByteArray> multipartChunks(const CTask_FormData& task);
QByteArray multipartHead(const CTask_FormData& task, qint64 bodyLength);
// The reply to a request for a file that is not there.
extern const QString kNoFileMsg;
// The whole message the session writes for a record, in one piece (empty when it writes none).
QByteArray messageBytes(const CTask_FormData& task);
}  // namespace httpwire

// Writers. Each writes to record.socket and only while it is connected. They return 0 when the
// message went out whole, -1 when nothing was sent (no socket, not connected, no file), and -2
// when the socket failed or a deadline ran out in the middle of a body: the connection is then
// aborted, because the peer could never find the start of the next message again.
int BuildJsonRequest(SCI_ExecObj_Send& record);
int BuildJsonResponse(SCI_ExecObj_Send& record, int code, const QString& msg);
int BuildMultipartMessage(SCI_ExecObj_Send& record);
int BuildFileResponse(SCI_ExecObj_Send& record);
int WriteChunk(SCI_ExecObj_Send& record, const QByteArray& chunk);
