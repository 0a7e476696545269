// A datagram on the station's discovery port as the cameras (or anybody on the network) may send
// it: whatever its declared length, the records stay their size, hold only bytes that arrived,
// and every text stays inside its field.
#include "camera/discovery/acamprotocol.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string d(reinterpret_cast<const char*>(data), size);
    uint16_t code = 0;
    if (!acam::readAck(d, &code)) return 0;
    for (int recordSize : {acam::kDeviceInfoSize, acam::kForceIpSize}) {
        const QByteArray r = acam::ackPayload(d, recordSize);
        if (r.size() != recordSize) abort();
        const size_t arrived = size - 8;
        for (int i = int(arrived); i < recordSize; ++i)
            if (r[i] != '\0') abort();
        for (int off : {24, 56, 88, 120, 168})
            if (acam::fieldText(r, off, 32).size() > 32) abort();
        if (acam::fieldIp(r, acam::kOffIp).split('.').size() != 4) abort();
    }
    return 0;
}
