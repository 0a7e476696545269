/*
 * Makes disk failures real by mounting over paths of a test's tree: a small tmpfs to fill up, or a
 * bind mount covering one file. Both kinds pass the same refusal check before any mount, and a
 * failure is kept in error_ rather than thrown, so a test has to ask whether the mount was made.
 * mounted_ records what must be undone at the end.
 */
#include "tests/support/fulldisk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {
// Why a mount must not be made here: empty inside the fence (its root read-only in a mount
// namespace of its own, whose mounts never reach the host's writable root) and below /tmp.
QString mountRefused(const QString& path)
{
    struct statvfs root {};
    const bool rootReadOnly = ::statvfs("/", &root) == 0 && (root.f_flag & ST_RDONLY);
    if (qgetenv("MOLDEYE_FENCED") != "1" || !rootReadOnly) return QStringLiteral("not inside the fence's mount namespace");
    if (!path.startsWith(QLatin1String("/tmp/"))) return QStringLiteral("refusing a mount outside /tmp: ") + path;
    return QString();
}
} // namespace

FullDisk::FullDisk(const QString& dir, int kilobytes) : dir_(QDir(dir).absolutePath())
{
    filler_ = dir_ + QStringLiteral("/.filler");
    error_ = mountRefused(dir_);
    if (!error_.isEmpty()) return;
    // Comes after the check, so a refused path leaves no new folder behind.
    QDir().mkpath(dir_);
    // For 512 kilobytes this gives "size=512k,mode=755".
    const QByteArray options = QByteArrayLiteral("size=") + QByteArray::number(kilobytes) + "k,mode=755";
    if (::mount("fulldisk", QFile::encodeName(dir_).constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.constData()) != 0) {
        error_ = QStringLiteral("mount tmpfs on %1: %2").arg(dir_, QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    mounted_ = true;
}

FullDisk::~FullDisk()
{
    // MNT_DETACH takes the mount off the path even while files on it are still open.
    if (mounted_) ::umount2(QFile::encodeName(dir_).constData(), MNT_DETACH);
}

bool FullDisk::fill()
{
    if (!mounted_) return false;
    // O_APPEND lets a repeated fill go on at the filler's end instead of rewriting bytes that
    // already have room.
    const int fd = ::open(QFile::encodeName(filler_).constData(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd < 0) return false;
    static const char block[4096] = {};
    // Big blocks first, then single bytes, until the file system refuses every byte.
    for (size_t size : {sizeof block, size_t(1)}) {
        while (::write(fd, block, size) > 0) {
        }
    }
    ::fsync(fd);
    ::close(fd);
    return freeBytes() == 0;
}

void FullDisk::release() { QFile::remove(filler_); }

qint64 FullDisk::freeBytes() const
{
    struct statvfs s {};
    // -1 keeps a failed query distinct from a full disk, so fill() then returns false.
    if (::statvfs(QFile::encodeName(dir_).constData(), &s) != 0) return -1;
    // Blocks times block size: 128 free blocks of 4096 bytes give 524288.
    return qint64(s.f_bavail) * qint64(s.f_frsize);
}

FileCover::FileCover(const QString& file) : file_(QFileInfo(file).absoluteFilePath())
{
    error_ = mountRefused(file_);
    if (error_.isEmpty() && !QFileInfo(file_).isFile()) error_ = QStringLiteral("no file ") + file_;
}

bool FileCover::bind(const QByteArray& source)
{
    if (!error_.isEmpty()) return false;
    if (::mount(source.constData(), QFile::encodeName(file_).constData(), nullptr, MS_BIND, nullptr) != 0) {
        error_ = QStringLiteral("bind %1 over %2: %3").arg(QString::fromLocal8Bit(source), file_, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    mounted_ = true;
    return true;
}

void FileCover::release()
{
    if (mounted_) ::umount2(QFile::encodeName(file_).constData(), MNT_DETACH);
    // Cleared so that the destructor's own call does not unmount a second time.
    mounted_ = false;
}

ReadOnlyFile::ReadOnlyFile(const QString& file) : FileCover(file)
{
    const QByteArray path = QFile::encodeName(file_);
    if (!bind(path)) return;
    // Linux ignores MS_RDONLY while making a bind mount, so a second call sets it on the mount
    // bind() made.
    if (::mount(nullptr, path.constData(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
        error_ = QStringLiteral("read-only %1: %2").arg(file_, QString::fromLocal8Bit(std::strerror(errno)));
        // Removes the still writable bind, so made() is false while error() keeps the reason.
        release();
    }
}

UnreadableFile::UnreadableFile(const QString& file) : FileCover(file) { bind("/proc/self/mem"); }
