// A datagram of the UDP text protocol as the receive loop hands it over: at most 2048 bytes,
// zero-padded. Whatever arrives, the parser keeps its promises to the manager: a family that is
// accepted carries exactly the flag lists and fields it needs.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <arpa/inet.h>
#include <string>

#include "remote/oru_protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string buf(2048, '\0');
    std::memcpy(&buf[0], data, size < buf.size() ? size : buf.size());
    sockaddr_in peer;
    std::memset(&peer, 0, sizeof(peer));
    peer.sin_family = AF_INET;
    peer.sin_addr.s_addr = htonl(0x7f000001);
    peer.sin_port = htons(40000);
    const OruMessage m = parseOruMessage(buf, peer);
    if (m.kind == OruKind::OutOfProtocol || m.kind == OruKind::NoNumber) return 0;
    if (m.record.peerAddress != QLatin1String("127.0.0.1") || m.record.peerPort != 40000) abort();
    if (!m.fieldsOk) return 0;
    const bool oneList = m.kind == OruKind::S2c05InputstateReq || m.kind == OruKind::C2s06Outputstate;
    if ((oneList || m.kind == OruKind::A2s07AllstateRsp) && m.record.flags1.size() != 8) abort();
    if (m.kind == OruKind::A2s07AllstateRsp && m.record.flags2.size() != 8) abort();
    for (int f : m.record.flags1 + m.record.flags2)
        if (f != 0 && f != 1) abort();
    if (m.record.cells.size() == 1) abort(); // cells come from more than two items only
    (void)isOruOwnGroupId(m.record.groupId, QStringLiteral("00000000a1b2c3d4"), m.record);
    return 0;
}
