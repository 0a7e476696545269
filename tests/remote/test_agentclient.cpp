// The agent client against the stand-in agent on loopback (inside a private network namespace):
// link states, the tick, restarts through the fake shell runner, reconnects, and the exact bytes of
// every report as the agent received them.
#include "app/systemutils.h"
#include "platform/overrides.h"
#include "remote/kdz_netmn.h"
#include "app/stationport.h"
#include "tests/support/fakeshellrunner.h"
#include "tests/support/fakestationport.h"
#include "tests/support/netnsrig.h"
#include "tests/support/standinagenttest.h"
#include "tests/support/tempworkdir.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <atomic>
#include <ctime>
#include <gtest/gtest.h>
#include <thread>

namespace {

const QString kHeartbeat = QStringLiteral("/inline/bymain/heartbeat");
const QString kOffer = QStringLiteral("/inline/bymain/offervideomem");

QString body(const QJsonObject& logged) { return logged.value(QStringLiteral("body")).toString(); }

// One working directory, one fake shell and one agent for the whole program: the client is a
// process-wide object that is never destroyed.
class AgentClient : public StandInAgentTest {
protected:
    static void SetUpTestSuite()
    {
        qputenv("TZ", "UTC");
        tzset();
        work = new TempWorkDir;
        QDir().mkpath(QStringLiteral("cnt_net"));
        // "true" as a string is not a switch: video stays off.
        work->write(QStringLiteral("cnt_net/config.json"), R"({"device_worknetfunc": true, "device_workvideo": "true"})");
        shell = new FakeShellRunner;
        createAgent(work->path());
        client = KDZ_NETMN::instance();
    }

    // The agent answering, the client started against it with networking on and video off, link 1.
    void bringUp()
    {
        agent->setScript(QJsonObject());
        if (!agent->running()) {
            ASSERT_TRUE(agent->start(quint16(overrides::agentPort())));
        }
        client->setFlags(true, false);
        client->clock = [] { return QDateTime::currentMSecsSinceEpoch(); };
        if (!client->isLinkAlive()) {
            client->startAgent();
            client->tickTimer->stop();  // the test ticks by hand
        }
        ASSERT_TRUE(client->isLinkAlive());
        if (client->linkState() != 1) {
            client->sendHeartbeat();
            ASSERT_TRUE(waitUntil([] { return client->linkState() == 1; }));
        }
        shell->clear();
    }

    static int heartbeats() { return agent->requests(kHeartbeat).size(); }
    // Everything the client posted so far is in the agent's log: a report posted now reaches the
    // agent after all of it (one connection, in order), and this waits for that report. Counts
    // taken afterwards are final, however late the machine runs.
    void settle()
    {
        const QString route = QStringLiteral("/inline/bymain/recordoperate");
        const int n = agent->requests(route).size();
        client->reportRecordOperate(QJsonObject{{"recordtime", "settle"}});
        ASSERT_TRUE(agent->waitForRequests(route, n + 1));
    }
    // Everything the client posted so far has reached the agent: a heartbeat sent now is logged
    // after all of it (one connection, in order). `logged`: the heartbeats the log must hold by
    // then, counting those still on their way.
    void flush(int logged)
    {
        client->sendHeartbeat();
        ASSERT_TRUE(agent->waitForRequests(kHeartbeat, logged + 1));
    }

