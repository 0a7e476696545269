/*
 * Runs a background thread that accepts TCP connections one after another and appends what it
 * reads to per-connection records, which test threads copy out or wait on under one mutex. An
 * eventfd wakes that thread when a test asks for a drop or the listener is destroyed. The free
 * functions make and check the material: a synthetic picture, a frame number painted as blocks,
 * and child processes whose output is parsed. Frame numbers and times meet through the PTS:
 * decodeCounters gives (PTS, number) and videoPesArrivals gives (PTS, arrival time), so a caller
 * can join them into a delay per frame.
 */
#include "tests/relay/relaytestkit.h"

#include "tests/support/eventwait.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>

#include <QProcess>
#include <algorithm>

namespace {

// Returns the listening descriptor, which the caller must close, or -1 with *port left untouched.
int listenLoopback(int* port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    struct sockaddr_in a;
    memset(&a, 0, sizeof(a));
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) < 0 || ::listen(fd, 4) < 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    // The port in the bind request was 0, so the kernel picked a free one; getsockname overwrites
    // the address with the real choice.
    socklen_t len = sizeof(a);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    *port = ntohs(a.sin_port);
    return fd;
}

} // namespace

// The thread starts last because loop() uses both descriptors from its first turn.
CaptureListener::CaptureListener(int readBytesPerSecond, int receiveBuffer)
    : rate_(readBytesPerSecond), receiveBuffer_(receiveBuffer)
{
    listenFd_ = listenLoopback(&port_);
    if (receiveBuffer_ > 0) // inherited by the accepted connection, so the window is small from the start
        setsockopt(listenFd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer_, sizeof(receiveBuffer_));
    wakeFd_ = eventfd(0, EFD_CLOEXEC);
    thread_ = std::thread([this] { loop(); });
}

// The order matters: mark the end under the lock, wake the poll, join, and only then close.
// Closing a descriptor earlier would pull it away from a thread still polling it. After the join
// nobody else touches connFd_, so it is read without the lock.
CaptureListener::~CaptureListener()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        port_ = -1; // tells the loop to end
    }
    uint64_t one = 1;
    if (write(wakeFd_, &one, sizeof(one)) < 0) {
    }
    thread_.join();
    if (connFd_ >= 0)
        ::close(connFd_);
    ::close(listenFd_);
    ::close(wakeFd_);
}

