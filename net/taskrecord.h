#pragma once
// The record every HTTP exchange of the TCP transport travels in: a request we send, the reply
// that comes back, a request a peer sends us and the reply we return.
#include <QByteArray>
#include <QMap>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <functional>
#include <opencv2/core.hpp>

class QAbstractSocket;

// Pictures travel through queued signals (the camera client's sigRecvPic).
Q_DECLARE_METATYPE(cv::Mat)

// Timing of one task, stamped by the reactor while the reply arrives. The reactor reaches the
// stamps by slot name, so this stays a QObject; it is copied by hand and never copies its parent.
class TcpTsk_Info : public QObject {
    Q_OBJECT
public:
    TcpTsk_Info();
    explicit TcpTsk_Info(const QString& taskId);
    TcpTsk_Info(const TcpTsk_Info& other);
    TcpTsk_Info& operator=(const TcpTsk_Info& other);
    ~TcpTsk_Info() override = default;

    QVariantMap ToVariantMap() const;

    QString url;
    qint64 create_timing = -1;
    qint64 firstrecv_timing = -1;
    qint64 finishrecv_timing = -1;
    qint64 finishact_timing = -1;
    qint64 recv_times = -1;
    QString uuid;
    int recvpacklength = -1;

public slots:
    void tskup_firstrecv_timing();
    void tskup_recv_times();
    void tskup_finishrecv_timing();
    void tskup_chg_recvpacklength(QVariantList params);
    void tskup_finishact_timing();

private:
    void copyFields(const TcpTsk_Info& other);
};

struct CTask_FormData {
    QString method = QStringLiteral("POST");
    QString path;
    QString taskId;
    int sessionId = -1;  // -1 every session, -2 none, else that one session
    QMap<QString, QString> textFields;
    QMap<QString, QVariant> body;  // a request's JSON object lives under "body"
    QMap<QString, cv::Mat> pictures;
    QMap<QString, QByteArray> byteParts;  // when a file is sent, its path is the first key
    TcpTsk_Info timing;
};
Q_DECLARE_METATYPE(CTask_FormData)

// A record on its way out, with the socket it is being written to. Only set while writing.
struct SCI_ExecObj_Send : CTask_FormData {
    SCI_ExecObj_Send() = default;
    SCI_ExecObj_Send(const CTask_FormData& task) : CTask_FormData(task) {}  // NOLINT: implicit on purpose
    QAbstractSocket* socket = nullptr;
};
Q_DECLARE_METATYPE(SCI_ExecObj_Send)

// Registers both records for queued signals and calls by name (harmless to call again).
void registerTaskTypes();

// Which message shape a record is sent as.
struct BodyKinds {
    enum : int { Mixed = 0, Json = 1, Pictures = 2, Bytes = 3 };
};
int BodyKind(const CTask_FormData& task);

// True at most fps times a second: when more than 1000/fps ms passed since `last`, which is
// then moved to now.
bool FpsGate(int fps, qint64& last);
bool FpsGate(int fps, qint64& last, const std::function<qint64()>& clockMs);

// Wall-clock milliseconds since the epoch.
qint64 nowMs();
