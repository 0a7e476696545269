#pragma once
// Plain-socket pieces of the simulated cameras' UDP sides (the Tav camera's discovery protocol and
// the GigE Vision camera): they run in a peer network namespace of the test rig and talk to the
// station only by broadcast, as the real cameras do.
#include <cstdint>
#include <string>

namespace udpsim {

// A UDP socket with SO_BROADCAST bound to ip:port ("0.0.0.0" any, port 0 the kernel's choice);
// -1 when that fails.
int boundSocket(const std::string& ip, int port);
// Waits up to ms for one datagram; its bytes, sender address and port. False on time-out.
bool receive(int fd, int ms, std::string* datagram, uint32_t* fromIp, int* fromPort);
// One datagram from a socket bound to `ip` to 255.255.255.255:port.
bool broadcast(const std::string& ip, int port, const std::string& datagram);
// Host-order value of a dotted text and back.
uint32_t ipValue(const std::string& dotted);
std::string dotted(uint32_t value);
// Sets address and netmask of `ifname` in this namespace (the camera takes its new address).
bool setInterfaceAddress(const std::string& ifname, uint32_t ip, uint32_t mask);
void putBe32(std::string& s, size_t at, uint32_t v);
uint32_t getBe32(const std::string& s, size_t at);
uint16_t getBe16(const std::string& s, size_t at);
// True only when this process's network namespace is not the one of the host's init (a camera
// simulator that broadcasts must never run on a real network).
bool inPrivateNamespace();

} // namespace udpsim
