// Address helpers and the station identifier: pure functions and injected /proc/cpuinfo and blkid.
#include "net/ifaddr.h"
#include "net/udp_core.h"
#include "tests/support/fakeshellrunner.h"
#include "tests/support/tempworkdir.h"

#include <QDateTime>
#include <arpa/inet.h>
#include <gtest/gtest.h>

// Checks how addresses and MACs pass between text and numbers, how a peer's local address is found
// in an interface table, where the station identifier comes from and what a fresh UDP endpoint
// holds. Most tests walk a table of inputs, malformed ones included, with the expected output
// beside each. The identifier tests share a fixture that sends the cpuinfo read to a temporary
// file, and they script a fake shell before asking for the identifier.
TEST(AddressText, NetworkAddress)
{
    // Each octet of the address is ANDed with that of the mask, so 77 under 0 becomes 0. Anything
    // but four numeric parts on either side gives an empty text. In the last row 300 & 511 stays
    // 300, where a cut to eight bits would have given 44.
    struct Case { const char* ip; const char* mask; const char* out; } cases[] = {
        {"192.168.1.77", "255.255.255.0", "192.168.1.0"},
        {"10.20.30.40", "255.255.0.0", "10.20.0.0"},
        {"192.168.1.77", "0.0.0.0", "0.0.0.0"},
        {"192.168.1", "255.255.255.0", ""},
        {"192.168.1.77", "255.255.255", ""},
        {"192.168.1.77.5", "255.255.255.0", ""},
        {"192.168.x.77", "255.255.255.0", ""},
        {"192.168..77", "255.255.255.0", ""},
        {"", "", ""},
        {"300.1.1.1", "511.255.255.255", "300.1.1.1"}, // no range check: combined as they are
    };
    for (const auto& c : cases)
        EXPECT_EQ(networkAddress(QString::fromLatin1(c.ip), QString::fromLatin1(c.mask)), QString::fromLatin1(c.out))
            << c.ip << " / " << c.mask;
}

TEST(AddressText, ReplaceLastOctet)
{
    // The text needs exactly four parts, but the last may be empty: 192.168.1. is accepted and
    // becomes 192.168.1.9. With any other count the result is 0 and the text stays as it was.
    struct Case { const char* in; int value; int result; const char* out; } cases[] = {
        {"192.168.1.77", 255, 1, "192.168.1.255"},
        {"192.168.1.77", 0, 1, "192.168.1.0"},
        {"192.168.1.", 9, 1, "192.168.1.9"},
        {"192.168.1", 255, 0, "192.168.1"},
        {"1.2.3.4.5", 255, 0, "1.2.3.4.5"},
        {"", 1, 0, ""},
    };
    for (const auto& c : cases) {
        QString ip = QString::fromLatin1(c.in);
        EXPECT_EQ(replaceLastOctet(ip, c.value), c.result) << c.in;
        EXPECT_EQ(ip, QString::fromLatin1(c.out)) << c.in;
    }
}

TEST(AddressText, MacTextBothWays)
{
    const unsigned char bytes[6] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
    EXPECT_EQ(formatMac(bytes), QStringLiteral("00:1a:2b:3c:4d:5e"));
    const unsigned char high[6] = {0xFF, 0xFE, 0x80, 0x7F, 0x01, 0x00};
    EXPECT_EQ(formatMac(high), QStringLiteral("ff:fe:80:7f:01:00"));

    struct Case { const char* text; bool written; unsigned char out[6]; } cases[] = {
        {"00:1a:2B:3c:4d:5e", true, {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}},
        {"zz:1:fff:3c::5e", true, {0x00, 0x01, 0xFF, 0x3C, 0x00, 0x5E}}, // bad part 0, low 8 bits kept
        {"00:1a:2b:3c:4d", false, {}},
        {"00:1a:2b:3c:4d:5e:6f", false, {}},
        {"", false, {}},
    };
    for (const auto& c : cases) {
        // The return value is 0 for good and bad text alike, so the buffer has to show whether
        // anything was written. No row expects 0xAA as output, so a byte still holding it was left
        // alone.
        unsigned char out[6] = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
        EXPECT_EQ(parseMacAddress(QString::fromLatin1(c.text), out), 0) << c.text;
        for (int i = 0; i < 6; ++i) EXPECT_EQ(out[i], c.written ? c.out[i] : 0xAA) << c.text << " byte " << i;
    }
}

