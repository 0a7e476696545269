// The operation record, its daily archive and "count.txt", on real files read back with sqlite3.
#include "app/languagetable.h"
#include "station/operationrecord.h"
#include "tests/support/tempworkdir.h"
#include "tests/support/sqlitecli.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QSqlDatabase>

#include <gtest/gtest.h>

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
        record.archiveTemperatures = [this](const QString& day) { temperatureDays << day; };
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
