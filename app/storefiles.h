#pragma once
// The file-level rules of the station's SQLite stores, shared by start-up, the parameter store and
// every later copy of a store: what makes a store damaged, how a damaged one is moved aside (with
// its journal, byte for byte), how a copy is put in place (never "cp -f" over a live database
// beside its journal) and the last-known-good copy kept after each successful save.
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QHash>

#include <functional>

class QSqlQuery;

// The busy time-out of every store connection: a store locked by another process makes a
// statement fail after this long instead of freezing the screen for seconds.
constexpr int kStoreBusyTimeoutMs = 1000;

// Why `file` cannot be used as a store: empty when it is fine. Damaged: missing, 0 bytes, not a
// database or corrupt by SQLite's own word, "PRAGMA quick_check" not "ok", or `requiredTable`
// missing. A store that another process holds locked is busy, not damaged (logged, empty answer).
QString storeDamage(const QString& file, const QString& requiredTable);

// Moves `file` and its journals ("-journal", "-wal", "-shm") aside as
// "<name>.damaged-<yyyyMMdd-HHmmss>" (".1", ".2" ... when taken). Returns the store file's new
// name; empty when there was no file or the rename failed.
QString moveStoreAside(const QString& file);

// Copies `from` to `to` atomically: "<to>.restoring", fsync, rename over `to`, fsync of the folder.
// A journal beside `to` is moved aside first so that SQLite cannot roll it into the copy. On
// failure the log names the cause, which `error` gets too.
bool copyStoreAtomically(const QString& from, const QString& to, QString* error = nullptr);

// The SQLite URI that opens `file` read-write without creating it (with QSQLITE_OPEN_URI).
QString storeUri(const QString& file);

// The same, read-only: nothing is created, written or rolled back.
QString readOnlyStoreUri(const QString& file);

// The same, as the file lies on the disk: no lock is waited for, no journal looked at. For what
// may be read from a store another program holds (a wrong answer there must do no harm).
QString asItLiesStoreUri(const QString& file);

// A connection of its own to a store (`uri` as above), with its own name; closed and removed when
// it goes. Opened by the caller (db().open()).
class StoreConnection {
public:
    explicit StoreConnection(const QString& uri, int busyTimeoutMs = kStoreBusyTimeoutMs);
    ~StoreConnection();
    StoreConnection(const StoreConnection&) = delete;
    StoreConnection& operator=(const StoreConnection&) = delete;
    QSqlDatabase db() const;
    QString name() const { return name_; }

private:
    QString name_;
};

// The file of the store `query` works on (its full path; empty in memory); *ok false when the
// store could not be asked.
QString storeFileOf(QSqlQuery& query, bool* ok);

// The last-known-good copy of a store file: "PARAM.db" -> "PARAM.db.lastgood".
QString lastGoodName(const QString& file);
// Keeps a consistent copy of the store file that `query` works on as its last-known-good copy
// (SQLite writes it under a temporary name, then it is synced and renamed). False when the copy
// could not be made (the previous copy stays). A store in memory has nothing to keep, and a store
// marked as not this machine's settings (app/paramorigin.h) leaves the copy as it was.
bool keepLastGoodCopy(QSqlQuery& query);

// Writes a small text file ("count.txt", "time.txt", "restime.txt") whole or not at all: a
// temporary file beside it, synced, renamed over it. On any failure (a full disk among them) the
// previous file stays as it was, the temporary goes, and `error` gets the cause.
bool writeFileWhole(const QString& file, const QByteArray& bytes, QString* error = nullptr);

// A new file made whole beside its place and put there later. A day boundary makes every new file
// it needs (the empty day from its template, the new date) before it moves anything: on a full
// disk nothing has moved, and the boundary is tried again. The temporary ("<file>.writing", or
// "<file>.restoring" for a store) is synced before commit() renames it over `file`; an
// uncommitted one goes with the object.
class PendingFile {
public:
    PendingFile() = default;
    ~PendingFile() { discard(); }
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    // `bytes` as the new content of `file`; false, the cause in `error`, when they could not be written.
    bool write(const QString& file, const QByteArray& bytes, QString* error = nullptr);
    // A copy of the store `from` as the new `to`: committed, it takes the place of `to` and of any
    // journal beside it (moved aside, never rolled into the copy).
    bool copyStore(const QString& from, const QString& to, QString* error = nullptr);
    // Puts the new file in place; false, the cause in `error`, when it could not (the temporary goes).
    bool commit(QString* error = nullptr);
    // Removes an uncommitted temporary.
    void discard();
    bool ready() const { return !temp_.isEmpty(); }
    // It was put in place.
    bool committed() const { return committed_; }

private:
    bool fill(const QString& file, const QString& temp, const QByteArray* bytes, const QString* from, QString* error);
    QString file_, temp_;
    bool store_ = false;
    bool committed_ = false;
};

// What a store could not keep, told once. A store calls failed() after each write of `file` that
// failed and kept() after each that succeeded; the first failure (and the first after the file
// was kept again) and the recovery go to stationPort().storeFault, repeats do not.
class KeepWatch {
public:
    void failed(const QString& file, const QString& cause);
    void kept(const QString& file);
    bool failing(const QString& file) const { return failing_.contains(file); }
    // Whether a failure of `file` with `cause` is logged now: the first of a fault, one with
    // another cause, and then once a minute while it lasts. A full disk fails every write of a
    // cycle; one line a minute says as much as hundreds.
    bool logDue(const QString& file, const QString& cause);
    // Monotonic milliseconds; tests put a fake clock here.
    std::function<qint64()> clockMs;

    static constexpr qint64 kLogIntervalMs = 60000;

private:
    struct Logged {
        QString cause;
        qint64 atMs = 0;
    };
    QStringList failing_;
    QHash<QString, Logged> logged_;
};
