// The network-card model: the typing of the card files, which cards a load accepts, the link
// states read from ifconfig and the receive rates from the interface counters, the Wi-Fi scan,
// and the card script run through the shell runner (our stand-in script, really run).
#include "remote/networkmanager.h"
#include "tests/remote/netplansandbox.h"
#include "tests/support/eventwait.h"
#include "tests/support/fakeshellrunner.h"
#include "tests/support/tempworkdir.h"

#include <QJsonArray>
#include <QThread>
#include <QJsonDocument>
#include <gtest/gtest.h>

namespace {

::testing::Environment* const hostGuard = ::testing::AddGlobalTestEnvironment(new HostNetworkUntouched);

// Text that doesn't parse gives an empty object, so a typo in a case shows up as a card full of
// defaults and not as a parse error.
QJsonObject obj(const char* json) { return QJsonDocument::fromJson(QByteArray(json)).object(); }

// Wraps the text unchecked as the value of `netcard_info`. A caller may therefore pass something
// that is no array, as the "no card array" row of LoadRules does with `{}`.
QByteArray cardFile(const char* cardsJson)
{
    return QByteArray("{\"netcard_info\": ") + cardsJson + "}";
}

TEST(CardJson, FieldsAreTakenOnlyWithTheirJsonType)
{
    struct Case {
        const char* what;
        const char* json;
        // A function for each row, because the rows look at different fields and a row leaves the
        // fields it doesn't care about unchecked.
        std::function<void(const NetCardInfo&)> check;
    } cases[] = {
        {"every field", R"({"name":"eth0","mac":"00:11","address":"10.0.0.2","netmask":"255.0.0.0","gateway":"10.0.0.1",
            "dns":"8.8.8.8","status":"up","describe":"LAN","isdhcp":true,"iswifi":false,"ispriority":true})",
         [](const NetCardInfo& c) {
             EXPECT_EQ(c.name, "eth0");
             EXPECT_EQ(c.mac, "00:11");
             EXPECT_EQ(c.address, "10.0.0.2");
             EXPECT_EQ(c.netmask, "255.0.0.0");
             EXPECT_EQ(c.gateway, "10.0.0.1");
             EXPECT_EQ(c.dns, "8.8.8.8");
             EXPECT_EQ(c.status, "up");
             EXPECT_EQ(c.describe, "LAN");
             EXPECT_TRUE(c.isdhcp);
             EXPECT_FALSE(c.iswifi);
             EXPECT_TRUE(c.ispriority);
         }},
        {"a bool as a string stays false", R"({"name":"eth0","isdhcp":"true","ispriority":1})",
         [](const NetCardInfo& c) {
             // The string "true" and the number 1 are not JSON booleans, so neither is converted
             // and both flags stay false.
             EXPECT_FALSE(c.isdhcp);
             EXPECT_FALSE(c.ispriority);
         }},
        {"a number is never a string", R"({"name":"eth0","address":192,"mac":null})",
         [](const NetCardInfo& c) {
             EXPECT_EQ(c.address, "");
             EXPECT_EQ(c.mac, "");
         }},
        {"wired: Wi-Fi keys ignored", R"({"name":"eth0","use":false,"hotname":"x","passwd":"y"})",
         [](const NetCardInfo& c) {
             // Without `iswifi` the card counts as wired: the file's `use: false` is passed over
             // and the field stays true.
             EXPECT_TRUE(c.use);
             EXPECT_EQ(c.hotname, "");
             EXPECT_EQ(c.passwd, "");
         }},
        {"Wi-Fi keys read", R"({"name":"wlan0","iswifi":true,"use":false,"hotname":"shop","passwd":"pw"})",
         [](const NetCardInfo& c) {
             EXPECT_FALSE(c.use);
             EXPECT_EQ(c.hotname, "shop");
             EXPECT_EQ(c.passwd, "pw");
         }},
        {"netplan description appended", R"({"name":"eth0","describe":"LAN","describe_netplan":"eth0"})",
         [](const NetCardInfo& c) { EXPECT_EQ(c.describe, "LAN(eth0)"); }},
        {"netplan description alone", R"({"name":"eth0","describe_netplan":"eth0"})",
         [](const NetCardInfo& c) { EXPECT_EQ(c.describe, "(eth0)"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.check(NetworkManager::cardFromJson(obj(c.json)));
    }
}

TEST(CardJson, WritingKeepsTheFileShape)
{
    // Constructing a manager already loads the cards and may run the card script, so the runner
    // and the sandbox must exist first. Declared before it, they also outlive it.
    FakeShellRunner shell;
    NetplanSandbox box;
    NetworkManager m;
    NetCardInfo wired = NetworkManager::cardFromJson(
        obj(R"({"name":"eth0","describe":"LAN","describe_netplan":"eth0","ispriority":true,"use":false})"));
    const QJsonObject w = m.cardToJson(wired);
    // QJsonObject hands out its keys sorted, hence the alphabetical list. A wired card is written
    // without `use`, `hotname` and `passwd`, and `describe_netplan` is gone for every card that
    // has been merged into `describe`.
    EXPECT_EQ(w.keys(), QStringList({"address", "describe", "dns", "gateway", "isdhcp", "ispriority", "iswifi", "mac",
                                     "name", "netmask", "status"}));
    // The netplan part is already inside the text. Since `describe_netplan` is not written beside
    // it, reading the file again does not append "(eth0)" a second time.
    EXPECT_EQ(w.value("describe"), "LAN(eth0)");
    // Preferred only when it is the manager's preferred card.
    EXPECT_EQ(w.value("ispriority"), false);
    m.priorityCard = "eth0";
    EXPECT_EQ(m.cardToJson(wired).value("ispriority"), true);
    // The name alone is not enough either: with `priorityCard` still "eth0", a card whose own flag
    // is off is written as not preferred.
    wired.ispriority = false;
    EXPECT_EQ(m.cardToJson(wired).value("ispriority"), false);

    NetCardInfo wifi = NetworkManager::cardFromJson(obj(R"({"name":"wlan0","iswifi":true,"use":false,"hotname":"a"})"));
    const QJsonObject o = m.cardToJson(wifi);
    EXPECT_EQ(o.value("use"), false);
    EXPECT_EQ(o.value("hotname"), "a");
    // The source object had no `passwd`; a Wi-Fi card is written with the key all the same, as an
    // empty string.
    EXPECT_EQ(o.value("passwd"), "");
    // The type matters for the way back: cardFromJson() takes flags from JSON booleans, so a
    // string here would read back as false and turn the card into a wired one.
    EXPECT_TRUE(o.value("iswifi").isBool());
    // What is written reads back as the same card.
    const NetCardInfo back = NetworkManager::cardFromJson(o);
    EXPECT_EQ(back.name, wifi.name);
    EXPECT_EQ(back.use, wifi.use);
    EXPECT_EQ(back.hotname, wifi.hotname);
}

// Sets up what a manager touches while it loads. The tests create the manager themselves, after
// writing the files, because its constructor already reads them.
class CardLoad : public ::testing::Test {
protected:
    FakeShellRunner shell;
    NetplanSandbox box;
    TempWorkDir work;

    // Counts over everything recorded since the fixture was built, so the tests compare running
    // totals and not the runs since the last check.
    int scriptRuns() const { return shell.commands().filter("tavrk40_upnetcard.py").size(); }
};

TEST_F(CardLoad, LoadRules)
{
    struct Case {
        const char* what;
        const char* wired;  // null: no file
        // The whole text of the file, unlike `wired`, which is just the array for cardFile(). This
        // lets a row hold a broken file.
        const char* wifi;   // null: no file
        // Interface names with their received byte counts. A listed card is accepted when its name
        // is among them.
        QList<QPair<QString, quint64>> present;
        bool result;
        QStringList names;
        QString error;
    } cases[] = {
        {"one of two listed cards present", R"([{"name":"eth0"},{"name":"eth1"}])", nullptr, {{"eth0", 1}}, true,
         {"eth0"}, "Warning: Number of nics Changed"},
        {"the second card of a name is dropped", R"([{"name":"eth0","address":"a"},{"name":"eth0","address":"b"}])",
         nullptr, {{"eth0", 1}}, true, {"eth0"}, "Warning: Number of nics Changed"},
        {"Wi-Fi after wired; absent Wi-Fi skipped quietly", R"([{"name":"eth0"}])",
         R"({"netcard_info":[{"name":"wlan9","iswifi":true},{"name":"wlan0","iswifi":true}]})",
         {{"wlan0", 1}, {"eth0", 1}}, true, {"eth0", "wlan0"}, ""},
        {"a malformed Wi-Fi file leaves the wired cards", R"([{"name":"eth0"}])", "{broken", {{"eth0", 1}}, true,
         {"eth0"}, ""},
        {"no listed card present", R"([{"name":"eth3"}])", nullptr, {{"eth0", 1}}, false, {},
         "无法找到网卡信息 请联系开发人员!!"},
        {"no card array", "{}", nullptr, {{"eth0", 1}}, false, {}, "无法找到网卡信息 请联系开发人员!!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The rows share one sandbox, so a Wi-Fi file left by an earlier row would add its cards
        // to this one.
        QFile::remove(box.wifi());
        ASSERT_TRUE(NetplanSandbox::put(box.wired(), cardFile(c.wired)));
        if (c.wifi) {
            ASSERT_TRUE(NetplanSandbox::put(box.wifi(), c.wifi));
        }
        // Written anew for each row, because a load that ends without cards removes it and the
        // check below needs a report to look for.
        ASSERT_TRUE(NetplanSandbox::put(box.report(), "old report"));
        ASSERT_TRUE(box.present(c.present));
        NetworkManager m;
        // This is the second load of the same files, after the one in the constructor. The names
        // checked below thus also show that a load replaces the list and doesn't append to it.
        EXPECT_EQ(m.loadNetcards(false), c.result);
        QStringList names;
        for (const QJsonValue& v : m.cards) names << v.toObject().value("name").toString();
        // Wired cards come first whatever the order of the interfaces: the third row has wlan0
        // before eth0 present and still expects eth0, wlan0.
        EXPECT_EQ(names, c.names);
        // A load can succeed and still leave a text here. Two wired entries with one accepted give
        // the warning, whether the other was absent or a repeated name; an absent Wi-Fi card gives
        // none.
        EXPECT_EQ(m.lastError, c.error);
        // Without cards the script's report goes, so that it starts afresh.
        EXPECT_EQ(QFile::exists(box.report()), c.result);
    }
    // The file was there every time: the script never ran.
    EXPECT_EQ(scriptRuns(), 0);
    // The accepted objects are kept as they were read.
    NetplanSandbox::put(box.wired(), cardFile(R"([{"name":"eth0","extra":5}])"));
    NetworkManager m;
    // No loadNetcards() call is needed, as construction filled the list. `extra` is not a field
    // the records know, so its survival shows that the JSON object itself is stored.
    EXPECT_EQ(m.cards.at(0).toObject().value("extra"), 5);
}

TEST_F(CardLoad, TheScriptRunsWhenTheFileIsMissingOrOnForce)
{
    // The card is present, so the failure below comes from the missing file alone.
    ASSERT_TRUE(box.present({{"eth0", 1}}));
    NetworkManager m;  // no file: the script runs and still there is none
    EXPECT_EQ(scriptRuns(), 1);
    EXPECT_EQ(shell.commands().last(), "python3 './cnt_net/tavrk40_upnetcard.py'");
    EXPECT_EQ(m.lastError, "无法找到网卡信息 请联系开发人员!!");
    EXPECT_TRUE(m.cards.isEmpty());

    ASSERT_TRUE(NetplanSandbox::put(box.wired(), cardFile(R"([{"name":"eth0"}])")));
    // Not forced and the file is there now, so it is read directly and the count of script runs
    // stays at 1.
    EXPECT_TRUE(m.loadNetcards(false));
    EXPECT_EQ(scriptRuns(), 1);
    // The file vanishing under a forced load keeps the cards it had.
    QFile::remove(box.wired());
    // The runner just records the command and creates no file, so there is still nothing to read
    // after the script. The load fails, but the card from the load above must stay.
    EXPECT_FALSE(m.loadNetcards(true));
    EXPECT_EQ(scriptRuns(), 2);
    EXPECT_EQ(m.cards.size(), 1);
}

TEST_F(CardLoad, CardsAsRecordsByName)
{
    ASSERT_TRUE(box.present({{"eth1", 1}, {"eth0", 1}, {"wlan0", 1}}));
    ASSERT_TRUE(NetplanSandbox::put(box.wired(), cardFile(R"([{"name":"eth1"},{"name":"eth0"}])")));
    ASSERT_TRUE(NetplanSandbox::put(box.wifi(), cardFile(R"([{"name":"wlan0","iswifi":true,"use":false}])")));
    NetworkManager m;
    const QMap<QString, NetCardInfo> cards = m.setCardsFromJson();
    // The file lists eth1 before eth0; the map is ordered by name, so the file's order is lost
    // here.
    EXPECT_EQ(cards.keys(), QStringList({"eth0", "eth1", "wlan0"}));
    EXPECT_FALSE(cards.value("wlan0").use);
    EXPECT_TRUE(cards.value("eth0").use);
}

TEST(CardFile, WrittenIndentedAndReadBack)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("netplan_prejson.txt");
    ASSERT_TRUE(NetworkManager::writeCardFile(path, QJsonArray{QJsonObject{{"name", "eth0"}}}));
    const QByteArray bytes = NetplanSandbox::get(path);
    // Checks the raw bytes because a compact file would parse to the same object; the layout with
    // four blanks can be seen only in the text.
    EXPECT_TRUE(bytes.contains("\n    \"netcard_info\": [\n"));
    EXPECT_EQ(QJsonDocument::fromJson(bytes).object().value("netcard_info").toArray().at(0).toObject().value("name"),
              "eth0");
    // A folder that cannot take the file: false, nothing left behind.
    EXPECT_FALSE(NetworkManager::writeCardFile(dir.filePath("missing/netplan_prejson.txt"), QJsonArray()));
}

TEST(Rates, RateTexts)
{
    const struct {
        // Bytes received over one measuring interval of 2.5 s. For example 3 * 1048576 / 2.5 is
        // 1.2 * 1048576 a second, "1.20mb/s", while 2048 / 2.5 = 819.2 stays below 1024 and is
        // shown in bytes.
        double difference;
        const char* text;
    } cases[] = {
        {2.5 * 1048576, "1.00mb/s"}, {3.0 * 1048576, "1.20mb/s"}, {2.5 * 1024, "1.00kb/s"},
        {2048, "819.20b/s"},         {250, "100.00b/s"},          {0, "0.00b/s"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NetworkManager::rateText(float(c.difference) / NetworkManager::kMeasureSeconds), c.text) << c.text;
    // Beyond the int range (a counter that lies): still megabytes, no overflowing cast.
    EXPECT_TRUE(NetworkManager::rateText(4e17f).startsWith("381469")) << NetworkManager::rateText(4e17f).toStdString();
    // 4e17 / 1048576 is about 381469726562, far above the int limit of 2147483647. A float of that
    // size has no fraction left, hence ".00", and about seven exact digits, hence the comparison
    // of the first six.
    EXPECT_TRUE(NetworkManager::rateText(4e17f).endsWith(".00mb/s"));
}

TEST(Rates, CountersAreSeededAndResetsAreNoBursts)
{
    FakeShellRunner shell;
    NetplanSandbox box;
    NetworkManager m;
    // applyNetDev() measures just the interfaces that already have an entry, so eth0 gets one by
    // hand; eth9 has none and must stay out.
    m.linkStates.insert("eth0", CardLinkState());
    // Feeds one counter file in the layout of /proc/net/dev, two header lines and then a line for
    // each interface, where the first number after the colon is the received bytes. Returns a copy
    // of eth0's state after it.
    const auto measure = [&m](quint64 bytes) {
        m.applyNetDev("Inter-| Receive\n face |bytes\n    lo: 99 1 0\n  eth0: " + QByteArray::number(bytes) +
                      " 5 0 0\n  eth9: 100 1 0\n");
        return m.linkStates.value("eth0");
    };
    // First sight: only remembered, no burst of the whole counter.
    CardLinkState s = measure(5000000000ULL);
    EXPECT_EQ(s.rateText, "0.00b/s");
    EXPECT_FALSE(s.active);
    // Above 4294967295, so a counter cut to 32 bits would show here.
    EXPECT_EQ(s.lastBytes, 5000000000ULL);
    s = measure(5000000000ULL + 3 * 1048576);
    // The difference is 3 * 1048576 bytes, over 2.5 s.
    EXPECT_EQ(s.rateText, "1.20mb/s");
    EXPECT_TRUE(s.active);
    EXPECT_EQ(s.currentBytes, 5000000000ULL + 3 * 1048576);
    s = measure(5000000000ULL + 3 * 1048576);
    EXPECT_EQ(s.rateText, "0.00b/s");
    EXPECT_FALSE(s.active);
    // The counter started again (driver reload): what it holds now came since then.
    s = measure(250);
    // 250 is less than the last reading, and an unsigned subtraction would wrap to a huge number.
    // The new value itself is taken as the difference: 250 / 2.5 = 100.
    EXPECT_EQ(s.rateText, "100.00b/s");
    // Neither lo nor a card never seen up is measured.
    EXPECT_FALSE(m.linkStates.contains("lo"));
    EXPECT_FALSE(m.linkStates.contains("eth9"));
}

TEST(LinkStates, IfconfigBlocks)
{
    FakeShellRunner shell;
    NetplanSandbox box;
    NetworkManager m;
    // Starts as active so that a reset to false can be told from an entry left alone: wlan0 must
    // lose the flag, eth1 must keep it.
    CardLinkState moving;
    moving.active = true;
    m.linkStates.insert("wlan0", moving);
    m.linkStates.insert("eth1", moving);
    const QByteArray ifconfig =
        "eth0: flags=4163<UP,BROADCAST,RUNNING,MULTICAST>  mtu 1500\n"
        "        inet 192.168.1.20  netmask 255.255.255.0  broadcast 192.168.1.255\n"
        "        ether 00:0c:29:aa:bb:cc  txqueuelen 1000  (Ethernet)\n"
        "        RX packets 100  bytes 2000 (2.0 KB)\n\n"
        "eth1: flags=4098<BROADCAST,MULTICAST>  mtu 1500\n"
        "        ether 00:0c:29:aa:bb:cd  txqueuelen 1000  (Ethernet)\n\n"
        "lo: flags=73<UP,LOOPBACK,RUNNING>  mtu 65536\n"
        "        inet 127.0.0.1  netmask 255.0.0.0\n\n"
        "wlan0: flags=4099<UP,BROADCAST,MULTICAST>  mtu 1500\n"
        "        ether 00:0c:29:aa:bb:ce  txqueuelen 1000  (Ethernet)\n\n";
    m.applyIfconfig(ifconfig);
    // A block of many lines is an up interface all the same.
    ASSERT_TRUE(m.linkStates.contains("eth0"));
    EXPECT_FALSE(m.linkStates.value("eth0").active);
    // The text of a card that has just appeared and was not measured yet; rateText() would write
    // zero as "0.00b/s".
    EXPECT_EQ(m.linkStates.value("eth0").rateText, "0 kb/s");
    // Up, not running: no link whatever was measured before.
    EXPECT_FALSE(m.linkStates.value("wlan0").active);
    // Down interfaces and lo are left as they were.
    EXPECT_TRUE(m.linkStates.value("eth1").active);
    EXPECT_FALSE(m.linkStates.contains("lo"));
}

TEST(LinkStates, TicksReadCountersOnEveryFifth)
{
    FakeShellRunner shell;
    NetplanSandbox box;
    shell.script("ifconfig", 0, "eth0: flags=4163<UP,BROADCAST,RUNNING,MULTICAST>  mtu 1500\n        inet 10.0.0.2\n\n");
    ASSERT_TRUE(box.present({{"eth0", 1000}}));
    NetworkManager m;
    m.setMonitoring(true, 500);
    EXPECT_TRUE(m.monitoring());
    quint64 bytes = 1000;
    // The ticks are made by direct calls and no events are processed in between, so the timer adds
    // none of its own. At tick t the counter stands at 1000 + 2560 * t.
    for (int t = 0; t < 11; ++t) {
        ASSERT_TRUE(box.present({{"eth0", bytes}}));
        m.refreshLinkStates();
        bytes += 2560;
    }
    // Read at ticks 0 (seen first), 5 and 10: five ticks' bytes over 2.5 s.
    EXPECT_EQ(m.linkStates.value("eth0").lastBytes, 1000u + 10 * 2560u);
    // From tick 5 to tick 10 come 5 * 2560 = 12800 bytes; over 2.5 s that is 5120 a second, or
    // 5.00 kb/s.
    EXPECT_EQ(m.linkStates.value("eth0").rateText, "5.00kb/s");
    // The link state is asked for on each tick, unlike the counters.
    EXPECT_EQ(shell.commands().filter("ifconfig").size(), 11);
    m.setMonitoring(false, 500);
    EXPECT_FALSE(m.monitoring());
    EXPECT_EQ(m.tick, 0);
    // An unreadable counter file skips the measuring.
    QFile::remove(box.netDev());
    // Switching off put the tick back to 0, so this call is one that wants the counters and really
    // meets the missing file. The last rate stays.
    m.refreshLinkStates();
    EXPECT_EQ(m.linkStates.value("eth0").rateText, "5.00kb/s");
}

// Switched off means no tick after it, also one that was due already (the dialog and the screen
// test set the links' states themselves after switching it off).
TEST(LinkStates, MonitoringOffEndsTheTicksAtOnce)
{
    FakeShellRunner shell;
    NetplanSandbox box;
    shell.script("ifconfig", 0, "eth0: flags=4163<UP,BROADCAST,RUNNING,MULTICAST>  mtu 1500\n        inet 10.0.0.2\n\n");
    ASSERT_TRUE(box.present({{"eth0", 1000}}));
    NetworkManager m;
    m.setMonitoring(true, 1);
    // Sleeping processes no events, so the timeout becomes due without being delivered. That is
    // the state in which switching off has to cancel it.
    QThread::msleep(20);  // the first tick is due
    m.setMonitoring(false, 500);
    // Gives a tick that was left over the chance to run; without this the check below would pass
    // in any case.
    processEventsFor(200);
    EXPECT_TRUE(shell.commands().filter("ifconfig").isEmpty()) << shell.commands().join(" | ").toStdString();
}

TEST(Wifi, EssidsFromIwlist)
{
    const struct {
        const char* what;
        // A QByteArray and not a C string, because one row holds a NUL byte in the middle. The 15
        // in that row is the length of its first line, newline included.
        QByteArray output;
        QStringList essids;
    } cases[] = {
        {"order of first sighting, no repeats",
         "                    ESSID:\"shop-floor\"\n                    ESSID:\"office\"\n"
         "                    ESSID:\"shop-floor\"\n",
         {"shop-floor", "office"}},
        {"hidden networks add nothing", "                    ESSID:\"\"\n                    ESSID:\"a b\"\n", {"a b"}},
        {"not a scan", "wlan0     Interface doesn't support scanning.\n", {}},
        {"up to the first NUL", QByteArray("   ESSID:\"one\"\n", 15) + QByteArray(1, '\0') + "   ESSID:\"two\"\n",
         {"one"}},
        {"no leading blank, no match", "ESSID:\"x\"\n", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(NetworkManager::parseEssids(c.output), c.essids) << c.what;
}

TEST(Wifi, ScanRunsIwlistOnTheCard)
{
    FakeShellRunner shell;
    NetplanSandbox box;
    NetworkManager m;
    shell.script("iwlist", 0, "          ESSID:\"line-3\"\n");
    // Drops the commands recorded while the manager was constructed, so that the indexes below
    // start at the scan. The scripted iwlist answer stays in force.
    shell.clear();
    EXPECT_EQ(m.scanWifi("wlan0"), QStringList({"line-3"}));
    EXPECT_EQ(m.wifiInterface, "wlan0");
    ASSERT_EQ(shell.commands().size(), 1);
    EXPECT_EQ(shell.commands().at(0), "timeout 30 iwlist 'wlan0' scan 2>&1 | grep ESSID");
    // A name that is shell syntax stays one word.
    m.scanWifi("w;reboot");
    // The quotes keep the semicolon inside the argument; unquoted, the shell would take "reboot"
    // as a command of its own.
    EXPECT_EQ(shell.commands().at(1), "timeout 30 iwlist 'w;reboot' scan 2>&1 | grep ESSID");
    // No card, no scan.
    EXPECT_TRUE(m.scanWifi(QString()).isEmpty());
    EXPECT_EQ(shell.commands().size(), 2);
}

// Runs the card script for real (it is our stand-in in the test's working directory); every other
// command is only recorded.
class ScriptOnlyRunner : public FakeShellRunner {
public:
    int run(const QString& command) override
    {
        // Recorded first, so that commands() also lists the script that is really run.
        FakeShellRunner::run(command);
        // Compared with the whole command, so one with anything added is not run. The others
        // report success without having done anything.
        if (command != NetworkManager::scriptCommand()) return 0;
        return real.run(command);
    }
    // The station's limit, stretched on a busy machine (python's start alone may take seconds).
    SystemShellRunner real{loadScaledMs(ShellRunner::kDefaultLimitMs)};
};

TEST(CardScript, TheStandInSeesTheCardFiles)
{
    ScriptOnlyRunner shell;
    NetplanSandbox box;
    TempWorkDir work;
    const QString source = qEnvironmentVariable("ME_SOURCE_DIR") + "/tools/netcard/tavrk40_upnetcard.py";
    // The script's command uses a path relative to the working directory, so the folder has to be
    // made after TempWorkDir is in place.
    ASSERT_TRUE(QDir().mkpath("cnt_net"));
    ASSERT_TRUE(QFile::copy(source, "cnt_net/tavrk40_upnetcard.py")) << source.toStdString();
    ASSERT_TRUE(box.present({{"eth0", 1}}));
    ASSERT_TRUE(NetplanSandbox::put(box.wired(), cardFile(R"([{"name":"eth0","address":"10.1.1.1"}])")));
    NetworkManager m;
    // Construction found the wired file and had no reason to run the script. The forced load does
    // run it, so the first log entry read below belongs to this call.
    ASSERT_TRUE(m.loadNetcards(true));
    const QList<QByteArray> lines = NetplanSandbox::get("cnt_net/upnetcard-log.jsonl").split('\n');
    ASSERT_GE(lines.size(), 1);
    const QJsonObject entry = QJsonDocument::fromJson(lines.at(0)).object();
    // The script gets no arguments and finds the card folder through the environment it inherits,
    // which must name the sandbox.
    EXPECT_EQ(entry.value("netplan").toString(), qEnvironmentVariable("MOLDEYE_NETPLAN_DIR"));
    EXPECT_TRUE(entry.value("files").toObject().value("netplan_prejson.txt").toString().contains("10.1.1.1"));
    // The key has to be there with a null value: for a missing key value() gives Undefined, and
    // isNull() is false for that.
    EXPECT_TRUE(entry.value("files").toObject().value("wifi_prejson.txt").isNull());
    EXPECT_EQ(entry.value("argv").toArray().size(), 0);
}

}  // namespace
