// What the station port means, checked on both sides of it: the same tables of cases run against
// the fake every page and view test talks to and against the real window on factory settings. A
// page test passes only on what the fake says; the door rule once passed there while the window
// could never say "the door was opened".
// The first table: events of a moulding cycle, then the run cycle's answers. The second: each
// entry the floors below use, asked once, then what the window shows or did, as plain facts (the
// fake's from what it wrote down, the window's from its widgets, cameras, stores and cycle).
#include "app/stationport.h"
#include "app/systemparams.h"
#include "inspection/cammersingleton.h"
#include "inspection/detectionengine.h"
#include "platform/overrides.h"
#include "remote/kdz_netmn.h"
#include "settings/screens.h"
#include "station/controlport.h"
#include "station/indexbutton.h"
#include "station/iostatuswidget.h"
#include "station/mojuwizard.h"
#include "station/runcycle.h"
#include "tests/support/fakestationport.h"
#include "tests/support/scriptedcamera.h"
#include "tests/support/eventwait.h"
#include "tests/support/sqlitecli.h"
#include "tests/support/standinagentprocess.h"
#include "tests/support/teststation.h"
#include "view/cammerwidget.h"
#include "view/roisave.h"
#include "widgets/edit.h"
#include "widgets/kithost.h"
#include "widgets/logindialogs.h"
#include "widgets/messageboxes.h"
#include "widgets/valuewidgets.h"

#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutexLocker>
#include <QSqlDatabase>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

namespace {

enum class Step {
    StopOnNg,      // camera 2's NG in the Mold pass stops the machine
    DoorOpens,     // the safety door opens and closes again
    CycleStarts,   // the mould opens: a new moulding cycle
    DontDetect,    // "Don't Detect" for camera 2 alone
    AllLetGo,      // "Don't Detect" with every camera shown: the stop is lifted
    PageCloses,    // the ROI page is left without a decision
    NgStamped,     // camera 2's NG picture stamped, asking for "NG picture due"
    Recheck,       // "Re-detected" on new pictures, every camera OK
    Silence,       // the alarm's live pictures left
    ResetRun,      // every view's result back to OK
    Resume,        // back from an area page (none was opened by the re-sampling)
};

// The answers a page acts on.
struct Answers {
    RunState run;
    ScreenMode mode;
    int pass;
    bool lastNg;
    bool camera1Ok;
    bool camera2Ok;
    bool camera2Skipped;
    ResultState camera2State;
    bool doorOpened;
    bool doorPass;
};

struct Row {
    const char* name;
    std::vector<Step> steps;
    Answers expected;
};

constexpr int kMold = 1;
constexpr int kCamera2 = 1;

// What the window shows or did, asked of either side.
enum class Fact {
    Records,       // the operation record's rows written since the start
    RecordRows,    // how many rows the operation record holds now
    Messages,      // the station's message box
    Help,          // the help screen
    Strip,         // the status strip
    Logo,          // the logo menu's button column
    CameraOrder,   // the camera order dialog
    Settings,      // the settings window
    Camera1,       // what camera 1 was told since the start
    Camera2,
    FrameChange1,  // camera 1 takes part in the frame-change trigger
    Trained1,      // camera 1's Mold pass trained its templates again
    RoiSet1,       // camera 1's edited ROI set stored and in use
    Side,          // the side of a two-sided machine in use
    Clamp,         // the run cycle holds the clamp blocked
    Pan,           // the zoom translation
    Counters,      // the production counters, as kept
    Stores,        // the parameter store's connection
    Timers,        // the logout and backlight-off times, running
    StoreNotice,   // the notice of a store the station cannot keep
    AgentSync,     // the cameras and passes the agent was last told of a template list
};

// One side of the port, driven by the events of the tables.
class Side {
public:
    virtual ~Side() = default;
    virtual StationPort& port() = 0;
    virtual void stopOnNg() = 0;
    virtual void doorOpens() = 0;
    virtual void cycleStarts() = 0;
    // Each camera delivers a new picture (before a re-detection: one taken since the stop).
    virtual void newPictures() = 0;
    // The settings window is open (the operator opened it from the logo menu).
    virtual void openSettings() = 0;
    // The logo menu stands open.
    virtual void showLogo() = 0;
    // Camera 1's editing ROI set holds a rectangle the stored one does not.
    virtual void editRoi() = 0;
    // The logins: the level logged in, the settings' password protection, what a password asked
    // for gives (0 none, 1 the station password, 2 the administrator's code).
    virtual void logins(int level, bool protection, int typed) = 0;
    virtual QString fact(Fact f) = 0;
    // The agent client linked to an agent that answers (the window's: the stand-in agent).
    virtual void linkAgent() {}
};

QString yesNo(bool on) { return on ? QStringLiteral("yes") : QStringLiteral("no"); }

// A template list's cameras and passes as the agent is told them (a number or a list of them).
QString synced(const QJsonValue& cameras, const QJsonValue& passes)
{
    auto text = [](const QJsonValue& v) {
        return v.isArray() ? QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact)) : QString::number(v.toInt());
    };
    return QStringLiteral("cameras %1, passes %2").arg(text(cameras), text(passes));
}

