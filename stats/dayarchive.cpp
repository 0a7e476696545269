/*
 * Moves a finished day's database into the archive, starts day files from an empty template and
 * reads small text files. The archiving works in two phases: everything that needs disk space is
 * prepared first, then files only change names, so a failure in the first phase leaves the day
 * file in place. Failures are logged or handed back as text, not thrown.
 */
#include "stats/dayarchive.h"

#include "app/storefiles.h"

#include <QDebug>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstdio>

// Tries the plain name, then rising numbers until one is unused: with "D.db" and "D_1.db" present
// the result is "D_2.db". The name is not reserved, so it should be used at once.
QString freeArchiveName(const QString& folder, const QString& day)
{
    const QDir dir(folder);
    QString name = dir.absoluteFilePath(day + QStringLiteral(".db"));
    for (int n = 1; QFile::exists(name); ++n)
        name = dir.absoluteFilePath(QStringLiteral("%1_%2.db").arg(day).arg(n));
    return name;
}

QStringList archivedDays(const QString& folder)
{
    // A folder that does not exist gives an empty list.
    QStringList days = QDir(folder).entryList({QStringLiteral("*.db")}, QDir::Dirs | QDir::Files | QDir::Drives, QDir::Name);
    std::reverse(days.begin(), days.end());
    for (QString& day : days) day.remove(QStringLiteral(".db"));
    return days;
}

bool archiveDayFile(const QString& file, const QString& folder, const QString& day, const QString& emptyTemplate,
                    QString* archivedAs, QString* error, PendingFile* alongside)
{
    if (archivedAs) archivedAs->clear();
    QString cause;
    PendingFile emptyDay;
    // Chosen before anything moves and known to be unused at this point; the later test on
    // archivedAs depends on that.
    const QString target = freeArchiveName(folder, day);
    if (!QDir().mkpath(folder)) {
        cause = QStringLiteral("cannot make ") + folder;
    } else if (!emptyDay.copyStore(emptyTemplate, file, &cause)) {
        cause = QStringLiteral("cannot make the empty day from %1: %2").arg(emptyTemplate, cause);
    } else if (QFile::exists(file) &&
               // A plain rename: never the copy that QFile::rename falls back to, which could leave
               // half a day in the archive on a full disk.
               ::rename(QFile::encodeName(file).constData(), QFile::encodeName(target).constData()) != 0) {
        // Reached also when the archive folder lies on another file system, where a plain rename
        // cannot work.
        cause = QStringLiteral("cannot move %1 to %2: %3").arg(file, target, qt_error_string(errno));
    }
    if (!cause.isEmpty()) {
        qWarning().noquote() << "archive:" << cause << "- the day stays in" << file << "and is archived at the next try";
        if (error) *error = cause;
        return false;
    }
    // The target name was unused before, so its existence now shows that a day file was really
    // moved.
    if (archivedAs && QFile::exists(target)) *archivedAs = target;
    // A journal stays with its database: apart, SQLite could not roll the archive back.
    const QString journal = file + QStringLiteral("-journal");
    if (QFile::exists(journal)) QFile::rename(journal, target + QStringLiteral("-journal"));
    // Renames only from here: they need no room.
    if (!emptyDay.commit(&cause))
        qWarning().noquote() << "archive: cannot put the empty day in place of" << file << ":" << cause
                             << "- started at the next save";
    // Comes last, after the day has moved. A failure here is only logged, and the result stays
    // true because the day itself is archived; a caller that tried again would archive a second
    // time.
    if (alongside && alongside->ready() && !alongside->commit(&cause))
        qWarning().noquote() << "archive: a file of the new day could not be put in place:" << cause;
    return true;
}

void startDayFile(const QString& file, const QString& requiredTable, const QString& emptyTemplate, const char* who)
{
    if (!QFile::exists(file)) {
        copyStoreAtomically(emptyTemplate, file);
        return;
    }
    // An empty text means that the file is usable; otherwise it names the damage for the log.
    const QString damage = storeDamage(file, requiredTable);
    if (damage.isEmpty()) return;
    const QString kept = moveStoreAside(file);
    qWarning().noquote() << who << file << damage << "- kept as" << (kept.isEmpty() ? QStringLiteral("(nothing)") : kept)
                         << ", restarted from" << emptyTemplate;
    // A file that could not be moved aside is not copied over: it stays for the supplier.
    if (!kept.isEmpty()) copyStoreAtomically(emptyTemplate, file);
}

SmallFile readSmallFile(const QString& file, qint64 maxBytes, QByteArray* bytes, QString* error)
{
    // Cleared first, so no early return leaves the caller's old bytes in place.
    bytes->clear();
    QFile f(file);
    if (!f.exists()) return SmallFile::Missing;
    if (!f.open(QIODevice::ReadOnly)) {
        if (error) *error = f.errorString();
        return SmallFile::Unreadable;
    }
    *bytes = f.read(maxBytes);
    // A read can fail after part of the data has arrived; that part is thrown away so it cannot
    // pass for the whole content. A file longer than maxBytes is no error: its beginning is
    // returned as Read.
    if (f.error() != QFileDevice::NoError) {
        if (error) *error = f.errorString();
        bytes->clear();
        return SmallFile::Unreadable;
    }
    return SmallFile::Read;
}
