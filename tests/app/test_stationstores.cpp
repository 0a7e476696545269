// The station's stores at start, on real SQLite files of a laid-out working directory read back with
// the sqlite3 command: every kind of damage is noticed, the damaged file is kept aside byte for
// byte, the best good copy is put in place, and the restart goes through the (recording) shell.
#include "app/languagetable.h"
#include "app/stationstores.h"
#include "app/storefiles.h"
#include "app/systemparams.h"
#include "tests/support/fakeshellrunner.h"
#include "tests/support/tempworkdir.h"
#include "tests/support/sqlitecli.h"
#include "tests/support/eventwait.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <gtest/gtest.h>

#include <functional>

void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace {

QString allRows(const QString& file) { return sqliteWithErrors(file, "select group_concat(name || '=' || value, ';') from sysparam"); }

QStringList gLog;
void record(QtMsgType, const QMessageLogContext&, const QString& text) { gLog << text; }

void closeStores()
{
    for (const char* c : {"dbIn", "dbRecord", "dbT"}) {
        QSqlDatabase::database(QLatin1String(c), false).close();
        QSqlDatabase::removeDatabase(QLatin1String(c));
    }
}

// A transaction of the operator's cut off by kill -9 after SQLite wrote into the file: the journal
// left beside it is hot and holds the operator's old values.
bool leaveHotJournal(const QString& file)
{
    QProcess p;
    p.start(QStringLiteral("sqlite3"), {file});
    if (!processStarted(p, 30000)) return false;
    p.write("PRAGMA cache_size=1; begin; update sysparam set value='operator' where name='exposeTime';"
            "update cammer0 set value=value; update cammer1 set value=value; update cammer2 set value=value;"
            "insert into cammer3 select name, value from sysparam; select 'written';\n");
    waitInSlices([&](int ms) { return p.waitForBytesWritten(ms); }, 5000);
    if (!processReadyRead(p, 10000)) return false;
    p.kill();
    processFinished(p, 10000);
    return QFile::exists(file + "-journal");
}

struct Case {
    const char* name;
    QString file;                          // the store that is damaged
    std::function<void(TempWorkDir&)> damage;
    const char* cause;                     // part of the log line
    QString source;                        // the copy expected in place ("" = nothing restored)
};

class Stores : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (int row = 0; row < 8192; ++row) LanguageTable[row] = QStringLiteral("row%1").arg(row / 4);
        gLog.clear();
        old_ = qInstallMessageHandler(record);
    }
    void TearDown() override
    {
        closeStores();
        qInstallMessageHandler(old_);
    }
    bool start(QStringList* told)
    {
        return openStationStores(0, [told](const QString& t) { *told << t; });
    }
    QtMessageHandler old_ = nullptr;
};

