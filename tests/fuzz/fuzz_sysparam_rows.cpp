// Whatever the parameter database holds (short, long, malformed or hostile rows), the load must
// neither crash nor overrun the record, and every repaired field must end inside its range.
#include "app/languagetable.h"
#include "app/systemparams.h"
#include "tests/fuzz/memorystore.h"

#include <QCoreApplication>
#include <QDir>
#include <QLoggingCategory>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>

#include <cstdint>
#include <cstdlib>
#include <cstring>

// The store reads the IO captions from the language table; an empty one serves here.
QString LanguageTable[kLanguageTableSize];
int languageIndex = 0;

namespace {

const char* const kKeys[] = {"trigInDelay", "exposeTime", "adjustPlus", "sharp",   "contrast", "numFailDetect",
                             "numAllDetect", "isPswUsed", "password",   "system1", "system2",  "system3",
                             "system4",      "system5",   "system6",    "system7", "system8",  "system9",
                             "system10",     "system11",  "system12"};

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

struct World {
    QCoreApplication* app;
    QTemporaryDir dir;  // sysadd.txt and name.txt of the load land here
    QSqlQuery* param;
    QSqlQuery* serial;
    World()
    {
        static int argc = 1;
        static char name[] = "fuzz";
        static char* argv[] = {name, nullptr};
        app = new QCoreApplication(argc, argv);
        // The load's log lines would only slow the run: its own are not even formatted, the rest
        // go nowhere.
        QLoggingCategory::setFilterRules(QStringLiteral("moldeye.sysparam=false"));
        qInstallMessageHandler(quiet);
        QDir::setCurrent(dir.path());
        QSqlDatabase p = openMemoryStore(QStringLiteral("fuzzParam"));
        QSqlDatabase s = openMemoryStore(QStringLiteral("fuzzSerial"));
        param = new QSqlQuery(p);
        serial = new QSqlQuery(s);
        param->exec("create table sysparam(name text, value text)");
        serial->exec("create table sysparam(name text, value text)");
        paramRows = new RowWriter(p, "sysparam");
        serialRows = new RowWriter(s, "sysparam");
        for (int i = 0; i < 8; ++i) serialKeys[i] = QStringLiteral("serialNB%1").arg(i);
        for (int i = 0; i < 21; ++i) paramKeys[i] = QString::fromLatin1(kKeys[i]);
    }
    RowWriter* paramRows;
    RowWriter* serialRows;
    QString paramKeys[21];
    QString serialKeys[8];
};

void check(bool ok)
{
    if (!ok) std::abort();
}

bool within(int v, int lo, int hi) { return v >= lo && v <= hi; }

}  // namespace

// Input: one value per line, for the rows in the order above, then the eight serial rows.
// SQLite and Qt allocate and free over a thousand small blocks a run: filling each fresh block and
// keeping 256 MB of freed ones in quarantine took most of the time, and even 16 MB made every
// allocation a cache miss. 2 MB still holds the blocks freed by the last several runs, so a use
// after free inside a run is caught; overflows are caught as before.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=2:max_malloc_fill_size=0"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static World* world = new World;
    world->paramRows->begin();
    world->serialRows->begin();
    const char* const end = reinterpret_cast<const char*>(data) + size;
    const char* line = reinterpret_cast<const char*>(data);
    for (int i = 0; i < 29 && line <= end; ++i) {
        const char* eol = static_cast<const char*>(std::memchr(line, '\n', std::size_t(end - line)));
        if (!eol) eol = end;
        if (i < 21)
            world->paramRows->add(world->paramKeys[i], line, std::size_t(eol - line));
        else
            world->serialRows->add(world->serialKeys[i - 21], line, std::size_t(eol - line));
        line = eol + 1;
    }
    world->paramRows->commit();
    world->serialRows->commit();
    SystemParams p;
    // A row the load inserts when missing is read back by the load after the save below, which
    // writes every row.
    p.loadAll(*world->param, *world->serial);

    for (int c = 0; c < 8; ++c) {
        check(within(p.exposeTime[c], 0, 10000) && within(p.adjustPlus[c], 0, 10000));
        check(within(p.sharp[c], 0, 10000) && within(p.contrast[c], 0, 10000) && within(p.gamma[c], 0, 10000));
        check(within(p.temperature[c], 0, 2));
        check(std::memchr(cameraSerialNumbers[c], 0, sizeof cameraSerialNumbers[c]) != nullptr);
    }
    check(within(p.detectNum, 2, 8) && within(p.machineKind, 0, 2) && p.pendingMachineKind == p.machineKind);
    check(within(p.templateCount, 1, 100) && within(p.filterSize, 1, 100) && within(p.maxArea, 1, 100000));
    check(p.motionCorrection == 0 || p.motionCorrection == -1);
    check(p.screenOffSeconds == 0 || within(p.screenOffSeconds, 30, 9999));
    check(within(p.searchOffset, 1, 8000) && within(p.minSpot, 1, 100) && within(p.speed, 0, 100));
    check(within(p.amplify, 0, 4) && within(p.angleRange, 0, 180) && within(p.ioPort, 0, 100));
    check((p.machineKind == MachineStandard || within(p.sideMode, 0, 3)) && within(passCount, 2, 4) && within(p.validSerialCount, 0, 8));
    check(p.enableDefect || p.enableSpot || p.enableBlackArea || p.enableWhiteArea || p.enableSimilarity ||
          p.enableWhiteNumber);
    check(std::memchr(p.password, 0, sizeof p.password) != nullptr);

    // What was loaded saves and loads back to the same record.
    p.saveAll(*world->param);
    SystemParams again;
    again.loadAll(*world->param, *world->serial);
    check(std::memcmp(&again, &p, sizeof p) == 0);
    return 0;
}
