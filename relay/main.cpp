// vidrelay: streams the station's screen. Asks the local agent which shared-memory frames exist,
// encodes each as H.264 in MPEG-TS and pushes it to the address the agent names; sends the agent
// a heartbeat every 5 s and ends as soon as one goes unanswered.
#include "app/logmanager.h"
#include "relay/configuration.h"
#include "relay/videomanager.h"

#include <QCoreApplication>
#include <QDebug>
#include <QJsonObject>
#include <QTimer>
#include <csignal>
#include <cstdlib>

int main(int argc, char** argv)
{
    // A push endpoint that goes away is a failed send, never the end of the relay.
    std::signal(SIGPIPE, SIG_IGN);

    QCoreApplication app(argc, argv);
    new LogManager(nullptr, QStringLiteral("./cnt_net/workspace/log_video"), QString());
    qInfo() << "video version:2.0.0" << " debug";

    Configuration* conf = Configuration::instance();
    conf->initShareSpace();
    if (argc > 1) conf->nameOverride_ = QString::fromLatin1(argv[1]);

    auto* manager = new VideoManager;
    manager->StartWork();

    QTimer heartbeat;
    heartbeat.setInterval(5000);
    QObject::connect(&heartbeat, &QTimer::timeout, [conf] {
        QJsonObject answer;
        const bool ok = conf->vyx_postsync(Configuration::videoHeartbeatRequest(), answer);
        qInfo() << "recv from vyx: /inline/byvideo/videoheartbeat";
        qInfo() << answer;
        if (!ok) QCoreApplication::quit();
    });
    heartbeat.start();
    const int rc = app.exec();
    // The encoder and pump threads are detached and still running: end without tearing down
    // objects they may be using.
    std::quick_exit(rc);
}
