#include "camera/discovery/discoveryhooks.h"

#include "camera/discovery/gvcpclient.h"
#include "camera/discovery/udp_acam_client.h"

#include <algorithm>
#include "camera/subnetfixseam.h"
#include "camera/tav/handlemanager.h"

void installCameraDiscovery()
{
    TavDiscoveryHooks hooks;
    hooks.discover = [] {
        // The client binds the station's discovery port on first use: only when Tav cameras are
        // looked for.
        UDP_ACam_Client* client = UDP_ACam_Client::shared();
        client->SendDiscover();
        client->SendForceIp();
        QMap<QByteArray, QByteArray> found;
        for (auto it = client->cameras.cbegin(); it != client->cameras.cend(); ++it)
            found.insert(it.key().toLatin1(), acam::fieldIp(it.value(), acam::kOffIp).toLatin1());
        return found;
    };
    hooks.rebootDaemon = [](const QByteArray& serial) {
        UDP_ACam_Client::shared()->SendRebootDaemon(QString::fromLatin1(serial));
    };
    setTavDiscoveryHooks(std::move(hooks));
    // Without any interface (-1) nothing was moved either.
    setSubnetFixer([] { return std::max(0, fixCameraSubnets()); });
}
