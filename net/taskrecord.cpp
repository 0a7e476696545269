/*
 * Keeps the timing of a task, decides which message shape a record is sent as, and limits how
 * often something may run. The reactor calls the stamping slots by name on its stored copy of the
 * timing, and a synchronous reply carries that copy back. Times are wall-clock milliseconds, -1
 * until stamped.
 */
#include "net/taskrecord.h"

#include <QDateTime>
#include <QJsonObject>

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

TcpTsk_Info::TcpTsk_Info() : QObject(nullptr) {}

TcpTsk_Info::TcpTsk_Info(const QString& taskId) : QObject(nullptr), create_timing(nowMs()), uuid(taskId) {}

TcpTsk_Info::TcpTsk_Info(const TcpTsk_Info& other) : QObject(nullptr)
{
    copyFields(other);
}

TcpTsk_Info& TcpTsk_Info::operator=(const TcpTsk_Info& other)
{
    if (this != &other)
        copyFields(other);
    return *this;
}

// A QObject cannot be copied, so both copy paths end here. A field added to the class must be
// added here too, or copies lose it.
void TcpTsk_Info::copyFields(const TcpTsk_Info& other)
{
    url = other.url;
    create_timing = other.create_timing;
    firstrecv_timing = other.firstrecv_timing;
    finishrecv_timing = other.finishrecv_timing;
    finishact_timing = other.finishact_timing;
    recv_times = other.recv_times;
    uuid = other.uuid;
    recvpacklength = other.recvpacklength;
}

QVariantMap TcpTsk_Info::ToVariantMap() const
{
    QVariantMap m;
    m.insert(QStringLiteral("_tsk_url"), url);
    m.insert(QStringLiteral("_tsk_uuid"), uuid);
    m.insert(QStringLiteral("_tsk_recvpacklength"), recvpacklength);
    m.insert(QStringLiteral("_tsk_create_timing"), create_timing);
    m.insert(QStringLiteral("_tsk_firstrecv_timing"), firstrecv_timing);
    m.insert(QStringLiteral("_tsk_finishrecv_timing"), finishrecv_timing);
    m.insert(QStringLiteral("_tsk_finishact_timing"), finishact_timing);
    m.insert(QStringLiteral("_tsk_recv_times"), recv_times);
    return m;
}

void TcpTsk_Info::tskup_firstrecv_timing()
{
    firstrecv_timing = nowMs();
    // Set, not incremented: the field starts at -1, so counting up would give 0 for the first
    // receipt.
    recv_times = 1;
}

void TcpTsk_Info::tskup_recv_times()
{
    recv_times += 1;
}

void TcpTsk_Info::tskup_finishrecv_timing()
{
    finishrecv_timing = nowMs();
}

void TcpTsk_Info::tskup_chg_recvpacklength(QVariantList params)
{
    if (!params.isEmpty() && params.first().userType() == QMetaType::Int)
        recvpacklength = params.first().toInt();
}

void TcpTsk_Info::tskup_finishact_timing()
{
    finishact_timing = nowMs();
}

void registerTaskTypes()
{
    qRegisterMetaType<CTask_FormData>("CTask_FormData");
    qRegisterMetaType<SCI_ExecObj_Send>("SCI_ExecObj_Send");
}

int BodyKind(const CTask_FormData& task)
{
    const bool pics = !task.pictures.isEmpty();
    const bool bytes = !task.byteParts.isEmpty();
    if (pics && !bytes)
        return BodyKinds::Pictures;
    if (pics && bytes)
        return BodyKinds::Mixed;
    if (bytes)
        return BodyKinds::Bytes;
    // Without pictures, byte parts or body a record counts as Json, even if it has text fields.
    // Otherwise the body value with the smallest key decides.
    if (task.body.isEmpty() || task.body.first().userType() == qMetaTypeId<QJsonObject>())
        return BodyKinds::Json;
    return BodyKinds::Mixed;
}

bool FpsGate(int fps, qint64& last, const std::function<qint64()>& clockMs)
{
    const qint64 now = clockMs();
    // With fps 10 the limit is 100 ms: last 1000 and now 1100 stay closed, 1101 opens. In floating
    // point fps 0 gives infinity, which keeps the gate closed.
    if (double(now - last) > 1000.0 / fps) {
        last = clockMs();
        return true;
    }
    return false;
}

bool FpsGate(int fps, qint64& last)
{
    return FpsGate(fps, last, nowMs);
}
