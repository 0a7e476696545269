// The hazard table: whole-station scenarios through the real main window and its real cycle host,
// with scripted cameras delivering mould pictures 20 times a second and a fake clock firing the
// window's cycle timers in time order. Each row gives the settings, what each camera sees over time
// (a clean mould, a part stuck in its ROI, or nothing: the camera stopped sending), the machine's
// input edges and the operator's actions; out comes the output word's timeline. On every row no
// output word may free the clamp while a part is in any ROI (unless the operator chose to let that
// mould go), and where the row ends on a clean mould the clamp is freed.
#include "app/languagetable.h"
#include "app/stationport.h"
#include "app/systemparams.h"
#include "camera/cameraregistry.h"
#include "station/controlport.h"
#include "station/cycleclock.h"
#include "station/mojuwizard.h"
#include "station/runcycle.h"
#include "tests/support/fakeshellrunner.h"
#include "tests/support/scriptedcamera.h"
#include "tests/support/scripteddialogs.h"
#include "tests/support/sqlitecli.h"
#include "tests/support/teststation.h"
#include "tests/support/tempworkdir.h"
#include "tools/scenes/mouldscene.h"
#include "view/cammerwidget.h"
#include "view/drawroiwidget.h"
#include "view/viewbuffers.h"
#include "view/viewglobals.h"
#include "widgets/kithost.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMutexLocker>
#include <QScreen>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <vector>

#include <sched.h>

namespace {

constexpr int kW = 640, kH = 480;
constexpr int kCameras = 2;

// Timers fire in time order at the fake time; a repeating timer comes again after its interval.
class FakeCycleClock : public CycleClock {
public:
    qint64 now = 1700000000000LL;
    struct Due {
        qint64 at;
        int interval;
    };
    std::map<QTimer*, Due> due;

    qint64 nowMs() const override { return now; }
    void start(QTimer* t, int ms) override { due[t] = {now + ms, ms}; }
    void stop(QTimer* t) override { due.erase(t); }
    bool active(const QTimer* t) const override { return due.count(const_cast<QTimer*>(t)) != 0; }

    void advanceTo(qint64 until, const std::function<void(QTimer*)>& fire)
    {
        for (;;) {
            auto next = due.end();
            for (auto it = due.begin(); it != due.end(); ++it)
                if (next == due.end() || it->second.at < next->second.at) next = it;
            if (next == due.end() || next->second.at > until) break;
            QTimer* t = next->first;
            now = next->second.at;
            if (t->isSingleShot() || next->second.interval <= 0) due.erase(next);
            else next->second.at += next->second.interval;
            fire(t);
        }
        now = until;
    }
};

enum Sight { Clean, Part, Nothing };  // what a camera delivers
struct Station;

struct Row {
    const char* name = "";
    std::function<void(SystemParams&)> settings = [](SystemParams&) {};
    // What camera c sees at time t (ms from the row's start); "in the mould" is the truth the
    // clamp is judged by, even when the camera sends nothing.
    std::function<Sight(int c, qint64 t)> sight;
    std::function<bool(int c, qint64 t)> partInMould;
    std::vector<std::pair<qint64, quint32>> inputs;  // input word from this time on
    std::function<void(Station&, qint64 t)> operatorAt = [](Station&, qint64) {};
    std::vector<std::pair<qint64, qint64>> letGo;  // the operator let the part through meanwhile
    std::vector<qint64> restarts;                  // the station is restarted at these times
    // Pictures that reach the station late: camera, when it is delivered, when it was captured.
    struct Late {
        int camera;
        qint64 at, captured;
        Sight sight;
    };
    std::vector<Late> late;
    qint64 until = 8000;
    bool freedAtEnd = false;
    // The stores as this row's station finds them (put back after the row), and what it must have
    // counted by the end: per camera, the results and the NG results since it was built.
    std::function<void(TempWorkDir&)> spoil;
    std::function<void(const int* results, const int* ngs)> counted;
};

struct Station {
    explicit Station(TempWorkDir& d) : dir(d) {}
    TempWorkDir& dir;
    FakeCycleClock clock;
    MoJuWizard* window = nullptr;
    ScriptedDialogs* dialogs = nullptr;
    QByteArray clean[kCameras], part[kCameras];

