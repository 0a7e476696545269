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

} // namespace

QList<ForceIpTarget> planForceIp(const QMap<QString, QByteArray>& cameras, const InterfaceTable& interfaces,
                                 QStringList* notes, const AddressProbe& isFree)
{
    auto note = [notes](const QString& line) {
        if (notes) notes->append(line);
    };
    // Phase 1: what every camera would have.
    QList<ForceIpTarget> targets;
    for (auto it = cameras.constBegin(); it != cameras.constEnd(); ++it) {
        const QByteArray& info = it.value();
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
        t.serial = it.key();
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
    for (ForceIpTarget t : targets) {
        if (!used.contains(t.cameraIp)) {
            used.append(t.cameraIp);
            continue;
        }
        const QStringList parts = t.cameraIp.split(QLatin1Char('.'));
        if (parts.size() != 4) continue;
        const int n = parts[3].toInt();
        bool found = false;
        int probes = 0;
        for (int i = 0; i < 250 && !found && probes < kMaxProbesPerCamera; ++i) {
            QString candidate = t.cameraIp;
            if (!replaceLastOctet(candidate, ((n + i) % 253) + 1)) break;
            if (used.contains(candidate) || !usableHost(candidate, t.stationIp, t.netmask)) continue;
            if (isFree) {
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
        if (!found)
            note(QStringLiteral("AppCli-ForceIp: no free address for %1 in %2/%3, left as it is")
                     .arg(t.serial, t.stationIp, t.netmask));
    }
    return sends;
}

} // namespace acam
