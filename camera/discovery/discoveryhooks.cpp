#include "camera/discovery/discoveryhooks.h"

#include "camera/discovery/gvcpclient.h"
#include "camera/discovery/udp_acam_client.h"

#include <algorithm>
#include "camera/cameraregistry.h"
#include "camera/subnetfixseam.h"
#include "camera/tav/handlemanager.h"

void installCameraDiscovery()
{
    TavDiscoveryHooks hooks;
    hooks.discover = [] {
        // The client binds the station's discovery port on first use: only when Tav cameras are
        // looked for.
        UDP_ACam_Client* client = UDP_ACam_Client::shared();
        // The station's own cameras keep their addresses where made-up ones claim them too.
        client->preferredSerials = savedCameraNames();
        client->SendDiscover();
        client->SendForceIp();
        QMap<QByteArray, QByteArray> found;
        const QMap<QString, QString> usable = client->usableCameras();
        for (auto it = usable.cbegin(); it != usable.cend(); ++it) found.insert(it.key().toLatin1(), it.value().toLatin1());
        return found;
    };
    hooks.busy = [] { return UDP_ACam_Client::shared()->busy(); };
    hooks.rebootDaemon = [](const QByteArray& serial) {
        UDP_ACam_Client::shared()->SendRebootDaemon(QString::fromLatin1(serial));
    };
    setTavDiscoveryHooks(std::move(hooks));
    // Without any interface (-1) nothing was moved either.
    setSubnetFixer([] { return std::max(0, fixCameraSubnets()); });
}
