#include "stats/temperaturechartdata.h"

#include "app/stationport.h"
#include "app/storefiles.h"
#include "app/systemparams.h"
#include "stats/dayarchive.h"
#include "stats/statsclock.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QListWidgetItem>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>

TemperatureChartData* temperatureStore = nullptr;

TemperatureChartData* temperatureStoreInstance()
{
    if (!temperatureStore) temperatureStore = new TemperatureChartData;
    return temperatureStore;
}

namespace {
const QString kDayFile = QStringLiteral("TemperatureData.db");
const QString kTemplateFile = QStringLiteral("TemperatureDataNULL.db");
const QString kConnection = QStringLiteral("Temperature");
constexpr int kPasses = 8;
constexpr int kRoiColumns = 10;  // D<p>T0 .. D<p>T9
constexpr int kColumnsPerPass = 1 + kRoiColumns;

QString seriesName(int pass, int roi) { return QStringLiteral("D%1_T%2").arg(pass).arg(roi); }
} // namespace

TemperatureChartData::TemperatureChartData() : archiveDir(QStringLiteral("./TemperatureData"))
{
    if (!archiveDir.exists()) QDir(QStringLiteral(".")).mkpath(QStringLiteral("TemperatureData"));
    // A damaged day file is kept aside for the supplier; the day goes on in a fresh one.
    startDayFile(kDayFile, QStringLiteral("camera1"), kTemplateFile, "temperature:");
    // One store, one connection: a second one under this name would take it from the first.
    if (QSqlDatabase::contains(kConnection))
        qWarning().noquote() << "temperature: a second store replaces the connection" << kConnection;
    db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), kConnection);
    // Opened without create: a day file that could not be started is started at the first insert
    // with room, from the template, never made an empty database without tables.
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=%1").arg(kStoreBusyTimeoutMs));
    db.setDatabaseName(storeUri(kDayFile));
    todayText = statsNow().date().toString(QStringLiteral("yyyy-MM-dd"));
    loadLive();
}

TemperatureChartData::~TemperatureChartData()
{
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(kConnection);
}

bool TemperatureChartData::insertTemperatureRecord(int camera, int pass, const QVector<int>& rois,
                                                   const QVector<qint64>& timesMs, const QVector<double>& temperatures)
{
    if (timesMs.isEmpty() || pass < 0 || pass >= kPasses) {
        qWarning().noquote() << "temperature: no row for camera" << camera << "pass" << pass;
        return false;
    }
    Row row;
    row.camera = camera;
    row.pass = pass;
    row.timeMs = timesMs.first();
    row.day = QDateTime::fromMSecsSinceEpoch(row.timeMs).date().toString(QStringLiteral("yyyy-MM-dd"));
    const int n = std::min(rois.size(), temperatures.size());
    for (int i = 0; i < n; ++i) {
        const int roi = rois.at(i);
        if (roi < 0 || roi >= kRoiColumns) {
            qWarning().noquote() << "temperature: camera" << camera << "pass" << pass << "ROI" << roi
                                 << "has no column; reading" << temperatures.at(i) << "not stored";
            continue;
        }
        row.rois.append(roi);
        row.temperatures.append(temperatures.at(i));
    }
    // A reading on a full disk is kept until there is room, as the record's rows are.
    held_.append(row);
    if (held_.size() > kHeldLimit) {
        held_.removeFirst();
        if (dropped_++ == 0)
            qCritical().noquote() << "temperature: more than" << kHeldLimit << "rows wait for" << kDayFile
                                  << "- the oldest are dropped";
    }
    // A day whose archive failed goes first: this row belongs to the day after it.
    if (!owedArchive_.isEmpty()) archiveDay(owedArchive_);
    bool stored = true;
    return writeHeld(QString(), &stored) && stored;
}

QString TemperatureChartData::fileOfDay(const QString& day) const
{
    if (!fileDay_.isEmpty() && day < fileDay_) {
        const auto it = archived_.constFind(day);
        if (it != archived_.constEnd() && QFileInfo::exists(it.value())) return it.value();
    }
    return kDayFile;
}

