#include "stats/statisticsstore.h"

#include "app/stationport.h"
#include "app/storefiles.h"
#include "app/systemparams.h"
#include "platform/shellrunner.h"
#include "stats/dayarchive.h"
#include "stats/hourcounts.h"
#include "stats/statisticswidget.h"
#include "stats/statsclock.h"
#include "stats/statstext.h"
#include "widgets/messageboxes.h"

#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>

#include <algorithm>

StatisticsStore* statisticsStore = nullptr;

namespace {

const QString kDayFile = QStringLiteral("ResStatistics.db");
const QString kTemplateFile = QStringLiteral("ResStatisticsNULL.db");
const QString kArchiveFolder = QStringLiteral("./ResStatistics");
const QString kDayStartFile = QStringLiteral("restime.txt");
const QString kConnection = QStringLiteral("dbResStatistics");
constexpr int kHours = 24;
constexpr int kNodes = 8;     // cameras, passes
constexpr int kAll = 8;       // the aggregate index
constexpr quint32 kDaySeconds = 86400;

StatisticsNode zeroNode()
{
    StatisticsNode n;
    for (int h = 0; h < kHours; ++h) {
        n.okCounts.append(0);
        n.ngCounts.append(0);
    }
    return n;
}

int camerasInUse() { return std::clamp(stationPort().cameraCount(), 0, kNodes); }
int passesInUse() { return std::clamp(passCount, 0, kNodes); }

// The rows a day touches, in the order they are read and written: each camera's passes and its
// all-pass row, then the all-camera rows per pass and the grand total.
QVector<QPair<int, int>> rowsInUse()
{
    QVector<QPair<int, int>> rows;
    for (int c = 0; c < camerasInUse(); ++c) {
        for (int p = 0; p < passesInUse(); ++p) rows.append({c, p});
        rows.append({c, kAll});
    }
    for (int p = 0; p < passesInUse(); ++p) rows.append({kAll, p});
    rows.append({kAll, kAll});
    return rows;
}

// What the operator is told of when a day's archive cannot be made.
QString archiveKey(const QString& day) { return QStringLiteral("ResStatistics/%1.db").arg(day); }

QString rowName(int camera, int pass) { return QStringLiteral("C%1_D%2").arg(camera).arg(pass); }

// Adds every count of `from` to `into`, node by node (all 81: the aggregates too).
void addTree(StatisticsNode& into, const StatisticsNode& from)
{
    for (int c = 0; c <= kAll; ++c)
        for (int p = 0; p <= kAll; ++p) {
            StatisticsNode* to = statisticsNode(into, c, p);
            const StatisticsNode* add = statisticsNode(from, c, p);
            if (!to || !add) continue;
            for (int h = 0; h < kHours; ++h) {
                to->okCounts[h] += add->okCounts.value(h);
                to->ngCounts[h] += add->ngCounts.value(h);
            }
        }
}

// The results (OK and NG) the leaves of `tree` hold.
int leafResults(const StatisticsNode& tree)
{
    int n = 0;
    for (int c = 0; c < kNodes; ++c)
        for (int p = 0; p < kNodes; ++p)
            if (const StatisticsNode* leaf = statisticsNode(tree, c, p))
                for (int h = 0; h < kHours; ++h) n += leaf->okCounts.value(h) + leaf->ngCounts.value(h);
    return n;
}

// SQLite's SQLITE_BUSY and SQLITE_LOCKED (extended codes too): another process holds the file, and
// the statement waited the busy time-out for it.
bool heldByAnother(const QSqlError& e)
{
    bool number = false;
    const int code = e.nativeErrorCode().toInt(&number) & 0xff;
    return number && (code == 5 || code == 6);
}

qint64 monotonicMs()
{
    static const QElapsedTimer sinceStart = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return sinceStart.elapsed();
}

void sumShifts(StatisticsNode& n)
{
    std::fill(std::begin(n.shiftSums), std::end(n.shiftSums), 0);
    for (int h = 0; h < kHours; ++h) {
        const int base = (h >= 8 && h <= 19) ? 0 : 2;
        n.shiftSums[base] += n.ngCounts.at(h);
        n.shiftSums[base + 1] += n.okCounts.at(h);
        n.shiftSums[4] += n.ngCounts.at(h);
        n.shiftSums[5] += n.okCounts.at(h);
    }
}

// `into` = the per-hour sums of `parts`, then its shift sums.
void sumNodes(StatisticsNode& into, const QVector<const StatisticsNode*>& parts)
{
    for (int h = 0; h < kHours; ++h) {
        int ok = 0, ng = 0;
        for (const StatisticsNode* n : parts) {
            ok += n->okCounts.at(h);
            ng += n->ngCounts.at(h);
        }
        into.okCounts[h] = ok;
        into.ngCounts[h] = ng;
    }
    sumShifts(into);
}

} // namespace

