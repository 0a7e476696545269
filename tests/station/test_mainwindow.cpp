// What building the main window leaves behind: one view per opened camera (at most 8, no gaps),
// the simulated fallback, the timers of the table, the folder tree, the start-up record row, the
// image writer running, and no restart.
#include "app/languagetable.h"
#include "app/stationport.h"
#include "app/systemparams.h"
#include "camera/cameraregistry.h"
#include "station/mojuwizard.h"
#include "station/runcycle.h"
#include "station/controlport.h"
#include "camera/tav/handlemanager.h"
#include "camera/tav/mytavcamera.h"
#include "tests/camera/tavtestutil.h"
#include "tests/support/scriptedcamera.h"
#include "tests/support/eventwait.h"
#include "tests/support/sqlitecli.h"
#include "tests/support/teststation.h"
#include "tools/ioboard/simioboard.h"
#include "view/cammerwidget.h"
#include "view/savefialimagethread.h"
#include "widgets/messageboxes.h"
#include "widgets/valuewidgets.h"
#include "platform/stationclock.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTimer>
#include <QElapsedTimer>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <thread>

// Readable failure messages for texts.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace {

class MainWindow : public StationTest {
protected:
    void SetUp() override { fillLanguageTable(); }
    QStringList viewNames() const
    {
        QStringList names;
        for (CammerWidget* v : window->cammerViews) names << (v ? QString::fromLatin1(v->deviceName) : QString("-"));
        return names;
    }

};

TEST_F(MainWindow, MoreThanEightCamerasGiveEightViews)
{
    QList<QByteArray> serials;
    for (int i = 0; i < 10; ++i) serials << "SN-" + QByteArray::number(i);
    stationtest::useScriptedCameras(serials);
    buildWindow();
    EXPECT_EQ(stationPort().cameraCount(), 8);
    EXPECT_EQ(viewNames(), QStringList({"SN-0", "SN-1", "SN-2", "SN-3", "SN-4", "SN-5", "SN-6", "SN-7"}));
    EXPECT_FALSE(window->usingSimulatedCamera);
    EXPECT_EQ(window->selectedView, 8) << "two or more cameras: all views in a grid";
}

TEST_F(MainWindow, ACameraThatDoesNotOpenLeavesNoGap)
{
    stationtest::useScriptedCameras({"SN-0", "SN-1", "SN-2", "SN-3"}, {"SN-1"});
    buildWindow();
    EXPECT_EQ(stationPort().cameraCount(), 3);
    EXPECT_EQ(viewNames(), QStringList({"SN-0", "SN-2", "SN-3", "-", "-", "-", "-", "-"}));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(window->cammerViews[i]->cameraIndex, i);
}

