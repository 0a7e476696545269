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
    // logged; the others are still written. A row the day file cannot take (a full disk, a file
    // held by another process or read-only) is held in memory with its time and written, in
    // order, into the file of its own day by the next insert or archive that can; a row of a day
    // this store archived already (a reading of 23:59:59 handed in after the midnight check) goes
    // into that day's archive. True when the row and every row held before it are kept.
    bool insertTemperatureRecord(int camera, int pass, const QVector<int>& rois, const QVector<qint64>& timesMs,
                                 const QVector<double>& temperatures);
    // Rows made but not yet in a file.
    int heldRows() const { return int(held_.size()); }
    // Held rows beyond this many are dropped, oldest first, and the log counts them.
    static constexpr int kHeldLimit = 20000;
    // One live reading of series `name` ("D<pass>_T<roi>"). Only the last day of readings is kept:
    // no chart window is wider.
    void appendPoint(int camera, const QString& name, double x, double y);
    // The points of a series of the day on show (today's live points or the chosen day's).
    QList<QPointF> points(int camera, const QString& name) const;
    // Moves today's file into the archive under `date` (a new name when that day is archived
    // already), starts a fresh one from the template and takes the clock's date as today. The
    // held rows of that day go into the file first; rows held over two midnights make the middle
    // day's archive too. False when the day could not be archived (its held rows could not be
    // written, the file could not be moved, or no room for the fresh one): it stays as it is, rows
    // still go into it, and the next insert or the caller's next check tries again. Asked again
    // for a day it archived already, it has nothing to do.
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
    struct Row {
        QString day;  // "yyyy-MM-dd" of the row's time
        int camera = 0, pass = 0;
        qint64 timeMs = 0;
        QVector<int> rois;
        QVector<double> temperatures;
    };
    bool load(QVector<TemperatureSeries>& target);
    // Opens `file` (the day file, started from the template when missing, or a day's archive).
    bool openFile(const QString& file, QString* error);
    // Writes the held rows of `upToDay` and before (all when empty), in order; false at the first
    // that could not be written (it and the later ones stay held). `allStored` is cleared when a
    // row went nowhere (its file has no table for its camera).
    bool writeHeld(const QString& upToDay = QString(), bool* allStored = nullptr);
    // One row into `file`; false with the cause. A table the file lacks takes nothing (`dropped`).
    bool writeRow(const QString& file, const Row& row, QString* cause, bool* dropped);
    // Where rows of `day` go: its archive when this store archived that day, else the day file.
    QString fileOfDay(const QString& day) const;
    // Archives the day file as `date` and starts the next; false when it could not.
    bool archiveOne(const QString& date);
    // Logs (once a minute per fault) and tells the station that `file` (the day file when empty)
    // is not kept.
    void notKept(const QString& what, const QString& cause, const QString& file = QString());
    QString owedArchive_;  // the day whose archive failed, tried again at the next insert
    QString fileDay_;      // the day the day file holds, once an archive named it
    QMap<QString, QString> archived_;  // the days this store archived, and where
    QList<Row> held_;
    int dropped_ = 0;      // held rows dropped since the last write
    KeepWatch keep_;
};

// The one store, made by its first user and never destroyed.
extern TemperatureChartData* temperatureStore;
TemperatureChartData* temperatureStoreInstance();

// Oldest live point kept, relative to the newest: one day and the 10 s the window runs ahead.
constexpr qint64 kLiveKeepMs = 86400 * 1000LL + 10000;
