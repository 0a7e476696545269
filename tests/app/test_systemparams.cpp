// The settings record and its store, on real SQLite files built by the install step and read back
// with the sqlite3 command.
#include "app/languagetable.h"
#include "app/storefiles.h"
#include "app/paramorigin.h"
#include "app/systemparams.h"
#include "tests/support/tempworkdir.h"
#include "tests/support/sqlitecli.h"

#include <QElapsedTimer>
#include <QFileInfo>

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>

#include <QDir>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

#include <cstring>
#include <functional>
#include <memory>
#include <ostream>

// Readable failure messages for texts.
void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace {

// Reads through the sqlite3 command and not through the test's own Qt connection, so a check sees
// what really reached the file. The key goes into the SQL as it stands: a key with an apostrophe
// must be passed with it doubled, as in "o''clock". A missing row gives an empty text.
QString stored(const QString& key) { return sqlite("PARAM.db", "select value from sysparam where name='" + key + "'"); }

// ---- load rules: stored value -> loaded value ----------------------------------------------------

struct RuleCase {
    const char* what;
    // Returns a reference, so one accessor serves both to plant the stored value and to read back
    // the repaired one.
    std::function<int&(SystemParams&)> field;
    int storedValue;
    int loadedValue;
};

// Stands in for the language index, which applyLoadRules takes as a separate argument and not as
// part of the record. The two languageIndex cases point their accessor here and ignore the record
// they are given.
int scratch = 0;

// Table-driven: a case plants one value in a fresh record, runs the rules and compares that one
// field. Where a limit matters, the cases sit on both sides of it: screenOffSeconds 29 becomes 600
// but 30 stays, 9999 stays but 10000 becomes 600.
TEST(SystemParamsLoadRules, RepairsEveryRuleAsStated)
{
    using P = SystemParams;
    // An out-of-range value is replaced by the field's own default and not clamped to the nearest
    // limit: templateCount 101 gives 10, not 100. A new rule needs a case for the last good value
    // and one for the first bad one.
    const std::vector<RuleCase> cases = {
        {"motionCorrection 1 is off", [](P& p) -> int& { return p.motionCorrection; }, 1, -1},
        {"motionCorrection 0 stays", [](P& p) -> int& { return p.motionCorrection; }, 0, 0},
        {"motionCorrection -1 stays", [](P& p) -> int& { return p.motionCorrection; }, -1, -1},
        {"motionCorrection -2 is off", [](P& p) -> int& { return p.motionCorrection; }, -2, -1},
        {"screenOffSeconds 0 never", [](P& p) -> int& { return p.screenOffSeconds; }, 0, 0},
        {"screenOffSeconds 29", [](P& p) -> int& { return p.screenOffSeconds; }, 29, 600},
        {"screenOffSeconds 30", [](P& p) -> int& { return p.screenOffSeconds; }, 30, 30},
        {"screenOffSeconds 9999", [](P& p) -> int& { return p.screenOffSeconds; }, 9999, 9999},
        {"screenOffSeconds 10000", [](P& p) -> int& { return p.screenOffSeconds; }, 10000, 600},
        {"screenOffSeconds -30", [](P& p) -> int& { return p.screenOffSeconds; }, -30, 600},
        {"templateCount 0", [](P& p) -> int& { return p.templateCount; }, 0, 10},
        {"templateCount 100", [](P& p) -> int& { return p.templateCount; }, 100, 100},
        {"templateCount 101", [](P& p) -> int& { return p.templateCount; }, 101, 10},
        {"exposeTime -5 (unsigned)", [](P& p) -> int& { return p.exposeTime[3]; }, -5, 30},
        {"exposeTime 10000", [](P& p) -> int& { return p.exposeTime[7]; }, 10000, 10000},
        {"exposeTime 10001", [](P& p) -> int& { return p.exposeTime[0]; }, 10001, 30},
        {"adjustPlus 10001", [](P& p) -> int& { return p.adjustPlus[5]; }, 10001, 32},
        {"sharp 10001", [](P& p) -> int& { return p.sharp[6]; }, 10001, 0},
        {"contrast 10001", [](P& p) -> int& { return p.contrast[1]; }, 10001, 50},
        {"gamma 10001", [](P& p) -> int& { return p.gamma[7]; }, 10001, 70},
        {"temperature 2", [](P& p) -> int& { return p.temperature[4]; }, 2, 2},
        {"temperature 3", [](P& p) -> int& { return p.temperature[4]; }, 3, 1},
        {"detectNum 1", [](P& p) -> int& { return p.detectNum; }, 1, 2},
        {"detectNum 8", [](P& p) -> int& { return p.detectNum; }, 8, 8},
        {"detectNum 9", [](P& p) -> int& { return p.detectNum; }, 9, 2},
        {"preCut 10001", [](P& p) -> int& { return p.preCut; }, 10001, 0},
        {"redetectTimes -1", [](P& p) -> int& { return p.redetectTimes; }, -1, 0},
        {"filterSize 0", [](P& p) -> int& { return p.filterSize; }, 0, 3},
        {"filterSize 101", [](P& p) -> int& { return p.filterSize; }, 101, 3},
        {"maxArea 100000", [](P& p) -> int& { return p.maxArea; }, 100000, 100000},
        {"maxArea 0", [](P& p) -> int& { return p.maxArea; }, 0, 100},
        {"ngRecordCount 10001", [](P& p) -> int& { return p.ngRecordCount; }, 10001, 0},
        {"okRecordCount 10001", [](P& p) -> int& { return p.okRecordCount; }, 10001, 0},
        {"ejectorPulse 10001", [](P& p) -> int& { return p.ejectorPulse; }, 10001, 0},
        {"clampPulse 10001", [](P& p) -> int& { return p.clampPulse; }, 10001, 0},
        {"angleRange 181", [](P& p) -> int& { return p.angleRange; }, 181, 0},
        {"angleRange 180", [](P& p) -> int& { return p.angleRange; }, 180, 180},
        {"logoutSeconds 10001", [](P& p) -> int& { return p.logoutSeconds; }, 10001, 0},
        {"amplify 5", [](P& p) -> int& { return p.amplify; }, 5, 0},
        {"searchOffset 0", [](P& p) -> int& { return p.searchOffset; }, 0, 8000},
        {"searchOffset 8001", [](P& p) -> int& { return p.searchOffset; }, 8001, 8000},
        {"searchOffset 1", [](P& p) -> int& { return p.searchOffset; }, 1, 1},
        {"speed 101", [](P& p) -> int& { return p.speed; }, 101, 12},
        {"inCheckSeconds 100000001", [](P& p) -> int& { return p.inCheckSeconds; }, 100000001, 60},
        {"ioPort 101", [](P& p) -> int& { return p.ioPort; }, 101, 0},
        {"minSpot 0", [](P& p) -> int& { return p.minSpot; }, 0, 3},
        {"minSpot 101", [](P& p) -> int& { return p.minSpot; }, 101, 3},
        {"discard 100000001", [](P& p) -> int& { return p.discard; }, 100000001, 0},
        {"applyMark is always 4", [](P& p) -> int& { return p.applyMark; }, 0, 4},
        {"languageIndex 4", [](P&) -> int& { return scratch; }, 4, 0},
        {"languageIndex 3", [](P&) -> int& { return scratch; }, 3, 3},
        {"a field without a rule", [](P& p) -> int& { return p.distance[2]; }, -7, -7},
    };
    for (const RuleCase& c : cases) {
        SystemParams p;
        p.enableSpot = 1;  // keep the detection-switch rule out of the way
        // For a language case this writes scratch and not the record, so it has to come before
        // scratch is copied into language below.
        c.field(p) = c.storedValue;
        int language = scratch;
        applyLoadRules(p, language);
        // Copied back so that the accessor sees the result: for "languageIndex 4" scratch is 4,
        // language becomes 0 in the rules, and scratch is then 0 when the comparison reads it.
        scratch = language;
        EXPECT_EQ(c.field(p), c.loadedValue) << c.what;
    }
}

// Covers the rules that tie several fields together and so do not fit the one-field table above.
TEST(SystemParamsLoadRules, MachineKindAndDetectionSwitches)
{
    SystemParams p;
    int language = 0;
    // The legal kinds are 0 to 2, so 3 is the first value past them and must fall back to
    // MachineStandard.
    p.machineKind = static_cast<MachineKind>(3);
    // A legal value that differs from the expected result: it shows that the pending kind is
    // overwritten from the repaired running kind, not merely checked for its range.
    p.pendingMachineKind = MachineTurntable;
    applyLoadRules(p, language);
    EXPECT_EQ(p.machineKind, MachineStandard);
    EXPECT_EQ(p.pendingMachineKind, MachineStandard);
    EXPECT_EQ(p.enableDefect, 1) << "all six detection switches off";

    // Any one of the six keeps defect detection as stored.
    const std::vector<std::function<int&(SystemParams&)>> switches = {
        [](SystemParams& s) -> int& { return s.enableSpot; },
        [](SystemParams& s) -> int& { return s.enableBlackArea; },
        [](SystemParams& s) -> int& { return s.enableWhiteArea; },
        [](SystemParams& s) -> int& { return s.enableSimilarity; },
        [](SystemParams& s) -> int& { return s.enableWhiteNumber; },
    };
    // The sixth switch is enableDefect itself, which is the value under test and so is not in the
    // list. With one of the others on it must stay 0; the forced 1 is for a record in which
    // nothing would be detected.
    for (const auto& on : switches) {
        SystemParams q;
        on(q) = 1;
        q.machineKind = MachineTurntable;
        applyLoadRules(q, language);
        EXPECT_EQ(q.enableDefect, 0);
        EXPECT_EQ(q.machineKind, MachineTurntable);
        EXPECT_EQ(q.pendingMachineKind, MachineTurntable);
    }
}

// Compares the records byte by byte, so padding counts too: the constructor has to clear the whole
// object and not just set its fields. A further non-zero default has to be added to the expected
// record here.
TEST(SystemParamsRecord, NewRecordIsZeroButTwoDefaults)
{
    SystemParams p;
    SystemParams expected;
    // The cast to void* tells the compiler that overwriting a class object as raw bytes is
    // intended.
    std::memset(static_cast<void*>(&expected), 0, sizeof expected);
    expected.passEnable[1] = 1;
    expected.detectNum = 2;
    EXPECT_EQ(std::memcmp(&p, &expected, sizeof p), 0);
}

// ---- the store on real files -----------------------------------------------------------------------

class SystemParamsStore : public ::testing::Test {
protected:
    void SetUp() override
    {
        // SQLite creates a missing file when it is opened, so the check has to come before open();
        // afterwards an absent template would look like an empty database.
        ASSERT_TRUE(QFile::exists("PARAM.db")) << "the install step's template lacks PARAM.db";
        ASSERT_TRUE(QFile::exists("SN.db"));
        open();
        // Four neighbouring entries make one table row, one entry for a language. Entries 1204 to
        // 1207 all read "row301", so a caption shows which row it was taken from, whatever the
        // language.
        for (int row = 0; row < 8192; ++row) LanguageTable[row] = QStringLiteral("row%1").arg(row / 4);
        // A global that outlives a test, and some tests leave another value in it, so it is set
        // again before each one.
        languageIndex = 1;
    }
    void TearDown() override { close(); }

    void open()
    {
        param_ = QSqlDatabase::addDatabase("QSQLITE", "testParam");
        // As the station opens its stores: a bounded wait for another process's lock.
        param_.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kStoreBusyTimeoutMs));
        param_.setDatabaseName("PARAM.db");
        ASSERT_TRUE(param_.open());
        serial_ = QSqlDatabase::addDatabase("QSQLITE", "testSerial");
        serial_.setDatabaseName("SN.db");
        ASSERT_TRUE(serial_.open());
        // Held by pointer so that close() can destroy the queries before their connections.
        paramQuery.reset(new QSqlQuery(param_));
        serialQuery.reset(new QSqlQuery(serial_));
    }
    // The order matters: queries first, then the database handles, then the named connections. Qt
    // warns that a connection is still in use if it is removed while a query or handle refers to
    // it. A second call does no harm, which the closed-database test relies on, since TearDown
    // calls this again.
    void close()
    {
        paramQuery.reset();
        serialQuery.reset();
        param_ = QSqlDatabase();
        serial_ = QSqlDatabase();
        QSqlDatabase::removeDatabase("testParam");
        QSqlDatabase::removeDatabase("testSerial");
    }
    // sideSelect is an optional output that the load may leave untouched; the pass set-up test is
    // the one that looks at it.
    void load(SystemParams& p, int* sideSelect = nullptr) { p.loadAll(*paramQuery, *serialQuery, sideSelect); }
    // Changes the file from another process, as the load would find it at a start. It is a plain
    // update: a key that has no row stays absent, and an apostrophe in the value would break the
    // statement.
    void setRow(const QString& key, const QString& value)
    {
        sqlite("PARAM.db", "update sysparam set value='" + value + "' where name='" + key + "'");
    }

    // Declared first and so destroyed last: the directory is still there while the databases and
    // queries below are torn down.
    TempWorkDir dir_{true};
    QSqlDatabase param_, serial_;
    // Declared after the databases so that, even without close(), the queries would go first.
    std::unique_ptr<QSqlQuery> paramQuery, serialQuery;
};

