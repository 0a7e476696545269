// The statistics and temperature stores when their disk or their files fail them: a disk full to
// 0 bytes (a small tmpfs, filled), also across 08:00 and midnight, a day archive whose move fails
// (the archive folder on another file system, where no rename reaches), a damaged file and an
// unreadable day start. In each case what was stored before is still there, what waited in memory
// is stored once there is room, each day in its own file, read back with sqlite3; the log says
// what happened and why, and the station hears once of each file it cannot keep.
#include "stats/statisticsstore.h"
#include "stats/statisticswidget.h"
#include "stats/temperaturechartdata.h"
#include "tests/support/fakestationport.h"
#include "tests/stats/statsfixture.h"
#include "tests/support/eventwait.h"
#include "tests/support/fulldisk.h"
#include "tests/support/logcapture.h"
#include "tests/support/sqlitecli.h"
#include "app/stationport.h"

#include <QDir>
#include <QFileInfo>
#include <functional>
#include <memory>

namespace {

QString hours(int h, int n) { return counts({{h, n}}); }

class StoreFailures : public StatsFixture {
protected:
    void SetUp() override
    {
        StatsFixture::SetUp();
        station.onStoreFault = [this](const QString& file, const QString& cause) {
            faults << file + QLatin1Char('|') + cause;
        };
    }
    void TearDown() override
    {
        station.onStoreFault = nullptr;
        delete statisticsWidget;
        stats.reset();
        statisticsStore = nullptr;
        temperatures.reset();
        QDir::setCurrent(dir.path());
        StatsFixture::TearDown();
    }
    void openStatistics()
    {
        delete statisticsWidget;
        stats.reset();
        stats = std::make_unique<StatisticsStore>();
        statisticsStore = stats.get();
        stats->checkNewDay();
    }
    // The store made anew at `time`: the station (re)started.
    void openAt(const char* time)
    {
        now = at(time);
        openStatistics();
    }
    void countAt(const char* time, bool ok = true)
    {
        now = at(time);
        stats->countResult(0, 0, ok);
    }
    // The OK counts of camera 0, pass 0 in a statistics file.
    QString okCounts(const QString& file) const
    {
        return sqlite(file, QStringLiteral("select value1 from resstatistics where name = 'C0_D0'"));
    }
    // Moves the store's working directory onto a tmpfs of its own, the templates with it.
    void workOn(FullDisk& disk)
    {
        for (const char* name : {"ResStatisticsNULL.db", "TemperatureDataNULL.db"})
            ASSERT_TRUE(QFile::copy(dir.file(QLatin1String(name)), disk.dir() + QLatin1Char('/') + QLatin1String(name)));
        QDir::setCurrent(disk.dir());
    }

    // How often the station heard that `file` is not kept (a cause) and kept again (none).
    int told(const QString& file, bool failing) const
    {
        int n = 0;
        for (const QString& f : faults)
            if (f.startsWith(file + QLatin1Char('|')) && (f.size() > file.size() + 1) == failing) ++n;
        return n;
    }