TEST_F(MainWindow, ConstructionLeavesTimersFoldersRecordAndWriterBehind)
{
    stationtest::useScriptedCameras({"SN-A", "SN-B"});
    // A package download that a kill cut short left its partial file in the installation.
    dir.write(".incoming-newupdate.tar.gz.Zq3k9P", "half a package");
    dir.write(".incoming-notes.txt", "not the station's");
    dir.write("newupdate.tar.gz", "the pending package");
    buildWindow();
    EXPECT_FALSE(QFile::exists(dir.file(".incoming-newupdate.tar.gz.Zq3k9P")));
    EXPECT_EQ(dir.read(".incoming-notes.txt"), QByteArray("not the station's"));
    EXPECT_EQ(dir.read("newupdate.tar.gz"), QByteArray("the pending package"));
    ASSERT_EQ(stationPort().cameraCount(), 2);

    // slot, interval, running after construction
    const struct {
        const char* slot;
        int interval;
        bool active;
    } table[] = {
        {"Run", 5, true},           {"TimerTempe", 600000, true}, {"TimerTempe1", 10000, true},
        {"CheckTemp", 5000, true},  {"SlotCheckDate", 60000, true}, {"SlotFPS", 1000, true},
        {"TimerLogout", 0, false},  {"InCheck", 0, false},        {"TimerShow", 0, false},
        {"OutTimerOutNG", 0, false}, {"SlotResetAlarm", 0, false}, {"SlotTimerDelayOutput3", 0, false},
        {"MTimerScale", 0, false},  {"TSClibrate", 0, false},      {"SlotDrawHint", 0, false},
        {"TimerLCD", 0, false},
    };
    for (const auto& row : table) {
        QTimer* t = window->timer(row.slot);
        ASSERT_NE(t, nullptr) << row.slot;
        EXPECT_EQ(t->isActive(), row.active) << row.slot;
        if (row.interval) {
            EXPECT_EQ(t->interval(), row.interval) << row.slot;
        }
        EXPECT_EQ(t->isSingleShot(), QString(row.slot) == "Run") << row.slot;
    }
    for (int i = 0; i < 8; ++i) {
        EXPECT_FALSE(window->debounceTimers[i]->isActive());
        EXPECT_FALSE(window->passTimers[i]->isActive());
    }

    for (int c = 1; c <= 2; ++c) {
        for (int p = 1; p <= 8; ++p) {
            for (const QString& folder : {QString("alarmimage/camera%1/detect%2/OK").arg(c).arg(p),
                                          QString("alarmimage/camera%1/detect%2/NG").arg(c).arg(p),
                                          QString("cammer%1%2").arg(c).arg(p), QString("originalimage/cammer%1%2").arg(c).arg(p)})
                EXPECT_TRUE(QDir(dir.file(folder)).exists()) << folder.toStdString();
        }
    }
    EXPECT_FALSE(QDir(dir.file("alarmimage/camera3")).exists());
    EXPECT_TRUE(QDir(dir.file("RECORD")).exists());
    EXPECT_TRUE(QDir(dir.file("ResStatistics")).exists());
    EXPECT_EQ(dir.read("time.txt"), QDate::currentDate().toString("yyyy-MM-dd").toLatin1());
    // The first good start keeps a last-good settings store: a damaged one later comes back from
    // it, not from the factory copy.
    EXPECT_EQ(sqlite(dir.file("PARAM.db.lastgood"), "select value from sysparam where name='system7'"),
              sqlite(dir.file("PARAM.db"), "select value from sysparam where name='system7'"));

    const QString ready = LanguageTable[150 * kLanguageCount + languageIndex].arg(2);
    EXPECT_EQ(sqlite(dir.file("RECORD.db"), "select remarks from RECORD"), ready);

    ASSERT_NE(window->saveFailImageThread, nullptr);
    EXPECT_TRUE(window->saveFailImageThread->isRunning());
    EXPECT_FALSE(shell.commands().join(' ').contains("reboot")) << shell.commands().join(" | ").toStdString();
}

TEST_F(MainWindow, WithoutCamerasTheSimulatedOnesTakeOverAndTheOperatorIsAskedAboutTheSerials)
{
    stationtest::useScriptedCameras({});
    buildWindow();
    EXPECT_TRUE(window->usingSimulatedCamera);
    EXPECT_EQ(int(stationPort().noCameraFound()), 1);
    EXPECT_GE(stationPort().cameraCount(), 1);
    ASSERT_EQ(dialogs.questions.size(), 1);
    EXPECT_EQ(dialogs.questions[0], LanguageTable[134 * kLanguageCount + languageIndex]);
    EXPECT_EQ(window->firstCameraPluginId, QString::fromLatin1(kSimulateCameraId));
}