// The fake: the station's own run cycle on the run cycle's fake host, driven by the same inputs;
// what the window would show is read off what the fake wrote down.
class FakeSide : public Side {
public:
    FakeSide()
    {
        fake_.setCameras(2);
        fake_.params.inputCheckInterval = 0;
        fake_.cameraPlugin = QStringLiteral("scripted_IID");
        fake_.selected = 2;  // two cameras: all in the grid
        fake_.serials[0] = "SN-0";
        fake_.serials[1] = "SN-1";
        setInputs(kDoorClosed);
        // As the window's scripted cameras: one picture each, then none until a test delivers.
        fake_.host().newPictures = false;
    }
    StationPort& port() override { return fake_; }
    void stopOnNg() override { fake_.cycle().enterAlarmStop(kCamera2, 1 << kCamera2); }
    void doorOpens() override
    {
        setInputs(0);
        setInputs(kDoorClosed);
    }
    void cycleStarts() override
    {
        setInputs(kDoorClosed | 1u);
        setInputs(kDoorClosed);
    }
    void newPictures() override { fake_.host().newPictures = true; }
    void openSettings() override { fake_.settingsShown = true; }
    void showLogo() override {}
    void editRoi() override {}
    void logins(int level, bool protection, int typed) override
    {
        fake_.level = level;
        fake_.passwordProtection = protection;
        fake_.typed = typed;
    }
    QString fact(Fact f) override
    {
        const QStringList& calls = fake_.calls;
        auto last = [&](const QString& prefix) {
            QString found;
            for (const QString& c : calls)
                if (c.startsWith(prefix)) found = c.mid(prefix.size());
            return found;
        };
        switch (f) {
        case Fact::Records: return fake_.records.join(QLatin1Char('|'));
        case Fact::RecordRows: return QString::number(fake_.records.size());
        case Fact::Messages: return calls.filter(QRegularExpression(QStringLiteral("^message "))).replaceInStrings(QStringLiteral("message "), QString()).join(QLatin1Char('|'));
        case Fact::Help: return yesNo(calls.contains(QStringLiteral("help 6")));
        case Fact::Strip: return last(QStringLiteral("statusStrip ")).isEmpty() ? QStringLiteral("yes") : yesNo(last(QStringLiteral("statusStrip ")) == QLatin1String("1"));
        case Fact::Logo: {
            bool shown = false;
            for (const QString& c : calls) {
                if (c == QLatin1String("logoMenu") || c == QLatin1String("touched")) shown = true;
                if (c == QLatin1String("logoButtons 0")) shown = false;
            }
            return yesNo(shown);
        }
        case Fact::CameraOrder: return yesNo(calls.contains(QStringLiteral("cameraOrder")));
        case Fact::Settings: return yesNo(fake_.settingsVisible() && !calls.contains(QStringLiteral("confirmSettings")));
        case Fact::Camera1: return cameraSaw(0);
        case Fact::Camera2: return cameraSaw(1);
        case Fact::FrameChange1: return last(QStringLiteral("frameChange 0 ")).isEmpty() ? QStringLiteral("no") : yesNo(last(QStringLiteral("frameChange 0 ")) == QLatin1String("1"));
        case Fact::Trained1: return yesNo(calls.contains(QStringLiteral("train 0 1")));
        case Fact::RoiSet1: return calls.contains(QStringLiteral("storeRoiSet 0")) ? QStringLiteral("stored") : QStringLiteral("as stored before");
        case Fact::Side: return QString::number(fake_.cycle().side());
        case Fact::Clamp: return yesNo(fake_.cycle().clampHeld());
        case Fact::Pan: return QStringLiteral("%1,%2").arg(fake_.panX).arg(fake_.panY);
        case Fact::Counters: return calls.contains(QStringLiteral("resetCounters")) ? QStringLiteral("0 kept") : QStringLiteral("as counted");
        case Fact::Stores: return calls.contains(QStringLiteral("flushAll")) ? QStringLiteral("closed") : QStringLiteral("open");
        case Fact::Timers: return yesNo(calls.contains(QStringLiteral("touchedScreen")));
        case Fact::StoreNotice: return last(QStringLiteral("storeFault ")).section(QLatin1Char('|'), 0, 0);
        case Fact::AgentSync: {
            if (fake_.syncs.isEmpty()) return QString();
            const QJsonObject sel = QJsonDocument::fromJson(fake_.syncs.last().toUtf8()).object();
            return synced(sel.value(QStringLiteral("camera")), sel.value(QStringLiteral("detect")));
        }
        }
        return QString();
    }

private:
    static constexpr quint32 kDoorClosed = 1u << 1;
    void setInputs(quint32 word)
    {
        fake_.host().inputs = word;
        fake_.cycle().run();
    }
    QString cameraSaw(int c) const
    {
        QStringList saw;
        for (const QString& call : fake_.calls) {
            if (call == QLatin1String("restartCameras")) saw << QStringLiteral("capturing");
            for (const char* what : {"exposure", "gain", "sharpness", "contrast", "gamma", "autoWdr", "triggerOff", "defaults"})
                if (call == QStringLiteral("%1 %2").arg(QLatin1String(what)).arg(c)) saw << QLatin1String(what);
        }
        return saw.join(QLatin1Char(','));
    }
    FakeStationPort fake_;
};