    static TempWorkDir* work;
    static FakeShellRunner* shell;
    static KDZ_NETMN* client;
};
TempWorkDir* AgentClient::work = nullptr;
FakeShellRunner* AgentClient::shell = nullptr;
KDZ_NETMN* AgentClient::client = nullptr;

TEST_F(AgentClient, ConfigurationSwitchesAreTakenOnlyAsJsonBools)
{
    EXPECT_TRUE(client->worknetfunc);
    EXPECT_FALSE(client->workvideo);

    TempWorkDir dir;
    EXPECT_FALSE(readAgentConfig(QStringLiteral("device_worknetfunc")).isValid());  // no file
    QDir().mkpath(QStringLiteral("cnt_net"));
    dir.write(QStringLiteral("cnt_net/config.json"), "[1,2]");
    EXPECT_FALSE(readAgentConfig(QStringLiteral("device_worknetfunc")).isValid());
    dir.write(QStringLiteral("cnt_net/config.json"), "{broken");
    EXPECT_FALSE(readAgentConfig(QStringLiteral("device_worknetfunc")).isValid());
    dir.write(QStringLiteral("cnt_net/config.json"), R"({"a": true, "b": "true", "c": 1, "d": "10440"})");
    EXPECT_FALSE(readAgentConfig(QStringLiteral("missing")).isValid());
    EXPECT_EQ(readAgentConfig(QStringLiteral("a")).userType(), QMetaType::Bool);
    EXPECT_EQ(readAgentConfig(QStringLiteral("b")).userType(), QMetaType::QString);
    EXPECT_NE(readAgentConfig(QStringLiteral("c")).userType(), QMetaType::Bool);  // a number
    EXPECT_NE(readAgentConfig(QStringLiteral("c")).userType(), QMetaType::QString);
    EXPECT_EQ(readAgentConfig(QStringLiteral("d")).toString(), QStringLiteral("10440"));
}

TEST_F(AgentClient, LinkStateFollowsNetworkingTheLinkAndTheHeartbeatReply)
{
    bringUp();
    struct Case {
        const char* name;
        QJsonObject script;
        int want;
    } cases[] = {
        {"no result", QJsonObject{{"heartbeatResult", QJsonValue::Null}}, -3},
        {"both true", QJsonObject(), 1},
        {"no register", QJsonObject{{"heartbeatResult", QJsonObject{{"cntserver", true}}}}, -4},
        {"both true again", QJsonObject{{"heartbeatResult", QJsonObject{{"cntserver", true}, {"register", true}}}}, 1},
        {"cntserver as the string \"true\"", QJsonObject{{"heartbeatResult", QJsonObject{{"cntserver", "true"}, {"register", true}}}}, -3},
        {"register false", QJsonObject{{"register", false}}, -4},
        {"result not an object", QJsonObject{{"heartbeatResult", QJsonArray{true, true}}}, -3},
        {"server false", QJsonObject{{"cntserver", false}}, -3},
        {"good", QJsonObject(), 1},
    };
    for (const Case& c : cases) {
        agent->setScript(c.script);
        client->sendHeartbeat();
        EXPECT_TRUE(waitUntil([&] { return client->linkState() == c.want; })) << c.name << " got " << client->linkState();
    }

    client->setFlags(false, false);
    EXPECT_EQ(client->linkState(), -1);  // networking off wins over a good link
    client->setFlags(true, false);
    EXPECT_EQ(client->linkState(), 1);

    agent->stop();
    EXPECT_TRUE(waitUntil([] { return client->linkState() == -2; }));
    // A link that saw nothing for more than 8 s counts as dead even with its socket open.
    bringUp();
    client->clock = [] { return QDateTime::currentMSecsSinceEpoch() + 8500; };
    EXPECT_EQ(client->linkState(), -2);
    client->clock = [] { return QDateTime::currentMSecsSinceEpoch(); };
}

TEST_F(AgentClient, HeartbeatsOnLiveTicksOneFourSevenAndTheNineHundredthTickRestarts)
{
    bringUp();
    KDZ_NETMN::tickCounter = 0;
    settle();
    const int before = agent->requests(kHeartbeat).size();
    const int want[] = {1, 1, 1, 2, 2, 2, 3};
    for (int tick = 1; tick <= 7; ++tick) {
        client->onTimer();
        if (tick == 1 || tick == 4 || tick == 7) {
            settle();
            EXPECT_EQ(agent->requests(kHeartbeat).size(), before + want[tick - 1]) << "tick " << tick;
        }
    }
    for (quint32 tick = 8; tick < 900; ++tick) client->onTimer();
    EXPECT_TRUE(shell->commands().isEmpty()) << shell->commands().join(" | ").toStdString();
    client->tickTimer->stop();
    client->onTimer();  // the 900th: restart on a healthy link
    client->tickTimer->stop();
    const QString config = shellQuote(work->file(QStringLiteral("cnt_net/config.json")));
    EXPECT_EQ(shell->commands(), (QStringList{QStringLiteral("killall -9 netbeacon"), QStringLiteral("killall -9 vidrelay"),
                                              QStringLiteral("./cnt_net/netbeacon %1 > /dev/null 2>&1").arg(config)}));
    EXPECT_EQ(shell->detached().size(), 1);
    EXPECT_EQ(KDZ_NETMN::tickCounter, 900u);
    EXPECT_TRUE(client->isLinkAlive());  // reconnected to the same (unkilled) stand-in
}

TEST_F(AgentClient, DeadAgentIsReconnectedWithHeartbeatAndMemoryOfferOrRestartedAfterItsGrace)
{
    bringUp();
    agent->stop();
    ASSERT_TRUE(waitUntil([] { return !client->isLinkAlive(); }));

    // The agent is back (its supervisor, or a slow start): the next tick reconnects.
    ASSERT_TRUE(agent->start(quint16(overrides::agentPort())));
    const int hb = agent->requests(kHeartbeat).size();
    const int offers = agent->requests(kOffer).size();
    client->onTimer();
    EXPECT_TRUE(shell->commands().isEmpty());
    ASSERT_TRUE(waitUntil([] { return client->linkState() == 1; }));
    // On a busy machine the stand-in may take the heartbeat after the link is up.
    EXPECT_TRUE(waitUntil([&] { return agent->requests(kHeartbeat).size() > hb && agent->requests(kOffer).size() > offers; }));
    settle();
    EXPECT_EQ(agent->requests(kHeartbeat).size(), hb + 1);
    ASSERT_EQ(agent->requests(kOffer).size(), offers + 1);
    EXPECT_EQ(body(agent->requests(kOffer).last()), QStringLiteral("{\"memoryinfo\":[]}"));  // video off: empty

    // The agent is gone for good: a fresh start gets its grace, then it is restarted.
    agent->stop();
    ASSERT_TRUE(waitUntil([] { return !client->isLinkAlive(); }));
    qint64 offset = 0;
    client->clock = [&offset] { return QDateTime::currentMSecsSinceEpoch() + offset; };
    client->startAgent();
    client->tickTimer->stop();
    shell->clear();
    for (offset = 0; offset < KDZ_NETMN::kStartGraceMs; offset += 1000) client->onTimer();
    EXPECT_TRUE(shell->commands().isEmpty()) << shell->commands().join(" | ").toStdString();
    EXPECT_FALSE(client->cntserver);
    client->onTimer();
    client->tickTimer->stop();
    ASSERT_EQ(shell->commands().size(), 3);
    EXPECT_EQ(shell->commands().value(0), QStringLiteral("killall -9 netbeacon"));
    EXPECT_EQ(shell->commands().value(1), QStringLiteral("killall -9 vidrelay"));
    EXPECT_TRUE(shell->commands().value(2).startsWith(QStringLiteral("./cnt_net/netbeacon '")));
    client->clock = [] { return QDateTime::currentMSecsSinceEpoch(); };
}

TEST_F(AgentClient, ReplyWithAnotherUserAgentChangesNothing)
{
    bringUp();
    bool marker = false;
    client->handlers.insert(QStringLiteral("/inline/bymain/recordoperate"), [&marker](const QString&) { marker = true; });
    agent->setScript(QJsonObject{{"userAgent", "20260101_000000_000_smartcam#999999"}, {"heartbeatResult", QJsonValue::Null}});
    const int n = agent->requests(kHeartbeat).size();
    client->sendHeartbeat();
    ASSERT_TRUE(agent->waitForRequests(kHeartbeat, n + 1));
    agent->setScript(QJsonObject());
    client->reportRecordOperate(QJsonObject{{"recordtime", "00.00.00"}});
    ASSERT_TRUE(waitUntil([&] { return marker; }));  // replies come in order: the stray one was handled first
    EXPECT_EQ(client->linkState(), 1);
    client->handlers.remove(QStringLiteral("/inline/bymain/recordoperate"));
}

TEST_F(AgentClient, EveryRouteCarriesItsExactBodyOnlyWhileTheLinkIsUp)
{
    bringUp();
    FakeStationPort station;  // detecting, the screen live
    SharedFrameRecord frame;
    frame.cameraid = 0;
    frame.width = 64;
    frame.height = 48;
    frame.size = 4608;
    frame.shmid = 77;
    frame.semid = 88;
    client->sharedFrames.insert(0, frame);

    auto sendAll = [] {
        client->sendHeartbeat();
        client->offerVideoMemory();
        client->reportAlarmStart(2);
        client->reportAlarmPicture(QJsonObject{{"camera", 1}, {"detect", 0}, {"result", 0}, {"extra", 5}}, QStringLiteral("/root/bin-AOI/NG 1.png"));
        client->operationLogText(0, 4);
        client->operationLogText(1, 99);
        client->reportAlarmFinish();  // state 1: nothing
        client->alarmState = 2;
        client->reportAlarmFinish();
        client->reportRecordOperate(QJsonObject{{"recordtime", "10.11.12"}, {"recordpassword", "operator"}, {"remarks", "改 \"x\""}});
        client->syncTemplateList(QJsonObject{{"camera", QJsonArray{0, 1}}, {"detect", QJsonArray{2, 3}}});
        client->syncTemplateList(QJsonObject{{"camera", 3}, {"detect", 1}});
        client->detectionReports.append(DetectionReportRecord{0, 2, 0, 1, 50, 10, 90, 1});
        client->detectionReports.append(DetectionReportRecord{0, 1, 3, 9, 2500, 0, 2000, 0});
        client->detectionReports.append(DetectionReportRecord{0, 10, 0, 1, 5, 1, 9, 1});
        client->detectionReports.append(DetectionReportRecord{0, 1, 4, 2, 7, 1, 9, 1});
        client->reportDetectOnce(false);
    };
    settle();
    const int start = agent->requests().size();
    const int hb = heartbeats();
    sendAll();  // one heartbeat among them
    flush(hb + 1);
    const QList<QJsonObject> all = agent->requests().mid(start);
    QStringList got;
    for (const QJsonObject& r : all) got << r.value("path").toString() + QLatin1Char(' ') + body(r);
    got.removeLast();  // flush()'s heartbeat

    const QString uuid = client->alarmUuid;
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$")).match(uuid).hasMatch()) << uuid.toStdString();
    const QString heartbeat = QStringLiteral(
        "/inline/bymain/heartbeat {\"cameracount\":2,\"deviceBaseinfo\":\"cpu：10%，memory：10%，disk：10%\",\"deviceState\":\"运行中\",\"isPutVideo\":false}");
    const QStringList want{
        heartbeat,
        "/inline/bymain/offervideomem {\"memoryinfo\":[{\"cameraid\":0,\"fps\":20,\"height\":48,\"semid\":88,\"shmid\":77,\"size\":4608,\"width\":64}]}",
        "/inline/bymain/alarm_starttiming {\"alarm_detect\":2,\"uuid\":\"" + uuid + "\"}",
        "/inline/bymain/alarmpicture {\"alarmpic_path\":\"/root/bin-AOI/NG 1.png\",\"camera\":1,\"detect\":0,\"result\":0,\"uuid\":\"" + uuid + "\"}",
        QStringLiteral("/inline/bymain/alarm_finishtiming {\"clear_method\":\" 相机1:不检测此模解除 相机2:unknow\",\"uuid\":\"") + uuid + "\"}",
        QStringLiteral("/inline/bymain/recordoperate {\"recordpassword\":\"operator\",\"recordtime\":\"10.11.12\",\"remarks\":\"改 \\\"x\\\"\"}"),
        "/inline/bymain/synctemplist {\"cameraId\":[0,1],\"detectId\":[2,3],\"pagenum\":1,\"pagesize\":10}",
        "/inline/bymain/synctemplist {\"cameraId\":3,\"detectId\":1,\"pagenum\":1,\"pagesize\":10}",
        // "0;1" < "0;10" < "0;2"; records keep their order inside a group; NG is is_alarm 1.
        "/inline/bymain/detectonceinfo {\"detect_detail\":["
        "{\"camera\":0,\"detect\":1,\"roi_detail\":["
        "{\"algorithm_premax\":2000,\"algorithm_premin\":0,\"algorithm_result\":2500,\"algorithm_type\":9,\"is_alarm\":1,\"roi_id\":3},"
        "{\"algorithm_premax\":9,\"algorithm_premin\":1,\"algorithm_result\":7,\"algorithm_type\":2,\"is_alarm\":0,\"roi_id\":4}]},"
        "{\"camera\":0,\"detect\":10,\"roi_detail\":[{\"algorithm_premax\":9,\"algorithm_premin\":1,\"algorithm_result\":5,\"algorithm_type\":1,\"is_alarm\":0,\"roi_id\":0}]},"
        "{\"camera\":0,\"detect\":2,\"roi_detail\":[{\"algorithm_premax\":90,\"algorithm_premin\":10,\"algorithm_result\":50,\"algorithm_type\":1,\"is_alarm\":0,\"roi_id\":0}]}"
        "],\"result\":false}",
    };
    EXPECT_EQ(got, want) << got.join("\n").toStdString();
    EXPECT_TRUE(client->detectionReports.isEmpty());
    EXPECT_EQ(client->alarmState, 0);
    for (const QJsonObject& r : all) {
        EXPECT_EQ(r.value("method").toString(), "POST");
        EXPECT_EQ(r.value("headers").toObject().value("Content-Type").toString(), "application/json");
        EXPECT_TRUE(r.value("userAgent").toString().contains(QLatin1String("smartcam#")));
    }

    // The next report carries only what came after the last one.
    client->detectionReports.append(DetectionReportRecord{1, 0, 0, 1, 1, 0, 2, 1});
    client->reportDetectOnce(true);
    flush(heartbeats());
    EXPECT_EQ(body(agent->requests("/inline/bymain/detectonceinfo").last()),
              "{\"detect_detail\":[{\"camera\":1,\"detect\":0,\"roi_detail\":[{\"algorithm_premax\":2,\"algorithm_premin\":0,"
              "\"algorithm_result\":1,\"algorithm_type\":1,\"is_alarm\":0,\"roi_id\":0}]}],\"result\":true}");

    // Link -4: only the heartbeat and the memory offer go out; the detection list is emptied.
    agent->setScript(QJsonObject{{"register", false}});
    client->sendHeartbeat();
    ASSERT_TRUE(waitUntil([] { return client->linkState() == -4; }));
    client->alarmState = 0;
    client->detectionReports.append(DetectionReportRecord{0, 0, 0, 1, 1, 0, 2, 1});
    const QString oldUuid = client->alarmUuid;
    const int before = agent->requests().size();
    const int hbBefore = heartbeats();
    sendAll();
    flush(hbBefore + 1);
    QStringList paths;
    for (const QJsonObject& r : agent->requests().mid(before)) paths << r.value("path").toString();
    EXPECT_EQ(paths, (QStringList{kHeartbeat, kOffer, kHeartbeat}));
    EXPECT_TRUE(client->detectionReports.isEmpty());
    EXPECT_EQ(client->alarmUuid, oldUuid);
    EXPECT_EQ(client->alarmState, 2);  // set by the caller; nothing was finished
    EXPECT_TRUE(client->clearMethod.isEmpty());
    client->alarmState = 0;
    client->sharedFrames.clear();
}

TEST_F(AgentClient, AlarmEpisodeRunsFromStartThroughClearedToFinished)
{
    bringUp();
    client->reportAlarmStart(0);
    const QString first = client->alarmUuid;
    EXPECT_EQ(first.size(), 36);
    EXPECT_EQ(client->alarmState, 1);
    client->operationLogText(2, 7);
    client->operationLogText(2, 8);
    client->reportAlarmFinish();  // still 1: the run control has not cleared it
    EXPECT_EQ(client->alarmState, 1);
    client->reportAlarmStart(1);  // a new start begins a fresh episode
    EXPECT_NE(client->alarmUuid, first);
    EXPECT_TRUE(client->clearMethod.isEmpty());
    client->operationLogText(0, 5);
    client->operationLogText(0, 6);
    EXPECT_EQ(client->clearMethod, QStringLiteral(" 相机1:添加为模板解除 相机1:重新检测切换到模腔检测"));
    client->alarmState = 2;
    const int n = agent->requests("/inline/bymain/alarm_finishtiming").size();
    client->reportAlarmFinish();
    EXPECT_EQ(client->alarmState, 0);
    ASSERT_TRUE(agent->waitForRequests("/inline/bymain/alarm_finishtiming", n + 1));
    EXPECT_EQ(body(agent->requests("/inline/bymain/alarm_finishtiming").last()),
              QStringLiteral("{\"clear_method\":\" 相机1:添加为模板解除 相机1:重新检测切换到模腔检测\",\"uuid\":\"") + client->alarmUuid + "\"}");
}

// The heartbeat tells the agent what the station's port says of its state, as it is when the
// heartbeat goes: nothing to tell without a window, then the window's run state and screen.
TEST_F(AgentClient, HeartbeatCarriesTheStationsState)
{
    bringUp();
    auto stateSent = [this] {
        const int n = heartbeats();
        client->sendHeartbeat();
        if (!agent->waitForRequests(kHeartbeat, n + 1)) return QStringLiteral("(no heartbeat)");
        const QJsonObject sent = QJsonDocument::fromJson(body(agent->requests(kHeartbeat).last()).toUtf8()).object();
        return sent.value(QStringLiteral("deviceState")).toString();
    };
    installStationPort(nullptr);
    EXPECT_EQ(stateSent(), QStringLiteral("UNKNOW")) << "no window: nothing to tell";
    {
        FakeStationPort station;
        EXPECT_EQ(stateSent(), QStringLiteral("运行中")) << "detecting";
        station.cycle().areaPageOpened();
        EXPECT_EQ(stateSent(), QStringLiteral("设置区域中"));
        station.cycle().areaPageClosed();
        station.cycle().enterAlarmStop(1, 1);  // camera 1's NG in the Mold pass stops the machine
        EXPECT_EQ(stateSent(), QStringLiteral("检测完毕NG"));
        station.cycle().startDetect();
        station.cycle().stopDetect();  // the operator stops detecting
        EXPECT_EQ(stateSent(), QStringLiteral("停止检测"));
    }
    EXPECT_EQ(stateSent(), QStringLiteral("UNKNOW")) << "the window went";
}

TEST(AgentClientState, DeviceStateTextsInTestOrder)
{
    struct Case { int screen, run; const char* want; } cases[] = {
        {2, 1, "检测完毕NG"}, {3, 2, "设置区域中"}, {1, 3, "检测完毕OK"}, {0, 2, "模板训练中"},
        {0, 1, "运行中"}, {0, 3, "停止检测"}, {0, 0, "UNKNOW"}, {-1, -1, "UNKNOW"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KDZ_NETMN::deviceStateText(c.screen, c.run), QString::fromUtf8(c.want)) << c.screen << "," << c.run;
}

// The monitoring server's time, served by a plain loopback server in this thread.
class TimeServer : public QObject {
public:
    QByteArray reply;   // whole HTTP answer; empty: accept and never answer
    QTcpServer server;
    TimeServer()
    {
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, this, [this] {
            QTcpSocket* s = server.nextPendingConnection();
            QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] {
                s->readAll();
                if (!reply.isEmpty()) s->write(reply);
            });
        });
    }
};

