// netbeacon (stand-in): the local agent the station and the relay talk to, for tests and for
// running the station on a machine without the real agent.
//   netbeacon [CONFIG] [--port N] [--log FILE] [--script FILE] [--listen-delay MS]
// CONFIG is the agent configuration the station passes when it starts "./cnt_net/netbeacon"; it
// is not needed. Without options the port is MOLDEYE_AGENT_PORT or 10431, the log NETBEACON_LOG
// or standard output, the script NETBEACON_SCRIPT (see standinagent.h).
#include "tools/agent/standinagent.h"

#include <QCoreApplication>
#include <QStringList>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    StandInAgent::Options options;
    bool portOk = true;
    const QByteArray envPort = qgetenv("MOLDEYE_AGENT_PORT");
    if (!envPort.isEmpty())
        options.port = quint16(envPort.toUInt(&portOk));
    options.logPath = QString::fromLocal8Bit(qgetenv("NETBEACON_LOG"));
    options.scriptPath = QString::fromLocal8Bit(qgetenv("NETBEACON_SCRIPT"));
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args.at(i);
        const bool hasValue = i + 1 < args.size();
        if (a == QLatin1String("--port") && hasValue) {
            options.port = quint16(args.at(++i).toUInt(&portOk));
        } else if (a == QLatin1String("--log") && hasValue) {
            options.logPath = args.at(++i);
        } else if (a == QLatin1String("--script") && hasValue) {
            options.scriptPath = args.at(++i);
        } else if (a == QLatin1String("--listen-delay") && hasValue) {
            options.listenDelayMs = args.at(++i).toInt();
        } else if (a.startsWith(QLatin1String("--"))) {
            std::fprintf(stderr, "usage: netbeacon [CONFIG] [--port N] [--log FILE] [--script FILE] [--listen-delay MS]\n");
            return 2;
        }
    }
    if (!portOk) {
        std::fprintf(stderr, "netbeacon: bad port\n");
        return 2;
    }
    StandInAgent agent(options);
    // Queued: a failure at once comes before exec(), where exit() would be lost.
    QObject::connect(&agent, &StandInAgent::listenFailed, &app, [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
    agent.begin();
    return app.exec();
}
