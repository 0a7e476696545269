/*
 * Receives the datagrams of the ORU exchange, sorts them by kind, reports them as signals and
 * answers the requests that need a reply. AnalysisRecvMessage runs on the receive thread; answers
 * are handed to the manager's own thread through a bounded queue and leave through sockets kept
 * per local address. Because of the two threads, the own record, the socket map and the instance
 * pointer each have a mutex, and log lines a peer can provoke are limited in rate. Discovery
 * broadcasts and the test requests take a separate path through SendAndWait.
 */
#include "remote/oru_interaction_manager.h"

#include "app/logmanager.h"

#include <QDateTime>
#include <QDebug>
#include <QHostAddress>
#include <QMutexLocker>
#include <QThread>

#include <arpa/inet.h>

namespace {

// Guards gInstance. It is not recursive, so it must not be held while a manager is constructed or
// destroyed, as both lock it.
QMutex gInstanceMutex;
// Set by the first manager constructed and cleared by that same one's destructor; later managers
// work without being registered.
ORU_Interaction_Manager* gInstance = nullptr;

// The A;22 test request's four cell lists (address, two pairs, cells).
const char kTestCellLists[] = ";(0;0);(0;0);(1;1;2;2)>";
// The A;2 test request's group id and address.
const char kTestGroupId[] = "0016d3cca427";
const char kTestGroupAddress[] = "192.168.1.201";

// A datagram to an address text that does not parse would go to 255.255.255.255.
bool isUnicastAddress(const QString& ip)
{
    // Refuses empty or unreadable text, IPv6 and the all-ones broadcast. The check comes first
    // because inet_addr reports a text it cannot read as that same all-ones value.
    QHostAddress a;
    return a.setAddress(ip) && a.protocol() == QAbstractSocket::IPv4Protocol && a != QHostAddress::Broadcast;
}

} // namespace

ORU_Interaction_Manager::ORU_Interaction_Manager() : UDP_Core(nullptr)
{
    directDispatch = true;
    qDebug() << "start ORU_Interaction_Manager working" << QThread::currentThreadId();
    // Signals carrying this struct can cross threads, and Qt can queue an argument only when its
    // type is registered.
    qRegisterMetaType<ORU_Procotol_Struct>("ORU_Procotol_Struct");
    QMutexLocker lock(&gInstanceMutex);
    if (!gInstance) gInstance = this;
}

ORU_Interaction_Manager::~ORU_Interaction_Manager()
{
    // The hook runs on the receive thread: stop it before this object goes away.
    StopListen();
    QMutexLocker lock(&gInstanceMutex);
    // Only the registered manager clears the pointer, so destroying a second one leaves instance()
    // intact.
    if (gInstance == this) gInstance = nullptr;
}

// The inner block releases the mutex before the constructor runs, which locks it again; holding it
// here would deadlock. The new manager belongs to the calling thread, and that is the thread on
// which runOnOwnThread later sends answers.
ORU_Interaction_Manager* ORU_Interaction_Manager::instance()
{
    {
        QMutexLocker lock(&gInstanceMutex);
        if (gInstance) return gInstance;
    }
    return new ORU_Interaction_Manager(); // registers itself
}

// Returns a copy taken under the lock, so the reader never sees a record half replaced by
// setOwnRecord on another thread.
ORU_Procotol_Struct ORU_Interaction_Manager::ownRecord() const
{
    QMutexLocker lock(&ownMutex);
    return own;
}

void ORU_Interaction_Manager::setOwnRecord(const ORU_Procotol_Struct& record)
{
    QMutexLocker lock(&ownMutex);
    own = record;
}

// Called from the receive thread for each message with a group check, hence the lock around the
// comparison with the own record.
bool ORU_Interaction_Manager::isOwnGroupId(const QString& id) const
{
    QMutexLocker lock(&ownMutex);
    return isOruOwnGroupId(id, machineId, own);
}