// The logo menu reaches the run control by slot name; each debounce expiry latches its input once.
TEST_F(MainWindow, RunControlSlotsByNameAndOneLatchPerDebounceExpiry)
{
    stationtest::useScriptedCameras({"SN-A"});
    buildWindow();
    RunCycle& cycle = window->runCycle();
    EXPECT_EQ(cycle.runState(), RunCycle::RunState::Detecting) << "the station starts detecting";

    window->debounceTimers[2]->start(0);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(cycle.latches(2), 1) << "one connection per debounce timer";

    auto rows = [&] { return sqlite(dir.file("RECORD.db"), "select remarks from RECORD").split('\n'); };
    auto text = [](int row) { return LanguageTable[row * kLanguageCount + languageIndex]; };
    dialogs.queueAnswers({1});
    ASSERT_TRUE(QMetaObject::invokeMethod(window, "SlotStartStop"));
    EXPECT_EQ(cycle.runState(), RunCycle::RunState::Stopped);
    EXPECT_EQ(rows().last(), text(141));
    EXPECT_EQ(dialogs.questions.last(), text(140));
    ASSERT_TRUE(QMetaObject::invokeMethod(window, "SlotStartStop"));
    EXPECT_EQ(cycle.runState(), RunCycle::RunState::Detecting);
    EXPECT_EQ(rows().last(), text(142));

    dialogs.queueAnswers({1});
    ASSERT_TRUE(QMetaObject::invokeMethod(window, "SlotReTrain"));
    EXPECT_EQ(cycle.runState(), RunCycle::RunState::Resampling);
    EXPECT_TRUE(rows().contains(text(139)));
    EXPECT_TRUE(cycle.retrainPending(0, 1));

    ASSERT_TRUE(QMetaObject::invokeMethod(window, "SlotManualTrig1"));
    EXPECT_EQ(cycle.manualPassPending(), 1);
}

}  // namespace

namespace {

QString row(int r) { return LanguageTable[r * kLanguageCount + languageIndex]; }

bool clampBlocked() { return mainWindow && mainWindow->controlPort() && (mainWindow->controlPort()->outputWord() & 1u); }

}  // namespace

// A camera this station had (its serial saved for position 2) is off at start: its view keeps the
// place and counts as lost, the clamp stays blocked with the camera-lost message, and when the
// camera comes back the view is made whole and the station goes on with it.
TEST_F(MainWindow, ACameraOffAtStartKeepsItsPlaceBlocksTheClampAndIsTakenWhenItComesBack)
{
    sqlite(dir.file("SN.db"), "update sysparam set value='SN-CAM-0001' where name='serialNB0';"
                              "update sysparam set value='SN-CAM-0002' where name='serialNB1';");
    stationtest::useScriptedCameras({"SN-CAM-0001"}, {"SN-CAM-0002"});
    QElapsedTimer sinceStart;
    sinceStart.start();
    buildWindow();
    ASSERT_EQ(stationPort().cameraCount(), 2);
    EXPECT_EQ(viewNames().mid(0, 2), QStringList({"SN-CAM-0001", "SN-CAM-0002"}));
    CammerWidget* absent = window->cammerViews[1];
    EXPECT_TRUE(absent->awaitingCamera());
    EXPECT_FALSE(absent->control.cameraAlive);
    EXPECT_EQ(dialogs.questions.value(0), row(360)) << "the operator is still asked about the changed count";

    ASSERT_TRUE(processEventsUntil([&] { return dialogs.messages.contains(row(39)); }, 10000));
    const qint64 lostShownMs = sinceStart.elapsed();
    EXPECT_TRUE(clampBlocked());
    // Whatever asks for the clamp meanwhile, the next tick blocks it again.
    mainWindow->controlPort()->setOutput(0, false);
    mainWindow->controlPort()->applyOutputs();
    ASSERT_TRUE(processEventsUntil([] { return clampBlocked(); }, 5000));
    std::printf("camera-lost message %lld ms after the start of construction\n", static_cast<long long>(lostShownMs));

    auto* camera = static_cast<ScriptedCamera*>(absent->camera());
    camera->opens = true;
    QElapsedTimer back;
    back.start();
    ASSERT_TRUE(processEventsUntil([&] { return absent->isOpened() && absent->control.cameraAlive; }, 10000));
    std::printf("camera taken %lld ms after it came back\n", static_cast<long long>(back.elapsed()));
    EXPECT_FALSE(absent->awaitingCamera());
    EXPECT_EQ(absent->imageWidth, 64);
    ASSERT_NE(absent->roiSet, nullptr);
    EXPECT_TRUE(absent->roiLoadFault.isEmpty());
    EXPECT_TRUE(camera->calls.contains("reconnectCamera"));
    // Back and alive: the cycle's camera wait ends (its message goes).
    ASSERT_TRUE(processEventsUntil([] { return !warnBox || !warnBox->isVisible() || warnBox->text() != row(39); }, 5000));
}

