// Every write of the station's stores against the three ways a disk refuses it: full to 0 bytes,
// the store held by another process (sqlite3 in an exclusive transaction) and the file read-only
// (as a card whose file system went read-only; root too). One table, run through the real classes
// on a small file system of their own, each file read back with the sqlite3 program. For every
// write and fault: the refused write says so (its answer, and the station's store-fault path for
// the stores that tell it themselves), nothing of it lands in the file and nothing there is
// harmed; once the fault is gone, the next write keeps, and the files hold what a run without the
// fault holds (the stores that wait with what they could not write lose nothing).
#include "app/languagetable.h"
#include "app/storefiles.h"
#include "app/systemparams.h"
#include "inspection/cammersingleton.h"
#include "station/mojuwizard.h"
#include "station/operationrecord.h"
#include "stats/statisticsstore.h"
#include "stats/statisticswidget.h"
#include "stats/statsclock.h"
#include "stats/temperaturechartdata.h"
#include "tests/support/fakestationport.h"
#include "tests/support/fulldisk.h"
#include "tests/support/logcapture.h"
#include "tests/support/sqlitecli.h"
#include "tests/support/teststation.h"
#include "tests/support/tempworkdir.h"
#include "view/viewbuffers.h"
#include "view/viewglobals.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTimer>

#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace {

// The stores of one case, made on the case's disk.
struct Cell {
    QDateTime now;
    std::unique_ptr<OperationRecord> record;
    std::unique_ptr<StatisticsStore> stats;
    std::unique_ptr<TemperatureChartData> temperatures;
    QString cause = QStringLiteral("-");  // why a write that tells its caller refused, as it said

    void close()
    {
        if (record) {
            QSqlDatabase::database(QStringLiteral("dbRecord"), false).close();
            record.reset();
            QSqlDatabase::removeDatabase(QStringLiteral("dbRecord"));
        }
        delete statisticsWidget;
        statisticsWidget = nullptr;
        stats.reset();
        statisticsStore = nullptr;
        temperatures.reset();
    }
    void openRecord()
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("dbRecord"));
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kStoreBusyTimeoutMs));
        record = std::make_unique<OperationRecord>(QStringLiteral("dbRecord"));
        record->now = [this] { return now; };
        record->loadRecordDate();
    }
    void openStats()
    {
        stats = std::make_unique<StatisticsStore>();
        statisticsStore = stats.get();
        stats->checkNewDay();
    }
};

QDateTime at(const char* text) { return QDateTime::fromString(QLatin1String(text), QStringLiteral("yyyy-MM-dd hh:mm:ss")); }
qint64 ms(const char* text) { return at(text).toMSecsSinceEpoch(); }

// A store write: what it needs on its disk, what it writes, and how an engineer reads it back.
struct Write {
    const char* name;
    QStringList files;   // from the working-directory template
    QString target;      // the file the fault strikes
    QString told;        // what the station hears of; empty: the write tells its caller only
    bool lockable;       // an SQLite store another process can hold
    std::function<void(Cell&)> open;
    std::function<bool(Cell&)> first, faulted, mended;  // the store's answer: kept
    std::function<QString(Cell&)> read;
};

// One ROI (pass 0, ROI 0) whose parameter A is `n`, saved as the ROI page saves.
bool saveRoiSet(Cell& c, int n)
{
    StoreConnection store(storeUri(QStringLiteral("PARAM.db")));
    if (!store.db().open()) return false;
    QSqlQuery q(store.db());
    std::unique_ptr<CammerSingleton> set(new CammerSingleton(0));
    set->roiCount[0] = 1;
    set->function[0][0] = FuncDefect;
    set->shapeKind[0][0] = ShapeRect;
    set->rects[0][0].init();
    set->rects[0][0].displayRect = QRect(10, 10, 40, 30);
    set->paramA[0][0] = n;
    c.cause = QStringLiteral("-");
    const bool kept = set->save(q, &c.cause);
    if (!kept && c.cause.isEmpty()) c.cause = QStringLiteral("-");
    return kept;
}