QDateTime productionDayStart(const QDateTime& time)
{
    const QDate day = time.time().hour() >= 8 ? time.date() : time.date().addDays(-1);
    return QDateTime(day, QTime(8, 0), Qt::LocalTime);
}

StatisticsNode emptyStatisticsTree()
{
    StatisticsNode root = zeroNode();
    StatisticsNode camera = zeroNode();
    for (int p = 0; p < kNodes; ++p) camera.passNodes.append(zeroNode());
    for (int i = 0; i < kNodes; ++i) {
        root.passNodes.append(zeroNode());
        root.cameraNodes.append(camera);
    }
    return root;
}

void sumStatisticsTree(StatisticsNode& tree)
{
    for (StatisticsNode& camera : tree.cameraNodes) {
        QVector<const StatisticsNode*> leaves;
        for (StatisticsNode& leaf : camera.passNodes) {
            sumShifts(leaf);
            leaves.append(&leaf);
        }
        sumNodes(camera, leaves);
    }
    QVector<const StatisticsNode*> passes;
    for (int p = 0; p < kNodes; ++p) {
        QVector<const StatisticsNode*> leaves;
        for (const StatisticsNode& camera : tree.cameraNodes) leaves.append(&camera.passNodes.at(p));
        sumNodes(tree.passNodes[p], leaves);
        passes.append(&tree.passNodes.at(p));
    }
    sumNodes(tree, passes);
}

StatisticsNode* statisticsNode(StatisticsNode& tree, int camera, int pass)
{
    if (camera < 0 || camera > kAll || pass < 0 || pass > kAll) return nullptr;
    if (tree.cameraNodes.size() != kNodes) return nullptr;
    StatisticsNode* n = camera == kAll ? &tree : &tree.cameraNodes[camera];
    return pass == kAll ? n : &n->passNodes[pass];
}

const StatisticsNode* statisticsNode(const StatisticsNode& tree, int camera, int pass)
{
    return statisticsNode(const_cast<StatisticsNode&>(tree), camera, pass);
}

StatisticsStore::StatisticsStore()
{
    // A day file that is missing, or that SQLite cannot read, starts again from the template; a
    // damaged one is kept aside for the supplier instead of being counted into blindly.
    startDayFile(kDayFile, QStringLiteral("resstatistics"), kTemplateFile, "statistics:");
    db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), kConnection);
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=%1").arg(kStoreBusyTimeoutMs));
    db.setDatabaseName(storeUri(kDayFile));
    if (!db.open()) {
        qWarning().noquote() << "statistics: cannot open" << kDayFile << ":" << db.lastError().text();
        if (warnBox) {
            warnBox->setText(statsText(544));
            warnBox->exec();
        }
        ShellRunner::instance().run(QStringLiteral("reboot"));
    }
    query = QSqlQuery(db);
    shownTree = emptyStatisticsTree();
    // A day file another process holds locked reads as nothing: taken as zeros, the next save would
    // write this run's few counts over the day's. Counting goes on from zero in memory, and the
    // file's counts are read and added to before anything is saved.
    QString cause;
    if (!loadTree(todayTree, query, &cause)) {
        todayTree = emptyStatisticsTree();
        todayUnread_ = true;
        notRead(QStringLiteral("cannot be read at the start:"), cause);
    }
    readDayStart();
}