TEST_F(Stores, DamageIsKeptAsideAndTheBestCopyPutInPlace)
{
    const QByteArray randomBytes = [] {
        QByteArray b(8192, '\0');
        for (char& c : b) c = char(QRandomGenerator::global()->generate());
        return b;
    }();
    const QString factory = QStringLiteral("paraGroup/default/PARAM.db");
    const Case cases[] = {
        {"random bytes", "PARAM.db", [&](TempWorkDir& d) { d.write("PARAM.db", randomBytes); }, "file is not a database", factory},
        {"truncated", "PARAM.db", [](TempWorkDir& d) { d.write("PARAM.db", d.read("PARAM.db").left(5000)); }, "PARAM.db is damaged", factory},
        {"0 bytes", "PARAM.db", [](TempWorkDir& d) { d.write("PARAM.db", QByteArray()); }, "0 bytes", factory},
        {"no table", "PARAM.db", [](TempWorkDir&) { sqliteWithErrors("PARAM.db", "drop table sysparam"); }, "no table sysparam", factory},
        {"last good first", "PARAM.db",
         [&](TempWorkDir& d) {
             sqliteWithErrors("PARAM.db", "update sysparam set value='77 0 0 0' where name='exposeTime'");
             QFile::copy(d.file("PARAM.db"), d.file(lastGoodName("PARAM.db")));
             d.write("PARAM.db", randomBytes);
         },
         "file is not a database", lastGoodName("PARAM.db")},
        // Saved again after the copy was made (its copy could not be kept), then damaged: the
        // copy is older than what the file held and is not taken for it.
        {"last good older than the file skipped", "PARAM.db",
         [&](TempWorkDir& d) {
             sqliteWithErrors("PARAM.db", "update sysparam set value='77 0 0 0' where name='exposeTime'");
             QFile::copy(d.file("PARAM.db"), d.file(lastGoodName("PARAM.db")));
             sqliteWithErrors("PARAM.db", "update sysparam set value='78 0 0 0' where name='exposeTime'; PRAGMA user_version=1");
             d.write("PARAM.db", d.read("PARAM.db").left(5000));
         },
         "PARAM.db is damaged", factory},
        {"damaged last good skipped", "PARAM.db",
         [&](TempWorkDir& d) {
             d.write(lastGoodName("PARAM.db"), randomBytes.left(100));
             d.write("PARAM.db", QByteArray());
         },
         "0 bytes", factory},
        {"hot journal beside", "PARAM.db",
         [&](TempWorkDir& d) {
             ASSERT_TRUE(leaveHotJournal(d.file("PARAM.db")));
             d.write("PARAM.db", randomBytes);
         },
         "file is not a database", factory},
        {"record missing", "RECORD.db", [](TempWorkDir&) { QFile::remove("RECORD.db"); }, "missing", "RECORDNULL.db"},
        {"serial random", "SN.db", [&](TempWorkDir& d) { d.write("SN.db", randomBytes); }, "file is not a database",
         "paraGroup/default/SN.db"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempWorkDir dir(true);
        FakeShellRunner shell;
        gLog.clear();
        c.damage(dir);
        const QByteArray broken = dir.read(c.file);
        const QByteArray journal = dir.read(c.file + "-journal");
        QStringList told;
        EXPECT_TRUE(start(&told));
        closeStores();

        // The log names the file and the cause.
        const QString line = gLog.filter(c.file).filter(QString::fromLatin1(c.cause)).value(0);
        EXPECT_FALSE(line.isEmpty()) << gLog.join('\n').toStdString();
        // The damaged file (and its journal) kept byte for byte.
        const QStringList kept = QDir(dir.path()).entryList({c.file + ".damaged-*"}, QDir::Files);
        if (QString::fromLatin1(c.cause) != "missing") {
            ASSERT_EQ(kept.size(), 1) << kept.join(' ').toStdString();
            EXPECT_EQ(dir.read(kept[0]), broken);
        }
        if (!journal.isEmpty()) {
            const QStringList keptJournal = QDir(dir.path()).entryList({c.file + "-journal.damaged-*"}, QDir::Files);
            ASSERT_EQ(keptJournal.size(), 1);
            EXPECT_EQ(dir.read(keptJournal[0]), journal);
        }
        EXPECT_FALSE(QFile::exists(c.file + "-journal"));
        // The good copy is in place, as it was (the hot journal rolled nothing into it).
        const QString table = c.file == "RECORD.db" ? "RECORD" : "sysparam";
        EXPECT_EQ(sqliteWithErrors(c.file, "select count(*) from " + table), sqliteWithErrors(c.source, "select count(*) from " + table));
        if (table == "sysparam") {
            EXPECT_EQ(allRows(c.file), allRows(c.source));
        }
        EXPECT_EQ(sqliteWithErrors(c.file, "PRAGMA quick_check"), "ok");
        // The factory's settings are marked as no settings of this machine, any other copy not.
        EXPECT_EQ(QFile::exists("PARAM.db.factory"), c.source == factory);
        // The operator is told, the station restarts through the shell (recorded, never run).
        EXPECT_EQ(told.size(), 1);
        EXPECT_EQ(shell.commands(), (QStringList{"sync", "reboot"}));
    }
}

TEST_F(Stores, LastGoodValuesAreLoaded)
{
    TempWorkDir dir(true);
    FakeShellRunner shell;
    sqliteWithErrors("PARAM.db", "update sysparam set value='77 66 55 44' where name='exposeTime'");
    QFile::copy(dir.file("PARAM.db"), dir.file(lastGoodName("PARAM.db")));
    dir.write("PARAM.db", QByteArray("not a database at all, but long enough to be read as a header of one"));
    QStringList told;
    ASSERT_TRUE(start(&told));
    SystemParams p;
    QSqlQuery param(QSqlDatabase::database("dbIn", false)), serial(QSqlDatabase::database("dbT", false));
    p.loadAll(param, serial);
    EXPECT_EQ(p.exposeTime[0], 77);
    EXPECT_EQ(p.exposeTime[3], 44);
}

TEST_F(Stores, SerialStoreMissingAtTheSecondStart)
{
    TempWorkDir dir(true);
    FakeShellRunner shell;
    QStringList told;
    ASSERT_TRUE(start(&told));
    closeStores();
    EXPECT_TRUE(shell.commands().isEmpty()) << "a good start restarts nothing";
    EXPECT_TRUE(told.isEmpty());

    QFile::remove("SN.db");
    ASSERT_TRUE(start(&told));
    closeStores();
    EXPECT_FALSE(gLog.filter("SN.db").filter("missing").isEmpty());
    EXPECT_EQ(allRows("SN.db"), allRows("paraGroup/default/SN.db"));
    EXPECT_EQ(told, QStringList{LanguageTable[160 * 4]});
    EXPECT_EQ(shell.commands(), (QStringList{"sync", "reboot"}));
}

TEST_F(Stores, ALockedStoreIsBusyNotDamaged)
{
    TempWorkDir dir(true);
    FakeShellRunner shell;
    const QString rows = allRows("PARAM.db");
    const QByteArray bytes = dir.read("PARAM.db");
    // Holds the write lock through the whole start (longer than its busy time-out, however slow
    // the machine), then lets go.
    SqliteLockHolder holder;
    ASSERT_TRUE(holder.take(QStringLiteral("PARAM.db")));
    ASSERT_TRUE(sqliteWithErrors("PARAM.db", "select count(*) from sysparam").contains("locked"));
    QStringList told;
    EXPECT_TRUE(start(&told));
    ASSERT_TRUE(holder.release());
    closeStores();
    EXPECT_FALSE(gLog.filter("PARAM.db").filter("database is locked").isEmpty()) << gLog.join('\n').toStdString();
    EXPECT_TRUE(QDir(dir.path()).entryList({"*.damaged-*"}, QDir::Files).isEmpty());
    EXPECT_EQ(allRows("PARAM.db"), rows);
    EXPECT_TRUE(told.isEmpty());
    EXPECT_TRUE(shell.commands().isEmpty());
}

TEST_F(Stores, AMissingStoreWithoutAGoodCopyIsNeverCreatedEmpty)
{
    TempWorkDir dir(true);
    FakeShellRunner shell;
    QFile::remove("RECORD.db");
    QFile::remove("RECORDNULL.db");
    QStringList told;
    EXPECT_FALSE(start(&told));
    closeStores();
    EXPECT_FALSE(QFile::exists("RECORD.db"));
    EXPECT_FALSE(gLog.filter("RECORD.db").filter("could not be restored").isEmpty());
}

} // namespace

namespace {

// A fault that lasts is logged once a minute, not once a write; a new cause at once; a file kept
// again starts afresh.
TEST(KeepWatchLog, AFaultIsLoggedOnceAMinute)
{
    KeepWatch watch;
    qint64 now = 1000;
    watch.clockMs = [&] { return now; };
    const QString full = QStringLiteral("database or disk is full");
    EXPECT_TRUE(watch.logDue("count.txt", full));
    EXPECT_FALSE(watch.logDue("count.txt", full));
    EXPECT_TRUE(watch.logDue("RECORD.db", full)) << "another file";
    now += KeepWatch::kLogIntervalMs - 1;
    EXPECT_FALSE(watch.logDue("count.txt", full));
    now += 1;
    EXPECT_TRUE(watch.logDue("count.txt", full)) << "a minute on";
    EXPECT_TRUE(watch.logDue("count.txt", QStringLiteral("Is a directory"))) << "another cause";
    watch.kept("count.txt");
    EXPECT_TRUE(watch.logDue("count.txt", QStringLiteral("Is a directory"))) << "failing again after it was kept";
}

} // namespace
