#include "stats/statisticsstore.h"

#include "app/mainwindowhooks.h"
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

int camerasInUse() { return std::clamp(cameraCount, 0, kNodes); }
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

QString rowName(int camera, int pass) { return QStringLiteral("C%1_D%2").arg(camera).arg(pass); }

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
    loadTree(todayTree, query);
    readDayStart();
}

StatisticsStore::~StatisticsStore()
{
    query = QSqlQuery();
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(kConnection);
}

void StatisticsStore::loadTree(StatisticsNode& tree, QSqlQuery& q)
{
    tree = emptyStatisticsTree();
    for (const QPair<int, int>& row : rowsInUse()) {
        if (!q.exec(QStringLiteral("select value1 ,value2 from resstatistics where name='%1'")
                        .arg(rowName(row.first, row.second))) ||
            !q.next())
            continue;
        StatisticsNode* n = statisticsNode(tree, row.first, row.second);
        readHourCounts(q.value(0).toString(), n->okCounts);
        readHourCounts(q.value(1).toString(), n->ngCounts);
    }
    q.finish();
}

bool StatisticsStore::saveToday()
{
    if (!db.isOpen()) {
        // A new day whose template copy failed (a full disk) has no file yet.
        if (!QFile::exists(kDayFile) && copyStoreAtomically(kTemplateFile, kDayFile))
            qWarning().noquote() << "statistics:" << kDayFile << "started again from" << kTemplateFile;
        if (!db.open()) return false;  // the counts stay in memory for the next save
        query = QSqlQuery(db);
    }
    // One transaction for the whole day: one journal and one sync instead of one per row.
    const bool inTransaction = db.transaction();
    bool ok = true;
    // One statement prepared once; the values are bound, so no count text is ever read as SQL.
    QSqlQuery q(db);
    if (!q.prepare(QStringLiteral("update resstatistics set value1 = ?,value2 = ? where name = ?"))) ok = false;
    for (const QPair<int, int>& row : rowsInUse()) {
        if (!ok) break;
        const StatisticsNode* n = statisticsNode(todayTree, row.first, row.second);
        q.bindValue(0, hourCountsText(n->okCounts));
        q.bindValue(1, hourCountsText(n->ngCounts));
        q.bindValue(2, rowName(row.first, row.second));
        if (!q.exec()) {
            qWarning().noquote() << "statistics: saving" << rowName(row.first, row.second) << "failed:"
                                 << q.lastError().text();
            ok = false;
            break;
        }
    }
    if (!inTransaction) return ok;
    if (ok && db.commit()) return true;
    qWarning().noquote() << "statistics: the day was not saved:" << db.lastError().text();
    db.rollback();
    return false;
}

void StatisticsStore::checkNewDay()
{
    const QDateTime now = statsNow();
    // Unsigned on purpose: a clock set back before the day start also begins a new day.
    const quint32 elapsed = quint32(now.toSecsSinceEpoch()) - dayStart_;
    if (elapsed < kDaySeconds) return;
    const QDateTime start = productionDayStart(now);
    // A day that could not be archived is counted on and archived at the next result: zeros over it
    // would lose it.
    if (!archiveDay(start.date().toString(QStringLiteral("yyyy-MM-dd")))) return;
    dayStart_ = quint32(start.toSecsSinceEpoch());
    writeDayStart();
    ensureScreen();
    statisticsWidget->fillDayList();
}

bool StatisticsStore::archiveDay(const QString& newDayText)
{
    saveToday();
    query = QSqlQuery();
    db.close();
    QString kept;
    if (!archiveDayFile(kDayFile, kArchiveFolder, dayText_, kTemplateFile, &kept)) {
        qWarning().noquote() << "statistics: day" << dayText_ << "not archived; its counts stay in" << kDayFile;
        return false;
    }
    qInfo().noquote() << "statistics: day" << dayText_ << "archived as" << (kept.isEmpty() ? QStringLiteral("(nothing)") : kept);
    dayText_ = newDayText;
    todayTree = emptyStatisticsTree();
    saveToday();
    return true;
}

int StatisticsStore::record(int hour, bool ok, int camera, int pass)
{
    checkNewDay();
    if (hour < 0 || hour >= kHours || camera < 0 || camera >= kNodes || pass < 0 || pass >= kNodes) {
        qWarning().noquote() << "statistics: result of camera" << camera << "pass" << pass << "hour" << hour
                             << "not counted";
        return 1;
    }
    StatisticsNode* n = statisticsNode(todayTree, camera, pass);
    ++(ok ? n->okCounts : n->ngCounts)[hour];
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
    loadTree(shownTree, q);
    sumStatisticsTree(shownTree);
}

void StatisticsStore::readDayStart()
{
    QFile f(kDayStartFile);
    bool read = false;
    if (f.open(QIODevice::ReadOnly)) {
        const QByteArray text = f.read(64).trimmed();
        dayStart_ = text.toUInt(&read);
        // Not a number (or 0): read as is, the day would be filed as 1970-01-01. The day file's
        // last change tells which production day its counts belong to.
        if (!read || dayStart_ == 0) {
            const QDateTime changed = QFileInfo(kDayFile).lastModified();
            const QDateTime now = statsNow();
            const QDateTime from = changed.isValid() && changed < now ? changed : now;
            dayStart_ = quint32(productionDayStart(from).toSecsSinceEpoch());
            qWarning().noquote() << "statistics:" << kDayStartFile << "holds no day start (" << QString::fromLatin1(text.left(20))
                                 << "); the day is taken as the one that began"
                                 << QDateTime::fromSecsSinceEpoch(dayStart_).toString(QStringLiteral("yyyy-MM-dd hh:mm"));
            writeDayStart();
        }
    } else {
        dayStart_ = quint32(productionDayStart(statsNow()).toSecsSinceEpoch());
        writeDayStart();
    }
    dayText_ = QDateTime::fromSecsSinceEpoch(dayStart_).toString(QStringLiteral("yyyy-MM-dd"));
}

void StatisticsStore::writeDayStart()
{
    QString cause;
    if (!writeFileWhole(kDayStartFile, QByteArray::number(dayStart_), &cause))
        qWarning().noquote() << "statistics: cannot write" << kDayStartFile << ":" << cause;
}

void StatisticsStore::ensureScreen()
{
    if (!statisticsWidget) statisticsWidget = new StatisticsWidget(nullptr);
}