StatisticsStore::~StatisticsStore()
{
    query = QSqlQuery();
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(kConnection);
}

bool StatisticsStore::loadTree(StatisticsNode& tree, QSqlQuery& q, QString* error)
{
    tree = emptyStatisticsTree();
    for (const QPair<int, int>& row : rowsInUse()) {
        const bool ran = q.exec(QStringLiteral("select value1 ,value2 from resstatistics where name='%1'")
                                    .arg(rowName(row.first, row.second)));
        if (ran && q.next()) {
            StatisticsNode* n = statisticsNode(tree, row.first, row.second);
            readHourCounts(q.value(0).toString(), n->okCounts);
            readHourCounts(q.value(1).toString(), n->ngCounts);
            continue;
        }
        // A row the file lacks reads as zeros; a row that could not be asked for is no answer, and
        // the next rows would each wait the busy time-out again.
        if (!ran || q.lastError().isValid()) {
            if (heldByAnother(q.lastError())) lockedOut_ = true;
            if (error) *error = QStringLiteral("reading %1: %2").arg(rowName(row.first, row.second), q.lastError().text());
            q.finish();
            return false;
        }
    }
    q.finish();
    return true;
}

bool StatisticsStore::addToStored(StatisticsNode& tree, QString* error)
{
    if (!openDayFile(error)) return false;
    StatisticsNode stored;
    if (!loadTree(stored, query, error)) return false;
    const int meanwhile = leafResults(tree);
    addTree(stored, tree);
    tree = stored;
    qInfo().noquote() << "statistics:" << kDayFile << "is read again;" << meanwhile
                      << "result(s) counted meanwhile are added to its counts";
    return true;
}

void StatisticsStore::notRead(const QString& what, const QString& cause)
{
    if (keep_.logDue(kDayFile, cause))
        qWarning().noquote() << "statistics:" << kDayFile << what << cause
                             << "- the counts made meanwhile wait in memory, nothing is saved over the file's"
                                " before they are added to them";
    keep_.failed(kDayFile, cause);
}

bool StatisticsStore::openDayFile(QString* error)
{
    if (db.isOpen()) return true;
    // A day file that could not be started from the template (a full disk) is started now.
    if (!QFile::exists(kDayFile)) {
        if (!copyStoreAtomically(kTemplateFile, kDayFile, error)) return false;
        qWarning().noquote() << "statistics:" << kDayFile << "started again from" << kTemplateFile;
    }
    if (!db.open()) {
        if (error) *error = db.lastError().text();
        return false;
    }
    query = QSqlQuery(db);
    return true;
}

bool StatisticsStore::saveTree(const StatisticsNode& tree, QString* error)
{
    if (!openDayFile(error)) return false;
    // One transaction for the whole day: one journal and one sync instead of one per row.
    const bool inTransaction = db.transaction();
    // The cause is taken where the step fails: the connection's last error may be an earlier one's
    // (a rollback after a commit that had ended the transaction itself).
    QString cause;
    // One statement prepared once; the values are bound, so no count text is ever read as SQL.
    QSqlQuery q(db);
    if (!q.prepare(QStringLiteral("update resstatistics set value1 = ?,value2 = ? where name = ?"))) {
        cause = q.lastError().text();
        if (heldByAnother(q.lastError())) lockedOut_ = true;
    }
    for (const QPair<int, int>& row : rowsInUse()) {
        if (!cause.isEmpty()) break;
        const StatisticsNode* n = statisticsNode(tree, row.first, row.second);
        q.bindValue(0, hourCountsText(n->okCounts));
        q.bindValue(1, hourCountsText(n->ngCounts));
        q.bindValue(2, rowName(row.first, row.second));
        if (!q.exec()) {
            if (heldByAnother(q.lastError())) lockedOut_ = true;
            cause = QStringLiteral("saving %1: %2").arg(rowName(row.first, row.second), q.lastError().text());
        }
    }
    q.finish();
    if (inTransaction && cause.isEmpty() && !db.commit()) {
        cause = db.lastError().text();
        if (heldByAnother(db.lastError())) lockedOut_ = true;
    }
    if (inTransaction && !cause.isEmpty()) db.rollback();
    if (cause.isEmpty()) return true;
    // Opened again at the next save: a connection that found its file read-only stays read-only.
    query = QSqlQuery();
    db.close();
    if (error) *error = cause;
    return false;
}

