#include "net/session.h"

#include "net/httpwriter.h"
#include "net/tasktimingsink.h"

#include <QAbstractSocket>
#include <QDebug>
#include <QEvent>
#include <QFileInfo>
#include <QMetaObject>
#include <QThread>
#include <QTimer>
#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// How long a half-closed peer's answers may take before the session gives up on them.
constexpr int kDrainMs = 10000;
}  // namespace

Session::Session(TaskTimingSink* reactor, QObject* socket, int id)
    : sessionId_(id), framer_(id), reactor_(reactor)
{
    auto* s = qobject_cast<QAbstractSocket*>(socket);
    if (!s)
        return;
    socket_ = QSharedPointer<QAbstractSocket>(s);
    if (s->socketDescriptor() >= 0)
        spareFd_ = ::dup(int(s->socketDescriptor()));
    // Closed for any other reason than a peer that still waits for answers: the connection ends
    // now, with Qt's descriptor, not when this session goes.
    connect(s, &QAbstractSocket::stateChanged, this, [this](QAbstractSocket::SocketState state) {
        if ((state == QAbstractSocket::ClosingState || state == QAbstractSocket::UnconnectedState) &&
            !keepForAnswers() && spareFd_ >= 0) {
            ::close(spareFd_);
            spareFd_ = -1;
        }
    }, Qt::DirectConnection);
    connect(s, &QAbstractSocket::readyRead, s, [this] { onReadyRead(); }, Qt::DirectConnection);
    registerTaskTypes();
}

Session::~Session()
{
    if (socket_) {
        disconnect(socket_.data(), &QAbstractSocket::readyRead, nullptr, nullptr);
        disconnect(socket_.data(), nullptr, this, nullptr);  // no handler of ours sees it close
        socket_.reset();
    }
    if (spareFd_ >= 0)
        ::close(spareFd_);
}

bool Session::keepForAnswers()
{
    if (!draining_ && socket_ && socket_->error() == QAbstractSocket::RemoteHostClosedError)
        startDrain();
    return draining_;
}

void Session::startDrain()
{
    if (draining_ || unanswered_ < 1 || spareFd_ < 0)
        return;
    draining_ = true;
    QTimer::singleShot(kDrainMs, this, [this] { endDrain(); });
}

void Session::endDrain()
{
    if (spareFd_ >= 0) {
        ::close(spareFd_);  // the peer now sees the end of the connection
        spareFd_ = -1;
    }
    deleteLater();
}

void Session::sendOwedAnswer(const SCI_ExecObj_Send& record)
{
    const QByteArray bytes = httpwire::messageBytes(record);
    qint64 sent = 0;
    while (sent < bytes.size() && spareFd_ >= 0) {
        const ssize_t n = ::send(spareFd_, bytes.constData() + sent, size_t(bytes.size() - sent),
                                 MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += n;
            continue;
        }
        pollfd p{spareFd_, POLLOUT, 0};
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && ::poll(&p, 1, httpwire::kChunkDeadlineMs) == 1)
            continue;
        qWarning() << "session" << sessionId_ << "could not answer its half-closed peer";
        break;
    }
}

bool Session::isConnected() const
{
    return socket_ && socket_->state() == QAbstractSocket::ConnectedState;
}

bool Session::event(QEvent* e)
{
    // The writers and the receivers of our signals may run event loops; a deletion that arrives
    // in one of them waits until this session is no longer on the stack.
    if (e->type() == QEvent::DeferredDelete && busy_ > 0) {
        deletePending_ = true;
        return true;
    }
    return QObject::event(e);
}

void Session::leaveBusy()
{
    if (--busy_ == 0 && deletePending_) {
        deletePending_ = false;
        deleteLater();
    }
}

void Session::onReadyRead()
{
    // Heads and small messages come through the framer's buffer in modest slices; the bytes of a
    // large body go from the socket straight to their place in the message.
    constexpr qint64 kSlice = 65536;
    while (socket_) {
        ProcessReceived();
        // Dropped meanwhile (a peer past the limits): nothing more is read from it.
        if (!socket_ || !socket_->isReadable())
            break;
        if (framer_.readBody(*socket_, *this) > 0)
            continue;
        const QByteArray bytes = socket_->read(kSlice);
        if (bytes.isEmpty())
            break;
        framer_.append(bytes);
    }
    // Has the peer finished sending? Qt closes the socket when it reads that end, and an answer
    // it is writing then is lost: owed answers go out on the second descriptor from now on.
    char next = 0;
    if (spareFd_ >= 0 && unanswered_ > 0 && ::recv(spareFd_, &next, 1, MSG_PEEK | MSG_DONTWAIT) == 0)
        startDrain();
}

