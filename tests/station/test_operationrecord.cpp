// The operation record, its daily archive and "count.txt", on real files read back with sqlite3.
#include "app/languagetable.h"
#include "app/stationport.h"
#include "station/operationrecord.h"
#include "tests/support/fakestationport.h"
#include "tests/support/fulldisk.h"
#include "tests/support/logcapture.h"
#include "tests/support/tempworkdir.h"
#include "tests/support/sqlitecli.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>

#include <functional>

#include <gtest/gtest.h>

// Readable failure messages for texts.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }
inline void PrintTo(const QByteArray& bytes, std::ostream* os) { *os << '"' << bytes.toStdString() << '"'; }

namespace {

class Record : public testing::Test {
protected:
    void SetUp() override
    {
        fillLanguageTable();
        languageIndex = kLangEnglish;
        ASSERT_TRUE(QFile::exists("RECORD.db") && QFile::exists("RECORDNULL.db")) << "no working-directory template";
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "dbRecord");
        db.setDatabaseName("RECORD.db");
        ASSERT_TRUE(db.open());
        record.now = [this] { return clock; };
        record.report = [this](const QJsonObject& row) { reports << row; };
        record.loginLevel = [this] { return level; };
        record.archiveTemperatures = [this](const QString& day) {
            temperatureDays << day;
            return temperatureArchives;
        };
    }
    void TearDown() override
    {
        QSqlDatabase::database("dbRecord", false).close();
        QSqlDatabase::removeDatabase("dbRecord");
    }

    TempWorkDir dir{true};
    OperationRecord record{"dbRecord"};
    QDateTime clock{QDate(2026, 3, 14), QTime(23, 59, 58)};
    int level = 0;
    QList<QJsonObject> reports;
    QStringList temperatureDays;
    bool temperatureArchives = true;  // what the temperature store answers
};

TEST_F(Record, RowsCarryTimeLevelAndTextAndAreReported)
{
    const struct {
        int level;
        const char* name;
        const char* text;
    } rows[] = {{0, "Unlogged", "Start the detection manually "},
                {1, "Primary", "it's quoted: 'x'; drop table RECORD"},
                {2, "Advanced", "two in one second"},
                {2, "Advanced", "two in one second"}};
    for (const auto& r : rows) {
        level = r.level;
        ASSERT_TRUE(record.insert(QString::fromUtf8(r.text)));
    }
    EXPECT_EQ(sqlite(dir.file("RECORD.db"), "select recordtime||'|'||recordpassword||'|'||remarks from RECORD"),
              "23.59.58|Unlogged|Start the detection manually \n"
              "23.59.58|Primary|it's quoted: 'x'; drop table RECORD\n"
              "23.59.58|Advanced|two in one second\n"
              "23.59.58|Advanced|two in one second");
    ASSERT_EQ(reports.size(), 4);
    EXPECT_EQ(reports[1].value("recordpassword").toString(), "Primary");
    EXPECT_EQ(reports[1].value("remarks").toString(), QString::fromUtf8(rows[1].text));
    EXPECT_EQ(reports[1].value("recordtime").toString(), "23.59.58");

    ASSERT_TRUE(record.clear());
    EXPECT_EQ(sqlite(dir.file("RECORD.db"), "select count(*) from RECORD"), "0");
}

TEST_F(Record, MidnightArchivesTheDayAndStartsAnEmptyRecord)
{
    record.loadRecordDate();
    EXPECT_EQ(dir.read("time.txt"), QByteArray("2026-03-14")) << "no time.txt: today, written back";
    record.insert("before midnight");
    EXPECT_FALSE(record.checkDate());

    clock = clock.addSecs(5);  // 00:00:03 the next day; rows until the check still go to the old day
    record.insert("after midnight, before the check");
    EXPECT_TRUE(record.checkDate());
    EXPECT_EQ(temperatureDays, QStringList{"2026-03-14"});
    EXPECT_EQ(record.recordDate(), "2026-03-15");
    EXPECT_EQ(dir.read("time.txt"), QByteArray("2026-03-15"));
    EXPECT_EQ(sqlite(dir.file("RECORD/2026-03-14.db"), "select remarks from RECORD"),
              "before midnight\nafter midnight, before the check");
    // The new record opens again at the next row, empty but for it.
    record.insert("new day");
    EXPECT_EQ(sqlite(dir.file("RECORD.db"), "select remarks from RECORD"), "new day");
    EXPECT_FALSE(record.checkDate());
}