void StatisticsStore::notKept(const QString& file, const QString& what, const QString& cause)
{
    // Once a minute per fault, not once per result: a full disk fails every save until there is room.
    if (keep_.logDue(file, cause))
        qWarning().noquote() << "statistics:" << what << cause << "- the counts wait in memory and are saved when they can be";
    keep_.failed(file, cause);
}

bool StatisticsStore::saveToday()
{
    lockedOut_ = false;
    const bool kept = saveTodayNow();
    // Only a try that waited for a lock is worth not repeating at once.
    lastFailedTryMs_ = !kept && lockedOut_ ? monotonicMs() : -1;
    return kept;
}

bool StatisticsStore::saveTodayNow()
{
    // Today's counts go into the day file only once the days before are archived out of it.
    rereadDayStart();
    if (!archiveEndedDays()) return false;
    if (dayStartUnsaved_) writeDayStart();
    QString cause;
    if (todayUnread_) {
        if (!addToStored(todayTree, &cause)) {
            notRead(QStringLiteral("cannot be read:"), cause);
            return false;
        }
        todayUnread_ = false;
        if (!todayUnsaved_) keep_.kept(kDayFile);
    }
    if (!todayUnsaved_) return true;
    if (!saveTree(todayTree, &cause)) {
        notKept(kDayFile, QStringLiteral("the day was not saved:"), cause);
        return false;
    }
    if (keep_.failing(kDayFile)) qInfo().noquote() << "statistics: the day" << dayText_ << "is saved again";
    todayUnsaved_ = false;
    keep_.kept(kDayFile);
    return true;
}

bool StatisticsStore::archiveEndedDays()
{
    while (!endedDays_.isEmpty()) {
        EndedDay& ended = endedDays_.first();
        QString cause;
        // A day whose file was never read holds only what was counted since: the file's counts are
        // read first, never saved over.
        if (ended.unsaved && ended.unread) {
            if (!addToStored(ended.tree, &cause)) {
                notRead(QStringLiteral("(the day %1 that ended) cannot be read:").arg(ended.dayText), cause);
                return false;
            }
            ended.unread = false;
        }
        // Never archived with counts that only memory holds: the archive is the day for good.
        if (ended.unsaved && !saveTree(ended.tree, &cause)) {
            notKept(archiveKey(ended.dayText), QStringLiteral("the day %1 that ended was not saved:").arg(ended.dayText), cause);
            return false;
        }
        ended.unsaved = false;
        // The file as it lies holds the day's counts, read or not: it is archived as it is.
        if (ended.unread) {
            ended.unread = false;
            keep_.kept(kDayFile);
        }
        query = QSqlQuery();
        db.close();
        // The new day start goes in place with the last archive, never before it: a restart that
        // found the new start beside the old day's counts would count on in them, one that found
        // the old start beside the new day's file would archive that again under the old date.
        PendingFile dayStart;
        const bool last = endedDays_.size() == 1;
        QString kept;
        if ((last && !dayStart.write(kDayStartFile, QByteArray::number(dayStart_), &cause)) ||
            !archiveDayFile(kDayFile, kArchiveFolder, ended.dayText, kTemplateFile, &kept, &cause, &dayStart)) {
            notKept(archiveKey(ended.dayText), QStringLiteral("the day %1 that ended was not archived:").arg(ended.dayText), cause);
            return false;
        }
        keep_.kept(archiveKey(ended.dayText));
        if (last) dayStartUnsaved_ = !dayStart.committed();
        qInfo().noquote() << "statistics: day" << ended.dayText << "archived as"
                          << (kept.isEmpty() ? QStringLiteral("(nothing)") : kept);
        endedDays_.removeFirst();
        ensureScreen();
        statisticsWidget->fillDayList();
    }
    return true;
}

