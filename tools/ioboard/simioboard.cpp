/*
 * Plays the board on the master end of a pseudo-terminal: a thread cuts the incoming bytes into
 * 6-byte commands, logs each one and answers polls and queries with 8-byte frames. plug() prepares
 * the terminal, the link and the shared fields before it starts that thread, and unplug() joins it
 * before closing the descriptor. Inputs, outputs and fault settings pass between callers and the
 * thread as atomics, while one mutex guards the command log and the open watch.
 */
#include "tools/ioboard/simioboard.h"

#include <QByteArray>
#include <QFile>
#include <chrono>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/inotify.h>
#include <termios.h>
#include <unistd.h>

namespace {
qint64 nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}
// Sum of the bytes modulo 256, e.g. 5F 01 05 00 gives 0x65.
quint8 sum8(const quint8* b, int n)
{
    unsigned s = 0;
    for (int i = 0; i < n; ++i) s += b[i];
    return quint8(s);
}
}

SimIoBoard::SimIoBoard(const QString& linkPath) : linkPath_(linkPath) {}

SimIoBoard::~SimIoBoard() { unplug(); }

QString SimIoBoard::slavePath() const { return slavePath_; }

bool SimIoBoard::plug()
{
    // Also makes plug() on a plugged board a re-plug: assigning to thread_ while it is still
    // joinable would terminate the program.
    unplug();
    int master = -1, slave = -1;
    char name[128] = {};
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0) return false;
    // A program the test starts (the station itself) must not inherit the board's side: while
    // any process holds it, unplugging hangs nothing up and the station writes on into a board
    // that is gone, never trying the new one.
    fcntl(master, F_SETFD, FD_CLOEXEC);
    // Raw mode, since a terminal's default line handling would echo bytes, translate some and hold
    // input back until a newline.
    termios t{};
    tcgetattr(slave, &t);
    cfmakeraw(&t);
    tcsetattr(slave, TCSANOW, &t);
    // The board keeps no slave descriptor: when the station closes its end and the board is
    // unplugged, the terminal disappears as a real device would.
    ::close(slave);
    slavePath_ = QString::fromLocal8Bit(name);
    {
        // The watch starts after the board's own open and before the link exists, so a station
        // coming through the link is counted. If inotify fails, the board still works but counts
        // no opens for this terminal.
        std::lock_guard<std::mutex> l(mutex_);
        openWatchFd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (openWatchFd_ >= 0 && inotify_add_watch(openWatchFd_, name, IN_OPEN) < 0) {
            ::close(openWatchFd_);
            openWatchFd_ = -1;
        }
    }
    if (!linkPath_.isEmpty()) {
        QFile::remove(linkPath_);
        QFile::link(slavePath_, linkPath_);
    }
    // Half a command left from the previous connection must not join the new bytes. No lock is
    // needed, as the thread is not running yet; stop_ and masterFd_ must be set before it starts,
    // because loop() reads both.
    pending_.clear();
    stop_ = false;
    masterFd_ = master;
    thread_ = std::thread([this] { loop(); });
    return true;
}

void SimIoBoard::unplug()
{
    // The link first: a station retrying its port must not open the freed terminal name, which
    // the next pseudo-terminal made on this machine (any program's) may take.
    if (!linkPath_.isEmpty() && masterFd_.load() >= 0) QFile::remove(linkPath_);
    // Join before close, or the loop could read from a descriptor number already reused elsewhere.
    // The wait is normally one poll timeout, longer if replies are being delayed.
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    const int fd = masterFd_.exchange(-1);
    if (fd >= 0) ::close(fd);
    std::lock_guard<std::mutex> l(mutex_);
    // Collect the opens still queued, which closing the watch would discard; opens_ runs on across
    // re-plugs.
    countOpens();
    if (openWatchFd_ >= 0) ::close(openWatchFd_);
    openWatchFd_ = -1;
}

void SimIoBoard::countOpens() const
{
    if (openWatchFd_ < 0) return;
    alignas(inotify_event) char events[4096];
    for (;;) {
        const ssize_t n = ::read(openWatchFd_, events, sizeof events);
        // The descriptor is non-blocking, so an empty queue ends the loop here.
        if (n <= 0) return;
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(events + at);
            if (e->mask & IN_OPEN) ++opens_;
            // Events vary in size: len counts the optional name bytes after the header.
            at += ssize_t(sizeof(inotify_event) + e->len);
        }
    }
}

