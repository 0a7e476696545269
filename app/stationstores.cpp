/*
 * Opens the station's databases at start, repairing them first where a good copy exists. The spec
 * list fixes what each store needs, and openStore takes one spec from the damage check through
 * moving aside and restoring to an open connection. openStationStores runs the specs in list
 * order, gathers the results and asks for a restart once at least one store was put back. The
 * order of steps matters: a damaged file must be out of the way before a copy takes its name, and
 * the connection is added only after that.
 */
#include "app/stationstores.h"

#include "app/languagetable.h"
#include "app/paramorigin.h"
#include "app/storefiles.h"
#include "platform/shellrunner.h"

#include <QDateTime>
#include <QFileInfo>
#include <QSqlError>
#include <QtDebug>

namespace {
const char* const kParamFileError =
    "System parameter file error, please \r\n restore parameter group \r\n or contact supplier";
const char* const kRecordFileError = "Database failed to open, please restart!";
const int kRowParamFileError = 160;
} // namespace

QList<StoreSpec> stationStoreSpecs(int language)
{
    const QString paramText = QString::fromLatin1(kParamFileError);
    // The table is flat with four entries to a row, so `language` must be 0 to 3 to stay in this
    // row: language 1 reads entry 160 * 4 + 1 = 641. An empty entry falls back to the English
    // text.
    QString serialText = LanguageTable[kRowParamFileError * 4 + language];
    if (serialText.isEmpty()) serialText = paramText;
    const QString param = QStringLiteral("PARAM.db");
    const QString copy = lastGoodName(param);
    const QString factory = QStringLiteral("./paraGroup/default/PARAM.db");
    // The copy only when it is as new as the file it stands in for; the factory's settings are
    // marked as not this machine's before they take the file's place.
    // Judged before a damaged file is moved aside: its header may still tell its change count.
    const QString stale = lastGoodCopyStale(param);
    // Captured by value because the specs outlive this function. A false answer sends openStore on
    // to the next source, so a stale last-good copy leads to the factory file, and a false from
    // the marking keeps the factory file out too.
    auto beforeParamRestore = [param, copy, factory, stale](const QString& source) {
        if (source == copy) {
            if (!stale.isEmpty()) qWarning().noquote() << "store: copy" << copy << "not used:" << stale;
            return stale.isEmpty();
        }
        if (source != factory) return true;
        return markNotThisMachines(param, QStringLiteral("%1 was put back from the factory default %2 at %3")
                                              .arg(param, factory, QDateTime::currentDateTime().toString(Qt::ISODate)));
    };
    return {
        {param, QStringLiteral("dbIn"), QStringLiteral("sysparam"), {copy, factory}, paramText, beforeParamRestore},
        {QStringLiteral("RECORD.db"), QStringLiteral("dbRecord"), QStringLiteral("RECORD"),
         {QStringLiteral("RECORDNULL.db")}, QString::fromLatin1(kRecordFileError), {}},
        {QStringLiteral("SN.db"), QStringLiteral("dbT"), QStringLiteral("sysparam"),
         {QStringLiteral("./paraGroup/default/SN.db")}, serialText, {}},
    };
}

StoreOpening openStore(const StoreSpec& spec, const std::function<void(const QString&)>& tellOperator)
{
    StoreOpening r;
    r.damage = storeDamage(spec.file, spec.requiredTable);
    if (!r.damage.isEmpty()) {
        r.keptAs = moveStoreAside(spec.file);
        // An empty keptAs means either that there was no file or that the rename failed. Only in
        // the second case is the file still there, and a restore would then overwrite it, so the
        // store is given up instead.
        if (r.keptAs.isEmpty() && QFileInfo::exists(spec.file)) {
            r.failed = true;
            return r;
        }
        if (r.keptAs.isEmpty())
            qCritical().noquote() << "store:" << spec.file << "is" << r.damage;
        else
            qCritical().noquote() << "store:" << spec.file << "is damaged:" << r.damage << "- kept as" << r.keptAs;
        if (tellOperator) tellOperator(spec.operatorText);
        for (const QString& source : spec.sources) {
            const QString damage = storeDamage(source, spec.requiredTable);
            if (!damage.isEmpty()) {
                qWarning().noquote() << "store: copy" << source << "not used:" << damage;
                continue;
            }
            // Asked after the source has passed its own check and just before the copy, because
            // for the factory file the call also records the mark.
            if (spec.beforeRestore && !spec.beforeRestore(source)) continue;
            if (copyStoreAtomically(source, spec.file)) {
                qCritical().noquote() << "store:" << spec.file << "restored from" << source;
                r.restored = true;
                break;
            }
        }
        if (!r.restored) {
            qCritical().noquote() << "store:" << spec.file << "could not be restored from" << spec.sources.join(QStringLiteral(", "));
            r.failed = true;
            return r;
        }
    }
    r.db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), spec.connection);
    // Without create: a store that vanished after the check must not come back empty.
    r.db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=%1").arg(kStoreBusyTimeoutMs));
    r.db.setDatabaseName(storeUri(spec.file));
    if (!r.db.open()) {
        qCritical().noquote() << "store: cannot open" << spec.file << ":" << r.db.lastError().text();
        r.failed = true;
    }
    return r;
}

bool openStationStores(int language, const std::function<void(const QString&)>& tellOperator)
{
    bool restored = false, usable = true;
    // A failed store does not end the loop, so the later ones are still checked and opened.
    for (const StoreSpec& spec : stationStoreSpecs(language)) {
        const StoreOpening r = openStore(spec, tellOperator);
        restored = restored || r.restored;
        usable = usable && !r.failed;
    }
    if (restored) {
        // The station always restarts on a store it put back.
        ShellRunner& shell = ShellRunner::instance();
        shell.run(QStringLiteral("sync"));
        shell.run(QStringLiteral("reboot"));
    }
    return usable;
}

