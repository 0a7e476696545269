#pragma once
// Interface and address helpers of the datagram protocols: what each network interface has
// (address, mask, default gateway, MAC), small conversions between address texts, and the
// station identifier that goes into every discovery and text-protocol message.
#include <QMap>
#include <QString>
#include <netinet/in.h>
#include <string>

class UDP_Core;

struct InterfaceRecord {
    QString name;    // as QNetworkInterface reports it
    QString ip;      // dotted decimal
    QString mask;    // dotted decimal
    QString gateway; // dotted decimal
    QString mac;     // "00:1a:2b:3c:4d:5e"
};

// The interface table, keyed by MAC text (so interfaces sharing one MAC share one entry).
using InterfaceTable = QMap<QString, InterfaceRecord>;

// Output buffers of GetIfAddr are 32 bytes each, zeroed by the caller.
constexpr int kIfAddrBufSize = 32;

// Reads address, netmask, default gateway and MAC of one interface. When the machine has no default
// route at all, installs one through this interface's own address (needs CAP_NET_ADMIN).
// 0 on success; -1 socket, -2 no hardware address, -4 no IPv4 address, -5 no netmask,
// -6 route table unreadable, -7 second socket, -8 route change refused.
int GetIfAddr(const char* ifname, char* ip, char* mask, char* gateway, char* mac);

// Queries every interface except "lo" and keys the usable ones by MAC text. `anyFailed` is set when
// an interface could not be queried (it is left out).
InterfaceTable readInterfaceTable(bool* anyFailed);

QString formatMac(const unsigned char bytes[6]);
// Always 0; `out` is written only when the text has exactly six ":"-separated parts.
int parseMacAddress(const QString& text, unsigned char out[6]);
// Octet-wise AND of address and mask; empty unless both are four decimal parts.
QString networkAddress(const QString& ip, const QString& mask);
// 1 when the fourth part was replaced, 0 (ip untouched) when ip has not exactly four parts.
int replaceLastOctet(QString& ip, int value);

InterfaceRecord localInterfaceFor(const InterfaceTable& table, const QString& ip);
InterfaceRecord localInterfaceFor(UDP_Core& core, const QString& ip);
// The local address in the peer's subnet; the last match in table order wins; empty if none.
QString localIpForPeer(const InterfaceTable& table, const QString& peer);
QString localIpForPeer(UDP_Core& core, const QString& peer);

QString ipv4ToQString(in_addr_t address);
in_addr_t qStringToIpv4(const QString& text);
std::string qStringToStdString(const QString& text);

// CPU serial number, else the last group of the last ext4 UUID, else the time in milliseconds.
QString DeviceId();
// UUID of the last ext4 file system that blkid lists, or empty.
QString DiskUuid();