bool StatisticsStore::turnDay()
{
    rereadDayStart();
    const QDateTime now = statsNow();
    // Unsigned on purpose: a clock set back before the day start also begins a new day.
    const quint32 elapsed = quint32(now.toSecsSinceEpoch()) - dayStart_;
    if (elapsed < kDaySeconds) return false;
    const QDateTime start = productionDayStart(now);
    // The ended day keeps its counts apart from the new day's until it is archived.
    endedDays_.append({todayTree, dayText_, todayUnsaved_, todayUnread_});
    // The new day begins in the template's empty file: nothing of it is to be read.
    todayTree = emptyStatisticsTree();
    todayUnsaved_ = false;
    todayUnread_ = false;
    dayText_ = start.date().toString(QStringLiteral("yyyy-MM-dd"));
    dayStart_ = quint32(start.toSecsSinceEpoch());
    dayStartUnsaved_ = true;
    // The new start is known for sure, and goes in place with the archive.
    dayStartUnread_ = false;
    return true;
}

void StatisticsStore::checkNewDay()
{
    turnDay();
    if (!endedDays_.isEmpty() || dayStartUnsaved_) saveToday();
}

bool StatisticsStore::saveHeld()
{
    if (allKept() && !todayUnread_ && !dayStartUnread_) return true;
    // Under a lock a try waits the busy time-out: one that waited and failed a moment ago (the
    // result just counted) is not repeated at once, the next moment tries again.
    constexpr qint64 kAgainMs = 250;
    if (lastFailedTryMs_ >= 0 && monotonicMs() - lastFailedTryMs_ < kAgainMs) return false;
    return saveToday();
}

int StatisticsStore::record(int hour, bool ok, int camera, int pass)
{
    turnDay();
    if (hour < 0 || hour >= kHours || camera < 0 || camera >= kNodes || pass < 0 || pass >= kNodes) {
        qWarning().noquote() << "statistics: result of camera" << camera << "pass" << pass << "hour" << hour
                             << "not counted";
        return 1;
    }
    StatisticsNode* n = statisticsNode(todayTree, camera, pass);
    ++(ok ? n->okCounts : n->ngCounts)[hour];
    todayUnsaved_ = true;
    saveToday();
    ensureScreen();
    if (statisticsWidget->showsToday()) {
        showToday();
        statisticsWidget->refreshIfToday();
    }
    return 1;
}

int StatisticsStore::countResult(int camera, int pass, bool ok)
{
    return record(statsNow().time().hour(), ok, camera, pass);
}

void StatisticsStore::todayResults(int camera, int& results, int& ng) const
{
    results = ng = 0;
    for (int p = 0; p < 8; ++p) {
        const StatisticsNode* n = statisticsNode(todayTree, camera, p);
        if (!n) continue;
        for (int h = 0; h < n->okCounts.size() && h < n->ngCounts.size(); ++h) {
            results += n->okCounts[h] + n->ngCounts[h];
            ng += n->ngCounts[h];
        }
    }
}

int StatisticsStore::sum(int period, bool ok, int camera, int pass) const
{
    const StatisticsNode* n = statisticsNode(shownTree, camera, pass);
    if (!n || period < kMorning || period > kDay) return 0;
    return n->shiftSums[period * 2 + (ok ? 1 : 0)];
}

QList<int> StatisticsStore::hourSlice(int period, bool ok, int camera, int pass) const
{
    const StatisticsNode* n = statisticsNode(shownTree, camera, pass);
    if (!n) return {};
    const QList<int>& counts = ok ? n->okCounts : n->ngCounts;
    switch (period) {
    case kMorning:
        return counts.mid(8, 12);
    case kNight:
        return counts.mid(20, 4) + counts.mid(0, 8);
    case kDay:
        return counts;
    default:
        return {};
    }
}

void StatisticsStore::showToday()
{
    shownTree = todayTree;
    sumStatisticsTree(shownTree);
}

void StatisticsStore::showDay(QSqlQuery q)
{
    QString cause;
    if (!loadTree(shownTree, q, &cause)) qWarning().noquote() << "statistics: the day shown cannot be read:" << cause;
    sumStatisticsTree(shownTree);
}