int64_t steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Runs on thread_ until port_ turns negative. Only this thread changes connFd_ while it runs, so
// it can look at it before taking the lock; the shared records are changed with the lock held.
void CaptureListener::loop()
{
    // A rate-limited reader earns budget with time and reads only what it has earned.
    double budget = 0;
    auto last = std::chrono::steady_clock::now();
    for (;;) {
        // Starved means connected but not allowed to read now: paused, or less than one whole byte
        // of budget earned.
        const bool starved = connFd_ >= 0 && ((rate_ > 0 && budget < 1) || paused_);
        // The second slot watches either the open connection or the listening socket, never both,
        // so a further client waits in the backlog until the current connection has closed.
        struct pollfd fds[2] = {{wakeFd_, POLLIN, 0}, {connFd_ >= 0 ? connFd_ : listenFd_, POLLIN, 0}};
        // A starved reader leaves the socket out of the poll, since waiting data would make it
        // return at once and spin. The 10 ms timeout lets the budget grow or a pause end; with no
        // rate and no pause the thread sleeps until something happens.
        poll(fds, starved ? 1 : 2, starved || rate_ > 0 ? 10 : -1);
        if (starved)
            fds[1].revents = 0;
        if (rate_ > 0) {
            const auto now = std::chrono::steady_clock::now();
            // Savings are capped at a tenth of a second's worth, so an idle spell cannot be
            // followed by a large burst. At 40000 bytes a second, 10 ms earns 400 bytes and the
            // cap is 4000.
            budget = std::min(budget + rate_ * std::chrono::duration<double>(now - last).count(), rate_ / 10.0);
            last = now;
        }
        std::unique_lock<std::mutex> lock(mutex_);
        if (port_ < 0)
            return;
        // Reading resets the eventfd's counter; otherwise every later poll would return
        // immediately.
        if (fds[0].revents & POLLIN) {
            uint64_t v;
            if (read(wakeFd_, &v, sizeof(v)) < 0) {
            }
        }
        if (dropRequested_ && connFd_ >= 0) {
            ::close(connFd_);
            connFd_ = -1;
            closed_.back() = true;
            dropRequested_ = false;
            changed_.notify_all();
            // The poll result belonged to the descriptor just closed, so a fresh poll is needed
            // before anything is accepted.
            continue;
        }
        if (connFd_ < 0) {
            if (fds[1].revents & POLLIN) {
                connFd_ = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
                if (connFd_ >= 0) {
                    // The four lists grow together, so one connection index fits them all and
                    // back() is the current connection in each.
                    data_.emplace_back();
                    arrivals_.emplace_back();
                    quietArrivals_.emplace_back();
                    closed_.push_back(false);
                    changed_.notify_all();
                }
            }
            continue;
        }
        // Hang-ups and errors go through recv as well: bytes still queued are recorded first, and
        // a result of 0 or below then ends the connection.
        if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
            char buf[65536];
            size_t want = sizeof(buf);
            if (rate_ > 0)
                want = std::min(want, static_cast<size_t>(std::max(1.0, budget)));
            ssize_t n = ::recv(connFd_, buf, want, 0);
            if (n > 0) {
                budget -= static_cast<double>(n);
                data_.back().append(buf, static_cast<int>(n));
                // The total after this read, not its size, is stored. Totals therefore rise within
                // a connection, which videoPesArrivals relies on.
                arrivals_.back().emplace_back(steadyMs(), data_.back().size());
                quietArrivals_.back().emplace_back(LoadClock::now(), data_.back().size());
            } else {
                ::close(connFd_);
                connFd_ = -1;
                closed_.back() = true;
            }
            changed_.notify_all();
        }
    }
}

int CaptureListener::connections()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(data_.size());
}

// Connections are numbered from 0 in order of acceptance; one that has not come yet gives an empty
// array. The result is a snapshot that later reads do not alter.
QByteArray CaptureListener::bytes(int connection)
{
    std::lock_guard<std::mutex> lock(mutex_);
    return connection < static_cast<int>(data_.size()) ? data_[connection] : QByteArray();
}

std::vector<std::pair<int64_t, int64_t>> CaptureListener::arrivals(int connection)
{
    std::lock_guard<std::mutex> lock(mutex_);
    return connection < static_cast<int>(arrivals_.size()) ? arrivals_[connection]
                                                           : std::vector<std::pair<int64_t, int64_t>>();
}

std::vector<std::pair<int64_t, int64_t>> CaptureListener::quietArrivals(int connection)
{
    std::lock_guard<std::mutex> lock(mutex_);
    return connection < static_cast<int>(quietArrivals_.size()) ? quietArrivals_[connection]
                                                                : std::vector<std::pair<int64_t, int64_t>>();
}

// The predicate runs with mutex_ held, so it must look at the members directly: calling bytes() or
// connections() from it would lock the same mutex twice. It is asked before the clock, so a
// condition that already holds succeeds even with a timeout of 0.
bool CaptureListener::waitUntil(const std::function<bool()>& done, int timeoutMs)
{
    // A bound on the LoadClock, looked at in short waits for the listener's news.
    const LoadClock clock;
    std::unique_lock<std::mutex> lock(mutex_);
    while (!done()) {
        if (clock.hasPassed(timeoutMs)) return false;
        // The 50 ms limit brings the clock check round even when no notification comes.
        changed_.wait_for(lock, std::chrono::milliseconds(50));
    }
    return true;
}

