// Main window, section 2: the operation record, the production counters and the daily archive.
// The work is OperationRecord's (station/operationrecord.h); these are the slots the rest of the
// station calls.
#include "station/mojuwizard.h"

#include "stats/statisticsstore.h"
#include "view/viewglobals.h"

#include <QSqlDatabase>
#include <QThread>

void MoJuWizard::InsertRecord(QString remarks) { record.insert(remarks); }

void MoJuWizard::ClearRecord() { record.clear(); }

void MoJuWizard::SlotCheckDate() { record.checkDate(); }

void MoJuWizard::CountRead()
{
    // Today's statistics are what a missing or damaged file can be recovered from.
    CountFloor floor;
    if (statisticsStore)
        for (int c = 0; c < 8; ++c) statisticsStore->todayResults(c, floor.total[c], floor.ng[c]);
    int total[8], ng[8];
    readCountFile(QStringLiteral("count.txt"), total, ng, statisticsStore ? &floor : nullptr);
    for (int c = 0; c < 8; ++c) {
        productionCounters.totalCount[c] = total[c];
        productionCounters.ngCount[c] = ng[c];
    }
}

void MoJuWizard::CountWrite()
{
    int total[8], ng[8];
    for (int c = 0; c < 8; ++c) {
        total[c] = productionCounters.totalCount[c];
        ng[c] = productionCounters.ngCount[c];
    }
    writeCountFile(QStringLiteral("count.txt"), total, ng);
}

void MoJuWizard::FLushAll()
{
    paramQuery.finish();
    serialQuery.finish();
    for (const char* name : {"dbIn", "dbRecord", "dbT"}) QSqlDatabase::database(QString::fromLatin1(name), false).close();
    QThread::msleep(500);
}
