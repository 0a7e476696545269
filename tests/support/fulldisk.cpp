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

FullDisk::FullDisk(const QString& dir, int kilobytes) : dir_(QDir(dir).absolutePath())
{
    filler_ = dir_ + QStringLiteral("/.filler");
    // Only inside the fence: its root is read-only in a mount namespace of its own, whose mounts
    // never reach the host (the host's root is writable).
    struct statvfs root {};
    const bool rootReadOnly = ::statvfs("/", &root) == 0 && (root.f_flag & ST_RDONLY);
    if (qgetenv("MOLDEYE_FENCED") != "1" || !rootReadOnly) {
        error_ = QStringLiteral("not inside the fence's mount namespace: no tmpfs");
        return;
    }
    if (!dir_.startsWith(QLatin1String("/tmp/"))) {
        error_ = QStringLiteral("refusing a tmpfs outside /tmp: ") + dir_;
        return;
    }
    QDir().mkpath(dir_);
    const QByteArray options = QByteArrayLiteral("size=") + QByteArray::number(kilobytes) + "k,mode=755";
    if (::mount("fulldisk", QFile::encodeName(dir_).constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.constData()) != 0) {
        error_ = QStringLiteral("mount tmpfs on %1: %2").arg(dir_, QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    mounted_ = true;
}

FullDisk::~FullDisk()
{
    if (mounted_) ::umount2(QFile::encodeName(dir_).constData(), MNT_DETACH);
}

bool FullDisk::fill()
{
    if (!mounted_) return false;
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
    if (::statvfs(QFile::encodeName(dir_).constData(), &s) != 0) return -1;
    return qint64(s.f_bavail) * qint64(s.f_frsize);
}
