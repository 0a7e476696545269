#pragma once
// The in-memory SQLite store of the row fuzzers, opened once for the whole run and tuned so that
// SQLite's own bookkeeping does not take most of each run: one thread (no lock around each of its
// allocations), no memory statistics, a large per-connection pool of small blocks (each fresh
// malloc is dear under the address sanitizer), and text kept as UTF-16, the form Qt binds and
// reads, so that no value is converted on the way in or out.
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include <sqlite3.h>

inline QSqlDatabase openMemoryStore(const QString& connection)
{
    static const bool configured = [] {
        sqlite3_config(SQLITE_CONFIG_SINGLETHREAD);
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
        return true;
    }();
    (void)configured;
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
    db.setDatabaseName(QStringLiteral(":memory:"));
    db.open();
    const QVariant handle = db.driver()->handle();
    if (handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0) {
        sqlite3* native = *static_cast<sqlite3* const*>(handle.data());
        if (native) sqlite3_db_config(native, SQLITE_DBCONFIG_LOOKASIDE, nullptr, 512, 4000);
    }
    QSqlQuery(db).exec(QStringLiteral("PRAGMA encoding = 'UTF-16le'"));
    return db;
}
