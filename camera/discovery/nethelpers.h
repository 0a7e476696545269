#pragma once
// Plain-socket helpers under the GigE Vision subnet fix: a socket pair that broadcasts from one
// interface and hears broadcast answers on its port, an ARP probe that tells whether an address is
// taken, and the list of the station's IPv4 interfaces.
#include <cstdint>
#include <netinet/in.h>
#include <string>

struct NicRecord {
    char name[256];
    unsigned char mac[6];  // zero when the interface has none
    unsigned char addr[4]; // first octet first
    unsigned char mask[4];
};
constexpr int kMaxNics = 32;

struct GvcpSocket {
    int sendFd = 0; // 0: none
    int recvFd = 0;
    sockaddr_in dest{};
    uint32_t localIp = 0; // host order
    int port = 0;

    // Binds the pair (receive socket on 255.255.255.255:p, send socket on the local address:p, one
    // port p for both) and sets the destination 255.255.255.255:port. Always 1; without a pair
    // after 1000 attempts both descriptors stay 0.
    int open(uint32_t localHostOrder, int destPort);
    // Bytes sent, or -1 without a send socket.
    int send(const void* data, int length);
    // Waits up to waitMs (200 by default) for one datagram: its byte count, 0 after a time-out or
    // an error, -1 without a receive socket.
    int receive(void* buffer, int capacity, int waitMs = 200);
    void close();
};

// The 60-byte ARP request for `candidate` from the interface (addresses in network order).
std::string buildArpRequest(uint32_t candidate, uint32_t ifaceIp, const unsigned char mac[6]);
// 1 no matching reply (free), 0 a reply came or the request could not be sent, -1 no packet
// socket. Waits about waitMs.
int arpProbe(uint32_t candidate, uint32_t ifaceIp, const unsigned char mac[6], const char* ifname, int waitMs = 1000);

// Whether an interface address is one the subnet fix works on: first octet 1..254, not exactly
// 127.0.0.1 nor 224.0.0.1.
bool keepNicAddress(const unsigned char addr[4]);
// Fills up to kMaxNics records from getifaddrs; the number kept.
int scanNics(NicRecord* records);
