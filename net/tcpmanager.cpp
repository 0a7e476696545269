/*
 * Owns one reactor, client or server, and brings its asynchronous replies and peer requests to the
 * manager's thread through one bounded hand-over. On top of that, the client turns camera calls
 * into POST requests: the blocking ones wait inside the reactor for their reply, while the
 * asynchronous picture request remembers its task id and emits the pictures once the matching
 * reply is delivered. A reactor must have been started first; without one the camera calls send
 * nothing and return at once.
 */
#include "net/tcpmanager.h"

#include <QDateTime>
#include <QDebug>
#include <QThread>

namespace {
const QString kGetParams = QStringLiteral("/kivo2/camera/getparams");
const QString kSetParams = QStringLiteral("/kivo2/camera/setparams");
const QString kCommands = QStringLiteral("/kivo2/camera/commands");
const QString kGetPic = QStringLiteral("/kivo2/camera/getpic");
const QString kPostPic = QStringLiteral("/kivo2/camera/postpic");
const char* kRule = "-----------------------------------------------";

bool isObject(const QVariant& v)
{
    return v.userType() == qMetaTypeId<QJsonObject>();
}

QJsonObject pictureRequestBody()
{
    return QJsonObject{{QStringLiteral("compulsive"), false}};
}
}  // namespace


TcpManager::TcpManager(int mode, QObject* parent) : QObject(parent), mode_(mode) {}

TcpManager::~TcpManager() = default;

bool TcpManager::start(const QHostAddress& host, int port)
{
    // The old reactor goes once control is back in the event loop: this may run inside one of
    // its waiting requests. The queued call holds the last reference until then.
    if (reactor_) {
        QSharedPointer<KDZC::TcpReactor> old;
        old.swap(reactor_);
        // The old reactor lives on until the queued call has run; cut off here, it can no longer
        // deliver beside the new one.
        old->disconnectSignals();
        QMetaObject::invokeMethod(this, [old] {}, Qt::QueuedConnection);
    }
    if (mode_ == 1)
        reactor_.reset(new KDZC::TcpCliReactor);
    else if (mode_ == 0)
        reactor_.reset(new KDZC::TcpServReactor);
    else
        return false;
    // Connected before the start, so that nothing the peer sends right after connecting is missed.
    connectReactor(Qt::AutoConnection, Qt::AutoConnection);
    return reactor_->start(host, quint16(port));
}

void TcpManager::connectReactor(Qt::ConnectionType asyncType, Qt::ConnectionType requestType)
{
    if (!reactor_)
        return;
    // Drops the earlier connections first; calling this again would otherwise deliver each message
    // twice.
    reactor_->disconnectSignals();
    // The Qt connection itself is direct whatever type was asked for: deliver then runs in the
    // emitting thread and can refuse a record before it enters the queue.
    connect(reactor_.data(), &KDZC::TcpReactor::sigResponse_async, this,
            [this, asyncType](CTask_FormData r) { deliver(&TcpManager::SlotRecvResponse_async, asyncType, r); },
            Qt::DirectConnection);
    connect(reactor_.data(), &KDZC::TcpReactor::sigRequest, this,
            [this, requestType](CTask_FormData r) { deliver(&TcpManager::SlotRecvRequest, requestType, r); },
            Qt::DirectConnection);
}

