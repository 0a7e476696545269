/*
 * Decides whether a SQLite store file is usable, moves damaged ones aside and replaces files so
 * that a reader sees either the old content or the new. Replacements are written to a temporary
 * name in the same folder, synced, renamed over the target, and then the folder is synced; this
 * order is what lets them survive a power cut. Restores and small text files share that path
 * through PendingFile, while the last-good copy is written by SQLite itself and follows the same
 * order. KeepWatch stands apart: it keeps the failure state per file so that repeated faults are
 * reported and logged sparingly.
 */
#include "app/storefiles.h"

#include "app/paramorigin.h"
#include "app/stationport.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <QVariant>
#include <QtDebug>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

// SQLite's names for the rollback journal, the write-ahead log and its shared-memory index. They
// belong to a database by name alone, so one left behind would be taken for part of whatever file
// gets that name next.
const char* const kJournalSuffixes[] = {"-journal", "-wal", "-shm"};

// In a URI a "?" or "#" would end the path, so such characters are escaped: "a?b.db" becomes
// "a%3Fb.db". Slashes stay as they are to keep the folders.
QString encoded(const QString& file) { return QString::fromUtf8(QUrl::toPercentEncoding(file, "/._-")); }

QString stamp() { return QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")); }

// A name that is not taken yet: `base`, else base + ".1", ".2", ...
QString freeName(const QString& base)
{
    QString name = base;
    for (int i = 1; QFileInfo::exists(name); ++i) name = base + QLatin1Char('.') + QString::number(i);
    return name;
}

bool syncPath(const QString& path, int flags)
{
    const int fd = ::open(QFile::encodeName(path).constData(), flags | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// A rename is an entry in the folder, so the folder itself needs the sync. Callers ignore the
// result because the rename has already taken effect by then.
bool syncFolderOf(const QString& file)
{
    return syncPath(QFileInfo(file).absolutePath(), O_RDONLY | O_DIRECTORY);
}

// SQLITE_BUSY (5) and SQLITE_LOCKED (6): someone else holds the store; it is not damaged.
bool busy(const QString& file, const QSqlError& e)
{
    if (e.nativeErrorCode() != QLatin1String("5") && e.nativeErrorCode() != QLatin1String("6")) return false;
    qWarning().noquote() << "store:" << file << "is held by another process, not checked:" << e.text();
    return true;
}

} // namespace

QString storeUri(const QString& file)
{
    return QStringLiteral("file:%1?mode=rw").arg(encoded(file));
}

QString readOnlyStoreUri(const QString& file)
{
    return QStringLiteral("file:%1?mode=ro").arg(encoded(file));
}

QString asItLiesStoreUri(const QString& file)
{
    return QStringLiteral("file:%1?mode=ro&immutable=1").arg(encoded(file));
}

// The object's address makes the connection name unique among live objects, which is enough
// because the destructor removes the name again.
StoreConnection::StoreConnection(const QString& uri, int busyTimeoutMs)
    : name_(QStringLiteral("store-%1").arg(reinterpret_cast<quintptr>(this)))
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=%1").arg(busyTimeoutMs));
    db.setDatabaseName(uri);
}

StoreConnection::~StoreConnection()
{
    {
        // The inner scope ends this handle before removeDatabase, which otherwise warns that the
        // connection is still in use. For the same reason callers must let their own handles and
        // queries go before the StoreConnection.
        QSqlDatabase db = QSqlDatabase::database(name_, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(name_);
}

// The false stops Qt from opening the connection on its own, so the caller sees the result of
// open().
QSqlDatabase StoreConnection::db() const { return QSqlDatabase::database(name_, false); }


QString lastGoodName(const QString& file) { return file + QStringLiteral(".lastgood"); }

namespace {
// The checks on one read-only view of a store: empty when fine. *busy is set when another process
// holds the store.
QString check(const QString& uri, const QString& file, const QString& requiredTable, bool* isBusy)
{
    *isBusy = false;
    // Declared before the handle and the query so that it is destroyed after them.
    StoreConnection connection(uri);
    QSqlDatabase db = connection.db();
    if (!db.open()) {
        *isBusy = busy(file, db.lastError());
        return *isBusy ? QString() : db.lastError().text();
    }
    QSqlQuery q(db);
    // SQLite reads a file lazily: one that is not a database can open without error and fail only
    // at this first statement.
    if (!q.exec(QStringLiteral("PRAGMA quick_check"))) {
        *isBusy = busy(file, q.lastError());
        return *isBusy ? QString() : q.lastError().text();
    }
    QStringList problems;
    while (q.next()) problems << q.value(0).toString();
    // A healthy store answers with the single row "ok", a damaged one with a row per problem: "a"
    // and "b" give "quick_check: a; b". Comparing the whole list also rejects an answer without
    // rows.
    if (problems != QStringList{QStringLiteral("ok")}) return QStringLiteral("quick_check: ") + problems.join(QStringLiteral("; "));
    q.finish();
    if (!q.prepare(QStringLiteral("select count(*) from sqlite_master where type='table' and name=?"))) return q.lastError().text();
    q.addBindValue(requiredTable);
    if (!q.exec() || !q.next()) {
        *isBusy = busy(file, q.lastError());
        return *isBusy ? QString() : q.lastError().text();
    }
    // The comparison in the query is case-sensitive, so the spec must spell the table as the
    // schema does.
    if (q.value(0).toInt() < 1) return QStringLiteral("no table %1").arg(requiredTable);
    return QString();
}
} // namespace

QString storeDamage(const QString& file, const QString& requiredTable)
{
    const QFileInfo info(file);
    if (!info.exists()) return QStringLiteral("missing");
    // To SQLite an empty file is a valid empty database, so without this test the reason given
    // would be only the missing table.
    if (info.size() == 0) return QStringLiteral("0 bytes");
    // Read-only: a check must never roll a journal into a file that may be damaged.
    bool isBusy = false;
    const QString damage = check(readOnlyStoreUri(file), file, requiredTable, &isBusy);
    if (damage.isEmpty() || isBusy || !QFileInfo::exists(file + QStringLiteral("-journal"))) return damage;
    // A hot journal stops a read-only look. The file as it lies decides: a database whose journal
    // SQLite can roll back is fine (the store's own opening does that); anything else is damaged,
    // and its journal goes aside with it.
    const QString asItLies = check(asItLiesStoreUri(file), file, requiredTable, &isBusy);
    return asItLies.isEmpty() ? QString() : asItLies + QStringLiteral(" (a journal lies beside it)");
}

QString moveStoreAside(const QString& file)
{
    const QString suffix = QStringLiteral(".damaged-") + stamp();
    QString kept;
    if (QFileInfo::exists(file)) {
        kept = freeName(file + suffix);
        // rename replaces an existing target silently, hence the free name chosen first. On
        // failure the journals are left where they are, so the file is not parted from them.
        if (::rename(QFile::encodeName(file).constData(), QFile::encodeName(kept).constData()) != 0) {
            qCritical().noquote() << "store:" << file << "could not be moved aside to" << kept << ":" << qt_error_string(errno);
            return QString();
        }
    }
    // Runs even when the store file itself is missing, since a leftover journal would otherwise
    // meet the restored copy.
    for (const char* j : kJournalSuffixes) {
        const QString journal = file + QLatin1String(j);
        if (!QFileInfo::exists(journal)) continue;
        const QString to = freeName(journal + suffix);
        if (!QFile::rename(journal, to)) qCritical().noquote() << "store:" << journal << "could not be moved aside to" << to;
    }
    syncFolderOf(file);
    return kept;
}

bool copyStoreAtomically(const QString& from, const QString& to, QString* error)
{
    PendingFile copy;
    QString cause;
    if (!copy.copyStore(from, to, &cause) || !copy.commit(&cause)) {
        qWarning().noquote() << "store: copying" << from << "to" << to << "failed:" << cause;
        if (error) *error = cause;
        return false;
    }
    return true;
}

QString storeFileOf(QSqlQuery& query, bool* ok)
{
    QString file;
    *ok = query.exec(QStringLiteral("PRAGMA database_list"));
    while (*ok && query.next()) {
        // Each row holds a number, a schema name and a file; "main" is the database the connection
        // was opened on, as opposed to temporary or attached ones.
        if (query.value(1).toString() == QLatin1String("main")) file = query.value(2).toString();
    }
    query.finish();
    return file;
}

// Runs on the caller's own query, so any result still held in it is lost. VACUUM cannot run inside
// a transaction, so the caller must have committed first, or the copy fails and the old one stays.
bool keepLastGoodCopy(QSqlQuery& query)
{
    bool listed = false;
    const QString file = storeFileOf(query, &listed);
    if (!listed) return false;
    if (file.isEmpty()) return true;  // in memory
    // Settings that are not this machine's never replace the copy of those that were.
    if (!notThisMachines(file).isEmpty()) return true;
    const QString target = lastGoodName(file);
    const QString temp = target + QStringLiteral(".tmp");
    // VACUUM INTO refuses a target that already has content, so a temporary left by an interrupted
    // run would block later copies.
    QFile::remove(temp);
    bool ok = query.prepare(QStringLiteral("VACUUM INTO ?"));
    if (ok) {
        query.addBindValue(temp);
        ok = query.exec();
    }
    if (!ok) {
        qWarning().noquote() << "store: no last-good copy of" << file << ":" << query.lastError().text();
        QFile::remove(temp);
        return false;
    }
    query.finish();
    // Synced before the rename: otherwise a power cut could leave the last-good name on incomplete
    // data, with the previous copy already gone.
    if (!syncPath(temp, O_RDONLY) ||
        ::rename(QFile::encodeName(temp).constData(), QFile::encodeName(target).constData()) != 0) {
        qWarning().noquote() << "store: no last-good copy of" << file << ":" << qt_error_string(errno);
        QFile::remove(temp);
        return false;
    }
    syncFolderOf(target);
    return true;
}

bool writeFileWhole(const QString& file, const QByteArray& bytes, QString* error)
{
    PendingFile pending;
    return pending.write(file, bytes, error) && pending.commit(error);
}

namespace {
// Writes all of `bytes` to `fd`; the cause when it could not.
QString writeAll(int fd, const char* p, qint64 left)
{
    // write may take only part of the data: if 4 of 10 bytes go out, the next round starts 4 bytes
    // further with 6 left. An interrupted call is repeated, and a result of 0 counts as failure so
    // that the loop cannot spin for ever.
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n < 0 ? qt_error_string(errno) : QStringLiteral("nothing written");
        p += n;
        left -= n;
    }
    return QString();
}
} // namespace

bool PendingFile::write(const QString& file, const QByteArray& bytes, QString* error)
{
    // The temporary lies beside its target because rename is atomic only within one file system.
    return fill(file, file + QStringLiteral(".writing"), &bytes, nullptr, error);
}

bool PendingFile::copyStore(const QString& from, const QString& to, QString* error)
{
    // Tells commit() to clear journals away from the target; a plain text file has none.
    store_ = true;
    return fill(to, to + QStringLiteral(".restoring"), nullptr, &from, error);
}

bool PendingFile::fill(const QString& file, const QString& temp, const QByteArray* bytes, const QString* from,
                       QString* error)
{
    // One object holds one prepared file at a time, so a new fill drops an earlier uncommitted
    // temporary.
    discard();
    committed_ = false;
    // The cause is taken where the step fails: errno of a later call would name the wrong one.
    QString cause;
    QFile in;
    if (from) {
        in.setFileName(*from);
        if (!in.open(QIODevice::ReadOnly)) cause = QStringLiteral("cannot read %1: %2").arg(*from, in.errorString());
    }
    const QByteArray tempName = QFile::encodeName(temp);
    int fd = -1;
    if (cause.isEmpty()) {
        ::unlink(tempName.constData());
        fd = ::open(tempName.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) cause = qt_error_string(errno);
    }
    if (fd >= 0) {
        if (bytes) cause = writeAll(fd, bytes->constData(), bytes->size());
        // Copies in chunks of 65536 bytes: a file of 150000 bytes goes as 65536, 65536 and 18928.
        // An empty chunk before the end is a read failure, and its text ends the loop.
        while (from && cause.isEmpty() && !in.atEnd()) {
            const QByteArray chunk = in.read(1 << 16);
            cause = chunk.isEmpty() ? in.errorString() : writeAll(fd, chunk.constData(), chunk.size());
        }
        if (cause.isEmpty() && ::fsync(fd) != 0) cause = qt_error_string(errno);
        // Some file systems report a write error only at close, so that counts as well, but it
        // does not replace an earlier cause.
        if (::close(fd) != 0 && cause.isEmpty()) cause = qt_error_string(errno);
    }
    if (!cause.isEmpty()) {
        if (fd >= 0) ::unlink(tempName.constData());
        if (error) *error = cause;
        return false;
    }
    // Set only after the temporary is complete and synced, so ready() is never true for a partial
    // file.
    file_ = file;
    temp_ = temp;
    return true;
}

bool PendingFile::commit(QString* error)
{
    if (temp_.isEmpty()) {
        if (error) *error = QStringLiteral("nothing prepared");
        return false;
    }
    QString cause;
    // A journal left beside the target would be rolled into the fresh copy by the next open.
    for (const char* j : kJournalSuffixes) {
        const QString journal = file_ + QLatin1String(j);
        if (!store_ || !QFileInfo::exists(journal)) continue;
        const QString kept = freeName(journal + QStringLiteral(".damaged-") + stamp());
        if (!QFile::rename(journal, kept)) {
            // With a journal still in place the rename below is skipped, and the target keeps its
            // content.
            cause = QStringLiteral("cannot move %1 aside; no copy over %2").arg(journal, file_);
            break;
        }
        qWarning().noquote() << "store:" << journal << "kept as" << kept;
    }
    if (cause.isEmpty() &&
        ::rename(QFile::encodeName(temp_).constData(), QFile::encodeName(file_).constData()) != 0)
        cause = qt_error_string(errno);
    if (!cause.isEmpty()) {
        // The temporary goes on failure, so a second commit() answers "nothing prepared" until the
        // file is filled again.
        discard();
        if (error) *error = cause;
        return false;
    }
    // The temporary name no longer exists after the rename; clearing it leaves the destructor
    // nothing to remove.
    temp_.clear();
    committed_ = true;
    syncFolderOf(file_);
    return true;
}

void PendingFile::discard()
{
    if (!temp_.isEmpty()) ::unlink(QFile::encodeName(temp_).constData());
    temp_.clear();
}

void KeepWatch::failed(const QString& file, const QString& cause)
{
    if (failing_.contains(file)) return;
    failing_ << file;
    // An empty cause is how kept() reports recovery, so a failure without a text must be given
    // one.
    stationPort().storeFault(file, cause.isEmpty() ? QStringLiteral("unknown cause") : cause);
}

void KeepWatch::kept(const QString& file)
{
    // Forgotten on each success, so the next failure is logged at once even within the minute.
    // Recovery is reported only if failed() had reported the file before.
    logged_.remove(file);
    if (!failing_.removeOne(file)) return;
    stationPort().storeFault(file, QString());
}

bool KeepWatch::logDue(const QString& file, const QString& cause)
{
    // One timer, started at the first call and shared by all KeepWatch objects; being monotonic,
    // it is not upset by a change of the system time.
    static const QElapsedTimer sinceStart = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    const qint64 now = clockMs ? clockMs() : sinceStart.elapsed();
    auto it = logged_.find(file);
    // With one cause logged at 0 ms, a repeat at 30000 is held back and one at 60000 is logged.
    // Another cause is logged at once and restarts the interval.
    if (it != logged_.end() && it->cause == cause && now - it->atMs < kLogIntervalMs) return false;
    logged_.insert(file, Logged{cause, now});
    return true;
}