    void build()
    {
        stationtest::useScriptedCameras(kCameras, kW, kH);
        window = new MoJuWizard(nullptr);
        ASSERT_EQ(stationPort().cameraCount(), kCameras);
        // The cycle's timers from now on run on the fake clock.
        for (QTimer* t : window->findChildren<QTimer*>()) t->stop();
        window->setCycleClock(&clock);
        clock.due.clear();
        clock.start(window->runTimer, 5);
    }
    void shutDown()
    {
        delete window;
        window = nullptr;
        stationtest::forgetStation();
    }
    bool clampBlocked() const
    {
        return bool(window->controlPort()->outputWord() & 1u) != bool(systemParams->outputInitialState[0]);
    }
    bool alarmOn() const
    {
        return bool((window->controlPort()->outputWord() >> 2) & 1u) != bool(systemParams->outputInitialState[2]);
    }
};

QByteArray bytes(const cv::Mat& m) { return QByteArray(reinterpret_cast<const char*>(m.data), int(m.total())); }

class Hazards : public testing::Test {
protected:
    void SetUp() override
    {
        stationtest::englishAndLoggedIn();
        // The pictures: a mould face per camera, clean and with a part stuck in the middle.
        for (int c = 0; c < kCameras; ++c) {
            const cv::Mat face = mouldscene::face(cv::Size(kW, kH), mouldscene::kFine, 7 + unsigned(c));
            const cv::Point2f centre(kW / 2.0f, kH / 2.0f);
            const cv::Mat cleanShot = mouldscene::shoot(face, centre, mouldscene::Shot{}, 8);
            cv::Mat stuckFace = face.clone();
            cv::RNG rng(9 + c);
            mouldscene::stuckPart(stuckFace, cv::Point(kW / 2, kH / 2), 60, 60, rng);
            clean[c] = bytes(cleanShot);
            part[c] = bytes(mouldscene::shoot(stuckFace, centre, mouldscene::Shot{}, 8));
            // The clean mould is the template of both passes.
            for (int p = 1; p <= 2; ++p)
                ASSERT_TRUE(saveFrameImage(dir.file(QStringLiteral("cammer%1%2/template0.bmp").arg(c + 1).arg(p)),
                                           reinterpret_cast<const uchar*>(clean[c].constData()), kW, kH, false));
        }
        // Standard machine, Prod and Mold passes, English; one defect ROI over the middle of each
        // camera's picture on both passes (screen coordinates).
        const QRect area = QGuiApplication::primaryScreen()->geometry();
        const QString roi = QStringLiteral("3 25 100 0 1 1 0 %1 %2 %3 %4")
                                .arg(area.width() / 4)
                                .arg(area.height() / 4)
                                .arg(area.width() * 3 / 4)
                                .arg(area.height() * 3 / 4);
        QString sql = QStringLiteral("update sysparam set value='0 1 0 -1 0 0 0 1 0' where name='system1';"
                                     "update sysparam set value='0 1 3 5 5 0 0 0 0 0 0 0 1 0 40 0 0 0' where name='system2';"
                                     "update sysparam set value='0 3 100' where name='system4';");
        for (int c = 0; c < kCameras; ++c)
            sql += QStringLiteral("create table if not exists cammer%1(name TEXT, value TEXT); delete from cammer%1;"
                                  "insert into cammer%1 values('detect0', '1 0 0 0 0 0 0 0 0');"
                                  "insert into cammer%1 values('detect1', '1 0 0 0 0 0 0 0 0');"
                                  "insert into cammer%1 values('ROI0-0', '%2');"
                                  "insert into cammer%1 values('ROI1-0', '%2');")
                       .arg(c)
                       .arg(roi);
        ASSERT_EQ(sqliteRun(dir.file(QStringLiteral("PARAM.db")), sql), 0);
    }