// Builds the expected text of a row: the numbers in order with one space between them.
QString join(std::initializer_list<int> values)
{
    QStringList out;
    for (int v : values) out << QString::number(v);
    return out.join(' ');
}

// Both ends are included: 0 to 3 gives four numbers. The array's size is deduced but not checked
// against the range, so the caller must stay inside it.
template <int N>
QString joinArray(const int (&a)[N], int from, int to)
{
    QStringList out;
    for (int i = from; i <= to; ++i) out << QString::number(a[i]);
    return out.join(' ');
}

// Each field gets its own value (inside its legal range, so the load keeps it), the record is
// saved, every row is read back with sqlite3 against the stored layout, then loaded into a new
// record that must equal the first.
TEST_F(SystemParamsStore, EveryFieldRoundTripsThroughItsStoredPosition)
{
    SystemParams r;
    // Counting up gives each of these fields a different number, so two swapped positions in a row
    // show up as wrong text. The fourteen arrays of eight below take 100 to 211.
    int counter = 100;
    auto next = [&] { return counter++; };
    for (int* array : {r.exposeTime, r.adjustPlus, r.sharp, r.contrast, r.gamma, r.distance, r.trigInDelay,
                       r.ioRowValue, r.ioRowMode, r.ioRowTrigger, r.inputFunction, r.outputFunction,
                       r.temperatureLower, r.temperatureUpper})
        for (int i = 0; i < 8; ++i) array[i] = next();
    for (int& v : r.outputInitialState) v = next();
    // Switches get numbers over 100 as well: the store is expected to carry them as plain integers
    // and not reduce them to 0 or 1. A field whose rule allows just a narrow range must not be in
    // this list; those are set by hand below.
    for (int* f : {&r.semiAuto, &r.twoSameParameters, &r.stopClampOnStop, &r.cutEjectorWhenClamping, &r.isPswUsed,
                   &r.templateAutoUpdate, &r.enableDetectionProd, &r.ngRecordCount, &r.okRecordCount,
                   &r.logoutSeconds, &r.redetectTimes, &r.ejectorPulse, &r.clampPulse, &r.inCheckSeconds,
                   &r.inputCheckInterval, &r.maxArea, &r.noEjectorControl, &r.ejectorPulseOnNg, &r.input4Function,
                   &r.cutClampAfterOk, &r.notAllowThimble, &r.okNgOutputPulses, &r.frameChangeTrigger,
                   &r.ejectorFreeAtStart, &r.noDetectPassword, &r.addTemplatePassword, &r.alarmScreenSeconds,
                   &r.safetyDoorLiftsAlarm, &r.enableDefect, &r.enableSpot, &r.enableIgnoreArea,
                   &r.enableManualLocate, &r.displayAllParameters, &r.safetyDoorTrigger, &r.autoWdr,
                   &r.noClampBlockAtStart, &r.output4Function, &r.searchOffset, &r.areaTestInvert,
                   &r.manualTriggerButtons, &r.temperatureButton, &r.stopNeedsPassword, &r.matchBrightness,
                   &r.angleCorrection, &r.colourCamera, &r.grayChannel, &r.noLensOptimization,
                   &r.ejectorPulseOnOk, &r.templateAsNgImage, &r.statisticsEnabled, &r.preCut, &r.automaticShading,
                   &r.enableBlackArea, &r.enableWhiteArea, &r.enableWhiteNumber, &r.temperatureAlarm,
                   &r.enableSimilarity, &r.showLiveResult, &r.externalTrigger, &r.showFactoryParams, &r.enableLog,
                   &r.prodAlarmCutsEjector, &r.moldAlarmCutsClamp, &r.discard})
        *f = next();
    // Many rules end at 10000, and searchOffset at 8000. A number past its limit would be repaired
    // on load and look like a field lost on the way.
    ASSERT_LT(counter, 10000);
    // Temperatures may be 0 to 2, so the counter cannot be used; the pattern differs between its
    // two halves because they are stored in different rows.
    const int temps[8] = {0, 1, 2, 1, 0, 2, 1, 0};
    std::memcpy(r.temperature, temps, sizeof temps);
    r.detectNum = 5;
    // Both kinds must be equal: the save writes the pending one and the load sets both from it, so
    // a difference here would fail the final comparison.
    r.machineKind = r.pendingMachineKind = MachineTwoColor;
    r.sideMode = 3;
    r.motionCorrection = -1;
    r.amplify = 3;
    r.speed = 77;
    r.angleRange = 150;
    r.ioPort = 5;
    r.templateCount = 42;
    r.filterSize = 9;
    r.minSpot = 8;
    r.screenOffSeconds = 1234;
    // The load rule turns whatever is stored into 4, so another value could not come back.
    r.applyMark = 4;
    std::strcpy(r.password, "secret");
    // The language is a global, not a field of the record, yet it is saved with it, as the
    // thirteenth number of system2.
    languageIndex = 2;

    r.saveAll(*paramQuery);

    EXPECT_EQ(stored("trigInDelay"), joinArray(r.trigInDelay, 0, 7));
    // The rows named after a camera setting hold just elements 0 to 3. Elements 4 and 5 are in
    // system5, and 6 and 7 in system6.
    EXPECT_EQ(stored("exposeTime"), joinArray(r.exposeTime, 0, 3));
    EXPECT_EQ(stored("adjustPlus"), joinArray(r.adjustPlus, 0, 3));
    EXPECT_EQ(stored("sharp"), joinArray(r.sharp, 0, 3));
    EXPECT_EQ(stored("contrast"), joinArray(r.contrast, 0, 3));
    // The 1 is the machine kind MachineTwoColor and the 3 the side mode. Where discard appears in
    // this and later rows it holds a position that has no field of its own, so the numbers after
    // it keep their places.
    EXPECT_EQ(stored("numFailDetect"), join({1, 3, r.discard, r.automaticShading, r.discard, r.enableBlackArea,
                                             r.enableWhiteArea, r.enableSimilarity}));
    // The row's name does not match its content: it holds gamma, with its eight elements together
    // and not split over system5 and system6.
    EXPECT_EQ(stored("numAllDetect"), joinArray(r.gamma, 0, 7));
    EXPECT_EQ(stored("isPswUsed"), join({r.isPswUsed}));
    EXPECT_EQ(stored("password"), "secret");
    // The -1 in fourth place is motionCorrection.
    EXPECT_EQ(stored("system1"), join({r.semiAuto, r.enableDetectionProd, r.twoSameParameters, -1, r.stopClampOnStop,
                                       r.preCut, r.redetectTimes, r.okRecordCount, r.discard}));
    // The literals are the values set by hand above: 42 templateCount, 8 minSpot, 2 the language,
    // 1234 screenOffSeconds and 77 speed.
    EXPECT_EQ(stored("system2"),
              join({r.cutEjectorWhenClamping, 42, 8, r.ngRecordCount, r.ejectorPulse, r.clampPulse, r.ejectorPulseOnNg,
                    r.cutClampAfterOk, r.noEjectorControl, r.noDetectPassword, r.addTemplatePassword, r.discard, 2,
                    r.output4Function, r.searchOffset, 1234, 77, r.inCheckSeconds}));
    // The 3 is amplify; the side mode, also 3, is in numFailDetect.
    EXPECT_EQ(stored("system3"), join({r.input4Function, r.safetyDoorLiftsAlarm, 3, r.enableDefect, r.enableSpot,
                                       r.enableIgnoreArea, r.enableManualLocate, r.displayAllParameters,
                                       r.logoutSeconds, r.autoWdr, r.safetyDoorTrigger}));
    EXPECT_EQ(stored("system4"), join({r.templateAutoUpdate, 9, r.maxArea}));
    EXPECT_EQ(stored("system5"), join({r.exposeTime[4], r.exposeTime[5], r.adjustPlus[4], r.adjustPlus[5], r.sharp[4],
                                       r.sharp[5], r.contrast[4], r.contrast[5], r.okNgOutputPulses, 150,
                                       r.frameChangeTrigger, r.externalTrigger, r.ejectorFreeAtStart}));
    EXPECT_EQ(stored("system6"), join({r.exposeTime[6], r.exposeTime[7], r.adjustPlus[6], r.adjustPlus[7], r.sharp[6],
                                       r.sharp[7], r.contrast[6], r.contrast[7], r.inputCheckInterval,
                                       r.noClampBlockAtStart, r.stopNeedsPassword, r.alarmScreenSeconds}));
    const int* o = r.outputInitialState;
    // The output states are not stored side by side: noLensOptimization sits between o[2] and
    // o[3], and five other fields between o[3] and o[4].
    EXPECT_EQ(stored("system7"), join({5, r.colourCamera, r.grayChannel, r.ejectorPulseOnOk, o[0], o[1], o[2],
                                       r.noLensOptimization, o[3], r.statisticsEnabled, r.areaTestInvert,
                                       r.showLiveResult, r.manualTriggerButtons, r.discard, o[4], o[5], o[6], o[7],
                                       o[8], r.enableWhiteNumber}));
    EXPECT_EQ(stored("system8"), join({5}) + ' ' + joinArray(r.ioRowMode, 0, 7) + ' ' +
                                     joinArray(r.ioRowTrigger, 0, 7) + ' ' +
                                     join({r.notAllowThimble, r.temperatureButton, r.matchBrightness}));
    EXPECT_EQ(stored("system9"), joinArray(r.ioRowValue, 0, 7) + ' ' + join({r.discard, r.temperatureAlarm}) + ' ' +
                                     joinArray(r.distance, 0, 7) + ' ' +
                                     join({r.showFactoryParams, r.templateAsNgImage}));
    // The four numbers at the end are temperature[0] to [3]; system11 ends with [4] to [7].
    EXPECT_EQ(stored("system10"), joinArray(r.inputFunction, 0, 7) + ' ' + joinArray(r.outputFunction, 0, 7) +
                                      " 0 1 2 1");
    EXPECT_EQ(stored("system11"), joinArray(r.temperatureLower, 0, 7) + ' ' + joinArray(r.temperatureUpper, 0, 7) +
                                      " 0 2 1 0");
    // The 4 is applyMark. With the fifteen fillers added below, the row has twenty numbers.
    QStringList twelve = {QString::number(r.angleCorrection), QString::number(r.enableLog),
                          QString::number(r.prodAlarmCutsEjector), QString::number(r.moldAlarmCutsClamp), "4"};
    for (int i = 0; i < 15; ++i) twelve << QString::number(r.discard);
    EXPECT_EQ(stored("system12"), twelve.join(' '));

    // Reset so that the 2 expected after the load can have come from nowhere but the file.
    languageIndex = 0;
    SystemParams loaded;
    load(loaded);
    EXPECT_EQ(languageIndex, 2);
    // Fields that are not stored, or that the load derives, are taken from the loaded record.
    std::memcpy(r.passEnable, loaded.passEnable, sizeof r.passEnable);
    // Trigger inputs are worked out by the load from the machine kind and other settings, so the
    // hand-filled record cannot hold them beforehand.
    std::memcpy(r.triggerInput, loaded.triggerInput, sizeof r.triggerInput);
    // The whole record is compared at once, so a newly added field is covered without a line of
    // its own. If it is not stored, or is derived by the load, it has to be copied across like the
    // two above.
    EXPECT_EQ(std::memcmp(&r, &loaded, sizeof r), 0) << "a field did not come back";
    EXPECT_EQ(passCount, 4);
}

