/*
 * Keeps one loopback connection to the agent process alive and sends the station's reports over
 * it. A timer tick either sends heartbeats or, on a dead link, reconnects and finally restarts the
 * agent. Heartbeat replies set two flags that, with the link's own state, decide whether reports
 * go out; a report made while one of these fails is dropped, not queued. The constructor only
 * prepares the timer, so ticks come once startAgent has run with networking on.
 */
#include "remote/kdz_netmn.h"
#include "remote/httpfetch.h"

#include "app/cyclestate.h"
#include "app/stationport.h"
#include "app/systemutils.h"
#include "platform/overrides.h"
#include "platform/shellrunner.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <cmath>

namespace {
KDZ_NETMN* gInstance = nullptr;

const QString kHeartbeat = QStringLiteral("/inline/bymain/heartbeat");
const QString kOfferVideoMem = QStringLiteral("/inline/bymain/offervideomem");
const QString kAlarmPicture = QStringLiteral("/inline/bymain/alarmpicture");
const QString kAlarmStart = QStringLiteral("/inline/bymain/alarm_starttiming");
const QString kAlarmFinish = QStringLiteral("/inline/bymain/alarm_finishtiming");
const QString kRecordOperate = QStringLiteral("/inline/bymain/recordoperate");
const QString kSyncTemplates = QStringLiteral("/inline/bymain/synctemplist");
const QString kDetectOnce = QStringLiteral("/inline/bymain/detectonceinfo");

const QHostAddress kAgentHost(QHostAddress::LocalHost);
constexpr int kTimeRequestMs = 1000;
constexpr double kMaxEpochMs = 8.64e15;  // the widest date range of ECMAScript times

// killall goes by process name, so an agent left over from an earlier run of the station is ended
// too. startAgent calls this before launching, which keeps two agents from running side by side.
void stopAgentAndRelay()
{
    ShellRunner::instance().run(QStringLiteral("killall -9 netbeacon"));
    ShellRunner::instance().run(QStringLiteral("killall -9 vidrelay"));
}

// A switch of the agent configuration; only a JSON bool counts.
bool configSwitch(const QString& key)
{
    const QVariant v = readAgentConfig(key);
    return v.userType() == QMetaType::Bool && v.toBool();
}

QString operatorActionText(int code)
{
    switch (code) {
    case 4: return QStringLiteral("不检测此模解除");
    case 5: return QStringLiteral("添加为模板解除");
    case 6: return QStringLiteral("重新检测切换到模腔检测");
    case 7: return QStringLiteral("进行重检检测");
    case 8: return QStringLiteral("重检检测OK");
    default: return QStringLiteral("unknow");
    }
}
}  // namespace

quint32 KDZ_NETMN::tickCounter = 0;

KDZ_NETMN* KDZ_NETMN::instance()
{
    if (!gInstance) gInstance = new KDZ_NETMN;
    return gInstance;
}

KDZ_NETMN::KDZ_NETMN(QObject* parent) : TcpManager(1, parent)
{
    clock = [] { return QDateTime::currentMSecsSinceEpoch(); };
    tickTimer = new QTimer(this);
    tickTimer->setInterval(kTickMs);
    connect(tickTimer, &QTimer::timeout, this, &KDZ_NETMN::onTimer);
    handlers.insert(kHeartbeat, [this](const QString& json) { onHeartbeatReply(json); });
    worknetfunc = configSwitch(QStringLiteral("device_worknetfunc"));
    workvideo = configSwitch(QStringLiteral("device_workvideo"));
    if (worknetfunc) syncServerTime();
}

void KDZ_NETMN::setFlags(bool netfunc, bool video)
{
    worknetfunc = netfunc;
    workvideo = video;
}

