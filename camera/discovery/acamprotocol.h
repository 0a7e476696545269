#pragma once
// The Tav cameras' small UDP protocol: the header and command numbers of GVCP with payloads of the
// cameras' own. Cameras listen on 3956, the station on 10400; everything goes to 255.255.255.255.
// Builders return whole datagrams; the address plan is a pure function so it can be checked by
// table without any network.
#include "net/ifaddr.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <string>

namespace acam {

constexpr int kCameraPort = 3956;
constexpr int kStationPort = 10400;
constexpr int kHeaderSize = 8;
constexpr int kDeviceInfoSize = 216; // discovery acknowledgement payload (ACamDeviceInfo)
constexpr int kForceIpSize = 56;     // force-IP command and acknowledgement payloads
constexpr int kWriteSize = 16;

constexpr uint16_t kDiscoveryCmd = 0x0002;
constexpr uint16_t kDiscoveryAck = 0x0003;
constexpr uint16_t kForceIpCmd = 0x0004;
constexpr uint16_t kForceIpAck = 0x0005;
constexpr uint16_t kWriteCmd = 0x0082;

// Offsets inside ACamDeviceInfo (and, for the first five, inside the force-IP acknowledgement).
constexpr int kOffMac = 0;
constexpr int kOffRequester = 8;
constexpr int kOffIp = 12;
constexpr int kOffMask = 16;
constexpr int kOffGateway = 20;
constexpr int kOffManufacturer = 24;
constexpr int kOffModel = 56;
constexpr int kOffVersion = 88;
constexpr int kOffDevice = 120;
constexpr int kOffSerial = 168;
constexpr int kOffForceIpSerial = 24; // serial in the force-IP command and acknowledgement

std::string commandHeader(uint16_t code, uint16_t payloadLength);
std::string DiscoveryCmd();
std::string TimeSyncCmd(int64_t msecsSinceEpoch);
std::string TimeSyncCmd(); // the current time
std::string RebootDaemonCmd();
std::string ForceIpCmd(const QString& address, const QString& netmask, const QString& gateway, const QString& serial);

// A text field: the bytes before the first NUL, never past the field's end.
QString fieldText(const QByteArray& record, int offset, int size);
// An address field as dotted text.
QString fieldIp(const QByteArray& record, int offset);
// Host-order value of a dotted text; false when it is not four numbers 0..255.
bool dottedValue(const QString& text, quint32* out);
// Writes a dotted text (0.0.0.0 when it is no address) into 4 bytes at offset.
void putIp(QByteArray& record, int offset, const QString& dotted);
// Writes text cut to size - 1 bytes and NUL-padded.
void putText(QByteArray& record, int offset, int size, const QByteArray& text);

// One received datagram: its code and its payload copied into a zeroed record of recordSize
// bytes. Only min(declared length, record size, bytes received after the header) are copied, so a
// camera that announces more than it sent never lends us bytes of an earlier datagram.
// False when the datagram is shorter than the header.
bool readAck(const std::string& datagram, uint16_t* code);
QByteArray ackPayload(const std::string& datagram, int recordSize);

struct ForceIpTarget {
    QString stationIp; // the local interface through which the camera answered
    QString cameraIp;
    QString netmask;
    QString gateway;
    QString serial;
};

// Whether `candidate` is free on the interface with address `stationIp` (nobody answers for it).
using AddressProbe = std::function<bool(const QString& candidate, const QString& stationIp)>;
// Free addresses probed for one camera before it is left where it is.
constexpr int kMaxProbesPerCamera = 5;

// What else the address plan goes by.
struct PlanOptions {
    // Serials that choose first, in this order (the station's own cameras): where two cameras
    // claim one address, the first of them keeps it. The others follow in serial order.
    QStringList preferred;
    // Asked before each probe: true when the plan has no time left to probe (no more cameras are
    // then moved; those that needed it are left out).
    std::function<bool()> outOfTime;
    // Filled with the serials that needed a new address and got none.
    QStringList* unplaced = nullptr;
};

// The address plan: which cameras get which new address. `cameras` maps serial to
// ACamDeviceInfo. A camera keeps its address only when that is a host address of its station
// subnet, not already taken; otherwise it gets a free one, each candidate asked of `isFree`
// first (when given). Cameras skipped for a reason worth knowing get a line in `notes`.
QList<ForceIpTarget> planForceIp(const QMap<QString, QByteArray>& cameras, const InterfaceTable& interfaces,
                                 QStringList* notes = nullptr, const AddressProbe& isFree = {},
                                 const PlanOptions& options = {});

// Whether the station may connect to a camera at `ip` (dotted, with its `netmask`): not an
// unspecified, loopback, multicast or broadcast address (the limited one, or its subnet's).
bool connectableAddress(const QString& ip, const QString& netmask);

// The cameras the station may open after the address plan, serial to dotted address: every
// camera of `cameras` except one that sits where nobody can be connected to
// (connectableAddress), one that was sent a new address (`sent`) and never acknowledged it, one
// that needed a new address and got none (`unplaced`), and, of several at one address, all but
// the first in the plan's order (`preferred`, then by serial). What is left out gets a line in
// `notes`.
QMap<QString, QString> usableCameras(const QMap<QString, QByteArray>& cameras, const QList<ForceIpTarget>& sent,
                                     const QStringList& acknowledged, const QStringList& unplaced,
                                     const QStringList& preferred, QStringList* notes = nullptr);

} // namespace acam
