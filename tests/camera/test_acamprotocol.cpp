// The Tav cameras' discovery protocol without a network: every datagram byte by byte, acks that
// lie about their length, and the address plan as a table.
#include "camera/discovery/acamprotocol.h"

#include <QByteArray>
#include <gtest/gtest.h>

using namespace acam;

namespace {

QByteArray hex(const std::string& s) { return QByteArray::fromStdString(s).toHex(); }

// Starts from an all-zero record, so a field not set here, such as the model, reads as empty, and
// a serial shorter than its 32 bytes has a NUL after it.
QByteArray deviceInfo(const QString& requester, const QString& ip, const QString& mask, const QByteArray& serial)
{
    QByteArray r(kDeviceInfoSize, '\0');
    putIp(r, kOffRequester, requester);
    putIp(r, kOffIp, ip);
    putIp(r, kOffMask, mask);
    putText(r, kOffSerial, 32, serial);
    return r;
}

// Each record goes in under its MAC, so the MACs are numbered to differ: two addresses become eth0
// with 02:00:00:00:00:00 and eth1 with 02:00:00:00:00:01.
InterfaceTable nics(std::initializer_list<std::pair<const char*, const char*>> list)
{
    InterfaceTable t;
    int i = 0;
    for (const auto& n : list) {
        InterfaceRecord r;
        r.name = QStringLiteral("eth%1").arg(i);
        r.ip = QString::fromLatin1(n.first);
        r.mask = QString::fromLatin1(n.second);
        // The number goes up only here, after the name has used it, so the name and the MAC of one
        // record agree.
        r.mac = QStringLiteral("02:00:00:00:00:%1").arg(i++, 2, 10, QLatin1Char('0'));
        t.insert(r.mac, r);
    }
    return t;
}

} // namespace

TEST(AcamBuilders, DatagramsByteByByte)
{
    // The header is eight bytes, big-endian: after 4211 come the command code (0002) and the
    // payload length (0000 here), then 0001.
    EXPECT_EQ(hex(DiscoveryCmd()), QByteArray("4211000200000001"));
    // Restart and time sync share code 0082 and a payload of 0x0010 = 16 bytes. Only the first
    // payload byte tells them apart, 02 for the restart and 01 for the time; the time itself fills
    // the second half.
    EXPECT_EQ(hex(RebootDaemonCmd()), QByteArray("42110082001000010200000000000000") + QByteArray(16, '0'));
    // 1700000000123 ms = 0x0000018BCFE5687B, little-endian in the payload.
    EXPECT_EQ(hex(TimeSyncCmd(1700000000123LL)),
              QByteArray("42110082001000010100000000000000") + QByteArray("7b68e5cf8b010000"));
    const std::string f = ForceIpCmd("192.168.1.11", "255.255.255.0", "192.168.1.1", "SER-1");
    ASSERT_EQ(f.size(), 64u);
    // The payload of 0x38 = 56 bytes is twelve zero bytes, then address, netmask and gateway at
    // four bytes each in network order, then the serial in 32 bytes. SER-1 takes five of those,
    // which leaves 27 zero bytes, or 54 hex digits.
    EXPECT_EQ(hex(f), QByteArray("4211000400380001") + QByteArray(24, '0') + "c0a8010b" + "ffffff00" + "c0a80101" +
                          QByteArray("SER-1").toHex() + QByteArray(54, '0'));
    // Without an argument the time is not fixed by the test, so only the length is checked: 8
    // header bytes and 16 of payload.
    EXPECT_EQ(TimeSyncCmd().size(), 24u);
    // A serial longer than 31 characters is cut so that its NUL still fits.
    const std::string longSerial = ForceIpCmd("1.2.3.4", "255.0.0.0", "", QString(40, QLatin1Char('x')));
    ASSERT_EQ(longSerial.size(), 64u);
    // The serial field covers bytes 32 to 63 of the datagram, so 31 characters end at byte 62 and
    // the last byte stays NUL.
    EXPECT_EQ(longSerial[63], '\0');
    EXPECT_EQ(longSerial.substr(32, 31), std::string(31, 'x'));
}