bool saveSettings(Cell& c, int n)
{
    c.cause.clear();  // the answer is all it says (the settings page tells the operator)
    StoreConnection store(storeUri(QStringLiteral("PARAM.db")));
    if (!store.db().open()) return false;
    QSqlQuery q(store.db());
    SystemParams params;
    params.logoutSeconds = 1000 + n;
    return params.saveAll(q);
}

bool saveTemplate(Cell& c, int n)
{
    QByteArray grey(64 * 48, char(n * 40));
    c.cause = QStringLiteral("-");
    const bool kept = saveFrameImage(QStringLiteral("cammer11/template1.bmp"), reinterpret_cast<const uchar*>(grey.constData()),
                                     64, 48, false, &c.cause);
    if (!kept && c.cause.isEmpty()) c.cause = QStringLiteral("-");
    return kept;
}

bool writeCounts(Cell& c, int n)
{
    const int total[8] = {100 + n, 0, 0, 0, 0, 0, 0, 0};
    const int ng[8] = {n, 0, 0, 0, 0, 0, 0, 0};
    return c.record->writeCounts(total, ng);
}

bool insertRow(Cell& c, const char* time, const char* text)
{
    c.now = at(time);
    return c.record->insert(QString::fromLatin1(text));
}

bool count(Cell& c, const char* time)
{
    c.now = at(time);
    c.stats->countResult(0, 0, true);
    return c.stats->allKept();
}

bool reading(Cell& c, const char* time, double degrees)
{
    c.now = at(time);
    return c.temperatures->insertTemperatureRecord(0, 0, {0}, {ms(time)}, {degrees});
}

// What sqlite3 prints for `statement` on `file`; "(none)" without the file (sqlite3 would make it).
QString rows(const QString& file, const QString& statement)
{
    return QFile::exists(file) ? sqlite(file, statement) : QStringLiteral("(none)");
}

QString text(const QString& file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QStringLiteral("(none)");
}

const QStringList kRecordFiles{"RECORD.db", "RECORDNULL.db"};

