#include "tools/netcam/simnetcam.h"

#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace {
const QString kRoot = QStringLiteral("/kivo2/camera/");

QJsonObject requestObject(const CTask_FormData& r)
{
    const QVariant v = r.body.value(QStringLiteral("body"));
    return v.userType() == qMetaTypeId<QJsonObject>() ? v.value<QJsonObject>() : QJsonObject();
}
}  // namespace

SimNetCamera::SimNetCamera(QObject* parent) : QObject(parent)
{
    params.insert(QStringLiteral("width"), 64);
    params.insert(QStringLiteral("height"), 48);
    params.insert(QStringLiteral("channels"), 3);
    params.insert(QStringLiteral("exposure"), 1000);
}

SimNetCamera::~SimNetCamera()
{
    stop();
}

bool SimNetCamera::start(const QHostAddress& address, quint16 port)
{
    stop();
    if (faults.refuse)
        return true;  // nothing listens: the kernel refuses every connection
    if (faults.closeOnAccept) {
        closer_ = std::make_unique<QTcpServer>();
        QTcpServer* s = closer_.get();
        connect(s, &QTcpServer::newConnection, this, [s] {
            while (QTcpSocket* c = s->nextPendingConnection()) {
                c->close();
                c->deleteLater();
            }
        });
        return s->listen(address, port);
    }
    reactor_ = std::make_unique<KDZC::TcpServReactor>();
    connect(reactor_.get(), &KDZC::TcpReactor::sigRequest, this, &SimNetCamera::onRequest, Qt::QueuedConnection);
    return reactor_->start(address, port);
}

void SimNetCamera::stop()
{
    reactor_.reset();
    closer_.reset();
    held_.clear();
}

cv::Mat SimNetCamera::makePicture(int frame, int salt) const
{
    int w = params.value(QStringLiteral("width"), 64).toInt();
    int h = params.value(QStringLiteral("height"), 48).toInt();
    const int c = qBound(1, params.value(QStringLiteral("channels"), 3).toInt(), 4);
    if (faults.wrongSizePicture) {
        w = qMax(1, w / 2);
        h = qMax(1, h / 2);
    }
    cv::Mat m(qMax(1, h), qMax(1, w), CV_8UC(c));
    for (size_t i = 0; i < m.total() * m.elemSize(); ++i)
        m.data[i] = uchar(frame + salt + int(i));
    return m;
}

void SimNetCamera::onRequest(const CTask_FormData& request)
{
    requests << request;
    emit sigRequestSeen(request);
    if (faults.drop)
        return;
    CTask_FormData a = answer(request);
    if (faults.holdReplies > 0) {
        held_ << a;
        if (held_.size() < faults.holdReplies)
            return;
        while (!held_.isEmpty())
            reply(held_.takeLast());
        return;
    }
    reply(a);
}

CTask_FormData SimNetCamera::answer(const CTask_FormData& request)
{
    CTask_FormData a;
    a.taskId = request.taskId;  // the User-Agent comes back: it pairs the answer with the request
    a.sessionId = request.sessionId;
    const QString route = request.path.startsWith(kRoot) ? request.path.mid(kRoot.size()) : QString();
    QJsonObject result;
    if (route == QLatin1String("getparams")) {
        result = QJsonObject::fromVariantMap(params);
    } else if (route == QLatin1String("setparams")) {
        const QVariantMap changes = requestObject(request).toVariantMap();
        for (auto it = changes.cbegin(); it != changes.cend(); ++it)
            params.insert(it.key(), it.value());
        result = QJsonObject::fromVariantMap(changes);
    } else if (route == QLatin1String("commands")) {
        commands << requestObject(request).toVariantMap();
        result = requestObject(request);
    } else if (route == QLatin1String("getpic")) {
        ++frame_;
        a.body.insert(QStringLiteral("head"),
                      QVariant::fromValue(QJsonObject{{QStringLiteral("frame"), frame_},
                                                      {QStringLiteral("width"), params.value("width").toInt()},
                                                      {QStringLiteral("height"), params.value("height").toInt()}}));
        for (int i = 0; i < pictureNames.size(); ++i)
            a.pictures.insert(pictureNames.at(i), makePicture(frame_, i * 16));
        return a;
    } else {
        result = QJsonObject{{QStringLiteral("error"), QStringLiteral("unknown route")}};
    }
    if (!faults.missingResult)
        a.body.insert(QStringLiteral("body"), QVariant::fromValue(result));
    return a;
}

void SimNetCamera::reply(CTask_FormData a)
{
    if (!reactor_)
        return;
    if (faults.answerDelayMs <= 0) {
        reactor_->send(a);
        return;
    }
    QTimer::singleShot(faults.answerDelayMs, this, [this, a]() mutable {
        if (reactor_)
            reactor_->send(a);
    });
}
