/*
 * Receives datagrams on a thread of its own and sends them from short-lived sockets. Listen binds
 * a socket, adds it to a list guarded by a mutex and wakes the poll loop, which reads one datagram
 * per ready socket each round. A datagram goes to AnalysisRecvDatagram, either directly or through
 * the event queue of the object's thread, then by default to AnalysisRecvMessage, which emits it
 * as a signal. SendAndWait listens for that signal in a nested event loop, so a reply reaches it
 * only while a receive path is feeding this object.
 */
#include "net/udp_core.h"

#include "app/logmanager.h"

#include <QDebug>
#include <QEventLoop>
#include <QMutexLocker>
#include <QThread>
#include <QTimer>

#include <arpa/inet.h>
#include <chrono>
#include <cstdlib>
#include <random>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kRecvSize = 2048;
// Upper bound for noticing a stop or a new socket when the eventfd could not be created; otherwise
// wakeLoop ends the poll earlier.
constexpr int kPollMs = 200;
constexpr int kBindAttempts = 1000;

UDP_Core::InterfaceTableSource& tableSource()
{
    static UDP_Core::InterfaceTableSource source;
    return source;
}

// Takes dotted numbers, not host names: inet_addr does no lookup. Address and port are stored in
// network byte order, so readers need ntohs to get the port back.
sockaddr_in ipv4Address(const std::string& ip, int port)
{
    sockaddr_in a;
    std::memset(&a, 0, sizeof(a));
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = inet_addr(ip.c_str());
    a.sin_port = htons(static_cast<uint16_t>(port));
    return a;
}

// Sockets are not inherited by the shell commands the station starts: a detached child holding
// the discovery port would make the next start of the station fail to listen.
int newUdpSocket() { return ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0); }

sockaddr_in localAddressOf(int fd)
{
    sockaddr_in a;
    std::memset(&a, 0, sizeof(a));
    socklen_t len = sizeof(a);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    return a;
}

// Monotonic time, so setting the system clock neither stalls nor floods the rate-limited log
// lines.
qint64 steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Sends are logged from every thread of the process through one budget.
LineBudget& sendLog()
{
    static LineBudget budget;
    return budget;
}

QString threadText() { return QString::number(reinterpret_cast<quintptr>(QThread::currentThreadId())); }

} // namespace

// ---- UdpEndpoint ----

UdpEndpoint::~UdpEndpoint()
{
    if (socketFd > 0) ::close(socketFd);
}

UdpEndpoint::UdpEndpoint(UdpEndpoint&& other) noexcept
    : destIp(std::move(other.destIp)), port(other.port), localIp(std::move(other.localIp)),
      waitMs(other.waitMs), resendMs(other.resendMs), socketFd(other.socketFd), destAddr(other.destAddr)
{
    // Leaves one owner of the descriptor; otherwise the destructor of the moved-from record would
    // close the socket the new record is using.
    other.socketFd = 0;
}

UdpEndpoint& UdpEndpoint::operator=(UdpEndpoint&& other) noexcept
{
    if (this != &other) {
        if (socketFd > 0) ::close(socketFd);
        destIp = std::move(other.destIp);
        port = other.port;
        localIp = std::move(other.localIp);
        waitMs = other.waitMs;
        resendMs = other.resendMs;
        socketFd = other.socketFd;
        destAddr = other.destAddr;
        other.socketFd = 0;
    }
    return *this;
}

UdpEndpoint UdpEndpoint::settingsCopy() const
{
    UdpEndpoint s;
    s.destIp = destIp;
    s.port = port;
    s.localIp = localIp;
    s.waitMs = waitMs;
    s.resendMs = resendMs;
    return s;
}

// ---- free helpers ----