bool KDZ_NETMN::start(const QHostAddress& host, int port)
{
    // Workers must not be handed the reactor that is being replaced: drop our copy first, so the old
    // one goes as soon as the last post still holding it is done.
    std::shared_ptr<KDZC::TcpReactor> old;
    {
        std::lock_guard<std::mutex> lock(linkMutex_);
        old.swap(link_);
    }
    // Let go after the lock is released: if this was the last share, the deleter runs here and may
    // destroy the reactor, which should not happen while linkMutex_ is held.
    old.reset();
    const bool ok = TcpManager::start(host, port);
    if (!reactor_) return ok;
    // The holder keeps the reactor; when a worker thread drops the last share, the holder (and
    // with it possibly the reactor) is deleted on this object's thread instead.
    struct Hold {
        QSharedPointer<KDZC::TcpReactor> reactor;
    };
    Hold* hold = new Hold{reactor_};
    std::shared_ptr<Hold> held(hold, [this](Hold* h) {
        if (QThread::currentThread() == thread())
            delete h;
        else
            QMetaObject::invokeMethod(this, [h] { delete h; }, Qt::QueuedConnection);
    });
    std::lock_guard<std::mutex> lock(linkMutex_);
    // An aliasing pointer: it points at the reactor but counts shares of the Hold, so letting go
    // of the last one runs the deleter above.
    link_ = std::shared_ptr<KDZC::TcpReactor>(held, hold->reactor.data());
    return ok;
}

std::shared_ptr<KDZC::TcpReactor> KDZ_NETMN::link() const
{
    std::lock_guard<std::mutex> lock(linkMutex_);
    return link_;
}

void KDZ_NETMN::startAgent()
{
    stopAgentAndRelay();
    if (worknetfunc) {
        // The file this client reads: the working directory is the installation directory.
        const QString config = QFileInfo(QStringLiteral("cnt_net/config.json")).absoluteFilePath();
        // The path is one quoted word: an installation directory with blanks or quotes must not
        // turn into shell syntax.
        ShellRunner::instance().startDetached(
            QStringLiteral("./cnt_net/netbeacon %1 > /dev/null 2>&1").arg(shellQuote(config)));
        lastAgentStartMs_ = clock();
        graceLogged_ = false;
        start(kAgentHost, overrides::agentPort());
        if (workvideo) {
            QScreen* screen = QGuiApplication::primaryScreen();
            const QRect geometry = screen ? screen->geometry() : QRect();
            if (geometry.isValid()) {
                // QRect's right and bottom are inclusive: a screen from 0 to 1919 gives 1919 - 0 +
                // 1 = 1920 columns. The frame is made before the writer starts, because
                // createSharedFrame ends any running writer and the new one is given sharedFrames.
                createSharedFrame(0, geometry.right() - geometry.left() + 1, geometry.bottom() - geometry.top() + 1);
                startVideoThreads(true);
            }
            offerVideoMemory();
        }
        tickTimer->start(kTickMs);
    } else {
        tickTimer->stop();
        startVideoThreads(false);
        removeSharedFrames();
    }
}

// The local share keeps the reactor alive across both questions. The limit is inclusive: 8000 ms
// of silence still counts as alive, 8001 does not.
bool KDZ_NETMN::isLinkAlive() const
{
    const std::shared_ptr<KDZC::TcpReactor> r = link();
    if (!r || !r->hasLiveSession()) return false;
    return clock() - r->lastActivityMs() <= kLinkSilenceMs;
}

// The first failing condition names the state, so later flags may be stale: a dead link gives -2
// even if registered is still true from the last heartbeat reply. Zero is not returned, so linkUp
// holds only for 1.
int KDZ_NETMN::linkState() const
{
    if (!worknetfunc) return -1;
    if (!isLinkAlive()) return -2;
    if (!cntserver) return -3;
    if (!registered) return -4;
    return 1;
}