void ORU_Interaction_Manager::runOnOwnThread(AnswerSlot slot, const ORU_Procotol_Struct& msg)
{
    // On the manager's own thread the slot runs at once and bypasses both the queue and its limit.
    if (QThread::currentThread() == thread()) {
        (this->*slot)(msg);
        return;
    }
    // A steady stream of requests must not pile up answers faster than the thread sends them:
    // the queue is bounded, and what does not fit is dropped with one line a second.
    if (pendingAnswers.fetch_add(1) >= kMaxPendingAnswers) {
        --pendingAnswers;
        qint64 skipped = 0;
        if (dropLog.take(QDateTime::currentMSecsSinceEpoch(), &skipped))
            qCWarning(logmanager::peerLog()).noquote() << QStringLiteral("ORU: %1 answers pending, request from %2 dropped (%3 more dropped before)")
                                        .arg(kMaxPendingAnswers)
                                        .arg(msg.peerAddress)
                                        .arg(skipped);
        return;
    }
    // The lambda holds its own copy of the message, since the caller's reference is gone by the
    // time it runs. With `this` as context, Qt discards the call if the manager is destroyed
    // first.
    QMetaObject::invokeMethod(
        this,
        [this, slot, msg] {
            // Given back before the slot runs, so the limit counts answers still waiting and not
            // the one being sent.
            --pendingAnswers;
            (this->*slot)(msg);
        },
        Qt::QueuedConnection);
}

// Returns whether the caller may write its own line. Callers ask only when they have something to
// refuse, since each call counts against the limit.
bool ORU_Interaction_Manager::mayComplain()
{
    // Anyone on the network can send a datagram the manager has to refuse, as often as they like:
    // its complaints are peers' lines, a few a second, and what is left out is counted.
    qint64 skipped = 0;
    const bool take = complaintLog.take(QDateTime::currentMSecsSinceEpoch(), &skipped);
    if (skipped > 0) qCWarning(logmanager::peerLog()) << "AnalysisRecvMessage:" << skipped << "refused datagrams not logged";
    return take;
}

// The checks run from coarse to fine: protocol, number, known kind, group id, fields. What passes
// them is reported as a signal, answered, or both. Signals are emitted on the receive thread, so a
// directly connected slot runs there as well.
void ORU_Interaction_Manager::AnalysisRecvMessage(sockaddr_in saclient, std::string recvbuf)
{
    const OruMessage m = parseOruMessage(recvbuf, saclient);
    if (m.kind == OruKind::OutOfProtocol) {
        if (mayComplain()) qCWarning(logmanager::peerLog()) << "AnalysisRecvMessage: recv error, out of protocol";
        return;
    }
    if (m.kind == OruKind::NoNumber) {
        if (mayComplain()) qCWarning(logmanager::peerLog()).noquote() << QStringLiteral("AnalysisRecvMessage: 未找到定义的数据包序号");
        return;
    }
    // A well-formed message of a kind not handled here is dropped without a log line.
    if (m.kind == OruKind::Unknown) return;
    // groupCheck doubles as the switch and as the name for the log: null means this kind carries
    // no group to compare. The test stands before fieldsOk, so a message for another group is
    // logged as such even when its fields are bad.
    if (m.groupCheck && !isOwnGroupId(m.record.groupId)) {
        if (mayComplain())
            qCInfo(logmanager::peerLog()).noquote() << QStringLiteral("%1: no found procotols group id").arg(QLatin1String(m.groupCheck));
        return;
    }
    if (!m.fieldsOk) return;
    const ORU_Procotol_Struct& r = m.record;
    // Where a request has both, the signal is emitted before the answer is queued, so directly
    // connected receivers have seen the request before the OK goes out.
    switch (m.kind) {
    case OruKind::A2s01Discover: emit sig_do_req_a2s01_discover(r); break;
    case OruKind::A2s02Modifycells:
        emit sig_do_req_a2s02_modifycells(r);
        runOnOwnThread(&ORU_Interaction_Manager::do_req_a2s02_modifycells, r);
        break;
    // A heartbeat request is answered without a signal; no other part of the program is told about
    // it from here.
    case OruKind::S2c03HeartbeatReq: runOnOwnThread(&ORU_Interaction_Manager::do_req_s2c03_heartbeat, r); break;
    case OruKind::S2c03HeartbeatRsp: emit sig_do_rsp_s2c03_heartbeat(r); break;
    case OruKind::S2c04NeedrepairReq: emit sig_do_req_s2c04_needrepair(r); break;
    case OruKind::S2c04NeedrepairRsp: emit sig_do_rsp_s2c04_needrepair(r); break;
    case OruKind::S2c05InputstateReq:
        emit sig_do_req_s2c05_inputstate(r);
        runOnOwnThread(&ORU_Interaction_Manager::do_req_s2c05_inputstate, r);
        break;
    // Passes on the message text without its brackets, not the parsed record; the A;7 response
    // below does both.
    case OruKind::S2c05InputstateRsp: emit sig_sync_send_core(m.unbracketed); break;
    case OruKind::C2s06Outputstate:
        emit sig_do_req_c2s06_outputstate(r);
        runOnOwnThread(&ORU_Interaction_Manager::do_req_c2s06_outputstate, r);
        break;
    case OruKind::A2s07AllstateReq: emit sig_do_req_a2s07_allstate(r); break;
    case OruKind::A2s07AllstateRsp:
        emit sig_sync_send_core(m.unbracketed);
        emit sig_do_rsp_a2s07_allstate(r);
        break;
    case OruKind::A2c21Discover: emit sig_do_req_a2c21_discover(r); break;
    case OruKind::A2c22Modifycells:
        emit sig_do_req_a2c22_modifycells(r);
        runOnOwnThread(&ORU_Interaction_Manager::do_req_a2c22_modifycells, r);
        break;
    default: break;
    }
}