// The real window on factory settings, two scripted cameras; the events reach it as the machine's
// inputs through the IO link's input word and the run tick, and the operator answers its login
// boxes as a test says.
class WindowSide : public Side {
public:
    WindowSide()
    {
        stationtest::englishAndLoggedIn();
        stationtest::useScriptedCameras(2, 320, 240);
        window_ = station_.buildWindow();
        window_->runTimer->stop();
        // On the screen, as the station's window stands (its screens show over it).
        window_->show();
        systemParams->passEnable[0] = systemParams->passEnable[1] = 1;
        systemParams->inputCheckInterval = 0;
        systemParams->logoutSeconds = 60;
        systemParams->screenOffSeconds = 600;
        window_->logoutTimer->stop();
        window_->screenOffTimer->stop();
        deliver();
        setInputs(kDoorClosed);
        window_->Run();
        for (QTimer* t : window_->passTimers) t->stop();
        for (int c = 0; c < 2; ++c) seen_[c] = camera(c)->calls.size();
        rowsAtStart_ = records().size();
        messagesAtStart_ = station_.dialogs.messages.size();
        window_->productionCounters.totalCount[0] = 5;
        window_->productionCounters.ngCount[0] = 2;
        // Camera 1's Mold pass not trained yet: a relearning shows.
        window_->cammerViews[0]->engine->ignoreMask[kMold].release();
        std::strcpy(systemParams->password, "1234");
    }
    ~WindowSide() override
    {
        if (agent_) {
            // Networking off again: the client stops its ticks and leaves the agent alone.
            KDZ_NETMN::instance()->setFlags(false, false);
            KDZ_NETMN::instance()->startAgent();
            agent_->stop();
        }
        station_.closeWindow();
    }
    void linkAgent() override
    {
        agent_.reset(new StandInAgentProcess(station_.dir.path()));
        ASSERT_TRUE(agent_->start(quint16(overrides::agentPort())));
        KDZ_NETMN* client = KDZ_NETMN::instance();
        client->setFlags(true, false);
        client->startAgent();
        client->tickTimer->stop();  // the heartbeat below is the only one
        client->sendHeartbeat();
        ASSERT_TRUE(processEventsUntil([client] { return client->linkState() == 1; }, 10000)) << client->linkState();
    }
    StationPort& port() override { return stationPort(); }
    void stopOnNg() override
    {
        window_->runCycle().enterAlarmStop(kCamera2, 1 << kCamera2);
        deliver();
    }
    void doorOpens() override
    {
        for (quint32 word : {0u, kDoorClosed}) {
            setInputs(word);
            window_->Run();
        }
        for (QTimer* t : window_->passTimers) t->stop();
    }
    void cycleStarts() override
    {
        for (quint32 word : {kDoorClosed | 1u, kDoorClosed}) {
            setInputs(word);
            window_->Run();
        }
        for (QTimer* t : window_->passTimers) t->stop();
    }
    void newPictures() override
    {
        for (int i = 0; i < window_->cameraCount; ++i) {
            camera(i)->queueFrame(stationtest::mouldFace(320, 240, i, 778u));
            camera(i)->waitPublished();
        }
    }
    void openSettings() override
    {
        *stationPort().settingsEditCopy() = *systemParams;
        window_->wizardParaWidget->show();
    }
    void showLogo() override { window_->indexButton->show(); }
    void editRoi() override
    {
        CammerWidget* v = window_->cammerViews[0];
        CammerSingleton& set = *v->editRoiSet;
        const int i = set.roiCount[kMold]++;
        set.function[kMold][i] = FuncDefect;
        set.shapeKind[kMold][i] = ShapeRect;
        set.rects[kMold][i].init();
        set.rects[kMold][i].displayRect = QRect(40, 40, 80, 60);
        set.rects[kMold][i].updateImageRect();
    }
    void logins(int level, bool protection, int typed) override
    {
        kitHost().loginLevel = level;
        systemParams->isPswUsed = protection ? 1 : 0;
        typed_ = typed;
        // The operator at the login boxes: whichever the window shows is given what the test says.
        window_->askPassword = nullptr;
        typing_.reset(new QTimer);
        typing_->setInterval(0);
        QObject::connect(typing_.get(), &QTimer::timeout, [this] {
            auto* box = qobject_cast<PasswordBox*>(QApplication::activeModalWidget());
            if (!box) return;
            if (typed_ == 0) {
                box->reject();
                return;
            }
            const QDateTime now = QDateTime::currentDateTime();
            box->passwordField()->setText(typed_ == 2 ? PasswordBox::serviceCode(now, true)
                                                      : QString::fromLatin1(systemParams->password));
            box->accept();
        });
        typing_->start();
    }
    QString fact(Fact f) override
    {
        QCoreApplication::processEvents();  // what the window posts to itself (a store's notice)
        switch (f) {
        case Fact::Records: return records().mid(rowsAtStart_).join(QLatin1Char('|'));
        case Fact::RecordRows: return QString::number(records().size());
        case Fact::Messages: return station_.dialogs.messages.mid(messagesAtStart_).join(QLatin1Char('|'));
        case Fact::Help: return yesNo(!window_->helpWidget->isHidden());
        case Fact::Strip: return yesNo(!window_->ioStatusWidget->isHidden());
        case Fact::Logo: return yesNo(!window_->indexButton->isHidden());
        case Fact::CameraOrder: return yesNo(!window_->widgetChangeCamera->isHidden());
        case Fact::Settings: return yesNo(!window_->wizardParaWidget->isHidden());
        case Fact::Camera1: return cameraSaw(0);
        case Fact::Camera2: return cameraSaw(1);
        case Fact::FrameChange1: return yesNo(window_->cammerViews[0]->frameChangeTrigger());
        case Fact::Trained1: return yesNo(!window_->cammerViews[0]->engine->ignoreMask[kMold].empty());
        case Fact::RoiSet1: {
            const CammerWidget* v = window_->cammerViews[0];
            const QString stored = sqlite(QStringLiteral("PARAM.db"), QStringLiteral("select count(*) from cammer0 where name like 'ROI1-%'"));
            return !roiSetsDiffer(*v->roiSet, *v->editRoiSet) && v->roiSet->roiCount[kMold] > 0 && stored.toInt() == v->roiSet->roiCount[kMold]
                       ? QStringLiteral("stored")
                       : QStringLiteral("as stored before");
        }
        case Fact::Side: return QString::number(window_->runCycle().side());
        case Fact::Clamp: return yesNo(window_->runCycle().clampHeld());
        case Fact::Pan: return QStringLiteral("%1,%2").arg(window_->panX).arg(window_->panY);
        case Fact::Counters: {
            const bool zero = window_->productionCounters.totalCount[0] == 0 && window_->productionCounters.ngCount[0] == 0;
            QFile file(QStringLiteral("count.txt"));
            const bool kept = file.open(QIODevice::ReadOnly) && file.readAll().trimmed() == QByteArray("0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0");
            return zero && kept ? QStringLiteral("0 kept") : QStringLiteral("as counted");
        }
        case Fact::Stores: return QSqlDatabase::database(QStringLiteral("dbIn"), false).isOpen() ? QStringLiteral("open") : QStringLiteral("closed");
        case Fact::Timers: {
            const bool logout = window_->logoutTimer->isActive() && window_->logoutTimer->interval() == 60000;
            const bool dark = window_->screenOffTimer->isActive() && window_->screenOffTimer->interval() == 600000;
            return yesNo(logout && dark);
        }
        case Fact::StoreNotice: {
            const WarnBox* box = window_->storeFaultBox;
            return box && !box->isHidden() && box->text().contains(QStringLiteral("PARAM.db")) ? QStringLiteral("PARAM.db") : QString();
        }
        case Fact::AgentSync: {
            const QString route = QStringLiteral("/inline/bymain/synctemplist");
            if (!agent_ || !processEventsUntil([&] { return !agent_->requests(route).isEmpty(); }, 10000)) return QString();
            const QJsonObject body =
                QJsonDocument::fromJson(agent_->requests(route).last().value(QStringLiteral("body")).toString().toUtf8()).object();
            return synced(body.value(QStringLiteral("cameraId")), body.value(QStringLiteral("detectId")));
        }
        }
        return QString();
    }

private:
    static constexpr quint32 kDoorClosed = 1u << 1;
    static void setInputs(quint32 word)
    {
        ioLinkState().setInputsForTest(word);
    }
    ScriptedCamera* camera(int c) const { return static_cast<ScriptedCamera*>(window_->cammerViews[c]->camera()); }
    void deliver()
    {
        for (int i = 0; i < window_->cameraCount; ++i) {
            camera(i)->queueFrame(stationtest::mouldFace(320, 240, i, 777u));
            camera(i)->waitPublished();
            window_->cammerViews[i]->grabFrame();
        }
    }
    static QStringList records()
    {
        return sqlite(QStringLiteral("RECORD.db"), QStringLiteral("select remarks from RECORD order by rowid")).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    // The camera's calls since the start, in the fake's words.
    QString cameraSaw(int c) const
    {
        static const QList<QPair<QString, QString>> words = {
            {QStringLiteral("setExposureTime"), QStringLiteral("exposure")}, {QStringLiteral("setGain"), QStringLiteral("gain")},
            {QStringLiteral("setSharpness"), QStringLiteral("sharpness")},   {QStringLiteral("setContrast"), QStringLiteral("contrast")},
            {QStringLiteral("setGamma"), QStringLiteral("gamma")},           {QStringLiteral("setAutoWdr"), QStringLiteral("autoWdr")},
            {QStringLiteral("setTriggerMode 0"), QStringLiteral("triggerOff")}, {QStringLiteral("restoreDefaults"), QStringLiteral("defaults")},
            {QStringLiteral("startCapture"), QStringLiteral("capturing")},
        };
        QStringList saw;
        for (const QString& call : camera(c)->calls.mid(seen_[c]))
            for (const auto& w : words)
                if (call == w.first || call.startsWith(w.first + QLatin1Char(' '))) saw << w.second;
        return saw.join(QLatin1Char(','));
    }
    TestStation station_;
    MoJuWizard* window_ = nullptr;
    int seen_[2] = {};
    int rowsAtStart_ = 0;
    int messagesAtStart_ = 0;
    int typed_ = 0;
    std::unique_ptr<QTimer> typing_;
    std::unique_ptr<StandInAgentProcess> agent_;  // the agent, once a row links the client to one
};

// ---- The run cycle's answers -------------------------------------------------------------------

const Row kRows[] = {
    {"between cycles", {}, {RunState::Detecting, ScreenMode::Live, 0, false, true, true, false, ResultState::Settled, false, false}},
    {"NG stop on camera 2", {Step::StopOnNg}, {RunState::Stopped, ScreenMode::AlarmStop, 1, true, true, false, false, ResultState::AlarmNg, false, false}},
    {"the door opened during the stop", {Step::StopOnNg, Step::DoorOpens},
     {RunState::Stopped, ScreenMode::AlarmStop, 1, true, true, false, false, ResultState::AlarmNg, true, false}},
    {"the door opened before the stop does not count", {Step::DoorOpens, Step::StopOnNg},
     {RunState::Stopped, ScreenMode::AlarmStop, 1, true, true, false, false, ResultState::AlarmNg, false, false}},
    {"the door opened, then a cycle started", {Step::DoorOpens, Step::CycleStarts},
     {RunState::Detecting, ScreenMode::Live, 0, false, true, true, false, ResultState::Pending, false, false}},
    {"Don't Detect lets camera 2 sit the pass out, the stop waits for the re-check",
     {Step::StopOnNg, Step::DontDetect}, {RunState::Stopped, ScreenMode::AlarmStop, 1, true, true, false, true, ResultState::ClearedNotDetected, false, false}},
    {"leaving the page keeps the stop", {Step::StopOnNg, Step::PageCloses},
     {RunState::Stopped, ScreenMode::AlarmStop, 1, true, true, false, false, ResultState::AlarmNg, false, false}},
    {"every camera let go lifts the stop: the result is shown, the decision taken up",
     {Step::StopOnNg, Step::AllLetGo}, {RunState::Detecting, ScreenMode::ResultShown, 1, false, true, true, false, ResultState::Settled, false, false}},
    {"a stamped NG picture after Don't Detect moves its state on", {Step::StopOnNg, Step::DontDetect, Step::NgStamped},
     {RunState::Stopped, ScreenMode::AlarmStop, 1, true, true, false, true, ResultState::NgImageDue, false, false}},
    {"a stamp its state does not lead to changes nothing", {Step::StopOnNg, Step::NgStamped},
     {RunState::Stopped, ScreenMode::AlarmStop, 1, true, true, false, false, ResultState::AlarmNg, false, false}},
    {"Re-detected on new pictures, every camera OK, lifts the stop", {Step::StopOnNg, Step::Recheck},
     {RunState::Detecting, ScreenMode::ResultShown, 1, false, true, true, false, ResultState::Settled, false, false}},
    {"the alarm's live pictures left: the stop stays", {Step::StopOnNg, Step::Silence},
     {RunState::Stopped, ScreenMode::AlarmStop, 1, true, true, false, false, ResultState::AlarmNg, false, false}},
    {"a run reset: every camera OK until judged again, the stop stays", {Step::StopOnNg, Step::ResetRun},
     {RunState::Stopped, ScreenMode::AlarmStop, 1, true, true, true, false, ResultState::AlarmNg, false, false}},
    {"back from an area page nobody locked changes nothing", {Step::Resume},
     {RunState::Detecting, ScreenMode::Live, 0, false, true, true, false, ResultState::Settled, false, false}},
};

Answers run(Side& side, const Row& row)
{
    StationPort& port = side.port();
    for (Step s : row.steps) {
        switch (s) {
        case Step::StopOnNg: side.stopOnNg(); break;
        case Step::DoorOpens: side.doorOpens(); break;
        case Step::CycleStarts: side.cycleStarts(); break;
        case Step::DontDetect: port.letGo(kCamera2, kMold, ResultState::ClearedNotDetected); break;
        case Step::AllLetGo:
            port.letGo(-1, kMold, ResultState::ClearedNotDetected);
            port.checkNg();
            break;
        case Step::PageCloses: port.areaPageClosed(); break;
        case Step::NgStamped: port.resultImageStamped(kCamera2, kMold, ResultState::NgImageDue); break;
        case Step::Recheck:
            side.newPictures();
            port.recheck(kMold);
            port.checkNg();
            break;
        case Step::Silence: port.silenceAlarm(); break;
        case Step::ResetRun: port.resetRun(); break;
        case Step::Resume: port.resumeAfterAreaPage(); break;
        }
    }
    return {port.runState(),  port.screenMode(),  port.currentPass(),  port.lastNg(),
            port.cameraOk(0), port.cameraOk(kCamera2), port.cameraSkipped(kCamera2, kMold), port.resultState(kCamera2, kMold),
            port.safetyDoorOpened(), port.safetyDoorPass()};
}

std::string text(const Answers& a)
{
    return "run " + std::to_string(int(a.run)) + ", mode " + std::to_string(int(a.mode)) + ", pass " + std::to_string(a.pass) +
           ", lastNg " + std::to_string(a.lastNg) + ", camera 1 ok " +
           std::to_string(a.camera1Ok) + ", camera 2 ok " + std::to_string(a.camera2Ok) + ", camera 2 skipped " +
           std::to_string(a.camera2Skipped) + ", camera 2 state " + std::to_string(int(a.camera2State)) +
           ", door opened " + std::to_string(a.doorOpened) + ", door pass " + std::to_string(a.doorPass);
}

template <class S>
void runTable()
{
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        S side;
        const Answers got = run(side, row);
        EXPECT_EQ(text(got), text(row.expected));
    }
}