bool TemperatureChartData::writeHeld(const QString& upToDay, bool* allStored)
{
    for (int i = 0; i < held_.size();) {
        const Row& row = held_.at(i);
        if (!upToDay.isEmpty() && row.day > upToDay) {
            ++i;
            continue;
        }
        const QString file = fileOfDay(row.day);
        // What the operator is told of: the day file, or the archived day a late row belongs to.
        const QString key = file == kDayFile ? kDayFile : QStringLiteral("TemperatureData/%1.db").arg(row.day);
        QString cause;
        bool dropped = false;
        if (!writeRow(file, row, &cause, &dropped)) {
            notKept(QStringLiteral("insert into camera%1 of %2 failed (held in memory, written when it can be):")
                        .arg(row.camera + 1)
                        .arg(key),
                    cause, key);
            return false;
        }
        if (keep_.failing(key) || dropped_)
            qInfo().noquote() << "temperature: held rows written again to" << key
                              << (dropped_ ? QStringLiteral("(%1 dropped)").arg(dropped_) : QString());
        else if (file != kDayFile)
            qInfo().noquote() << "temperature: a row of" << row.day << "made before its archive written to" << key;
        dropped_ = 0;
        keep_.kept(key);
        if (dropped && allStored) *allStored = false;
        held_.removeAt(i);
    }
    return true;
}

bool TemperatureChartData::writeRow(const QString& file, const Row& row, QString* cause, bool* dropped)
{
    const QString table = QStringLiteral("camera%1").arg(row.camera + 1);
    if (!openFile(file, cause)) {
        *cause = QStringLiteral("cannot open %1: %2").arg(file, *cause);
        return false;
    }
    {
        QSqlQuery q(db);
        // A file that another process holds cannot even be looked into: that is no missing table.
        if (!q.prepare(QStringLiteral("select count(*) from sqlite_master where type='table' and name=?"))) {
            *cause = q.lastError().text();
        } else {
            q.addBindValue(table);
            if (!q.exec() || !q.next()) *cause = q.lastError().text();
            else if (q.value(0).toInt() == 0) *dropped = true;
        }
    }
    if (cause->isEmpty() && !*dropped) {
        QString columns = QStringLiteral("insertTime,D%1Time").arg(row.pass);
        QString values = QStringLiteral("%1,%1").arg(row.timeMs);
        for (int i = 0; i < row.rois.size(); ++i) {
            columns += QStringLiteral(",D%1T%2").arg(row.pass).arg(row.rois.at(i));
            values += QStringLiteral(",%1").arg(row.temperatures.at(i));
        }
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("INSERT INTO %1(%2) VALUES(%3)").arg(table, columns, values))) *cause = q.lastError().text();
    }
    db.close();
    if (*dropped && keep_.logDue(file + QLatin1Char('/') + table, QStringLiteral("no table")))
        qWarning().noquote() << "temperature:" << file << "has no table" << table << "- its rows are not stored";
    return cause->isEmpty();
}

bool TemperatureChartData::openFile(const QString& file, QString* error)
{
    db.close();
    // A fresh day file that could not be started from the template (a full disk) is started at the
    // first insert that finds room; never made again empty of tables.
    if (file == kDayFile && QFileInfo(kDayFile).size() == 0) {  // missing, or made empty by an older station
        if (!copyStoreAtomically(kTemplateFile, kDayFile, error)) return false;
        qWarning().noquote() << "temperature:" << kDayFile << "started again from" << kTemplateFile;
    }
    // The connection may name an archived day after a day was chosen; rows go to their day's file.
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=%1").arg(kStoreBusyTimeoutMs));
    db.setDatabaseName(storeUri(file));
    if (db.open()) return true;
    if (error) *error = db.lastError().text();
    return false;
}

void TemperatureChartData::notKept(const QString& what, const QString& cause, const QString& file)
{
    const QString key = file.isEmpty() ? kDayFile : file;
    // Once a minute per fault, not once per reading.
    if (keep_.logDue(key, cause)) qWarning().noquote() << "temperature:" << what << cause;
    keep_.failed(key, cause);
}

void TemperatureChartData::appendPoint(int camera, const QString& name, double x, double y)
{
    if (camera < 0 || camera >= liveSeries.size()) return;
    QList<QPointF>& points = liveSeries[camera][name];
    points.append(QPointF(x, y));
    while (!points.isEmpty() && points.first().x() < x - double(kLiveKeepMs)) points.removeFirst();
}

