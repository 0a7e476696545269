#pragma once
// Opening the station's three SQLite stores at start: "PARAM.db" (settings, ROI tables),
// "RECORD.db" (operation record) and "SN.db" (camera serial numbers). A store that is missing or
// damaged (app/storefiles.h) is never opened as it is: it is moved aside with its journal, the log
// names the file and SQLite's error, the operator is told, and a good copy is put in place
// atomically: for "PARAM.db" the last-known-good copy when it is as new as the file, else the
// factory copy, which is then marked as no settings of this machine (app/paramorigin.h). Every
// store is opened without create, so a missing one never comes back as an empty file.
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <functional>

struct StoreSpec {
    QString file;           // "PARAM.db", relative to the working directory
    QString connection;     // "dbIn"
    QString requiredTable;  // "sysparam"
    QStringList sources;    // good copies, best first
    QString operatorText;   // what the operator is shown before the restore
    // Asked before a good copy is put in place: false passes it over (may be empty).
    std::function<bool(const QString& source)> beforeRestore;
};

// The three stores in opening order; `language` picks the serial store's operator text (the others
// are in English: no language is loaded yet).
QList<StoreSpec> stationStoreSpecs(int language);

struct StoreOpening {
    QSqlDatabase db;      // open unless `failed`
    bool restored = false;
    bool failed = false;  // no usable store and no good copy
    QString damage;       // why the store was restored; empty when it was fine
    QString keptAs;       // the damaged file's new name
};

// Checks, restores when needed, and opens one store (connection `spec.connection`) without create.
// `tellOperator` shows the store's text before a restore (modal on the station).
StoreOpening openStore(const StoreSpec& spec, const std::function<void(const QString&)>& tellOperator);

// Opens the three stores; after any restore runs "sync" and "reboot" through the shell runner, as
// the station always did after putting a store back. False when a store stayed unusable.
bool openStationStores(int language, const std::function<void(const QString&)>& tellOperator);
