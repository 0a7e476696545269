#pragma once
// Base of the station's datagram protocols (camera discovery, the UDP text protocol): a receive
// loop over any number of bound sockets, single datagrams from a fresh random port, and a blocking
// send-and-wait. Subclasses override AnalysisRecvMessage.
#include "net/ifaddr.h"
#include "net/linebudget.h"

#include <QList>
#include <QMetaType>
#include <QMutex>
#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <netinet/in.h>
#include <string>
#include <thread>

Q_DECLARE_METATYPE(sockaddr_in)
Q_DECLARE_METATYPE(std::string)

// Sending settings of one exchange and, in its bound form (made only by UDP_Core::OpenUdpSocket),
// the socket it sends from. A bound record owns its descriptor, so records move but never copy;
// settingsCopy() gives the settings alone.
struct UdpEndpoint {
    std::string destIp = "255.255.255.255";
    int port = 10411;
    std::string localIp = "0.0.0.0";
    int waitMs = 100;
    int resendMs = 0;
    int socketFd = 0; // 0: no socket
    sockaddr_in destAddr{};

    UdpEndpoint() = default;
    ~UdpEndpoint();
    UdpEndpoint(UdpEndpoint&& other) noexcept;
    UdpEndpoint& operator=(UdpEndpoint&& other) noexcept;
    UdpEndpoint(const UdpEndpoint&) = delete;
    UdpEndpoint& operator=(const UdpEndpoint&) = delete;

    // The five settings fields, without socket or destination address.
    UdpEndpoint settingsCopy() const;
};

class UDP_Core : public QObject {
    Q_OBJECT
public:
    explicit UDP_Core(QObject* parent = nullptr);
    ~UDP_Core() override;

    // Binds one receiving socket and makes sure the receive loop runs.
    // 0; 2 no socket or broadcast refused; 4 bind refused; 8 non-blocking refused.
    int Listen(const std::string& ip, int port);

    // One datagram from a bound record: bytes sent, or -1 (no socket, or sendto failed).
    static int SendDatagram(UdpEndpoint& bound, const std::string& data);
    static int SendDatagram(UdpEndpoint& bound, const char* data, int length);
    // A bound record on a random local port (up to 1000 attempts; without socket when all fail).
    static UdpEndpoint OpenUdpSocket(const UdpEndpoint& settings);

    // Sends `data` (once, or every resendMs) and waits in a nested event loop for this object's
    // sig_sync_send_core. 0 reply received, 16 timed out, 32 bad settings (or no reply buffer).
    // A waitMs of 0 is raised to 1 in the caller's record.
    int SendAndWait(UdpEndpoint& settings, const std::string& data, std::string* reply);

    // Ends the receive loop and waits for it. Subclasses whose hook runs on the loop thread call it
    // first in their own destructor, so the hook never runs on a half-destroyed object.
    void StopListen();

    // Test seam: where constructors take the interface table from (for instance a table of only
    // "lo" on loopback). An empty function restores reading the machine's interfaces. Set it
    // before any core is constructed.
    using InterfaceTableSource = std::function<InterfaceTable(bool* anyFailed)>;
    static void setInterfaceTableSource(InterfaceTableSource source);

    // Datagrams handed to the object's own thread and not yet handled there: a flood beyond this
    // is dropped at once (one line a second says so) instead of piling up in the thread's queue.
    static constexpr int kMaxQueuedDatagrams = 512;

    QString machineId;
    std::atomic<bool> directDispatch{false}; // hook runs on the receive thread
    bool interfaceError = false;
    QString lastError;
    InterfaceTable interfaces;

signals:
    void sig_sync_send_core(QString recv);

public slots:
    void Slot_StartListen();
    virtual void AnalysisRecvMessage(sockaddr_in saclient, std::string recvbuf);
    // Every datagram arrives here first, with `length` the bytes really received (recvbuf is
    // zero-padded to 2048 and hides it). The default passes it on to AnalysisRecvMessage;
    // protocols whose messages may hold zero bytes override this one instead.
    virtual void AnalysisRecvDatagram(sockaddr_in saclient, std::string recvbuf, int length);

private:
    void wakeLoop();
    void receiveOne(int fd);

    std::atomic<int> queuedDatagrams{0};
    LineBudget dropLog{1, 1000};

    std::thread listenThread;
    std::atomic<bool> loopRunning{false};
    std::atomic<bool> listening{false};
    QList<int> listenSockets; // only grows; closed by the destructor
    QMutex listenMutex;
    int wakeFd = -1; // eventfd: a stop or a new socket is noticed at once
    LineBudget recvLog;
};

// F_GETFL, then F_SETFL with O_NONBLOCK added; the second fcntl's result.
int setNonBlocking(int fd);
// A local port from 10001 to 65535, never 10410 to 10419 (the station's own fixed ports).
int RandomUdpPort();
