/*
 * Keeps temperature readings in two separate places: the last reading of each camera column in a
 * hash, and the readings of whole passes as rows in an SQLite file. recordReading() and latest()
 * use only the hash, recordPass() only the file, so what goes into one does not appear in the
 * other. The connection is opened once in the constructor and later looked up by its name; if it
 * did not open, passes are dropped while the hash goes on working.
 */
#include "stats/temperaturestore.h"

#include <QDebug>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

TemperatureStore* temperatureStore = nullptr;

TemperatureStore* temperatureStoreInstance()
{
    if (!temperatureStore) temperatureStore = new TemperatureStore;
    return temperatureStore;
}

namespace {
// Camera 1 and column "D0_T3" give "1/D0_T3"; the slash keeps the camera number apart from the
// column.
QString key(int camera, const QString& column) { return QString::number(camera) + QLatin1Char('/') + column; }
} // namespace

TemperatureStore::TemperatureStore() : connection_(QStringLiteral("temperature"))
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection_);
    db.setDatabaseName(QStringLiteral("TemperatureData.db"));
    if (!db.open()) qWarning().noquote() << "temperature store: cannot open TemperatureData.db:" << db.lastError().text();
}

TemperatureStore::~TemperatureStore()
{
    // The temporary handle ends with this statement, since removeDatabase() wants no handle of the
    // connection left in use.
    QSqlDatabase::database(connection_, false).close();
    QSqlDatabase::removeDatabase(connection_);
}

void TemperatureStore::recordReading(int camera, const QString& column, double timeMs, double temperature)
{
    latest_.insert(key(camera, column), Reading{timeMs, temperature});
}

bool TemperatureStore::latest(int camera, const QString& column, Reading* out) const
{
    const auto it = latest_.constFind(key(camera, column));
    if (it == latest_.constEnd()) return false;
    // A null `out` only asks whether a reading exists; without one, `out` is left as it was.
    if (out) *out = it.value();
    return true;
}

void TemperatureStore::recordPass(int camera, int pass, const QVector<int>& rois, const QVector<qint64>& timesMs,
                                  const QVector<double>& temperatures)
{
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    if (!db.isOpen()) return;
    QSqlQuery q(db);
    const QString table = QStringLiteral("camera%1").arg(camera);
    q.exec(QStringLiteral("create table if not exists %1(time INTEGER, pass INTEGER, roi INTEGER, temperature REAL)").arg(table));
    // The shortest list sets the number of rows: 10 ROIs and times with 8 temperatures write 8
    // rows.
    const int n = std::min({rois.size(), timesMs.size(), temperatures.size()});
    // One transaction spares a commit per row. A row that fails is logged and the loop goes on, so
    // the others are still committed.
    db.transaction();
    q.prepare(QStringLiteral("insert into %1 values(?, ?, ?, ?)").arg(table));
    for (int i = 0; i < n; ++i) {
        q.addBindValue(timesMs.at(i));
        q.addBindValue(pass);
        q.addBindValue(rois.at(i));
        q.addBindValue(temperatures.at(i));
        if (!q.exec()) qWarning().noquote() << "temperature store:" << q.lastError().text();
    }
    if (!db.commit()) db.rollback();
}