TEST_F(SystemParamsStore, MissingRowsAreInsertedWithDefaultsForTheNextStart)
{
    sqlite("PARAM.db", "delete from sysparam where name in ('system7','system8','system9','system10','system11',"
                       "'system12')");
    sqlite("SN.db", "delete from sysparam where name in ('serialNB2','serialNB6')");
    SystemParams p;
    p.distance[0] = 7;  // a missing system9 leaves the record as it was for this run
    p.ioRowValue[3] = 9;
    // Serial numbers behave differently from settings: a missing row replaces the number in memory
    // with "0" at once, where a missing system9 leaves distance and ioRowValue alone.
    std::strcpy(cameraSerialNumbers[2], "ABCDEFGHIJ");
    load(p);
    EXPECT_EQ(p.distance[0], 7);
    EXPECT_EQ(p.ioRowValue[3], 9);
    EXPECT_STREQ(cameraSerialNumbers[2], "0");
    // The single 1 is in seventh place, which is outputInitialState[2] in the layout checked by
    // the round-trip test; the other inserted rows are plain zeros.
    EXPECT_EQ(stored("system7"), "0 0 0 0 0 0 1 0 0 0 0 0 0 0 0 0 0 0 0 0");
    for (const char* key : {"system8", "system9", "system10", "system11", "system12"})
        EXPECT_EQ(stored(key), "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0") << key;
    EXPECT_EQ(sqlite("SN.db", "select name || '=' || value from sysparam where name in ('serialNB2','serialNB6') "
                              "order by name"),
              "serialNB2=0\nserialNB6=0");
    // A row the store never inserts stays missing; the record keeps its values.
    sqlite("PARAM.db", "delete from sysparam where name='system1'");
    // A preset value in a new record shows that the load left it alone, as opposed to reading 0.
    SystemParams q;
    q.preCut = 55;
    load(q);
    EXPECT_EQ(q.preCut, 55);
    EXPECT_EQ(stored("system1"), "");
}