TEST_F(Record, AnArchiveIsNeverReplacedAndAnEmptyDateFileCountsAsMissing)
{
    // An empty time.txt would have archived to "./RECORD/.db" every day.
    dir.write("time.txt", "");
    record.loadRecordDate();
    EXPECT_EQ(record.recordDate(), "2026-03-14");
    EXPECT_EQ(dir.read("time.txt"), QByteArray("2026-03-14"));

    record.insert("first day");
    clock = clock.addDays(1);
    ASSERT_TRUE(record.checkDate());
    // The clock is set back a day and runs over midnight again: the first archive stays.
    clock = clock.addDays(-1);
    ASSERT_TRUE(record.checkDate());
    record.insert("the repeated day");
    clock = clock.addDays(1);
    ASSERT_TRUE(record.checkDate());
    EXPECT_FALSE(QFile::exists(dir.file("RECORD/.db")));
    EXPECT_EQ(sqlite(dir.file("RECORD/2026-03-14.db"), "select remarks from RECORD"), "first day");
    EXPECT_EQ(sqlite(dir.file("RECORD/2026-03-14_1.db"), "select remarks from RECORD"), "the repeated day");
}

// Mended: a record whose archive move failed was replaced by the empty record all the same, and
// the day it said it kept was gone. Now it stays, is written on, and is archived at a later check;
// the temperatures go their own way, and a temperature archive that failed is tried again.
TEST_F(Record, AnArchiveThatCannotMoveKeepsTheDayAndTriesAgain)
{
    LogCapture log;
    record.loadRecordDate();
    record.insert("the day to keep");
    clock = clock.addSecs(5);
    temperatureArchives = false;
    {
        // The archive folder on another file system: no rename reaches it.
        FullDisk elsewhere(dir.file("RECORD"));
        ASSERT_TRUE(elsewhere.mounted()) << elsewhere.error().toStdString();
        EXPECT_FALSE(record.checkDate());
        EXPECT_EQ(record.recordDate(), "2026-03-14");
        EXPECT_EQ(dir.read("time.txt"), QByteArray("2026-03-14"));
        EXPECT_EQ(sqlite(dir.file("RECORD.db"), "select remarks from RECORD"), "the day to keep") << "the empty record over it";
        EXPECT_TRUE(log.has("record: cannot archive RECORD.db")) << log.text().toStdString();
        record.insert("written on until it is archived");
    }
    EXPECT_EQ(temperatureDays, QStringList{"2026-03-14"}) << "the temperatures do not wait for the record";
    temperatureArchives = true;
    EXPECT_TRUE(record.checkDate());
    EXPECT_EQ(temperatureDays, (QStringList{"2026-03-14", "2026-03-14"})) << "a failed temperature archive is tried again";
    EXPECT_EQ(sqlite(dir.file("RECORD/2026-03-14.db"), "select remarks from RECORD"),
              "the day to keep\nwritten on until it is archived");
    EXPECT_EQ(record.recordDate(), "2026-03-15");
    EXPECT_FALSE(record.checkDate());
    EXPECT_EQ(temperatureDays.size(), 2) << "nothing more to archive";
}