void KDZ_NETMN::onTimer()
{
    if (isLinkAlive()) {
        const quint32 n = tickCounter++;
        // Live ticks 0, 3, 6 and so on send one, about every 3 s, well inside the 8 s of silence
        // after which the link counts as dead.
        if (n % 3 == 0) sendHeartbeat();
        if (tickCounter % kRestartTicks == 0) {
            qInfo() << "restart time up by 15min";
            startAgent();
        }
        return;
    }
    // Only the next heartbeat reply can tell whether the agent reaches its server, so until then
    // even a new connection gives -3.
    cntserver = false;
    if (start(kAgentHost, overrides::agentPort())) {
        sendHeartbeat();
        offerVideoMemory();
        return;
    }
    if (isLinkAlive()) return;
    // An agent that is slow to listen would otherwise be killed every second and never come up.
    const qint64 since = clock() - lastAgentStartMs_;
    // A since of 3000 waits and 5000 restarts. A negative one, after the wall clock was set back,
    // restarts too instead of waiting for the clock to catch up.
    if (lastAgentStartMs_ > 0 && since >= 0 && since < kStartGraceMs) {
        if (!graceLogged_) {
            qInfo() << "agent started" << since << "ms ago and not listening yet; no restart for" << kStartGraceMs << "ms";
            graceLogged_ = true;
        }
        return;
    }
    startAgent();
}

// Without a reactor the message is dropped and the caller is not told, so callers cannot count on
// delivery.
void KDZ_NETMN::post(const QString& route, const QJsonObject& body)
{
    const std::shared_ptr<KDZC::TcpReactor> r = link();
    if (!r) return;
    CTask_FormData task;
    task.method = QStringLiteral("POST");
    task.path = route;
    task.body.insert(QStringLiteral("body"), QVariant::fromValue(body));
    r->post(task);
}

// The screen mode outranks the run state: a station that is detecting while the area page is open
// reports 设置区域中, not 运行中.
QString KDZ_NETMN::deviceStateText(int screenMode, int runState)
{
    // Unknown values (no station to ask) fall through to "UNKNOW".
    if (screenMode == int(ScreenMode::AlarmStop)) return QStringLiteral("检测完毕NG");
    if (screenMode == int(ScreenMode::AreaPage)) return QStringLiteral("设置区域中");
    if (screenMode == int(ScreenMode::ResultShown)) return QStringLiteral("检测完毕OK");
    if (runState == int(RunState::Resampling)) return QStringLiteral("模板训练中");
    if (runState == int(RunState::Detecting)) return QStringLiteral("运行中");
    if (runState == int(RunState::Stopped)) return QStringLiteral("停止检测");
    return QStringLiteral("UNKNOW");
}

QString KDZ_NETMN::deviceState() const
{
    const StationPort& station = stationPort();
    return deviceStateText(int(station.screenMode()), int(station.runState()));
}

// Sent without asking linkUp, as its reply is what sets cntserver and registered; behind that test
// the state could not get from -3 to 1.
void KDZ_NETMN::sendHeartbeat()
{
    post(kHeartbeat, QJsonObject{{QStringLiteral("deviceBaseinfo"), QStringLiteral("cpu：10%，memory：10%，disk：10%")},
                                 {QStringLiteral("deviceState"), deviceState()},
                                 {QStringLiteral("isPutVideo"), bool(workvideo)},
                                 {QStringLiteral("cameracount"), stationPort().cameraCount()}});
}

void KDZ_NETMN::offerVideoMemory()
{
    QJsonArray memoryinfo;
    for (const SharedFrameRecord& r : qAsConst(sharedFrames)) {
        memoryinfo.append(QJsonObject{{QStringLiteral("shmid"), r.shmid},
                                      {QStringLiteral("semid"), r.semid},
                                      {QStringLiteral("cameraid"), r.cameraid},
                                      {QStringLiteral("size"), r.size},
                                      {QStringLiteral("width"), r.width},
                                      {QStringLiteral("height"), r.height},
                                      {QStringLiteral("fps"), r.fps}});
    }
    post(kOfferVideoMem, QJsonObject{{QStringLiteral("memoryinfo"), memoryinfo}});
}

void KDZ_NETMN::reportAlarmPicture(const QJsonObject& info, const QString& path)
{
    if (!linkUp()) return;
    QString uuid;
    {
        // A copy of its own: the text's reference count would otherwise be shared with the GUI
        // thread, which replaces the text at the next alarm.
        std::lock_guard<std::mutex> lock(stateMutex_);
        uuid = QString(alarmUuid.constData(), alarmUuid.size());
    }
    QJsonObject body{{QStringLiteral("alarmpic_path"), path}, {QStringLiteral("uuid"), uuid}};
    // A key missing from info yields an undefined value, and inserting that leaves the key out of
    // the body instead of sending null.
    for (const char* key : {"camera", "detect", "result"}) body.insert(QLatin1String(key), info.value(QLatin1String(key)));
    post(kAlarmPicture, body);
}