// ackPayload is expected to copy the smallest of three lengths: what the header declares, what
// arrived after it and what the record holds. With 216 declared, 30 sent and a record of 216, 30
// bytes are copied.
TEST(AcamBuilders, AckCopiesNeverReachPastWhatArrived)
{
    struct Case {
        const char* name;
        int declared;
        int sent; // payload bytes actually in the datagram
        int record;
        int expectCopied;
    };
    const Case cases[] = {
        {"exact", 216, 216, 216, 216},
        {"declares more than the record", 400, 400, 216, 216},
        {"declares more than it sent", 216, 30, 216, 30},
        {"declares less than it sent", 20, 216, 216, 20},
        {"force-ip ack too long", 216, 216, 56, 56},
        {"header only", 56, 0, 56, 0},
    };
    for (const Case& c : cases) {
        std::string d = commandHeader(0x0003, uint16_t(c.declared));
        d += std::string(size_t(c.sent), 'A');
        const QByteArray r = ackPayload(d, c.record);
        // The result has the full record length even when nothing was copied, so fields can be
        // read at their fixed offsets whatever the camera sent. The bytes not copied must not be
        // 'A', or the count below would be too high.
        ASSERT_EQ(r.size(), c.record) << c.name;
        EXPECT_EQ(r.count('A'), c.expectCopied) << c.name;
    }
    uint16_t code = 0;
    // Seven bytes are one short of a header, so no code may be read from them. A bare header with
    // no payload is already enough.
    EXPECT_FALSE(readAck(std::string(7, '\0'), &code));
    ASSERT_TRUE(readAck(commandHeader(0x0005, 0), &code));
    EXPECT_EQ(code, 0x0005);
}

TEST(AcamBuilders, TextFieldsStopAtTheirEnd)
{
    // A text ends at its NUL, at the field's width or at the record's end, whichever comes first;
    // this fill rules out the first, so the other two are what is tested.
    QByteArray r(kDeviceInfoSize, 'Z'); // no NUL anywhere: a camera that fills every byte
    EXPECT_EQ(fieldText(r, kOffSerial, 32).size(), 32);
    EXPECT_EQ(fieldText(r, kOffModel, 32).size(), 32);
    // The record is 216 bytes long, so 216 - 200 = 16 are left of the 32 asked for.
    EXPECT_EQ(fieldText(r, 200, 32).size(), 16); // cut by the record's end too
    // An offset past the record's end gives an empty text instead of a read outside it.
    EXPECT_EQ(fieldText(r, 300, 32), QString());
}