// The callers take a result of 0 as success. The reply text is collected only because SendAndWait
// wants a place for it, and is dropped.
int ORU_Interaction_Manager::sendAndWait(const QString& destIp, int port, const std::string& data)
{
    UdpEndpoint settings;
    settings.destIp = destIp.toStdString();
    settings.port = port;
    // A peer in none of our subnets (routed) is still answered, from whatever address the kernel picks.
    const QString local = localIpForPeer(*this, destIp);
    settings.localIp = local.isEmpty() ? std::string("0.0.0.0") : local.toStdString();
    settings.waitMs = 100;
    settings.resendMs = 0;
    std::string reply;
    return SendAndWait(settings, data, &reply);
}

// Sends head + ownId + tail as one datagram: "<S;2;", an id of ID and ";OK>" become "<S;2;ID;OK>".
// The destination port is the fixed one passed in, not the port the request came from.
void ORU_Interaction_Manager::answer(const ORU_Procotol_Struct& msg, int port, const QString& head, const QString& tail,
                                     const QString& ownId)
{
    if (!isUnicastAddress(msg.peerAddress)) return;
    // A peer in none of our subnets (routed) is still answered, from whatever address the kernel picks.
    QString local = localIpForPeer(*this, msg.peerAddress);
    if (local.isEmpty()) local = QStringLiteral("0.0.0.0");
    // Held until the datagram is sent, because the destination is stored in the shared socket
    // entry: a second answer in between could redirect this one.
    QMutexLocker lock(&answerMutex);
    auto it = answerSockets.find(local);
    if (it == answerSockets.end()) {
        UdpEndpoint settings;
        settings.localIp = local.toStdString();
        // Opened once per local address and then reused, so frequent requests do not open a socket
        // each.
        it = answerSockets.emplace(local, OpenUdpSocket(settings)).first;
    }
    UdpEndpoint& socket = it->second;
    if (socket.socketFd <= 0) {
        answerSockets.erase(it); // tried again with the next answer
        return;
    }
    // One socket serves every peer reached from this local address, so the destination is rebuilt
    // for each answer.
    socket.destAddr = sockaddr_in{};
    socket.destAddr.sin_family = AF_INET;
    // inet_addr already returns network byte order; the port below still has to be converted.
    socket.destAddr.sin_addr.s_addr = inet_addr(msg.peerAddress.toLatin1().constData());
    socket.destAddr.sin_port = htons(static_cast<uint16_t>(port));
    SendDatagram(socket, (head + ownId + tail).toStdString());
}

// Only acknowledges the request. The change itself is left to the receivers of the signal emitted
// before it, and the OK does not wait for their result.
void ORU_Interaction_Manager::do_req_a2s02_modifycells(ORU_Procotol_Struct msg)
{
    answer(msg, kOruPortA, QStringLiteral("<S;2;"), QStringLiteral(";OK>"), machineId);
}