int setNonBlocking(int fd)
{
    const int flags = ::fcntl(fd, F_GETFL, 0);
    return ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

int RandomUdpPort()
{
    // Seeded per thread from the system's entropy: the process-wide rand() is never seeded, so its
    // "random" ports were the same on every start of the station.
    thread_local std::mt19937 engine(std::random_device{}() ^ static_cast<unsigned>(steadyMs()));
    // Draws 16 bits and redraws until the value is allowed, which keeps the allowed ports equally
    // likely. For example 9000 and 10415 are drawn again, while 10420 is returned.
    for (;;) {
        const unsigned v = static_cast<unsigned>(engine()) & 0xFFFFu;
        if (v >= 10001 && !(v >= 10410 && v <= 10419)) return static_cast<int>(v);
    }
}

// ---- UDP_Core ----

void UDP_Core::setInterfaceTableSource(InterfaceTableSource source) { tableSource() = std::move(source); }

UDP_Core::UDP_Core(QObject* parent) : QObject(parent)
{
    // Both types are parameters of the slots here; registering them by name lets Qt carry them
    // through queued connections.
    qRegisterMetaType<sockaddr_in>("sockaddr_in");
    qRegisterMetaType<std::string>("std::string");
    bool failed = false;
    const InterfaceTableSource& source = tableSource();
    interfaces = source ? source(&failed) : readInterfaceTable(&failed);
    if (failed) interfaceError = true;
    wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    machineId = DeviceId();
}

UDP_Core::~UDP_Core()
{
    StopListen();
    if (listenThread.joinable()) listenThread.join(); // a stop asked from the hook itself
    QMutexLocker lock(&listenMutex);
    // Closed only after the loop thread has been joined: poll works on these numbers, and a closed
    // number can be reused for an unrelated file.
    for (int fd : listenSockets)
        if (fd > 0) ::close(fd);
    listenSockets.clear();
    if (wakeFd >= 0) ::close(wakeFd);
}

void UDP_Core::wakeLoop()
{
    if (wakeFd < 0) return;
    const uint64_t one = 1;
    const ssize_t r = ::write(wakeFd, &one, sizeof(one));
    (void)r; // a full counter already wakes the loop
}

int UDP_Core::Listen(const std::string& ip, int port)
{
    qDebug() << "listen:" << QString::fromStdString(ip) << "/" << port << threadText();
    // Must be set before the loop thread starts, because the loop ends at once when it finds the
    // flag false.
    listening = true;
    const int fd = newUdpSocket();
    const int on = 1;
    if (fd < 0 || ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on)) < 0) {
        if (fd >= 0) ::close(fd);
        return 2;
    }
    if (setNonBlocking(fd) == -1) {
        ::close(fd);
        return 8;
    }
    const sockaddr_in addr = ipv4Address(ip, port);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) < 0) {
        ::close(fd);
        return 4;
    }
    {
        QMutexLocker lock(&listenMutex);
        listenSockets.append(fd);
    }
    // A loop already sleeping in poll does not know the new socket; the wake makes it copy the
    // list again. The socket is therefore appended first.
    wakeLoop();
    if (!loopRunning) {
        // A loop that has ended still leaves a joinable thread object, and assigning a new thread
        // over it would terminate the process.
        if (listenThread.joinable()) listenThread.join();
        loopRunning = true;
        // A thread of its own: the loop runs for the object's whole life and must not take a
        // thread from the pool that other work of the station shares.
        listenThread = std::thread([this] {
            pthread_setname_np(pthread_self(), "udp-listen");
            Slot_StartListen();
            loopRunning = false;
        });
    }
    return 0;
}

void UDP_Core::StopListen()
{
    listening = false;
    wakeLoop();
    // When the hook runs on the loop thread and calls this, joining would mean the thread waiting
    // for itself. It then just returns, and the loop ends at its next check of the flag.
    if (listenThread.joinable() && listenThread.get_id() != std::this_thread::get_id()) listenThread.join();
}