// Runs the plan without a probe, so an address counts as taken only through the interfaces and
// cameras in the row.
TEST(AcamAddressPlan, Table)
{
    struct Cam {
        const char* requester;
        const char* ip;
        const char* mask;
    };
    struct Row {
        const char* name;
        std::initializer_list<std::pair<const char*, const char*>> interfaces;
        std::vector<Cam> cams; // serials S0, S1, ... in this order
        std::vector<std::string> expect; // "serial ip mask gateway via" per send, in order
        // Tells a camera passed over on purpose from one that found no address: a camera that
        // answered another station gives no note, a full subnet gives one.
        int notes;
    };
    const Row rows[] = {
        {"foreign subnet gets the next address after the interface's",
         {{"192.168.1.10", "255.255.255.0"}},
         {{"192.168.1.10", "10.0.0.5", "255.0.0.0"}},
         {"S0 192.168.1.11 255.255.255.0 192.168.1.11 192.168.1.10"}, 0},
        {"fitting camera with a free address is left alone",
         {{"192.168.1.10", "255.255.255.0"}}, {{"192.168.1.10", "192.168.1.50", "255.255.255.0"}}, {}, 0},
        {"second camera on the same address gets the next free one",
         {{"192.168.1.10", "255.255.255.0"}},
         {{"192.168.1.10", "192.168.1.50", "255.255.255.0"}, {"192.168.1.10", "192.168.1.50", "255.255.255.0"}},
         {"S1 192.168.1.51 255.255.255.0 192.168.1.51 192.168.1.10"}, 0},
        {"camera on the interface's own address is moved",
         {{"192.168.1.10", "255.255.255.0"}}, {{"192.168.1.10", "192.168.1.10", "255.255.255.0"}},
         {"S0 192.168.1.11 255.255.255.0 192.168.1.11 192.168.1.10"}, 0},
        {".253 wraps to .1",
         {{"192.168.1.253", "255.255.255.0"}}, {{"192.168.1.253", "10.0.0.5", "255.0.0.0"}},
         {"S0 192.168.1.1 255.255.255.0 192.168.1.1 192.168.1.253"}, 0},
        {"another station's discovery is skipped",
         {{"192.168.1.10", "255.255.255.0"}}, {{"192.168.1.99", "10.0.0.5", "255.0.0.0"}}, {}, 0},
        {"a /26 never hands out its broadcast address",
         {{"10.0.0.126", "255.255.255.192"}}, {{"10.0.0.126", "172.16.0.5", "255.255.0.0"}},
         {"S0 10.0.0.65 255.255.255.192 10.0.0.65 10.0.0.126"}, 0},
        {"a /30 with both hosts taken skips the camera and says so",
         {{"10.0.0.1", "255.255.255.252"}, {"10.0.0.2", "255.255.255.252"}},
         {{"10.0.0.1", "172.16.0.5", "255.255.0.0"}}, {}, 1},
        {"camera on its subnet's broadcast address is moved",
         {{"192.168.1.10", "255.255.255.0"}}, {{"192.168.1.10", "192.168.1.255", "255.255.255.0"}},
         {"S0 192.168.1.11 255.255.255.0 192.168.1.11 192.168.1.10"}, 0},
        {"camera on its subnet's network address is moved",
         {{"192.168.1.10", "255.255.255.0"}}, {{"192.168.1.10", "192.168.1.0", "255.255.255.0"}},
         {"S0 192.168.1.11 255.255.255.0 192.168.1.11 192.168.1.10"}, 0},
        {"a zero camera netmask is another subnet",
         {{"192.168.1.10", "255.255.255.0"}}, {{"192.168.1.10", "10.0.0.5", "0.0.0.0"}},
         {"S0 192.168.1.11 255.255.255.0 192.168.1.11 192.168.1.10"}, 0},
    };
    for (const Row& row : rows) {
        QMap<QString, QByteArray> cams;
        // The map sorts by serial, and the expected sends rely on that order. It matches the row's
        // order for up to ten cameras; S10 would sort before S2.
        for (size_t i = 0; i < row.cams.size(); ++i) {
            const QByteArray serial = "S" + QByteArray::number(int(i));
            cams.insert(QString::fromLatin1(serial),
                        deviceInfo(row.cams[i].requester, row.cams[i].ip, row.cams[i].mask, serial));
        }
        QStringList notes;
        const QList<ForceIpTarget> sends = planForceIp(cams, nics(row.interfaces), &notes);
        std::vector<std::string> got;
        // One line of text for each send lets a single comparison check the number of sends, their
        // order and every field. In the rows above the gateway is the camera's own new address,
        // and the last field is the station address to send from.
        for (const ForceIpTarget& t : sends)
            got.push_back(QStringList{t.serial, t.cameraIp, t.netmask, t.gateway, t.stationIp}.join(' ').toStdString());
        EXPECT_EQ(got, row.expect) << row.name;
        EXPECT_EQ(notes.size(), row.notes) << row.name << " " << notes.join('|').toStdString();
    }
}

