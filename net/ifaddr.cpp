/*
 * Builds a table of the machine's IPv4 interfaces from ioctl calls and the kernel's route table,
 * and derives the station identifier from CPU or disk data. readInterfaceTable runs GetIfAddr for
 * each interface but "lo"; that reads MAC, address and netmask in turn, then looks for a default
 * route and may install one, so filling the table can change the machine's routing. The lookups by
 * address or peer only search a finished table.
 */
#include "net/ifaddr.h"

#include "net/udp_core.h"
#include "platform/overrides.h"
#include "platform/shellrunner.h"

#include <QDateTime>
#include <QFile>
#include <QNetworkInterface>
#include <QRegularExpression>
#include <QStringList>

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <net/if.h>
#include <net/route.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// inet_ntoa's text, written into one of GetIfAddr's 32-byte buffers.
void putAddress(char* out, in_addr address)
{
    char text[INET_ADDRSTRLEN] = {0};
    inet_ntop(AF_INET, &address, text, sizeof(text));
    std::snprintf(out, kIfAddrBufSize, "%s", text);
}

in_addr addressOf(const sockaddr& sa)
{
    // Copied rather than cast, because reading a sockaddr through a sockaddr_in pointer would
    // break the aliasing rules.
    sockaddr_in sin;
    std::memcpy(&sin, &sa, sizeof(sin));
    return sin.sin_addr;
}

// One hexadecimal field of /proc/net/route; false unless it is a whole 32-bit value.
bool parseHex32(const char* text, uint32_t* value)
{
    if (!text || !*text) return false;
    errno = 0;
    char* end = nullptr;
    const unsigned long v = std::strtoul(text, &end, 16);
    // The end check rejects trailing text such as "00G0"; the upper bound matters where unsigned
    // long has 64 bits and strtoul reports no overflow.
    if (errno != 0 || *end != '\0' || v > 0xFFFFFFFFul) return false;
    *value = static_cast<uint32_t>(v);
    return true;
}

// The gateway of the first default route in the route table, whichever interface it names.
// -6 when the table does not open, 1 when there is no default route, 0 when found.
int findDefaultGateway(uint32_t* gateway)
{
    const QByteArray path = QFile::encodeName(overrides::procNetRoute());
    FILE* f = std::fopen(path.constData(), "re");
    if (!f) return -6;
    char line[256];
    bool header = true;
    int result = 1;
    while (std::fgets(line, sizeof(line), f)) {
        const size_t len = std::strlen(line);
        // No newline in the buffer means a cut line, a last line without one, or exactly 255
        // characters. In the last case the fgetc below takes the pending newline and the line is
        // still parsed.
        if (len > 0 && line[len - 1] != '\n') {
            // Lines hold at most 255 characters; a longer one is dropped whole, so that its tail
            // is never read as a route of its own.
            int c = std::fgetc(f);
            if (c != EOF && c != '\n') {
                while ((c = std::fgetc(f)) != EOF && c != '\n') {}
                header = false;
                continue;
            }
        }
        if (header) { header = false; continue; }
        char* save = nullptr;
        const char* name = strtok_r(line, " \t\r\n", &save);
        const char* dest = strtok_r(nullptr, " \t\r\n", &save);
        const char* gw = strtok_r(nullptr, " \t\r\n", &save);
        uint32_t d = 0, g = 0;
        if (!name || !parseHex32(dest, &d) || !parseHex32(gw, &g)) continue;
        if (d == 0) {
            *gateway = g;
            result = 0;
            break;
        }
    }
    std::fclose(f);
    return result;
}

// Fills a generic sockaddr with an IPv4 address in network order; port and padding stay zero.
void setAnyAddress(sockaddr* sa, in_addr_t address)
{
    sockaddr_in sin;
    std::memset(&sin, 0, sizeof(sin));
    sin.sin_family = AF_INET;
    sin.sin_addr.s_addr = address;
    std::memcpy(sa, &sin, sizeof(sin));
}

// No default route: the station still has to reach the cameras' and the agent's broadcasts, so it
// routes everything through this interface's own address.
int installDefaultRoute(in_addr own)
{
    const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0) return -7;
    rtentry del;
    std::memset(&del, 0, sizeof(del));
    setAnyAddress(&del.rt_dst, INADDR_ANY);
    setAnyAddress(&del.rt_genmask, INADDR_ANY);
    del.rt_flags = RTF_UP;
    if (::ioctl(s, SIOCDELRT, &del) < 0 && errno != ESRCH) {
        ::close(s);
        return -8;
    }
    rtentry add;
    std::memset(&add, 0, sizeof(add));
    setAnyAddress(&add.rt_dst, INADDR_ANY);
    setAnyAddress(&add.rt_genmask, INADDR_ANY);
    setAnyAddress(&add.rt_gateway, own.s_addr);
    add.rt_flags = RTF_UP | RTF_GATEWAY;
    const int r = ::ioctl(s, SIOCADDRT, &add);
    ::close(s);
    return r < 0 ? -8 : 0;
}

} // namespace

