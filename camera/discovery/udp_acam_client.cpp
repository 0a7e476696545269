/*
 * Finds cameras by broadcasting from each station interface, moves them to free addresses and
 * records what they answer. The sends go out through sendFrom(); answers come back through the two
 * AnalysisRecv slots into handle() while a local event loop runs, so the waits are part of the
 * protocol and not mere delays. The expected order is SendDiscover(), which fills the camera map,
 * then SendForceIp(), which plans from that map, then usableCameras(), which judges map and plan
 * together. SendDiscover() and SendForceIp() share one re-entry guard, because code run by those
 * event loops could otherwise clear the map or the plan under them.
 */
#include "camera/discovery/udp_acam_client.h"

#include "app/logmanager.h"
#include "app/reentryguard.h"
#include "camera/discovery/nethelpers.h"

#include <QDateTime>
#include <QElapsedTimer>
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
    // fetch_add returns the count before this client, so the first one sees 0 and listens; a
    // client made while another lives sees 1 or more and does not try the port.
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
    // Runs whether or not the port was bound, and holds the constructor in an event loop for the
    // sends and then shortWaitMs.
    SendTimeSync();
}

UDP_ACam_Client::~UDP_ACam_Client()
{
    // Listening ends before the count drops, so a client made next does not see 0 while this one
    // still listens.
    StopListen();
    gLiveClients.fetch_sub(1);
}

UDP_ACam_Client* UDP_ACam_Client::shared()
{
    // Lives as long as the process: the Tav handle layer keeps using it until exit.
    static UDP_ACam_Client* client = new UDP_ACam_Client;
    return client;
}

// The reply string is thrown away and the wait set to 0: answers are taken by the AnalysisRecv
// slots, not here.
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

// The plan of the last force-IP is dropped together with the map, since it speaks of cameras found
// earlier. Answers are kept from the first send until discovering_ falls; one that comes later is
// not added, so the map stays as returned until the next discovery or a force-IP acknowledgement.
QMap<QString, QByteArray> UDP_ACam_Client::SendDiscover()
{
    const ReentryGuard exchange(exchanging_);
    if (!exchange.entered()) {
        qWarning() << "AppCli-Send(gvcp_cmd_discover) refused: the discovery before still waits for its answers";
        return {};
    }
    cameras.clear();
    sent_.clear();
    acknowledged_.clear();
    unplaced_.clear();
    discovering_ = true;
    // Each send waits a moment in an event loop of its own: the loops walk copies.
    const InterfaceTable nics = interfaces;
    for (const InterfaceRecord& r : nics) {
        qInfo() << "AppCli-Send(gvcp_cmd_discover) by:" << r.ip;
        sendFrom(r.ip, acam::DiscoveryCmd());
    }
    // One wait serves all interfaces, after the last send.
    wait(shortWaitMs);
    discovering_ = false;
    return cameras;
}

