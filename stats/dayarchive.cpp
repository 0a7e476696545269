#include "stats/dayarchive.h"

#include "app/storefiles.h"

#include <QDebug>
#include <QDir>
#include <QFile>

#include <algorithm>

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

QString archiveDayFile(const QString& file, const QString& folder, const QString& day, const QString& emptyTemplate)
{
    QDir().mkpath(folder);
    const QString target = freeArchiveName(folder, day);
    QString archived;
    if (QFile::exists(file)) {
        if (!QFile::rename(file, target)) {
            qWarning().noquote() << "archive: cannot move" << file << "to" << target << "- the day stays in" << file;
            return QString();
        }
        archived = target;
    }
    if (!copyStoreAtomically(emptyTemplate, file))
        qWarning().noquote() << "archive: cannot start" << file << "from" << emptyTemplate;
    return archived;
}