std::vector<Write> writes()
{
    return {
        {"ROI set", {"PARAM.db"}, "PARAM.db", "", true, {},
         [](Cell& c) { return saveRoiSet(c, 1); }, [](Cell& c) { return saveRoiSet(c, 2); },
         [](Cell& c) { return saveRoiSet(c, 3); },
         [](Cell&) { return sqlite("PARAM.db", "select value from cammer0 where name in ('detect0', 'ROI0-0') order by name"); }},
        {"system settings", {"PARAM.db"}, "PARAM.db", "", true, {},
         [](Cell& c) { return saveSettings(c, 1); }, [](Cell& c) { return saveSettings(c, 2); },
         [](Cell& c) { return saveSettings(c, 3); },
         [](Cell&) { return sqlite("PARAM.db", "select value from sysparam where name = 'system3'"); }},
        {"template picture", {}, "cammer11/template1.bmp", "", false, {},
         [](Cell& c) { return saveTemplate(c, 1); }, [](Cell& c) { return saveTemplate(c, 2); },
         [](Cell& c) { return saveTemplate(c, 3); },
         [](Cell&) {
             const QImage image(QStringLiteral("cammer11/template1.bmp"));
             return image.isNull() ? QStringLiteral("(none)") : QString::number(qGray(image.pixel(5, 5)));
         }},
        {"count.txt", kRecordFiles, "count.txt", "count.txt", false, [](Cell& c) { c.openRecord(); },
         [](Cell& c) { return writeCounts(c, 1); }, [](Cell& c) { return writeCounts(c, 2); },
         [](Cell& c) { return writeCounts(c, 3); }, [](Cell&) { return text("count.txt"); }},
        {"record row", kRecordFiles, "RECORD.db", "RECORD.db", true, [](Cell& c) { c.openRecord(); },
         [](Cell& c) { return insertRow(c, "2026-03-14 10:00:00", "row 1"); },
         [](Cell& c) { return insertRow(c, "2026-03-14 10:00:01", "row 2"); },
         [](Cell& c) { return insertRow(c, "2026-03-14 10:00:02", "row 3"); },
         [](Cell&) { return sqlite("RECORD.db", "select recordtime || ' ' || remarks from RECORD"); }},
        {"record day archive and time.txt", kRecordFiles, "RECORD.db", "RECORD.db", true,
         [](Cell& c) {
             c.now = at("2026-03-14 23:58:00");
             c.openRecord();
         },
         [](Cell& c) { return insertRow(c, "2026-03-14 23:59:00", "row 1"); },
         [](Cell& c) {
             // The row's own answer is the record row's case; here the archive's.
             insertRow(c, "2026-03-14 23:59:30", "row 2");
             c.now = at("2026-03-15 00:00:30");
             return c.record->checkDate();
         },
         [](Cell& c) {
             c.now = at("2026-03-15 00:01:30");
             c.record->checkDate();
             return c.record->heldRows() == 0 && c.record->recordDate() == "2026-03-15";
         },
         [](Cell&) {
             return rows("RECORD/2026-03-14.db", "select remarks from RECORD") + " | " +
                    sqlite("RECORD.db", "select remarks from RECORD") + " | " + text("time.txt");
         }},
        {"statistics", {"ResStatisticsNULL.db"}, "ResStatistics.db", "ResStatistics.db", true,
         [](Cell& c) {
             c.now = at("2024-05-01 10:00:00");
             c.openStats();
         },
         [](Cell& c) { return count(c, "2024-05-01 10:01:00"); }, [](Cell& c) { return count(c, "2024-05-01 10:02:00"); },
         [](Cell& c) { return count(c, "2024-05-01 10:03:00"); },
         [](Cell&) { return sqlite("ResStatistics.db", "select value1 from resstatistics where name = 'C0_D0'"); }},
        // The store started again while the fault lasts, as a station restarted on it: a day file
        // another process holds cannot be read then, and what is counted since is added to the
        // day's counts once it can be, never saved over them.
        {"statistics started on the fault", {"ResStatisticsNULL.db"}, "ResStatistics.db", "ResStatistics.db", true,
         [](Cell& c) {
             c.now = at("2024-05-01 10:00:00");
             c.openStats();
         },
         [](Cell& c) { return count(c, "2024-05-01 10:01:00"); },
         [](Cell& c) {
             c.close();
             c.openStats();
             return count(c, "2024-05-01 10:02:00");
         },
         [](Cell& c) { return count(c, "2024-05-01 10:03:00"); },
         [](Cell&) { return sqlite("ResStatistics.db", "select value1 from resstatistics where name = 'C0_D0'"); }},
        {"statistics day archive and restime.txt", {"ResStatisticsNULL.db"}, "ResStatistics.db", "ResStatistics/2024-05-01.db", true,
         [](Cell& c) {
             c.now = at("2024-05-02 07:40:00");
             c.openStats();
         },
         [](Cell& c) { return count(c, "2024-05-02 07:50:00"); },
         [](Cell& c) { return count(c, "2024-05-02 07:59:00") & count(c, "2024-05-02 08:05:00"); },
         [](Cell& c) { return count(c, "2024-05-02 08:10:00"); },
         [](Cell&) {
             return rows("ResStatistics/2024-05-01.db", "select value1 from resstatistics where name = 'C0_D0'") + " | " +
                    sqlite("ResStatistics.db", "select value1 from resstatistics where name = 'C0_D0'") + " | " +
                    text("restime.txt");
         }},
        {"temperature", {"TemperatureDataNULL.db"}, "TemperatureData.db", "TemperatureData.db", true,
         [](Cell& c) {
             c.now = at("2024-05-01 10:00:00");
             c.temperatures = std::make_unique<TemperatureChartData>();
         },
         [](Cell& c) { return reading(c, "2024-05-01 10:01:00", 31.5); },
         [](Cell& c) { return reading(c, "2024-05-01 10:02:00", 32.5); },
         [](Cell& c) { return reading(c, "2024-05-01 10:03:00", 33.5); },
         [](Cell&) { return sqlite("TemperatureData.db", "select insertTime || ' ' || D0T0 from camera1"); }},
        {"temperature day archive", {"TemperatureDataNULL.db"}, "TemperatureData.db", "TemperatureData.db", true,
         [](Cell& c) {
             c.now = at("2024-05-01 23:58:00");
             c.temperatures = std::make_unique<TemperatureChartData>();
         },
         [](Cell& c) { return reading(c, "2024-05-01 23:59:00", 31.5); },
         [](Cell& c) {
             reading(c, "2024-05-01 23:59:30", 32.5);
             c.now = at("2024-05-02 00:00:30");
             return c.temperatures->archiveDay("2024-05-01");
         },
         [](Cell& c) {
             c.now = at("2024-05-02 00:01:30");
             return c.temperatures->archiveDay("2024-05-01") && c.temperatures->heldRows() == 0;
         },
         [](Cell&) {
             return rows("TemperatureData/2024-05-01.db", "select D0T0 from camera1") + " | " +
                    sqlite("TemperatureData.db", "select count(*) from camera1");
         }},
    };
}