QByteArray httpOk(const QByteArray& body, const QByteArray& status = "200 OK")
{
    return "HTTP/1.1 " + status + "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

TEST_F(AgentClient, ClockSyncSetsTheTimeOnlyFromAGoodAnswerInTime)
{
    TimeServer time;
    ASSERT_TRUE(time.server.isListening());
    const QByteArray port = QByteArray::number(time.server.serverPort());
    struct Case {
        const char* name;
        QByteArray config;
        QByteArray reply;
        QStringList want;
    } cases[] = {
        {"good", R"({"serveraddr":"127.0.0.1","serverport":")" + port + "\"}", httpOk(R"({"result":{"time":1700000000123.9}})"),
         {"date -s \"20231114 22:13:20\"", "hwclock --systohc"}},
        {"slow", R"({"serveraddr":"127.0.0.1","serverport":")" + port + "\"}", QByteArray(), {}},
        {"malformed", R"({"serveraddr":"127.0.0.1","serverport":")" + port + "\"}", httpOk("{\"result\":{\"time\":17"), {}},
        {"time as text", R"({"serveraddr":"127.0.0.1","serverport":")" + port + "\"}", httpOk(R"({"result":{"time":"1700000000123"}})"), {}},
        {"result not an object", R"({"serveraddr":"127.0.0.1","serverport":")" + port + "\"}", httpOk(R"({"result":[1700000000123]})"), {}},
        {"absurd time", R"({"serveraddr":"127.0.0.1","serverport":")" + port + "\"}", httpOk(R"({"result":{"time":1e300}})"), {}},
        {"server error", R"({"serveraddr":"127.0.0.1","serverport":")" + port + "\"}",
         httpOk(R"({"result":{"time":1700000000123}})", "500 Internal Server Error"), {}},
        {"port as a number", R"({"serveraddr":"127.0.0.1","serverport":)" + port + "}", httpOk(R"({"result":{"time":1700000000123}})"), {}},
        {"no address", R"({"serverport":")" + port + "\"}", httpOk(R"({"result":{"time":1700000000123}})"), {}},
    };
    const QByteArray saved = work->read(QStringLiteral("cnt_net/config.json"));
    for (const Case& c : cases) {
        work->write(QStringLiteral("cnt_net/config.json"), c.config);
        time.reply = c.reply;
        shell->clear();
        client->syncServerTime();
        EXPECT_EQ(shell->commands(), c.want) << c.name;
    }
    work->write(QStringLiteral("cnt_net/config.json"), saved);
}

