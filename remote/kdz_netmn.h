#pragma once
// Client of the local network agent. For now: the networking switches from the agent configuration and
// the agent's start and stop; the reports, heartbeat and screen sharing join it as they are built.
#include "inspection/detectionreport.h"
#include "remote/screenpublisher.h"

#include <QList>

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
    // 1 when the agent link is up and the station registered; -1 networking off, -2 no live link.
    int linkState() const;

    // The station's screen in shared memory for the relay (camera id 0 only).
    // Creates (or re-uses) the segment and semaphore of `camera`; every earlier record is dropped.
    void createSharedFrame(int camera, int width, int height);
    // "ipcrm -m <shmid>" then "ipcrm -s <semid>" for each record, ascending camera id.
    void removeSharedFrames();
    // Replaces the screen writer: the running one is stopped and ended; `on` starts a new one.
    void startVideoThreads(bool on);
    SharedFrameMap sharedFrames;
    VideoThread* videoThread = nullptr;

    bool worknetfunc = false;  // "device_worknetfunc"
    bool workvideo = false;    // "device_workvideo"
    QTimer* tickTimer = nullptr;

    // --- Detection reports -------------------------------------------------------------------
    // Set by the agent link once the agent is reachable, the server connected and the station
    // registered; linkState() is 1 only then (and with networking on).
    bool agentRegistered = false;
    // Records of the detection passes, appended only while linkState() >= 1; the per-pass report
    // "/inline/bymain/detectonceinfo" sends and empties it.
    QList<DetectionReportRecord> detectionReports;

private slots:
    void onTimer();

private:
    explicit KDZ_NETMN(QObject* parent = nullptr);
};