TEST_F(SystemParamsStore, ShortAndMalformedRowsReadMissingPositionsAsZero)
{
    // Twelve numbers where the full row has eighteen. The language, in thirteenth place, reads as
    // 0, and so does searchOffset, in fifteenth, which its rule then turns into 8000. The missing
    // screenOffSeconds stays 0, because 0 is legal there.
    setRow("system2", "1 20 5 0 0 0 0 0 0 0 0 0");
    // A bad number must not shift the ones behind it: "x7" reads as 0, 300 still lands in maxArea,
    // and the surplus 999 is ignored.
    setRow("system4", "1 x7 300 999");
    languageIndex = 3;
    SystemParams p;
    load(p);
    EXPECT_EQ(languageIndex, 0);
    EXPECT_EQ(p.templateCount, 20);
    EXPECT_EQ(p.searchOffset, 8000);
    EXPECT_EQ(p.screenOffSeconds, 0);
    EXPECT_EQ(p.speed, 0);
    EXPECT_EQ(p.inCheckSeconds, 0);
    EXPECT_EQ(p.filterSize, 3) << "a value that is not a number reads as 0, then the rule repairs it";
    EXPECT_EQ(p.maxArea, 300);
}

TEST_F(SystemParamsStore, SysAddFileIsCreatedReadAndRewritten)
{
    ASSERT_FALSE(QFile::exists("sysadd.txt"));
    SystemParams p;
    load(p);
    // A file made by the load has no line end, while writeSysAdd ends the number with one; both
    // forms must read back.
    EXPECT_EQ(dir_.read("sysadd.txt"), QByteArray("0"));
    p.parameterGroup = 5;
    p.writeSysAdd();
    EXPECT_EQ(dir_.read("sysadd.txt"), QByteArray("5\n"));
    SystemParams q;
    load(q);
    EXPECT_EQ(q.parameterGroup, 5);
    // Just the number at the start counts. Text without one, and an empty file, give group 0 and
    // do not keep the group from the load before.
    dir_.write("sysadd.txt", "12 and more");
    load(q);
    EXPECT_EQ(q.parameterGroup, 12);
    dir_.write("sysadd.txt", "garbage");
    load(q);
    EXPECT_EQ(q.parameterGroup, 0);
    dir_.write("sysadd.txt", "");
    load(q);
    EXPECT_EQ(q.parameterGroup, 0);
}