enum class Fault { None, FullDisk, Locked, ReadOnly };

const char* faultName(Fault f)
{
    switch (f) {
    case Fault::FullDisk: return "disk full to 0 bytes";
    case Fault::Locked: return "held by another process";
    case Fault::ReadOnly: return "read-only file";
    default: return "no fault";
    }
}

class StoreWrites : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // 08:00 here is a whole day since the epoch; no summer time moves a boundary.
        setenv("TZ", "Asia/Shanghai", 1);
        tzset();
        fillLanguageTable();
    }
    void SetUp() override
    {
        languageIndex = kLangEnglish;
        port.setCameras(2);
        passCount = 2;
        setStatsClock([this] { return cell.now; });
        port.onStoreFault = [this](const QString& file, const QString& cause) { heard << file + '|' + cause; };
    }
    void TearDown() override
    {
        cell.close();
        setStatsClock({});
        QDir::setCurrent(dir.path());
    }
    int told(const QString& file, bool failing) const
    {
        int n = 0;
        for (const QString& h : heard)
            if (h.startsWith(file + '|') && (h.size() > file.size() + 1) == failing) ++n;
        return n;
    }

    // Runs `w` with `fault` on a disk of its own; the files as read back at the end.
    QString run(const Write& w, Fault fault)
    {
        cell.close();
        heard.clear();
        FullDisk disk(dir.file(QStringLiteral("disk-%1").arg(runs++)), 8192);
        if (!disk.mounted()) {
            ADD_FAILURE() << disk.error().toStdString();
            return {};
        }
        for (const QString& f : w.files)
            if (!QFile::copy(TempWorkDir::templateDir() + '/' + f, disk.dir() + '/' + f)) ADD_FAILURE() << "no template " << f.toStdString();
        QDir::setCurrent(disk.dir());
        QDir().mkpath(QStringLiteral("cammer11"));
        if (w.open) w.open(cell);
        EXPECT_TRUE(w.first(cell)) << "the first write, with room";
        const QString before = w.read(cell);

        SqliteLockHolder holder;
        std::unique_ptr<ReadOnlyFile> readOnly;
        switch (fault) {
        case Fault::FullDisk: EXPECT_TRUE(disk.fill()); break;
        case Fault::Locked: EXPECT_TRUE(holder.take(w.target)); break;
        case Fault::ReadOnly: {
            // A store opened on a read-only file: the station started on it.
            cell.close();
            readOnly = std::make_unique<ReadOnlyFile>(w.target);
            EXPECT_TRUE(readOnly->made()) << readOnly->error().toStdString();
            if (w.open) w.open(cell);
            break;
        }
        default: break;
        }
        const bool faultedKept = w.faulted(cell);
        disk.release();
        EXPECT_TRUE(holder.release());
        if (readOnly) readOnly->release();
        const QString afterFault = w.read(cell);
        if (fault != Fault::None) {
            EXPECT_FALSE(faultedKept) << "a refused write said it was kept";
            EXPECT_EQ(afterFault, before) << "the refused write changed or harmed the file";
            if (w.told.isEmpty()) {
                EXPECT_NE(cell.cause, QStringLiteral("-")) << "no cause told";
            } else {
                EXPECT_GE(told(w.told, true), 1) << "the station did not hear of it: " << heard.join('\n').toStdString();
            }
        }
        const bool mendedKept = w.mended(cell);
        if (fault != Fault::None) {
            EXPECT_TRUE(mendedKept) << "not kept once the fault was gone";
            if (!w.told.isEmpty()) {
                EXPECT_GE(told(w.told, false), 1) << "the station did not hear it is kept again: " << heard.join('\n').toStdString();
            }
        }
        const QString result = w.read(cell);
        cell.close();
        QDir::setCurrent(dir.path());
        return result;
    }

    TempWorkDir dir;
    FakeStationPort port;
    QStringList heard;  // "file|cause" as the station port heard it
    Cell cell;
    LogCapture log;
    int runs = 0;
};