// Mended: a row the record could not take on a full disk was lost, NG alarms among them. It is
// held with its time, the day is not archived without it, and once there is room the daily check
// writes every held row in order into the day it was made in.
TEST_F(Record, RowsOnAFullDiskAreHeldUntilThereIsRoom)
{
    LogCapture log;
    QSqlDatabase::database("dbRecord", false).close();
    FullDisk disk(dir.file("disk"));
    ASSERT_TRUE(disk.mounted()) << disk.error().toStdString();
    for (const char* name : {"RECORD.db", "RECORDNULL.db"})
        ASSERT_TRUE(QFile::copy(dir.file(name), disk.dir() + "/" + name));
    QDir::setCurrent(disk.dir());
    record.loadRecordDate();
    ASSERT_TRUE(record.insert("before the disk filled"));
    ASSERT_TRUE(disk.fill());
    EXPECT_FALSE(record.insert("NG alarm"));
    clock = clock.addSecs(1);
    EXPECT_FALSE(record.insert("another while full"));
    EXPECT_EQ(record.heldRows(), 2);
    EXPECT_EQ(sqlite(disk.dir() + "/RECORD.db", "select remarks from RECORD"), "before the disk filled");
    EXPECT_EQ(reports.size(), 3) << "the agent hears of a row at once";
    EXPECT_TRUE(log.has("record: row not written to RECORD.db")) << log.text().toStdString();
    EXPECT_TRUE(log.has("held in memory")) << log.text().toStdString();

    clock = clock.addSecs(5);  // past midnight, the disk still full: the day waits for its rows
    EXPECT_FALSE(record.checkDate());
    EXPECT_EQ(record.recordDate(), "2026-03-14");
    EXPECT_TRUE(QFile::exists(disk.dir() + "/RECORD.db"));

    disk.release();
    EXPECT_TRUE(record.checkDate());
    EXPECT_EQ(record.heldRows(), 0);
    EXPECT_EQ(sqlite(disk.dir() + "/RECORD/2026-03-14.db", "select recordtime||'|'||remarks from RECORD"),
              "23.59.58|before the disk filled\n23.59.58|NG alarm\n23.59.59|another while full");
    EXPECT_TRUE(log.has("record: 2 held rows written to RECORD.db")) << log.text().toStdString();
    ASSERT_TRUE(record.insert("new day"));
    EXPECT_EQ(sqlite(disk.dir() + "/RECORD.db", "select remarks from RECORD"), "new day");
    QSqlDatabase::database("dbRecord", false).close();
    QDir::setCurrent(dir.path());
}