void UDP_Core::Slot_StartListen()
{
    std::vector<pollfd> fds;
    while (listening) {
        QList<int> sockets;
        {
            // Works on a copy so that the mutex is not held during poll, where it would block
            // Listen.
            QMutexLocker lock(&listenMutex);
            sockets = listenSockets;
        }
        if (sockets.isEmpty()) {
            listening = false;
            break;
        }
        fds.clear();
        for (int fd : sockets)
            if (fd > 0) fds.push_back(pollfd{fd, POLLIN, 0});
        // Marks where the sockets end and the wake descriptor begins. With two sockets it is 2
        // while fds holds 3 entries, so index 2 is never read as a datagram socket.
        const size_t socketCount = fds.size();
        if (wakeFd >= 0) fds.push_back(pollfd{wakeFd, POLLIN, 0});
        const int n = ::poll(fds.data(), fds.size(), kPollMs);
        if (n <= 0) continue;
        if (fds.size() > socketCount && (fds.back().revents & POLLIN)) {
            uint64_t count = 0;
            // One read resets the eventfd counter to zero however many wakes were added; left
            // unread, it would make each following poll return immediately.
            const ssize_t r = ::read(wakeFd, &count, sizeof(count));
            (void)r;
        }
        // POLLERR is served too, since the read fetches and clears a pending socket error that
        // poll would otherwise keep reporting. Further datagrams on a socket stay readable and are
        // taken in the next rounds.
        for (size_t i = 0; i < socketCount; ++i)
            if (fds[i].revents & (POLLIN | POLLERR)) receiveOne(fds[i].fd);
    }
    qDebug() << "finish listening" << threadText();
}

void UDP_Core::receiveOne(int fd)
{
    const sockaddr_in local = localAddressOf(fd);
    char buffer[kRecvSize];
    std::memset(buffer, 0, sizeof(buffer));
    sockaddr_in peer;
    std::memset(&peer, 0, sizeof(peer));
    socklen_t peerLen = sizeof(peer);
    const ssize_t got = ::recvfrom(fd, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&peer), &peerLen);
    // A failed read (nothing there after all, a pending socket error) is no datagram: an empty
    // buffer and a zero address would look like a real empty message from 0.0.0.0.
    if (got < 0) return;
    // Length of the text up to the first zero byte, used for the log; it can be smaller than the
    // received count. The bound matters because a datagram filling the buffer has no terminator.
    const int textLen = static_cast<int>(::strnlen(buffer, sizeof(buffer)));
    qint64 skipped = 0;
    const bool logIt = recvLog.take(steadyMs(), &skipped);
    if (skipped > 0) qCInfo(logmanager::peerLog()) << "--RecvMsg" << skipped << "datagrams not logged";
    if (logIt) {
        qCInfo(logmanager::peerLog()) << "--RecvMsg"
                << QStringLiteral("%1/%2 <- %3/%4 (%5):")
                       .arg(ipv4ToQString(local.sin_addr.s_addr))
                       .arg(ntohs(local.sin_port))
                       .arg(ipv4ToQString(peer.sin_addr.s_addr))
                       .arg(ntohs(peer.sin_port))
                       .arg(textLen)
                << QString::fromUtf8(buffer, textLen);
    }
    const std::string recvbuf(buffer, sizeof(buffer));
    const int length = static_cast<int>(got);
    if (directDispatch || thread() == QThread::currentThread()) {
        AnalysisRecvDatagram(peer, recvbuf, length);
    } else if (queuedDatagrams.fetch_add(1) >= kMaxQueuedDatagrams) {
        --queuedDatagrams;
        qint64 dropped = 0;
        if (dropLog.take(steadyMs(), &dropped))
            qCWarning(logmanager::peerLog()) << "--RecvMsg" << kMaxQueuedDatagrams << "datagrams wait for their thread, dropping; dropped before:" << dropped;
    } else {
        QMetaObject::invokeMethod(
            this,
            [this, peer, recvbuf, length] {
                // Gives the place back before the hook runs, so a hook that takes long or runs a
                // nested event loop does not count against the limit.
                --queuedDatagrams;
                AnalysisRecvDatagram(peer, recvbuf, length);
            },
            Qt::QueuedConnection);
    }
}

void UDP_Core::AnalysisRecvDatagram(sockaddr_in saclient, std::string recvbuf, int length)
{
    Q_UNUSED(length);
    AnalysisRecvMessage(saclient, std::move(recvbuf));
}

void UDP_Core::AnalysisRecvMessage(sockaddr_in saclient, std::string recvbuf)
{
    Q_UNUSED(saclient);
    // c_str() ends the text at the first zero byte, which strips the padding of the receive
    // buffer.
    emit sig_sync_send_core(QString::fromUtf8(recvbuf.c_str()));
}

