// The table of settings (app/settingslist.h) walked row by row, on real SQLite files read back
// with the sqlite3 command: every control offers only values its load rule keeps, every stored
// entry comes back from its own position, and a store loaded and saved again gives, byte for
// byte, the rows the station wrote before the table (kept as dumps beside this file).
#include "app/languagetable.h"
#include "app/settingstable.h"
#include "app/storefiles.h"
#include "app/systemparams.h"
#include "tests/support/sqlitecli.h"
#include "tests/support/tempworkdir.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <utility>

void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace {

QString dataFile(const char* name)
{
    return QString::fromLocal8Bit(qgetenv("ME_SOURCE_DIR")) + QStringLiteral("/tests/app/data/") + QLatin1String(name);
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray dumpSettings(const QString& file) { return sqliteInput(file, ".dump sysparam\n"); }

// A connection on "PARAM.db" and "SN.db" of the working directory, as the station opens them.
class Store {
public:
    Store()
    {
        param_ = QSqlDatabase::addDatabase("QSQLITE", "tableParam");
        param_.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kStoreBusyTimeoutMs));
        param_.setDatabaseName("PARAM.db");
        param_.open();
        serial_ = QSqlDatabase::addDatabase("QSQLITE", "tableSerial");
        serial_.setDatabaseName("SN.db");
        serial_.open();
        paramQuery.reset(new QSqlQuery(param_));
        serialQuery.reset(new QSqlQuery(serial_));
    }
    ~Store()
    {
        paramQuery.reset();
        serialQuery.reset();
        param_ = QSqlDatabase();
        serial_ = QSqlDatabase();
        QSqlDatabase::removeDatabase("tableParam");
        QSqlDatabase::removeDatabase("tableSerial");
    }
    std::unique_ptr<QSqlQuery> paramQuery, serialQuery;

private:
    QSqlDatabase param_, serial_;
};

struct StoredCase {
    const char* what;
    const char* input;     // statements that make PARAM.db, or nullptr: the template's own file
    const char* expected;  // dump of table sysparam after the load and the save
    std::function<void(SystemParams&)> edit;  // between the load and the save
};

// A store loaded and saved again writes the same rows as the station did before the settings were
// declared in one table: the factory file and one with a value of its own in every position.
TEST(SettingsTableStore, LoadAndSaveWriteTheRowsAsBefore)
{
    const std::vector<StoredCase> cases = {
        {"factory PARAM.db of the working-directory template", nullptr, "param_factory_saved.dump", nullptr},
        {"every position its own value, machine kind chosen anew", "param_values.sql", "param_values_saved.dump",
         [](SystemParams& p) { p.pendingMachineKind = MachineTwoColor; }},
    };
    for (const StoredCase& c : cases) {
        TempWorkDir dir(true);
        if (c.input) {
            QFile::remove("PARAM.db");
            const QByteArray statements = readFile(dataFile(c.input));
            ASSERT_FALSE(statements.isEmpty()) << c.input;
            sqliteInput("PARAM.db", statements);
        }
        const int language = languageIndex;
        {
            Store store;
            SystemParams p;
            p.loadAll(*store.paramQuery, *store.serialQuery);
            if (c.edit) c.edit(p);
            ASSERT_TRUE(p.saveAll(*store.paramQuery)) << c.what;
        }
        languageIndex = language;
        const QByteArray dump = dumpSettings("PARAM.db");
        ASSERT_FALSE(dump.isEmpty()) << c.what;
        EXPECT_EQ(QString::fromUtf8(dump), QString::fromUtf8(readFile(dataFile(c.expected)))) << c.what;
    }
}

// A record that every load rule keeps as it is; another detection switch is on, so that the rule
// of the detection switches judges each switch on its own.
SystemParams keptRecord()
{
    SystemParams p;
    int language = 0;
    applyLoadRules(p, language);
    p.enableSpot = 1;
    return p;
}

// What a control can hand to Confirm: its range, and 0 where the box takes 0 below its minimum.
std::vector<int> offered(const SettingControl& c)
{
    std::vector<int> values;
    if (c.zeroAllowed && c.minimum > 0) values.push_back(0);
    for (int v = c.minimum; v <= c.maximum; ++v) values.push_back(v);
    return values;
}

// Every value a control offers is stored and loaded back unchanged: no load rule repairs it.
TEST(SettingsTable, EveryControlOffersOnlyValuesItsLoadRuleKeeps)
{
    int controls = 0;
    for (const Setting& s : settingTable())
        for (int i = 0; i < s.controlCount; ++i) {
            const SettingControl& c = s.controls[i];
            if (c.place != Placement::Page && c.place != Placement::Tuning) continue;
            ++controls;
            const int entries = c.place == Placement::Tuning ? s.ref.entries : 1;
            for (int e = 0; e < entries; ++e) {
                const int entry = c.place == Placement::Tuning ? e : c.entry;
                for (int v : offered(c)) {
                    SystemParams p = keptRecord();
                    int language = 0;
                    s.load(p, entry, v, language);
                    applyLoadRules(p, language);
                    ASSERT_EQ(s.loaded(p, entry, language), v) << c.key << " offers " << v << ", entry " << entry;
                }
            }
        }
    EXPECT_GT(controls, 70);
}

