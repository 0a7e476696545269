#pragma once
// The station's one client of the local network agent "netbeacon": it starts, restarts and kills
// the agent (and the relay with it), keeps the link alive with a 1000 ms tick and a heartbeat, posts
// the station's reports fire-and-forget under "/inline/bymain/", offers the screen's shared-memory
// frames to the agent, and sets the clock from the monitoring server once at construction.
#include "inspection/detectionreport.h"
#include "net/tcpmanager.h"
#include "remote/screenpublisher.h"

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QSharedPointer>
#include <QString>
#include <QVariant>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class QTimer;

class KDZ_NETMN : public TcpManager {
    Q_OBJECT
public:
    // A fresh agent gets this long to start listening before a failed reconnect restarts it again.
    static constexpr qint64 kStartGraceMs = 5000;
    // A link with no traffic for longer than this is taken as dead.
    static constexpr qint64 kLinkSilenceMs = 8000;
    static constexpr int kTickMs = 1000;
    static constexpr quint32 kRestartTicks = 900;

    // The one client, made on first use (GUI thread), never destroyed.
    static KDZ_NETMN* instance();

    // Stores the two switches; nothing else.
    void setFlags(bool worknetfunc, bool workvideo);
    // Restarts the agent (and the screen publisher when video is on) when networking is on; stops
    // the agent, the relay and the publisher and removes the frames when it is off.
    void startAgent();
    // 1 all good; -1 networking off, -2 no live link, -3 agent not connected to its server,
    // -4 device not registered. Any thread.
    int linkState() const;
    // A reactor exists, holds a live session, and the link saw traffic within kLinkSilenceMs.
    bool isLinkAlive() const;

    void sendHeartbeat();
    void offerVideoMemory();
    // From any thread (the image-saving thread calls it).
    void reportAlarmPicture(const QJsonObject& info, const QString& path);
    void reportAlarmStart(int detect);
    void reportAlarmFinish();
    void reportRecordOperate(const QJsonObject& rec);
    void syncTemplateList(const QJsonObject& sel);
    void reportDetectOnce(bool result);
    void operationLogText(int camera, int code);
    void beginAlarm();
    // Sets the system clock from the monitoring server; blocks at most about a second.
    void syncServerTime();

    // Screen text of the main window's state for the heartbeat.
    static QString deviceStateText(int screenMode, int runState);
    // The station port's screen mode and run state as that text ("UNKNOW" without a window).
    QString deviceState() const;

    // Replaces the reactor; worker threads see either the old or the new one, never a torn pointer.
    bool start(const QHostAddress& host, int port) override;
    // The reactor in use, shared so that a reconnect on the GUI thread cannot delete it under a
    // worker thread's post. Whoever lets go of it last, the reactor itself is released on this
    // object's thread: its timers and sockets must never be torn down from a worker.
    std::shared_ptr<KDZC::TcpReactor> link() const;

    // The screen in shared memory for the relay (camera id 0 only).
    // Creates (or re-uses) the segment and semaphore of `camera`; every earlier record is dropped.
    void createSharedFrame(int camera, int width, int height);
    // "ipcrm -m <shmid>" then "ipcrm -s <semid>" for each record, ascending camera id.
    void removeSharedFrames();
    // Replaces the screen writer: the running one is stopped and ended; `on` starts a new one.
    void startVideoThreads(bool on);

    // Per-ROI results of the passes since the last detection report, appended by the run cycle's
    // hand-on (station/passhandon.h) while the link state is 1 (GUI thread only). The record says OK; the agent gets
    // "is_alarm" (1 = NG).
    QList<DetectionReportRecord> detectionReports;
    QString alarmUuid;                            // written under stateMutex_ (read by the image thread)
    QString clearMethod;
    int alarmState = 0;  // 0 idle, 1 started, 2 cleared and waiting to be reported
    QMap<QString, std::function<void(const QString&)>> handlers;
    // Read by the screen writer and the image-saving thread while the GUI thread changes them.
    std::atomic<bool> worknetfunc{false};  // "device_worknetfunc"
    std::atomic<bool> workvideo{false};    // "device_workvideo"
    std::atomic<bool> cntserver{false};
    std::atomic<bool> registered{false};
    QTimer* tickTimer = nullptr;
    SharedFrameMap sharedFrames;
    VideoThread* videoThread = nullptr;

    // Live ticks of the link timer, for the whole process; runs on across agent restarts.
    static quint32 tickCounter;
    // Wall-clock milliseconds; tests put a fake clock here.
    std::function<qint64()> clock;

public slots:
    void SlotRecvResponse_async(CTask_FormData reply) override;
    void SlotRecvRequest(CTask_FormData request) override;

public:
    // The 1000 ms tick (connected by function pointer: the meta-object keeps only the two slots).
    void onTimer();

private:
    explicit KDZ_NETMN(QObject* parent = nullptr);
    void onHeartbeatReply(const QString& json);
    void post(const QString& route, const QJsonObject& body);
    bool linkUp() const { return linkState() >= 0; }

    mutable std::mutex linkMutex_;
    std::shared_ptr<KDZC::TcpReactor> link_;  // under linkMutex_
    mutable std::mutex stateMutex_;          // alarmUuid
    qint64 lastAgentStartMs_ = 0;
    bool graceLogged_ = false;
};
