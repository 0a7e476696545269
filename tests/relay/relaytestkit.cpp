#include "tests/relay/relaytestkit.h"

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

namespace {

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
    socklen_t len = sizeof(a);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    *port = ntohs(a.sin_port);
    return fd;
}

} // namespace

CaptureListener::CaptureListener()
{
    listenFd_ = listenLoopback(&port_);
    wakeFd_ = eventfd(0, EFD_CLOEXEC);
    thread_ = std::thread([this] { loop(); });
}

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

void CaptureListener::loop()
{
    for (;;) {
        struct pollfd fds[2] = {{wakeFd_, POLLIN, 0}, {connFd_ >= 0 ? connFd_ : listenFd_, POLLIN, 0}};
        poll(fds, 2, -1);
        std::unique_lock<std::mutex> lock(mutex_);
        if (port_ < 0)
            return;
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
            continue;
        }
        if (connFd_ < 0) {
            if (fds[1].revents & POLLIN) {
                connFd_ = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
                if (connFd_ >= 0) {
                    data_.emplace_back();
                    closed_.push_back(false);
                    changed_.notify_all();
                }
            }
            continue;
        }
        if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
            char buf[65536];
            ssize_t n = ::recv(connFd_, buf, sizeof(buf), 0);
            if (n > 0) {
                data_.back().append(buf, static_cast<int>(n));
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

QByteArray CaptureListener::bytes(int connection)
{
    std::lock_guard<std::mutex> lock(mutex_);
    return connection < static_cast<int>(data_.size()) ? data_[connection] : QByteArray();
}

bool CaptureListener::waitForBytes(int connection, int count, int timeoutMs)
{
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        return connection < static_cast<int>(data_.size()) && data_[connection].size() >= count;
    });
}

bool CaptureListener::waitForClose(int connection, int timeoutMs)
{
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        return connection < static_cast<int>(closed_.size()) && closed_[connection];
    });
}

void CaptureListener::dropConnection()
{
    std::unique_lock<std::mutex> lock(mutex_);
    dropRequested_ = true;
    uint64_t one = 1;
    if (write(wakeFd_, &one, sizeof(one)) < 0) {
    }
    changed_.wait_for(lock, std::chrono::seconds(5), [&] { return !dropRequested_; });
}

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
    if (sum == 0)
        return 99.0;
    return 10.0 * std::log10(255.0 * 255.0 / (sum / double(size)));
}

ToolResult runTool(const QString& program, const QStringList& args, int timeoutMs)
{
    ToolResult r;
    QProcess p;
    p.start(program, args);
    if (!p.waitForStarted(5000))
        return r;
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(1000);
        return r;
    }
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return r;
}

QByteArray afterPutHeader(const QByteArray& capture)
{
    int end = capture.indexOf("\r\n\r\n");
    return end < 0 ? QByteArray() : capture.mid(end + 4);
}

int freeLoopbackPort()
{
    int port = 0;
    int fd = listenLoopback(&port);
    if (fd >= 0)
        ::close(fd);
    return port;
}