TEST_F(StoreWrites, EveryWriteSaysWhetherItKeptAndLosesNothingOnceItCan)
{
    for (const Write& w : writes()) {
        SCOPED_TRACE(w.name);
        // What the files hold after the same writes without a fault.
        const QString undisturbed = run(w, Fault::None);
        ASSERT_FALSE(undisturbed.isEmpty());
        for (Fault fault : {Fault::FullDisk, Fault::Locked, Fault::ReadOnly}) {
            if (fault == Fault::Locked && !w.lockable) continue;
            SCOPED_TRACE(faultName(fault));
            const QString result = run(w, fault);
            // Overwriting stores hold the last write; the others every write, the refused one too.
            EXPECT_EQ(result, undisturbed);
        }
    }
}

// The real window on a working directory of a small disk of its own, with the statistics on and
// the clock at 10:00; `beforeWindow` spoils what the window finds at its start.
struct DiskStation {
    explicit DiskStation(const QString& name, const std::function<void(FullDisk&)>& beforeWindow = {})
        : disk(station.dir.file(name), 65536)
    {
        stationtest::englishAndLoggedIn();
        if (!disk.mounted() || !copyTree(TempWorkDir::templateDir(), disk.dir())) return;
        QDir::setCurrent(disk.dir());
        if (sqliteRun(QStringLiteral("PARAM.db"),
                      QStringLiteral("update sysparam set value='0 0 0 0 0 0 1 0 0 1 0 0 0 0 0 0 0 0 0 0' where name='system7'")) != 0)
            return;
        setStatsClock([] { return QDateTime(QDate(2026, 3, 14), QTime(10, 0)); });
        if (beforeWindow) beforeWindow(disk);
        stationtest::useScriptedCameras(1, 64, 48);
        window = station.buildWindow();
        window->runTimer->stop();
    }
    ~DiskStation()
    {
        station.closeWindow();
        delete statisticsWidget;
        statisticsWidget = nullptr;
        delete statisticsStore;
        statisticsStore = nullptr;
        setStatsClock({});
        QDir::setCurrent(station.dir.path());
    }
    // One result of camera 1's Mold pass, as the run cycle counts it.
    void result(bool ok)
    {
        ++window->productionCounters.totalCount[0];
        if (!ok) ++window->productionCounters.ngCount[0];
        statisticsStore->countResult(0, 1, ok);
        window->CountWrite();
    }
    // The results (OK and NG) ResStatistics.db holds of camera 1's Mold pass.
    int stored() const
    {
        int sum = 0;
        const QString values = sqlite(disk.dir() + QStringLiteral("/ResStatistics.db"),
                                      QStringLiteral("select value1 || value2 from resstatistics where name = 'C0_D1'"));
        for (const QString& v : values.split(QLatin1Char(' '), Qt::SkipEmptyParts)) sum += v.toInt();
        return sum;
    }
    QString counters() const { return text(disk.dir() + QStringLiteral("/count.txt")); }