namespace {

// Whether a box on the screen shows `text`, whichever box it is.
bool noticeShown(const QString& text)
{
    for (QWidget* w : QApplication::allWidgets()) {
        auto* box = qobject_cast<WarnBox*>(w);
        if (box && box->isVisible() && box->text() == text) return true;
    }
    return false;
}

}  // namespace

// A store file the station cannot keep ("count.txt" with a folder in its place, the statistics on
// a full disk): the operator is told once per file, in a notice of its own over every screen that
// names every file not kept, and the operation record gets one row per file. A file kept again
// leaves the list, and a new failure of it is told again.
TEST_F(MainWindow, AStoreThatCannotBeKeptIsToldOnceOnTopAndRecorded)
{
    stationtest::useScriptedCameras({"SN-A"});
    buildWindow();
    languageIndex = kLangEnglish;
    const QString notice = row(621);
    auto rows = [&](const char* file) {
        return sqlite(dir.file("RECORD.db"), QStringLiteral("select count(*) from RECORD where remarks like '%%1 (%'").arg(file));
    };
    QFile::remove(dir.file("count.txt"));
    ASSERT_TRUE(QDir().mkpath(dir.file("count.txt")));
    for (int i = 0; i < 3; ++i) window->CountWrite();
    ASSERT_TRUE(processEventsUntil([&] { return noticeShown(notice.arg("count.txt")); }, 5000));
    ASSERT_NE(window->storeFaultBox, nullptr);
    EXPECT_TRUE(window->storeFaultBox->windowFlags() & Qt::WindowStaysOnTopHint) << "under the screens opened later";
    EXPECT_TRUE(window->storeFaultBox->isWindow());
    ASSERT_TRUE(processEventsUntil([&] { return rows("count.txt") == "1"; }, 5000)) << rows("count.txt").toStdString();
    EXPECT_TRUE(sqlite(dir.file("RECORD.db"), "select remarks from RECORD where remarks like '%count.txt%'").contains("Is a directory"));

    stationPort().storeFault("ResStatistics.db", "database or disk is full");
    ASSERT_TRUE(processEventsUntil([&] { return noticeShown(notice.arg("count.txt, ResStatistics.db")); }, 5000));
    ASSERT_TRUE(processEventsUntil([&] { return rows("ResStatistics.db") == "1"; }, 5000));
    window->CountWrite();
    QCoreApplication::processEvents();
    EXPECT_EQ(rows("count.txt"), "1") << "told again while the fault lasts";

    ASSERT_TRUE(QDir().rmdir(dir.file("count.txt")));
    window->CountWrite();
    EXPECT_EQ(window->unkeptFiles, QStringList{"ResStatistics.db"});
    EXPECT_TRUE(dir.read("count.txt").startsWith("0 0 "));
    // Mended: the notice stayed as it was after a file was kept again. It names what is left.
    EXPECT_TRUE(noticeShown(notice.arg("ResStatistics.db")));
    ASSERT_TRUE(QDir().mkpath(dir.file("count.txt.writing")));  // fails again, another way
    window->CountWrite();
    ASSERT_TRUE(processEventsUntil([&] { return rows("count.txt") == "2"; }, 5000));
    QDir().rmdir(dir.file("count.txt.writing"));
    window->CountWrite();
    // Kept again, as told from another thread: the window's thread takes it, and with the last
    // file the notice goes.
    std::thread([] { stationPort().storeFault("ResStatistics.db", QString()); }).join();
    ASSERT_TRUE(processEventsUntil([&] { return window->unkeptFiles.isEmpty(); }, loadScaledMs(5000)));
    EXPECT_FALSE(window->storeFaultBox->isVisible()) << "the notice stays with every file kept";

    // A record row the record could not take (another process holds it) is written with the next
    // cycle's counters, not a minute later at the daily check.
    SqliteLockHolder holder;
    ASSERT_TRUE(holder.take(dir.file("RECORD.db")));
    window->InsertRecord("held while the record was locked");
    EXPECT_EQ(window->record.heldRows(), 1);
    ASSERT_TRUE(holder.release());
    window->CountWrite();
    EXPECT_EQ(window->record.heldRows(), 0);
    EXPECT_EQ(sqlite(dir.file("RECORD.db"), "select count(*) from RECORD where remarks = 'held while the record was locked'"), "1");
}

