/*
 * Turns command parameters into byte strings for the cameras and takes their answers apart again,
 * without touching a socket. Each command starts from commandHeader, whose numbers are big-endian;
 * those with a payload append as many bytes as the header announces. In the other direction a
 * caller reads the code with readAck, copies the payload into a record of fixed size with
 * ackPayload, and picks fields out of that with fieldText and fieldIp. No state is kept between
 * calls.
 */
#include "camera/discovery/acamprotocol.h"

#include <QDateTime>
#include <cstring>

namespace acam {

namespace {

void put16be(std::string& s, size_t at, uint16_t v)
{
    s[at] = char(v >> 8);
    s[at + 1] = char(v & 0xFF);
}

std::string writeCmd(uint32_t kind, int64_t value)
{
    std::string d = commandHeader(kWriteCmd, kWriteSize);
    std::string p(kWriteSize, '\0');
    // The payload's numbers are little-endian, unlike the header's: kind 1 gives 01 00 00 00.
    // Bytes 4 to 7 stay zero and value fills bytes 8 to 15.
    for (int i = 0; i < 4; ++i) p[size_t(i)] = char((kind >> (8 * i)) & 0xFF);
    const uint64_t u = uint64_t(value);
    for (int i = 0; i < 8; ++i) p[size_t(8 + i)] = char((u >> (8 * i)) & 0xFF);
    return d + p;
}

} // namespace

bool dottedValue(const QString& text, quint32* out)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4) return false;
    quint32 v = 0;
    for (const QString& p : parts) {
        bool ok = false;
        const uint n = p.toUInt(&ok);
        if (!ok || n > 255) return false;
        v = (v << 8) | n;
    }
    *out = v;
    return true;
}

std::string commandHeader(uint16_t code, uint16_t payloadLength)
{
    std::string h(kHeaderSize, '\0');
    h[0] = char(0x42);
    h[1] = char(0x11);
    put16be(h, 2, code);
    put16be(h, 4, payloadLength);
    // The request id is the same in each command, so it cannot tell which one an answer belongs
    // to.
    put16be(h, 6, 1);
    return h;
}

std::string DiscoveryCmd() { return commandHeader(kDiscoveryCmd, 0); }

std::string TimeSyncCmd(int64_t msecsSinceEpoch) { return writeCmd(1, msecsSinceEpoch); }

std::string TimeSyncCmd() { return TimeSyncCmd(QDateTime::currentMSecsSinceEpoch()); }

std::string RebootDaemonCmd() { return writeCmd(2, 0); }

std::string ForceIpCmd(const QString& address, const QString& netmask, const QString& gateway, const QString& serial)
{
    QByteArray p(kForceIpSize, '\0');
    putIp(p, 12, address);
    putIp(p, 16, netmask);
    putIp(p, 20, gateway);
    putText(p, kOffForceIpSerial, 32, serial.toLatin1());
    return commandHeader(kForceIpCmd, kForceIpSize) + p.toStdString();
}

QString fieldText(const QByteArray& record, int offset, int size)
{
    if (offset < 0 || size <= 0 || offset >= record.size()) return QString();
    const int avail = qMin(size, record.size() - offset);
    const char* start = record.constData() + offset;
    return QString::fromLatin1(start, int(strnlen(start, size_t(avail))));
}

QString fieldIp(const QByteArray& record, int offset)
{
    if (offset < 0 || offset + 4 > record.size()) return QString();
    const auto* b = reinterpret_cast<const unsigned char*>(record.constData() + offset);
    return QStringLiteral("%1.%2.%3.%4").arg(b[0]).arg(b[1]).arg(b[2]).arg(b[3]);
}

void putIp(QByteArray& record, int offset, const QString& dotted)
{
    quint32 v = 0;
    if (!dottedValue(dotted, &v)) v = 0;
    for (int i = 0; i < 4; ++i) record[offset + i] = char((v >> (24 - 8 * i)) & 0xFF);
}

void putText(QByteArray& record, int offset, int size, const QByteArray& text)
{
    // One byte is held back for the NUL, so size must be at least 1. The caller also makes sure
    // that offset + size lies within the record.
    const int n = qMin(size - 1, text.size());
    std::memset(record.data() + offset, 0, size_t(size));
    std::memcpy(record.data() + offset, text.constData(), size_t(n));
}

bool readAck(const std::string& datagram, uint16_t* code)
{
    if (datagram.size() < size_t(kHeaderSize)) return false;
    *code = uint16_t((uint8_t(datagram[2]) << 8) | uint8_t(datagram[3]));
    return true;
}

QByteArray ackPayload(const std::string& datagram, int recordSize)
{
    QByteArray record(recordSize, '\0');
    if (datagram.size() < size_t(kHeaderSize)) return record;
    const int declared = (uint8_t(datagram[4]) << 8) | uint8_t(datagram[5]);
    const int received = int(datagram.size()) - kHeaderSize;
    // With 216 bytes declared, 216 wanted and 100 received, 100 are copied and the other 116 stay
    // zero.
    const int n = qMin(qMin(declared, recordSize), received);
    if (n > 0) std::memcpy(record.data(), datagram.data() + kHeaderSize, size_t(n));
    return record;
}

} // namespace acam
