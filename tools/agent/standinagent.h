#pragma once
// The stand-in agent: listens on 127.0.0.1, reads HTTP/1.1 requests with its own small reader,
// answers the station's "/inline/bymain/" routes on the same (kept) connection and the relay's
// "/inline/byvideo/" routes once per connection in one write, and logs every request as a JSON line.
//
// Its behaviour can be changed while it runs through a script file (JSON object), read again before
// every answer:
//   "mute": true            read requests, answer nothing
//   "delayMs": N            answer N ms late
//   "userAgent": "text"     answer with this User-Agent instead of the request's
//   "cntserver", "register": the heartbeat's two switches (default true)
//   "heartbeatResult": any  the heartbeat's "result" verbatim (null: no "result" at all)
//   "pushurl": {...}        the "result" of getpushurl (default cdnip 127.0.0.1, cdnport 1935, suffix "live")
//   "closeAfterAnswer": true  close a station connection after each answer
#include <QByteArray>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QTcpServer>

class QTcpSocket;

class StandInAgent : public QObject {
    Q_OBJECT
public:
    struct Options {
        quint16 port = 10431;
        QString logPath;     // empty: standard output
        QString scriptPath;  // empty: defaults only
        int listenDelayMs = 0;
    };
    // Requests larger than this end the connection (a station never sends one).
    static constexpr qint64 kMaxBodyBytes = 16 * 1024 * 1024;
    static constexpr int kMaxHeaderBytes = 64 * 1024;

    explicit StandInAgent(const Options& options, QObject* parent = nullptr);
    // Listens (after the listen delay); prints "listening PORT" on standard error when it does.
    void begin();

signals:
    void listenFailed();

private:
    struct Request {
        QByteArray method;
        QByteArray path;
        QByteArray userAgent;
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers;
    };
    struct Conn {
        int id = 0;
        QByteArray buffer;
    };

    void listenNow();
    void onNewConnection();
    void onReadyRead(QTcpSocket* socket);
    // Takes whole requests out of the buffer; false when the connection must end.
    bool takeRequests(QTcpSocket* socket, Conn& conn);
    void handle(QTcpSocket* socket, int connId, const Request& req);
    QJsonObject script() const;
    QByteArray answerBody(const Request& req, const QJsonObject& script);
    void log(int connId, const Request& req, const char* note);

    Options options_;
    QTcpServer server_;
    QFile logFile_;
    QHash<QTcpSocket*, Conn> conns_;
    int nextConnId_ = 0;
    QJsonArray memoryinfo_;  // the station's last offer
};