void UDP_ACam_Client::SendForceIp()
{
    const ReentryGuard exchange(exchanging_);
    if (!exchange.entered()) {
        qWarning() << "AppCli-Send(gvcp_cmd_forceip) refused: the discovery before still waits for its answers";
        return;
    }
    QStringList notes;
    // An address another host answers on is never handed out: each candidate is probed first.
    const auto isFree = [this](const QString& candidate, const QString& stationIp) {
        NicRecord nics[kMaxNics];
        const int n = scanNics(nics);
        quint32 c = 0, a = 0;
        // An address that cannot be parsed counts as taken.
        if (!acam::dottedValue(candidate, &c) || !acam::dottedValue(stationIp, &a)) return false;
        for (int i = 0; i < n; ++i) {
            quint32 own = 0;
            std::memcpy(&own, nics[i].addr, 4);
            if (own != htonl(a)) continue;
            const int probe = arpProbe(htonl(c), htonl(a), nics[i].mac, nics[i].name, arpWaitMs);
            if (probe == 0) qInfo() << "AppCli-ForceIp: address" << candidate << "answers on" << nics[i].name << ", not handed out";
            // Both 1 (no reply) and -1 (no packet socket) pass as free, so a station that cannot
            // probe still gets a plan. 0 also stands for a request that could not be sent, and
            // then the candidate is passed over.
            return probe != 0;
        }
        return true; // no such interface to probe from (its table came from elsewhere)
    };
    QElapsedTimer planning;
    planning.start();
    acam::PlanOptions options;
    options.preferred = preferredSerials;
    // With the default 100 ms a probe and 1000 ms in all, about ten unanswered probes use up the
    // budget.
    options.outOfTime = [&] { return planning.elapsed() >= planProbeBudgetMs; };
    options.unplaced = &unplaced_;
    unplaced_.clear();
    acknowledged_.clear();
    // Set before the first send, because an acknowledgement may arrive in a send's own event loop
    // and is measured against this list.
    sent_ = acam::planForceIp(cameras, interfaces, &notes, isFree, options);
    for (const QString& n : notes) qWarning().noquote() << n;
    if (sent_.isEmpty()) return;
    const QList<acam::ForceIpTarget> targets = sent_;
    for (const acam::ForceIpTarget& t : targets) {
        qInfo() << "AppCli-Send(gvcp_cmd_forceip) by:" << t.stationIp;
        sendFrom(t.stationIp, acam::ForceIpCmd(t.cameraIp, t.netmask, t.gateway, t.serial));
    }
    // Over as soon as every camera told acknowledged its new address.
    if (allAcknowledged()) return;
    QEventLoop loop;
    // From here handle() can end the loop early. Acknowledgements that came during the sends found
    // no loop to end, which is why they are checked for above; otherwise the full forceIpWaitMs
    // would pass for nothing.
    ackWait_ = &loop;
    QTimer::singleShot(forceIpWaitMs, &loop, &QEventLoop::quit);
    loop.exec();
    // The loop is a local: a late acknowledgement must find null here and not a pointer to a loop
    // that is gone.
    ackWait_ = nullptr;
}

// True for an empty plan. A planned serial that is missing from the camera map cannot be
// acknowledged, as handle() looks it up there first.
bool UDP_ACam_Client::allAcknowledged() const
{
    for (const acam::ForceIpTarget& t : sent_)
        if (!acknowledged_.contains(t.serial)) return false;
    return true;
}

QMap<QString, QString> UDP_ACam_Client::usableCameras()
{
    QStringList notes;
    const QMap<QString, QString> usable = acam::usableCameras(cameras, sent_, acknowledged_, unplaced_, preferredSerials, &notes);
    // A flood of made-up cameras may fill the map: a few lines say what was left out, and how much.
    constexpr int kShown = 5;
    for (int i = 0; i < notes.size() && i < kShown; ++i) qCInfo(logmanager::peerLog()).noquote() << notes.at(i);
    // With 12 notes, five are written and this line reports the other 7.
    if (notes.size() > kShown) qCInfo(logmanager::peerLog()) << "AppCli:" << notes.size() - kShown << "more cameras left out";
    QStringList kept;
    for (auto it = usable.cbegin(); it != usable.cend(); ++it) kept << it.key() + QLatin1Char(' ') + it.value();
    qInfo().noquote() << "AppCli: cameras to open:" << (kept.isEmpty() ? QStringLiteral("none") : kept.join(QStringLiteral(", ")));
    return usable;
}