    LogCapture log;
    QStringList faults;  // what the station heard: "file|cause"
    std::unique_ptr<StatisticsStore> stats;
    std::unique_ptr<TemperatureChartData> temperatures;
};

// 2024-05-01 08:00 in Shanghai.
const QByteArray kMay1 = "1714521600";

TEST_F(StoreFailures, StatisticsKeepTheirDayThroughEveryFailure)
{
    struct Case {
        const char* name;
        std::function<void()> run;
    };
    const Case cases[] = {
        {"disk full to 0 bytes",
         [this] {
             FullDisk disk(dir.file(QStringLiteral("disk")));
             ASSERT_TRUE(disk.mounted()) << disk.error().toStdString();
             workOn(disk);
             now = at("2024-05-01 10:00:00");
             openStatistics();
             countAt("2024-05-01 10:00:00");
             countAt("2024-05-01 10:10:00");
             ASSERT_TRUE(disk.fill());
             countAt("2024-05-01 10:20:00");
             countAt("2024-05-01 10:30:00");
             EXPECT_EQ(okCounts(QStringLiteral("disk/ResStatistics.db")), hours(10, 2)) << "the saved day";
             EXPECT_TRUE(log.has(QStringLiteral("the day was not saved"))) << log.text().toStdString();
             EXPECT_TRUE(log.has(QStringLiteral("full"))) << log.text().toStdString();
             // The counts waited in memory: the first save with room writes them all.
             disk.release();
             countAt("2024-05-01 10:40:00");
             EXPECT_EQ(okCounts(QStringLiteral("disk/ResStatistics.db")), hours(10, 5));
             stats.reset();
             statisticsStore = nullptr;
             QDir::setCurrent(dir.path());
         }},
        {"the day archive cannot be moved",
         [this] {
             ASSERT_TRUE(dir.write(QStringLiteral("restime.txt"), kMay1));
             now = at("2024-05-01 10:00:00");
             openStatistics();
             countAt("2024-05-01 10:00:00");
             {
                 // The archive folder on another file system: the day file cannot be renamed there.
                 FullDisk elsewhere(dir.file(QStringLiteral("ResStatistics")));
                 ASSERT_TRUE(elsewhere.mounted()) << elsewhere.error().toStdString();
                 countAt("2024-05-02 09:00:00");
                 EXPECT_EQ(stats->dayText(), QStringLiteral("2024-05-02")) << "the new day counts apart";
                 EXPECT_EQ(okCounts(QStringLiteral("ResStatistics.db")), hours(10, 1))
                     << "no zeros over the day that was not archived, and none of the next day in it";
                 EXPECT_EQ(QString::fromLatin1(dir.read(QStringLiteral("restime.txt"))), QString::fromLatin1(kMay1));
                 EXPECT_TRUE(log.has(QStringLiteral("cannot move"))) << log.text().toStdString();
                 EXPECT_TRUE(log.has(QStringLiteral("the day 2024-05-01 that ended was not archived"))) << log.text().toStdString();
             }
             // The folder is back: the next result archives the day, with every count it got.
             countAt("2024-05-02 09:30:00");
             EXPECT_EQ(stats->dayText(), QStringLiteral("2024-05-02"));
             EXPECT_EQ(okCounts(QStringLiteral("ResStatistics/2024-05-01.db")), hours(10, 1));
             EXPECT_EQ(okCounts(QStringLiteral("ResStatistics.db")), hours(9, 2));
             EXPECT_EQ(QString::fromLatin1(dir.read(QStringLiteral("restime.txt"))), QStringLiteral("1714608000"));
             EXPECT_EQ(told(QStringLiteral("ResStatistics/2024-05-01.db"), true), 1) << faults.join('\n').toStdString();
             EXPECT_EQ(told(QStringLiteral("ResStatistics/2024-05-01.db"), false), 1) << faults.join('\n').toStdString();
         }},
        // Mended: the archive at 08:00 ignored a last save that the full disk refused, moved the file
        // as it lay and emptied the day (results of hour 7 in no file), wrote no new day start and
        // never tried again; the restart then archived the new day under the old date.
        {"disk full across 08:00, room back, a restart at 08:40",
         [this] {
             FullDisk disk(dir.file(QStringLiteral("disk")));
             ASSERT_TRUE(disk.mounted()) << disk.error().toStdString();
             workOn(disk);
             ASSERT_TRUE(dir.write(QStringLiteral("disk/restime.txt"), kMay1));
             now = at("2024-05-02 07:50:00");
             openStatistics();
             countAt("2024-05-02 07:50:00");
             ASSERT_TRUE(disk.fill());
             countAt("2024-05-02 07:55:00");
             countAt("2024-05-02 07:59:00");
             countAt("2024-05-02 08:05:00");  // the day turns with no room on the disk
             countAt("2024-05-02 08:10:00");
             EXPECT_EQ(okCounts(QStringLiteral("disk/ResStatistics.db")), hours(7, 1)) << "the saved part of the day";
             EXPECT_FALSE(exists(QStringLiteral("disk/ResStatistics/2024-05-01.db")))
                 << "archived without the results that waited in memory";
             EXPECT_EQ(QString::fromLatin1(dir.read(QStringLiteral("disk/restime.txt"))), QString::fromLatin1(kMay1))
                 << "the new day start beside the old day's file";
             EXPECT_EQ(stats->dayText(), QStringLiteral("2024-05-02"));
             // Each failure names its own cause: neither an empty one nor an earlier rollback's.
             EXPECT_TRUE(log.has(QStringLiteral("statistics: the day was not saved: saving C0_D0: database or disk is full")))
                 << log.text().toStdString();
             EXPECT_TRUE(log.has(QStringLiteral("the day 2024-05-01 that ended was not saved: saving C0_D0: database or disk is full")))
                 << log.text().toStdString();
             EXPECT_FALSE(log.has(QStringLiteral("no transaction is active"))) << log.text().toStdString();
             EXPECT_EQ(told(QStringLiteral("ResStatistics.db"), true), 1) << faults.join('\n').toStdString();
             EXPECT_EQ(told(QStringLiteral("ResStatistics/2024-05-01.db"), true), 1) << faults.join('\n').toStdString();

             disk.release();
             countAt("2024-05-02 08:20:00");
             EXPECT_EQ(okCounts(QStringLiteral("disk/ResStatistics/2024-05-01.db")), hours(7, 3)) << "every result of hour 7";
             EXPECT_EQ(okCounts(QStringLiteral("disk/ResStatistics.db")), hours(8, 3)) << "every result since 08:00";
             EXPECT_EQ(QString::fromLatin1(dir.read(QStringLiteral("disk/restime.txt"))), QStringLiteral("1714608000"));
             EXPECT_EQ(told(QStringLiteral("ResStatistics.db"), false), 1) << faults.join('\n').toStdString();
             EXPECT_EQ(told(QStringLiteral("ResStatistics/2024-05-01.db"), false), 1) << faults.join('\n').toStdString();

             now = at("2024-05-02 08:40:00");
             openStatistics();
             countAt("2024-05-02 08:45:00");
             EXPECT_EQ(QDir(disk.dir() + QStringLiteral("/ResStatistics")).entryList(QDir::Files),
                       QStringList{QStringLiteral("2024-05-01.db")})
                 << "the restart archived the day again";
             EXPECT_EQ(okCounts(QStringLiteral("disk/ResStatistics.db")), hours(8, 4));
             stats.reset();
             statisticsStore = nullptr;
             QDir::setCurrent(dir.path());
         }},
        // The day file held by another process (an engineer's sqlite3) over 08:00: the day's last
        // results cannot be saved, though the file could be moved. The day waits for them, and the
        // new day start waits for the day's archive.
        {"the day file locked across 08:00",
         [this] {
             ASSERT_TRUE(dir.write(QStringLiteral("restime.txt"), kMay1));
             now = at("2024-05-02 07:50:00");
             openStatistics();
             countAt("2024-05-02 07:50:00");
             SqliteLockHolder holder;
             ASSERT_TRUE(holder.take(dir.file(QStringLiteral("ResStatistics.db"))));
             countAt("2024-05-02 07:59:00");
             countAt("2024-05-02 08:05:00");
             EXPECT_FALSE(exists(QStringLiteral("ResStatistics/2024-05-01.db"))) << "archived without the result that waited";
             EXPECT_EQ(QString::fromLatin1(dir.read(QStringLiteral("restime.txt"))), QString::fromLatin1(kMay1))
                 << "the new day start beside the old day's file";
             EXPECT_TRUE(log.has(QStringLiteral("the day 2024-05-01 that ended was not saved:")) && log.has(QStringLiteral("database is locked")))
                 << log.text().toStdString();
             ASSERT_TRUE(holder.release());
             countAt("2024-05-02 08:10:00");
             EXPECT_EQ(okCounts(QStringLiteral("ResStatistics/2024-05-01.db")), hours(7, 2));
             EXPECT_EQ(okCounts(QStringLiteral("ResStatistics.db")), hours(8, 2));
             EXPECT_EQ(QString::fromLatin1(dir.read(QStringLiteral("restime.txt"))), QStringLiteral("1714608000"));
         }},
        // Mended: a start while another process held the day file read the day as zeros, and the
        // next save wrote this run's few counts over the day's. The counts made meanwhile wait, and
        // are added to the day's once the file can be read: at the minute's retry or the next save.
        {"the day file locked at the start, released",
         [this] {
             ASSERT_TRUE(dir.write(QStringLiteral("restime.txt"), kMay1));
             openAt("2024-05-01 10:00:00");
             countAt("2024-05-01 10:00:00");
             countAt("2024-05-01 10:10:00");
             SqliteLockHolder holder;
             ASSERT_TRUE(holder.take(dir.file(QStringLiteral("ResStatistics.db"))));
             openAt("2024-05-01 11:00:00");  // the station started again
             EXPECT_TRUE(stats->dayUnread());
             EXPECT_TRUE(log.has(QStringLiteral("statistics: ResStatistics.db cannot be read at the start:")) &&
                         log.has(QStringLiteral("database is locked")))
                 << log.text().toStdString();
             EXPECT_EQ(told(QStringLiteral("ResStatistics.db"), true), 1) << faults.join('\n').toStdString();
             countAt("2024-05-01 11:00:00");
             countAt("2024-05-01 11:05:00", false);
             EXPECT_FALSE(stats->saveHeld());
             ASSERT_TRUE(holder.release());
             EXPECT_EQ(okCounts(QStringLiteral("ResStatistics.db")), hours(10, 2)) << "saved over while it could not be read";
             // The minute's retry (one that just waited for the lock is not repeated at once).
             EXPECT_TRUE(waitFor([this] { return stats->saveHeld(); }, 5000));
             EXPECT_FALSE(stats->dayUnread());
             EXPECT_EQ(okCounts(QStringLiteral("ResStatistics.db")), counts({{10, 2}, {11, 1}}));
             EXPECT_EQ(sqlite(QStringLiteral("ResStatistics.db"), QStringLiteral("select value2 from resstatistics where name = 'C0_D0'")),
                       hours(11, 1));
             EXPECT_EQ(told(QStringLiteral("ResStatistics.db"), false), 1) << faults.join('\n').toStdString();
             countAt("2024-05-01 11:10:00");
             EXPECT_EQ(okCounts(QStringLiteral("ResStatistics.db")), counts({{10, 2}, {11, 2}}));
             stats->showToday();
             EXPECT_EQ(stats->sum(StatisticsStore::kDay, true, 0, 0), 4) << "the screen shows only what was counted since";
         }},
        // The same over 08:00: the day that ended is archived with its own counts and those made
        // before 08:00 while the file could not be read; the new day holds the rest.
        {"the day file locked at the start and across 08:00",
         [this] {
             ASSERT_TRUE(dir.write(QStringLiteral("restime.txt"), kMay1));
             openAt("2024-05-02 07:00:00");
             countAt("2024-05-02 07:00:00");
             SqliteLockHolder holder;
             ASSERT_TRUE(holder.take(dir.file(QStringLiteral("ResStatistics.db"))));
             openAt("2024-05-02 07:50:00");
             countAt("2024-05-02 07:55:00");
             countAt("2024-05-02 08:05:00");
             EXPECT_FALSE(exists(QStringLiteral("ResStatistics/2024-05-01.db"))) << "archived before its counts were read";
             ASSERT_TRUE(holder.release());
             countAt("2024-05-02 08:10:00");
             EXPECT_EQ(okCounts(QStringLiteral("ResStatistics/2024-05-01.db")), hours(7, 2));
             EXPECT_EQ(okCounts(QStringLiteral("ResStatistics.db")), hours(8, 2));
             EXPECT_EQ(QString::fromLatin1(dir.read(QStringLiteral("restime.txt"))), QStringLiteral("1714608000"));
             EXPECT_TRUE(stats->allKept());
             EXPECT_EQ(told(QStringLiteral("ResStatistics.db"), false), 1) << faults.join('\n').toStdString();
         }},
        {"no day start and no room for one at the start",
         [this] {
             FullDisk disk(dir.file(QStringLiteral("disk")));
             ASSERT_TRUE(disk.mounted()) << disk.error().toStdString();
             workOn(disk);
             ASSERT_TRUE(QFile::copy(dir.file(QStringLiteral("ResStatisticsNULL.db")), disk.dir() + QStringLiteral("/ResStatistics.db")));
             ASSERT_TRUE(disk.fill());
             now = at("2024-05-02 10:00:00");
             openStatistics();
             EXPECT_FALSE(exists(QStringLiteral("disk/restime.txt")));
             disk.release();
             countAt("2024-05-02 10:10:00");
             EXPECT_EQ(QString::fromLatin1(dir.read(QStringLiteral("disk/restime.txt"))), QStringLiteral("1714608000"))
                 << "not written once there was room";
             EXPECT_EQ(told(QStringLiteral("restime.txt"), true), 1) << faults.join('\n').toStdString();
             EXPECT_EQ(told(QStringLiteral("restime.txt"), false), 1) << faults.join('\n').toStdString();
             stats.reset();
             statisticsStore = nullptr;
             QDir::setCurrent(dir.path());
         }},
        // Mended: a day start that could not be read (an I/O error) was taken as missing and written
        // over, with the start of the day the clock stood in: a day the station was off over 08:00
        // then counted on into the next. The day is taken from the day file until it can be read,
        // and the file is left as it lies.
        {"a day start that cannot be read at the start",
         [this] {
             ASSERT_TRUE(dir.write(QStringLiteral("restime.txt"), kMay1 + '\n'));  // as an editor leaves it
             openAt("2024-05-01 10:00:00");
             countAt("2024-05-01 10:00:00");
             UnreadableFile bad(dir.file(QStringLiteral("restime.txt")));
             ASSERT_TRUE(bad.made()) << bad.error().toStdString();
             openAt("2024-05-01 11:00:00");
             EXPECT_TRUE(log.has(QStringLiteral("statistics: restime.txt cannot be read:"))) << log.text().toStdString();
             EXPECT_EQ(told(QStringLiteral("restime.txt"), true), 1) << faults.join('\n').toStdString();
             EXPECT_EQ(stats->dayText(), QStringLiteral("2024-05-01"));
             countAt("2024-05-01 11:00:00");
             bad.release();
             countAt("2024-05-01 11:10:00");
             EXPECT_EQ(dir.read(QStringLiteral("restime.txt")), kMay1 + '\n') << "written over";
             EXPECT_EQ(told(QStringLiteral("restime.txt"), false), 1) << faults.join('\n').toStdString();
             EXPECT_EQ(okCounts(QStringLiteral("ResStatistics.db")), counts({{10, 1}, {11, 2}}));
         }},
        {"a damaged day file",
         [this] {
             ASSERT_TRUE(dir.write(QStringLiteral("ResStatistics.db"), QByteArray("SQLite format 3\0 torn", 21)));
             ASSERT_TRUE(dir.write(QStringLiteral("restime.txt"), kMay1));
             now = at("2024-05-01 10:00:00");
             openStatistics();
             countAt("2024-05-01 10:00:00");
             EXPECT_EQ(okCounts(QStringLiteral("ResStatistics.db")), hours(10, 1));
             const QStringList kept = QDir(dir.path()).entryList({QStringLiteral("ResStatistics.db.damaged-*")});
             ASSERT_EQ(kept.size(), 1);
             EXPECT_EQ(dir.read(kept.first()), QByteArray("SQLite format 3\0 torn", 21)) << "kept as it was";
             EXPECT_TRUE(log.has(QStringLiteral("- kept as"))) << log.text().toStdString();
         }},
        {"a day start that is no number",
         [this] {
             // The day file was last written on 1 May; the day start was lost in a cut.
             QFile::copy(dir.file(QStringLiteral("ResStatisticsNULL.db")), dir.file(QStringLiteral("ResStatistics.db")));
             sqlite(QStringLiteral("ResStatistics.db"),
                    QStringLiteral("update resstatistics set value1 = '%1' where name = 'C0_D0'").arg(hours(10, 4)));
             QFile f(dir.file(QStringLiteral("ResStatistics.db")));
             ASSERT_TRUE(f.open(QIODevice::ReadWrite));
             ASSERT_TRUE(f.setFileTime(at("2024-05-01 10:00:00"), QFileDevice::FileModificationTime));
             f.close();
             ASSERT_TRUE(dir.write(QStringLiteral("restime.txt"), "\x01garbage"));
             now = at("2024-05-02 09:00:00");
             openStatistics();
             EXPECT_TRUE(log.has(QStringLiteral("restime.txt holds no day start"))) << log.text().toStdString();
             EXPECT_FALSE(QFile::exists(dir.file(QStringLiteral("ResStatistics/1970-01-01.db")))) << "filed as 1970";
             EXPECT_EQ(okCounts(QStringLiteral("ResStatistics/2024-05-01.db")), hours(10, 4)) << "filed under its own day";
             EXPECT_EQ(stats->dayText(), QStringLiteral("2024-05-02"));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const QString& f : {QStringLiteral("ResStatistics.db"), QStringLiteral("restime.txt")}) QFile::remove(dir.file(f));
        QDir(dir.file(QStringLiteral("ResStatistics"))).removeRecursively();
        log.clear();
        faults.clear();
        c.run();
        delete statisticsWidget;
        stats.reset();
        statisticsStore = nullptr;
    }
}

const qint64 kT = 1714530000123;  // 2024-05-01 10:20:00.123 in Shanghai

TEST_F(StoreFailures, TemperaturesKeepTheirDayThroughEveryFailure)
{
    struct Case {
        const char* name;
        std::function<void()> run;
    };
    auto rows = [this](const QString& file) { return sqlite(file, QStringLiteral("select D0T0 from camera1 order by rowid")); };
    const Case cases[] = {
        // Mended: a reading the full disk refused was lost (60 of 82 in an hour across midnight and
        // 08:00), while the record and the statistics held theirs. It waits in memory, in order.
        {"disk full to 0 bytes",
         [&, this] {
             FullDisk disk(dir.file(QStringLiteral("disk")));
             ASSERT_TRUE(disk.mounted()) << disk.error().toStdString();
             workOn(disk);
             now = at("2024-05-01 10:00:00");
             temperatures = std::make_unique<TemperatureChartData>();
             EXPECT_TRUE(temperatures->insertTemperatureRecord(0, 0, {0}, {kT}, {30.5}));
             ASSERT_TRUE(disk.fill());
             EXPECT_FALSE(temperatures->insertTemperatureRecord(0, 0, {0}, {kT + 1000}, {31.5}));
             EXPECT_FALSE(temperatures->insertTemperatureRecord(0, 0, {0}, {kT + 1500}, {31.7}));
             EXPECT_EQ(temperatures->heldRows(), 2);
             EXPECT_EQ(rows(QStringLiteral("disk/TemperatureData.db")), QStringLiteral("30.5"));
             EXPECT_EQ(log.text().count(QStringLiteral("insert into camera1 of TemperatureData.db failed")), 1)
                 << "one line per fault and minute: " << log.text().toStdString();
             EXPECT_EQ(told(QStringLiteral("TemperatureData.db"), true), 1) << faults.join('\n').toStdString();
             disk.release();
             EXPECT_TRUE(temperatures->insertTemperatureRecord(0, 0, {0}, {kT + 2000}, {32.5}));
             EXPECT_EQ(rows(QStringLiteral("disk/TemperatureData.db")), QStringLiteral("30.5\n31.5\n31.7\n32.5"));
             EXPECT_EQ(told(QStringLiteral("TemperatureData.db"), false), 1) << faults.join('\n').toStdString();
             temperatures.reset();
             QDir::setCurrent(dir.path());
         }},
        {"the day archive cannot be moved",
         [&, this] {
             now = at("2024-05-01 22:00:00");
             temperatures = std::make_unique<TemperatureChartData>();
             temperatures->insertTemperatureRecord(0, 0, {0}, {kT}, {30.5});
             now = at("2024-05-02 00:00:30");
             {
                 FullDisk elsewhere(dir.file(QStringLiteral("TemperatureData")));
                 ASSERT_TRUE(elsewhere.mounted()) << elsewhere.error().toStdString();
                 EXPECT_FALSE(temperatures->archiveDay(QStringLiteral("2024-05-01")));
                 EXPECT_EQ(rows(QStringLiteral("TemperatureData.db")), QStringLiteral("30.5")) << "the day stays whole";
                 EXPECT_EQ(temperatures->todayText, QStringLiteral("2024-05-01"));
                 EXPECT_TRUE(log.has(QStringLiteral("day 2024-05-01 not archived"))) << log.text().toStdString();
             }
             EXPECT_TRUE(temperatures->archiveDay(QStringLiteral("2024-05-01")));
             EXPECT_EQ(rows(QStringLiteral("TemperatureData/2024-05-01.db")), QStringLiteral("30.5"));
             temperatures->insertTemperatureRecord(0, 0, {0}, {kT + 86400000}, {33.0});
             EXPECT_EQ(rows(QStringLiteral("TemperatureData.db")), QStringLiteral("33.0"));
         }},
        {"a damaged day file",
         [&, this] {
             ASSERT_TRUE(dir.write(QStringLiteral("TemperatureData.db"), QByteArray("not a database")));
             now = at("2024-05-01 10:00:00");
             temperatures = std::make_unique<TemperatureChartData>();
             const QStringList kept = QDir(dir.path()).entryList({QStringLiteral("TemperatureData.db.damaged-*")});
             ASSERT_EQ(kept.size(), 1);
             EXPECT_EQ(dir.read(kept.first()), QByteArray("not a database")) << "kept as it was";
             EXPECT_TRUE(log.has(QStringLiteral("temperature: TemperatureData.db"))) << log.text().toStdString();
             temperatures->insertTemperatureRecord(0, 0, {0}, {kT}, {30.5});
             EXPECT_EQ(rows(QStringLiteral("TemperatureData.db")), QStringLiteral("30.5")) << "the day goes on in a fresh file";
         }},
        // Mended: at midnight on a full disk the day file went into the archive, its empty
        // successor could not be copied, and every later reading was lost, also with room again.
        {"disk full across midnight, room back, a restart",
         [&, this] {
             FullDisk disk(dir.file(QStringLiteral("disk")));
             ASSERT_TRUE(disk.mounted()) << disk.error().toStdString();
             workOn(disk);
             now = at("2024-05-01 23:50:00");
             temperatures = std::make_unique<TemperatureChartData>();
             temperatures->insertTemperatureRecord(0, 0, {0}, {kT}, {30.5});
             ASSERT_TRUE(disk.fill());
             now = at("2024-05-02 00:00:30");
             EXPECT_FALSE(temperatures->archiveDay(QStringLiteral("2024-05-01"))) << "archived with no room for the new day";
             EXPECT_EQ(rows(QStringLiteral("disk/TemperatureData.db")), QStringLiteral("30.5")) << "the day moved or emptied";
             EXPECT_FALSE(exists(QStringLiteral("disk/TemperatureData/2024-05-01.db")));
             EXPECT_EQ(told(QStringLiteral("TemperatureData/2024-05-01.db"), true), 1) << faults.join('\n').toStdString();

             disk.release();
             now = at("2024-05-02 00:05:00");
             temperatures->insertTemperatureRecord(0, 0, {0}, {kT + 86400000}, {32.5});
             EXPECT_EQ(rows(QStringLiteral("disk/TemperatureData/2024-05-01.db")), QStringLiteral("30.5"));
             EXPECT_EQ(rows(QStringLiteral("disk/TemperatureData.db")), QStringLiteral("32.5"))
                 << "the new day's reading went into the old day's file";
             EXPECT_EQ(told(QStringLiteral("TemperatureData/2024-05-01.db"), false), 1) << faults.join('\n').toStdString();
             // The day check that owed the archive asks again: done already, nothing moves twice.
             EXPECT_TRUE(temperatures->archiveDay(QStringLiteral("2024-05-01")));
             EXPECT_EQ(QDir(disk.dir() + QStringLiteral("/TemperatureData")).entryList(QDir::Files),
                       QStringList{QStringLiteral("2024-05-01.db")});

             temperatures.reset();
             now = at("2024-05-02 00:40:00");
             temperatures = std::make_unique<TemperatureChartData>();
             EXPECT_EQ(temperatures->todayText, QStringLiteral("2024-05-02"));
             temperatures->insertTemperatureRecord(0, 0, {0}, {kT + 86400000 + 2000}, {33.5});
             EXPECT_EQ(rows(QStringLiteral("disk/TemperatureData.db")), QStringLiteral("32.5\n33.5"));
             temperatures.reset();
             QDir::setCurrent(dir.path());
         }},
        {"a day file that could not be started from its template",
         [&, this] {
             FullDisk disk(dir.file(QStringLiteral("disk")));
             ASSERT_TRUE(disk.mounted()) << disk.error().toStdString();
             workOn(disk);
             ASSERT_TRUE(disk.fill());
             now = at("2024-05-01 10:00:00");
             temperatures = std::make_unique<TemperatureChartData>();
             EXPECT_FALSE(exists(QStringLiteral("disk/TemperatureData.db")));
             temperatures->insertTemperatureRecord(0, 0, {0}, {kT}, {30.5});
             EXPECT_TRUE(log.has(QStringLiteral("No space left on device"))) << log.text().toStdString();
             disk.release();
             temperatures->insertTemperatureRecord(0, 0, {0}, {kT + 1000}, {31.5});
             EXPECT_EQ(rows(QStringLiteral("disk/TemperatureData.db")), QStringLiteral("30.5\n31.5"))
                 << "not started from its template at the first insert with room";
             temperatures.reset();
             QDir::setCurrent(dir.path());
         }},
        // Mended: readings held over two midnights went, with the rest, into the file of the day
        // the archive came back; the middle day had no file. Each now lands in its own day.
        {"disk full over two midnights",
         [&, this] {
             FullDisk disk(dir.file(QStringLiteral("disk")));
             ASSERT_TRUE(disk.mounted()) << disk.error().toStdString();
             workOn(disk);
             auto reading = [&](const char* time, double degrees) {
                 now = at(time);
                 return temperatures->insertTemperatureRecord(0, 0, {0}, {now.toMSecsSinceEpoch()}, {degrees});
             };
             now = at("2024-05-01 23:50:00");
             temperatures = std::make_unique<TemperatureChartData>();
             EXPECT_TRUE(reading("2024-05-01 23:50:00", 30.5));
             ASSERT_TRUE(disk.fill());
             EXPECT_FALSE(reading("2024-05-01 23:59:00", 31.5));
             now = at("2024-05-02 00:00:30");
             EXPECT_FALSE(temperatures->archiveDay(QStringLiteral("2024-05-01")));
             EXPECT_FALSE(reading("2024-05-02 12:00:00", 32.5));
             now = at("2024-05-03 00:00:30");
             EXPECT_FALSE(temperatures->archiveDay(QStringLiteral("2024-05-01")));
             EXPECT_FALSE(reading("2024-05-03 00:01:00", 33.5));
             EXPECT_EQ(temperatures->heldRows(), 3);
             disk.release();
             now = at("2024-05-03 00:01:30");
             EXPECT_TRUE(temperatures->archiveDay(QStringLiteral("2024-05-01")));
             EXPECT_EQ(temperatures->heldRows(), 0);
             EXPECT_EQ(rows(QStringLiteral("disk/TemperatureData/2024-05-01.db")), QStringLiteral("30.5\n31.5"));
             EXPECT_EQ(rows(QStringLiteral("disk/TemperatureData/2024-05-02.db")), QStringLiteral("32.5")) << "no file of the middle day";
             EXPECT_EQ(rows(QStringLiteral("disk/TemperatureData.db")), QStringLiteral("33.5"));
             EXPECT_EQ(temperatures->todayText, QStringLiteral("2024-05-03"));
             temperatures.reset();
             QDir::setCurrent(dir.path());
         }},
        // Mended: a reading taken at 23:59:59 and handed in after the midnight archive went into
        // the new day's file.
        {"a reading of the ended day handed in after its archive",
         [&, this] {
             now = at("2024-05-01 23:59:00");
             temperatures = std::make_unique<TemperatureChartData>();
             temperatures->insertTemperatureRecord(0, 0, {0}, {now.toMSecsSinceEpoch()}, {30.5});
             now = at("2024-05-02 00:00:01");
             ASSERT_TRUE(temperatures->archiveDay(QStringLiteral("2024-05-01")));
             EXPECT_TRUE(temperatures->insertTemperatureRecord(0, 0, {0}, {at("2024-05-01 23:59:59").toMSecsSinceEpoch()}, {31.5}));
             temperatures->insertTemperatureRecord(0, 0, {0}, {now.toMSecsSinceEpoch()}, {32.5});
             EXPECT_EQ(rows(QStringLiteral("TemperatureData/2024-05-01.db")), QStringLiteral("30.5\n31.5"));
             EXPECT_EQ(rows(QStringLiteral("TemperatureData.db")), QStringLiteral("32.5"));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(dir.file(QStringLiteral("TemperatureData.db")));
        QDir(dir.file(QStringLiteral("TemperatureData"))).removeRecursively();
        log.clear();
        faults.clear();
        c.run();
        temperatures.reset();
    }
}

} // namespace
