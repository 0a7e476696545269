#pragma once
// The relay's line to the local agent, as the push connection needs it: one request/answer
// exchange and the stream name given on the command line. The relay's agent client implements
// it; FixedAgentLink answers from memory where no agent runs.
#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMutex>
#include <QString>

class AgentLink {
public:
    virtual ~AgentLink() = default;
    // Sends one complete HTTP request text; true when the answer's JSON body is in `out`.
    virtual bool vyx_postsync(const QString& request, QJsonObject& out) = 0;
    // The first command-line argument, empty when there is none.
    virtual QString nameOverride() const = 0;
};

// "inline#" stamp of the User-Agent line: local "yyyyMMdd_hhmmss_" and the microseconds of the
// current second.
QString agentStamp();
// The request layout every relay request uses: request line (with its "\r\n"), User-Agent,
// Content-Length, empty line, body.
QString agentRequest(const QString& requestLine, const QString& stamp, const QByteArray& body);

// Stand-in agent: answers getpushurl with the push target it was given and records every
// request. Safe to use from the stream threads and the caller at once.
class FixedAgentLink : public AgentLink {
public:
    // An answer {"result":{"cdnip":ip,"cdnport":port,"suffix":suffix}} from now on.
    void setPushTarget(const QString& ip, int port, const QString& suffix);
    // Any body from now on; `reachable` false makes every exchange fail.
    void setAnswer(bool reachable, const QJsonObject& body);
    void setNameOverride(const QString& name);
    QList<QString> requests() const;

    bool vyx_postsync(const QString& request, QJsonObject& out) override;
    QString nameOverride() const override;

private:
    mutable QMutex mutex_;
    bool reachable_ = false;
    QJsonObject answer_;
    QString name_;
    QList<QString> requests_;
};