// Takes no part in the re-entry guard, as it touches neither the camera map nor the plan.
void UDP_ACam_Client::SendTimeSync()
{
    const InterfaceTable nics = interfaces;
    for (const InterfaceRecord& r : nics) {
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
    // The serial serves to pick the interface on the camera's subnet; the command itself is built
    // without it and sendFrom() broadcasts it. No matching interface means nothing is sent.
    const QString local = localIpForPeer(interfaces, acam::fieldIp(it.value(), acam::kOffIp));
    if (local.isEmpty()) return;
    qInfo() << "AppCli-Send(gvcp_cmd_rebootdaemon) by:" << local;
    sendFrom(local, acam::RebootDaemonCmd());
    wait(shortWaitMs);
}

void UDP_ACam_Client::AnalysisRecvDatagram(sockaddr_in from, std::string recvbuf, int length)
{
    // The buffer may be longer than the datagram, so it is cut to the received length; a length
    // that is negative or beyond the buffer drops the datagram.
    if (length < 0 || size_t(length) > recvbuf.size()) return;
    recvbuf.resize(size_t(length));
    handle(recvbuf, ntohl(from.sin_addr.s_addr));
}

void UDP_ACam_Client::AnalysisRecvMessage(sockaddr_in from, std::string datagram)
{
    handle(datagram, ntohl(from.sin_addr.s_addr));
}

void UDP_ACam_Client::discoveryAck(const std::string& datagram, quint32 fromIp, bool logIt)
{
    const QByteArray info = acam::ackPayload(datagram, acam::kDeviceInfoSize);
    const QString serial = acam::fieldText(info, acam::kOffSerial, 32);
    const QString ip = acam::fieldIp(info, acam::kOffIp);
    quint32 named = 0;
    // A camera answers from the address it names; an answer from anywhere else is somebody
    // speaking for it, and nothing the station could rely on.
    const bool own = acam::dottedValue(ip, &named) && named == fromIp;
    // Counts the kept cameras that name the same address. With 8 of them there, a ninth unknown
    // serial is turned away, while a serial already in the map still gets its entry renewed.
    int atAddress = 0;
    for (const QByteArray& other : qAsConst(cameras))
        if (acam::fieldIp(other, acam::kOffIp) == ip) ++atAddress;
    // Only answers to our own discovery, and no more cameras than a station's network holds.
    const bool room = cameras.contains(serial) || preferredSerials.contains(serial) ||
                      (cameras.size() < kMaxCameras && atAddress < kMaxSerialsPerAddress);
    const bool keep = discovering_ && own && room;
    if (keep) cameras.insert(serial, info);
    if (!logIt) return;
    const char* what = keep ? "AppCli-Recv(GVCP_DISCOVERY_ACK):"
                       : !own ? "AppCli-Recv(GVCP_DISCOVERY_ACK) not from the address it names, not kept:"
                              : "AppCli-Recv(GVCP_DISCOVERY_ACK) not kept:";
    qCInfo(logmanager::peerLog()) << what << acam::fieldText(info, acam::kOffModel, 32) << serial << ip
                                  << acam::fieldIp(info, acam::kOffMask) << "->" << acam::fieldIp(info, acam::kOffRequester);
}

void UDP_ACam_Client::handle(const std::string& datagram, quint32 fromIp)
{
    uint16_t code = 0;
    if (!acam::readAck(datagram, &code)) return;
    qint64 skipped = 0;
    // The budget limits log lines alone: an acknowledgement past it is still handled in full.
    const bool logIt = ackLog.take(QDateTime::currentMSecsSinceEpoch(), &skipped);
    if (skipped > 0) qCInfo(logmanager::peerLog()) << "AppCli-Recv:" << skipped << "acknowledgements not logged";
    if (code == acam::kDiscoveryAck) {
        discoveryAck(datagram, fromIp, logIt);
    } else if (code == acam::kForceIpAck) {
        const QByteArray ack = acam::ackPayload(datagram, acam::kForceIpSize);
        const QString serial = acam::fieldText(ack, acam::kOffForceIpSerial, 32);
        auto it = cameras.find(serial);
        if (it != cameras.end()) {
            // The acknowledgement and the stored device info have these four fields at the same
            // offsets, so each is copied across in place. Later address lookups in the map then
            // see the new address without another discovery.
            for (int off : {acam::kOffRequester, acam::kOffIp, acam::kOffMask, acam::kOffGateway})
                it.value().replace(off, 4, ack.mid(off, 4));
            // A repeated acknowledgement must not add the serial twice.
            if (!acknowledged_.contains(serial)) acknowledged_.append(serial);
            if (logIt)
                qCInfo(logmanager::peerLog()) << "AppCli-Recv(GVCP_FORCEIP_ACK) found:" << serial << acam::fieldIp(ack, acam::kOffIp)
                        << acam::fieldIp(ack, acam::kOffMask) << "->" << acam::fieldIp(ack, acam::kOffRequester);
            if (ackWait_ && allAcknowledged()) ackWait_->quit();
        }
    }
    if (logIt) qCInfo(logmanager::peerLog()).noquote() << kSeparator;
}