namespace {
// Global because a Qt message handler is a plain function pointer and cannot carry an object
// along.
QStringList gWarnings;
void keepWarning(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type == QtWarningMsg) gWarnings << text;
}

// While it lives, no file of this process may grow (as on a full disk): writes fail with EFBIG.
class FullDisk {
public:
    FullDisk()
    {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        // Has to be in place before the limit is lowered: a write past the limit raises SIGXFSZ,
        // which by default ends the process. With the signal ignored, the write simply fails.
        oldSignal_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit none = old_;
        // Lowers the soft limit and keeps the hard one, so the destructor may raise it again
        // without special rights.
        none.rlim_cur = 0;
        ::setrlimit(RLIMIT_FSIZE, &none);
        // Cleared at the start so that a warning found later belongs to this object's lifetime and
        // not to an earlier block.
        gWarnings.clear();
        oldHandler_ = qInstallMessageHandler(keepWarning);
    }
    // The limit is lifted before the old signal action comes back, so no write can meet the limit
    // while the signal would end the process.
    ~FullDisk()
    {
        qInstallMessageHandler(oldHandler_);
        ::setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, oldSignal_);
    }

private:
    rlimit old_{};
    void (*oldSignal_)(int) = nullptr;
    QtMessageHandler oldHandler_ = nullptr;
};
}  // namespace

