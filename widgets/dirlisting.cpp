#include "widgets/dirlisting.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <algorithm>

namespace {
QDir dirOf(const QString& dir) { return QDir(dir.isEmpty() ? QStringLiteral(".") : dir); }

// The visible entries of d in byte order, as ls sorts them in the C locale.
QFileInfoList sortedEntries(const QDir& d, QDir::Filters filters)
{
    QFileInfoList entries = d.entryInfoList(filters | QDir::NoDotAndDotDot, QDir::Unsorted);
    std::sort(entries.begin(), entries.end(), [](const QFileInfo& a, const QFileInfo& b) {
        return a.fileName().toUtf8() < b.fileName().toUtf8();
    });
    return entries;
}

// One "ls -R" block per directory, depth first: "<path>:\n" and one line per entry.
void collectBlocks(const QString& path, const QDir& d, QStringList& blocks)
{
    const QFileInfoList entries = sortedEntries(d, QDir::AllEntries | QDir::System);
    QString block = path + QStringLiteral(":\n");
    for (const QFileInfo& e : entries) block += e.fileName() + QLatin1Char('\n');
    blocks << block;
    for (const QFileInfo& e : entries) {
        if (e.isDir() && !e.isSymLink())
            collectBlocks(path + QLatin1Char('/') + e.fileName(), QDir(e.filePath()), blocks);
    }
}
}  // namespace

QString listSubdirectories(const QString& dir)
{
    const QDir d = dirOf(dir);
    if (!d.exists()) return QString();
    QString result;
    for (const QFileInfo& e : sortedEntries(d, QDir::Dirs | QDir::NoSymLinks)) result += e.fileName() + QLatin1Char(';');
    return result;
}

QString listFilesRecursive(const QString& dir)
{
    const QDir d = dirOf(dir);
    if (!d.exists()) return QString();
    QStringList blocks;
    collectBlocks(QStringLiteral("."), d, blocks);
    // The listing text as "ls -R" writes it (blocks separated by an empty line), read the way
    // the settings screens have always read it: a block is "<path>:<names>", and one with any
    // further ':' is skipped.
    const QString text = blocks.join(QLatin1Char('\n'));
    QJsonObject listing;
    for (const QString& block : text.split(QStringLiteral("\n\n"), Qt::KeepEmptyParts)) {
        const QStringList parts = block.split(QLatin1Char(':'), Qt::KeepEmptyParts);
        if (parts.size() == 2) listing.insert(parts.at(0), parts.at(1));
    }
    if (listing.isEmpty()) return QString();
    return QString::fromUtf8(QJsonDocument(listing).toJson(QJsonDocument::Indented));
}
