// Main window, section 2: the operation record, the production counters and the daily archive.
// The work is OperationRecord's (station/operationrecord.h); these are the slots the rest of the
// station calls.
#include "station/mojuwizard.h"

#include "app/languagetable.h"
#include "stats/statisticsstore.h"
#include "view/viewglobals.h"
#include "widgets/messageboxes.h"

#include <QDateTime>
#include <QPointer>
#include <QSqlDatabase>
#include <QThread>
#include <QtDebug>

namespace {
constexpr int kRowNotKept = 621;  // "These files cannot be saved: %1 ..."
}  // namespace

void MoJuWizard::InsertRecord(QString remarks)
{
    if (QThread::currentThread() != thread()) {
        const QDateTime made = record.now();
        // Dropped with the window, never run on a window that went.
        QMetaObject::invokeMethod(this, [this, remarks, made] { record.insert(remarks, made); }, Qt::QueuedConnection);
        return;
    }
    record.insert(remarks);
}

void MoJuWizard::ClearRecord() { record.clear(); }

void MoJuWizard::SlotCheckDate()
{
    record.checkDate();
    // Counts held on a full disk or a locked file are tried with the record's held rows: a
    // station stopped by an alarm counts nothing new that would save them.
    if (statisticsStore) statisticsStore->saveHeld();
}

void MoJuWizard::CountRead()
{
    // Today's statistics are what a missing or damaged file can be recovered from.
    CountFloor floor;
    if (statisticsStore)
        for (int c = 0; c < 8; ++c) statisticsStore->todayResults(c, floor.total[c], floor.ng[c]);
    int total[8], ng[8];
    record.readCounts(total, ng, statisticsStore ? &floor : nullptr);
    for (int c = 0; c < 8; ++c) {
        productionCounters.totalCount[c] = total[c];
        productionCounters.ngCount[c] = ng[c];
    }
}

void MoJuWizard::CountWrite()
{
    // The statistics a full disk or a lock held go first: count.txt, a few bytes, may find room
    // where they do not, and is then never ahead of them by more than what cannot be saved yet.
    // The cycle that only lifts an alarm counts nothing new that would save them.
    if (statisticsStore) statisticsStore->saveHeld();
    int total[8], ng[8];
    for (int c = 0; c < 8; ++c) {
        total[c] = productionCounters.totalCount[c];
        ng[c] = productionCounters.ngCount[c];
    }
    // A count.txt that could not be read at the start is added to once it can be, never written over.
    if (record.mergeStoredCounts(total, ng))
        for (int c = 0; c < 8; ++c) {
            productionCounters.totalCount[c] = total[c];
            productionCounters.ngCount[c] = ng[c];
        }
    // The counters on the screen that the file no longer follows are lost at the next restart:
    // the station is told (once), the log once a minute.
    record.writeCounts(total, ng);
    // Record rows a full disk held are tried with every cycle's counters too: the daily check may
    // come a minute after the room, later than a stop.
    record.writeHeldRows();
}

void MoJuWizard::storeFault(const QString& file, const QString& cause)
{
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, [this, file, cause] { storeFault(file, cause); }, Qt::QueuedConnection);
        return;
    }
    if (cause.isEmpty()) {
        if (!unkeptFiles.removeOne(file)) return;
        qInfo().noquote() << "station:" << file << "is kept again";
        // The notice names only what is not kept now, and goes once everything is.
        if (storeFaultBox && storeFaultBox->isVisible()) {
            if (unkeptFiles.isEmpty())
                storeFaultBox->hide();
            else
                storeFaultBox->setText(LanguageTable[kRowNotKept * kLanguageCount + languageIndex].arg(
                    unkeptFiles.join(QStringLiteral(", "))));
        }
        return;
    }
    if (unkeptFiles.contains(file)) return;
    unkeptFiles << file;
    qCritical().noquote() << "station:" << file << "cannot be kept:" << cause << "- the operator is told";
    // Told after the store's own work is done: the record row may be the record's own fault.
    QPointer<MoJuWizard> window(this);
    QMetaObject::invokeMethod(this, [window, file, cause] {
        if (!window) return;
        const QString notice = LanguageTable[kRowNotKept * kLanguageCount + languageIndex];
        if (window->unkeptFiles.contains(file))
            window->showOwnNotice(window->storeFaultBox, notice.arg(window->unkeptFiles.join(QStringLiteral(", "))));
        window->InsertRecord(notice.arg(QStringLiteral("%1 (%2)").arg(file, cause)).simplified());
    }, Qt::QueuedConnection);
}

void MoJuWizard::FLushAll()
{
    // The last chance for rows a full disk held.
    record.writeHeldRows();
    paramQuery.finish();
    serialQuery.finish();
    for (const char* name : {"dbIn", "dbRecord", "dbT"}) QSqlDatabase::database(QString::fromLatin1(name), false).close();
    QThread::msleep(500);
}