int SimIoBoard::opens() const
{
    std::lock_guard<std::mutex> l(mutex_);
    countOpens();
    return opens_;
}

void SimIoBoard::sendGarbage(const QByteArray& bytes)
{
    writeAll(reinterpret_cast<const quint8*>(bytes.constData()), bytes.size());
}

std::vector<SimIoBoard::Command> SimIoBoard::commands() const
{
    std::lock_guard<std::mutex> l(mutex_);
    return commands_;
}

void SimIoBoard::clearCommands()
{
    std::lock_guard<std::mutex> l(mutex_);
    commands_.clear();
}

std::vector<SimIoBoard::Command> SimIoBoard::takeCommands()
{
    std::lock_guard<std::mutex> l(mutex_);
    std::vector<Command> taken;
    taken.swap(commands_);
    return taken;
}

int SimIoBoard::count(int command) const
{
    std::lock_guard<std::mutex> l(mutex_);
    int n = 0;
    for (const auto& c : commands_) n += c.command == command;
    return n;
}

void SimIoBoard::writeAll(const quint8* data, int n)
{
    const int fd = masterFd_.load();
    if (fd < 0) return;
    while (n > 0) {
        const ssize_t w = ::write(fd, data, static_cast<size_t>(n));
        if (w < 0) {
            if (errno == EINTR) continue;
            return;
        }
        data += w;
        n -= static_cast<int>(w);
    }
}

bool SimIoBoard::reply(int type, quint32 a, quint32 b)
{
    // A dropped reply returns before it uses up a corruption or waits out the delay.
    if (drop_.load() > 0) {
        --drop_;
        return false;
    }
    // Words go low byte first. Inputs 0x002 and outputs 0x105 give 5F 02 02 00 05 01 69 F5; types
    // 3 and 4 instead spread all 32 bits of a over the four data bytes.
    quint8 r[8] = {0x5F, quint8(type), quint8(a), quint8(a >> 8), quint8(b), quint8(b >> 8), 0, 0xF5};
    if (type == 3 || type == 4) {
        r[2] = quint8(a); r[3] = quint8(a >> 8); r[4] = quint8(a >> 16); r[5] = quint8(a >> 24);
    }
    r[6] = sum8(r, 6);
    if (corrupt_.load() > 0) {
        --corrupt_;
        r[6] = quint8(r[6] + 1);
    }
    if (const int d = delayMs_.load()) std::this_thread::sleep_for(std::chrono::milliseconds(d));
    if (split_.load()) {
        writeAll(r, 3);
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        writeAll(r + 3, 5);
    } else {
        writeAll(r, 8);
    }
    return true;
}

void SimIoBoard::loop()
{
    quint8 buf[256];
    while (!stop_.load()) {
        const int fd = masterFd_.load();
        pollfd p{fd, POLLIN, 0};
        // The 20 ms timeout lets the loop notice stop_ on a silent line.
        if (::poll(&p, 1, 20) <= 0) continue;
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) {
            // EIO while the station has its end closed: wait for it to open again.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        pending_.insert(pending_.end(), buf, buf + n);
        size_t pos = 0;
        while (pending_.size() - pos >= 6) {
            const quint8* c = pending_.data() + pos;
            // On a mismatch only one byte is skipped, so a stray 5F before 5F 01 05 00 65 F5 costs
            // nothing but itself.
            if (c[0] != 0x5F || c[5] != 0xF5 || c[4] != sum8(c, 4)) {
                ++pos;
                continue;
            }
            const int command = c[1];
            const int value = c[2] | (c[3] << 8);
            pos += 6;
            {
                // The lock ends before the reply, so a delayed answer does not block readers of
                // the log.
                std::lock_guard<std::mutex> l(mutex_);
                commands_.push_back({nowMs(), command, value});
            }
            if (command == 1) {
                outputs_ = quint32(value) & 0x3FFu;
            } else if (command == 2) {
                // A forced echo changes only what is reported; outputs_ keeps the station's real
                // word.
                const int forced = forcedEcho_.load();
                if (reply(2, inputs_.load(), forced >= 0 ? quint32(forced) : outputs_.load())) ++reports_;
            } else if (command == 3 || command == 4) {
                reply(command, command == 3 ? 0x00010203u : 0x04050607u, 0);
            }
        }
        // Keeps the unread tail, at most 5 bytes, for a command split across reads.
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(pos));
    }
}
