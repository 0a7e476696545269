#pragma once
// GigE Vision subnet fix, run before the MindVision cameras are enumerated: a GVCP discovery on
// every interface, and every "F622" camera that sits outside its interface's subnet (or on the
// interface's own address) is moved to a free address of that subnet with the vendor set-IP
// command 0xF008.
#include "camera/discovery/nethelpers.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

constexpr int kGvcpPort = 3956;
constexpr int kGvcpRecordSize = 256; // an 8-byte header and the 248-byte DISCOVERY_ACK payload
constexpr int kGvcpMaxDevices = 250;
// Bytes an acknowledgement needs before it is judged: up to the end of the manufacturer-specific
// information (payload 168 + 48).
constexpr int kGvcpAckMinSize = 8 + 168 + 48;

std::string buildGvcpHeader(uint8_t flags, uint16_t command, uint16_t length, uint16_t id);
// The 64-byte vendor set-IP datagram; addresses in network order.
std::string buildVendorSetIp(const unsigned char mac[6], uint32_t ip, uint32_t mask, uint32_t gateway, uint8_t byte18,
                             uint8_t byte19, bool ackRequired, uint16_t id);

class GvcpClient {
public:
    GvcpClient(const char* filter, uint32_t localHostOrder);
    ~GvcpClient();
    GvcpClient(const GvcpClient&) = delete;
    GvcpClient& operator=(const GvcpClient&) = delete;

    int sendDiscovery();
    // Valid entries into consecutive 256-byte slots of `out` (room for kGvcpMaxDevices); how many.
    int copyDevices(unsigned char* out);
    // One received datagram (the receive thread's work; public for tests).
    void storeAck(const unsigned char* datagram, int length);

private:
    void receiveLoop();

    GvcpSocket socket_;
    std::recursive_mutex mutex_;
    uint32_t requestId_ = 0;
    std::string filter_;
    std::vector<unsigned char> table_;
    int count_ = 0;
    std::vector<int32_t> valid_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
};

// 1 on an acknowledged success, 0 otherwise; without acknowledgement the send's success. No wait
// goes past `deadline`.
int sendVendorSetIp(GvcpSocket& socket, const unsigned char mac[6], uint32_t ip, uint32_t mask, uint32_t gateway,
                    uint8_t byte18, uint8_t byte19, bool ackRequired,
                    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max());

// Cameras moved (0 or more), 0 when none answered, -1 without interfaces. The whole fix, every
// camera's probes and set-IP waits together, ends within gvcpTiming().budgetMs: it runs while the
// station starts, and a camera that never acknowledges must not hold the screen black.
int fixCameraSubnets();

// Test seams. Waits of the vendor command and the ARP probe, and where random host bytes come from.
struct GvcpTiming {
    int attempts = 4;
    int reads = 200;
    int readWaitMs = 200;
    int pauseMs = 5;
    int collectMs = 200;
    int arpWaitMs = 1000;
    int budgetMs = 8000;
};
GvcpTiming& gvcpTiming();
// Returns a 32-bit value whose bytes are the host bytes of one candidate; empty restores the
// seeded generator.
void setGvcpRandomSource(std::function<uint32_t()> source);