void TcpManager::deliver(Delivery slot, Qt::ConnectionType type, const CTask_FormData& record)
{
    if (type == Qt::DirectConnection || (type == Qt::AutoConnection && QThread::currentThread() == thread())) {
        (this->*slot)(record);
        return;
    }
    // The peer decides how many replies and requests arrive, this thread how fast they are taken:
    // a camera that floods while the thread is busy must not pile them up in its queue.
    qint64 bytes = 0;
    // A 1920x1080 picture of three 8-bit channels weighs 6,220,800 bytes, so 43 of them fit into
    // the 256 MiB and the 44th is dropped, well before the limit of 64 messages.
    for (const cv::Mat& m : record.pictures)
        bytes += qint64(m.total() * m.elemSize());
    // Reserves first and checks afterwards: fetch_add returns the value before the addition, so
    // two threads cannot both take the last place. A dropped record gives its reservation back.
    const int waiting = pendingDeliveries_.fetch_add(1);
    const qint64 waitingBytes = pendingPictureBytes_.fetch_add(bytes);
    // The byte limit applies only while something else waits; otherwise a single record above the
    // limit could never be delivered.
    if (waiting >= kMaxPendingDeliveries || (waiting > 0 && waitingBytes + bytes > kMaxPendingPictureBytes)) {
        --pendingDeliveries_;
        pendingPictureBytes_ -= bytes;
        ++droppedDeliveries_;
        qint64 skipped = 0;
        if (dropLog_.take(QDateTime::currentMSecsSinceEpoch(), &skipped))
            qWarning().noquote() << QStringLiteral("tcp: %1 messages wait for their thread, %2 from the peer dropped (%3 more before)")
                                        .arg(pendingDeliveries_.load())
                                        .arg(record.path.isEmpty() ? QStringLiteral("a reply") : QStringLiteral("a request"))
                                        .arg(skipped);
        return;
    }
    QMetaObject::invokeMethod(
        this,
        [this, slot, record, bytes] {
            // Released before the slot runs, so the record being handled no longer counts as
            // waiting.
            --pendingDeliveries_;
            pendingPictureBytes_ -= bytes;
            (this->*slot)(record);
        },
        Qt::QueuedConnection);
}

TcpManager_Client::TcpManager_Client(QObject* parent) : TcpManager(1, parent)
{
    qRegisterMetaType<cv::Mat>("cv::Mat");
}

// The caller must have checked reactor_. The wait runs an event loop in the calling thread, so
// other queued work can run before this returns. False means no live session, a timeout outside 1
// to 60000 ms or no reply in time.
bool TcpManager_Client::call(const QString& route, const QJsonObject* body, int timeoutMs, CTask_FormData& reply)
{
    CTask_FormData req;
    req.method = QStringLiteral("POST");
    req.path = route;
    if (body)
        req.body.insert(QStringLiteral("body"), QVariant::fromValue(*body));
    return reactor_->request(req, reply, timeoutMs);
}

int TcpManager_Client::fetchParams(QJsonObject& result, bool& found)
{
    found = false;
    if (!reactor_)
        return 0;
    CTask_FormData reply;
    if (!call(kGetParams, nullptr, kReplyWaitMs, reply))
        return kNoReply;
    for (const QVariant& v : qAsConst(reply.body)) {
        if (isObject(v)) {
            // The last object in key order wins. One without a "result" key still sets found and
            // leaves result empty.
            result = v.value<QJsonObject>().value(QStringLiteral("result")).toObject();
            found = true;
        }
    }
    return 0;
}

int TcpManager_Client::getParams(QJsonObject& out)
{
    QJsonObject result;
    bool found = false;
    const int rc = fetchParams(result, found);
    // A return of 0 does not promise parameters: without a reactor, or with a reply lacking a JSON
    // object, out keeps its old content.
    if (found)
        out = result;
    return rc;
}

int TcpManager_Client::getParamsMap(QVariantMap& out)
{
    QJsonObject result;
    bool found = false;
    const int rc = fetchParams(result, found);
    if (found)
        out = result.toVariantMap();
    return rc;
}

int TcpManager_Client::probeParams()
{
    if (!reactor_)
        return 1;
    CTask_FormData reply;
    if (!call(kGetParams, nullptr, kReplyWaitMs, reply))
        return 0;
    // One object without "result" is enough for 0; a reply with no JSON object at all passes as 1.
    for (const QVariant& v : qAsConst(reply.body))
        if (isObject(v) && !v.value<QJsonObject>().contains(QStringLiteral("result")))
            return 0;
    return 1;
}

int TcpManager_Client::getPicture(cv::Mat& image, QJsonObject& imageHead, int timeoutMs)
{
    if (!reactor_)
        return -1;  // nothing sent, no picture
    const QJsonObject body = pictureRequestBody();
    CTask_FormData reply;
    // A picture request succeeds only with a picture: an answer without one is no answer.
    if (!call(kGetPic, &body, timeoutMs, reply) || reply.pictures.isEmpty())
        return kNoReply;
    for (const QVariant& v : qAsConst(reply.body))
        if (isObject(v))
            imageHead = v.value<QJsonObject>();
    image = reply.pictures.last();  // the greatest key
    return 0;
}

