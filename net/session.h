#pragma once
// One TCP connection: frames and parses what its socket receives and hands each accepted message
// on as a task record; writes the records it is given, one whole message at a time.
#include "net/httpparser.h"
#include "net/taskrecord.h"

#include <QList>
#include <QMutex>
#include <QObject>
#include <QSharedPointer>

class QAbstractSocket;
class TaskTimingSink;

class Session : public QObject, private HttpFramer::Listener {
    Q_OBJECT
public:
    // `socket` becomes shared by this session; an object that is not a socket leaves the session
    // without one: it then never receives and never sends.
    Session(TaskTimingSink* reactor, QObject* socket, int id);
    ~Session() override;

    int sessionId() const { return sessionId_; }
    bool isConnected() const;
    QAbstractSocket* socket() const { return socket_.data(); }

    // The send itself, in this object's thread; the record's socket is set only meanwhile.
    void SendAction(SCI_ExecObj_Send& record, QAbstractSocket* socket);
    // The socket has closed. A peer that only finished sending (half-closed, as `ncat` does when
    // its input ends) still waits for the answers to its requests: true while some are owed,
    // and the session then stays to write them on its second descriptor of the connection.
    bool keepForAnswers();

signals:
    void sigResponse_sync(CTask_FormData obj);
    void sigRequest(CTask_FormData obj);

public slots:
    // From any thread; the record is written later in this object's thread, after every record
    // handed over before it.
    void SlotSendAction(SCI_ExecObj_Send record);

protected:
    bool event(QEvent* e) override;

private:
    void onReadyRead();
    void ProcessReceived();
    void DispatchMessage(SCI_ExecObj_Recv& parser);
    void messageStarted(SCI_ExecObj_Recv& parser) override;
    void moreBodyBytes(SCI_ExecObj_Recv& parser) override;
    void messageComplete(SCI_ExecObj_Recv& parser) override;
    void leaveBusy();
    void startDrain();
    void sendOwedAnswer(const SCI_ExecObj_Send& record);
    void endDrain();

    int sessionId_;
    QSharedPointer<QAbstractSocket> socket_;
    HttpFramer framer_;
    TaskTimingSink* reactor_;
    QList<SCI_ExecObj_Send> outbox_;  // records waiting while another message is written
    int busy_ = 0;                    // depth of reads and sends under way on the stack
    bool sending_ = false;
    bool deletePending_ = false;
    // Qt closes its descriptor when the peer's sending side ends; this duplicate keeps the
    // connection open until the answers owed to that peer are written.
    int spareFd_ = -1;
    int unanswered_ = 0;  // requests handed on and not yet answered through this session
    bool draining_ = false;
};

// Process-wide statistic of multipart sends, reported once per hundred.
class ImageSendStats {
public:
    // Adds one send of `seconds`; returns the report line when it completes a hundred.
    QString add(double seconds, qint64 now);
    static ImageSendStats& global();

private:
    QMutex mutex_;
    double sum_ = 0;
    double shortest_ = 0;
    double longest_ = 0;
    qint64 count_ = 0;
    qint64 periodStart_ = -1;
};
