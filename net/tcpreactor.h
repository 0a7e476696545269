#pragma once
// The TCP side of the HTTP transport: the listening server or the one outgoing connection, a
// session per socket, the tables that pair replies with requests, and the request that waits.
#include "net/taskrecord.h"
#include "net/tasktimingsink.h"

#include <QHostAddress>
#include <QMap>
#include <QPointer>
#include <QSharedPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThreadPool>
#include <QTimer>
#include <atomic>
#include <future>
#include <mutex>

class Session;

// The client's socket class.
class CQTcpSocket : public QTcpSocket {
    Q_OBJECT
public:
    using QTcpSocket::QTcpSocket;
};

class CQTcpServer : public QTcpServer {
    Q_OBJECT
public:
    explicit CQTcpServer(QObject* parent = nullptr);
signals:
    void sigNewDescriptor(qintptr socketDescriptor);
};

// Offered for diagnostics; unused.
class kdz_debugreport : public QObject {
    Q_OBJECT
};

namespace KDZC {

class TcpReactor : public QObject, public TaskTimingSink {
    Q_OBJECT
public:
    // Timing records of requests older than this are swept.
    static constexpr qint64 kTaskLifetimeMs = 60000;

    explicit TcpReactor(QObject* parent = nullptr);
    ~TcpReactor() override;

    virtual bool start(const QHostAddress& address, quint16 port);
    virtual void disconnectSignals();
    // Sends req and waits, running this thread's events, for the reply with exactly its task id;
    // false when there is no connection, timeoutMs is outside 1..60000, or no reply came in time
    // (the wait ends as soon as no connection is left for the reply to come on).
    virtual bool request(CTask_FormData& req, CTask_FormData& resp, int timeoutMs);
    // Sends without waiting; the reply comes as sigResponse_async. Always true.
    virtual bool post(CTask_FormData& task);
    virtual QList<int> liveSessions();
    virtual qint64 lastActivityMs();
    virtual bool isRunning() = 0;
    // Sends to the sessions named by task.sessionId; assigns a task id when it has none.
    virtual void send(CTask_FormData& task);
    // Ends the socket thread's job: its sessions and sockets are closed before it returns.
    virtual void stopPool();

    bool hasLiveSession();
    // Copy of the asynchronous table's record; it stays there.
    bool taskInfo(const QString& taskId, TcpTsk_Info& out);
    // Takes the asynchronous record out, stamped as handed on.
    bool takeTaskInfo(const QString& taskId, TcpTsk_Info& out);
    // Whether a synchronous request with this id still waits for its reply.
    bool hasPendingRequest(const QString& taskId);
    void updateTaskTiming(const QString& taskId, const char* slotName, const QVariantList& params) override;
    // -1 every session, -2 only entries of sessions that are gone, else that session.
    void closeSessions(int which);
    // Removes timing records older than kTaskLifetimeMs at `now`; the sweep timer passes the clock.
    void sweepTasks(qint64 now);

    // "yyyyMMdd_hhmmss_zzz_smartcam#N" with a process-wide running number.
    static QString newTaskId();

signals:
    void sigResponse_sync(CTask_FormData obj);
    void sigResponse_async(CTask_FormData obj);
    void sigRequest(CTask_FormData obj);
    void readyToClose();
    // A session's connection ended (emitted on the socket thread): a request waiting on it has
    // nothing more to wait for.
    void sigSessionEnded();

protected:
    virtual bool open() = 0;
    virtual void close();
    // A request got no reply in time: what the connection does about it.
    virtual void replyTimedOut() {}
    virtual bool initialize();
    virtual void attachSession(Session* session);
    virtual void touch();

    // Creates a session for a connected socket, in the pool thread, and enters it in the table.
    void addSession(QTcpSocket* socket);
    static int nextSessionId();

    struct Entry {
        QPointer<Session> session;
        bool alive = false;      // the session object exists
        bool connected = false;  // its socket is connected
    };

    QSharedPointer<QThreadPool> socketThreadPool_;
    // std::mutex rather than QMutex: the thread sanitizer sees through it.
    using Lock = std::unique_lock<std::mutex>;
    std::mutex sessionMutex_;
    QMap<int, Entry> sessions_;
    QObject* poolContext_ = nullptr;  // lives in the pool thread while the job runs
    std::mutex timingMutex_;
    QMap<QString, TcpTsk_Info> syncTasks_;
    QMap<QString, TcpTsk_Info> asyncTasks_;
    QTimer sweepTimer_;
    QTimer sessionTimer_;
    QHostAddress address_;
    quint16 port_ = 0;
    std::atomic<qint64> lastActivity_{0};

private:
    void runJob(std::promise<bool>& opened);
    void dispatchSend(int target, const SCI_ExecObj_Send& record);
    void enterTask(QMap<QString, TcpTsk_Info>& table, const CTask_FormData& task);
    void onReply(CTask_FormData reply);
    void closeSessionsNow();
};

class TcpCliReactor : public TcpReactor {
    Q_OBJECT
public:
    explicit TcpCliReactor(QObject* parent = nullptr);
    ~TcpCliReactor() override;
    QList<int> liveSessions() override;
    bool isRunning() override;

protected:
    bool open() override;
    // The connection may be stuck inside a reply that never ends (a peer that announced more
    // bytes than it sent): the next request closes it and connects again.
    void replyTimedOut() override;

private:
    std::atomic<bool> reconnect_{false};
};

class TcpServReactor : public TcpReactor {
    Q_OBJECT
public:
    explicit TcpServReactor(QObject* parent = nullptr);
    ~TcpServReactor() override;
    bool isRunning() override;

protected:
    bool open() override;
    void close() override;

private:
    QSharedPointer<CQTcpServer> server_;
};

}  // namespace KDZC
