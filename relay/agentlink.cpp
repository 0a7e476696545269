/*
 * Builds the text of agent requests and plays the agent from memory: setters store one canned
 * answer and a name, and each exchange logs its request and replays that answer, all under one
 * mutex.
 */
#include "relay/agentlink.h"

#include <sys/time.h>

#include <QDateTime>
#include <QMutexLocker>

QString agentStamp()
{
    struct timeval tv;
    // One clock reading supplies both parts, so the microseconds belong to the second printed
    // before them.
    gettimeofday(&tv, nullptr);
    QDateTime now = QDateTime::fromSecsSinceEpoch(tv.tv_sec);
    return now.toString("yyyyMMdd_hhmmss_") + QString::number(static_cast<long>(tv.tv_usec));
}

QString agentRequest(const QString& requestLine, const QString& stamp, const QByteArray& body)
{
    // Content-Length counts the body's UTF-8 bytes, not characters: "é" counts as 2.
    return requestLine + QString("User-Agent: %1\r\n").arg("inline#" + stamp)
           + QString("Content-Length: %1\r\n").arg(body.size()) + "\r\n" + QString::fromUtf8(body);
}

void FixedAgentLink::setPushTarget(const QString& ip, int port, const QString& suffix)
{
    // No lock here: setAnswer takes mutex_, which is not recursive.
    QJsonObject result{{"cdnip", ip}, {"cdnport", port}, {"suffix", suffix}};
    setAnswer(true, QJsonObject{{"result", result}});
}

void FixedAgentLink::setAnswer(bool reachable, const QJsonObject& body)
{
    QMutexLocker lock(&mutex_);
    reachable_ = reachable;
    answer_ = body;
}

void FixedAgentLink::setNameOverride(const QString& name)
{
    QMutexLocker lock(&mutex_);
    name_ = name;
}

QList<QString> FixedAgentLink::requests() const
{
    QMutexLocker lock(&mutex_);
    return requests_;
}

bool FixedAgentLink::vyx_postsync(const QString& request, QJsonObject& out)
{
    QMutexLocker lock(&mutex_);
    // Recorded before the reachability test, so failed exchanges are logged too; they leave `out`
    // untouched.
    requests_.append(request);
    if (!reachable_)
        return false;
    out = answer_;
    return true;
}

QString FixedAgentLink::nameOverride() const
{
    QMutexLocker lock(&mutex_);
    return name_;
}