// A value a load rule keeps for a meaning of its own (0: never) can be entered in its control.
TEST(SettingsTable, EveryValueARuleKeepsBesideItsRangeCanBeEntered)
{
    for (const Setting& s : settingTable()) {
        if (s.rule.test != RuleTest::OutsideUnlessZero) continue;
        for (int i = 0; i < s.controlCount; ++i) {
            const std::vector<int> values = offered(s.controls[i]);
            EXPECT_EQ(values.front(), 0) << s.controls[i].key << " cannot be set to 0, which the store keeps";
        }
    }
}

// Positions as the table lays them out: row key -> position (from 1) -> (setting, entry).
using Layout = std::map<std::string, std::map<int, std::pair<const Setting*, int>>>;

Layout layout()
{
    Layout out;
    for (const Setting& s : settingTable())
        for (int r = 0; r < s.runs; ++r)
            for (int i = 0; i < s.store[r].count; ++i) {
                auto& at = out[s.store[r].row][s.store[r].position + i];
                EXPECT_EQ(at.first, nullptr) << s.name << " and " << (at.first ? at.first->name : "")
                                             << " claim position " << s.store[r].position + i << " of "
                                             << s.store[r].row;
                at = {&s, s.store[r].firstEntry + i};
            }
    return out;
}

// Every row a setting names is a stored row, every position lies inside its row, no position is
// claimed twice, and every entry of a stored setting has a position.
TEST(SettingsTable, PositionsFitTheStoredRows)
{
    int rowCount = 0;
    const StoreRow* rows = storeRows(&rowCount);
    std::map<std::string, int> lengths;
    for (int r = 0; r < rowCount; ++r) lengths[rows[r].key] = rows[r].positions;
    const Layout positions = layout();
    for (const auto& row : positions) {
        ASSERT_TRUE(lengths.count(row.first)) << row.first << " is not a stored row";
        const int length = std::max(lengths[row.first], 1);
        for (const auto& at : row.second) EXPECT_LE(at.first, length) << row.first;
    }
    for (const Setting& s : settingTable()) {
        if (s.freePositions || s.runs == 0) continue;
        std::set<int> entries;
        for (int r = 0; r < s.runs; ++r)
            for (int i = 0; i < s.store[r].count; ++i) entries.insert(s.store[r].firstEntry + i);
        EXPECT_EQ(int(entries.size()), s.ref.entries) << s.name;
    }
}

// A value for every stored entry that its load rule keeps, a different one wherever the rule
// allows, so that an entry written to another's position shows.
int keptValue(const LoadRule& rule, int wanted)
{
    for (int v : {wanted, rule.hi, rule.lo, 1, 0, -1})
        if (loadRuleKeeps(rule, v)) return v;
    return rule.repair;
}

// Every entry of every setting saved into the factory PARAM.db, read back with sqlite3 from the
// position the table gives it, and loaded back into a new record unchanged.
TEST(SettingsTable, EveryEntryRoundTripsThroughItsPosition)
{
    TempWorkDir dir(true);
    const int language = languageIndex;
    SystemParams p = keptRecord();
    int wanted = 1;
    for (const Setting& s : settingTable()) {
        if (s.ref.kind == SettingRef::Text) continue;
        for (int e = 0; e < s.ref.entries; ++e) *s.value(p, e) = keptValue(s.rule, wanted++);
    }
    std::strcpy(p.password, "pass word");
    p.machineKind = static_cast<MachineKind>(p.pendingMachineKind);
    {
        Store store;
        ASSERT_TRUE(p.saveAll(*store.paramQuery));
    }
    std::map<std::string, QStringList> stored;
    for (const QByteArray& line : sqliteInput("PARAM.db", "select name || '|' || value from sysparam;\n").split('\n')) {
        const int bar = line.indexOf('|');
        if (bar > 0) stored[line.left(bar).toStdString()] = QString::fromUtf8(line.mid(bar + 1)).split(' ');
    }
    EXPECT_EQ(stored["password"].join(' '), "pass word");
    int checked = 0;
    for (const auto& row : layout())
        for (const auto& at : row.second) {
            const Setting& s = *at.second.first;
            if (s.ref.kind == SettingRef::Text) continue;
            const QStringList& values = stored[row.first];
            ASSERT_LT(at.first - 1, values.size()) << row.first;
            EXPECT_EQ(values[at.first - 1], QString::number(s.saved(p, at.second.second, languageIndex)))
                << s.name << "[" << at.second.second << "] at " << row.first << " " << at.first;
            ++checked;
        }
    // A position that no setting claims holds the scratch value.
    int rowCount = 0;
    const StoreRow* rows = storeRows(&rowCount);
    const Layout positions = layout();
    for (int r = 0; r < rowCount; ++r)
        for (int i = 1; i <= rows[r].positions; ++i)
            if (!positions.count(rows[r].key) || !positions.at(rows[r].key).count(i)) {
                EXPECT_EQ(stored[rows[r].key].value(i - 1), QString::number(p.discard)) << rows[r].key << " " << i;
            }

    SystemParams back;
    {
        Store store;
        back.loadAll(*store.paramQuery, *store.serialQuery);
    }
    for (const Setting& s : settingTable()) {
        if (s.ref.kind == SettingRef::Text) continue;
        for (int e = 0; e < s.ref.entries; ++e)
            EXPECT_EQ(*s.value(back, e), *s.value(p, e)) << s.name << "[" << e << "]";
    }
    EXPECT_STREQ(back.password, "pass word");
    EXPECT_GT(checked, 200);
    languageIndex = language;
}

}  // namespace
