#pragma once
// The temperature records of the thermal cameras. "TemperatureData.db" holds today's readings,
// one table per camera ("camera1".."camera8") and one row per measured pass: insertTime, then per
// pass p its time "D<p>Time" and the ROI temperatures "D<p>T0".."D<p>T9" (unmeasured cells NULL).
// It starts from "TemperatureDataNULL.db" and is archived to "./TemperatureData/<yyyy-MM-dd>.db"
// once a day. In memory the same readings are point series "D<p>_T<k>" per camera: today's for the
// live chart and the day chosen on the chart page. GUI thread only.
#include "app/storefiles.h"

#include <QDir>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointF>
#include <QSqlDatabase>
#include <QString>
#include <QVector>

class QListWidgetItem;

using TemperatureSeries = QMap<QString, QList<QPointF>>;  // series name -> (ms since epoch, degrees)

class TemperatureChartData : public QObject {
    Q_OBJECT
public:
    TemperatureChartData();
    ~TemperatureChartData() override;

    // One row of `pass` of `camera` (0-based): the first time stands for the row; each ROI's
    // temperature goes to its column. ROIs without a column (index 10 or more) are left out and
    // logged; the others are still written.
    void insertTemperatureRecord(int camera, int pass, const QVector<int>& rois, const QVector<qint64>& timesMs,
                                 const QVector<double>& temperatures);
    // One live reading of series `name` ("D<pass>_T<roi>"). Only the last day of readings is kept:
    // no chart window is wider.
    void appendPoint(int camera, const QString& name, double x, double y);
    // The points of a series of the day on show (today's live points or the chosen day's).
    QList<QPointF> points(int camera, const QString& name) const;
    // Moves today's file into the archive under `date` (a new name when that day is archived
    // already), starts a fresh one from the template and takes the clock's date as today. False
    // when the day could not be archived (the file could not be moved, or no room for the fresh
    // one): it stays as it is, rows still go into it, and the next insert or the caller's next
    // check tries again. Asked again for a day it archived already, it has nothing to do.
    bool archiveDay(const QString& date);

    void loadLive();
    void loadDay(QVector<TemperatureSeries>& target);

    QSqlDatabase db;
    QDir archiveDir;
    QString todayText;
    bool showingToday = false;
    QVector<TemperatureSeries> daySeries;
    QVector<TemperatureSeries> liveSeries;

public slots:
    // Chooses the day on show: today (the item's text is todayText) or an archived day.
    void UpdateRecord(QListWidgetItem* item);

private:
    bool load(QVector<TemperatureSeries>& target);
    bool openDayFile(QString* error);
    // Logs (once per failure and cause) and tells the station that `file` (the day file when
    // empty) is not kept.
    void notKept(const QString& what, const QString& cause, const QString& file = QString());
    QString owedArchive_;      // the day whose archive failed, tried again at the next insert
    QString archivedAtInsert_; // that day, once an insert archived it
    QString loggedCause_;      // the failure logged last
    KeepWatch keep_;
};

// The one store, made by its first user and never destroyed.
extern TemperatureChartData* temperatureStore;
TemperatureChartData* temperatureStoreInstance();

// Oldest live point kept, relative to the newest: one day and the 10 s the window runs ahead.
constexpr qint64 kLiveKeepMs = 86400 * 1000LL + 10000;
