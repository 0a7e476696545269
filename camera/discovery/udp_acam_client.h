#pragma once
// The station side of the Tav cameras' discovery and address protocol: finds the cameras, moves
// those outside the station's subnets (or on a taken address) to free addresses, gives them the
// station's time and restarts a camera's daemon. Every wait is a local event loop; the answers
// arrive as queued calls on the owner's thread during it, and so may anything else of that thread,
// a camera watchdog that asks for a discovery of its own among them: a discovery or force-IP asked
// for while one waits is refused (busy()), never run inside it.
#include "camera/discovery/acamprotocol.h"
#include "net/udp_core.h"

#include <QByteArray>
#include <QEventLoop>
#include <QMap>

class UDP_ACam_Client : public UDP_Core {
    Q_OBJECT
public:
    explicit UDP_ACam_Client(QObject* parent = nullptr);
    ~UDP_ACam_Client() override;

    // The process's client, made on first use. Port 10400 can be bound only once, so a second
    // client would find nothing; callers share this one.
    static UDP_ACam_Client* shared();

    // Empty, and nothing sent, when refused (busy()).
    QMap<QString, QByteArray> SendDiscover();
    // Nothing planned or sent when refused (busy()).
    void SendForceIp();
    void SendTimeSync();
    void SendRebootDaemon(const QString& serial);
    // After SendForceIp: the cameras the station may connect to, serial to dotted address, one to
    // an address (acam::usableCameras); those left out are logged.
    QMap<QString, QString> usableCameras();

    // Serials that choose first where cameras claim one address (the station's own cameras).
    QStringList preferredSerials;

    // False when this client could not bind 10400 (another client, or another program, has it);
    // lastError then says so.
    bool isListening() const { return listening_; }
    // A discovery or force-IP of this client waits for its answers further up this thread: the
    // camera map and the address plan are in its hands until it returns.
    bool busy() const { return exchanging_; }

    // Serial -> 216-byte ACamDeviceInfo, ascending by serial. Filled only by answers to a
    // discovery of ours that came from the address they name (a camera answers from its own),
    // never past kMaxCameras in all nor kMaxSerialsPerAddress at one address: made-up serials
    // cannot grow it without end, nor crowd out the cameras at other addresses. The preferred
    // serials (at most the station's eight) always have room: a host answering under many made-up
    // serials at a camera's own address cannot crowd out the camera it speaks for.
    QMap<QString, QByteArray> cameras;
    static constexpr int kMaxCameras = 64;
    static constexpr int kMaxSerialsPerAddress = 8;

    // Test seam: how long the waits last (discovery, time and reboot; force-IP; the ARP probe of an
    // address before a camera is moved there).
    int shortWaitMs = 200;
    int forceIpWaitMs = 1000;
    // A host on the link answers an ARP request within a few milliseconds.
    int arpWaitMs = 100;
    // How long the address plan may probe addresses in all: the station's start waits for it, and
    // a camera lying under many serials would otherwise hold it for each of them.
    int planProbeBudgetMs = 1000;

public slots:
    void AnalysisRecvMessage(sockaddr_in from, std::string datagram) override;
    void AnalysisRecvDatagram(sockaddr_in from, std::string recvbuf, int length) override;

private:
    void handle(const std::string& datagram, quint32 fromIp);
    void discoveryAck(const std::string& datagram, quint32 fromIp, bool logIt);
    void sendFrom(const QString& localIp, const std::string& datagram);
    bool allAcknowledged() const;
    void wait(int ms);
    bool listening_ = false;
    bool discovering_ = false;
    bool exchanging_ = false;  // a discovery or force-IP waits: see busy()
    LineBudget ackLog{20, 1000};
    // The last address plan: what was sent, what was acknowledged, what found no address.
    QList<acam::ForceIpTarget> sent_;
    QStringList acknowledged_;
    QStringList unplaced_;
    QEventLoop* ackWait_ = nullptr;  // the wait for force-IP acknowledgements, while it runs
};
