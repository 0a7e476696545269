// The production day of the statistics store on the test's clock: which day and hour a result is
// counted in, when the day is archived and under which name, and what ResStatistics.db,
// the archives and restime.txt then hold, read back with sqlite3.
#include "stats/statisticsstore.h"
#include "stats/statisticswidget.h"
#include "tests/stats/statsfixture.h"

#include <QDir>
#include <memory>

namespace {

// Walks the store through production days by moving the test clock, then reads the counters,
// archives and start time back from disk. Tests set now, in some cases write restime.txt, and call
// open; countAt then moves the clock and counts, and such a count also ends a day whose 86400
// seconds are up. open can be called again over the same folder, which acts as a restart of the
// station. Expected rows are built with counts, from pairs of hour and number, and kZeros is the
// list with no results.
const QString kZeros = counts({});

class StatisticsDay : public StatsFixture {
protected:
    void TearDown() override
    {
        delete statisticsWidget;
        store.reset();
        statisticsStore = nullptr;
        StatsFixture::TearDown();
    }
    void open()
    {
        delete statisticsWidget;
        // Reset comes first because the assignment alone would make the new store while the old
        // one still exists over the same files.
        store.reset();
        store = std::make_unique<StatisticsStore>();
        statisticsStore = store.get();
        store->checkNewDay();
    }
    void countAt(const char* time, bool ok, int camera = 0, int pass = 0)
    {
        now = at(time);
        store->countResult(camera, pass, ok);
    }
    // "name|value1|value2" of one row of a statistics file.
    QString row(const QString& file, const QString& name) const
    {
        return sqlite(file, QStringLiteral("select name, value1, value2 from resstatistics where name = '%1'").arg(name));
    }
    QString restime() const { return QString::fromLatin1(dir.read(QStringLiteral("restime.txt"))); }
    QStringList archives() const
    {
        return QDir(dir.file(QStringLiteral("ResStatistics"))).entryList({QStringLiteral("*.db")}, QDir::Files, QDir::Name);
    }

