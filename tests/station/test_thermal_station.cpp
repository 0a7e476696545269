// A station whose camera is a thermal camera over the SDK stand-in: a detection pass reads the
// temperature of each temperature ROI, the view shows it, and the temperature store gets the row
// (today's TemperatureData.db, read back with sqlite3) and the chart its points.
#include "app/languagetable.h"
#include "app/stationport.h"
#include "app/systemparams.h"
#include "camera/cameraregistry.h"
#include "camera/thermal/hkhotcamera.h"
#include "platform/hcnetsdk.h"
#include "station/mojuwizard.h"
#include "station/runcycle.h"
#include "inspection/cammersingleton.h"
#include "stats/statsclock.h"
#include "stats/temperaturechartdata.h"
#include "tests/support/eventwait.h"
#include "tests/support/fakeshellrunner.h"
#include "tests/support/scripteddialogs.h"
#include "tests/support/tempworkdir.h"
#include "tests/support/sqlitecli.h"
#include "view/cammerwidget.h"
#include "view/viewglobals.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <functional>

#include <gtest/gtest.h>

namespace {

// One thermal camera over the SDK stand-in, its rules set by `rules`; the camera back-ends and the
// databases as they were once it goes.
struct ThermalCameraRig {
    explicit ThermalCameraRig(const std::function<void(HcNetSdkStandIn::Camera&)>& rules)
    {
        HKHotCamera::forgetLibraryUsers();
        setHcNetSdk(&sdk);
        sdk.setLocalAddresses({"192.168.1.10"});
        HcNetSdkStandIn::Camera thermal;
        thermal.serial = "TH-1";
        rules(thermal);
        sdk.addCamera("192.168.1.64", thermal);
        resetCameraRegistry();
        registerThermalCameraBackend();
    }
    ~ThermalCameraRig()
    {
        resetCameraRegistry();
        setCameraBackend(kThermalCameraBit, {});
        setHcNetSdk(nullptr);
        for (const char* name : {"dbIn", "dbRecord", "dbT"}) QSqlDatabase::removeDatabase(name);
    }
    HcNetSdkStandIn sdk;
};

}  // namespace

TEST(ThermalStation, TemperatureRoisAreShownAndStored)
{
    TempWorkDir dir(true);
    FakeShellRunner shell;
    ScriptedDialogs dialogs;
    fillLanguageTable();
    // Two temperature ROIs (limits 0..200 degrees) and a defect ROI on the mould-cavity pass.
    ASSERT_TRUE(sqlite(dir.file("PARAM.db"), "create table if not exists cammer0(name TEXT, value TEXT);"
                                             "delete from cammer0 where name = 'detect1';"
                                             "insert into cammer0 values('detect1', '3 0 0 0 0 0 0 0 0');"
                                             "insert into cammer0 values('ROI1-0', '0 0 200 9 1 0 0 100 100 300 300');"
                                             "insert into cammer0 values('ROI1-1', '3 25 100 0 1 0 0 400 100 600 300');"
                                             "insert into cammer0 values('ROI1-2', '0 0 200 9 1 0 0 100 400 300 600');"
                                             "select 1")
                    .endsWith("1"));

    ThermalCameraRig rig([](HcNetSdkStandIn::Camera& thermal) {
        thermal.temperatures[11] = {80.f, 20.f, 41.9f};  // rule of pass 1, ROI 0
        thermal.temperatures[13] = {90.f, 30.f, 63.5f};  // rule of pass 1, ROI 2
    });

    auto* window = new MoJuWizard(nullptr);
    ASSERT_EQ(stationPort().cameraCount(), 1);
    CammerWidget* view = window->cammerViews[0];
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->pluginId, QStringLiteral("HKHotCamera_IID"));

    // One manual pass on the mould cavity, through the run cycle as the operator's button does.
    // The pass judges a picture the camera takes after the trigger: the window's timers run until
    // one has come and been judged.
    window->SlotManualTrig(1);
    window->Run();
    processEventsUntil([&] { return view->data.measuredValue[1][0] != 0; }, 20000);
    EXPECT_EQ(view->data.measuredValue[1][0], 4100);  // whole degrees, as the camera reports them
    EXPECT_EQ(view->data.measuredValue[1][2], 6300);
    // The view writes them beside the ROIs (grabbed for looking at).
    view->resize(960, 540);
    view->grab().save(QDir(qEnvironmentVariable("ME_BINARY_DIR")).filePath(QStringLiteral("thermal-station-view.png")));

    // The store: one row for camera 1 with both ROIs of pass 1, and the live points.
    EXPECT_EQ(sqlite(dir.file("TemperatureData.db"), "select count(*), D1T0, D1T2, D1T1 is null from camera1"),
              QStringLiteral("1|41.0|63.0|1"));
    temperatureStoreInstance()->showingToday = true;  // the chart page on today
    const QList<QPointF> points = temperatureStoreInstance()->points(0, QStringLiteral("D1_T0"));
    ASSERT_EQ(points.size(), 1);
    EXPECT_DOUBLE_EQ(points[0].y(), 41.0);

    delete window;
}

