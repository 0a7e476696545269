/*
 * Gives the camera address fix its Linux network access: a broadcast UDP socket pair, an ARP probe
 * and a list of IPv4 interfaces. GvcpSocket sends on one descriptor and receives on the other,
 * both bound to one random port, and 0 marks a descriptor as closed. scanNics supplies the
 * address, MAC and name with which arpProbe asks whether a candidate is in use. Addresses in the
 * records and ARP frames are in network order, the local one given to open in host order.
 */
#include "camera/discovery/nethelpers.h"
#include "net/udp_core.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int broadcastSocket()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    // Linux refuses a send to a broadcast address on a socket without SO_BROADCAST.
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    return fd;
}

bool bindTo(int fd, uint32_t hostOrderIp, int port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(hostOrderIp);
    return ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
}

void closeFd(int& fd)
{
    if (fd > 0) ::close(fd);
    fd = 0;
}

} // namespace

int GvcpSocket::open(uint32_t localHostOrder, int destPort)
{
    close();
    localIp = localHostOrder;
    port = destPort;
    dest = sockaddr_in{};
    dest.sin_family = AF_INET;
    dest.sin_port = htons(uint16_t(destPort));
    dest.sin_addr.s_addr = INADDR_BROADCAST;
    int a = broadcastSocket(), b = broadcastSocket();
    for (int attempt = 0; attempt < 1000 && a > 0 && b > 0;) {
        const int r = RandomUdpPort();
        // A failed bind leaves the socket unbound, so it can be used again for the next port.
        if (!bindTo(a, INADDR_BROADCAST, r)) {
            ++attempt;
            continue;
        }
        // Once bound, a cannot change its port, so when b fails both are replaced before another
        // port is tried.
        if (bindTo(b, localHostOrder, r)) {
            recvFd = a;
            sendFd = b;
            return 1;
        }
        ::close(a);
        ::close(b);
        a = broadcastSocket();
        b = broadcastSocket();
        ++attempt;
    }
    if (a > 0) ::close(a);
    if (b > 0) ::close(b);
    return 1;
}

int GvcpSocket::send(const void* data, int length)
{
    if (sendFd <= 0) return -1;
    return int(::sendto(sendFd, data, size_t(length), 0, reinterpret_cast<const sockaddr*>(&dest), sizeof dest));
}

int GvcpSocket::receive(void* buffer, int capacity, int waitMs)
{
    if (recvFd <= 0) return -1;
    pollfd p{recvFd, POLLIN, 0};
    // A timeout and a poll error both give 0; -1 is kept for a missing socket, so that a caller
    // can tell it from silence.
    if (::poll(&p, 1, waitMs) <= 0) return 0;
    const ssize_t n = ::recv(recvFd, buffer, size_t(capacity), 0);
    return n > 0 ? int(n) : 0;
}

void GvcpSocket::close()
{
    closeFd(sendFd);
    closeFd(recvFd);
}

std::string buildArpRequest(uint32_t candidate, uint32_t ifaceIp, const unsigned char mac[6])
{
    // 60 bytes is the shortest Ethernet frame without its checksum; the ARP fields end before byte
    // 42 and the rest is padding. The target MAC at 32 stays zero, as it is what the request asks
    // for.
    std::string f(60, '\0');
    std::memset(&f[0], 0xFF, 6);
    std::memcpy(&f[6], mac, 6);
    f[12] = 0x08, f[13] = 0x06; // ARP
    f[14] = 0x00, f[15] = 0x01; // Ethernet
    f[16] = 0x08, f[17] = 0x00; // IPv4
    f[18] = 6, f[19] = 4;
    f[20] = 0x00, f[21] = 0x01; // request
    std::memcpy(&f[22], mac, 6);
    std::memcpy(&f[28], &ifaceIp, 4);
    std::memcpy(&f[38], &candidate, 4);
    return f;
}

