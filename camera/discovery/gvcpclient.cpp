/*
 * Finds GigE cameras whose address does not suit the interface they answered on and moves them.
 * fixCameraSubnets drives it: one GvcpClient per interface broadcasts a discovery while its own
 * thread files the answers in a table under a mutex. After a fixed wait the tables are copied into
 * one Scanner and judged on the calling thread. For a misfit, forceRandomAddress draws addresses,
 * probes them by ARP and sends the vendor command. One deadline, taken at the start, bounds the
 * probe and acknowledgement waits of these moves.
 */
#include "camera/discovery/gvcpclient.h"

#include <QDebug>
#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <memory>
#include <random>

namespace {

// Shared by all set-IP commands and incremented before use, so the first id is 1; it wraps to 0
// after 65535.
std::atomic<uint16_t> gVendorId{0};

std::function<uint32_t()>& randomSource()
{
    static std::function<uint32_t()> source;
    return source;
}

// Four host bytes of 10..254 each, first octet first.
uint32_t drawHostBytes()
{
    if (randomSource()) return randomSource()();
    static std::mt19937 engine(static_cast<uint32_t>(
        std::chrono::steady_clock::now().time_since_epoch().count() ^ std::random_device{}()));
    std::uniform_int_distribution<int> byte(10, 254);
    uint32_t r = 0;
    for (int i = 0; i < 4; ++i) r = (r << 8) | uint32_t(byte(engine));
    return r;
}

void put16(std::string& s, size_t at, uint16_t v)
{
    s[at] = char(v >> 8);
    s[at + 1] = char(v & 0xFF);
}

uint16_t get16(const unsigned char* p) { return uint16_t((p[0] << 8) | p[1]); }

// Copies the bytes unchanged, so the result is in network order and the source need not be
// aligned.
uint32_t bytesToNet(const unsigned char b[4])
{
    uint32_t v;
    std::memcpy(&v, b, 4);
    return v;
}

// inet_ntoa reuses one static buffer; copying it into a QString at once lets one log line print
// two addresses.
QString dotted(uint32_t net) { return QString::fromLatin1(inet_ntoa(in_addr{net})); }

// Working set of one fix. clients[k] belongs to nics[k], and nicOf[i] is the index of the
// interface that record i came through. The buffers hold the worst case, kGvcpMaxDevices from each
// of kMaxNics interfaces, so appending needs no bounds check.
struct Scanner {
    std::vector<std::unique_ptr<GvcpClient>> clients;
    std::unique_ptr<GvcpSocket> command;
    std::vector<unsigned char> records;
    std::vector<int> nicOf;
    int recordCount = 0;
    NicRecord nics[kMaxNics];
    int nicCount = 0;
    Scanner() : records(size_t(kMaxNics) * kGvcpMaxDevices * kGvcpRecordSize), nicOf(size_t(kMaxNics) * kGvcpMaxDevices) {}
    ~Scanner()
    {
        clients.clear();
        if (command) command->close();
    }
};

const unsigned char* payload(const Scanner& s, int i) { return s.records.data() + size_t(i) * kGvcpRecordSize + 8; }

bool cameraFitsNic(const Scanner& s, int i)
{
    const NicRecord& nic = s.nics[s.nicOf[size_t(i)]];
    const uint32_t a = bytesToNet(nic.addr), m = bytesToNet(nic.mask);
    const uint32_t cam = bytesToNet(payload(s, i) + 36), camMask = bytesToNet(payload(s, i) + 52);
    return cam != a && (a & m) == (cam & camMask);
}

using Clock = std::chrono::steady_clock;

// Not negative once the deadline has passed, and capped at 2^30 so that a deadline of
// time_point::max(), the default of sendVendorSetIp, still fits an int.
int msLeft(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : left > (1 << 30) ? (1 << 30) : int(left);
}

// Probes at most five candidates; a zero in candidate or taken means none has been found yet. The
// result is 1 only for an acknowledged move.
int forceRandomAddress(Scanner& s, int i, Clock::time_point deadline)
{
    const NicRecord& nic = s.nics[s.nicOf[size_t(i)]];
    const uint32_t a = bytesToNet(nic.addr), m = bytesToNet(nic.mask);
    uint32_t taken = 0;
    for (int round = 0; round < 5 && !taken && msLeft(deadline) > 0; ++round) {
        uint32_t candidate = 0;
        // A /31 or /32 mask leaves no host part that passes the test below, so the number of draws
        // has to be limited.
        for (int draw = 0; draw < 100 && !candidate; ++draw) {
            const uint32_t c = (htonl(drawHostBytes()) & ~m) | (a & m);
            // Neither the interface's own address nor the subnet's network or broadcast address.
            const uint32_t host = ntohl(c & ~m);
            if (c != a && host != 0 && host != ntohl(~m)) candidate = c;
        }
        if (!candidate) continue;
        // Only 0 rejects a candidate; -1, when the probe could not be set up, accepts it just as 1
        // does.
        if (arpProbe(candidate, a, nic.mac, nic.name, std::min(gvcpTiming().arpWaitMs, msLeft(deadline))) != 0) taken = candidate;
        else qInfo() << "GigE: address" << dotted(candidate) << "answers on" << nic.name << ", drawing again";
    }
    const unsigned char* p = payload(s, i);
    if (!taken) {
        // Sending an address that answered would put two hosts on it; the camera stays where it is.
        qWarning() << "GigE: no free address for camera" << dotted(bytesToNet(p + 36)) << "on" << nic.name << ", left as it is";
        return 0;
    }
    // The command leaves from a socket bound to this interface's address, so it is replaced for
    // each camera: the next one may sit on another interface.
    if (s.command) s.command->close();
    s.command = std::make_unique<GvcpSocket>();
    s.command->open(ntohl(a), kGvcpPort);
    qInfo() << "GigE: moving camera" << dotted(bytesToNet(p + 36)) << "to" << dotted(taken) << "on" << nic.name;
    const Clock::time_point asked = Clock::now();
    // The datagram is broadcast, so the MAC at payload offset 10 is what singles out the camera.
    const int done = sendVendorSetIp(*s.command, p + 10, taken, m, 0, 0, 1, true, deadline);
    if (done != 1) {
        // Nothing says the camera moved: it is taken to be where it was, and the next start tries again.
        qWarning().noquote() << "GigE: camera" << dotted(bytesToNet(p + 36)) << "did not acknowledge the move to" << dotted(taken) << "on"
                   << nic.name << "within" << std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked).count()
                   << "ms, left where it is";
    }
    return done;
}

} // namespace