// The IO board unplugged while a camera is missing: the board's notice waits for the operator's
// Confirm. The cycle's camera-lost notice, put back every tick, never covers it, and the camera
// coming back takes only its own notice away.
TEST_F(MainWindow, TheBoardNoticeOutlastsTheCameraLostNoticeAndTheCameraComingBack)
{
    const QByteArray oldPrefix = qgetenv("MOLDEYE_SERIAL_PREFIX");
    struct RestorePrefix {
        QByteArray value;
        ~RestorePrefix() { qputenv("MOLDEYE_SERIAL_PREFIX", value); }
    } restorePrefix{oldPrefix};
    SimIoBoard board(dir.file("ttyS0"));
    ASSERT_TRUE(board.plug());
    qputenv("MOLDEYE_SERIAL_PREFIX", dir.file("ttyS").toLocal8Bit());
    sqlite(dir.file("SN.db"), "update sysparam set value='SN-CAM-0001' where name='serialNB0';"
                              "update sysparam set value='SN-CAM-0002' where name='serialNB1';");
    stationtest::useScriptedCameras({"SN-CAM-0001"}, {"SN-CAM-0002"});
    buildWindow();
    ASSERT_EQ(stationPort().cameraCount(), 2);
    RunningIoThread io(mainWindow);
    ASSERT_TRUE(processEventsUntil([&] { return board.count(2) > 3; }, 10000)) << "the board is not polled";
    ASSERT_TRUE(processEventsUntil([&] { return noticeShown(row(39)); }, 10000));

    board.unplug();
    ASSERT_TRUE(processEventsUntil([&] { return noticeShown(row(40)); }, 10000)) << "the board's loss is not told";
    // Several of the cycle's 500 ms ticks, each of which puts its camera-lost text back.
    bool covered = false;
    const int before = int(dialogs.messages.count(row(39)));
    ASSERT_TRUE(processEventsUntil([&] {
        covered = covered || !noticeShown(row(40));
        return dialogs.messages.count(row(39)) >= before + 4;
    }, 15000)) << "the cycle no longer shows the camera-lost notice";
    EXPECT_FALSE(covered) << "the camera-lost notice took the board's place";
    EXPECT_TRUE(noticeShown(row(39))) << "the camera is still missing";
    EXPECT_TRUE(clampBlocked());

    auto* camera = static_cast<ScriptedCamera*>(window->cammerViews[1]->camera());
    camera->opens = true;
    ASSERT_TRUE(processEventsUntil([&] {
        covered = covered || !noticeShown(row(40));
        return !window->runCycle().holdReason().contains("lost") && !noticeShown(row(39));
    }, 15000)) << window->runCycle().holdReason().toStdString();
    EXPECT_FALSE(covered);
    EXPECT_TRUE(noticeShown(row(40))) << "the camera coming back took the board's notice away";

    // Only the operator's Confirm takes it.
    ASSERT_NE(window->boardLostBox, nullptr);
    window->boardLostBox->confirmButton()->click();
    EXPECT_FALSE(noticeShown(row(40)));
}