// Mended: on a full disk the group file was left empty without a word (an empty file reads as
// group 0 at the next start). Now the old file stays, no empty one is made, and the log says so.
TEST_F(SystemParamsStore, SysAddWriteOnAFullDiskKeepsTheOldFileAndSaysSo)
{
    SystemParams p;
    load(p);  // every row exists from here on: the next load only reads the database
    // With the file gone, the load itself tries to create one, which is the first of the two
    // writing paths tested here.
    ASSERT_TRUE(QFile::remove("sysadd.txt"));
    {
        FullDisk full;
        load(p);
        EXPECT_FALSE(QFile::exists("sysadd.txt")) << "an empty group file was left";
        EXPECT_TRUE(gWarnings.contains(QStringLiteral("sysparam: cannot write sysadd.txt"))) << gWarnings.join('|').toStdString();
    }
    // Written between the two blocks, when the limit is lifted again; inside one of them this
    // write would fail as well.
    dir_.write("sysadd.txt", "7\n");
    {
        FullDisk full;
        p.parameterGroup = 9;
        p.writeSysAdd();
        EXPECT_TRUE(gWarnings.contains(QStringLiteral("sysparam: cannot write sysadd.txt")));
    }
    EXPECT_EQ(dir_.read("sysadd.txt"), QByteArray("7\n"));
    // The wildcard also catches a temporary file left beside the real one by a write that failed
    // half-way.
    EXPECT_EQ(QDir().entryList({QStringLiteral("sysadd.txt*")}, QDir::Files | QDir::Hidden), QStringList{"sysadd.txt"});
}

TEST_F(SystemParamsStore, CaptionsComeFromNameTxtOrTheLanguageTable)
{
    // Both line endings are mixed on purpose: the carriage return must not stay in the caption.
    // Once name.txt exists, lines it lacks give empty captions and not texts from the language
    // table.
    dir_.write("name.txt", "Door\r\nEjector back\nSpare\n");
    SystemParams p;
    load(p);
    EXPECT_EQ(ioSignalCaptions[0], "Door");
    EXPECT_EQ(ioSignalCaptions[1], "Ejector back");
    EXPECT_EQ(ioSignalCaptions[2], "Spare");
    for (int i = 3; i < 8; ++i) EXPECT_TRUE(ioSignalCaptions[i].isEmpty()) << i;

    QFile::remove("name.txt");
    // One line per machine kind 0 to 2, with the language table row expected for each of the eight
    // signals.
    const int rows[3][8] = {{301, 302, 303, 304, 305, 306, 307, 304},
                            {301, 302, 376, 377, 305, 378, 307, 304},
                            {379, 380, 381, 382, 378, 306, 307, 304}};
    for (int kind = 0; kind < 3; ++kind) {
        setRow("numFailDetect", QString::number(kind) + " 0 0 0 0 0 0 0");
        // The 1 is in thirteenth place, the position of the language.
        setRow("system2", "0 0 0 0 0 0 0 0 0 0 0 0 1 0 0 0 0 0");  // English
        load(p);
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(ioSignalCaptions[i], QStringLiteral("row%1").arg(rows[kind][i])) << kind << " " << i;
    }
}

// Pass set-up by machine kind K, side mode, "Enable detection prod" E, "Semiauto" and
// "Ejector pulse when NG in prod".
TEST_F(SystemParamsStore, MachineKindDerivesThePassSetUp)
{
    struct Case {
        int kind, side, prod, semi, pulseOnNg;
        int passes;
        int enable[4];
        int trigger[2];
        int ngIdle;       // outputInitialState 4..7, -1 = left as stored (0)
        int sideSelect;   // -1 = unchanged
    };
    // The pass switch copies the stored prod value as it is: 5 in the second row comes back as 5.
    // For kinds 1 and 2, side mode 0 uses the first two passes and reports side 1, while side mode
    // 1 uses the last two and reports side 0; modes 2 and 3 leave the side as it was.
    const Case cases[] = {
        {0, 0, 0, 0, 0, 2, {0, 1, 0, 0}, {0, 0}, 1, -1},
        {0, 3, 5, 1, 1, 2, {5, 1, 0, 0}, {0, 2}, 0, -1},
        {1, 0, 1, 0, 0, 4, {1, 1, 0, 0}, {0, 2}, -1, 1},
        {1, 1, 1, 0, 0, 4, {0, 0, 1, 1}, {0, 3}, -1, 0},
        {1, 2, 0, 0, 0, 4, {0, 1, 0, 1}, {0, 255}, -1, -1},
        {1, 7, 1, 0, 0, 4, {1, 1, 0, 0}, {0, 2}, -1, 1},  // side mode over 3 becomes 0
        {2, 0, 1, 0, 0, 4, {1, 1, 0, 0}, {0, 0}, -1, 1},
        {2, 1, 0, 0, 0, 4, {0, 0, 0, 1}, {3, 3}, -1, 0},
        {2, 3, 1, 1, 0, 4, {1, 1, 1, 1}, {255, 2}, -1, -1},
    };
    for (const Case& c : cases) {
        // The three rows are rewritten whole for each case, so nothing carries over from the one
        // before. The seventh number of system2 is ejectorPulseOnNg.
        sqlite("PARAM.db", "update sysparam set value='" + join({c.kind, c.side, 0, 0, 0, 0, 0, 0}) +
                               "' where name='numFailDetect'; update sysparam set value='" +
                               join({c.semi, c.prod, 0, 0, 0, 0, 0, 0, 0}) +
                               "' where name='system1'; update sysparam set value='0 0 0 0 0 0 " +
                               QString::number(c.pulseOnNg) + " 0 0 0 0 0 0 0 0 0 0 0' where name='system2'");
        SystemParams p;
        // A value the load does not give back in these cases, so -1 afterwards means it left the
        // variable alone.
        int sideSelect = -1;
        load(p, &sideSelect);
        const QString what = QStringLiteral("kind %1 side %2").arg(c.kind).arg(c.side);
        EXPECT_EQ(passCount, c.passes) << qPrintable(what);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(p.passEnable[i], c.enable[i]) << qPrintable(what) << " pass " << i;
        EXPECT_EQ(p.triggerInput[0], c.trigger[0]) << qPrintable(what);
        EXPECT_EQ(p.triggerInput[1], c.trigger[1]) << qPrintable(what);
        for (int o = 4; o <= 7; ++o) EXPECT_EQ(p.outputInitialState[o], c.ngIdle < 0 ? 0 : c.ngIdle) << qPrintable(what);
        EXPECT_EQ(sideSelect, c.sideSelect) << qPrintable(what);
    }
}