int GetIfAddr(const char* ifname, char* ip, char* mask, char* gateway, char* mac)
{
    const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0) {
        qWarning("socket error");
        return -1;
    }
    ifreq ifr;
    std::memset(&ifr, 0, sizeof(ifr));
    // The structure was zeroed and at most IFNAMSIZ - 1 bytes are copied, so the name stays
    // terminated; a longer name is cut.
    std::strncpy(ifr.ifr_name, ifname ? ifname : "", IFNAMSIZ - 1);
    ifr.ifr_addr.sa_family = AF_INET;

    if (::ioctl(s, SIOCGIFHWADDR, &ifr) < 0) {
        ::close(s);
        qWarning("ioctl SIOCGIFHWADDR error");
        return -2;
    }
    std::snprintf(mac, kIfAddrBufSize, "%s",
                  formatMac(reinterpret_cast<const unsigned char*>(ifr.ifr_hwaddr.sa_data)).toLatin1().constData());

    // The ioctl results share one union inside ifr, so each must be copied out before the next
    // call overwrites it. A failure here leaves mac already filled, so callers must go by the
    // return code, not by the buffers.
    if (::ioctl(s, SIOCGIFADDR, &ifr) < 0) {
        ::close(s);
        return -4;
    }
    const in_addr own = addressOf(ifr.ifr_addr);
    putAddress(ip, own);

    if (::ioctl(s, SIOCGIFNETMASK, &ifr) < 0) {
        ::close(s);
        return -5;
    }
    putAddress(mask, addressOf(ifr.ifr_netmask));
    ::close(s);

    uint32_t gw = 0;
    const int found = findDefaultGateway(&gw);
    if (found < 0) return found;
    if (found == 0) {
        in_addr a;
        // Example on a little-endian machine: the table text "0101A8C0" parses to 0x0101A8C0,
        // whose bytes in memory are C0 A8 01 01, that is 192.168.1.1. No swap is needed.
        a.s_addr = gw; // the kernel writes it in network order
        putAddress(gateway, a);
        return 0;
    }
    // Reached only after address and netmask were read, so an interface without IPv4 never becomes
    // the default route. Interfaces queried later find this route in the table and report the same
    // gateway.
    const int r = installDefaultRoute(own);
    if (r < 0) return r;
    putAddress(gateway, own);
    return 0;
}

InterfaceTable readInterfaceTable(bool* anyFailed)
{
    InterfaceTable table;
    for (const QNetworkInterface& iface : QNetworkInterface::allInterfaces()) {
        const QString name = iface.name();
        if (name == QLatin1String("lo")) continue;
        char ip[kIfAddrBufSize] = {0}, mask[kIfAddrBufSize] = {0}, gw[kIfAddrBufSize] = {0},
             mac[kIfAddrBufSize] = {0};
        if (GetIfAddr(name.toLatin1().constData(), ip, mask, gw, mac) < 0) {
            // Set even for an interface that merely has no IPv4 address. It is never cleared here,
            // so the caller must start it at false.
            if (anyFailed) *anyFailed = true;
            continue;
        }
        InterfaceRecord rec{name, QString::fromUtf8(ip), QString::fromUtf8(mask), QString::fromUtf8(gw),
                            QString::fromUtf8(mac)};
        // When two interfaces share a MAC, the one listed later replaces the earlier.
        table.insert(rec.mac, rec);
    }
    return table;
}

QString formatMac(const unsigned char bytes[6])
{
    return QString::asprintf("%02x:%02x:%02x:%02x:%02x:%02x", bytes[0], bytes[1], bytes[2], bytes[3],
                             bytes[4], bytes[5]);
}

int parseMacAddress(const QString& text, unsigned char out[6])
{
    const QStringList parts = text.split(QLatin1Char(':'), Qt::KeepEmptyParts);
    if (parts.size() != 6) return 0;
    for (int i = 0; i < 6; ++i) {
        bool ok = false;
        const uint v = parts[i].toUInt(&ok, 16);
        // A part that is not hexadecimal becomes 0 and a larger value keeps its low byte: "zz"
        // gives 0x00, "1ff" gives 0xFF.
        out[i] = ok ? static_cast<unsigned char>(v & 0xFF) : 0;
    }
    return 0;
}

