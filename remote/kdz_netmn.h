#pragma once
// Client of the local network agent. For now: the networking switches from the agent configuration and
// the agent's start and stop; the reports, heartbeat and screen sharing join it as they are built.
#include <QObject>

class QTimer;

class KDZ_NETMN : public QObject {
    Q_OBJECT
public:
    // The one client, made on first use (GUI thread).
    static KDZ_NETMN* instance();

    // Stores the two switches; nothing else.
    void setFlags(bool worknetfunc, bool workvideo);
    // Restarts the agent when networking is on, stops it and the relay when it is off.
    void startAgent();
    // 1 when the agent link is up; -1 networking off, -2 no live link.
    int linkState() const;

    bool worknetfunc = false;  // "device_worknetfunc"
    bool workvideo = false;    // "device_workvideo"
    QTimer* tickTimer = nullptr;

private slots:
    void onTimer();

private:
    explicit KDZ_NETMN(QObject* parent = nullptr);
};