void Session::ProcessReceived()
{
    ++busy_;
    if (framer_.process(*this) != 0) {
        qWarning() << "session" << sessionId_ << "peer broke the message limits; connection dropped";
        if (socket_)
            socket_->abort();
    }
    leaveBusy();
}

void Session::messageStarted(SCI_ExecObj_Recv& parser)
{
    if (!reactor_)
        return;
    reactor_->updateTaskTiming(parser.userAgent, "tskup_firstrecv_timing", QVariantList());
    reactor_->updateTaskTiming(parser.userAgent, "tskup_chg_recvpacklength", QVariantList{parser.contentLength});
}

void Session::moreBodyBytes(SCI_ExecObj_Recv& parser)
{
    if (reactor_)
        reactor_->updateTaskTiming(parser.userAgent, "tskup_recv_times", QVariantList());
}

void Session::messageComplete(SCI_ExecObj_Recv& parser)
{
    if (reactor_)
        reactor_->updateTaskTiming(parser.userAgent, "tskup_finishrecv_timing", QVariantList());
    DispatchMessage(parser);
}

void Session::DispatchMessage(SCI_ExecObj_Recv& parser)
{
    if (!parser.DecodeBody())
        return;
    const CTask_FormData record = parser.result();
    if (!record.path.isEmpty()) {
        ++unanswered_;
        emit sigRequest(record);
    }
    else {
        emit sigResponse_sync(record);
    }
}

void Session::SlotSendAction(SCI_ExecObj_Send record)
{
    if (QThread::currentThread() != thread()) {
        record.socket = nullptr;
        QMetaObject::invokeMethod(this, "SlotSendAction", Qt::QueuedConnection, Q_ARG(SCI_ExecObj_Send, record));
        return;
    }
    record.socket = nullptr;
    outbox_.append(record);
    // A send already under way (its writer waits in an event loop) takes this record after its
    // own, so two messages never interleave on the socket.
    if (sending_)
        return;
    sending_ = true;
    ++busy_;
    while (!outbox_.isEmpty()) {
        SCI_ExecObj_Send next = outbox_.takeFirst();
        SendAction(next, socket_.data());
    }
    sending_ = false;
    leaveBusy();
}

void Session::SendAction(SCI_ExecObj_Send& record, QAbstractSocket* socket)
{
    const bool answer = record.path.isEmpty() && unanswered_ > 0;
    if (answer)
        --unanswered_;
    if (draining_) {
        if (answer)
            sendOwedAnswer(record);
        if (unanswered_ < 1)
            endDrain();
        return;
    }
    record.socket = socket;
    switch (BodyKind(record)) {
    case BodyKinds::Json:
        if (!record.path.isEmpty())
            BuildJsonRequest(record);
        else
            BuildJsonResponse(record, 0, QStringLiteral("OK"));
        break;
    case BodyKinds::Pictures: {
        const qint64 before = nowMs();
        BuildMultipartMessage(record);
        const qint64 after = nowMs();
        const QString report = ImageSendStats::global().add((after - before) / 1000.0, after);
        if (!report.isEmpty())
            qInfo().noquote() << report;
        break;
    }
    case BodyKinds::Bytes: {
        const QString file = record.byteParts.firstKey();
        if (!file.isEmpty() && QFileInfo::exists(file))
            BuildFileResponse(record);
        else if (record.path.isEmpty())
            BuildJsonResponse(record, 1, httpwire::kNoFileMsg);
        break;
    }
    default:
        break;
    }
    record.socket = nullptr;
}

QString ImageSendStats::add(double seconds, qint64 now)
{
    QMutexLocker lock(&mutex_);
    if (periodStart_ < 0)
        periodStart_ = now;
    sum_ += seconds;
    shortest_ = shortest_ == 0 ? seconds : qMin(shortest_, seconds);
    longest_ = longest_ == 0 ? seconds : qMax(longest_, seconds);
    ++count_;
    if (count_ % 100 != 0)
        return QString();
    QString line;
    QDebug(&line) << "ImgSend_Report --send:" << QStringLiteral("(%1)").arg(sum_ / 100.0, 0, 'f', 3) << "--min/max:"
                  << QStringLiteral("(%1 / %2)").arg(shortest_, 0, 'f', 3).arg(longest_, 0, 'f', 3) << "--fps:"
                  << 1000.0 / ((now - periodStart_) / 100.0);
    periodStart_ = now;
    sum_ = shortest_ = longest_ = 0;
    return line.trimmed();
}

ImageSendStats& ImageSendStats::global()
{
    static ImageSendStats stats;
    return stats;
}