// The running kind decides the pass set-up that the load derives, so a new choice is kept apart in
// pendingMachineKind until the next load. The save writes the pending kind.
TEST_F(SystemParamsStore, ChosenMachineKindIsStoredAtOnceButRunsFromTheNextLoad)
{
    setRow("numFailDetect", "2 0 0 0 0 0 0 0");
    SystemParams p;
    load(p);
    ASSERT_EQ(p.machineKind, MachineTurntable);
    p.pendingMachineKind = MachineTwoColor;
    p.saveAll(*paramQuery);
    EXPECT_EQ(stored("numFailDetect").left(1), "1");
    EXPECT_EQ(p.machineKind, MachineTurntable);
    SystemParams q;
    load(q);
    EXPECT_EQ(q.machineKind, MachineTwoColor);
    EXPECT_EQ(q.pendingMachineKind, MachineTwoColor);
}

TEST_F(SystemParamsStore, PasswordWithApostropheIsStoredAsTyped)
{
    SystemParams p;
    load(p);
    // Put into the SQL text unescaped, the first apostrophe would end the value and the rest would
    // become part of the condition, matching every row. The row count and the exact text below
    // show that it is treated as data.
    std::strcpy(p.password, "it's' or '1'='1");
    p.saveAll(*paramQuery);
    EXPECT_EQ(stored("password"), "it's' or '1'='1");
    EXPECT_EQ(sqlite("PARAM.db", "select count(*) from sysparam"), "21") << "no row was added or lost";
    SystemParams q;
    load(q);
    EXPECT_STREQ(q.password, "it's' or '1'='1");

    // Latin-1 is kept byte for byte.
    std::strcpy(p.password, "caf\xe9");
    // The last byte alone is not valid UTF-8, so a conversion through UTF-8 on either path would
    // change it.
    p.saveAll(*paramQuery);
    load(q);
    EXPECT_STREQ(q.password, "caf\xe9");
}

// The field has 100 bytes including the closing NUL: 100 characters do not fit and are refused
// whole rather than cut, while 99 just fit.
TEST_F(SystemParamsStore, OverlongStoredPasswordKeepsTheOldOne)
{
    SystemParams p;
    std::strcpy(p.password, "old");
    setRow("password", QString(100, 'x'));
    load(p);
    EXPECT_STREQ(p.password, "old");
    setRow("password", QString(99, 'y'));
    load(p);
    EXPECT_EQ(QByteArray(p.password), QByteArray(99, 'y'));
    // A stored NUL ends the text; the rest of the field is cleared.
    sqlite("PARAM.db", "update sysparam set value='ab' || char(0) || 'cd' where name='password'");
    load(p);
    // Compares the full field and not just the text up to the NUL, so characters left from the 99
    // loaded before would be found.
    EXPECT_EQ(QByteArray(p.password, sizeof p.password), QByteArray("ab") + QByteArray(98, '\0'));
}

TEST_F(SystemParamsStore, SerialNumbersOfValidLengthAreCounted)
{
    // Ten characters are accepted, and so are the nine in row 7; eight and a hundred are not. Just
    // those two rows count, which gives validSerialCount 2.
    sqlite("SN.db", "update sysparam set value='SN12345678' where name='serialNB0'");
    sqlite("SN.db", "update sysparam set value='12345678' where name='serialNB1'");  // 8: too short
    sqlite("SN.db", "update sysparam set value='" + QString(100, 'z') + "' where name='serialNB2'");
    sqlite("SN.db", "update sysparam set value='ABCDEFGHI' where name='serialNB7'");
    // An invalid row leaves the number already in memory, unlike a missing row, which replaces it
    // with "0".
    std::strcpy(cameraSerialNumbers[1], "previous1");
    std::strcpy(cameraSerialNumbers[2], "previous2");
    std::strcpy(cameraSerialNumbers[3], "previous3");  // row "0": not valid, left as it was
    SystemParams p;
    load(p);
    EXPECT_EQ(p.validSerialCount, 2);
    EXPECT_STREQ(cameraSerialNumbers[0], "SN12345678");
    EXPECT_STREQ(cameraSerialNumbers[1], "previous1");
    EXPECT_STREQ(cameraSerialNumbers[2], "previous2");
    EXPECT_STREQ(cameraSerialNumbers[3], "previous3");
    EXPECT_STREQ(cameraSerialNumbers[7], "ABCDEFGHI");
}

TEST_F(SystemParamsStore, ReadOrInsertAddsAMissingKeyOnce)
{
    SystemParams::readOrInsert(*paramQuery, "newKey");
    SystemParams::readOrInsert(*paramQuery, "newKey");
    // An apostrophe in the key must survive both the lookup and the insert.
    SystemParams::readOrInsert(*paramQuery, "o'clock");
    EXPECT_EQ(sqlite("PARAM.db", "select count(*) from sysparam where name='newKey'"), "1");
    EXPECT_EQ(stored("newKey"), "0");
    EXPECT_EQ(stored("o''clock"), "0");
}