bool CaptureListener::waitForBytes(int connection, int count, int timeoutMs)
{
    return waitUntil([&] { return connection < static_cast<int>(data_.size()) && data_[connection].size() >= count; }, timeoutMs);
}

bool CaptureListener::waitForClose(int connection, int timeoutMs)
{
    return waitUntil([&] { return connection < static_cast<int>(closed_.size()) && closed_[connection]; }, timeoutMs);
}

void CaptureListener::dropConnection()
{
    std::unique_lock<std::mutex> lock(mutex_);
    dropRequested_ = true;
    uint64_t one = 1;
    if (write(wakeFd_, &one, sizeof(one)) < 0) {
    }
    // waitUntil takes the mutex itself, so it has to be released first.
    lock.unlock();
    waitUntil([&] { return !dropRequested_; }, 5000);
}

// Writes w * h * 3 / 2 bytes: luma, then U, then V at half size each way. At 640x480 the U plane
// starts at 307200 and V at 384000. The box wraps before it leaves the picture: there bx returns
// to 0 at index 120 and by at index 180.
void fillPattern(uint8_t* f, int w, int h, int index)
{
    // Smooth gradients with a box that moves 4 pixels a frame: content a viewer would see,
    // not noise, so the encoder's quality at 1 Mbit/s is meaningful.
    const int bx = (index * 4) % (w - w / 4), by = (index * 2) % (h - h / 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int v = 40 + (x * 120) / w + (y * 60) / h;
            if (x >= bx && x < bx + w / 4 && y >= by && y < by + h / 4)
                v = 220 - (x - bx) / 2;
            f[y * w + x] = static_cast<uint8_t>(v);
        }
    uint8_t* u = f + w * h;
    uint8_t* v = u + (w / 2) * (h / 2);
    for (int y = 0; y < h / 2; ++y)
        for (int x = 0; x < w / 2; ++x) {
            u[y * (w / 2) + x] = static_cast<uint8_t>(100 + (x * 50) / (w / 2));
            v[y * (w / 2) + x] = static_cast<uint8_t>(160 - (y * 50) / (h / 2));
        }
}

std::vector<uint8_t> patternFrame(int width, int height, int index)
{
    std::vector<uint8_t> f(static_cast<size_t>(width) * height * 3 / 2);
    fillPattern(f.data(), width, height, index);
    return f;
}

double psnr(const uint8_t* a, const uint8_t* b, size_t size)
{
    double sum = 0;
    for (size_t i = 0; i < size; ++i) {
        double d = double(a[i]) - double(b[i]);
        sum += d * d;
    }
    // Equal buffers would divide by zero, so they get a fixed high score.
    if (sum == 0)
        return 99.0;
    return 10.0 * std::log10(255.0 * 255.0 / (sum / double(size)));
}

// An early return hands back the default result, so after a timeout the output is empty too, even
// if the program had printed something.
ToolResult runTool(const QString& program, const QStringList& args, int timeoutMs)
{
    ToolResult r;
    QProcess p;
    p.start(program, args);
    if (!processStarted(p, 5000))
        return r;
    if (!processFinished(p, timeoutMs)) {
        p.kill();
        processFinished(p, 1000);
        return r;
    }
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    // A crashed program has no meaningful exit code, so it is reported as -1 like one that never
    // ran.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return r;
}

QByteArray afterPutHeader(const QByteArray& capture)
{
    int end = capture.indexOf("\r\n\r\n");
    return end < 0 ? QByteArray() : capture.mid(end + 4);
}

// The socket is closed again before returning, so the port is not reserved and another process
// could take it. Returns 0 when no socket could be opened.
int freeLoopbackPort()
{
    int port = 0;
    int fd = listenLoopback(&port);
    if (fd >= 0)
        ::close(fd);
    return port;
}

// Blocks repeat every 40 pixels: block 0 starts at 16 and the black guard, block 15, at 616. The
// row ends at 648, so a picture must be at least that wide.
int counterBlockX(int i) { return 16 + i * (kCounterBlock + 8); }
int counterBlockY() { return 16; }