// Mended: at midnight on a full disk the record went into the archive, its empty successor could
// not be copied and time.txt not rewritten, and nothing tried again: every later row waited only
// in memory, and a restart filed the new day's rows under the old day's name. Now nothing moves
// until the empty record and the new date can be put in place; the next row or check tries again,
// each held row lands in the day it was made in, and the station hears once of what it could not
// keep. Each case ends with a restart.
TEST(RecordDay, TheDayTurnsWhenItCanAndEveryRowLandsInItsOwnDay)
{
    fillLanguageTable();
    languageIndex = kLangEnglish;
    TempWorkDir dir{true};
    LogCapture log;
    QStringList faults;
    FakeStationPort port;
    port.onStoreFault = [&](const QString& file, const QString& cause) { faults << file + "|" + cause; };
    SqliteLockHolder holder;
    struct Case {
        const char* name;
        // Makes the boundary's writes fail from now on; `mend` gives them back.
        std::function<void(FullDisk&)> fault, mend;
        QStringList toldOf;  // the files the station hears of
    };
    const Case cases[] = {
        {"disk full to 0 bytes", [](FullDisk& disk) { ASSERT_TRUE(disk.fill()); }, [](FullDisk& disk) { disk.release(); },
         {"RECORD.db"}},
        // The record held by another process (an engineer's sqlite3): its rows cannot be written,
        // though the file could be moved; the day waits for them.
        {"the record locked by another process",
         [&](FullDisk& disk) { ASSERT_TRUE(holder.take(disk.dir() + "/RECORD.db")); }, [&](FullDisk&) { ASSERT_TRUE(holder.release()); },
         {"RECORD.db"}},
        {"the empty record's template cannot be read",
         [](FullDisk& disk) { ASSERT_TRUE(QFile::rename(disk.dir() + "/RECORDNULL.db", disk.dir() + "/RECORDNULL.db.away")); },
         [](FullDisk& disk) { ASSERT_TRUE(QFile::rename(disk.dir() + "/RECORDNULL.db.away", disk.dir() + "/RECORDNULL.db")); },
         {"RECORD/2026-03-14.db"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        faults.clear();
        FullDisk disk(dir.file("disk"));
        ASSERT_TRUE(disk.mounted()) << disk.error().toStdString();
        for (const char* name : {"RECORD.db", "RECORDNULL.db"})
            ASSERT_TRUE(QFile::copy(dir.file(name), disk.dir() + "/" + name));
        QDir::setCurrent(disk.dir());
        QDateTime clock(QDate(2026, 3, 14), QTime(23, 59, 50));
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "dbRecord");
            db.setConnectOptions("QSQLITE_BUSY_TIMEOUT=100");
            OperationRecord record{"dbRecord"};
            record.now = [&] { return clock; };
            QStringList temperatureDays;
            record.archiveTemperatures = [&](const QString& day) {
                temperatureDays << day;
                return true;
            };
            record.loadRecordDate();
            ASSERT_TRUE(record.insert("before midnight"));
            c.fault(disk);
            record.insert("NG alarm at 23:59:55");
            clock = QDateTime(QDate(2026, 3, 15), QTime(0, 0, 30));
            EXPECT_FALSE(record.checkDate());
            record.insert("after midnight");
            clock = clock.addSecs(60);
            EXPECT_FALSE(record.checkDate());
            EXPECT_EQ(record.recordDate(), "2026-03-14");
            EXPECT_EQ(dir.read("disk/time.txt"), QByteArray("2026-03-14"));
            EXPECT_FALSE(QFile::exists(disk.dir() + "/RECORD/2026-03-14.db")) << "archived with no empty record to follow";
            EXPECT_TRUE(QFile::exists(disk.dir() + "/RECORD.db"));
            EXPECT_TRUE(log.has("record: cannot archive RECORD.db") || log.has("held rows are written")) << log.text().toStdString();

            c.mend(disk);
            clock = clock.addSecs(20);
            // The next row finds room: the day is archived before it goes in.
            EXPECT_TRUE(record.insert("room again"));
            EXPECT_EQ(record.heldRows(), 0);
            EXPECT_EQ(record.recordDate(), "2026-03-15");
            EXPECT_EQ(dir.read("disk/time.txt"), QByteArray("2026-03-15"));
            const QString archived = sqlite(disk.dir() + "/RECORD/2026-03-14.db", "select remarks from RECORD");
            const QString today = sqlite(disk.dir() + "/RECORD.db", "select remarks from RECORD");
            if (!QByteArray(c.name).contains("template")) {
                EXPECT_EQ(archived, "before midnight\nNG alarm at 23:59:55");
                EXPECT_EQ(today, "after midnight\nroom again");
            } else {
                // The rows could be kept at once, in the file there was.
                EXPECT_EQ(archived, "before midnight\nNG alarm at 23:59:55\nafter midnight");
                EXPECT_EQ(today, "room again");
            }
            EXPECT_FALSE(record.checkDate());
            EXPECT_EQ(temperatureDays, QStringList{"2026-03-14"});
            for (const QString& file : c.toldOf) {
                EXPECT_EQ(faults.filter(QRegularExpression("^" + QRegularExpression::escape(file) + "\\|.+")).size(), 1)
                    << file.toStdString() << ": " << faults.join("\n").toStdString();
                EXPECT_TRUE(faults.contains(file + "|")) << file.toStdString() << " not kept again: " << faults.join("\n").toStdString();
            }
            QSqlDatabase::database("dbRecord", false).close();
        }
        QSqlDatabase::removeDatabase("dbRecord");
        {
            // A restart after midnight: the new day's record goes on, nothing is archived again.
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "dbRecord");
            OperationRecord record{"dbRecord"};
            record.now = [&] { return clock.addSecs(600); };
            record.loadRecordDate();
            EXPECT_EQ(record.recordDate(), "2026-03-15");
            EXPECT_FALSE(record.checkDate());
            EXPECT_TRUE(record.insert("after the restart"));
            EXPECT_TRUE(sqlite(disk.dir() + "/RECORD.db", "select remarks from RECORD").endsWith("room again\nafter the restart"));
            QSqlDatabase::database("dbRecord", false).close();
        }
        QSqlDatabase::removeDatabase("dbRecord");
        EXPECT_EQ(QDir(disk.dir() + "/RECORD").entryList(QDir::Files), QStringList{"2026-03-14.db"});
        QDir::setCurrent(dir.path());
    }
}

