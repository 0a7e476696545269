/*
 * Gives the simulator its UDP sockets, the change of an interface address, and big-endian access
 * to datagram fields. IPv4 addresses are passed as numbers in host order and turned to network
 * order only at the socket and ioctl calls. Failures come back as -1 or false.
 * inPrivateNamespace() is a separate check that the caller makes first; the sending and address
 * functions do not consult it.
 */
#include "tools/netcam/udpsim.h"

#include <arpa/inet.h>
#include <cstdlib>
#include <cstring>
#include <net/if.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace udpsim {

// The caller owns the returned descriptor. Port 0 lets the kernel choose a free one, as
// broadcast() does.
int boundSocket(const std::string& ip, int port)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    // Without SO_BROADCAST the kernel refuses to send to a broadcast address.
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = inet_addr(ip.c_str());
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) < 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Waits up to ms milliseconds, 0 meaning just a look. The outputs are written only when it returns
// true.
bool receive(int fd, int ms, std::string* datagram, uint32_t* fromIp, int* fromPort)
{
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0) return false;
    // A longer datagram is cut to 2048 bytes.
    char buf[2048];
    sockaddr_in from{};
    socklen_t len = sizeof from;
    const ssize_t n = ::recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
    if (n < 0) return false;
    datagram->assign(buf, size_t(n));
    *fromIp = ntohl(from.sin_addr.s_addr);
    *fromPort = ntohs(from.sin_port);
    return true;
}

bool broadcast(const std::string& ip, int port, const std::string& datagram)
{
    // Binding to ip makes it the sender's address, so after a move the new address must already be
    // on the interface.
    const int fd = boundSocket(ip, 0);
    if (fd < 0) return false;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(uint16_t(port));
    to.sin_addr.s_addr = INADDR_BROADCAST;
    const ssize_t n = ::sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    ::close(fd);
    return n == ssize_t(datagram.size());
}

uint32_t ipValue(const std::string& dotted) { return ntohl(inet_addr(dotted.c_str())); }

std::string dotted(uint32_t v)
{
    return std::to_string(v >> 24) + "." + std::to_string((v >> 16) & 255) + "." + std::to_string((v >> 8) & 255) +
           "." + std::to_string(v & 255);
}

bool setInterfaceAddress(const std::string& ifname, uint32_t ip, uint32_t mask)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    ifreq r{};
    std::strncpy(r.ifr_name, ifname.c_str(), IFNAMSIZ - 1);
    auto* a = reinterpret_cast<sockaddr_in*>(&r.ifr_addr);
    a->sin_family = AF_INET;
    a->sin_addr.s_addr = htonl(ip);
    bool ok = ::ioctl(fd, SIOCSIFADDR, &r) == 0;
    // The mask goes second because setting an address makes the kernel choose a default mask. If
    // this step fails, the new address stays.
    a->sin_addr.s_addr = htonl(mask);
    ok = ok && ::ioctl(fd, SIOCSIFNETMASK, &r) == 0;
    ::close(fd);
    return ok;
}

// Overwrites four existing bytes and does not grow the string: 0x0A000001 becomes 0A 00 00 01.
void putBe32(std::string& s, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) s[at + size_t(i)] = char((v >> (24 - 8 * i)) & 0xFF);
}

uint32_t getBe32(const std::string& s, size_t at)
{
    uint32_t v = 0;
    // The cast keeps bytes above 0x7F from being sign-extended into the higher ones.
    for (int i = 0; i < 4; ++i) v = (v << 8) | uint8_t(s[at + size_t(i)]);
    return v;
}

uint16_t getBe16(const std::string& s, size_t at) { return uint16_t((uint8_t(s[at]) << 8) | uint8_t(s[at + 1])); }

bool inPrivateNamespace()
{
    // The wrappers record the namespaces they were started from; a simulator started any other way
    // refuses to run.
    char self[256] = {0};
    // readlink() adds no terminator; the zeroed buffer and the spared last byte provide it.
    if (::readlink("/proc/self/ns/net", self, sizeof self - 1) <= 0) return false;
    const char* outer = ::getenv("MOLDEYE_OUTER_NETNS");
    const char* host = ::getenv("MOLDEYE_HOST_NETNS");
    // The outer namespace must be recorded and differ from this one; the host's is compared only
    // if set.
    return ::getenv("MOLDEYE_IN_NETNS") && outer && *outer && std::strcmp(outer, self) != 0 &&
           (!host || std::strcmp(host, self) != 0);
}

} // namespace udpsim