// Gives 1 when nobody answered in time, 0 when the candidate answered or when sending or waiting
// failed, and -1 when the socket or the interface could not be had. Opening a raw packet socket
// takes CAP_NET_RAW.
int arpProbe(uint32_t candidate, uint32_t ifaceIp, const unsigned char mac[6], const char* ifname, int waitMs)
{
    // A raw packet socket bound by interface index: names of any length work, and only frames of
    // that interface are read.
    const int fd = ::socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(ETH_P_ARP));
    if (fd < 0) return -1;
    sockaddr_ll ll{};
    ll.sll_family = AF_PACKET;
    ll.sll_protocol = htons(ETH_P_ARP);
    ll.sll_ifindex = int(if_nametoindex(ifname));
    if (ll.sll_ifindex == 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&ll), sizeof ll) < 0) {
        ::close(fd);
        return -1;
    }
    const std::string frame = buildArpRequest(candidate, ifaceIp, mac);
    ll.sll_halen = 6;
    std::memset(ll.sll_addr, 0xFF, 6);
    if (::sendto(fd, frame.data(), frame.size(), 0, reinterpret_cast<sockaddr*>(&ll), sizeof ll) != ssize_t(frame.size())) {
        ::close(fd);
        return 0;
    }
    int result = 1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        // Worked out anew on each pass, so that other ARP traffic or a signal cannot stretch the
        // wait beyond waitMs.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) break;
        pollfd p{fd, POLLIN, 0};
        const int n = ::poll(&p, 1, int(left));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            result = 0;
            break;
        }
        if (n == 0) break;
        unsigned char buf[60] = {0};
        const ssize_t got = ::recv(fd, buf, sizeof buf, 0);
        if (got < 0) {
            result = 0;
            break;
        }
        if (got < 42) continue; // too short to hold the fields compared
        // A reply (operation 2) counts only when it is addressed to our MAC, at 32, and names the
        // candidate as its sender, at 28. Other ARP frames are passed over.
        if (buf[20] == 0 && buf[21] == 2 && std::memcmp(buf + 32, mac, 6) == 0 && std::memcmp(buf + 28, &candidate, 4) == 0) {
            result = 0;
            break;
        }
    }
    ::close(fd);
    return result;
}

bool keepNicAddress(const unsigned char a[4])
{
    if (a[0] < 1 || a[0] > 254) return false;
    if (a[0] == 127 && a[1] == 0 && a[2] == 0 && a[3] == 1) return false;
    if (a[0] == 224 && a[1] == 0 && a[2] == 0 && a[3] == 1) return false;
    return true;
}

int scanNics(NicRecord* records)
{
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0 || !list) return 0;
    int count = 0;
    for (ifaddrs* e = list; e && count < kMaxNics; e = e->ifa_next) {
        if (!e->ifa_addr || e->ifa_addr->sa_family != AF_INET || !e->ifa_netmask) continue;
        // The slot is counted only at the end of the pass, so a rejected address is overwritten by
        // the next one, hence the clearing. getifaddrs lists addresses, not interfaces: one with
        // two IPv4 addresses can fill two records.
        NicRecord& r = records[count];
        std::memset(&r, 0, sizeof r);
        std::strncpy(r.name, e->ifa_name, sizeof r.name - 1);
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd >= 0) {
            ifreq q{};
            std::strncpy(q.ifr_name, e->ifa_name, IFNAMSIZ - 1);
            // When this fails the MAC stays zero and the record can still be kept.
            if (::ioctl(fd, SIOCGIFHWADDR, &q) == 0) std::memcpy(r.mac, q.ifr_hwaddr.sa_data, 6);
            ::close(fd);
        }
        std::memcpy(r.addr, &reinterpret_cast<sockaddr_in*>(e->ifa_addr)->sin_addr, 4);
        std::memcpy(r.mask, &reinterpret_cast<sockaddr_in*>(e->ifa_netmask)->sin_addr, 4);
        if (keepNicAddress(r.addr)) ++count;
    }
    ::freeifaddrs(list);
    return count;
}
