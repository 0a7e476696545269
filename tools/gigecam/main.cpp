// gigecam: a simulated GigE Vision camera for the rig's peer namespaces. It answers a GVCP
// discovery with a standard acknowledgement broadcast to the asker's port and the vendor set-IP
// command 0xF008 with 0xF009, checks every byte of that command, and reports on standard error.
//
//   gigecam --bind IP --ip IP --mask MASK [--mac N] [--info TEXT] [--no-ack]
#include "tools/netcam/udpsim.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void say(const std::string& line)
{
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

std::string ackHeader(uint16_t code, uint16_t length, uint16_t id)
{
    // Bytes 0 and 1 stay zero; the three fields follow with the high byte first. Code 0x0003 with
    // length 248 gives 00 03 00 F8.
    std::string h(8, '\0');
    h[2] = char(code >> 8), h[3] = char(code & 255), h[4] = char(length >> 8), h[5] = char(length & 255);
    h[6] = char(id >> 8), h[7] = char(id & 255);
    return h;
}

} // namespace

int main(int argc, char** argv)
{
    std::string bind, ip, mask = "255.255.255.0", info = "F622-SIM";
    unsigned char mac[6] = {0x02, 0x47, 0x69, 0x47, 0x45, 0x01};
    bool ack = true;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // An option at the very end gets an empty value; for --bind and --ip this is refused
        // below.
        const char* v = i + 1 < argc ? argv[i + 1] : "";
        // The comma keeps both the assignment and the step over the value under the one if.
        if (a == "--bind") bind = v, ++i;
        else if (a == "--ip") ip = v, ++i;
        else if (a == "--mask") mask = v, ++i;
        else if (a == "--info") info = v, ++i;
        else if (a == "--mac") mac[5] = static_cast<unsigned char>(std::atoi(v)), ++i;
        else if (a == "--no-ack") ack = false;
    }
    // Checked before a socket is opened, so nothing can be broadcast outside the namespaces.
    if (!udpsim::inPrivateNamespace()) {
        say("gigecam broadcasts: it runs only inside the test rig's namespaces");
        return 2;
    }
    // Bound to every address so that broadcast commands arrive; the --bind address is only used
    // for the replies.
    const int fd = udpsim::boundSocket("0.0.0.0", 3956);
    if (fd < 0 || bind.empty() || ip.empty()) {
        say("gigecam: cannot start");
        return 1;
    }
    say("gigecam ready " + ip);
    for (;;) {
        std::string d;
        uint32_t from = 0;
        int port = 0;
        if (!udpsim::receive(fd, 1000, &d, &from, &port)) continue;
        // The length check also covers the header reads at offsets 2, 4 and 6.
        if (d.size() < 8 || uint8_t(d[0]) != 0x42) {
            say("bad header");
            continue;
        }
        const uint16_t cmd = udpsim::getBe16(d, 2), len = udpsim::getBe16(d, 4), id = udpsim::getBe16(d, 6);
        if (cmd == 0x0002) {
            if (d.size() != 8 || uint8_t(d[1]) != 0x11 || len != 0 || id == 0) {
                say("bad discovery");
                continue;
            }
            say("discovery from " + udpsim::dotted(from) + " port " + std::to_string(port));
            std::string p(248, '\0');
            // Offsets here count from behind the 8-byte header, so the address at 36 is byte 44 of
            // the datagram.
            std::memcpy(&p[10], mac, 6);
            udpsim::putBe32(p, 36, udpsim::ipValue(ip));
            udpsim::putBe32(p, 52, udpsim::ipValue(mask));
            // At most 47 characters are copied, so a long text ends before byte 215, which stays
            // zero.
            std::memcpy(&p[168], info.data(), std::min<size_t>(info.size(), 47));
            udpsim::broadcast(bind, port, ackHeader(0x0003, 248, id) + p);
        } else if (cmd == 0xF008) {
            const std::string p = d.substr(8);
            std::string why;
            // The size comes first because the later tests index into the payload: 64 bytes are
            // the 8 of the header plus 56. Only the first mismatch is reported.
            if (d.size() != 64 || len != 56) why = "size";
            else if (uint8_t(d[1]) != 0x11) why = "flags";
            else if (std::memcmp(p.data(), mac, 6) != 0) why = "mac";
            else if (udpsim::getBe32(p, 14) != 0) why = "gateway";
            else if (p[18] != 0 || p[19] != 1) why = "bytes 18 and 19";
            else if (p.find_first_not_of('\0', 20) != std::string::npos) why = "padding";
            if (!why.empty()) {
                say("bad set-ip " + why);
                continue;
            }
            const std::string newIp = udpsim::dotted(udpsim::getBe32(p, 6));
            say("forceip " + newIp + " " + udpsim::dotted(udpsim::getBe32(p, 10)) + " id " + std::to_string(id));
            // With --no-ack the command is checked and reported but not carried out: later
            // discoveries still show the old address.
            if (ack) {
                ip = newIp;
                udpsim::broadcast(bind, port, ackHeader(0xF009, 0, id));
            }
        } else {
            say("unknown command " + std::to_string(cmd));
        }
    }
}
