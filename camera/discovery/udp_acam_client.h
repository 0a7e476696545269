#pragma once
// The station side of the Tav cameras' discovery and address protocol: finds the cameras, moves
// those outside the station's subnets (or on a taken address) to free addresses, gives them the
// station's time and restarts a camera's daemon. Every wait is a local event loop; the answers
// arrive as queued calls on the owner's thread during it.
#include "camera/discovery/acamprotocol.h"
#include "net/udp_core.h"

#include <QByteArray>
#include <QMap>

class UDP_ACam_Client : public UDP_Core {
    Q_OBJECT
public:
    explicit UDP_ACam_Client(QObject* parent = nullptr);
    ~UDP_ACam_Client() override;

    // The process's client, made on first use. Port 10400 can be bound only once, so a second
    // client would find nothing; callers share this one.
    static UDP_ACam_Client* shared();

    QMap<QString, QByteArray> SendDiscover();
    void SendForceIp();
    void SendTimeSync();
    void SendRebootDaemon(const QString& serial);

    // False when this client could not bind 10400 (another client, or another program, has it);
    // lastError then says so.
    bool isListening() const { return listening_; }

    // Serial -> 216-byte ACamDeviceInfo, ascending by serial. Filled only by answers to a
    // discovery of ours, and never past kMaxCameras: made-up serials cannot grow it without end.
    QMap<QString, QByteArray> cameras;
    static constexpr int kMaxCameras = 64;

    // Test seam: how long the waits last (discovery, time and reboot; force-IP; the ARP probe of an
    // address before a camera is moved there).
    int shortWaitMs = 200;
    int forceIpWaitMs = 1000;
    int arpWaitMs = 300;

public slots:
    void AnalysisRecvMessage(sockaddr_in from, std::string datagram) override;
    void AnalysisRecvDatagram(sockaddr_in from, std::string recvbuf, int length) override;

private:
    void handle(const std::string& datagram);
    void sendFrom(const QString& localIp, const std::string& datagram);
    void wait(int ms);
    bool listening_ = false;
    bool discovering_ = false;
    LineBudget ackLog{20, 1000};
};