    TestStation station;
    FullDisk disk;
    MoJuWizard* window = nullptr;
};

// Mended: results counted while the disk was full waited in the statistics' memory until the next
// counted result. A station stopped by an alarm counts nothing new: the cycle that only lifts it
// wrote count.txt and the record's held rows, never the statistics, and a kill then lost them
// while count.txt stayed ahead of them. Through the real window: once there is room, its
// every-cycle counters and its minute's date check save them, read back with sqlite3.
TEST(HeldStatistics, AreSavedByTheNextCountersAndByTheDateCheckOnceThereIsRoom)
{
    const struct {
        const char* name;
        std::function<void(MoJuWizard&)> retry;
        bool counters;  // count.txt is written too
    } moments[] = {
        {"the next cycle's counters, no new result", [](MoJuWizard& w) { w.CountWrite(); }, true},
        {"the minute's date check", [](MoJuWizard& w) { w.SlotCheckDate(); }, false},
    };
    int n = 0;
    for (const auto& m : moments) {
        SCOPED_TRACE(m.name);
        DiskStation s(QStringLiteral("disk%1").arg(n++));
        ASSERT_TRUE(s.window) << s.disk.error().toStdString();
        ASSERT_NE(statisticsStore, nullptr);
        s.result(true);
        ASSERT_EQ(s.stored(), 1);
        ASSERT_TRUE(s.disk.fill());
        s.result(true);
        s.result(false);
        EXPECT_EQ(s.stored(), 1) << "saved on a full disk";
        s.disk.release();
        m.retry(*s.window);
        EXPECT_EQ(s.stored(), 3) << "the results held on the full disk are still only in memory";
        EXPECT_TRUE(statisticsStore->allKept());
        if (m.counters) {
            EXPECT_EQ(s.counters().section(QLatin1Char(' '), 0, 0).toInt(), s.window->productionCounters.totalCount[0].load()) << "count.txt";
        }
    }
}

// Mended: a count.txt that could not be read at the start (an I/O error) was written over with
// this run's counts at the first cycle it could be: the operator's totals were gone. Through the
// real window, it is added to once it can be read.
TEST(HeldStatistics, ACountFileThatCannotBeReadAtTheStartIsAddedToNeverWrittenOver)
{
    std::unique_ptr<UnreadableFile> bad;
    DiskStation s(QStringLiteral("disk"), [&](FullDisk& disk) {
        const QString file = disk.dir() + QStringLiteral("/count.txt");
        QFile f(file);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write("900 40 0 0 0 0 0 0 0 0 0 0 0 0 0 0 ");
        f.close();
        bad = std::make_unique<UnreadableFile>(file);
    });
    ASSERT_TRUE(s.window) << s.disk.error().toStdString();
    ASSERT_TRUE(bad->made()) << bad->error().toStdString();
    EXPECT_TRUE(s.window->unkeptFiles.contains(QStringLiteral("count.txt"))) << s.window->unkeptFiles.join(' ').toStdString();
    s.result(true);
    s.result(false);
    bad->release();
    EXPECT_EQ(s.counters(), QStringLiteral("900 40 0 0 0 0 0 0 0 0 0 0 0 0 0 0 ")) << "written over while it could not be read";
    s.window->CountWrite();
    EXPECT_EQ(s.counters(), QStringLiteral("902 41 0 0 0 0 0 0 0 0 0 0 0 0 0 0 "));
    EXPECT_EQ(s.window->productionCounters.totalCount[0].load(), 902) << "what the screen shows";
    EXPECT_FALSE(s.window->unkeptFiles.contains(QStringLiteral("count.txt"))) << s.window->unkeptFiles.join(' ').toStdString();
}

} // namespace