int UDP_Core::SendDatagram(UdpEndpoint& bound, const std::string& data)
{
    if (bound.socketFd <= 0) return -1;
    const ssize_t sent = ::sendto(bound.socketFd, data.data(), data.size(), 0,
                                  reinterpret_cast<const sockaddr*>(&bound.destAddr), sizeof(bound.destAddr));
    qint64 skipped = 0;
    const bool logIt = sendLog().take(steadyMs(), &skipped);
    if (skipped > 0) qCInfo(logmanager::peerLog()) << "--SendMsg" << skipped << "datagrams not logged";
    // Skips the address lookup and text conversion when the line is not logged; the datagram has
    // already been sent by then.
    if (!logIt) return static_cast<int>(sent);
    const sockaddr_in local = localAddressOf(bound.socketFd);
    qCInfo(logmanager::peerLog()) << "--SendMsg"
            << QStringLiteral("%1/%2 -> %3/%4 (%5):")
                   .arg(ipv4ToQString(local.sin_addr.s_addr))
                   .arg(ntohs(local.sin_port))
                   .arg(ipv4ToQString(bound.destAddr.sin_addr.s_addr))
                   .arg(ntohs(bound.destAddr.sin_port))
                   .arg(data.size())
            << QString::fromUtf8(data.c_str());
    return static_cast<int>(sent);
}

int UDP_Core::SendDatagram(UdpEndpoint& bound, const char* data, int length)
{
    // Null data or a length below 1 becomes an empty datagram. The explicit length keeps zero
    // bytes inside the data.
    const std::string bytes = data && length > 0 ? std::string(data, static_cast<size_t>(length)) : std::string();
    return SendDatagram(bound, bytes);
}

UdpEndpoint UDP_Core::OpenUdpSocket(const UdpEndpoint& settings)
{
    UdpEndpoint bound = settings.settingsCopy();
    const sockaddr_in anyPort = ipv4Address(bound.localIp, 0);
    // Each attempt takes a new socket and a new random port, as the drawn port may be in use. If
    // none binds, socketFd stays 0 and SendDatagram answers -1.
    for (int attempt = 0; attempt < kBindAttempts; ++attempt) {
        const int fd = newUdpSocket();
        if (fd < 0) continue;
        const int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on));
        setNonBlocking(fd);
        sockaddr_in local = anyPort;
        local.sin_port = htons(static_cast<uint16_t>(RandomUdpPort()));
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof(local)) == 0) {
            bound.socketFd = fd;
            break;
        }
        ::close(fd);
    }
    bound.destAddr = ipv4Address(bound.destIp, bound.port);
    return bound;
}

int UDP_Core::SendAndWait(UdpEndpoint& settings, const std::string& data, std::string* reply)
{
    if (settings.waitMs < 0 || settings.resendMs < 0 || !reply) return 32;
    QEventLoop loop;
    UdpEndpoint sender = OpenUdpSocket(settings);
    bool timedOut = false;
    bool done = false; // the first of reply and time-out decides; the other is ignored

    QTimer waitTimer;
    waitTimer.setSingleShot(true);
    if (settings.waitMs == 0) settings.waitMs = 1;
    connect(&waitTimer, &QTimer::timeout, &loop, [&] {
        if (done) return;
        done = true;
        timedOut = true;
        loop.exit(0);
    });
    waitTimer.start(settings.waitMs);

    // Accepts the first message this object emits, without matching it to the request. The loop is
    // the receiver, so the connection dies with it and a late message cannot reach the local
    // variables. Queued delivery runs the handler on the waiting thread even if the signal comes
    // from the receive thread.
    connect(this, &UDP_Core::sig_sync_send_core, &loop,
            [&](QString recv) {
                if (done) return;
                done = true;
                *reply = qStringToStdString(recv);
                waitTimer.stop();
                loop.exit(0);
            },
            Qt::QueuedConnection);

    const int resendMs = settings.resendMs;
    QTimer sendTimer;
    connect(&sendTimer, &QTimer::timeout, &loop, [&] {
        if (done) return;
        SendDatagram(sender, data);
        if (resendMs == 0) sendTimer.stop();
    });
    // The first send happens after one interval, inside the loop. With resendMs 0 it goes out as
    // soon as the loop runs, and the timer stops; with resendMs 30 and waitMs 100 sends follow at
    // about 30, 60 and 90 ms.
    sendTimer.start(resendMs);

    loop.exec();
    return timedOut ? 16 : 0;
}
