#include "camera/discovery/acamprotocol.h"

namespace acam {

namespace {

// A candidate must be a host of the station's subnet: inside it, and neither its network nor its
// broadcast address (a mask that does not end on an octet makes both reachable by the walk).
bool usableHost(const QString& candidate, const QString& stationIp, const QString& netmask)
{
    quint32 c = 0, s = 0, m = 0;
    if (!dottedValue(candidate, &c) || !dottedValue(stationIp, &s) || !dottedValue(netmask, &m)) return false;
    if ((c & m) != (s & m)) return false;
    const quint32 host = c & ~m;
    return host != 0 && host != (~m);
}

// The serials of `cameras` in the plan's order: the preferred ones first, then the rest by serial.
QStringList planOrder(const QMap<QString, QByteArray>& cameras, const QStringList& preferred)
{
    QStringList order;
    for (const QString& serial : preferred)
        if (cameras.contains(serial) && !order.contains(serial)) order.append(serial);
    for (auto it = cameras.constBegin(); it != cameras.constEnd(); ++it)
        if (!order.contains(it.key())) order.append(it.key());
    return order;
}

} // namespace

bool connectableAddress(const QString& ip, const QString& netmask)
{
    quint32 a = 0, m = 0;
    if (!dottedValue(ip, &a)) return false;
    const bool unspecified = a == 0;
    const bool loopback = (a >> 24) == 127;
    const bool multicast = (a >> 28) == 0xE;
    const bool broadcast = a == 0xFFFFFFFFu || (dottedValue(netmask, &m) && ~m >= 3 && (a & ~m) == ~m);
    return !unspecified && !loopback && !multicast && !broadcast;
}

QList<ForceIpTarget> planForceIp(const QMap<QString, QByteArray>& cameras, const InterfaceTable& interfaces,
                                 QStringList* notes, const AddressProbe& isFree, const PlanOptions& options)
{
    auto note = [notes](const QString& line) {
        if (notes) notes->append(line);
    };
    auto unplaced = [&options](const QString& serial) {
        if (options.unplaced) options.unplaced->append(serial);
    };
    // Phase 1: what every camera would have.
    QList<ForceIpTarget> targets;
    for (const QString& serial : planOrder(cameras, options.preferred)) {
        const QByteArray& info = cameras[serial];
        const QString camIp = fieldIp(info, kOffIp);
        const QString camMask = fieldIp(info, kOffMask);
        const QString requester = fieldIp(info, kOffRequester);
        const InterfaceRecord nic = localInterfaceFor(interfaces, requester);
        if (nic.ip.isEmpty()) continue; // answered another station's discovery
        const QString camNet = networkAddress(camIp, camMask);
        const QString stationNet = networkAddress(requester, nic.mask);
        if (camNet.isEmpty() || stationNet.isEmpty()) continue;
        ForceIpTarget t;
        t.stationIp = requester;
        t.serial = serial;
        // A camera's own word about its address is outside input: an address that is no host of
        // the subnet (its network or broadcast address) is no place to leave it.
        if (camNet == stationNet && usableHost(camIp, requester, nic.mask)) {
            t.cameraIp = camIp;
            t.netmask = camMask;
        } else {
            t.cameraIp = requester;
            t.netmask = nic.mask;
        }
        targets.append(t);
    }
    // Phase 2: free addresses for those that collide.
    QStringList used;
    for (const InterfaceRecord& r : interfaces) used.append(r.ip);
    QList<ForceIpTarget> sends;
    int late = 0;  // cameras not moved for want of time
    for (ForceIpTarget t : targets) {
        if (!used.contains(t.cameraIp)) {
            used.append(t.cameraIp);
            continue;
        }
        const QStringList parts = t.cameraIp.split(QLatin1Char('.'));
        if (parts.size() != 4) {
            unplaced(t.serial);
            continue;
        }
        const int n = parts[3].toInt();
        bool found = false, timeUp = false;
        int probes = 0;
        for (int i = 0; i < 250 && !found && probes < kMaxProbesPerCamera; ++i) {
            QString candidate = t.cameraIp;
            if (!replaceLastOctet(candidate, ((n + i) % 253) + 1)) break;
            if (used.contains(candidate) || !usableHost(candidate, t.stationIp, t.netmask)) continue;
            if (isFree) {
                // Each probe waits for an answer: a flood of made-up cameras must not hold the
                // station's start for them.
                if (options.outOfTime && options.outOfTime()) {
                    timeUp = true;
                    break;
                }
                ++probes;
                if (!isFree(candidate, t.stationIp)) {
                    used.append(candidate);
                    continue;
                }
            }
            t.cameraIp = candidate;
            t.gateway = candidate;
            used.append(candidate);
            sends.append(t);
            found = true;
        }
        if (found) continue;
        unplaced(t.serial);
        if (timeUp) ++late;
        else
            note(QStringLiteral("AppCli-ForceIp: no free address for %1 in %2/%3, left out").arg(t.serial, t.stationIp, t.netmask));
    }
    if (late > 0) note(QStringLiteral("AppCli-ForceIp: no time left to find addresses: %1 cameras not moved, left out").arg(late));
    return sends;
}

QMap<QString, QString> usableCameras(const QMap<QString, QByteArray>& cameras, const QList<ForceIpTarget>& sent,
                                     const QStringList& acknowledged, const QStringList& unplaced,
                                     const QStringList& preferred, QStringList* notes)
{
    auto note = [notes](const QString& line) {
        if (notes) notes->append(line);
    };
    QMap<QString, QString> sentTo;  // serial -> the address it was sent
    for (const ForceIpTarget& t : sent) sentTo.insert(t.serial, t.cameraIp);
    QMap<QString, QString> usable, atAddress;  // serial -> address; address -> serial
    for (const QString& serial : planOrder(cameras, preferred)) {
        const QByteArray& info = cameras[serial];
        const QString ip = fieldIp(info, kOffIp);
        if (!connectableAddress(ip, fieldIp(info, kOffMask))) {
            // Wherever it answered from, nothing at such an address is a camera of this station's.
            note(QStringLiteral("AppCli: camera %1 stays at %2, a loopback, multicast or broadcast address: not connected")
                     .arg(serial, ip));
            continue;
        }
        if (sentTo.contains(serial) && !acknowledged.contains(serial)) {
            // Still where it was, which is where another camera is, or outside every subnet.
            note(QStringLiteral("AppCli: camera %1 did not take its new address %2: left out").arg(serial, sentTo.value(serial)));
            continue;
        }
        if (unplaced.contains(serial)) continue;  // the plan said why
        if (atAddress.contains(ip)) {
            note(QStringLiteral("AppCli: camera %1 answers at %2 where camera %3 is: left out").arg(serial, ip, atAddress.value(ip)));
            continue;
        }
        atAddress.insert(ip, serial);
        usable.insert(serial, ip);
    }
    return usable;
}

} // namespace acam