// The id made here ties the start, picture and finish messages of one alarm together until the
// next call. Where the kernel's uuid file cannot be opened, the current milliseconds serve as the
// id. Emptying clearMethod keeps an earlier alarm's actions out of this one's finish message.
void KDZ_NETMN::beginAlarm()
{
    if (!linkUp()) return;
    QString uuid;
    QFile f(QStringLiteral("/proc/sys/kernel/random/uuid"));
    if (f.open(QIODevice::ReadOnly))
        uuid = QString::fromLatin1(f.readAll()).remove(QLatin1Char('\n'));
    else
        uuid = QString::number(QDateTime::currentMSecsSinceEpoch());
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        alarmUuid = uuid;
    }
    clearMethod.clear();
    alarmState = 1;
}

void KDZ_NETMN::reportAlarmStart(int detect)
{
    if (!linkUp()) return;
    beginAlarm();
    post(kAlarmStart, QJsonObject{{QStringLiteral("alarm_detect"), detect}, {QStringLiteral("uuid"), alarmUuid}});
}

// Only state 2 is reported. It goes back to 0 before posting, so a second call sends nothing; with
// the link down it stays 2 and a later call can still report it.
void KDZ_NETMN::reportAlarmFinish()
{
    if (!linkUp() || alarmState != 2) return;
    alarmState = 0;
    post(kAlarmFinish, QJsonObject{{QStringLiteral("clear_method"), clearMethod}, {QStringLiteral("uuid"), alarmUuid}});
}

// Actions pile up in one text until the next alarm begins. Camera 0 with code 5 appends "
// 相机1:添加为模板解除", as cameras are shown counting from 1.
void KDZ_NETMN::operationLogText(int camera, int code)
{
    if (!linkUp()) {
        clearMethod.clear();
        return;
    }
    clearMethod += QStringLiteral(" 相机%1:").arg(camera + 1) + operatorActionText(code);
}

void KDZ_NETMN::reportRecordOperate(const QJsonObject& rec)
{
    if (!linkUp()) return;
    QJsonObject body;
    for (const char* key : {"recordtime", "recordpassword", "remarks"}) body.insert(QLatin1String(key), rec.value(QLatin1String(key)));
    post(kRecordOperate, body);
}

void KDZ_NETMN::syncTemplateList(const QJsonObject& sel)
{
    if (!linkUp()) return;
    post(kSyncTemplates, QJsonObject{{QStringLiteral("cameraId"), sel.value(QStringLiteral("camera"))},
                                     {QStringLiteral("detectId"), sel.value(QStringLiteral("detect"))},
                                     {QStringLiteral("pagenum"), 1},
                                     {QStringLiteral("pagesize"), 10}});
}

void KDZ_NETMN::reportDetectOnce(bool result)
{
    if (!linkUp()) {
        // Emptied here too, so that the list does not grow while the link is down and old passes
        // do not slip into a later report.
        detectionReports.clear();
        return;
    }
    // Key text "camera;pass": groups come in the text's order, records in list order within one.
    QMap<QString, QJsonArray> groups;
    for (const DetectionReportRecord& r : qAsConst(detectionReports)) {
        // Records of camera 0 with passes 0, 1 and 0 make two groups: "0;0" with two entries and
        // "0;1" with one. As text, "10;0" sorts before "2;0".
        groups[QStringLiteral("%1;%2").arg(r.cameraIndex).arg(r.pass)].append(
            QJsonObject{{QStringLiteral("roi_id"), r.roiIndex},
                        {QStringLiteral("algorithm_type"), r.function},
                        {QStringLiteral("algorithm_result"), r.value},
                        {QStringLiteral("algorithm_premin"), r.lowLimit},
                        {QStringLiteral("algorithm_premax"), r.highLimit},
                        {QStringLiteral("is_alarm"), r.ok ? 0 : 1}});
    }
    QJsonArray detail;
    for (auto it = groups.cbegin(); it != groups.cend(); ++it) {
        const QStringList parts = it.key().split(QLatin1Char(';'));
        detail.append(QJsonObject{{QStringLiteral("camera"), parts.value(0).toInt()},
                                  {QStringLiteral("detect"), parts.value(1).toInt()},
                                  {QStringLiteral("roi_detail"), it.value()}});
    }
    post(kDetectOnce, QJsonObject{{QStringLiteral("result"), result}, {QStringLiteral("detect_detail"), detail}});
    detectionReports.clear();
}