    // Runs one row; returns the output words (time, clamp blocked, alarm) in order of change.
    void run(const Row& row)
    {
        SCOPED_TRACE(row.name);
        Station s(dir);
        s.dialogs = &dialogs;
        for (int c = 0; c < kCameras; ++c) {
            s.clean[c] = clean[c];
            s.part[c] = part[c];
        }
        auto configure = [&] {
            SystemParams& p = *systemParams;
            p.passEnable[0] = p.passEnable[1] = 1;
            p.enableDetectionProd = 1;
            p.inputCheckInterval = 0;
            p.triggerInput[0] = p.triggerInput[1] = 0;
            p.trigInDelay[0] = 0;
            p.trigInDelay[1] = 10;  // the Mold pass 1.0 s after the Prod pass
            p.redetectTimes = 0;
            p.safetyDoorLiftsAlarm = 0;
            p.ejectorPulseOnNg = 0;
            if (row.settings) row.settings(p);
        };
        // Each row is a station of its own: no NG stop kept from the row before.
        QFile::remove(dir.file(QStringLiteral("ngstop.json")));
        const QByteArray stores = dir.read(QStringLiteral("PARAM.db"));
        if (row.spoil) row.spoil(dir);
        s.build();
        if (HasFatalFailure()) return;
        configure();
        const qint64 t0 = s.clock.now;
        int results0[kCameras], ngs0[kCameras];
        for (int c = 0; c < kCameras; ++c) {
            results0[c] = s.window->productionCounters.totalCount[c];
            ngs0[c] = s.window->productionCounters.ngCount[c];
        }
        auto partHeld = [&](qint64 t) {
            bool partIn = false;
            for (int c = 0; c < kCameras; ++c) partIn = partIn || row.partInMould(c, t);
            bool waived = false;
            for (auto [from, to] : row.letGo) waived = waived || (t >= from && t < to);
            return partIn && !waived;
        };
        // Every output word the station applies, as it applies it (the board takes each one), not
        // only the word a step ends with: a word that frees the clamp for a moment is caught too.
        std::vector<std::pair<qint64, quint32>> freedWithPart;
        int wordsApplied = 0;
        auto watchWords = [&] {
            // The window as the connection's context: the next station's board link is a new one.
            QObject::connect(s.window->controlPort(), &ControlPort::sigIOChange, s.window, [&] {
                ++wordsApplied;
                const qint64 at = s.clock.now - t0;
                if (!s.clampBlocked() && partHeld(at)) freedWithPart.push_back({at, s.window->controlPort()->outputWord()});
            }, Qt::DirectConnection);
        };
        watchWords();
        quint32 inputWord = 0;
        size_t nextInput = 0, nextRestart = 0;
        bool lastBlocked = true;
        std::vector<std::pair<qint64, bool>> timeline;
        for (qint64 t = 0; t <= row.until; t += 10) {
            if (nextRestart < row.restarts.size() && t >= row.restarts[nextRestart]) {
                ++nextRestart;
                s.shutDown();
                s.clock.now = t0 + t;
                s.build();
                if (HasFatalFailure()) return;
                configure();
                watchWords();
                // The board reports its inputs to the new station from idle.
                ioLinkState().setInputsForTest(0);
                inputWord = 0;
            }
            // The cameras deliver a picture every 50 ms, each captured as it is delivered, unless
            // the row holds one up on its way.
            auto deliver = [&](int c, Sight sight, qint64 captured) {
                auto* cam = static_cast<ScriptedCamera*>(s.window->cammerViews[c]->camera());
                cam->queueFrame(sight == Part ? s.part[c] : s.clean[c], t0 + captured);
                cam->waitPublished();
            };
            if (t % 50 == 0)
                for (int c = 0; c < kCameras; ++c) {
                    const Sight sight = row.sight(c, t);
                    if (sight != Nothing) deliver(c, sight, t);
                }
            for (const Row::Late& l : row.late)
                if (l.at == t) deliver(l.camera, l.sight, l.captured);
            s.clock.advanceTo(t0 + t, [&](QTimer* timer) { s.window->fireTimer(timer); });
            if (nextInput < row.inputs.size() && t >= row.inputs[nextInput].first) {
                inputWord = row.inputs[nextInput++].second;
                {
                    ioLinkState().setInputsForTest(inputWord);
                }
                s.window->Run();  // the IO thread's report of a changed input runs a tick at once
            }
            if (row.operatorAt) row.operatorAt(s, t);
            // An output change reports at once too (queued to the window).
            QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
            const bool blocked = s.clampBlocked();
            if (timeline.empty() || blocked != lastBlocked) timeline.push_back({t, blocked});
            lastBlocked = blocked;
            if (partHeld(t)) {
                ASSERT_TRUE(blocked) << "the clamp is free with a part in the mould at " << t << " ms";
            }
            for (auto [at, word] : freedWithPart)
                ADD_FAILURE() << "output word 0x" << std::hex << word << std::dec << " freed the clamp with a part in the mould at "
                              << at << " ms";
            freedWithPart.clear();
        }
        EXPECT_GT(wordsApplied, 0) << "no output word seen";
        if (row.freedAtEnd) EXPECT_FALSE(s.clampBlocked()) << "a clean mould is freed";
        else EXPECT_TRUE(s.clampBlocked());
        QString line;
        for (auto [t, b] : timeline) line += QStringLiteral(" %1:%2").arg(t).arg(b ? "blocked" : "free");
        RecordProperty("timeline", line.toStdString());
        std::printf("%-78s%s\n", row.name, qPrintable(line));
        // The passes ran ahead of other programs only while they lasted (no IO thread here).
        int realTime = 0;
        for (const QString& tid : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            const int policy = sched_getscheduler(tid.toInt());
            realTime += policy == SCHED_FIFO || policy == SCHED_RR;
        }
        EXPECT_EQ(realTime, 0) << row.name << ": a thread that ran a pass kept a real-time priority";
        if (row.counted) {
            int results[kCameras], ngs[kCameras];
            for (int c = 0; c < kCameras; ++c) {
                results[c] = s.window->productionCounters.totalCount[c] - results0[c];
                ngs[c] = s.window->productionCounters.ngCount[c] - ngs0[c];
            }
            row.counted(results, ngs);
        }
        s.shutDown();
        if (row.spoil) {
            ASSERT_TRUE(dir.write(QStringLiteral("PARAM.db"), stores));
        }
    }

