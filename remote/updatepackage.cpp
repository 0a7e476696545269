/*
 * Brings an update package in through a hidden temporary file beside its target: open(), write()
 * for each piece, check(), then place(), which renames it into position. PendingPackage carries
 * the descriptor, path and placed flag between these steps, and its destructor deletes a file that
 * was not placed; placeCheckedCopy() runs the whole sequence for a local file. The rest packs the
 * installation into a tar backup through the shell and deletes earlier backups, packages and
 * partial files, chosen by name.
 */
#include "remote/updatepackage.h"

#include "platform/overrides.h"
#include "platform/shellrunner.h"
#include "remote/packagecheck.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace updatepackage {

namespace {
const QString kPackageStem = QStringLiteral("newupdate");
// Hidden, and not named "newupdate…": neither the start-up nor the clean-up of earlier packages
// ever takes a half-arrived package for a pending one.
const QString kPartialPrefix = QStringLiteral(".incoming-newupdate.");
}

// cleanPath drops a trailing slash; with one left, QFileInfo::fileName() would be empty, and the
// backup's name and prefix are built from it.
QString installDir() { return QDir::cleanPath(overrides::installDir()); }

bool backupInstallation(QString* archive)
{
    archive->clear();
    const QFileInfo install(installDir());
    if (!install.isDir()) return true;
    const QString parent = install.absolutePath();
    const QString name = install.fileName();
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd-hh:mm:ss"));
    // tar takes a name with a colon for a remote host unless a slash comes before it, which this
    // absolute path provides.
    const QString target = QStringLiteral("%1/%2-%3.tar.gz").arg(parent, name, stamp);
    // The package that is about to be placed waits in the installation, checked: the backup is
    // of the installation as it was, without it.
    const QString partials = name + QLatin1Char('/') + kPartialPrefix + QLatin1Char('*');
    const int status = ShellRunner::instance().run(QStringLiteral("cd %1 && tar -zcvf %2 --exclude=%3 %4")
                                                       .arg(shellQuote(parent), shellQuote(target), shellQuote(partials), shellQuote(name)));
    // tar ends with 1 when a file changed while it was read (the station's own log, say): the
    // archive is complete all the same. 2 and above, or no archive, is a failed backup.
    const QFileInfo made(target);
    if (status < 0 || status > 1 || !made.isFile() || made.size() == 0) {
        qInfo() << "backup failed" << status << target;
        return false;
    }
    *archive = target;
    return true;
}

void removeOldBackups(const QString& keep)
{
    const QFileInfo install(installDir());
    const QDir parent(install.absolutePath());
    if (!parent.exists()) return;
    const QString prefix = install.fileName() + QLatin1Char('-');
    for (const QFileInfo& e : parent.entryInfoList(QDir::Files | QDir::System | QDir::Hidden)) {
        const QString n = e.fileName();
        if (n.contains(QLatin1String(".tar.gz")) && n.startsWith(prefix) && e.absoluteFilePath() != QFileInfo(keep).absoluteFilePath())
            QFile::remove(e.absoluteFilePath());
    }
}

void removeOldPackages(const QString& keep)
{
    const QDir dir(installDir());
    if (!dir.exists()) return;
    for (const QFileInfo& e : dir.entryInfoList(QDir::Files | QDir::System | QDir::Hidden)) {
        // The name up to its first dot must be the stem: newupdate.tar.gz matches, while
        // newupdate2.tar.gz and the partial files, which begin with a dot, do not.
        if (e.fileName().section(QLatin1Char('.'), 0, 0) == kPackageStem && e.absoluteFilePath() != QFileInfo(keep).absoluteFilePath())
            QFile::remove(e.absoluteFilePath());
    }
}

void removePartialPackages(const QString& dir)
{
    const QDir d(dir);
    // An empty path would make QDir mean the current directory.
    if (dir.isEmpty() || !d.exists()) return;
    for (const QFileInfo& e : d.entryInfoList({kPartialPrefix + QLatin1Char('*')}, QDir::Files | QDir::System | QDir::Hidden)) {
        // QDir matches name filters without regard to case, so the exact prefix is tested again.
        if (!e.fileName().startsWith(kPartialPrefix)) continue;
        const qint64 size = e.size();
        const bool removed = QFile::remove(e.absoluteFilePath());
        qInfo().noquote() << (removed ? "removed a partial package:" : "cannot remove a partial package:") << e.absoluteFilePath()
                          << size << "bytes";
    }
}

qint64 maxPackageBytes()
{
    bool ok = false;
    const qint64 v = overrides::value("MOLDEYE_UPDATE_MAX_BYTES", QString()).toLongLong(&ok);
    return ok && v > 0 ? v : qint64(512) << 20;
}