TEST_F(AgentClient, ExactBytesOnTheWireSeenByTshark)
{
    if (QStandardPaths::findExecutable(QStringLiteral("tshark")).isEmpty()) GTEST_SKIP() << "tshark not installed";
    bringUp();
    // tshark prints each segment's payload as it sees it. dumpcap says it started a moment before it
    // really sees packets, and a loaded machine stretches that moment: the report is posted again
    // until one of them shows, rather than after a fixed wait.
    QProcess capture;
    capture.start(QStringLiteral("tshark"), {QStringLiteral("-l"), QStringLiteral("-i"), QStringLiteral("lo"), QStringLiteral("-f"),
                                             QStringLiteral("tcp port %1").arg(agent->port()), QStringLiteral("-T"),
                                             QStringLiteral("fields"), QStringLiteral("-e"), QStringLiteral("tcp.payload")});
    QByteArray said;
    ASSERT_TRUE(waitUntil([&] {
        said += capture.readAllStandardError();
        return said.contains("Capture started") || capture.state() == QProcess::NotRunning;
    }, 15000)) << said.constData();
    ASSERT_EQ(capture.state(), QProcess::Running);
    const QByteArray want = "POST /inline/bymain/recordoperate HTTP/1.1\r\nUser-Agent: ";
    const QByteArray wantBody = "Content-Type: application/json\r\nContent-Length: 65\r\n\r\n"
                                "{\"recordpassword\":\"admin\",\"recordtime\":\"10.11.12\",\"remarks\":\"OK\"}";
    QByteArray payload;
    auto readPayload = [&] {
        capture.waitForReadyRead(50);
        for (const QByteArray& line : capture.readAllStandardOutput().split('\n'))
            payload += QByteArray::fromHex(line.trimmed().replace(":", ""));
        return payload.contains(wantBody);
    };
    const LoadClock clock;
    while (!payload.contains(wantBody) && !clock.hasPassed(20000)) {
        client->reportRecordOperate(QJsonObject{{"recordtime", "10.11.12"}, {"recordpassword", "admin"}, {"remarks", "OK"}});
        flush(heartbeats());
        waitUntil(readPayload, 500);
    }
    capture.terminate();
    processFinished(capture, 10000);
    const int at = payload.indexOf(want);
    ASSERT_GE(at, 0) << payload.left(400).constData();
    EXPECT_EQ(payload.indexOf(wantBody, at), payload.indexOf("\r\n", at + want.size()) + 2) << payload.mid(at, 300).constData();
}

// Reports posted by the image-saving thread while the GUI thread reconnects: the reactor pointer
// and the flags are shared (run under TSan once).
TEST_F(AgentClient, ReportsFromAnotherThreadDuringReconnectsAreSafe)
{
    bringUp();
    std::atomic<bool> stop{false};
    std::atomic<int> posted{0};
    std::thread worker([&] {
        while (!stop) {
            if (client->linkState() == 1) ++posted;
            client->reportAlarmPicture(QJsonObject{{"camera", 0}, {"detect", 0}, {"result", 0}}, QStringLiteral("/x.png"));
            QThread::usleep(200);
        }
    });
    for (int i = 0; i < 30; ++i) {
        client->start(QHostAddress::LocalHost, overrides::agentPort());
        client->sendHeartbeat();
        if (i % 3 == 0) client->reportAlarmStart(i);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        client->setFlags(true, i % 2 == 0);
    }
    stop = true;
    worker.join();
    client->setFlags(true, false);
    EXPECT_TRUE(waitUntil([] { return client->isLinkAlive(); }));
    SUCCEED() << posted.load();
}

}  // namespace
