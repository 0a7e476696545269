#pragma once
// A picture camera stripped to the bone for the benchmarks: plain blocking sockets, one thread per
// connection, one prepared multipart answer sent whole for every request. It keeps the CPU time
// its own threads spend, so that the station's side can be told apart from the camera's.
#include "net/httpwriter.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <arpa/inet.h>
#include <atomic>
#include <ctime>
#include <list>
#include <mutex>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

class RawPictureServer {
public:
    // Listens on address (loopback) at port, 0 for any free port.
    RawPictureServer(const char* address, quint16 port, const cv::Mat& picture)
    {
        CTask_FormData t;
        t.body.insert(QStringLiteral("head"), QVariant::fromValue(QJsonObject{{"frame", 1}, {"format", "nv21"}}));
        t.pictures.insert(QStringLiteral("img"), picture);
        for (const QByteArray& c : httpwire::multipartChunks(t))
            body_ += c;
        listenFd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        const int one = 1;
        ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        ::inet_pton(AF_INET, address, &a.sin_addr);
        if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listenFd_, 8) != 0)
            return;
        socklen_t len = sizeof a;
        ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        acceptor_ = std::thread([this] { acceptLoop(); });
    }
    ~RawPictureServer()
    {
        stopping_ = true;
        ::shutdown(listenFd_, SHUT_RDWR);
        ::close(listenFd_);
        if (acceptor_.joinable())
            acceptor_.join();
        std::lock_guard<std::mutex> lock(mutex_);
        for (int fd : fds_)
            ::shutdown(fd, SHUT_RDWR);
        for (std::thread& t : workers_)
            t.join();
        for (int fd : fds_)
            ::close(fd);
    }
    quint16 port() const { return port_; }
    bool listening() const { return port_ != 0; }
    // CPU seconds the server's threads spent so far.
    double cpuSeconds() const { return cpuNs_.load() / 1e9; }
    // Minor page faults of the server's threads so far.
    long minorFaults() const { return faults_.load(); }
    // The head of the answer to a request of task id `taskId`; the body follows it unchanged.
    QByteArray answerHead(const QString& taskId) const
    {
        CTask_FormData t;
        t.taskId = taskId;
        return httpwire::multipartHead(t, body_.size());
    }
    const QByteArray& answerBody() const { return body_; }

private:
    static bool sendAll(int fd, const QByteArray& out)
    {
        qint64 sent = 0;
        while (sent < out.size()) {
            const ssize_t n = ::send(fd, out.constData() + sent, size_t(out.size() - sent), MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            sent += n;
        }
        return true;
    }
    static long threadFaults()
    {
        rusage u{};
        ::getrusage(RUSAGE_THREAD, &u);
        return u.ru_minflt;
    }
    static qint64 threadCpuNs()
    {
        timespec ts{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
    }
    void acceptLoop()
    {
        for (;;) {
            const int fd = ::accept(listenFd_, nullptr, nullptr);
            if (fd < 0 || stopping_) {
                if (fd >= 0)
                    ::close(fd);
                return;
            }
            std::lock_guard<std::mutex> lock(mutex_);
            fds_.push_back(fd);
            workers_.emplace_back([this, fd] { serve(fd); });
        }
    }
    void serve(int fd)
    {
        qint64 cpu = threadCpuNs();
        long faults = threadFaults();
        // Counted after every answer, so a benchmark can read them while the connection stays.
        auto account = [&] {
            const qint64 c = threadCpuNs();
            const long f = threadFaults();
            cpuNs_ += c - cpu;
            faults_ += f - faults;
            cpu = c;
            faults = f;
        };
        QByteArray in;
        char buf[4096];
        for (;;) {
            const int end = in.indexOf("\r\n\r\n");
            if (end >= 0) {
                const QByteArray head = in.left(end);
                QString taskId;
                int length = 0;
                for (const QByteArray& line : head.split('\n')) {
                    const QByteArray l = line.trimmed();
                    if (l.startsWith("User-Agent:"))
                        taskId = QString::fromUtf8(l.mid(11).trimmed());
                    else if (l.startsWith("Content-Length:"))
                        length = l.mid(15).trimmed().toInt();
                }
                if (in.size() >= end + 4 + length) {
                    in.remove(0, end + 4 + length);
                    const bool ok = sendAll(fd, answerHead(taskId)) && sendAll(fd, body_);
                    account();
                    if (!ok)
                        break;
                    continue;
                }
            }
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            in.append(buf, int(n));
        }
        account();
    }

    QByteArray body_;
    int listenFd_ = -1;
    quint16 port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<qint64> cpuNs_{0};
    std::atomic<long> faults_{0};
    std::thread acceptor_;
    std::mutex mutex_;
    std::list<int> fds_;
    std::list<std::thread> workers_;
};