// Mended: rows held over two midnights (the record on a full disk, or held by another program) were
// all filed under the last day, and the middle day's record was never made. Each day now gets its
// own file, in order, once the rows can be written; the day after the last turns as usual.
TEST(RecordDay, RowsHeldOverTwoMidnightsEachLandInTheirOwnDay)
{
    fillLanguageTable();
    languageIndex = kLangEnglish;
    TempWorkDir dir{true};
    LogCapture log;
    SqliteLockHolder holder;
    const struct {
        const char* name;
        std::function<void(FullDisk&)> fault, mend;
    } cases[] = {
        {"disk full to 0 bytes", [](FullDisk& disk) { ASSERT_TRUE(disk.fill()); }, [](FullDisk& disk) { disk.release(); }},
        {"the record locked by another process",
         [&](FullDisk& disk) { ASSERT_TRUE(holder.take(disk.dir() + "/RECORD.db")); }, [&](FullDisk&) { ASSERT_TRUE(holder.release()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FullDisk disk(dir.file("disk"));
        ASSERT_TRUE(disk.mounted()) << disk.error().toStdString();
        for (const char* name : {"RECORD.db", "RECORDNULL.db"})
            ASSERT_TRUE(QFile::copy(dir.file(name), disk.dir() + "/" + name));
        QDir::setCurrent(disk.dir());
        QDateTime clock(QDate(2026, 3, 14), QTime(23, 50));
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "dbRecord");
            db.setConnectOptions("QSQLITE_BUSY_TIMEOUT=100");
            OperationRecord record{"dbRecord"};
            record.now = [&] { return clock; };
            record.loadRecordDate();
            ASSERT_TRUE(record.insert("day 1, kept at once"));
            c.fault(disk);
            record.insert("day 1, held");
            for (const char* day : {"2026-03-15", "2026-03-16"}) {
                clock = QDateTime(QDate::fromString(day, "yyyy-MM-dd"), QTime(0, 0, 30));
                EXPECT_FALSE(record.checkDate());
                clock = clock.addSecs(12 * 3600);
                record.insert(QStringLiteral("%1, held").arg(day));
            }
            EXPECT_EQ(record.heldRows(), 3);
            c.mend(disk);
            clock = clock.addSecs(60);
            EXPECT_TRUE(record.checkDate());
            EXPECT_EQ(record.heldRows(), 0);
            EXPECT_EQ(record.recordDate(), "2026-03-16");
            EXPECT_EQ(sqlite(disk.dir() + "/RECORD/2026-03-14.db", "select remarks from RECORD"), "day 1, kept at once\nday 1, held");
            EXPECT_EQ(sqlite(disk.dir() + "/RECORD/2026-03-15.db", "select remarks from RECORD"), "2026-03-15, held")
                << "the middle day's record";
            EXPECT_EQ(sqlite(disk.dir() + "/RECORD.db", "select remarks from RECORD"), "2026-03-16, held");
            EXPECT_EQ(dir.read("disk/time.txt"), QByteArray("2026-03-16"));
            QSqlDatabase::database("dbRecord", false).close();
        }
        QSqlDatabase::removeDatabase("dbRecord");
        QDir::setCurrent(dir.path());
    }
}

// Mended: a row made at 23:59:59 and handed in after the midnight check (a pass worker's row,
// written on the window's thread) went into the new day's record. It goes into its own day's.
TEST_F(Record, ARowOfTheEndedDayHandedInAfterItsArchiveLandsInThatDay)
{
    record.loadRecordDate();
    record.insert("before midnight");
    clock = QDateTime(QDate(2026, 3, 15), QTime(0, 0, 1));
    ASSERT_TRUE(record.checkDate());
    EXPECT_TRUE(record.insert("made at 23:59:59", QDateTime(QDate(2026, 3, 14), QTime(23, 59, 59))));
    record.insert("the new day");
    EXPECT_EQ(sqlite(dir.file("RECORD/2026-03-14.db"), "select recordtime||'|'||remarks from RECORD"),
              "23.59.58|before midnight\n23.59.59|made at 23:59:59");
    EXPECT_EQ(sqlite(dir.file("RECORD.db"), "select remarks from RECORD"), "the new day");
}

// A "time.txt" that could not be written (no file and no room at the start) is written by the next
// row that finds room: left missing, a restart would take its own day for the record's.
TEST(RecordDay, ADateFileThatCouldNotBeWrittenIsWrittenLater)
{
    fillLanguageTable();
    TempWorkDir dir{true};
    LogCapture log;
    FullDisk disk(dir.file("disk"));
    ASSERT_TRUE(disk.mounted()) << disk.error().toStdString();
    for (const char* name : {"RECORD.db", "RECORDNULL.db"})
        ASSERT_TRUE(QFile::copy(dir.file(name), disk.dir() + "/" + name));
    QDir::setCurrent(disk.dir());
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "dbRecord");
        OperationRecord record{"dbRecord"};
        record.now = [] { return QDateTime(QDate(2026, 3, 14), QTime(10, 0)); };
        ASSERT_TRUE(disk.fill());
        record.loadRecordDate();
        EXPECT_EQ(record.recordDate(), "2026-03-14");
        EXPECT_FALSE(QFile::exists("time.txt"));
        EXPECT_TRUE(log.has("record: cannot write time.txt : No space left on device")) << log.text().toStdString();
        disk.release();
        EXPECT_TRUE(record.insert("room again"));
        EXPECT_EQ(dir.read("disk/time.txt"), QByteArray("2026-03-14")) << "not written once there was room";
        QSqlDatabase::database("dbRecord", false).close();
    }
    QSqlDatabase::removeDatabase("dbRecord");
    QDir::setCurrent(dir.path());
}