// ---- Every other entry: asked once, then what the window shows or did ---------------------------

struct Request {
    const char* name;
    std::function<void(Side&, StationPort&)> ask;
    // What the request's answer or fact comes to (the answer of `ask` is written into `answer`).
    std::function<QString(Side&, StationPort&)> probe;
    const char* expected;
};

QString num(int v) { return QString::number(v); }

const Request kRequests[] = {
    // The cameras and their views.
    {"the cameras in use", {}, [](Side&, StationPort& p) { return num(p.cameraCount()) + " " + yesNo(p.noCameraFound()); }, "2 no"},
    {"the first camera's driver", {}, [](Side&, StationPort& p) { return p.firstCameraPluginId(); }, "scripted_IID"},
    {"a camera's serial, none past the last", {},
     [](Side&, StationPort& p) { return QString::fromLatin1(p.cameraSerial(1)) + "|" + yesNo(p.cameraSerial(2).isNull()); }, "SN-1|yes"},
    {"a view shown alone, then the grid", [](Side&, StationPort& p) { p.showView(1); },
     [](Side&, StationPort& p) {
         const int alone = p.selectedView();
         p.showView(p.cameraCount());
         return num(alone) + " " + num(p.selectedView());
     },
     "1 2"},
    {"a tap on a view of the grid shows it alone", [](Side&, StationPort& p) { p.selectView(1); },
     [](Side&, StationPort& p) { return num(p.selectedView()); }, "1"},
    {"a tap on a view that is none changes nothing", [](Side&, StationPort& p) { p.showView(0); p.selectView(7); },
     [](Side&, StationPort& p) { return num(p.selectedView()); }, "0"},
    {"a press on a live view shows the logo menu", [](Side&, StationPort& p) { p.viewTouched(); },
     [](Side& s, StationPort&) { return s.fact(Fact::Logo); }, "yes"},
    {"the zoom's translation adds up", [](Side&, StationPort& p) { p.pan(3, 4); p.pan(-1, 1); },
     [](Side& s, StationPort&) { return s.fact(Fact::Pan); }, "2,5"},
    {"a repaint of the window, a view, none changes no state", [](Side&, StationPort& p) { p.repaint(-1); p.repaint(0); p.repaint(9); },
     [](Side&, StationPort& p) { return num(p.selectedView()) + " " + num(int(p.screenMode())); }, "2 0"},
    {"the spot preview's timer", [](Side&, StationPort& p) { p.restartPreviewTimer(); },
     [](Side&, StationPort& p) { return num(int(p.screenMode())); }, "0"},
    {"the cameras capture again", [](Side&, StationPort& p) { p.restartCameras(); },
     [](Side& s, StationPort&) { return s.fact(Fact::Camera1) + "|" + s.fact(Fact::Camera2); }, "capturing|capturing"},
    {"each setting reaches its camera only",
     [](Side&, StationPort& p) {
         for (CameraSetting w : {CameraSetting::Exposure, CameraSetting::Gain, CameraSetting::Sharpness, CameraSetting::Contrast,
                                 CameraSetting::Gamma, CameraSetting::AutoWdr, CameraSetting::TriggerOff})
             p.sendCameraSetting(1, w);
         p.sendCameraSetting(9, CameraSetting::Exposure);
     },
     [](Side& s, StationPort&) { return s.fact(Fact::Camera1) + "|" + s.fact(Fact::Camera2); },
     "|exposure,gain,sharpness,contrast,gamma,autoWdr,triggerOff"},
    {"a camera's defaults", [](Side&, StationPort& p) { p.restoreCameraDefaults(0); },
     [](Side& s, StationPort&) { return s.fact(Fact::Camera1); }, "defaults"},
    {"one-touch exposure: nothing settled of a camera that tells none", {},
     [](Side&, StationPort& p) { return yesNo(p.setAutoExposure(0, true).isEmpty() && p.setAutoExposure(0, false).isEmpty()); }, "yes"},
    {"a pass learns its templates again", [](Side&, StationPort& p) { p.relearnPass(0, kMold, PassStep::Templates); },
     [](Side& s, StationPort&) { return s.fact(Fact::Trained1); }, "yes"},
    {"the edited ROI set stored and used", [](Side& s, StationPort& p) { s.editRoi(); p.storeRoiSet(0); },
     [](Side& s, StationPort&) { return s.fact(Fact::RoiSet1); }, "stored"},
    {"the frame-change trigger of a view", [](Side&, StationPort& p) { p.setFrameChangeTrigger(0, true); },
     [](Side& s, StationPort&) { return s.fact(Fact::FrameChange1); }, "yes"},
    {"a lost camera holds the clamp, found it waits for a clean Mold pass",
     [](Side&, StationPort& p) { p.showCameraWait(1); },
     [](Side& s, StationPort& p) {
         const QString lost = s.fact(Fact::Clamp);
         p.cameraFound(1);
         return lost + " " + s.fact(Fact::Clamp);
     },
     "yes yes"},
    // The screens around the views.
    {"the status strip hidden, and shown again", [](Side&, StationPort& p) { p.showStatusStrip(false); },
     [](Side& s, StationPort& p) {
         const QString hidden = s.fact(Fact::Strip);
         p.showStatusStrip(true);
         return hidden + " " + s.fact(Fact::Strip);
     },
     "no yes"},
    {"the logo menu", [](Side&, StationPort& p) { p.showLogoMenu(); }, [](Side& s, StationPort&) { return s.fact(Fact::Logo); }, "yes"},
    {"the logo menu closed by the settings' Confirm", [](Side& s, StationPort& p) { s.showLogo(); p.showLogoMenu(); p.setLogoButtons(0); },
     [](Side& s, StationPort&) { return s.fact(Fact::Logo); }, "no"},
    {"the help's alarm page", [](Side&, StationPort& p) { p.showHelp(6); }, [](Side& s, StationPort&) { return s.fact(Fact::Help); }, "yes"},
    {"the camera order dialog", [](Side&, StationPort& p) { p.showCameraOrder(); },
     [](Side& s, StationPort&) { return s.fact(Fact::CameraOrder); }, "yes"},
    {"the settings window, closed and open", {},
     [](Side& s, StationPort& p) {
         const bool before = p.settingsVisible();
         s.openSettings();
         return yesNo(before) + " " + yesNo(p.settingsVisible());
     },
     "no yes"},
    {"the settings' editing copy is kept between two asks", [](Side&, StationPort& p) { p.settingsEditCopy()->speed = 7; },
     [](Side&, StationPort& p) { return num(p.settingsEditCopy()->speed); }, "7"},
    {"the station's message box", [](Side&, StationPort& p) { p.showMessage(QStringLiteral("Release for calibration")); },
     [](Side& s, StationPort&) { return s.fact(Fact::Messages); }, "Release for calibration"},
    // What the settings hand the window.
    {"the test-image flag", [](Side&, StationPort& p) { p.setSaveAllAsTestImages(true); },
     [](Side&, StationPort& p) { return yesNo(p.saveAllAsTestImages()); }, "yes"},
    {"the side of a two-sided machine", [](Side&, StationPort& p) { p.chooseSide(0); },
     [](Side& s, StationPort&) { return s.fact(Fact::Side); }, "0"},
    {"the live settings replaced as they were: the board goes on", [](Side&, StationPort& p) { p.liveSettingsChanged(*systemParams); },
     [](Side& s, StationPort&) { return s.fact(Fact::Clamp); }, "yes"},
    {"the settings on screen confirmed before a maintenance action", [](Side& s, StationPort& p) { s.openSettings(); p.confirmSettings(); },
     [](Side& s, StationPort&) { return s.fact(Fact::Settings); }, "no"},
    // Logins.
    {"without password protection everything is granted", [](Side& s, StationPort&) { s.logins(0, false, 0); },
     [](Side&, StationPort& p) { return num(p.checkLogin()) + " " + yesNo(p.checkAdminLogin()) + " " + yesNo(p.pagePasswordGranted()); },
     "2 no no"},
    {"with protection, the password asked for once", [](Side& s, StationPort&) { s.logins(0, true, 1); },
     [](Side&, StationPort& p) {
         const int first = p.checkLogin();
         return num(first) + " " + num(p.checkLogin()) + " " + yesNo(p.pagePasswordGranted());
     },
     "1 1 yes"},
    {"a refused password grants nothing", [](Side& s, StationPort&) { s.logins(0, true, 0); },
     [](Side&, StationPort& p) { return num(p.checkLogin()) + " " + yesNo(p.checkAdminLogin()); }, "0 no"},
    {"the administrator's code", [](Side& s, StationPort&) { s.logins(0, true, 2); },
     [](Side&, StationPort& p) { return yesNo(p.checkAdminLogin()) + " " + num(p.checkLogin()); }, "yes 2"},
    {"an administrator's login ends: the station password's level with protection",
     [](Side& s, StationPort& p) {
         s.logins(2, true, 0);
         p.endAdminLogin();
     },
     [](Side&, StationPort& p) { return num(p.checkLogin()) + " " + yesNo(p.checkAdminLogin()); }, "1 no"},
    {"an administrator's login ends: nobody's without protection",
     [](Side& s, StationPort& p) {
         s.logins(2, false, 0);
         p.endAdminLogin();
     },
     [](Side&, StationPort& p) { return yesNo(p.checkAdminLogin()); }, "no"},
    // Record, counters, agent and stored pictures.
    {"a record row", [](Side&, StationPort& p) { p.insertRecord(QStringLiteral("Camera 2 do not detect the mold")); },
     [](Side& s, StationPort&) { return s.fact(Fact::Records); }, "Camera 2 do not detect the mold"},
    {"today's record emptied", [](Side&, StationPort& p) {
         p.insertRecord(QStringLiteral("Camera 2 do not detect the mold"));
         p.clearRecord();
     },
     [](Side& s, StationPort&) { return s.fact(Fact::RecordRows); }, "0"},
    {"the counters back to 0, kept", [](Side&, StationPort& p) { p.resetCounters(); },
     [](Side& s, StationPort&) { return s.fact(Fact::Counters); }, "0 kept"},
    {"a template list reaches the agent", [](Side& s, StationPort& p) {
         s.linkAgent();
         p.syncTemplateList(QJsonObject{{QStringLiteral("camera"), QJsonArray{0, 1}}, {QStringLiteral("detect"), 1}});
     },
     [](Side& s, StationPort&) { return s.fact(Fact::AgentSync); }, "cameras [0,1], passes 1"},
    {"where the pictures of a camera and pass are kept", {},
     [](Side&, StationPort& p) { return p.recordFolder(1, 0, 1) + "|" + p.recordFolder(0, 1, 0); },
     "./alarmimage//camera2//detect1//OK|./alarmimage//camera1//detect2//NG"},
    {"a store that cannot be kept is told", [](Side&, StationPort& p) { p.storeFault(QStringLiteral("PARAM.db"), QStringLiteral("disk full")); },
     [](Side& s, StationPort&) { return s.fact(Fact::StoreNotice); }, "PARAM.db"},
    {"the stores closed before a restart", [](Side&, StationPort& p) { p.flushAll(); },
     [](Side& s, StationPort&) { return s.fact(Fact::Stores); }, "closed"},
    // The window itself.
    {"the window stands", {}, [](Side&, StationPort& p) { return yesNo(p.windowExists()); }, "yes"},
    {"the backlight off and on", [](Side&, StationPort& p) { p.setScreenOff(true); },
     [](Side&, StationPort& p) {
         const bool dark = p.screenOff();
         p.setScreenOff(false);
         return yesNo(dark) + " " + yesNo(p.screenOff());
     },
     "yes no"},
    {"a touch gives the logout and backlight-off times again", [](Side&, StationPort& p) { p.operatorTouched(); },
     [](Side& s, StationPort&) { return s.fact(Fact::Timers); }, "yes"},
};

