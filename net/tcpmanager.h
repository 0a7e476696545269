#pragma once
// The station's way into the TCP transport: one reactor, client or server, whose asynchronous
// replies and peer requests arrive as two slots; and the client of the network camera's routes.
#include "net/linebudget.h"
#include "net/tcpreactor.h"

#include <QImage>
#include <QJsonObject>
#include <QSharedPointer>
#include <QVariantMap>
#include <atomic>

class TcpManager : public QObject {
    Q_OBJECT
public:
    // mode 1: client, 0: server
    explicit TcpManager(int mode, QObject* parent = nullptr);
    ~TcpManager() override;

    // Replies and peer requests handed over to this object's thread and not yet taken there. A
    // peer that floods while that thread is busy costs at most this many, and this many bytes of
    // pictures; what does not fit is dropped, with one log line a second.
    static constexpr int kMaxPendingDeliveries = 64;
    static constexpr qint64 kMaxPendingPictureBytes = qint64(256) << 20;

    // Replaces any earlier reactor; for a client true only if the peer accepted within 100 ms.
    virtual bool start(const QHostAddress& host, int port);
    virtual void connectReactor(Qt::ConnectionType asyncType, Qt::ConnectionType requestType);
    KDZC::TcpReactor* reactor() const { return reactor_.data(); }

public slots:
    virtual void SlotRecvResponse_async(CTask_FormData reply) = 0;
    virtual void SlotRecvRequest(CTask_FormData request) = 0;

protected:
    // Before the reactor: its socket thread may still hand something over while the reactor goes.
    std::atomic<int> pendingDeliveries_{0};
    std::atomic<qint64> pendingPictureBytes_{0};
    std::atomic<qint64> droppedDeliveries_{0};
    LineBudget dropLog_{1, 1000};
    QSharedPointer<KDZC::TcpReactor> reactor_;
    int mode_;

private:
    using Delivery = void (TcpManager::*)(CTask_FormData);
    // Runs `slot` with `record` as a connection of `type` would, within the bounds above.
    void deliver(Delivery slot, Qt::ConnectionType type, const CTask_FormData& record);
};

class TcpManager_Client : public TcpManager {
    Q_OBJECT
public:
    static constexpr int kReplyWaitMs = 1000;
    // No reply within the wait.
    static constexpr int kNoReply = -12;

    explicit TcpManager_Client(QObject* parent = nullptr);

    int getParams(QJsonObject& out);
    int getParamsMap(QVariantMap& out);
    int probeParams();
    // Both succeed only with a picture: 0 then; getPicture -12 and pullPicture -1 when no answer
    // or one without a picture came, both -1 without a reactor.
    int getPicture(cv::Mat& image, QJsonObject& imageHead, int timeoutMs);
    int pullPicture(CTask_FormData& reply, int timeoutMs);
    QVariantMap setParams(const QVariantMap& params);
    QVariantMap sendCommands(const QVariantMap& commands);
    void requestPictureAsync();

    QString pendingPictureTask;

signals:
    void sigRecvPic(cv::Mat image);

public slots:
    void SlotRecvResponse_async(CTask_FormData reply) override;
    void SlotRecvRequest(CTask_FormData request) override;

private:
    bool call(const QString& route, const QJsonObject* body, int timeoutMs, CTask_FormData& reply);
    // The "result" of the last JSON object of a getparams reply; found false when it had none.
    int fetchParams(QJsonObject& result, bool& found);
};

// 8-bit pictures of one, three or four channels as a QImage; the first and last share the
// picture's memory, so the picture must outlive the image.
QImage MatToQImage(const cv::Mat& mat);