// Mended: a "time.txt" or "count.txt" that was there and could not be read at the start (an I/O
// error) was taken as missing and written over once it could be: the record's day with today's
// date (the day it held then archived as today's, or never), the operator's totals with this run's
// counts. The station hears of it; each is read again at the next row, check or count, and nothing
// is written over it before.
TEST_F(Record, ADateOrCountsThatCannotBeReadAtTheStartAreReadAgainNeverWrittenOver)
{
    QStringList heard;
    FakeStationPort port;
    port.onStoreFault = [&](const QString& file, const QString& cause) { heard << file + "|" + cause; };
    LogCapture log;
    {
        SCOPED_TRACE("time.txt");
        ASSERT_TRUE(dir.write("time.txt", "2026-03-13"));
        ASSERT_EQ(sqliteRun("RECORD.db", "insert into RECORD values('22.00.00', 'Unlogged', 'row of the 13th')"), 0);
        clock = QDateTime(QDate(2026, 3, 14), QTime(9, 0));
        UnreadableFile bad("time.txt");
        ASSERT_TRUE(bad.made()) << bad.error().toStdString();
        record.loadRecordDate();
        EXPECT_TRUE(log.has("record: cannot read time.txt")) << log.text().toStdString();
        EXPECT_EQ(heard.filter(QRegularExpression("^time\\.txt\\|cannot be read")).size(), 1) << heard.join("\n").toStdString();
        EXPECT_TRUE(record.insert("row of the 14th"));
        EXPECT_FALSE(record.checkDate()) << "archived under a day it could not read";
        bad.release();
        EXPECT_TRUE(record.checkDate());
        EXPECT_EQ(sqlite("RECORD/2026-03-13.db", "select remarks from RECORD"), "row of the 13th\nrow of the 14th");
        EXPECT_EQ(sqlite("RECORD.db", "select count(*) from RECORD"), "0");
        EXPECT_EQ(dir.read("time.txt"), QByteArray("2026-03-14"));
        EXPECT_TRUE(heard.contains("time.txt|")) << heard.join("\n").toStdString();
    }
    {
        SCOPED_TRACE("count.txt");
        ASSERT_TRUE(dir.write("count.txt", "900 40 800 30 0 0 0 0 0 0 0 0 0 0 0 0 "));
        UnreadableFile bad("count.txt");
        ASSERT_TRUE(bad.made()) << bad.error().toStdString();
        CountFloor today;  // what today's statistics counted
        today.total[0] = 100;
        today.ng[0] = 5;
        int total[8], ng[8];
        EXPECT_FALSE(record.readCounts(total, ng, &today));
        EXPECT_EQ(total[0], 100);
        EXPECT_TRUE(heard.contains("count.txt|cannot be read")) << heard.join("\n").toStdString();
        // Counted meanwhile: camera 1 three results (one NG), camera 2 two.
        total[0] += 3;
        ng[0] += 1;
        total[1] += 2;
        EXPECT_FALSE(record.mergeStoredCounts(total, ng));
        EXPECT_FALSE(record.writeCounts(total, ng));
        bad.release();
        EXPECT_EQ(dir.read("count.txt"), QByteArray("900 40 800 30 0 0 0 0 0 0 0 0 0 0 0 0 ")) << "written over";
        EXPECT_TRUE(record.mergeStoredCounts(total, ng));
        EXPECT_TRUE(record.writeCounts(total, ng));
        EXPECT_EQ(dir.read("count.txt"), QByteArray("903 41 802 30 0 0 0 0 0 0 0 0 0 0 0 0 "));
        EXPECT_TRUE(heard.contains("count.txt|")) << heard.join("\n").toStdString();
    }
}

