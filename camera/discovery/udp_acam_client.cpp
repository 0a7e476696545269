#include "camera/discovery/udp_acam_client.h"

#include "app/logmanager.h"
#include "camera/discovery/nethelpers.h"

#include <QDateTime>
#include <QDebug>
#include <QEventLoop>
#include <QTimer>
#include <arpa/inet.h>
#include <atomic>
#include <cstring>

namespace {
std::atomic<int> gLiveClients{0};
const QString kSeparator(53, QLatin1Char('-'));
} // namespace

UDP_ACam_Client::UDP_ACam_Client(QObject* parent) : UDP_Core(parent)
{
    if (gLiveClients.fetch_add(1) > 0) {
        lastError = QStringLiteral("AppCli: port %1 already belongs to another discovery client").arg(acam::kStationPort);
        qWarning().noquote() << lastError;
    } else {
        const int r = Listen("255.255.255.255", acam::kStationPort);
        listening_ = r == 0;
        if (!listening_) {
            lastError = QStringLiteral("AppCli: cannot listen on port %1 (%2)").arg(acam::kStationPort).arg(r);
            qWarning().noquote() << lastError;
        }
    }
    SendTimeSync();
}

UDP_ACam_Client::~UDP_ACam_Client()
{
    StopListen();
    gLiveClients.fetch_sub(1);
}

UDP_ACam_Client* UDP_ACam_Client::shared()
{
    // Lives as long as the process: the Tav handle layer keeps using it until exit.
    static UDP_ACam_Client* client = new UDP_ACam_Client;
    return client;
}

void UDP_ACam_Client::sendFrom(const QString& localIp, const std::string& datagram)
{
    UdpEndpoint ep;
    ep.destIp = "255.255.255.255";
    ep.port = acam::kCameraPort;
    ep.localIp = localIp.toStdString();
    ep.waitMs = 0;
    ep.resendMs = 0;
    std::string reply;
    SendAndWait(ep, datagram, &reply);
}

void UDP_ACam_Client::wait(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

QMap<QString, QByteArray> UDP_ACam_Client::SendDiscover()
{
    cameras.clear();
    discovering_ = true;
    for (const InterfaceRecord& r : interfaces) {
        qInfo() << "AppCli-Send(gvcp_cmd_discover) by:" << r.ip;
        sendFrom(r.ip, acam::DiscoveryCmd());
    }
    wait(shortWaitMs);
    discovering_ = false;
    return cameras;
}

void UDP_ACam_Client::SendForceIp()
{
    QStringList notes;
    // An address another host answers on is never handed out: each candidate is probed first.
    const auto isFree = [this](const QString& candidate, const QString& stationIp) {
        NicRecord nics[kMaxNics];
        const int n = scanNics(nics);
        quint32 c = 0, a = 0;
        if (!acam::dottedValue(candidate, &c) || !acam::dottedValue(stationIp, &a)) return false;
        for (int i = 0; i < n; ++i) {
            quint32 own = 0;
            std::memcpy(&own, nics[i].addr, 4);
            if (own != htonl(a)) continue;
            const int probe = arpProbe(htonl(c), htonl(a), nics[i].mac, nics[i].name, arpWaitMs);
            if (probe == 0) qInfo() << "AppCli-ForceIp: address" << candidate << "answers on" << nics[i].name << ", not handed out";
            return probe != 0;
        }
        return true; // no such interface to probe from (its table came from elsewhere)
    };
    const QList<acam::ForceIpTarget> sends = acam::planForceIp(cameras, interfaces, &notes, isFree);
    for (const QString& n : notes) qWarning().noquote() << n;
    if (sends.isEmpty()) return;
    for (const acam::ForceIpTarget& t : sends) {
        qInfo() << "AppCli-Send(gvcp_cmd_forceip) by:" << t.stationIp;
        sendFrom(t.stationIp, acam::ForceIpCmd(t.cameraIp, t.netmask, t.gateway, t.serial));
    }
    wait(forceIpWaitMs);
}

void UDP_ACam_Client::SendTimeSync()
{
    for (const InterfaceRecord& r : interfaces) {
        qInfo() << "AppCli-Send(gvcp_cmd_uptime) by:" << r.ip;
        sendFrom(r.ip, acam::TimeSyncCmd());
    }
    wait(shortWaitMs);
}

void UDP_ACam_Client::SendRebootDaemon(const QString& serial)
{
    const auto it = cameras.constFind(serial);
    if (it == cameras.constEnd()) {
        qWarning() << "Reboot TavCamera error!";
        return;
    }
    const QString local = localIpForPeer(interfaces, acam::fieldIp(it.value(), acam::kOffIp));
    if (local.isEmpty()) return;
    qInfo() << "AppCli-Send(gvcp_cmd_rebootdaemon) by:" << local;
    sendFrom(local, acam::RebootDaemonCmd());
    wait(shortWaitMs);
}

void UDP_ACam_Client::AnalysisRecvDatagram(sockaddr_in from, std::string recvbuf, int length)
{
    Q_UNUSED(from);
    if (length < 0 || size_t(length) > recvbuf.size()) return;
    recvbuf.resize(size_t(length));
    handle(recvbuf);
}

void UDP_ACam_Client::AnalysisRecvMessage(sockaddr_in from, std::string datagram)
{
    Q_UNUSED(from);
    handle(datagram);
}

void UDP_ACam_Client::handle(const std::string& datagram)
{
    uint16_t code = 0;
    if (!acam::readAck(datagram, &code)) return;
    qint64 skipped = 0;
    const bool logIt = ackLog.take(QDateTime::currentMSecsSinceEpoch(), &skipped);
    if (skipped > 0) qCInfo(logmanager::peerLog()) << "AppCli-Recv:" << skipped << "acknowledgements not logged";
    if (code == acam::kDiscoveryAck) {
        const QByteArray info = acam::ackPayload(datagram, acam::kDeviceInfoSize);
        const QString serial = acam::fieldText(info, acam::kOffSerial, 32);
        // Only answers to our own discovery, and no more cameras than a station's network holds.
        const bool keep = discovering_ && (cameras.contains(serial) || cameras.size() < kMaxCameras);
        if (keep) cameras.insert(serial, info);
        if (!logIt) return;
        qCInfo(logmanager::peerLog()) << (keep ? "AppCli-Recv(GVCP_DISCOVERY_ACK):" : "AppCli-Recv(GVCP_DISCOVERY_ACK) not kept:")
                << acam::fieldText(info, acam::kOffModel, 32) << serial << acam::fieldIp(info, acam::kOffIp)
                << acam::fieldIp(info, acam::kOffMask) << "->" << acam::fieldIp(info, acam::kOffRequester);
    } else if (code == acam::kForceIpAck) {
        const QByteArray ack = acam::ackPayload(datagram, acam::kForceIpSize);
        const QString serial = acam::fieldText(ack, acam::kOffForceIpSerial, 32);
        auto it = cameras.find(serial);
        if (it != cameras.end()) {
            for (int off : {acam::kOffRequester, acam::kOffIp, acam::kOffMask, acam::kOffGateway})
                it.value().replace(off, 4, ack.mid(off, 4));
            if (logIt)
                qCInfo(logmanager::peerLog()) << "AppCli-Recv(GVCP_FORCEIP_ACK) found:" << serial << acam::fieldIp(ack, acam::kOffIp)
                        << acam::fieldIp(ack, acam::kOffMask) << "->" << acam::fieldIp(ack, acam::kOffRequester);
        }
    }
    if (logIt) qCInfo(logmanager::peerLog()).noquote() << kSeparator;
}