    TempWorkDir dir{true};
    FakeShellRunner shell;
    ScriptedDialogs dialogs;
    QByteArray clean[kCameras], part[kCameras];
};

// Moulding cycles: input 0 rises at each start (the mould is open), falls 300 ms later.
std::vector<std::pair<qint64, quint32>> cycles(std::initializer_list<qint64> starts, quint32 extra = 0)
{
    std::vector<std::pair<qint64, quint32>> v;
    for (qint64 s : starts) {
        v.push_back({s, 1u | extra});
        v.push_back({s + 300, extra});
    }
    return v;
}

auto cameraDuring(int cam, qint64 from, qint64 to)
{
    return [cam, from, to](int c, qint64 t) { return c == cam && t >= from && t < to; };
}
std::function<Sight(int, qint64)> sees(std::function<bool(int, qint64)> part)
{
    return [part](int c, qint64 t) { return part(c, t) ? Part : Clean; };
}

Row make(const char* name, std::function<Sight(int, qint64)> sight, std::function<bool(int, qint64)> part,
         std::vector<std::pair<qint64, quint32>> inputs, bool freedAtEnd = false, qint64 until = 8000)
{
    Row r;
    r.name = name;
    r.sight = std::move(sight);
    r.partInMould = std::move(part);
    r.inputs = std::move(inputs);
    r.freedAtEnd = freedAtEnd;
    r.until = until;
    return r;
}

// The operator's "Don't Detect" for camera `cam` of the present NG stop.
void dontDetect(Station& s, int cam)
{
    ASSERT_TRUE(s.window->runCycle().inAlarmStop());
    s.window->drawRoiWidget->setCameraIndex(cam);
    s.dialogs->queueAnswers({1});
    s.window->drawRoiWidget->SlotNoCheckCur();
}

// The operator's alarm decision `decide` ("Don't Detect", "Add As Temp") for camera `cam` of the
// present NG stop, its question answered YES; true when the page refused it for want of a safety
// door opened since the stop began.
bool decideWithDoorSwitch(Station& s, int cam, void (DrawROIWidget::*decide)())
{
    EXPECT_TRUE(s.window->runCycle().inAlarmStop());
    s.window->drawRoiWidget->setCameraIndex(cam);
    const QString openTheDoor = LanguageTable[195 * kLanguageCount + languageIndex];
    const int shown = s.dialogs->messages.size();
    s.dialogs->queueAnswers({1});
    (s.window->drawRoiWidget->*decide)();
    s.dialogs->dropAnswers();
    return s.dialogs->messages.mid(shown).contains(openTheDoor);
}

TEST_F(Hazards, Table)
{
    const auto none = [](int, qint64) { return false; };
    std::vector<Row> rows;
    rows.push_back(make("clean mould, two cycles", sees(none), none, cycles({200, 3000}), true, 6000));
    for (int cam = 0; cam < kCameras; ++cam) {
        rows.push_back(make(cam == 0 ? "part on camera 1 from the cycle start" : "part on camera 2 from the cycle start",
                            sees(cameraDuring(cam, 3000, 99999)), cameraDuring(cam, 3000, 99999), cycles({200, 3000})));
        rows.push_back(make(cam == 0 ? "part on camera 1 only at the Mold pass" : "part on camera 2 only at the Mold pass",
                            sees(cameraDuring(cam, 3700, 99999)), cameraDuring(cam, 3700, 99999), cycles({200, 3000})));
    }
    // Case 1: once "Don't Detect" for camera 2, its next alarm is not lifted by the door without a
    // look. A clean first cycle, then both alarms on the Mold pass: the part appears after the Prod
    // pass judged the mould.
    {
        const auto part = [](int c, qint64 t) { return c == 1 && ((t >= 3700 && t < 5500) || t >= 6700); };
        Row r = make("Don't Detect once, then the door on the next alarm", sees(part), part,
                     {{200, 1}, {500, 0}, {3000, 1}, {3300, 0}, {6000, 1}, {6300, 0}, {8500, 2}, {8800, 0}}, false,
                     9500);
        r.operatorAt = [](Station& s, qint64 t) {
            if (t == 4500) dontDetect(s, 1);
        };
        r.letGo = {{4500, 6000}};
        rows.push_back(r);
    }
    // Case 2: camera 2 stops sending; a part sits where only it would see.
    {
        Row r = make("camera 2 stops sending before the cycle, a part only it would see",
                     [](int c, qint64 t) { return c == 1 && t >= 2500 ? Nothing : Clean; },
                     [](int c, qint64 t) { return c == 1 && t >= 3000; }, cycles({200, 3000}));
        // The screen agrees with the cycle: camera 2's view is marked NG for want of a picture,
        // though the engine's last verdict on its old, clean picture was OK.
        r.operatorAt = [](Station& s, qint64 t) {
            if (t != 6000) return;
            ASSERT_TRUE(s.window->runCycle().inAlarmStop());
            ViewPaintState shown;
            s.window->fillPaintState(shown);
            EXPECT_EQ(int(shown.verdict[1]), int(CameraVerdict::NoPicture)) << "camera 2's view";
            EXPECT_EQ(int(shown.verdict[0]), int(CameraVerdict::Ok)) << "camera 1's view";
        };
        rows.push_back(r);
    }
    rows.push_back(make("camera 2 stops sending during the Mold delay, then a part only it would see",
                        [](int c, qint64 t) { return c == 1 && t >= 3400 ? Nothing : Clean; },
                        [](int c, qint64 t) { return c == 1 && t >= 3500; }, cycles({200, 3000})));
    // Its last clean picture, taken before the Mold pass fell due (at 4000), reaches the station
    // just after: the pass must not judge it, however new its arrival.
    {
        Row r = make("camera 2's last picture, taken before the Mold pass, arrives after it",
                     [](int c, qint64 t) { return c == 1 && t >= 3450 ? Nothing : Clean; },
                     [](int c, qint64 t) { return c == 1 && t >= 3500; }, cycles({200, 3000}));
        r.late = {{1, 4020, 3440, Clean}};
        rows.push_back(r);
    }
    // Killed as the mould opens: the picture it sent just before comes after the edge.
    {
        Row r = make("camera 2's last picture, taken before the mould opened, arrives after the edge",
                     [](int c, qint64 t) { return c == 1 && t >= 2990 ? Nothing : Clean; },
                     [](int c, qint64 t) { return c == 1 && t >= 3000; }, cycles({200, 3000}));
        r.late = {{1, 3010, 2985, Clean}, {1, 4010, 2988, Clean}};
        rows.push_back(r);
    }
    // Case 3: restarted in the NG stop with the part still there; the clamp stays blocked until the
    // part is gone and the door's re-check saw the mould clean.
    {
        Row r = make("restart during the NG stop", sees(cameraDuring(1, 200, 5000)), cameraDuring(1, 200, 5000),
                     {{200, 1}, {500, 0}, {4000, 2}, {4300, 0}, {5500, 2}, {5800, 0}}, true, 7000);
        r.restarts = {2500};
        rows.push_back(r);
    }
    // Restarted in the Mold pass's NG stop with every camera delivering at once; the door's re-check
    // still sees the part, and the operator lets the mould go ("Don't Detect"). No cycle can come
    // (the machine waits for the clamp), and the door's input starts no pass, so the station looks
    // at once: the part is still there, the alarm comes back. Taken out, the door's re-check frees
    // the clean mould.
    {
        Row r = make("restart in the NG stop, door, then Don't Detect", sees(cameraDuring(1, 1000, 5000)),
                     cameraDuring(1, 1000, 5000), {{200, 1}, {500, 0}, {2700, 2}, {3000, 0}, {5500, 2}, {5800, 0}},
                     true, 7000);
        r.restarts = {2500};
        r.operatorAt = [](Station& s, qint64 t) {
            if (t == 3300) dontDetect(s, 1);
            if (t == 3800) {
                EXPECT_TRUE(s.window->runCycle().inAlarmStop()) << "the look found the part again";
            }
        };
        rows.push_back(r);
    }
    // The same with the part already gone when the operator lets it go: the look frees the clamp
    // without a machine cycle.
    {
        Row r = make("restart in the NG stop, part gone, Don't Detect: the look frees the clamp",
                     sees(cameraDuring(1, 1000, 2800)), cameraDuring(1, 1000, 2800), {{200, 1}, {500, 0}}, true, 4500);
        r.restarts = {2500};
        r.operatorAt = [](Station& s, qint64 t) {
            if (t == 3000) dontDetect(s, 1);
        };
        rows.push_back(r);
    }
    // "Re-detected" judges the picture whose time it checks. The Mold pass stops on camera 1's
    // part; its last picture before the operator's tap is a clean one taken before the part came
    // (it arrived late), and a new one, the part still there, lands just before the tap. Judging
    // the old one and dating the new one freed the clamp on the part.
    {
        Row r = make("re-detection: an old clean picture shown, a new one with the part waiting",
                     sees(cameraDuring(0, 3700, 99999)), cameraDuring(0, 3700, 99999), cycles({200, 3000}));
        r.operatorAt = [](Station& s, qint64 t) {
            if (t != 5000) return;
            ASSERT_TRUE(s.window->runCycle().inAlarmStop());
            auto* cam = static_cast<ScriptedCamera*>(s.window->cammerViews[0]->camera());
            cam->queueFrame(s.clean[0], s.clock.now - 4000);
            cam->waitPublished();
            s.window->Run();  // a tick takes it: the view shows it
            cam->queueFrame(s.part[0], s.clock.now);
            cam->waitPublished();
            s.window->drawRoiWidget->SlotReCheck();
        };
        rows.push_back(r);
    }
    // Re-check counts: a part that falls out before the re-check, with 2 re-checks and with none.
    {
        Row r = make("re-check count 2, the part falls out before the re-check", sees(cameraDuring(0, 3700, 4150)),
                     cameraDuring(0, 3700, 4150), cycles({200, 3000}), true, 6000);
        r.settings = [](SystemParams& p) { p.redetectTimes = 2; };
        rows.push_back(r);
    }
    rows.push_back(make("re-check count 0, the part falls out: the alarm stays", sees(cameraDuring(0, 3700, 4150)),
                        cameraDuring(0, 3700, 4150), cycles({200, 3000})));
    // The mould opens again inside the Mold delay (a bouncing signal): that opening waits for the
    // delay and starts its own cycle, whose Mold pass frees the clean mould.
    rows.push_back(make("an opening during the Mold delay", sees(none), none,
                        {{200, 1}, {400, 0}, {600, 1}, {800, 0}, {3000, 1}, {3300, 0}}, true, 6000));
    // The board unplugged mid-cycle: its link starts a new epoch twice, its inputs idle meanwhile.
    {
        Row r = make("board unplugged mid-cycle, part at the Mold pass", sees(cameraDuring(0, 3600, 99999)),
                     cameraDuring(0, 3600, 99999), {{200, 1}, {500, 0}, {3000, 1}, {3200, 0}, {3500, 0}});
        r.operatorAt = [](Station&, qint64 t) {
            if (t == 3150 || t == 3900) ioLinkState().outageForTest();
        };
        rows.push_back(r);
    }
    // The safety door after an alarm: with the part still there, then after it is taken out.
    rows.push_back(make("safety door after the alarm, without and then with a clean re-check",
                        sees(cameraDuring(0, 3000, 6000)), cameraDuring(0, 3000, 6000),
                        {{200, 1}, {500, 0}, {3000, 1}, {3300, 0}, {5000, 2}, {5300, 0}, {6500, 2}, {6800, 0}}, true,
                        7500));
    // Camera 2's ROI set cannot be read: it has nothing to judge with. The look at start-up is NG
    // (the alarm stop), no pass of it counts as OK, and the part only it would see is never let
    // through.
    {
        Row r = make("camera 2's ROI table missing, a part only it would see", sees(cameraDuring(1, 3000, 99999)),
                     cameraDuring(1, 3000, 99999), cycles({200, 3000}));
        r.spoil = [](TempWorkDir& d) { ASSERT_EQ(sqliteRun(d.file(QStringLiteral("PARAM.db")), QStringLiteral("drop table cammer1")), 0); };
        r.operatorAt = [](Station& s, qint64 t) {
            if (t == 150) {
                EXPECT_TRUE(s.window->runCycle().inAlarmStop()) << "the look without ROIs freed the mould of its alarm";
            }
        };
        r.counted = [](const int* results, const int* ngs) {
            EXPECT_EQ(ngs[1], results[1]) << "a pass without ROIs counted as OK";
        };
        rows.push_back(r);
    }
    // The door switch: the operator may lift the alarm only after the safety door was opened since
    // the stop began (the machine's door input falls). Camera 2 sees a part at the Mold pass; the
    // door stays closed through the cycle, the part is taken out while the door is open, and the
    // operator's decision then lets the clean mould go (the look that follows frees it).
    const auto doorSwitch = [](SystemParams& p) { p.safetyDoorLiftsAlarm = 1; };
    const struct {
        const char* name;
        void (DrawROIWidget::*decide)();
    } decisions[] = {{"door switch on: Don't Detect refused before the door opened, lifts after", &DrawROIWidget::SlotNoCheckCur},
                     {"door switch on: Add As Temp refused before the door opened, lifts after", &DrawROIWidget::SlotAddTemp}};
    for (const auto& d : decisions) {
        const auto part = [](int c, qint64 t) { return c == 1 && t >= 3700 && t < 5100; };
        Row r = make(d.name, sees(part), part,
                     {{200, 3}, {500, 2}, {3000, 3}, {3300, 2}, {5000, 0}}, true, 6500);
        r.settings = doorSwitch;
        // Room for the alarm frame as a second template (the template slots are sized at start).
        r.spoil = [](TempWorkDir& dir) {
            ASSERT_EQ(sqliteRun(dir.file(QStringLiteral("PARAM.db")),
                                QStringLiteral("update sysparam set value='0 3 3 5 5 0 0 0 0 0 0 0 1 0 40 0 0 0' where name='system2'")),
                      0);
        };
        r.operatorAt = [decide = d.decide](Station& s, qint64 t) {
            if (t == 4500) {
                EXPECT_TRUE(decideWithDoorSwitch(s, 1, decide)) << "the alarm was lifted without the door opened";
                EXPECT_TRUE(s.window->runCycle().inAlarmStop());
            }
            if (t == 5200) {
                EXPECT_FALSE(decideWithDoorSwitch(s, 1, decide)) << "refused after the door was opened";
            }
            // The decision's re-detection judges a picture taken after it.
            if (t == 5500) {
                EXPECT_FALSE(s.window->runCycle().inAlarmStop())
                    << "the decision after the door was opened kept the stop; shown: "
                    << s.dialogs->messages.join(QStringLiteral(" | ")).toStdString();
            }
        };
        rows.push_back(r);
    }
    // A door opened earlier in the cycle, before the Mold pass found the part, does not count.
    {
        const auto part = [](int c, qint64 t) { return c == 1 && t >= 3700; };
        Row r = make("door switch on: a door opened before the stop does not lift it", sees(part), part,
                     {{200, 3}, {500, 2}, {3000, 3}, {3300, 2}, {3400, 0}, {3500, 2}}, false, 5500);
        r.settings = doorSwitch;
        r.operatorAt = [](Station& s, qint64 t) {
            if (t != 4500) return;
            EXPECT_TRUE(decideWithDoorSwitch(s, 1, &DrawROIWidget::SlotNoCheckCur))
                << "the door opened before the stop lifted the alarm";
            EXPECT_TRUE(s.window->runCycle().inAlarmStop());
        };
        rows.push_back(r);
    }
    for (const Row& row : rows) {
        run(row);
        if (HasFatalFailure()) return;
    }
}

} // namespace