QList<QPointF> TemperatureChartData::points(int camera, const QString& name) const
{
    const QVector<TemperatureSeries>& from = showingToday ? liveSeries : daySeries;
    if (camera < 0 || camera >= from.size()) return {};
    return from.at(camera).value(name);
}

void TemperatureChartData::UpdateRecord(QListWidgetItem* item)
{
    if (!item) return;
    const QString text = item->text();
    if (text == todayText) {
        showingToday = true;
        daySeries = liveSeries;
        return;
    }
    showingToday = false;
    db.close();
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
    db.setDatabaseName(QStringLiteral("%1//%2.db").arg(archiveDir.absolutePath(), text));
    loadDay(daySeries);
}

void TemperatureChartData::loadLive()
{
    // A day file not there yet (the first insert with room starts it): the live points still have
    // their series, one map per camera.
    if (!load(liveSeries)) liveSeries = QVector<TemperatureSeries>(std::clamp(stationPort().cameraCount(), 0, 8));
}

void TemperatureChartData::loadDay(QVector<TemperatureSeries>& target)
{
    if (!load(target)) target.clear();
}

bool TemperatureChartData::load(QVector<TemperatureSeries>& target)
{
    if (!db.isOpen() && !db.open()) return false;
    target.clear();
    const int cameras = std::clamp(stationPort().cameraCount(), 0, 8);
    const int passes = std::clamp(passCount, 0, kPasses);
    for (int n = 1; n <= cameras; ++n) {
        TemperatureSeries map;
        QSqlQuery q(db);
        if (q.exec(QStringLiteral("select * from camera%1").arg(n))) {
            const int width = q.record().count();
            while (q.next()) {
                const double x = double(q.value(0).toLongLong());
                for (int p = 0; p < passes; ++p) {
                    for (int k = 0; k < kRoiColumns; ++k) {
                        QList<QPointF>& series = map[seriesName(p, k)];
                        const int column = 2 + kColumnsPerPass * p + k;
                        if (column >= width) continue;
                        const QVariant cell = q.value(column);
                        bool ok = false;
                        const double value = cell.toDouble(&ok);
                        if (cell.isNull() || !ok) continue;
                        series.append(QPointF(x, value));
                    }
                }
            }
        }
        target.append(map);
    }
    db.close();
    return true;
}

bool TemperatureChartData::archiveDay(const QString& date)
{
    // The day check that owed it may ask again for a day an insert has archived since.
    if (archived_.contains(date) && !fileDay_.isEmpty() && date < fileDay_) return true;
    const QString today = statsNow().date().toString(QStringLiteral("yyyy-MM-dd"));
    QString day = date;
    for (;;) {
        if (!archiveOne(day)) {
            owedArchive_ = day;
            return false;
        }
        // Rows held over two midnights: the middle day gets a file of its own and is archived too.
        QString next = today;
        for (const Row& row : held_)
            if (row.day > day && row.day < next) next = row.day;
        fileDay_ = next;
        if (next == today) break;
        day = next;
    }
    owedArchive_.clear();
    // The day list names today by this date: left at the ended day, choosing that day's archive
    // would show the live points instead.
    todayText = today;
    // Today's rows that waited behind the archive.
    writeHeld();
    return true;
}

bool TemperatureChartData::archiveOne(const QString& date)
{
    // Never archived without the rows that wait for it: the archive is the day for good.
    if (!writeHeld(date)) return false;
    db.close();
    const QString key = QStringLiteral("TemperatureData/%1.db").arg(date);
    QString kept, cause;
    if (!archiveDayFile(kDayFile, archiveDir.absolutePath(), date, kTemplateFile, &kept, &cause)) {
        notKept(QStringLiteral("day %1 not archived; its readings stay in %2:").arg(date, kDayFile), cause, key);
        return false;
    }
    keep_.kept(key);
    if (!kept.isEmpty()) archived_.insert(date, kept);
    qInfo().noquote() << "temperature: day" << date << "archived as" << (kept.isEmpty() ? QStringLiteral("(nothing)") : kept);
    return true;
}