PendingPackage::PendingPackage(const QString& target) : target_(target) {}

PendingPackage::~PendingPackage()
{
    if (fd_ >= 0) ::close(fd_);
    if (!placed_ && !temp_.isEmpty()) QFile::remove(temp_);
}

bool PendingPackage::open()
{
    const QFileInfo t(target_);
    // This deletes partial packages in the directory whoever made them, so only one PendingPackage
    // may be under way there at a time.
    removePartialPackages(t.absolutePath());
    // In the target's own directory, so that the rename stays on one file system. For
    // newupdate.tar.gz the name starts with .incoming-newupdate.tar.gz and so matches
    // kPartialPrefix; mkstemp fills in the X's in this buffer.
    QByteArray name = QFile::encodeName(t.absolutePath() + QStringLiteral("/.incoming-") + t.fileName() + QStringLiteral(".XXXXXX"));
    fd_ = ::mkstemp(name.data());
    if (fd_ < 0) return false;
    temp_ = QFile::decodeName(name);
    return true;
}

bool PendingPackage::write(const char* data, qint64 n)
{
    while (fd_ >= 0 && n > 0) {
        const ssize_t w = ::write(fd_, data, size_t(n));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            qInfo() << "package write failed after" << size_ << "bytes:" << qt_error_string(errno);
            return false;
        }
        data += w;
        n -= w;
        size_ += w;
    }
    return fd_ >= 0;
}

// The kind comes from the target's name, as the temporary one ends in random characters. The
// unpacked bound is 8 times the package bound, capped: the default 512 MiB gives 4 GiB, an
// override of 100 MiB gives 800 MiB. why must not be null.
bool PendingPackage::check(QString* why, const std::atomic<bool>* cancel)
{
    if (fd_ < 0 || ::fsync(fd_) != 0) {
        *why = QStringLiteral("package not on disk: %1").arg(qt_error_string(errno));
        return false;
    }
    // A package unpacks to a few times its size; one that unpacks to far more is a bomb.
    return checkPackageFile(temp_, packageKind(QFileInfo(target_).fileName()), why, qMin(kMaxUnpackedBytes, 8 * maxPackageBytes()),
                            cancel);
}

// Does not check the package itself: call it only after check() returned true. The descriptor is
// closed even when the rename fails, so a second call returns false.
bool PendingPackage::place()
{
    if (fd_ < 0) return false;
    ::close(fd_);
    fd_ = -1;
    if (::rename(QFile::encodeName(temp_).constData(), QFile::encodeName(target_).constData()) != 0) {
        qInfo() << "package not placed:" << qt_error_string(errno);
        return false;
    }
    placed_ = true;
    // Syncing the directory makes the rename itself last through a power loss; a failure here is
    // ignored, as the package is already in place.
    const int dir = ::open(QFile::encodeName(QFileInfo(target_).absolutePath()).constData(), O_RDONLY | O_DIRECTORY);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

bool placeCheckedCopy(const QString& from, const QString& to, const std::atomic<bool>* cancel)
{
    const auto cancelled = [cancel] { return cancel && cancel->load(); };
    QFile in(from);
    PendingPackage pending(to);
    if (!in.open(QIODevice::ReadOnly) || !pending.open()) {
        qInfo() << "package copy failed:" << from << "to" << to;
        return false;
    }
    QByteArray chunk(256 * 1024, Qt::Uninitialized);
    for (;;) {
        const qint64 n = in.read(chunk.data(), chunk.size());
        if (n == 0) break;
        if (n < 0 || pending.size() + n > maxPackageBytes() || !pending.write(chunk.constData(), n)) {
            qInfo() << "package copy failed:" << from << (n < 0 ? in.errorString() : QStringLiteral("too large or not written"));
            return false;
        }
        if (cancelled()) {
            qInfo() << "package copy cancelled:" << from;
            return false;
        }
    }
    QString why;
    if (!pending.check(&why, cancel)) {
        qInfo().noquote() << "package refused:" << from << why;
        return false;
    }
    // Cancelled after the check was through: nothing is placed the operator gave up on.
    if (cancelled()) return false;
    return pending.place();
}

QString packageName(const QString& versionName)
{
    int at = -1;
    for (const char* s : {"gz", "tar", "rar"}) {
        const int i = versionName.indexOf(QLatin1String(s));
        // The earliest match wins: in V17.0.4.12.tar.gz, tar is at 11 and gz at 15, so mid(10)
        // gives .tar.gz.
        if (i >= 0 && (at < 0 || i < at)) at = i;
    }
    // 0 is refused too, since no character stands before the match.
    if (at < 1) return QString();
    return kPackageStem + versionName.mid(at - 1);
}

} // namespace updatepackage