QString networkAddress(const QString& ip, const QString& mask)
{
    const QStringList a = ip.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    const QStringList m = mask.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    if (a.size() != 4 || m.size() != 4) return QString();
    QStringList out;
    for (int i = 0; i < 4; ++i) {
        bool okA = false, okM = false;
        const int x = a[i].toInt(&okA, 10);
        const int y = m[i].toInt(&okM, 10);
        if (!okA || !okM) return QString();
        out << QString::number(x & y);
    }
    return out.join(QLatin1Char('.'));
}

int replaceLastOctet(QString& ip, int value)
{
    QStringList parts = ip.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    if (parts.size() != 4) return 0;
    parts[3] = QString::number(value);
    ip = parts.join(QLatin1Char('.'));
    return 1;
}

InterfaceRecord localInterfaceFor(const InterfaceTable& table, const QString& ip)
{
    for (const InterfaceRecord& r : table)
        if (r.ip == ip) return r;
    return InterfaceRecord{};
}

InterfaceRecord localInterfaceFor(UDP_Core& core, const QString& ip) { return localInterfaceFor(core.interfaces, ip); }

QString localIpForPeer(const InterfaceTable& table, const QString& peer)
{
    QString result;
    for (const InterfaceRecord& r : table)
        if (networkAddress(r.ip, r.mask) == networkAddress(peer, r.mask)) result = r.ip;
    return result;
}

QString localIpForPeer(UDP_Core& core, const QString& peer) { return localIpForPeer(core.interfaces, peer); }

QString ipv4ToQString(in_addr_t address)
{
    char text[INET_ADDRSTRLEN] = {0};
    in_addr a;
    a.s_addr = address;
    inet_ntop(AF_INET, &a, text, sizeof(text));
    return QString::fromLatin1(text);
}

in_addr_t qStringToIpv4(const QString& text) { return inet_addr(text.toUtf8().constData()); }

std::string qStringToStdString(const QString& text)
{
    const QByteArray b = text.toUtf8();
    return std::string(b.constData(), static_cast<size_t>(b.size()));
}

namespace {
// /proc/cpuinfo is a few kilobytes; a bound keeps a strange or injected file from eating memory.
constexpr qint64 kCpuinfoLimit = 1 << 20;

QString upToZero(const QByteArray& bytes)
{
    const int z = bytes.indexOf('\0');
    return QString::fromUtf8(z < 0 ? bytes : bytes.left(z));
}
} // namespace

QString DeviceId()
{
    QString id = QString::number(QDateTime::currentMSecsSinceEpoch());
    const QString path = overrides::procCpuinfo();
    // Without the file the time is returned at once and the disk is not asked. That fallback
    // differs from call to call, so it is no lasting identifier.
    if (!QFile::exists(path)) return id;
    QFile f(path);
    QByteArray bytes;
    if (f.open(QIODevice::ReadOnly)) bytes = f.read(kCpuinfoLimit);
    static const QRegularExpression serial(QStringLiteral("^Serial\\s+:\\s+(\\S+)"));
    bool matched = false;
    // There is no break, so the last matching line wins.
    for (const QString& line : upToZero(bytes).split(QLatin1Char('\n'), Qt::KeepEmptyParts)) {
        const QRegularExpressionMatch m = serial.match(line);
        if (m.hasMatch()) {
            id = m.captured(1);
            matched = true;
        }
    }
    if (!matched) {
        const QString u = DiskUuid();
        if (!u.isEmpty()) id = u;
    }
    id.remove(QLatin1Char(';'));
    // Example: "0a1b-22-33cc" gives "33cc"; a serial without hyphens stays whole. Keeping empty
    // parts guarantees at least one element, which last() needs.
    return id.split(QLatin1Char('-'), Qt::KeepEmptyParts).last();
}

QString DiskUuid()
{
    // blkid can hang on a dead drive; the station waits for it at most one second.
    QByteArray out;
    ShellRunner::instance().capture(QStringLiteral("timeout 1 blkid 2>&1"), &out);
    // The blank required before UUID keeps PARTUUID="..." from matching.
    static const QRegularExpression uuid(QStringLiteral("^.*\\s+UUID=\"(\\S+)\".*"));
    QString result;
    for (const QString& line : upToZero(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList parts = line.split(QStringLiteral("TYPE="), Qt::SkipEmptyParts);
        // Exactly one "TYPE=" may occur, with ext4 after it. A line that also has PTTYPE= splits
        // into three parts and is skipped, as is error text.
        if (parts.size() != 2 || !parts[1].contains(QLatin1String("ext4"))) continue;
        const QRegularExpressionMatch m = uuid.match(line);
        if (m.hasMatch()) result = m.captured(1);
    }
    return result;
}