void StatisticsStore::readDayStart()
{
    QByteArray bytes;
    QString cause;
    const SmallFile read = readSmallFile(kDayStartFile, 64, &bytes, &cause);
    bool number = false;
    const QByteArray text = bytes.trimmed();
    dayStart_ = text.toUInt(&number);
    if (read == SmallFile::Missing) {
        dayStart_ = quint32(productionDayStart(statsNow()).toSecsSinceEpoch());
        writeDayStart();
    } else if (read == SmallFile::Unreadable || !number || dayStart_ == 0) {
        // Not a number (or 0): read as is, the day would be filed as 1970-01-01. The day file's
        // last change tells which production day its counts belong to.
        const QDateTime changed = QFileInfo(kDayFile).lastModified();
        const QDateTime now = statsNow();
        const QDateTime from = changed.isValid() && changed < now ? changed : now;
        dayStart_ = quint32(productionDayStart(from).toSecsSinceEpoch());
        const QString taken = QDateTime::fromSecsSinceEpoch(dayStart_).toString(QStringLiteral("yyyy-MM-dd hh:mm"));
        if (read == SmallFile::Unreadable) {
            // What it holds is unknown: it is read again before every save, and written only by a
            // new day (which knows its start), never over with a guess.
            dayStartUnread_ = true;
            if (keep_.logDue(kDayStartFile, cause))
                qWarning().noquote() << "statistics:" << kDayStartFile << "cannot be read:" << cause
                                     << "- the day is taken as the one that began" << taken << "until it can be";
            keep_.failed(kDayStartFile, QStringLiteral("cannot be read: ") + cause);
        } else {
            qWarning().noquote() << "statistics:" << kDayStartFile << "holds no day start (" << QString::fromLatin1(text.left(20))
                                 << "); the day is taken as the one that began" << taken;
            writeDayStart();
        }
    }
    dayText_ = QDateTime::fromSecsSinceEpoch(dayStart_).toString(QStringLiteral("yyyy-MM-dd"));
}

bool StatisticsStore::rereadDayStart()
{
    if (!dayStartUnread_) return true;
    QByteArray bytes;
    QString cause;
    const SmallFile read = readSmallFile(kDayStartFile, 64, &bytes, &cause);
    if (read == SmallFile::Unreadable) {
        if (keep_.logDue(kDayStartFile, cause)) qWarning().noquote() << "statistics:" << kDayStartFile << "cannot be read:" << cause;
        keep_.failed(kDayStartFile, QStringLiteral("cannot be read: ") + cause);
        return false;
    }
    dayStartUnread_ = false;
    bool number = false;
    const quint32 stored = bytes.trimmed().toUInt(&number);
    if (!number || stored == 0) {
        // Nothing to keep in it: the day taken at the start is written, as at a start without it.
        writeDayStart();
        return true;
    }
    if (stored != dayStart_) {
        qWarning().noquote() << "statistics:" << kDayStartFile << "is read again: the day began"
                             << QDateTime::fromSecsSinceEpoch(stored).toString(QStringLiteral("yyyy-MM-dd hh:mm"));
        dayStart_ = stored;
        dayText_ = QDateTime::fromSecsSinceEpoch(dayStart_).toString(QStringLiteral("yyyy-MM-dd"));
    }
    keep_.kept(kDayStartFile);
    return true;
}

void StatisticsStore::writeDayStart()
{
    QString cause;
    dayStartUnsaved_ = !writeFileWhole(kDayStartFile, QByteArray::number(dayStart_), &cause);
    if (!dayStartUnsaved_) {
        keep_.kept(kDayStartFile);
        return;
    }
    // Tried again at every save: a restart that read the old start would archive today again.
    if (keep_.logDue(kDayStartFile, cause)) qWarning().noquote() << "statistics: cannot write" << kDayStartFile << ":" << cause;
    keep_.failed(kDayStartFile, cause);
}

void StatisticsStore::ensureScreen()
{
    if (!statisticsWidget) statisticsWidget = new StatisticsWidget(nullptr);
}
