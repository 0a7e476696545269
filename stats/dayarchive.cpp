#include "stats/dayarchive.h"

#include "app/storefiles.h"

#include <QDebug>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstdio>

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
    QStringList days = QDir(folder).entryList({QStringLiteral("*.db")}, QDir::Dirs | QDir::Files | QDir::Drives, QDir::Name);
    std::reverse(days.begin(), days.end());
    for (QString& day : days) day.remove(QStringLiteral(".db"));
    return days;
}

bool archiveDayFile(const QString& file, const QString& folder, const QString& day, const QString& emptyTemplate,
                    QString* archivedAs)
{
    if (archivedAs) archivedAs->clear();
    if (!QDir().mkpath(folder)) {
        qWarning().noquote() << "archive: cannot make" << folder << "- the day stays in" << file;
        return false;
    }
    const QString target = freeArchiveName(folder, day);
    if (QFile::exists(file)) {
        // A plain rename: never the copy that QFile::rename falls back to, which could leave half
        // a day in the archive on a full disk.
        if (::rename(QFile::encodeName(file).constData(), QFile::encodeName(target).constData()) != 0) {
            qWarning().noquote() << "archive: cannot move" << file << "to" << target << ":" << qt_error_string(errno)
                                 << "- the day stays in" << file << "and is archived at the next try";
            return false;
        }
        if (archivedAs) *archivedAs = target;
    }
    if (!copyStoreAtomically(emptyTemplate, file))
        qWarning().noquote() << "archive: cannot start" << file << "from" << emptyTemplate << "- started at the next save";
    return true;
}

void startDayFile(const QString& file, const QString& requiredTable, const QString& emptyTemplate, const char* who)
{
    if (!QFile::exists(file)) {
        copyStoreAtomically(emptyTemplate, file);
        return;
    }
    const QString damage = storeDamage(file, requiredTable);
    if (damage.isEmpty()) return;
    const QString kept = moveStoreAside(file);
    qWarning().noquote() << who << file << damage << "- kept as" << (kept.isEmpty() ? QStringLiteral("(nothing)") : kept)
                         << ", restarted from" << emptyTemplate;
    // A file that could not be moved aside is not copied over: it stays for the supplier.
    if (!kept.isEmpty()) copyStoreAtomically(emptyTemplate, file);
}