// "count.txt" on a full disk (0 bytes left) and when it cannot be read: the counts that were
// there stay, and the log says what happened and why.
TEST(CountFile, FailuresKeepTheOldCountsAndAreLogged)
{
    TempWorkDir dir;
    const int total[8] = {124, 7, 0, 0, 0, 0, 0, 0};
    const int ng[8] = {121, 1, 0, 0, 0, 0, 0, 0};
    const QByteArray old = "124 121 7 1 0 0 0 0 0 0 0 0 0 0 0 0 ";
    LogCapture log;
    struct Case {
        const char* name;
        std::function<void()> run;
    };
    const Case cases[] = {
        {"disk full to 0 bytes",
         [&] {
             FullDisk disk(dir.file("disk"));
             ASSERT_TRUE(disk.mounted()) << disk.error().toStdString();
             const QString file = dir.file("disk/count.txt");
             ASSERT_TRUE(writeCountFile(file, total, ng));
             ASSERT_TRUE(disk.fill());
             const int more[8] = {125, 7, 0, 0, 0, 0, 0, 0};
             EXPECT_FALSE(writeCountFile(file, more, ng));
             QFile f(file);
             ASSERT_TRUE(f.open(QIODevice::ReadOnly));
             EXPECT_EQ(f.readAll(), old) << "the old counts are gone";
             EXPECT_TRUE(log.has("record: cannot write " + file + " : No space left on device")) << log.text().toStdString();
             EXPECT_EQ(QDir(dir.file("disk")).entryList(QDir::Files), (QStringList{"count.txt"})) << "a half-written file stays";
         }},
        {"a file that holds no counts",
         [&] {
             dir.write("count.txt", QByteArray("\x7f\x00garbage", 9));
             int t[8], n[8];
             EXPECT_FALSE(readCountFile("count.txt", t, n));
             EXPECT_EQ(t[0], 0);
             EXPECT_TRUE(log.has("record: count.txt holds 0 of 16 counts")) << log.text().toStdString();
             const QStringList kept = QDir().entryList({"count.txt.damaged-*"});
             ASSERT_EQ(kept.size(), 1) << "not kept for the supplier";
             EXPECT_EQ(dir.read(kept.first()), QByteArray("\x7f\x00garbage", 9));
         }},
        {"a file that cannot be read",
         [&] {
             QDir().mkpath("count.txt");  // a folder in its place: no file to read
             int t[8], n[8];
             EXPECT_FALSE(readCountFile("count.txt", t, n));
             EXPECT_TRUE(log.has("record: count.txt cannot be read")) << log.text().toStdString();
             QDir().rmdir("count.txt");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        c.run();
    }
}

// Mended: "cannot write count.txt" was logged three times a cycle on a full disk. Every cycle's
// counts fail alike: the log says it once a minute, the station hears of it once, and again when
// the file is kept.
TEST(CountFile, AFileThatCannotBeKeptIsLoggedOnceAMinuteAndToldOnce)
{
    TempWorkDir dir{true};
    LogCapture log;
    QStringList faults;
    FakeStationPort port;
    port.onStoreFault = [&](const QString& file, const QString& cause) { faults << file + "|" + cause; };
    QSqlDatabase::addDatabase("QSQLITE", "dbRecord");
    {
        OperationRecord record{"dbRecord"};
        int total[8] = {5, 0, 0, 0, 0, 0, 0, 0}, ng[8] = {1, 0, 0, 0, 0, 0, 0, 0};
        ASSERT_TRUE(QDir().mkpath("count.txt.writing"));  // no temporary can be made beside it
        for (int cycle = 0; cycle < 3; ++cycle)
            for (int call = 0; call < 3; ++call) {
                ++total[0];
                EXPECT_FALSE(record.writeCounts(total, ng));
            }
        EXPECT_EQ(log.text().count("record: cannot write count.txt"), 1) << log.text().toStdString();
        EXPECT_EQ(faults.filter(QRegularExpression("^count\\.txt\\|.+")).size(), 1) << faults.join("\n").toStdString();
        QDir().rmdir("count.txt.writing");
        EXPECT_TRUE(record.writeCounts(total, ng));
        EXPECT_EQ(dir.read("count.txt"), QByteArray("14 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 "));
        EXPECT_TRUE(faults.contains("count.txt|")) << faults.join("\n").toStdString();
    }
    QSqlDatabase::removeDatabase("dbRecord");
}

// A count.txt that is missing, cannot be read or holds less than 16 counts starts the counters
// from today's statistics (never silently at 0) and says so; a whole file is taken as it is, and
// one below today's statistics (the totals reset today, or counts lost) is named in the log.
TEST(CountFile, LostCountsAreRecoveredFromTodaysStatistics)
{
    TempWorkDir dir;
    CountFloor today;
    today.total[0] = 704;
    today.ng[0] = 43;
    today.total[1] = 704;
    today.ng[1] = 37;
    LogCapture log;
    const struct {
        const char* name;
        const char* content;  // nullptr: no file; "<dir>": a folder in its place
        int total0, ng0, total1, ng1;
        const char* logged;   // nullptr: nothing logged
    } cases[] = {
        {"missing", nullptr, 704, 43, 704, 37, "record: count.txt is missing - the counters start from what could be read and today's statistics: results/NG camera 1 704/43, camera 2 704/37"},
        {"cannot be read", "<dir>", 704, 43, 704, 37, "record: count.txt cannot be read"},
        {"empty (a cut)", "", 704, 43, 704, 37, "record: count.txt holds 0 of 16 counts"},
        {"half written", "800 50 12 ", 800, 50, 704, 37, "record: count.txt holds 3 of 16 counts"},
        {"whole, below today", "44 0 44 1 0 0 0 0 0 0 0 0 0 0 0 0 ", 44, 0, 44, 1,
         "record: count.txt holds fewer results than today's statistics (results/NG camera 1 44/0, camera 2 44/1 against camera 1 704/43, camera 2 704/37): reset today, or counts were lost"},
        {"whole, above today", "9000 70 9000 60 0 0 0 0 0 0 0 0 0 0 0 0 ", 9000, 70, 9000, 60, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove("count.txt");
        QDir().rmdir("count.txt");
        for (const QString& kept : QDir().entryList({"count.txt.damaged-*"})) QFile::remove(kept);
        if (c.content && QByteArray(c.content) == "<dir>") QDir().mkpath("count.txt");
        else if (c.content) dir.write("count.txt", c.content);
        log.clear();
        int total[8], ng[8];
        const bool whole = readCountFile("count.txt", total, ng, &today);
        EXPECT_EQ(whole, c.name[0] == 'w');
        EXPECT_EQ(total[0], c.total0);
        EXPECT_EQ(ng[0], c.ng0);
        EXPECT_EQ(total[1], c.total1);
        EXPECT_EQ(ng[1], c.ng1);
        EXPECT_EQ(total[2], 0);
        if (c.logged) EXPECT_TRUE(log.has(c.logged)) << log.text().toStdString();
        else EXPECT_FALSE(log.has("record: count.txt")) << log.text().toStdString();
    }
    QDir().rmdir("count.txt");
}

TEST(CountFile, ReadsEightPairsAndRepairsImpossibleCounts)
{
    TempWorkDir dir;
    const struct {
        const char* content;  // nullptr: no file
        int total0, ng0, total7, ng7;
    } cases[] = {
        {nullptr, 0, 0, 0, 0},
        {"", 0, 0, 0, 0},
        {"-5 3 0 0 0 0 0 0 0 0 0 0 0 0 70 7 ", 0, 3, 70, 7},
        {"100000001 100000001 1 1 1 1 1 1 1 1 1 1 1 1 100000000 100000000 ", 0, 0, 100000000, 100000000},
        {"12 -4 ", 12, 0, 0, 0},
        {"garbage", 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        QFile::remove("count.txt");
        if (c.content) dir.write("count.txt", c.content);
        int total[8], ng[8];
        readCountFile("count.txt", total, ng);
        EXPECT_EQ(total[0], c.total0) << (c.content ? c.content : "(none)");
        EXPECT_EQ(ng[0], c.ng0) << (c.content ? c.content : "(none)");
        EXPECT_EQ(total[7], c.total7) << (c.content ? c.content : "(none)");
        EXPECT_EQ(ng[7], c.ng7) << (c.content ? c.content : "(none)");
    }
    const int total[8] = {1, 2, 3, 4, 5, 6, 7, 100000000};
    const int ng[8] = {0, 1, 0, 1, 0, 1, 0, 9};
    ASSERT_TRUE(writeCountFile("count.txt", total, ng));
    EXPECT_EQ(dir.read("count.txt"), QByteArray("1 0 2 1 3 0 4 1 5 0 6 1 7 0 100000000 9 "));
}

}  // namespace