// Each candidate is asked of the probe before it is handed out: one another host answers on is
// skipped, and a camera whose every probed candidate answers stays where it is, with a note,
// after a bounded number of probes.
TEST(AcamAddressPlan, ProbedAddressesThatAnswerAreNotHandedOut)
{
    QMap<QString, QByteArray> cams;
    // The camera is in another subnet than the interface, so it has to move and the search starts
    // at .11.
    cams.insert(QStringLiteral("S0"), deviceInfo("192.168.1.10", "10.0.0.5", "255.0.0.0", "S0"));
    const struct {
        const char* name;
        QStringList taken;
        QStringList expect;
        int probes;
    } rows[] = {
        {"free at once", {}, {QStringLiteral("192.168.1.11")}, 1},
        {"two taken", {QStringLiteral("192.168.1.11"), QStringLiteral("192.168.1.12")}, {QStringLiteral("192.168.1.13")}, 3},
        {"all taken", {QStringLiteral("*")}, {}, kMaxProbesPerCamera},
    };
    for (const auto& r : rows) {
        // Counted anew for each row: with .11 and .12 taken, the third call accepts .13. Where
        // every address is taken the count must stop at kMaxProbesPerCamera.
        int probes = 0;
        QStringList notes;
        const QList<ForceIpTarget> sends = planForceIp(cams, nics({{"192.168.1.10", "255.255.255.0"}}), &notes,
                                                       [&](const QString& candidate, const QString& station) {
                                                           ++probes;
                                                           EXPECT_EQ(station, QStringLiteral("192.168.1.10"));
                                                           // True means the address is free and may be handed
                                                           // out. The entry * makes every candidate count as
                                                           // taken.
                                                           return !r.taken.contains(candidate) && !r.taken.contains(QStringLiteral("*"));
                                                       });
        QStringList got;
        for (const ForceIpTarget& t : sends) got << t.cameraIp;
        EXPECT_EQ(got, r.expect) << r.name;
        EXPECT_EQ(probes, r.probes) << r.name;
        // A camera that could not be placed yields exactly one note, however many probes it took.
        EXPECT_EQ(notes.size(), r.expect.isEmpty() ? 1 : 0) << r.name;
    }
}

// Where several serials claim one address, the station's own cameras keep it; the plan stops
// probing when its time is up, and what it could not place is said once and left out.
TEST(AcamAddressPlan, OwnCamerasFirstAndABoundedTime)
{
    QMap<QString, QByteArray> cams;
    // Made-up serials sort before the real one, all at the real camera's address.
    for (const char* s : {"AAA-1", "AAA-2", "AAA-3", "REAL-CAM"})
        cams.insert(QLatin1String(s), deviceInfo("192.168.1.10", "192.168.1.50", "255.255.255.0", s));
    PlanOptions options;
    // Without this the first serial in map order, AAA-1, would keep the shared address and the
    // real camera would be moved.
    options.preferred = QStringList{QStringLiteral("REAL-CAM")};
    QStringList unplaced, notes;
    // The plan writes through this pointer, so the list has to outlive the call.
    options.unplaced = &unplaced;
    int probes = 0;
    // Time is measured in probes instead of by a clock, so the result does not depend on the
    // machine's speed. AAA-1 and AAA-2 take one probe each, the limit of two is reached, and AAA-3
    // is left over.
    options.outOfTime = [&] { return probes >= 2; };
    const QList<ForceIpTarget> sends =
        planForceIp(cams, nics({{"192.168.1.10", "255.255.255.0"}}), &notes, [&](const QString&, const QString&) {
            ++probes;
            // Every candidate is free, so a camera can stay unplaced only because the time ran
            // out.
            return true;
        }, options);
    QStringList moved;
    for (const ForceIpTarget& t : sends) moved << t.serial;
    EXPECT_EQ(moved, (QStringList{"AAA-1", "AAA-2"})) << "the real camera keeps its address, two are moved in time";
    EXPECT_EQ(unplaced, QStringList{"AAA-3"});
    // Filtered by text, so other notes of the plan do not matter here.
    EXPECT_EQ(notes.filter(QStringLiteral("no time left")).size(), 1) << notes.join('|').toStdString();
}