// Mended: the midnight archive made a second temperature store whose connection took the name
// "Temperature" from the live one; every reading after midnight was lost ("Driver not loaded")
// and the chart offered the ended day as today. One store: the day before midnight is archived,
// the readings after it go on into the fresh file, and today is the new day.
TEST(ThermalStation, ReadingsGoOnAfterMidnight)
{
    TempWorkDir dir(true);
    FakeShellRunner shell;
    ScriptedDialogs dialogs;
    fillLanguageTable();
    QDateTime now(QDate(2026, 3, 14), QTime(23, 59, 0));
    setStatsClock([&now] { return now; });
    // The store of an earlier test lives in another working directory.
    delete temperatureStore;
    temperatureStore = nullptr;
    ASSERT_TRUE(sqlite(dir.file("PARAM.db"), "create table if not exists cammer0(name TEXT, value TEXT);"
                                             "delete from cammer0 where name = 'detect1';"
                                             "insert into cammer0 values('detect1', '1 0 0 0 0 0 0 0 0');"
                                             "insert into cammer0 values('ROI1-0', '0 0 200 9 1 0 0 100 100 300 300');"
                                             "select 1")
                    .endsWith("1"));
    ThermalCameraRig rig([](HcNetSdkStandIn::Camera& thermal) { thermal.temperatures[11] = {80.f, 20.f, 41.9f}; });

    auto* window = new MoJuWizard(nullptr);
    ASSERT_EQ(stationPort().cameraCount(), 1);
    // A manual pass judges a picture taken after the trigger: the timers run until its row is in.
    auto passUntil = [&](const char* rows) {
        window->SlotManualTrig(1);
        window->Run();
        // sqlite3 would make an empty file where none is yet.
        processEventsUntil([&] {
            return QFile::exists(dir.file("TemperatureData.db")) &&
                   sqlite(dir.file("TemperatureData.db"), "select count(*) from camera1") == rows;
        }, 20000);
    };
    passUntil("1");
    EXPECT_EQ(sqlite(dir.file("TemperatureData.db"), "select count(*) from camera1"), "1");

    now = QDateTime(QDate(2026, 3, 15), QTime(0, 0, 30));
    window->SlotCheckDate();
    EXPECT_EQ(sqlite(dir.file("TemperatureData/2026-03-14.db"), "select count(*), D1T0 from camera1"), "1|41.0");
    EXPECT_EQ(sqlite(dir.file("RECORD/2026-03-14.db"), "select count(*) > 0 from RECORD"), "1");
    // The next reading goes to the store the inspection feeds (the one the midnight archive used).
    temperatureStoreInstance()->insertTemperatureRecord(0, 1, {0}, {now.toMSecsSinceEpoch()}, {42.5});
    EXPECT_EQ(sqlite(dir.file("TemperatureData.db"), "select count(*), D1T0 from camera1"), "1|42.5")
        << "the readings after midnight were lost";
    EXPECT_EQ(temperatureStoreInstance()->todayText, "2026-03-15") << "the chart's today";

    delete window;
    setStatsClock({});
}
