// The stored rows of the settings, on real SQLite files read back with the sqlite3 command: a
// store loaded and saved again gives, byte for byte, the rows the station wrote before (kept as
// dumps beside this file).
#include "app/languagetable.h"
#include "app/storefiles.h"
#include "app/systemparams.h"
#include "tests/support/tempworkdir.h"

#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>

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

// Runs the sqlite3 command on `file` with `input` on its standard input; its standard output.
QByteArray sqliteRun(const QString& file, const QByteArray& input)
{
    QProcess p;
    p.start(QStringLiteral("sqlite3"), {file});
    if (!p.waitForStarted(10000)) return QByteArray();
    p.write(input);
    p.closeWriteChannel();
    p.waitForFinished(30000);
    return p.readAllStandardOutput();
}

QByteArray dumpSettings(const QString& file) { return sqliteRun(file, ".dump sysparam\n"); }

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
            sqliteRun("PARAM.db", statements);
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

}  // namespace