TEST_F(SystemParamsStore, ClosedDatabaseReadsAsMissingRowsWithoutHarm)
{
    // Done early to free the connection's name. The one added below takes the same name, so
    // TearDown's close() removes it like the usual one.
    close();
    QSqlDatabase none = QSqlDatabase::addDatabase("QSQLITE", "testParam");
    QSqlQuery dead(none);  // never opened
    QSqlQuery deadSerial(none);
    SystemParams p;
    p.exposeTime[0] = 44;
    p.loadAll(dead, deadSerial);
    EXPECT_EQ(p.exposeTime[0], 44);
    // The load rules still run when nothing could be read: with the detection switches at 0,
    // defect detection is turned on.
    EXPECT_EQ(p.enableDefect, 1);
    p.saveAll(dead);
    none = QSqlDatabase();
}

TEST_F(SystemParamsStore, SaveInsertsMissingRowsAndKeepsALastGoodCopy)
{
    SystemParams p;
    load(p);
    p.exposeTime[0] = 321;
    p.ioPort = 7;
    std::strcpy(p.password, "pw");
    // Rows the load never inserts, gone from the store: the save puts them back.
    sqlite("PARAM.db", "delete from sysparam where name in ('exposeTime', 'system7', 'password', 'isPswUsed')");
    // A row that is missing has to be inserted, since an update alone would match nothing and
    // still count as a success in SQL.
    ASSERT_TRUE(p.saveAll(*paramQuery));
    EXPECT_EQ(sqlite("PARAM.db", "select count(*) from sysparam"), "21");
    SystemParams q;
    load(q);
    EXPECT_EQ(q.exposeTime[0], 321);
    EXPECT_EQ(q.ioPort, 7);
    EXPECT_STREQ(q.password, "pw");
    // Works without copying fields over, unlike in the round-trip test: this record went through a
    // load first, so its derived fields are already filled in.
    EXPECT_EQ(std::memcmp(&q, &p, sizeof p), 0) << "every value came back";
    // The last-known-good copy holds the same rows.
    EXPECT_EQ(sqlite(lastGoodName("PARAM.db"), "select value from sysparam where name='exposeTime'"), stored("exposeTime"));
    EXPECT_EQ(sqlite(lastGoodName("PARAM.db"), "PRAGMA quick_check"), "ok");
    // Each save counts up the store's change count, and the copy carries the count it was made at.
    EXPECT_EQ(storeChangeCount("PARAM.db"), 1);
    EXPECT_EQ(storeChangeCount(lastGoodName("PARAM.db")), 1);
    ASSERT_TRUE(p.saveAll(*paramQuery));
    EXPECT_EQ(storeChangeCount("PARAM.db"), 2);
    // An empty text means the copy is up to date, so the second save must have renewed the copy as
    // well and not just raised the store's count to 2.
    EXPECT_TRUE(lastGoodCopyStale("PARAM.db").isEmpty());
}

TEST_F(SystemParamsStore, SaveUnderAnotherProcesssWriteLockFailsInTimeAndChangesNothing)
{
    SystemParams p;
    load(p);
    // The whole table as one text, so a change in any row shows in a single comparison.
    const QString before = sqlite("PARAM.db", "select group_concat(name || '=' || value, ';') from sysparam");
    const QByteArray lastGood = dir_.read(lastGoodName("PARAM.db"));
    const int count = storeChangeCount("PARAM.db");
    SqliteLockHolder holder;
    ASSERT_TRUE(holder.take(QStringLiteral("PARAM.db")));
    // Proves that the lock really shuts others out before the save is tried; otherwise a failed
    // save might have another cause.
    ASSERT_TRUE(sqliteWithErrors("PARAM.db", "select count(*) from sysparam").contains("locked"));

    p.exposeTime[0] = 999;
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(p.saveAll(*paramQuery));
    const qint64 took = t.elapsed();
    // Released before the checks below, because their sqlite3 reads would be locked out too. The
    // time is taken first so that the release is not counted in it.
    ASSERT_TRUE(holder.release());
    // A full wait for each of the many rows a save writes would go far beyond four time-outs,
    // while the margin still allows for a slow machine.
    EXPECT_LT(took, 4 * kStoreBusyTimeoutMs) << "one bounded wait, not one per statement";
    EXPECT_EQ(sqlite("PARAM.db", "select group_concat(name || '=' || value, ';') from sysparam"), before);
    EXPECT_EQ(dir_.read(lastGoodName("PARAM.db")), lastGood) << "no last-good copy of a failed save";
    EXPECT_EQ(storeChangeCount("PARAM.db"), count) << "nor a change counted";

    // Free again: the same save goes through whole.
    ASSERT_TRUE(p.saveAll(*paramQuery));
    EXPECT_EQ(stored("exposeTime").section(' ', 0, 0), "999");
}

TEST_F(SystemParamsStore, AFailedStatementRollsTheWholeSaveBack)
{
    SystemParams p;
    load(p);
    const QString before = sqlite("PARAM.db", "select group_concat(name || '=' || value, ';') from sysparam");
    // A trigger refuses the last row of the save: every earlier row must stay as it was.
    sqlite("PARAM.db", "create trigger refuse before update on sysparam when new.name='system12' "
                       "begin select raise(abort, 'refused'); end");
    // These two changes lie at opposite ends of the save: exposeTime has its own row, and
    // angleCorrection is in system12, the row the trigger refuses.
    p.exposeTime[0] = 555;
    p.angleCorrection = 1;
    // In SQLite raise(abort) undoes the failing statement alone and leaves the transaction open
    // with the earlier updates in it, so the save has to roll back itself.
    EXPECT_FALSE(p.saveAll(*paramQuery));
    EXPECT_EQ(sqlite("PARAM.db", "select group_concat(name || '=' || value, ';') from sysparam"), before);
}

}  // namespace