    std::unique_ptr<StatisticsStore> store;
};

// 2024-05-01 08:00 and 2024-05-02 08:00 in Shanghai.
const QString kMay1 = QStringLiteral("1714521600");
// 86400 seconds after kMay1: restime.txt holds the start of the running day in seconds since 1970.
const QString kMay2 = QStringLiteral("1714608000");

TEST_F(StatisticsDay, FirstStartAt0759BelongsToThePreviousDayAnd0800BeginsTheNext)
{
    // No restime.txt has been written yet, so the day's start comes from the clock: at 07:59 the
    // latest 08:00 is the day before.
    now = at("2024-05-02 07:59:00");
    open();
    EXPECT_TRUE(exists(QStringLiteral("ResStatistics.db")));
    EXPECT_EQ(restime(), kMay1);  // no line end
    EXPECT_EQ(store->dayText(), QStringLiteral("2024-05-01"));

    countAt("2024-05-02 07:59:59", true);
    countAt("2024-05-02 07:59:59", false, 1, 1);
    EXPECT_TRUE(archives().isEmpty());
    EXPECT_EQ(row(QStringLiteral("ResStatistics.db"), QStringLiteral("C0_D0")),
              QStringLiteral("C0_D0|") + counts({{7, 1}}) + QLatin1Char('|') + kZeros);

    // The first result of the new day triggers the change: the old counts are archived before this
    // one is added, so it appears under hour 8 in the new file and not in the archive.
    countAt("2024-05-02 08:00:00", true);
    EXPECT_EQ(archives(), QStringList{QStringLiteral("2024-05-01.db")});
    EXPECT_EQ(restime(), kMay2);
    EXPECT_EQ(store->dayText(), QStringLiteral("2024-05-02"));
    const QString archive = QStringLiteral("ResStatistics/2024-05-01.db");
    EXPECT_EQ(row(archive, QStringLiteral("C0_D0")), QStringLiteral("C0_D0|") + counts({{7, 1}}) + QLatin1Char('|') + kZeros);
    EXPECT_EQ(row(archive, QStringLiteral("C1_D1")), QStringLiteral("C1_D1|") + kZeros + QLatin1Char('|') + counts({{7, 1}}));
    EXPECT_EQ(row(QStringLiteral("ResStatistics.db"), QStringLiteral("C0_D0")),
              QStringLiteral("C0_D0|") + counts({{8, 1}}) + QLatin1Char('|') + kZeros);
    // Camera 1, pass 1 has had no result since the change, so this shows that other rows are
    // zeroed too, not only the one being counted.
    EXPECT_EQ(row(QStringLiteral("ResStatistics.db"), QStringLiteral("C1_D1")),
              QStringLiteral("C1_D1|") + kZeros + QLatin1Char('|') + kZeros);
    // Aggregate rows keep what the day loaded; only the screens sum them.
    EXPECT_EQ(row(QStringLiteral("ResStatistics.db"), QStringLiteral("C8_D8")),
              QStringLiteral("C8_D8|") + kZeros + QLatin1Char('|') + kZeros);
    // All 81 rows stay, in the template's order.
    EXPECT_EQ(sqlite(QStringLiteral("ResStatistics.db"), QStringLiteral("select group_concat(name, ',') from (select name from "
                                                                         "resstatistics order by rowid limit 11)")),
              QStringLiteral("C0_D0,C0_D1,C0_D2,C0_D3,C0_D4,C0_D5,C0_D6,C0_D7,C0_D8,C1_D0,C1_D1"));
    EXPECT_EQ(sqlite(QStringLiteral("ResStatistics.db"), QStringLiteral("select count(*) from resstatistics")),
              QStringLiteral("81"));
}

TEST_F(StatisticsDay, TheDayEndsAt86400SecondsAfterItsStart)
{
    struct Step {
        const char* time;
        const char* dayAfter;
        int archives;
    } steps[] = {
        {"2024-05-01 08:00:00", "2024-05-01", 0},
        {"2024-05-02 07:59:59", "2024-05-01", 0},  // 86399 s
        {"2024-05-02 08:00:00", "2024-05-02", 1},  // 86400 s
        {"2024-05-03 07:59:59", "2024-05-02", 1},
        {"2024-05-03 08:00:00", "2024-05-03", 2},
    };
    ASSERT_TRUE(dir.write(QStringLiteral("restime.txt"), kMay1.toLatin1()));
    now = at("2024-05-01 08:00:00");
    open();
    for (const Step& s : steps) {
        countAt(s.time, true, 1, 0);
        EXPECT_EQ(store->dayText(), QLatin1String(s.dayAfter)) << s.time;
        EXPECT_EQ(archives().size(), s.archives) << s.time;
    }
    EXPECT_EQ(archives(), (QStringList{QStringLiteral("2024-05-01.db"), QStringLiteral("2024-05-02.db")}));
    // Hour 7 here is 07:59:59 on the next calendar day: the lists are indexed by clock hour, not
    // by hours since the start.
    EXPECT_EQ(row(QStringLiteral("ResStatistics/2024-05-01.db"), QStringLiteral("C1_D0")),
              QStringLiteral("C1_D0|") + counts({{8, 1}, {7, 1}}) + QLatin1Char('|') + kZeros);
    EXPECT_EQ(row(QStringLiteral("ResStatistics.db"), QStringLiteral("C1_D0")),
              QStringLiteral("C1_D0|") + counts({{8, 1}}) + QLatin1Char('|') + kZeros);
    EXPECT_EQ(restime(), QStringLiteral("1714694400"));  // 2024-05-03 08:00
}

TEST_F(StatisticsDay, AClockSetBackStartsANewDayAndNeverOverwritesAnArchive)
{
    now = at("2024-05-01 09:00:00");
    open();
    countAt("2024-05-01 09:00:00", true);        // day 2024-05-01
    countAt("2024-05-02 10:00:00", false);       // day 2024-05-02
    // Now earlier than the running day's start at 08:00 on 2 May, which ends that day too: its
    // archive is written and a day with the start of 1 May begins.
    countAt("2024-05-01 11:00:00", true);        // set back: day 2024-05-01 again
    EXPECT_EQ(restime(), kMay1);
    // 28 hours past the start of 1 May. The name 2024-05-01.db is taken by then, so this part goes
    // to 2024-05-01_1.db and both sets of counts survive.
    countAt("2024-05-02 12:00:00", true);        // forward: 2024-05-01 ends a second time
    EXPECT_EQ(archives(), (QStringList{QStringLiteral("2024-05-01.db"), QStringLiteral("2024-05-01_1.db"),
                                       QStringLiteral("2024-05-02.db")}));
    EXPECT_EQ(row(QStringLiteral("ResStatistics/2024-05-01.db"), QStringLiteral("C0_D0")),
              QStringLiteral("C0_D0|") + counts({{9, 1}}) + QLatin1Char('|') + kZeros);
    EXPECT_EQ(row(QStringLiteral("ResStatistics/2024-05-02.db"), QStringLiteral("C0_D0")),
              QStringLiteral("C0_D0|") + kZeros + QLatin1Char('|') + counts({{10, 1}}));
    EXPECT_EQ(row(QStringLiteral("ResStatistics/2024-05-01_1.db"), QStringLiteral("C0_D0")),
              QStringLiteral("C0_D0|") + counts({{11, 1}}) + QLatin1Char('|') + kZeros);
    // Holds the 12:00 result alone: the NG of 10:00 is in 2024-05-02.db and is not loaded back
    // when the same day starts again.
    EXPECT_EQ(row(QStringLiteral("ResStatistics.db"), QStringLiteral("C0_D0")),
              QStringLiteral("C0_D0|") + counts({{12, 1}}) + QLatin1Char('|') + kZeros);
    EXPECT_EQ(restime(), kMay2);
}

TEST_F(StatisticsDay, APauseOfDaysEndingBefore0800StartsThePreviousCalendarDay)
{
    ASSERT_TRUE(dir.write(QStringLiteral("restime.txt"), kMay1.toLatin1()));
    now = at("2024-05-01 12:00:00");
    open();
    countAt("2024-05-01 12:00:00", true);
    // 03:00 is before 08:00, so the new day starts on 3 May at 08:00, 19 hours earlier.
    countAt("2024-05-04 03:00:00", true);
    countAt("2024-05-04 07:30:00", false);
    EXPECT_EQ(archives(), QStringList{QStringLiteral("2024-05-01.db")});
    EXPECT_EQ(store->dayText(), QStringLiteral("2024-05-03"));
    EXPECT_EQ(restime(), QStringLiteral("1714694400"));  // 2024-05-03 08:00
    EXPECT_EQ(row(QStringLiteral("ResStatistics.db"), QStringLiteral("C0_D0")),
              QStringLiteral("C0_D0|") + counts({{3, 1}}) + QLatin1Char('|') + counts({{7, 1}}));
}

TEST_F(StatisticsDay, AnOldDayStartArchivesAtStartUp)
{
    ASSERT_TRUE(dir.write(QStringLiteral("restime.txt"), kMay1.toLatin1()));
    now = at("2024-05-01 20:00:00");
    open();
    countAt("2024-05-01 20:00:00", true, 1, 1);
    // Everything is shut down here, before the clock moves, so the change of day is met by a new
    // store that has to learn the old start from restime.txt.
    delete statisticsWidget;
    store.reset();
    statisticsStore = nullptr;

    now = at("2024-05-02 08:00:01");
    // No result is counted after this; the check in open alone has to archive the day.
    open();  // the main window checks once right after opening
    EXPECT_EQ(archives(), QStringList{QStringLiteral("2024-05-01.db")});
    EXPECT_EQ(row(QStringLiteral("ResStatistics/2024-05-01.db"), QStringLiteral("C1_D1")),
              QStringLiteral("C1_D1|") + counts({{20, 1}}) + QLatin1Char('|') + kZeros);
    EXPECT_EQ(row(QStringLiteral("ResStatistics.db"), QStringLiteral("C1_D1")),
              QStringLiteral("C1_D1|") + kZeros + QLatin1Char('|') + kZeros);
    EXPECT_EQ(restime(), kMay2);
}

TEST_F(StatisticsDay, OnlyTheRowsInUseAreReadAndWritten)
{
    // A short value text loads as zeros for the missing hours; rows beyond the cameras and
    // passes in use are never touched.
    now = at("2024-05-01 09:00:00");
    ASSERT_TRUE(dir.write(QStringLiteral("restime.txt"), kMay1.toLatin1()));
    {
        // The scope destroys this store before sqlite edits the file from outside.
        StatisticsStore first;  // makes ResStatistics.db from the template
    }
    // '1 2 3' fills hours 0 to 2. C0_D2 and C8_D2 lie beyond the two passes in use and C2_D0
    // beyond the two cameras, so the word marker has to survive there. The 25-number list has its
    // 9 after the last hour.
    sqlite(QStringLiteral("ResStatistics.db"),
           QStringLiteral("update resstatistics set value1 = '1 2 3' where name = 'C0_D1';"
                          "update resstatistics set value1 = 'marker' where name in ('C0_D2', 'C2_D0', 'C8_D2');"
                          "update resstatistics set value2 = '0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 9' "
                          "where name = 'C1_D0'"));
    open();
    // One result saves the rows in use together, so C1_D0 is rewritten too although its camera
    // counted nothing.
    countAt("2024-05-01 09:30:00", true, 0, 1);
    EXPECT_EQ(row(QStringLiteral("ResStatistics.db"), QStringLiteral("C0_D1")),
              QStringLiteral("C0_D1|") + counts({{0, 1}, {1, 2}, {2, 3}, {9, 1}}) + QLatin1Char('|') + kZeros);
    EXPECT_EQ(row(QStringLiteral("ResStatistics.db"), QStringLiteral("C1_D0")),
              QStringLiteral("C1_D0|") + kZeros + QLatin1Char('|') + kZeros);  // the 25th number is dropped
    EXPECT_EQ(sqlite(QStringLiteral("ResStatistics.db"),
                     QStringLiteral("select group_concat(name) from resstatistics where value1 = 'marker'")),
              QStringLiteral("C0_D2,C2_D0,C8_D2"));
}

TEST_F(StatisticsDay, ASaveWritesTheRowsInUseInTheirOrder)
{
    // A trigger in the file notes every row the store updates, in order.
    station.setCameras(2);
    // Two cameras and four passes, plus the sum in each direction, give 3 x 5 = 15 rows.
    passCount = 4;
    now = at("2024-05-01 09:00:00");
    ASSERT_TRUE(dir.write(QStringLiteral("restime.txt"), kMay1.toLatin1()));
    {
        StatisticsStore first;
    }
    // The trigger lives in the database file, so it fires for the updates the store makes through
    // its own connection.
    sqlite(QStringLiteral("ResStatistics.db"),
           QStringLiteral("create table written(name text);"
                          "create trigger noted after update on resstatistics begin insert into written values(new.name); end;"));
    open();
    countAt("2024-05-01 09:30:00", true, 1, 3);
    // Each name appears once: opening the day updated no row, and the single result caused one
    // save.
    EXPECT_EQ(sqlite(QStringLiteral("ResStatistics.db"), QStringLiteral("select group_concat(name) from written")),
              QStringLiteral("C0_D0,C0_D1,C0_D2,C0_D3,C0_D8,C1_D0,C1_D1,C1_D2,C1_D3,C1_D8,C8_D0,C8_D1,C8_D2,C8_D3,C8_D8"));
}

TEST_F(StatisticsDay, TheShownDaySumsShiftsAndAggregates)
{
    station.setCameras(2);
    passCount = 2;
    now = at("2024-05-01 08:00:00");
    open();
    // Morning 08..19, night 20..07 (the early hours of the next calendar day).
    countAt("2024-05-01 08:10:00", true, 0, 0);
    countAt("2024-05-01 19:59:00", true, 0, 1);
    countAt("2024-05-01 20:00:00", false, 1, 0);
    // 23 hours after the start, so still the day of 1 May; it counts for the night shift.
    countAt("2024-05-02 07:00:00", true, 1, 1);
    store->showToday();
    // The arguments are shift, OK or NG, camera and pass; shift 0 is morning, 1 night, 2 the whole
    // day. Morning OK over everything is 08:10 and 19:59, so 2.
    EXPECT_EQ(store->sum(0, true, 8, 8), 2);
    EXPECT_EQ(store->sum(1, true, 8, 8), 1);
    EXPECT_EQ(store->sum(1, false, 8, 8), 1);
    EXPECT_EQ(store->sum(2, true, 0, 8), 2);
    EXPECT_EQ(store->sum(2, true, 8, 1), 2);
    EXPECT_EQ(store->sum(2, false, 1, 0), 1);
    // A shift that does not exist gives 0 and an empty list.
    EXPECT_EQ(store->sum(3, true, 8, 8), 0);
    EXPECT_TRUE(store->hourSlice(3, true, 8, 8).isEmpty());
    EXPECT_EQ(store->hourSlice(0, true, 8, 8), (QList<int>{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}));
    // The night slice starts at 20:00 and runs over midnight, so its last position, 11, is hour
    // (20 + 11) % 24 = 7.
    EXPECT_EQ(store->hourSlice(1, true, 8, 8), (QList<int>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}));
    EXPECT_EQ(store->hourSlice(1, false, 8, 8), (QList<int>{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(store->hourSlice(2, true, 8, 8).size(), 24);
    // What lost counters are recovered from: each camera's results and NG results over its passes.
    int results = -1, ng = -1;
    store->todayResults(1, results, ng);
    EXPECT_EQ(results, 2);
    EXPECT_EQ(ng, 1);
    store->todayResults(0, results, ng);
    EXPECT_EQ(results, 2);
    EXPECT_EQ(ng, 0);
}

TEST_F(StatisticsDay, ADamagedDayFileIsKeptAsideAndTheDayStartsAgain)
{
    ASSERT_TRUE(dir.write(QStringLiteral("ResStatistics.db"), QByteArray("not a database, written by a full disk")));
    ASSERT_TRUE(dir.write(QStringLiteral("restime.txt"), kMay1.toLatin1()));
    now = at("2024-05-01 10:00:00");
    open();
    countAt("2024-05-01 10:00:00", false);
    EXPECT_EQ(row(QStringLiteral("ResStatistics.db"), QStringLiteral("C0_D0")),
              QStringLiteral("C0_D0|") + kZeros + QLatin1Char('|') + counts({{10, 1}}));
    // The unreadable file is kept under a new name, not deleted, and one start leaves one such
    // copy.
    EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral("ResStatistics.db.damaged-*")}).size(), 1);
}

} // namespace