GvcpTiming& gvcpTiming()
{
    static GvcpTiming timing;
    return timing;
}

void setGvcpRandomSource(std::function<uint32_t()> source) { randomSource() = std::move(source); }

std::string buildGvcpHeader(uint8_t flags, uint16_t command, uint16_t length, uint16_t id)
{
    std::string h(8, '\0');
    h[0] = char(0x42);
    h[1] = char(flags);
    put16(h, 2, command);
    put16(h, 4, length);
    put16(h, 6, id);
    return h;
}

std::string buildVendorSetIp(const unsigned char mac[6], uint32_t ip, uint32_t mask, uint32_t gateway, uint8_t byte18,
                             uint8_t byte19, bool ackRequired, uint16_t id)
{
    // The addresses sit at 6, 10 and 14, off the 4-byte boundaries, and are copied bytewise in the
    // order given. Bytes 20 to 55 stay zero.
    std::string p(56, '\0');
    std::memcpy(&p[0], mac, 6);
    std::memcpy(&p[6], &ip, 4);
    std::memcpy(&p[10], &mask, 4);
    std::memcpy(&p[14], &gateway, 4);
    p[18] = char(byte18);
    p[19] = char(byte19);
    return buildGvcpHeader(ackRequired ? 0x11 : 0x10, 0xF008, 56, id) + p;
}

GvcpClient::GvcpClient(const char* filter, uint32_t localHostOrder)
    : filter_(filter ? filter : ""), table_(size_t(kGvcpMaxDevices) * kGvcpRecordSize), valid_(kGvcpMaxDevices)
{
    socket_.open(localHostOrder, kGvcpPort);
    // Started last, once the socket is open and the members exist: the loop reads stop_, which is
    // declared after thread_.
    thread_ = std::thread([this] { receiveLoop(); });
}

GvcpClient::~GvcpClient()
{
    // The loop looks at stop_ between receives, so the join can last one receive wait. The socket
    // is closed after it, when the thread no longer reads from it.
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    socket_.close();
}

int GvcpClient::sendDiscovery()
{
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        // Emptied before sending so that answers to this request are not wiped. Acknowledgements
        // are not matched against the id, so a late one to an earlier discovery is stored too.
        count_ = 0;
        std::fill(valid_.begin(), valid_.end(), 0);
    }
    ++requestId_;
    const std::string d = buildGvcpHeader(0x11, 0x0002, 0, uint16_t(requestId_ & 0xFFFF));
    socket_.send(d.data(), int(d.size()));
    return 0;
}

void GvcpClient::receiveLoop()
{
    while (!stop_) {
        // Cleared every time: a short datagram must not be judged on the bytes of an earlier one.
        unsigned char buf[kGvcpRecordSize];
        std::memset(buf, 0, sizeof buf);
        const int n = socket_.receive(buf, sizeof buf);
        if (n < 0) {
            // No socket pair: nothing will ever arrive; wait for the stop like a timed-out read.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            continue;
        }
        if (n > 0) storeAck(buf, n);
    }
}