template <class S>
void runRequests()
{
    for (const Request& r : kRequests) {
        SCOPED_TRACE(r.name);
        S side;
        StationPort& port = side.port();
        if (r.ask) r.ask(side, port);
        EXPECT_EQ(r.probe(side, port), QString::fromUtf8(r.expected));
    }
}

} // namespace

TEST(StationPortContract, TheFakeMeansWhatTheTableSays) { runTable<FakeSide>(); }

TEST(StationPortContract, TheWindowMeansWhatTheTableSays) { runTable<WindowSide>(); }

TEST(StationPortContract, TheFakeDoesWhatEachRequestSays) { runRequests<FakeSide>(); }

TEST(StationPortContract, TheWindowDoesWhatEachRequestSays) { runRequests<WindowSide>(); }

// Without a window the port answers as if there were none: nothing running, nothing granted, the
// door never opened, no camera, no state to tell, and what a page decides changes nothing.
TEST(StationPortContract, TheNullPortGrantsNothing)
{
    installStationPort(nullptr);
    StationPort& port = stationPort();
    port.letGo(-1, kMold, ResultState::ClearedNotDetected);
    EXPECT_EQ(port.screenMode(), ScreenMode::Live);
    EXPECT_EQ(port.runState(), RunState::Unknown);
    EXPECT_FALSE(port.safetyDoorOpened());
    EXPECT_FALSE(port.pagePasswordGranted());
    EXPECT_EQ(port.checkLogin(), 0);
    EXPECT_FALSE(port.checkAdminLogin());
    EXPECT_EQ(port.cameraCount(), 0);
    EXPECT_FALSE(port.windowExists());
    EXPECT_TRUE(port.cameraSerial(0).isNull());
}
