// What the station reads about its network cards from outside: the card script's JSON files, and
// the texts of ifconfig, /proc/net/dev and "iwlist ... | grep ESSID". The first byte picks the
// reader; whatever comes, each gives plain values back (no crash, no hang, no empty ESSID).
#include <cstdint>
#include <cstdlib>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "remote/netcardtext.h"
#include "remote/networkmanager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    const QByteArray input(reinterpret_cast<const char*>(data + 1), static_cast<int>(size - 1));
    switch (data[0] % 4) {
    case 0: {
        const QJsonValue list = QJsonDocument::fromJson(input).object().value(QStringLiteral("netcard_info"));
        for (const QJsonValue& v : list.toArray()) {
            const NetCardInfo c = NetworkManager::cardFromJson(v.toObject());
            if (!c.iswifi && (!c.use || !c.hotname.isEmpty() || !c.passwd.isEmpty())) abort();
        }
        break;
    }
    case 1:
        for (const IfconfigUp& up : parseIfconfigUp(input))
            if (up.name.isEmpty()) abort();
        break;
    case 2:
        for (const auto& c : parseNetDevCounters(input)) {
            if (c.first.isEmpty()) abort();
            NetworkManager::rateText(float(c.second) / 2.5f);
        }
        NetworkManager::presentInterfaces(input);
        break;
    default:
        for (const QString& e : NetworkManager::parseEssids(input))
            if (e.isEmpty()) abort();
        break;
    }
    return 0;
}