void GvcpClient::storeAck(const unsigned char* d, int length)
{
    if (length < kGvcpAckMinSize || get16(d + 2) != 0x0003) return;
    unsigned char record[kGvcpRecordSize] = {0};
    std::memcpy(record, d, size_t(std::min(length, kGvcpRecordSize)));
    const unsigned char* p = record + 8;
    // A prefix match: with the filter F622, text in this field that begins so passes. An empty
    // filter lets everything through.
    if (!filter_.empty() && strncmp(reinterpret_cast<const char*>(p + 168), filter_.c_str(), std::min<size_t>(filter_.size(), 48)) != 0)
        return;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    for (int i = 0; i < count_; ++i) {
        const unsigned char* e = table_.data() + size_t(i) * kGvcpRecordSize + 8;
        // MAC and address together make a duplicate; one MAC seen at two addresses keeps two
        // entries.
        if (valid_[size_t(i)] && std::memcmp(e + 10, p + 10, 6) == 0 && std::memcmp(e + 36, p + 36, 4) == 0) return;
    }
    if (count_ >= kGvcpMaxDevices) return;
    std::memcpy(table_.data() + size_t(count_) * kGvcpRecordSize, record, kGvcpRecordSize);
    valid_[size_t(count_)] = 1;
    ++count_;
}

int GvcpClient::copyDevices(unsigned char* out)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    int n = 0;
    for (int i = 0; i < count_; ++i)
        if (valid_[size_t(i)]) std::memcpy(out + size_t(n++) * kGvcpRecordSize, table_.data() + size_t(i) * kGvcpRecordSize, kGvcpRecordSize);
    return n;
}

int sendVendorSetIp(GvcpSocket& socket, const unsigned char mac[6], uint32_t ip, uint32_t mask, uint32_t gateway,
                    uint8_t byte18, uint8_t byte19, bool ackRequired, std::chrono::steady_clock::time_point deadline)
{
    // The id is drawn once for all attempts, so a late acknowledgement of an earlier try still
    // counts.
    const uint16_t id = uint16_t(++gVendorId);
    const std::string d = buildVendorSetIp(mac, ip, mask, gateway, byte18, byte19, ackRequired, id);
    const GvcpTiming& t = gvcpTiming();
    // With the default timing the loops alone could last 4 x 200 x 205 ms, about 164 s, unless the
    // deadline cuts them short. A timeout or a foreign datagram uses up one read, while a matching
    // answer with a nonzero status ends the call with 0 and no further attempt.
    for (int attempt = 0; attempt < t.attempts && msLeft(deadline) > 0; ++attempt) {
        if (socket.send(d.data(), int(d.size())) != int(d.size())) return 0;
        if (!ackRequired) return 1;
        for (int read = 0; read < t.reads && msLeft(deadline) > 0; ++read) {
            unsigned char buf[576];
            std::memset(buf, 0, sizeof buf);
            const int n = socket.receive(buf, sizeof buf, std::min(t.readWaitMs, msLeft(deadline)));
            // Status, code and id are all in the first 8 bytes; fewer is no acknowledgement.
            if (n >= 8 && get16(buf + 2) == 0xF009 && get16(buf + 6) == id) return get16(buf) == 0 ? 1 : 0;
            if (t.pauseMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(t.pauseMs));
        }
    }
    return 0;
}

int fixCameraSubnets()
{
    // Taken before the interface scan, so the collecting wait counts against the budget too.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(gvcpTiming().budgetMs);
    auto s = std::make_unique<Scanner>();
    s->nicCount = scanNics(s->nics);
    if (s->nicCount <= 0) return -1;
    for (int i = 0; i < s->nicCount; ++i) {
        uint32_t a;
        std::memcpy(&a, s->nics[i].addr, 4);
        s->clients.push_back(std::make_unique<GvcpClient>("F622", ntohl(a)));
    }
    for (auto& c : s->clients) c->sendDiscovery();
    // The receive threads fill the tables meanwhile; an answer that arrives after the copy below
    // is not considered.
    std::this_thread::sleep_for(std::chrono::milliseconds(gvcpTiming().collectMs));
    for (size_t c = 0; c < s->clients.size(); ++c) {
        // Records are appended behind those of the previous client and not merged across
        // interfaces, so a camera heard on two of them is judged once for each.
        const int n = s->clients[c]->copyDevices(s->records.data() + size_t(s->recordCount) * kGvcpRecordSize);
        for (int k = 0; k < n; ++k) s->nicOf[size_t(s->recordCount + k)] = int(c);
        s->recordCount += n;
    }
    if (s->recordCount == 0) return 0;
    int moved = 0;
    for (int i = 0; i < s->recordCount; ++i) {
        if (cameraFitsNic(*s, i)) continue;
        // The loop goes on instead of ending here, so that each remaining misfit gets its own log
        // line.
        if (msLeft(deadline) == 0) {
            qWarning().noquote() << "GigE: subnet fix out of time, camera" << dotted(bytesToNet(payload(*s, i) + 36)) << "left where it is";
            continue;
        }
        if (forceRandomAddress(*s, i, deadline) == 1) ++moved;
    }
    return moved;
}