TEST(AddressText, Conversions)
{
    EXPECT_EQ(ipv4ToQString(inet_addr("192.168.1.77")), QStringLiteral("192.168.1.77"));
    EXPECT_EQ(qStringToIpv4(QStringLiteral("10.0.0.1")), inet_addr("10.0.0.1"));
    EXPECT_EQ(qStringToIpv4(QStringLiteral("not an address")), 0xFFFFFFFFu);
    // Five bytes make four characters, as the last two encode one. The explicit lengths carry the
    // zero byte through, where a plain C string would end.
    const QString withZero = QString::fromUtf8("a\0b\xc3\xa9", 5);
    EXPECT_EQ(qStringToStdString(withZero), std::string("a\0b\xc3\xa9", 5));
}

namespace {
InterfaceRecord rec(const char* name, const char* ip, const char* mask, const char* mac)
{
    return InterfaceRecord{QString::fromLatin1(name), QString::fromLatin1(ip), QString::fromLatin1(mask),
                           QStringLiteral("0.0.0.0"), QString::fromLatin1(mac)};
}
InterfaceTable tableOf(std::initializer_list<InterfaceRecord> records)
{
    InterfaceTable t;
    for (const auto& r : records) t.insert(r.mac, r);
    return t;
}
} // namespace

TEST(InterfaceTableLookup, LocalIpForPeerTakesTheLastMatchInMacOrder)
{
    // Inserted out of MAC order on purpose: the table, not the enumeration, decides.
    const InterfaceTable t = tableOf({rec("eth1", "192.168.1.20", "255.255.255.0", "aa:00:00:00:00:02"),
                                      rec("eth0", "192.168.1.10", "255.255.255.0", "00:00:00:00:00:01"),
                                      rec("eth2", "10.1.0.5", "255.255.0.0", "bb:00:00:00:00:03")});
    struct Case { const char* peer; const char* local; } cases[] = {
        {"192.168.1.99", "192.168.1.20"}, // two interfaces in the subnet: the one whose MAC sorts last
        {"10.1.200.7", "10.1.0.5"},
        {"172.16.0.1", ""},
        {"garbage", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(localIpForPeer(t, QString::fromLatin1(c.peer)), QString::fromLatin1(c.local)) << c.peer;

    EXPECT_EQ(localInterfaceFor(t, QStringLiteral("192.168.1.10")).name, QStringLiteral("eth0"));
    const InterfaceRecord none = localInterfaceFor(t, QStringLiteral("192.168.1.1"));
    EXPECT_TRUE(none.name.isEmpty() && none.ip.isEmpty() && none.mask.isEmpty() && none.gateway.isEmpty() &&
                none.mac.isEmpty());
}

class DeviceIdTest : public ::testing::Test {
protected:
    void SetUp() override { qputenv("MOLDEYE_PROC_CPUINFO", dir.file(QStringLiteral("cpuinfo")).toUtf8()); }
    void TearDown() override { qunsetenv("MOLDEYE_PROC_CPUINFO"); }
    TempWorkDir dir;
};

TEST_F(DeviceIdTest, SerialThenExt4UuidThenTime)
{
    // The ext4 line also carries a PARTUUID, whose name ends in UUID. Taking that value would give
    // 1 as the last group instead of 0016d3cca427.
    const QByteArray blkid =
        "/dev/sda1: UUID=\"1b4e28ba-2fa1-11d2-883f-0016d3cca427\" BLOCK_SIZE=\"4096\" TYPE=\"ext4\" PARTUUID=\"x-1\"\n"
        "/dev/sda2: UUID=\"0A1B-2C3D\" TYPE=\"vfat\"\n";
    // The 24 in the zero-byte row is 10 bytes of the first line, the zero byte, 12 bytes of the
    // serial line and the literal's own end. Without it QByteArray would stop at the zero and the
    // serial would not reach the file.
    struct Case { const char* name; QByteArray cpuinfo; bool serial; bool blkidAnswers; const char* id; } cases[] = {
        {"serial", "processor\t: 0\nSerial\t\t: 00000000a1b2c3d4\nHardware : x\n", true, true, "00000000a1b2c3d4"},
        {"last serial wins, ';' removed", "Serial : 1111\nSerial  :  22;33\n", true, true, "2233"},
        {"serial with '-' keeps its last group", "Serial : ab-cd-ef\n", true, true, "ef"},
        {"ext4 uuid, last group", "processor : 0\nmodel name : x\n", false, true, "0016d3cca427"},
        {"nothing after a zero byte is read", QByteArray("model : x\n\0Serial : 99\n", 24), false, true,
         "0016d3cca427"},
        {"neither", "processor : 0\n", false, false, nullptr},
    };
    for (const auto& c : cases) {
        FakeShellRunner shell;
        shell.script(QStringLiteral("blkid"), 0, c.blkidAnswers ? blkid : QByteArray());
        ASSERT_TRUE(dir.write(QStringLiteral("cpuinfo"), c.cpuinfo));
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        const QString id = DeviceId();
        const qint64 after = QDateTime::currentMSecsSinceEpoch();
        if (c.id) {
            EXPECT_EQ(id, QString::fromLatin1(c.id)) << c.name;
        } else {
            // With no serial and no disk the identifier is the current time in milliseconds as
            // decimal text, so it must lie between the two readings taken around the call.
            bool ok = false;
            const qint64 ms = id.toLongLong(&ok);
            EXPECT_TRUE(ok && ms >= before && ms <= after) << c.name << ": " << id.toStdString();
        }
        // blkid is asked only when there is no serial line, and always through the shell seam.
        EXPECT_EQ(shell.commands().size(), c.serial ? 0 : 1) << c.name;
    }
}

TEST_F(DeviceIdTest, DiskUuidSkipsLinesWithTwoTypeKeysAndOtherFileSystems)
{
    FakeShellRunner shell;
    // PTTYPE= contains the text TYPE=, which is why sda2 counts as having two keys.
    shell.script(QStringLiteral("blkid"), 0,
                 "/dev/sda1: UUID=\"aaaa\" TYPE=\"ext4\"\n"
                 "/dev/sda2: UUID=\"bbbb\" PTTYPE=\"dos\" TYPE=\"ext4\"\n" // two TYPE= keys: passed over
                 "/dev/sda3: UUID=\"cccc\" TYPE=\"xfs\"\n");
    EXPECT_EQ(DiskUuid(), QStringLiteral("aaaa"));
    ASSERT_EQ(shell.commands().size(), 1);
    EXPECT_TRUE(shell.commands().first().contains(QLatin1String("blkid")));
}

TEST_F(DeviceIdTest, CpuinfoIsReadOnlyUpToItsBound)
{
    // A serial line beyond the first mebibyte is not looked at: the file is not read without end.
    QByteArray big(1 << 20, 'x');
    // The first 1,048,576 bytes hold an empty line and one long line without a serial; the serial
    // line starts just past them. Reading on would give 42, while stopping at the bound leads to
    // blkid and the last group of its UUID.
    big[0] = '\n';
    big += "\nSerial : 42\n";
    ASSERT_TRUE(dir.write(QStringLiteral("cpuinfo"), big));
    FakeShellRunner shell;
    shell.script(QStringLiteral("blkid"), 0, "/dev/sda1: UUID=\"1-2-beef\" TYPE=\"ext4\"\n");
    EXPECT_EQ(DeviceId(), QStringLiteral("beef"));
}

TEST(UdpEndpointRecord, DefaultsAndRandomPortRange)
{
    const UdpEndpoint s;
    EXPECT_EQ(s.destIp, "255.255.255.255");
    EXPECT_EQ(s.port, 10411);
    EXPECT_EQ(s.localIp, "0.0.0.0");
    EXPECT_EQ(s.waitMs, 100);
    EXPECT_EQ(s.resendMs, 0);
    EXPECT_EQ(s.socketFd, 0);
    static_assert(!std::is_copy_constructible<UdpEndpoint>::value, "a bound record must not be copied");
    static_assert(std::is_nothrow_move_constructible<UdpEndpoint>::value, "records move");

    std::srand(1);
    for (int i = 0; i < 20000; ++i) {
        const int p = RandomUdpPort();
        // The gap from 10410 to 10419 contains 10411, the default destination port. With evenly
        // spread draws, 20,000 of them would land in an unguarded gap about 3.6 times.
        ASSERT_TRUE(p >= 10001 && p <= 65535 && !(p >= 10410 && p <= 10419)) << p;
    }
}