// The one answer without an OK part: the tail only closes the bracket, giving "<C;3;ID>".
void ORU_Interaction_Manager::do_req_s2c03_heartbeat(ORU_Procotol_Struct msg)
{
    answer(msg, kOruPortS, QStringLiteral("<C;3;"), QStringLiteral(">"), machineId);
}

void ORU_Interaction_Manager::do_req_s2c05_inputstate(ORU_Procotol_Struct msg)
{
    answer(msg, kOruPortS, QStringLiteral("<C;5;"), QStringLiteral(";OK>"), machineId);
}

void ORU_Interaction_Manager::do_req_c2s06_outputstate(ORU_Procotol_Struct msg)
{
    answer(msg, kOruPortC, QStringLiteral("<S;6;"), QStringLiteral(";OK>"), instance()->machineId);
}

void ORU_Interaction_Manager::do_req_a2c22_modifycells(ORU_Procotol_Struct msg)
{
    answer(msg, kOruPortA, QStringLiteral("<C;22;"), QStringLiteral(";OK>"), machineId);
}

// Sends the same request from each interface in turn, so peers on all connected networks are
// reached. An interface that cannot be used is skipped and the rest still get their turn.
void ORU_Interaction_Manager::sendDiscover(const std::string& data, int port, bool warnWithoutAddress)
{
    for (const InterfaceRecord& itf : interfaces) {
        if (itf.ip.isEmpty()) {
            if (warnWithoutAddress) qWarning() << "smartcamera_send_a2s01_discover: LocalIp Empty";
            continue;
        }
        // A mask that does not combine with the address gives no broadcast address; sending
        // anyway would reach every network as 255.255.255.255.
        QString broadcast = networkAddress(itf.ip, itf.mask);
        if (!replaceLastOctet(broadcast, 255)) continue;
        UdpEndpoint settings;
        settings.destIp = broadcast.toStdString();
        settings.port = port;
        // Sending from the interface's own address gives peers on that network an address they can
        // answer.
        settings.localIp = itf.ip.toStdString();
        settings.waitMs = 100;
        settings.resendMs = 0;
        std::string reply;
        SendAndWait(settings, data, &reply);
    }
}

void ORU_Interaction_Manager::smartcamera_send_a2s01_discover() { sendDiscover("<A;1>", kOruPortS, true); }

// Differs from the A;1 discovery in port and text, and skips interfaces without an address
// silently.
void ORU_Interaction_Manager::smartcamera_send_a2c21_discover() { sendDiscover("<A;21>", kOruPortC, false); }

bool ORU_Interaction_Manager::test_send_a2c22_modifycells()
{
    if (!isUnicastAddress(testPeerAddress)) return false;
    const QString local = localIpForPeer(*this, testPeerAddress);
    // Both values go in with one arg call, so a percent sign in the id is not taken for a
    // placeholder. The result has the form "<A;22;ID;(LOCAL);(0;0);(0;0);(1;1;2;2)>".
    const QString data = QStringLiteral("<A;22;%1;(%2)").arg(machineId, local) + QLatin1String(kTestCellLists);
    return sendAndWait(testPeerAddress, kOruPortC, data.toStdString()) == 0;
}

bool ORU_Interaction_Manager::test_send_a2s07_allstate()
{
    // The peer comes from the own record, so this test returns false until setOwnRecord has stored
    // an IPv4 address in text3.
    const QString peer = ownRecord().text3;
    // Nothing fills the own record by itself: an empty peer must not become a broadcast.
    if (!isUnicastAddress(peer)) return false;
    return sendAndWait(peer, kOruPortS, "<A;7>") == 0;
}

// Uses the fixed test group id and address, unlike the A;22 test, which sends the manager's own id
// and local address.
bool ORU_Interaction_Manager::test_send_a2s02_modifycells()
{
    if (!isUnicastAddress(testPeerAddress)) return false;
    const QString data = QStringLiteral("<A;2;%1;%2;255.255.255.0>").arg(QLatin1String(kTestGroupId), QLatin1String(kTestGroupAddress));
    return sendAndWait(testPeerAddress, kOruPortS, data.toStdString()) == 0;
}
