/*
 * Takes a non-blocking flock on a file in the working directory and keeps its descriptor open for
 * the life of the process.
 */
#include "app/stationlock.h"

#include <QDir>
#include <QFile>
#include <QtDebug>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

const char* const kStationLockFile = "moldeye.lock";

namespace {
int gLockFd = -1;  // held open, and so locked, until the process ends
}

bool lockWorkingDirectory()
{
    // A second open and flock would conflict with this process's own lock, so a repeated call must
    // stop here.
    if (gLockFd >= 0) return true;
    // O_CLOEXEC keeps started programs from inheriting the descriptor and holding the lock after
    // this process ends.
    const int fd = ::open(kStationLockFile, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        qCritical().noquote() << "cannot open" << kStationLockFile << "in" << QDir::currentPath() << ":"
                              << QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved first because close() may change errno.
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK)
            qCritical().noquote() << "another station is running in" << QDir::currentPath();
        else
            qCritical().noquote() << "cannot lock" << kStationLockFile << "in" << QDir::currentPath() << ":"
                                  << QString::fromLocal8Bit(std::strerror(error));
        return false;
    }
    gLockFd = fd;
    return true;
}
