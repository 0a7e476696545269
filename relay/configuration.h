#pragma once
// The relay's client of the local agent: the one-request exchanges under "/inline/byvideo/" (a
// fresh connection per request), the frames the agent announces, and the time of the last answer.
#include "relay/agentlink.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <atomic>

// One shared-memory frame as the agent announces it (the station's offer, passed on).
struct VideoMemInfo {
    int shmid = 0;
    int semid = 0;
    int cameraid = 0;
    int size = 0;
    int width = 0;
    int height = 0;
    int fps = 0;
};

class Configuration : public AgentLink {
public:
    static Configuration* instance();

    // One exchange with the agent: connect, write, read the answer up to its Content-Length, close.
    // True with the JSON body in `out` when the answer is one header block and a JSON object body.
    bool vyx_postsync(const QString& request, QJsonObject& out) override;
    QString nameOverride() const override { return nameOverride_; }

    // GET "/inline/byvideo/getvideomem": appends the announced frames. 0 when the agent answered, 4 otherwise.
    int initShareSpace();
    // True when the agent answered within the last 8000 ms.
    bool getSoftCnted() const;

    // The request texts of the relay's routes.
    static QString getVideoMemRequest();
    static QString videoHeartbeatRequest();

    // Reads the announced frames out of a getvideomem answer (result.memoryinfo).
    static QList<VideoMemInfo> parseMemoryInfo(const QJsonObject& answer);

    QString host = QStringLiteral("127.0.0.1");
    QString port = QStringLiteral("10431");
    QString name = QStringLiteral("test");
    QString nameOverride_;
    std::atomic<qint64> lastAnswerMs{0};
    QList<VideoMemInfo> memoryInfos;

    // The agent's port: 10431 unless MOLDEYE_AGENT_PORT moves it (tests).
    static int agentPort();

private:
    Configuration() = default;
};
