#pragma once
// The temperature records of the thermal cameras, in "TemperatureData.db": one table "camera<n>"
// per camera with one row per reading. One global instance, made by its first user.
#include <QHash>
#include <QString>
#include <QVector>

class TemperatureStore {
public:
    // Opens (creating when missing) "TemperatureData.db" in the working directory.
    TemperatureStore();
    ~TemperatureStore();
    TemperatureStore(const TemperatureStore&) = delete;
    TemperatureStore& operator=(const TemperatureStore&) = delete;

    // Keeps the newest reading of one column ("D<pass>_T<roi>") of a camera.
    void recordReading(int camera, const QString& column, double timeMs, double temperature);
    // Writes the readings of one pass into table "camera<camera>" (time, pass, roi, temperature).
    void recordPass(int camera, int pass, const QVector<int>& rois, const QVector<qint64>& timesMs,
                    const QVector<double>& temperatures);

    struct Reading {
        double timeMs = 0;
        double temperature = 0;
    };
    // The newest reading of a column, or none.
    bool latest(int camera, const QString& column, Reading* out) const;

private:
    QString connection_;
    QHash<QString, Reading> latest_;
};

// The global store: null until the first user makes it with new.
extern TemperatureStore* temperatureStore;
// The global store, made on first use.
TemperatureStore* temperatureStoreInstance();
