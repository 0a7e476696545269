// What the station port means, checked on both sides of it: the same table of cases (events of a
// moulding cycle, then the port's answers) runs against the fake every page and view test talks to
// and against the real window on factory settings. A page test passes only on what the fake says;
// the door rule once passed there while the window could never say "the door was opened".
#include "app/systemparams.h"
#include "app/stationport.h"
#include "station/controlport.h"
#include "station/mojuwizard.h"
#include "station/runcycle.h"
#include "tests/support/fakestationport.h"
#include "tests/support/scriptedcamera.h"
#include "tests/support/teststation.h"
#include "view/cammerwidget.h"

#include <QMutexLocker>
#include <QTimer>

#include <gtest/gtest.h>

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
};

// The answers a page acts on.
struct Answers {
    RunState run;
    ScreenMode mode;
    bool lastNg;
    bool camera1Ok;
    bool camera2Ok;
    bool camera2Skipped;
    ResultState camera2State;
    bool doorOpened;
};

struct Row {
    const char* name;
    std::vector<Step> steps;
    Answers expected;
};

constexpr int kMold = 1;
constexpr int kCamera2 = 1;

// One side of the port, driven by the events of the table.
class Side {
public:
    virtual ~Side() = default;
    virtual StationPort& port() = 0;
    virtual void stopOnNg() = 0;
    virtual void doorOpens() = 0;
    virtual void cycleStarts() = 0;
};

// The fake: the station's own run cycle on the run cycle's fake host, driven by the same inputs.
class FakeSide : public Side {
public:
    FakeSide()
    {
        fake_.setCameras(2);
        fake_.params.inputCheckInterval = 0;
        setInputs(kDoorClosed);
        // As the window's scripted cameras: one picture each, then none until a test delivers.
        fake_.host().newPictures = false;
    }
    StationPort& port() override { return fake_; }
    void stopOnNg() override { fake_.cycle().enterAlarmStop(kCamera2, 1 << kCamera2); }
    void doorOpens() override
    {
        // The IO link saw the door open (the fake stands in for the link's flag).
        fake_.host().doorOpened = true;
        setInputs(0);
        setInputs(kDoorClosed);
    }
    void cycleStarts() override
    {
        setInputs(kDoorClosed | 1u);
        setInputs(kDoorClosed);
    }

private:
    static constexpr quint32 kDoorClosed = 1u << 1;
    void setInputs(quint32 word)
    {
        fake_.host().inputs = word;
        fake_.cycle().run();
    }
    FakeStationPort fake_;
};

// The real window on factory settings, two scripted cameras; the events reach it as the machine's
// inputs through the IO link's input word and the run tick.
class WindowSide : public Side {
public:
    WindowSide()
    {
        stationtest::englishAndLoggedIn();
        stationtest::useScriptedCameras(2, 320, 240);
        window_ = station_.buildWindow();
        window_->runTimer->stop();
        systemParams->passEnable[0] = systemParams->passEnable[1] = 1;
        systemParams->inputCheckInterval = 0;
        deliver();
        setInputs(kDoorClosed);
        window_->Run();
        for (QTimer* t : window_->passTimers) t->stop();
    }
    ~WindowSide() override { station_.closeWindow(); }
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

private:
    static constexpr quint32 kDoorClosed = 1u << 1;
    static void setInputs(quint32 word)
    {
        QMutexLocker lock(ioMutex);
        ioCurrentInputs = word;
    }
    void deliver()
    {
        for (int i = 0; i < window_->cameraCount; ++i) {
            auto* cam = static_cast<ScriptedCamera*>(window_->cammerViews[i]->camera());
            cam->queueFrame(stationtest::mouldFace(320, 240, i, 777u));
            cam->waitPublished();
            window_->cammerViews[i]->grabFrame();
        }
    }
    TestStation station_;
    MoJuWizard* window_ = nullptr;
};

const Row kRows[] = {
    {"between cycles", {}, {RunState::Detecting, ScreenMode::Live, false, true, true, false, ResultState::Settled, false}},
    {"NG stop on camera 2", {Step::StopOnNg}, {RunState::Stopped, ScreenMode::AlarmStop, true, true, false, false, ResultState::AlarmNg, false}},
    {"the door opened during the stop", {Step::StopOnNg, Step::DoorOpens},
     {RunState::Stopped, ScreenMode::AlarmStop, true, true, false, false, ResultState::AlarmNg, true}},
    {"the door opened before the stop does not count", {Step::DoorOpens, Step::StopOnNg},
     {RunState::Stopped, ScreenMode::AlarmStop, true, true, false, false, ResultState::AlarmNg, false}},
    {"the door opened, then a cycle started", {Step::DoorOpens, Step::CycleStarts},
     {RunState::Detecting, ScreenMode::Live, false, true, true, false, ResultState::Pending, false}},
    {"Don't Detect lets camera 2 sit the pass out, the stop waits for the re-check",
     {Step::StopOnNg, Step::DontDetect}, {RunState::Stopped, ScreenMode::AlarmStop, true, true, false, true, ResultState::ClearedNotDetected, false}},
    {"leaving the page keeps the stop", {Step::StopOnNg, Step::PageCloses},
     {RunState::Stopped, ScreenMode::AlarmStop, true, true, false, false, ResultState::AlarmNg, false}},
    {"every camera let go lifts the stop: the result is shown, the decision taken up",
     {Step::StopOnNg, Step::AllLetGo}, {RunState::Detecting, ScreenMode::ResultShown, false, true, true, false, ResultState::Settled, false}},
    {"a stamped NG picture after Don't Detect moves its state on", {Step::StopOnNg, Step::DontDetect, Step::NgStamped},
     {RunState::Stopped, ScreenMode::AlarmStop, true, true, false, true, ResultState::NgImageDue, false}},
    {"a stamp its state does not lead to changes nothing", {Step::StopOnNg, Step::NgStamped},
     {RunState::Stopped, ScreenMode::AlarmStop, true, true, false, false, ResultState::AlarmNg, false}},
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
        }
    }
    return {port.runState(),          port.screenMode(),        port.lastNg(),
            port.cameraOk(0),         port.cameraOk(kCamera2),
            port.cameraSkipped(kCamera2, kMold), port.resultState(kCamera2, kMold),
            port.safetyDoorOpened()};
}

std::string text(const Answers& a)
{
    return "run " + std::to_string(int(a.run)) + ", mode " + std::to_string(int(a.mode)) + ", lastNg " + std::to_string(a.lastNg) + ", camera 1 ok " +
           std::to_string(a.camera1Ok) + ", camera 2 ok " + std::to_string(a.camera2Ok) + ", camera 2 skipped " +
           std::to_string(a.camera2Skipped) + ", camera 2 state " + std::to_string(int(a.camera2State)) +
           ", door opened " + std::to_string(a.doorOpened);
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

} // namespace

TEST(StationPortContract, TheFakeMeansWhatTheTableSays) { runTable<FakeSide>(); }

TEST(StationPortContract, TheWindowMeansWhatTheTableSays) { runTable<WindowSide>(); }

// Without a window the port answers as if there were none: nothing running, nothing granted, the
// door never opened, and what a page decides changes nothing.
TEST(StationPortContract, TheNullPortGrantsNothing)
{
    installStationPort(nullptr);
    StationPort& port = stationPort();
    port.letGo(-1, kMold, ResultState::ClearedNotDetected);
    EXPECT_EQ(port.screenMode(), ScreenMode::Live);
    EXPECT_FALSE(port.safetyDoorOpened());
    EXPECT_FALSE(port.pagePasswordGranted());
    EXPECT_EQ(port.checkLogin(), 0);
}
