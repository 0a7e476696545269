#include "remote/kdz_netmn.h"

#include "platform/shellrunner.h"

#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

namespace {
KDZ_NETMN* gInstance = nullptr;
const QString kConfigPath = QStringLiteral("cnt_net/config.json");

// A switch of the agent configuration; only a JSON bool counts, anything else leaves `value` alone.
void readSwitch(const QJsonObject& config, const QString& key, bool* value)
{
    const QJsonValue v = config.value(key);
    if (v.isBool()) *value = v.toBool();
}

void stopAgentAndRelay()
{
    ShellRunner::instance().run(QStringLiteral("killall -9 netbeacon"));
    ShellRunner::instance().run(QStringLiteral("killall -9 vidrelay"));
}
}

KDZ_NETMN* KDZ_NETMN::instance()
{
    if (!gInstance) gInstance = new KDZ_NETMN;
    return gInstance;
}

KDZ_NETMN::KDZ_NETMN(QObject* parent) : QObject(parent)
{
    tickTimer = new QTimer(this);
    tickTimer->setInterval(1000);
    connect(tickTimer, &QTimer::timeout, this, &KDZ_NETMN::onTimer);
    QFile f(kConfigPath);
    if (f.open(QIODevice::ReadOnly)) {
        const QJsonObject config = QJsonDocument::fromJson(f.readAll()).object();
        readSwitch(config, QStringLiteral("device_worknetfunc"), &worknetfunc);
        readSwitch(config, QStringLiteral("device_workvideo"), &workvideo);
    }
}

void KDZ_NETMN::setFlags(bool netfunc, bool video)
{
    worknetfunc = netfunc;
    workvideo = video;
}

void KDZ_NETMN::startAgent()
{
    stopAgentAndRelay();
    if (worknetfunc) {
        const QString config = QFileInfo(kConfigPath).absoluteFilePath();
        ShellRunner::instance().startDetached(QStringLiteral("./cnt_net/netbeacon %1 > /dev/null 2>&1").arg(shellQuote(config)));
        if (workvideo) {
            const QRect screen = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->geometry() : QRect();
            if (screen.isValid()) {
                createSharedFrame(0, screen.width(), screen.height());
                startVideoThreads(true);
            }
        }
        tickTimer->start(1000);
    } else {
        tickTimer->stop();
        startVideoThreads(false);
        removeSharedFrames();
    }
}

int KDZ_NETMN::linkState() const
{
    if (!worknetfunc) return -1;
    return agentRegistered ? 1 : -2;
}

void KDZ_NETMN::onTimer() {}