// Anything but a real JSON bool counts as false: a broken reply, a missing key or the number 1
// takes a live link to -3 or -4 until a good reply arrives.
void KDZ_NETMN::onHeartbeatReply(const QString& json)
{
    const QJsonObject reply = QJsonDocument::fromJson(json.toUtf8()).object();
    bool server = false;
    bool reg = false;
    const QJsonValue result = reply.value(QStringLiteral("result"));
    if (result.isObject()) {
        const QJsonObject r = result.toObject();
        if (r.value(QStringLiteral("cntserver")).isBool()) server = r.value(QStringLiteral("cntserver")).toBool();
        if (r.value(QStringLiteral("register")).isBool()) reg = r.value(QStringLiteral("register")).toBool();
    }
    cntserver = server;
    registered = reg;
}

// The task id in the reply leads to the route it was posted to, and the route to the handler; a
// reply whose route has no handler is ignored. Handlers take text, so the body is written out as
// compact JSON again.
void KDZ_NETMN::SlotRecvResponse_async(CTask_FormData reply)
{
    const std::shared_ptr<KDZC::TcpReactor> r = link();
    if (!r) return;
    TcpTsk_Info info;
    if (!r->taskInfo(reply.taskId, info)) return;  // not one of ours (or another User-Agent)
    const auto handler = handlers.constFind(info.url);
    if (handler == handlers.constEnd()) return;
    const QJsonObject body = reply.body.value(QStringLiteral("body")).value<QJsonObject>();
    handler.value()(QString::fromUtf8(QJsonDocument(body).toJson(QJsonDocument::Compact)));
}

void KDZ_NETMN::SlotRecvRequest(CTask_FormData) {}

void KDZ_NETMN::syncServerTime()
{
    const QVariant addr = readAgentConfig(QStringLiteral("serveraddr"));
    const QVariant port = readAgentConfig(QStringLiteral("serverport"));
    // Both must be strings: a port written as a JSON number ends the sync here. The early returns
    // in this method all leave the clock as it is.
    if (addr.userType() != QMetaType::QString || port.userType() != QMetaType::QString) return;
    const QUrl url(QStringLiteral("http://%1:%2/monitor17/api/time").arg(addr.toString(), port.toString()));
    if (!url.isValid()) return;
    const HttpFetch got = httpGetBlocking(url, kTimeRequestMs, kTimeRequestMs);
    const QByteArray body = got.ok ? got.body : QByteArray();
    if (body.isEmpty()) return;
    const QJsonValue result = QJsonDocument::fromJson(body).object().value(QStringLiteral("result"));
    if (!result.isObject()) return;
    const QJsonValue time = result.toObject().value(QStringLiteral("time"));
    // A number beyond any date would overflow the conversion to an integer.
    if (!time.isDouble() || !(std::fabs(time.toDouble()) < kMaxEpochMs)) return;
    const QString text = QDateTime::fromMSecsSinceEpoch(qint64(time.toDouble())).toLocalTime().toString(QStringLiteral("yyyyMMdd hh:mm:ss"));
    if (text.isEmpty()) return;
    // date -s reads the text as local time, hence toLocalTime above; the quotes keep day and time,
    // parted by a blank, one argument. hwclock copies the system time to the hardware clock, so it
    // has to come second.
    ShellRunner::instance().run(QStringLiteral("date -s \"%1\"").arg(text));
    ShellRunner::instance().run(QStringLiteral("hwclock --systohc"));
}
