// A station-like process that logs and then dies in the way the test asks for, in its working directory.
#include "app/logmanager.h"

#include <QCoreApplication>
#include <QtDebug>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {
void crashOnce()
{
    static bool crashed = false;
    if (crashed) return;
    crashed = true;
    std::raise(SIGSEGV);
}

// Recursion that never reaches its limit in practice: the stack runs out first.
int deeper(int n, int limit)
{
    volatile char pad[4096];
    pad[0] = static_cast<char>(n);
    if (n >= limit) return pad[0];
    return deeper(n + 1, limit) + pad[0];
}
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    new LogManager(nullptr);
    const char* mode = argc > 1 ? argv[1] : "";
    qInfo("child up");
    if (!std::strcmp(mode, "fatal")) qFatal("fatal on purpose");
    if (!std::strcmp(mode, "segv")) {
        // What must leave the machine safe runs before the report: here it leaves a file.
        logmanager::setCrashHook([] {
            const int fd = ::open("crash-hook-ran", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            if (fd >= 0) ::close(fd);
        });
        std::raise(SIGSEGV);
    }
    if (!std::strcmp(mode, "overflow")) return deeper(0, 1 << 30 | argc);
    if (!std::strcmp(mode, "segv-in-write")) {
        // The crash hits while this thread holds the log lock, in the middle of writing a line.
        logmanager::setLockedHook(&crashOnce);
        qWarning("this line is being written when the crash comes");
    }
    return 0;
}