bool counterBlockWhite(int i, int value)
{
    if (i == 0)
        return true;
    if (i == kCounterBits + 1)
        return false;
    // Block 1 tests bit 13 and block 14 tests bit 0. For value 5 blocks 12 and 14 are white.
    // Values above 16383 lose their high bits.
    return (value >> (kCounterBits - i)) & 1;
}

// Nothing is clipped: the plane needs 648 bytes in a row and 48 rows. Pixels between the blocks
// keep what they had.
void drawCounter(uint8_t* luma, int stride, int value)
{
    for (int i = 0; i <= kCounterBits + 1; ++i)
        for (int y = 0; y < kCounterBlock; ++y)
            memset(luma + (counterBlockY() + y) * stride + counterBlockX(i), counterBlockWhite(i, value) ? 235 : 16,
                   kCounterBlock);
}

int readCounter(const uint8_t* luma, int stride)
{
    auto white = [&](int i, bool* clear) {
        // The middle of the block only: its edges blur in the encoder.
        long sum = 0;
        // With 32-pixel blocks q is 8, so pixels 8 to 23 each way are averaged: 256 samples, which
        // is 4 * q * q.
        const int q = kCounterBlock / 4;
        for (int y = q; y < 3 * q; ++y)
            for (int x = q; x < 3 * q; ++x)
                sum += luma[(counterBlockY() + y) * stride + counterBlockX(i) + x];
        // A mean from 80 to 170 counts as unclear, so a washed-out block is rejected rather than
        // guessed.
        const long mean = sum / (4 * q * q);
        *clear = mean < 80 || mean > 170;
        return mean > 128;
    };
    bool clear = true, c;
    // Both guards must be clear and of the right colour. A uniformly white, black or grey corner
    // therefore fails here instead of reading as a number.
    if (!white(0, &c) || !c || white(kCounterBits + 1, &c) || !c)
        return -1;
    int value = 0;
    for (int i = 1; i <= kCounterBits; ++i) {
        value = (value << 1) | (white(i, &c) ? 1 : 0);
        // One unclear bit spoils the whole number, because a wrong bit would pass for a different
        // frame.
        clear = clear && c;
    }
    return clear ? value : -1;
}

// Times and pictures come from separate tool runs and are paired by position, so both must list
// the same frames in the same order.
DecodedStream decodeCounters(const QString& tsFile)
{
    DecodedStream d;
    const ToolResult info = runTool("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                                "stream=width,height,profile", "-of", "default=noprint_wrappers=1",
                                                tsFile});
    if (info.exitCode != 0)
        return d;
    for (const QByteArray& line : info.out.split('\n')) {
        if (line.startsWith("width="))
            d.width = line.mid(6).toInt();
        else if (line.startsWith("height="))
            d.height = line.mid(7).toInt();
        else if (line.startsWith("profile="))
            d.profile = line.mid(8).trimmed();
    }
    const ToolResult pts = runTool("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries", "frame=pts",
                                               "-of", "csv=p=0", tsFile});
    // Passthrough stops ffmpeg from repeating or dropping frames to even out the rate, which would
    // shift the pairing. Cropping to the strip keeps the piped output small: 122880 bytes a frame
    // at 1920 wide.
    const ToolResult raw = runTool("ffmpeg", {"-v", "error", "-i", tsFile, "-an", "-vf",
                                              QStringLiteral("crop=iw:%1:0:0").arg(kCounterStrip), "-fps_mode",
                                              "passthrough", "-f", "rawvideo", "-pix_fmt", "gray", "-"});
    // The width is checked because the strip size below is a divisor.
    if (pts.exitCode != 0 || raw.exitCode != 0 || d.width <= 0)
        return d;
    d.errors = raw.err + pts.err;
    std::vector<int64_t> times;
    for (const QByteArray& line : pts.out.split('\n'))
        if (!line.trimmed().isEmpty())
            times.push_back(line.trimmed().toLongLong());
    const int strip = d.width * kCounterStrip;
    const size_t n = std::min(times.size(), static_cast<size_t>(raw.out.size() / strip));
    for (size_t i = 0; i < n; ++i) {
        StreamFrame f;
        f.pts = times[i];
        f.counter = readCounter(reinterpret_cast<const uint8_t*>(raw.out.constData()) + i * strip, d.width);
        d.frames.push_back(f);
    }
    // A differing frame count leaves ok false, though the pairs up to the shorter list are still
    // returned.
    d.ok = times.size() == static_cast<size_t>(raw.out.size() / strip);
    return d;
}