// What the station may connect to after the plan: one camera an address, the station's own first;
// nothing at an address no camera can have; nothing that ignored its new address or found none.
TEST(AcamAddressPlan, UsableCamerasTable)
{
    struct Cam {
        const char* serial;
        const char* ip;
        const char* mask;
    };
    struct Row {
        const char* name;
        std::vector<Cam> cams;
        std::vector<const char*> sentTo;  // serials sent a new address (the ip they have now)
        std::vector<const char*> acked;
        std::vector<const char*> unplaced;
        QStringList preferred;
        QStringList want;  // "serial ip"
        // One note is expected for each camera dropped here, even when two reasons apply, as for
        // the loopback camera that also ignored its move. Unplaced cameras add none.
        int notes;
    };
    // A camera that was sent an address counts only once its serial is also in acked, even when it
    // is alone at its address. Of several serials at one address one stays, so three give two
    // notes. Being preferred decides between such serials but does not make a loopback address
    // usable.
    const Row rows[] = {
        {"two cameras, two addresses", {{"A", "10.0.0.5", "255.255.255.0"}, {"B", "10.0.0.6", "255.255.255.0"}}, {}, {}, {}, {},
         {"A 10.0.0.5", "B 10.0.0.6"}, 0},
        {"several serials at one address: the first by serial",
         {{"A", "10.0.0.5", "255.255.255.0"}, {"B", "10.0.0.5", "255.255.255.0"}, {"C", "10.0.0.5", "255.255.255.0"}},
         {}, {}, {}, {}, {"A 10.0.0.5"}, 2},
        {"several serials at one address: the station's own",
         {{"A", "10.0.0.5", "255.255.255.0"}, {"B", "10.0.0.5", "255.255.255.0"}}, {}, {}, {}, {"B"}, {"B 10.0.0.5"}, 1},
        {"moved and acknowledged", {{"A", "10.0.0.5", "255.255.255.0"}, {"B", "10.0.0.6", "255.255.255.0"}}, {"B"}, {"B"}, {},
         {}, {"A 10.0.0.5", "B 10.0.0.6"}, 0},
        {"moved and never acknowledged", {{"A", "10.0.0.5", "255.255.255.0"}, {"B", "10.0.0.5", "255.255.255.0"}}, {"B"}, {},
         {}, {}, {"A 10.0.0.5"}, 1},
        {"moved and never acknowledged, alone where it was", {{"B", "172.16.0.9", "255.255.0.0"}}, {"B"}, {}, {}, {}, {}, 1},
        {"no address found for it", {{"A", "10.0.0.5", "255.255.255.0"}, {"B", "10.0.0.5", "255.255.255.0"}}, {}, {}, {"B"}, {},
         {"A 10.0.0.5"}, 0},
        {"loopback, ignoring its new address", {{"L", "127.0.0.1", "255.0.0.0"}}, {"L"}, {}, {}, {}, {}, 1},
        {"multicast", {{"M", "224.0.0.1", "255.255.255.0"}}, {}, {}, {}, {}, {}, 1},
        {"limited broadcast", {{"B", "255.255.255.255", "255.255.255.0"}}, {}, {}, {}, {}, {}, 1},
        {"its subnet's broadcast", {{"B", "10.0.0.255", "255.255.255.0"}}, {}, {}, {}, {}, {}, 1},
        {"unspecified", {{"Z", "0.0.0.0", "255.255.255.0"}}, {}, {}, {}, {}, {}, 1},
        {"loopback even when stored", {{"L", "127.0.0.2", "255.0.0.0"}}, {}, {}, {}, {"L"}, {}, 1},
    };
    for (const Row& row : rows) {
        QMap<QString, QByteArray> cams;
        for (const Cam& c : row.cams) cams.insert(QLatin1String(c.serial), deviceInfo("10.0.0.1", c.ip, c.mask, c.serial));
        QList<ForceIpTarget> sent;
        for (const char* s : row.sentTo) {
            ForceIpTarget t;
            t.serial = QLatin1String(s);
            // Taken from the camera's own record, so the two addresses agree and a camera can be
            // dropped only for its missing acknowledgement, not for a mismatch.
            t.cameraIp = fieldIp(cams[t.serial], kOffIp);
            sent << t;
        }
        QStringList acked, unplaced, notes;
        for (const char* s : row.acked) acked << QLatin1String(s);
        for (const char* s : row.unplaced) unplaced << QLatin1String(s);
        const QMap<QString, QString> usable = usableCameras(cams, sent, acked, unplaced, row.preferred, &notes);
        QStringList got;
        // The map is walked in serial order, so the wanted lines of a row have to be sorted by
        // serial.
        for (auto it = usable.cbegin(); it != usable.cend(); ++it) got << it.key() + QLatin1Char(' ') + it.value();
        EXPECT_EQ(got, row.want) << row.name;
        EXPECT_EQ(notes.size(), row.notes) << row.name << ": " << notes.join('|').toStdString();
    }
}
