#include "platform/lastword.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <unistd.h>

namespace lastword {
namespace {

std::atomic<bool> gArmed{false};
std::atomic<quint32> gWord{0};
std::atomic<quint64> gFrame{0};  // the six frame bytes, little end first
std::atomic<int> gFd{-1};        // our own descriptor of the board's terminal
std::atomic<bool> gEnding{false};
std::atomic<bool> gQuitting{false};
std::mutex gDeviceMutex;  // setDevice from the window's and the link's thread; never in a handler
std::function<void()> gStopLink;
int gPipe[2] = {-1, -1};
std::function<void()> gQuit;

void onEndSignal(int signal)
{
    const int saved = errno;
    if (gQuitting.exchange(true)) {
        // Asked twice: the orderly end is stuck somewhere. The word goes out once more, then the
        // process ends here and now.
        sendNow();
        _exit(128 + signal);
    }
    sendNow();
    const char s = char(signal);
    if (gPipe[1] >= 0) (void)::write(gPipe[1], &s, 1);
    errno = saved;
}

}  // namespace

void arm(quint32 word, const quint8 frame[6])
{
    quint64 packed = 0;
    for (int i = 5; i >= 0; --i) packed = (packed << 8) | frame[i];
    gFrame = packed;
    gWord = word;
    gArmed = true;
}

void disarm() { gArmed = false; }

bool armed() { return gArmed.load(); }
quint32 word() { return gWord.load(); }
bool ending() { return gEnding.load(); }

void setDevice(int fd)
{
    std::lock_guard<std::mutex> lock(gDeviceMutex);
    // A port closed for good points our descriptor at /dev/null: its number may never be handed to
    // a database file that a late write would then damage.
    int source = fd;
    int null = -1;
    if (source < 0) {
        if (gFd.load() < 0) return;
        source = null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (source < 0) return;
    }
    const int ours = gFd.load();
    if (ours < 0) {
        gFd = ::fcntl(source, F_DUPFD_CLOEXEC, 3);
    } else if (ours != source) {
        // In one step: there is no moment at which our number refers to anything else.
        (void)::dup3(source, ours, O_CLOEXEC);
    }
    if (null >= 0) ::close(null);
}

bool sendNow()
{
    gEnding = true;
    const int fd = gFd.load();
    if (!gArmed.load() || fd < 0) return false;
    quint8 frame[6];
    quint64 packed = gFrame.load();
    for (quint8& b : frame) {
        b = quint8(packed & 0xFF);
        packed >>= 8;
    }
    return ::write(fd, frame, sizeof frame) == ssize_t(sizeof frame);
}

void setLinkStopper(std::function<void()> stopLink) { gStopLink = std::move(stopLink); }

void end()
{
    gEnding = true;
    if (gStopLink) {
        const std::function<void()> stop = std::move(gStopLink);
        gStopLink = nullptr;
        stop();
    }
    sendNow();
}

void installEndHandlers(std::function<void()> quit)
{
    static bool installed = false;
    gQuit = std::move(quit);
    if (installed) return;
    installed = true;
    if (::pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) == 0) {
        auto* notifier = new QSocketNotifier(gPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
        QObject::connect(notifier, &QSocketNotifier::activated, [] {
            char drained[16];
            while (::read(gPipe[0], drained, sizeof drained) > 0) {
            }
            if (gQuit) gQuit();
        });
    }
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
        struct sigaction sa {};
        sa.sa_handler = &onEndSignal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        ::sigaction(sig, &sa, nullptr);
    }
    // The quit command ends the process with exit(): the word goes out on the way.
    std::atexit([] { end(); });
}

void resetForTest()
{
    std::lock_guard<std::mutex> lock(gDeviceMutex);
    gArmed = false;
    gWord = 0;
    gFrame = 0;
    gEnding = false;
    gQuitting = false;
    gStopLink = nullptr;
    const int fd = gFd.exchange(-1);
    if (fd >= 0) ::close(fd);
}

}  // namespace lastword