int TcpManager_Client::pullPicture(CTask_FormData& reply, int timeoutMs)
{
    if (!reactor_)
        return -1;  // nothing sent, nothing came
    const QJsonObject body = pictureRequestBody();
    // Received into a local record, so the caller's reply stays unchanged when the answer has no
    // picture.
    CTask_FormData answer;
    if (!call(kGetPic, &body, timeoutMs, answer) || answer.pictures.isEmpty())
        return -1;
    reply = answer;
    return 0;
}

// Returns the "result" object of the camera's reply as a map. It is empty without a reactor,
// without a reply, or when no object in the reply has that key.
QVariantMap TcpManager_Client::setParams(const QVariantMap& params)
{
    QVariantMap result;
    if (!reactor_) {
        qDebug() << kRule;
        return result;
    }
    const QJsonObject body = QJsonObject::fromVariantMap(params);
    CTask_FormData reply;
    if (!call(kSetParams, &body, kReplyWaitMs, reply)) {
        qDebug() << kSetParams << "act_getParams work error!";
    } else {
        for (const QVariant& v : qAsConst(reply.body)) {
            const QJsonObject o = isObject(v) ? v.value<QJsonObject>() : QJsonObject();
            if (o.contains(QStringLiteral("result")))
                result = o.value(QStringLiteral("result")).toObject().toVariantMap();
        }
        qDebug() << kSetParams << "response:" << result;
    }
    qDebug() << kRule;
    return result;
}

QVariantMap TcpManager_Client::sendCommands(const QVariantMap& commands)
{
    if (!reactor_)
        return QVariantMap();
    const QJsonObject body = QJsonObject::fromVariantMap(commands);
    CTask_FormData reply;
    if (!call(kCommands, &body, kReplyWaitMs, reply))
        qDebug() << kCommands << "act_Command work error!";
    else
        qDebug() << kCommands << "act_Command success!";
    return QVariantMap();
}

void TcpManager_Client::requestPictureAsync()
{
    if (!reactor_)
        return;
    CTask_FormData req;
    req.path = kGetPic;
    req.body.insert(QStringLiteral("body"), QVariant::fromValue(pictureRequestBody()));
    reactor_->post(req);
    // The id exists only now: post writes a new one into the empty field. A second request
    // overwrites it, and the reply to the first is then ignored.
    pendingPictureTask = req.taskId;
}

void TcpManager_Client::SlotRecvResponse_async(CTask_FormData reply)
{
    if (reply.taskId != pendingPictureTask)
        return;
    // A reply carries no path: the route is the one stored with the task when it was posted.
    TcpTsk_Info info;
    // The lookup leaves the entry in the reactor's table, where the periodic sweep removes it by
    // age. If it is already gone, no picture is emitted.
    const bool known = reactor_ && reactor_->taskInfo(reply.taskId, info);
    if (known && info.url == kGetPic) {
        for (const cv::Mat& m : qAsConst(reply.pictures))
            if (!m.empty())
                emit sigRecvPic(m);
    }
    pendingPictureTask.clear();
}

void TcpManager_Client::SlotRecvRequest(CTask_FormData request)
{
    // The camera may push pictures; the client takes none of them.
    if (request.path == kPostPic)
        return;
}

// Each case passes mat.step as the row length, because QImage otherwise assumes rows padded to
// four bytes: 101 pixels of three channels take 303 bytes in a continuous Mat, not 304. Other
// types give a null image.
QImage MatToQImage(const cv::Mat& mat)
{
    if (mat.type() == CV_8UC1)
        return QImage(mat.data, mat.cols, mat.rows, int(mat.step), QImage::Format_Grayscale8);
    if (mat.type() == CV_8UC4)
        return QImage(mat.data, mat.cols, mat.rows, int(mat.step), QImage::Format_ARGB32);
    // OpenCV's usual channel order is blue first, so red and blue are swapped; the swap also makes
    // a copy that no longer depends on the Mat.
    if (mat.type() == CV_8UC3)
        return QImage(mat.data, mat.cols, mat.rows, int(mat.step), QImage::Format_RGB888).rgbSwapped();
    qDebug() << "ERROR: Mat could not be converted to QImage.";
    return QImage();
}
