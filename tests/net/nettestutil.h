#pragma once
// Helpers of the transport tests: a framing listener that keeps what it is given, a timing sink
// that records the calls, messages as the writer makes them, and a loopback socket pair.
#include "net/httpparser.h"
#include "net/httpwriter.h"
#include "net/tasktimingsink.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <functional>
#include <ostream>
#include <memory>

// Readable failure messages.
inline void PrintTo(const QByteArray& b, std::ostream* os) { *os << '"' << b.toPercentEncoding(" {}\":,/[]").constData() << '"'; }
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

struct Collector : HttpFramer::Listener {
    QList<CTask_FormData> accepted;
    int completed = 0;
    QStringList points;  // "start", "more", "done" in order
    void messageStarted(SCI_ExecObj_Recv&) override { points << QStringLiteral("start"); }
    void moreBodyBytes(SCI_ExecObj_Recv&) override { points << QStringLiteral("more"); }
    void messageComplete(SCI_ExecObj_Recv& p) override
    {
        points << QStringLiteral("done");
        ++completed;
        if (p.DecodeBody())
            accepted << p.result();
    }
};

struct RecordingSink : TaskTimingSink {
    QStringList calls;  // "taskId slot [param]"
    void updateTaskTiming(const QString& taskId, const char* slotName, const QVariantList& params) override
    {
        QString c = taskId + QLatin1Char(' ') + QLatin1String(slotName);
        if (!params.isEmpty())
            c += QLatin1Char(' ') + params.first().toString();
        calls << c;
    }
};

QJsonObject obj(const char* json);
CTask_FormData request(const QString& path, const QString& taskId, const QJsonObject& body);
// The whole multipart message as BuildMultipartMessage writes it.
QByteArray multipartBytes(const CTask_FormData& task);
// A picture whose bytes count up from `first`.
cv::Mat countingPicture(int rows, int cols, int channels, int first = 0);
// Frames `bytes` in one read; returns the accepted records.
QList<CTask_FormData> parseAll(const QByteArray& bytes, int* rc = nullptr);

// Runs this thread's event loop until `done` holds or `ms` (on a LoadClock) passed.
bool waitUntil(const std::function<bool()>& done, int ms = 5000);

// Reads from `socket` until `n` bytes arrived, it closed, or `ms` passed, running the event loop.
QByteArray readFrom(QTcpSocket& socket, int n, int ms = 5000);

// A connected pair of loopback sockets in this thread: `ours` is handed to the code under test,
// `peer` plays the other side.
struct SocketPair {
    QTcpServer server;
    QTcpSocket* ours = nullptr;  // owned by whoever takes it (a Session)
    std::unique_ptr<QTcpSocket> peer;
    bool open();
    // Reads from peer until `n` bytes arrived or `ms` passed.
    QByteArray peerRead(int n, int ms = 5000);
};
