// A production morning through the real main window: the working directory's factory settings
// (which keep no result image) with statistics on, two cameras, the simulated IO board on a
// pseudo-terminal driving the moulding cycles, and the statistics clock set to just before 08:00.
// Every cycle's result is counted per camera and pass whatever images are kept, the production day
// rolls over at 08:00 and the ended day is archived; ResStatistics.db, the archive and count.txt
// are read back with sqlite3.
#include "app/languagetable.h"
#include "app/stationport.h"
#include "app/systemparams.h"
#include "station/controlport.h"
#include "station/mojuwizard.h"
#include "stats/statisticsstore.h"
#include "stats/statsclock.h"
#include "tests/support/eventwait.h"
#include "tests/support/sqlitecli.h"
#include "tests/support/teststation.h"
#include "tools/ioboard/simioboard.h"
#include "view/cammerwidget.h"
#include "view/viewglobals.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>

#include <sched.h>

namespace {

constexpr int kCamW = 640, kCamH = 480;
constexpr int kClamp = 1 << 0;

// OK and NG results of one row of a statistics file, summed over the hours.
std::pair<int, int> results(const QString& file, int camera, int pass)
{
    const QStringList values =
        sqlite(file, QStringLiteral("select value1 || '|' || value2 from resstatistics where name = 'C%1_D%2'").arg(camera).arg(pass))
            .split(QLatin1Char('|'));
    std::pair<int, int> sums{0, 0};
    for (const QString& n : values.value(0).split(QLatin1Char(' '), Qt::SkipEmptyParts)) sums.first += n.toInt();
    for (const QString& n : values.value(1).split(QLatin1Char(' '), Qt::SkipEmptyParts)) sums.second += n.toInt();
    return sums;
}

}  // namespace

TEST(ProductionDay, EveryCycleIsCountedWhateverImagesAreKeptAndTheDayRollsAt0800)
{
    TestStation station;  // the question about the stored serial numbers is answered No
    TempWorkDir& wd = station.dir;
    fillLanguageTable();
    languageIndex = kLangEnglish;
    const QString param = wd.file(QStringLiteral("PARAM.db"));
    // The factory row with the statistics switched on: no OK and no NG image is kept.
    ASSERT_EQ(sqlite(param, QStringLiteral("select value from sysparam where name='system1'")), "0 0 0 0 0 0 0 0 0");
    ASSERT_EQ(sqliteRun(param, QStringLiteral("update sysparam set value='0 0 0 0 0 0 1 0 0 1 0 0 0 0 0 0 0 0 0 0' where name='system7'")), 0);

    QDateTime now(QDate(2026, 3, 14), QTime(7, 58, 0));
    setStatsClock([&now] { return now; });
    SimIoBoard board(wd.file(QStringLiteral("ttyS0")));
    ASSERT_TRUE(board.plug());
    qputenv("MOLDEYE_SERIAL_PREFIX", wd.file(QStringLiteral("ttyS")).toLocal8Bit());
    stationtest::useScriptedCameras(2, kCamW, kCamH);
    MoJuWizard* window = station.buildWindow();
    ASSERT_EQ(stationPort().cameraCount(), 2);
    ASSERT_NE(statisticsStore, nullptr);
    EXPECT_EQ(systemParams->okRecordCount, 0);
    EXPECT_EQ(systemParams->ngRecordCount, 0);
    ASSERT_EQ(passCount, 2);
    ASSERT_FALSE(systemParams->passEnable[0]) << "the factory settings detect the Mold pass only";
    RunningIoThread io(window);

    // The cameras show the mould all the time, as real ones do.
    QElapsedTimer sinceFrame;
    auto feed = [&] {
        if (sinceFrame.isValid() && sinceFrame.elapsed() < 100) return;
        sinceFrame.start();
        for (int c = 0; c < 2; ++c) {
            auto* cam = static_cast<ScriptedCamera*>(window->cammerViews[c]->camera());
            cam->queueFrame(stationtest::mouldFace(kCamW, kCamH, c, 777u));
        }
    };
    auto pumpUntil = [&](const std::function<bool()>& done, int ms) {
        const LoadClock t;
        while (!done()) {
            if (t.hasPassed(ms)) return false;
            feed();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(2);
        }
        return true;
    };
    ASSERT_TRUE(pumpUntil([&] { return board.count(2) > 10; }, 20000)) << "the station does not poll the board";

    constexpr int kCycles = 8, kBefore = 3;  // three cycles before 08:00, five after
    for (int i = 0; i < kCycles; ++i) {
        if (i == kBefore) now = QDateTime(QDate(2026, 3, 14), QTime(8, 0, 30));
        board.setInputs(0x0);
        pumpUntil([] { return false; }, 300);
        board.setInputs(0x1);  // the mould opens
        ASSERT_TRUE(pumpUntil(
            [&] { return window->productionCounters.totalCount[0] == i + 1 && window->productionCounters.totalCount[1] == i + 1; }, 20000))
            << "cycle " << i << ": counted " << window->productionCounters.totalCount[0] << "/" << window->productionCounters.totalCount[1];
        ASSERT_TRUE(pumpUntil([&] { return (board.outputs() & kClamp) == 0; }, 10000)) << "cycle " << i << ": the clamp stays blocked";
        // The board's report raised the window's thread ahead of other programs; with the pass
        // done it has its ordinary priority back.
        EXPECT_EQ(sched_getscheduler(0), SCHED_OTHER) << "cycle " << i << ": the window's thread stays real-time";
    }
    pumpUntil([] { return false; }, 300);
    EXPECT_EQ(statisticsStore->dayText(), "2026-03-14");

    // The day of 13 March (it runs to 08:00 on the 14th) holds the first cycles, today the rest.
    const QString archive = wd.file(QStringLiteral("ResStatistics/2026-03-13.db"));
    const QString today = wd.file(QStringLiteral("ResStatistics.db"));
    for (int c = 0; c < 2; ++c) {
        const auto before = results(archive, c, 1), after = results(today, c, 1);
        EXPECT_EQ(before.first + before.second, kBefore) << "camera " << c << " before 08:00";
        EXPECT_EQ(after.first + after.second, kCycles - kBefore) << "camera " << c << " after 08:00";
        EXPECT_EQ(results(today, c, 0), std::make_pair(0, 0)) << "pass 0 is not detected";
        EXPECT_EQ(window->productionCounters.ngCount[c].load(), before.second + after.second) << "one NG count per NG result";
    }
    const QStringList counts = QString::fromLatin1(wd.read(QStringLiteral("count.txt"))).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    ASSERT_GE(counts.size(), 4);
    EXPECT_EQ(counts[0].toInt(), kCycles);
    EXPECT_EQ(counts[2].toInt(), kCycles);
    EXPECT_EQ(QString::fromLatin1(wd.read(QStringLiteral("restime.txt"))),
              QString::number(QDateTime(QDate(2026, 3, 14), QTime(8, 0)).toSecsSinceEpoch()));
    // And no result image: the factory settings keep none.
    EXPECT_TRUE(QDir(wd.file(QStringLiteral("alarmimage/camera1/detect2/OK"))).entryList({QStringLiteral("*.jpg")}).isEmpty());

    station.closeWindow();
    setStatsClock({});
}