// A camera lost while running: the watchdog's own second blocks the clamp and shows the message at
// once, before any run tick; the camera is found again when it answers.
TEST_F(MainWindow, ACameraLostLaterBlocksTheClampFromTheWatchdogAndComesBack)
{
    stationtest::useScriptedCameras({"SN-A", "SN-B"});
    buildWindow();
    ASSERT_EQ(stationPort().cameraCount(), 2);
    window->runTimer->stop();
    CammerWidget* view = window->cammerViews[1];
    auto* camera = static_cast<ScriptedCamera*>(view->camera());
    // The watchdog judges a second of pictures: each tick here comes a second after the last.
    const qint64 start = stationClock::nowMs();
    qint64 seconds = 0;
    stationClock::setSource([&] { return start + seconds * 1000; });
    struct ClockBack {
        ~ClockBack() { stationClock::setSource({}); }
    } clockBack;
    auto secondLater = [&] {
        ++seconds;
        view->TimerFPS();
    };
    secondLater();  // takes the frames counted so far
    mainWindow->controlPort()->setOutput(0, false);
    mainWindow->controlPort()->applyOutputs();
    ASSERT_FALSE(clampBlocked());
    dialogs.messages.clear();

    camera->online = false;
    camera->reconnectSucceeds = false;
    secondLater();
    EXPECT_FALSE(view->control.cameraAlive);
    EXPECT_TRUE(clampBlocked()) << "blocked by the watchdog itself";
    EXPECT_EQ(dialogs.messages.value(0), row(39));

    camera->reconnectSucceeds = true;
    camera->online = true;
    secondLater();
    EXPECT_TRUE(view->control.cameraAlive);
    // Back, but what the mould looked like meanwhile is unknown: a clean Mold pass frees it.
    EXPECT_TRUE(window->runCycle().clampHeld());
    EXPECT_TRUE(clampBlocked());
}

// Network cameras that fail while the station constructs: they answer until the station stops
// their pictures at the end of its construction; from then on the control port swallows every
// request and the picture port never sends a picture. The views' watchdog runs inside the
// waiting "play" request and releases the very camera whose request waits. The station must come
// up, hold the clamp and show the cameras as lost.
TEST_F(MainWindow, NetworkCamerasThatFailWhileTheStationConstructsLeaveItUpAndBlocked)
{
    SimTavCamera a{"127.0.0.2"};
    SimTavCamera b{"127.0.0.3"};
    ASSERT_TRUE(a.start());
    ASSERT_TRUE(b.start());
    for (SimTavCamera* cam : {&a, &b}) {
        cam->pictures.faults.drop = true;  // the picture link comes up, no picture ever comes
        QObject::connect(&cam->control, &SimNetCamera::sigRequestSeen, &cam->control, [cam](const CTask_FormData& r) {
            const QJsonObject body = r.body.value(QStringLiteral("body")).value<QJsonObject>();
            if (body.contains(QStringLiteral("play")) && body.value(QStringLiteral("play")).toInt() == 0)
                cam->control.faults.drop = true;
        });
    }
    resetTavSdk();
    TavDiscoveryHooks hooks;
    hooks.discover = [] { return QMap<QByteArray, QByteArray>{{"TAV-FAIL-0001", "127.0.0.2"}, {"TAV-FAIL-0002", "127.0.0.3"}}; };
    setTavDiscoveryHooks(hooks);
    registerTavCameraBackend();
    const int openBefore = HandleManager::instance()->openCount();

    buildWindow();
    ASSERT_EQ(stationPort().cameraCount(), 2);
    EXPECT_TRUE(a.control.faults.drop && b.control.faults.drop) << "the cameras failed during construction";
    ASSERT_TRUE(processEventsUntil([&] { return !window->cammerViews[0]->control.cameraAlive && !window->cammerViews[1]->control.cameraAlive; },
                          15000));
    ASSERT_TRUE(processEventsUntil([&] { return dialogs.messages.contains(row(39)); }, 10000));
    EXPECT_TRUE(clampBlocked());
    // The released cameras went once their requests had returned.
    ASSERT_TRUE(processEventsUntil([&] { return HandleManager::instance()->openCount() == openBefore; }, 15000));
    closeWindow();
    resetTavSdk();
}
