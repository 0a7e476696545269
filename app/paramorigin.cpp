/*
 * Keeps two independent records about a settings file: a side file whose mere existence disowns
 * the settings, and a change number inside the SQLite header. The mark is written, read and
 * removed through one shared name, so the three functions agree on where it lies. The number is
 * raised through SQL but read back from raw bytes, and the staleness check compares those bytes
 * for the file and its copy.
 */
#include "app/paramorigin.h"

#include "app/storefiles.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <QtDebug>

#include <cerrno>

namespace {
// The first 100 bytes of every SQLite file: the magic text, and at byte 60 the user_version as a
// big-endian 32-bit number.
constexpr int kHeaderBytes = 100;
constexpr int kUserVersionAt = 60;
const char kMagic[] = "SQLite format 3";  // with its NUL: 16 bytes
}  // namespace

QString factoryMarkName(const QString& paramFile) { return paramFile + QStringLiteral(".factory"); }

QString notThisMachines(const QString& paramFile)
{
    QFile mark(factoryMarkName(paramFile));
    // Existence alone decides; the text read below only supplies the wording, cut at 1024 bytes.
    if (!mark.exists()) return QString();
    QString why;
    if (mark.open(QIODevice::ReadOnly)) why = QString::fromUtf8(mark.read(1024)).trimmed();
    // A mark that cannot be read still says the file is not this machine's.
    return why.isEmpty() ? QStringLiteral("%1 was put back from the factory default").arg(paramFile) : why;
}

bool markNotThisMachines(const QString& paramFile, const QString& why)
{
    QString cause;
    if (!writeFileWhole(factoryMarkName(paramFile), why.toUtf8() + '\n', &cause)) {
        qCritical().noquote() << "settings: cannot mark" << paramFile << "as not this machine's:" << cause;
        return false;
    }
    qWarning().noquote() << "settings:" << paramFile << "holds no settings of this machine:" << why;
    return true;
}

bool unmarkNotThisMachines(const QString& paramFile)
{
    const QString mark = factoryMarkName(paramFile);
    // No mark counts as success, so a repeated call does no harm.
    if (!QFileInfo::exists(mark)) return true;
    if (!QFile::remove(mark)) {
        qCritical().noquote() << "settings: cannot remove" << mark << ":" << qt_error_string(errno);
        return false;
    }
    qWarning().noquote() << "settings:" << paramFile << "holds this machine's settings again";
    return true;
}

int storeChangeCount(const QString& file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) return -1;
    const QByteArray h = f.read(kHeaderBytes);
    if (h.size() < kHeaderBytes || !h.startsWith(QByteArray(kMagic, sizeof kMagic))) return -1;
    // Going through quint8 keeps a byte of 0x80 or more from sign-extending into the higher bytes.
    // Bytes 0, 0, 1, 2 give 258.
    const auto b = [&](int i) { return quint32(quint8(h[kUserVersionAt + i])); };
    return int(b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3));
}

bool countStoreChange(QSqlQuery& query)
{
    if (!query.exec(QStringLiteral("PRAGMA user_version")) || !query.next()) return false;
    const int count = query.value(0).toInt();
    // Ends the read before the same query object runs the write.
    query.finish();
    // A number of our own making: the statement takes no bound value.
    return query.exec(QStringLiteral("PRAGMA user_version = %1").arg(count < 0 ? 1 : count + 1));
}

QString lastGoodCopyStale(const QString& paramFile)
{
    const QString copy = lastGoodName(paramFile);
    const int copyCount = storeChangeCount(copy);
    if (copyCount < 0) return QStringLiteral("%1 is missing or no database").arg(copy);
    const int fileCount = storeChangeCount(paramFile);
    // Equal counts pass. With the copy at 4, a file at 5 makes it stale, while an unreadable file
    // gives -1 and lets the copy stand in.
    if (fileCount > copyCount)
        return QStringLiteral("%1 is older than %2 (change %3, the file is at %4)").arg(copy, paramFile).arg(copyCount).arg(fileCount);
    return QString();
}