std::vector<std::pair<int64_t, int64_t>> videoPesArrivals(const QByteArray& capture,
                                                         const std::vector<std::pair<int64_t, int64_t>>& arrivals,
                                                         bool putLine)
{
    // (pts, offset just past the last TS packet of that PES) first, then the times.
    std::vector<std::pair<int64_t, int64_t>> ends;
    // Without a PUT line, -4 makes the first packet offset 0. Offsets count from the start of the
    // capture, header included, as the totals in arrivals do.
    const int start = putLine ? capture.indexOf("\r\n\r\n") : -4;
    if (putLine && start < 0)
        return ends;
    const auto* b = reinterpret_cast<const uint8_t*>(capture.constData());
    int videoPid = -1;
    for (int off = start + 4; off + 188 <= capture.size(); off += 188) {
        const uint8_t* p = b + off;
        // Every TS packet starts with 0x47; once that fails the packet grid is lost, and the
        // frames found so far are kept.
        if (p[0] != 0x47)
            break;
        const int pid = ((p[1] & 0x1f) << 8) | p[2];
        const bool unitStart = p[1] & 0x40;
        // Bit 0 says the packet has a payload, bit 1 that an adaptation field comes before it.
        const int afc = (p[3] >> 4) & 3;
        // A packet that goes on the current frame (not the start of the next one).
        if (videoPid >= 0 && pid == videoPid && !unitStart && !ends.empty())
            ends.back().second = off + 188;
        if (!unitStart || !(afc & 1))
            continue;
        int pl = 4;
        // The field's length byte does not count itself: a length of 7 puts the payload at offset
        // 12.
        if (afc & 2)
            pl += 1 + p[4];
        // The fixed PES header takes 9 bytes and the PTS 5 more, all of which must lie in this
        // packet.
        if (pl + 14 > 188)
            continue;
        const uint8_t* pes = p + pl;
        // A video PES with a PTS.
        if (pes[0] != 0 || pes[1] != 0 || pes[2] != 1 || (pes[3] & 0xf0) != 0xe0 || !(pes[7] & 0x80))
            continue;
        videoPid = pid;
        const uint8_t* t = pes + 9;
        // The 33-bit PTS is split into 3, 15 and 15 bits, with marker bits masked or shifted out.
        // Bytes 21 00 05 BF 21 (hex) give 65536 + 24448 + 16 = 90000, one second.
        const int64_t ptsValue = (int64_t(t[0] & 0x0e) << 29) | (int64_t(t[1]) << 22) | (int64_t(t[2] & 0xfe) << 14)
                                 | (int64_t(t[3]) << 7) | (t[4] >> 1);
        ends.emplace_back(ptsValue, off + 188);
    }
    // A frame has arrived when its last packet has.
    std::vector<std::pair<int64_t, int64_t>> out;
    // Both lists rise, so one index moving forward serves all frames. With totals 600 and 1200, a
    // frame ending at 1000 takes the second read's time. The index stays put after a match because
    // one read can complete several frames; a frame ending beyond the last total is left out.
    size_t a = 0;
    for (const auto& e : ends) {
        while (a < arrivals.size() && arrivals[a].second < e.second)
            ++a;
        if (a < arrivals.size())
            out.emplace_back(e.first, arrivals[a].first);
    }
    return out;
}
