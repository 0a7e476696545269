#include "stats/temperaturechartdata.h"

#include "app/mainwindowhooks.h"
#include "app/storefiles.h"
#include "app/systemparams.h"
#include "stats/dayarchive.h"
#include "stats/statsclock.h"

#include <QDebug>
#include <QFile>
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
    db.setDatabaseName(kDayFile);
    todayText = statsNow().date().toString(QStringLiteral("yyyy-MM-dd"));
    loadLive();
}

TemperatureChartData::~TemperatureChartData()
{
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(kConnection);
}

void TemperatureChartData::insertTemperatureRecord(int camera, int pass, const QVector<int>& rois,
                                                   const QVector<qint64>& timesMs, const QVector<double>& temperatures)
{
    if (timesMs.isEmpty() || pass < 0 || pass >= kPasses) {
        qWarning().noquote() << "temperature: no row for camera" << camera << "pass" << pass;
        return;
    }
    const QString table = QStringLiteral("camera%1").arg(camera + 1);
    db.close();
    // The connection may name an archived day after a day was chosen; rows go to today's file only,
    // and a missing file is never made again empty (the day file comes from the template).
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=%1").arg(kStoreBusyTimeoutMs));
    db.setDatabaseName(storeUri(kDayFile));
    if (!db.open()) {
        qWarning().noquote() << "temperature: cannot open" << kDayFile << ":" << db.lastError().text();
        return;
    }
    if (!db.tables(QSql::Tables).contains(table)) {
        db.close();
        return;
    }
    const qint64 t = timesMs.first();
    QString columns = QStringLiteral("insertTime,D%1Time").arg(pass);
    QString values = QStringLiteral("%1,%1").arg(t);
    const int n = std::min(rois.size(), temperatures.size());
    for (int i = 0; i < n; ++i) {
        const int roi = rois.at(i);
        if (roi < 0 || roi >= kRoiColumns) {
            qWarning().noquote() << "temperature: camera" << camera << "pass" << pass << "ROI" << roi
                                 << "has no column; reading" << temperatures.at(i) << "not stored";
            continue;
        }
        columns += QStringLiteral(",D%1T%2").arg(pass).arg(roi);
        values += QStringLiteral(",%1").arg(temperatures.at(i));
    }
    {
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("INSERT INTO %1(%2) VALUES(%3)").arg(table, columns, values)))
            qWarning().noquote() << "temperature: insert into" << table << "failed:" << q.lastError().text();
    }
    db.close();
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

void TemperatureChartData::loadLive() { load(liveSeries); }

void TemperatureChartData::loadDay(QVector<TemperatureSeries>& target)
{
    if (!load(target)) target.clear();
}

bool TemperatureChartData::load(QVector<TemperatureSeries>& target)
{
    if (!db.isOpen() && !db.open()) return false;
    target.clear();
    const int cameras = std::clamp(cameraCount, 0, 8);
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
    db.close();
    QString kept;
    if (!archiveDayFile(kDayFile, archiveDir.absolutePath(), date, kTemplateFile, &kept)) {
        qWarning().noquote() << "temperature: day" << date << "not archived; its readings stay in" << kDayFile;
        return false;
    }
    // The day list names today by this date: left at the ended day, choosing that day's archive
    // would show the live points instead.
    todayText = statsNow().date().toString(QStringLiteral("yyyy-MM-dd"));
    qInfo().noquote() << "temperature: day" << date << "archived as" << (kept.isEmpty() ? QStringLiteral("(nothing)") : kept);
    return true;
}
