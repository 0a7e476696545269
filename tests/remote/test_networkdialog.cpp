// The network dialog, its card rows and the card edit dialog: the agent configuration file
// (typing, merge, defaults), the agent restarted with the new switches against the stand-in agent
// (inside a namespace of its own), the state label, saving cards (both files, the script through
// the shell runner, rows reloaded), the edit dialogs of wired and Wi-Fi cards, and the ping panel.
#include "app/languagetable.h"
#include "platform/overrides.h"
#include "remote/kdz_netmn.h"
#include "remote/networksettingdialog.h"
#include "tests/remote/netplansandbox.h"
#include "tests/support/eventwait.h"
#include "tests/support/fakeshellrunner.h"
#include "tests/support/netnsrig.h"
#include "tests/support/scripteddialogs.h"
#include "tests/support/standinagenttest.h"
#include "tests/support/tempworkdir.h"
#include "tests/widgets/kitsetup.h"
#include "widgets/edit.h"
#include "widgets/kitextras.h"
#include "widgets/valuewidgets.h"

#include <QApplication>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTextBrowser>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

::testing::Environment* const hostGuard = ::testing::AddGlobalTestEnvironment(new HostNetworkUntouched);

// Text of table row r in the current language. The table is flat with four entries to a row, so
// row 328 with languageIndex 1 is entry 328 * 4 + 1 = 1313. languageIndex is read at the time of
// the call, so the language under test must be set before.
QString row(int r) { return LanguageTable[r * 4 + languageIndex]; }

// The card script of these tests: it "applies" the files by stamping every card's status, and
// can drop a card, as a machine that lost an interface would.
class CardScriptRunner : public FakeShellRunner {
public:
    // The base class first records and answers the command; only the exact card script command
    // goes on to the rewrite. The wired file is rewritten before run() returns, so a caller that
    // reloads afterwards reads the stamped cards. The Wi-Fi file stays as the dialog wrote it.
    int run(const QString& command) override
    {
        const int status = FakeShellRunner::run(command);
        if (command != NetworkManager::scriptCommand()) return status;
        QJsonObject doc = QJsonDocument::fromJson(NetplanSandbox::get(NetworkManager::wiredFile())).object();
        QJsonArray cards;
        for (const QJsonValue& v : doc.value("netcard_info").toArray()) {
            QJsonObject o = v.toObject();
            // Skipping the card here is the whole drop: with dropCard "eth1" and the cards eth0
            // and eth1, only eth0 is written back. While dropCard is empty, cards that have a name
            // all pass.
            if (o.value("name").toString() == dropCard) continue;
            o.insert("status", "applied");
            cards.append(o);
        }
        NetworkManager::writeCardFile(NetworkManager::wiredFile(), cards);
        return status;
    }
    // Stays set until SetUp() clears it for the next test.
    QString dropCard;
};

// Fixture whose sandbox, work directory, shell runner and dialog catcher are shared by the whole
// suite. SetUp() puts the files and the recordings back before each test, so a test may change
// them freely.
class NetworkDialog : public StandInAgentTest {
protected:
    // The shared objects sit in static pointers because gtest makes a new fixture object for each
    // test. createAgent() takes the path of the work directory, so that directory has to be made
    // first. The expected dialog position follows from the screen size set here.
    static void SetUpTestSuite()
    {
        sandbox = new NetplanSandbox;
        work = new TempWorkDir(true);
        shell = new CardScriptRunner;
        dialogs = new ScriptedDialogs;
        dialogs->confirmMessages = true;
        setKitTexts();
        setScreen(1920, 1080);
        createAgent(work->path());
    }

    void SetUp() override
    {
        StandInAgentTest::SetUp();
        // A fatal assertion leaves only the function it stands in, so a failure in the base
        // SetUp() would otherwise let the lines below run on.
        if (HasFatalFailure()) return;
        languageIndex = kLangSimplifiedChinese;
        QDir().mkpath("cnt_net");
        // Without this file the dialog starts from its defaults. A test that needs stored values
        // writes the file before it builds the dialog.
        QFile::remove(NetworkSettingDialog::configPath());
        ASSERT_TRUE(sandbox->present({{"eth0", 1}, {"eth1", 1}, {"wlan0", 1}}));
        // eth1 stands before eth0 in this file, yet the tests expect eth0 first in the rows and
        // after a save, so that order does not come from the input.
        ASSERT_TRUE(NetplanSandbox::put(
            sandbox->wired(),
            R"({"netcard_info":[{"name":"eth1","address":"10.0.1.5","mac":"00:0c:29:00:00:02","describe":"LAN2"},
                {"name":"eth0","address":"192.168.1.20","netmask":"255.255.255.0","gateway":"192.168.1.1",
                 "dns":"192.168.1.1","mac":"00:0c:29:00:00:01","describe":"LAN1","describe_netplan":"eth0",
                 "ispriority":true}]})"));
        ASSERT_TRUE(NetplanSandbox::put(sandbox->wifi(),
                                        R"({"netcard_info":[{"name":"wlan0","iswifi":true,"use":false,
                                            "hotname":"old-ap","passwd":"secret","mac":"00:0c:29:00:00:03"}]})"));
        shell->dropCard.clear();
        // Cleared at the end, so that commands recorded during the setup do not count in the test.
        shell->clear();
        dialogs->messages.clear();
    }

    // Reads the file from disk at each call, so it gives what was saved and not what the dialog's
    // fields hold. Text that does not parse gives an empty object.
    static QJsonObject config()
    {
        return QJsonDocument::fromJson(NetplanSandbox::get(NetworkSettingDialog::configPath())).object();
    }

    static NetplanSandbox* sandbox;
    static TempWorkDir* work;
    static CardScriptRunner* shell;
    static ScriptedDialogs* dialogs;
};
NetplanSandbox* NetworkDialog::sandbox = nullptr;
TempWorkDir* NetworkDialog::work = nullptr;
CardScriptRunner* NetworkDialog::shell = nullptr;
ScriptedDialogs* NetworkDialog::dialogs = nullptr;

TEST_F(NetworkDialog, AgentConfigurationDefaultsAndFirstSave)
{
    NetworkSettingDialog d;
    // The port is the one field with a default that is not empty.
    EXPECT_EQ(d.portEdit()->text(), "10432");
    EXPECT_EQ(d.deviceEdit()->text(), "");
    EXPECT_FALSE(d.netBox()->isChecked());
    EXPECT_FALSE(d.videoBox()->isChecked());
    EXPECT_EQ(d.titleLabel()->text(), row(328));
    EXPECT_EQ(d.size(), QSize(1280, 960));
    // The dialog is centred: (1920 - 1280) / 2 = 320 and (1080 - 960) / 2 = 60.
    EXPECT_EQ(d.pos(), QPoint(320, 60));

    d.applyButton()->click();
    const QJsonObject o = config();
    // keys() returns the keys sorted, so the order of writing does not matter. The list is exact:
    // a first save writes all seven keys, also those whose value is empty.
    EXPECT_EQ(o.keys(), QStringList({"device_worknetfunc", "device_workvideo", "devicename", "serveraddr", "serverport",
                                     "videoapp_dir", "workspace"}));
    EXPECT_EQ(o.value("serverport"), "10432");
    EXPECT_EQ(o.value("serveraddr"), "") << "no address was entered";
    // A QJsonValue equals false only if it holds a bool, so a missing key or the string "false"
    // would fail here as well.
    EXPECT_EQ(o.value("device_worknetfunc"), false);
    EXPECT_EQ(o.value("videoapp_dir"), "/root/bin-AOI/cnt_net/");
    EXPECT_EQ(o.value("workspace"), "/root/bin-AOI/cnt_net/workspace/");
    // Networking off: the agent and the relay are stopped, nothing started.
    EXPECT_TRUE(shell->commands().contains("killall -9 netbeacon"));
    EXPECT_TRUE(shell->detached().isEmpty());
    // The indented layout.
    EXPECT_TRUE(NetplanSandbox::get(NetworkSettingDialog::configPath()).contains("\n    \"devicename\": \"\""));
}

// Each file is loaded into a new dialog and saved with no edit, so the result shows both which
// stored types were accepted and which keys the merge kept.
TEST_F(NetworkDialog, ConfigurationTypingAndMerge)
{
    const struct {
        const char* what;
        QByteArray file;
        QString port;
        QString name;
        bool net;
        QStringList kept;  // keys of the file that must survive a save
        // Expected videoapp_dir after the save: a stored string such as /opt/relay/ stays, and
        // without one the default is written.
        QString videoDir;
    } cases[] = {
        {"a port given as a number is not taken", R"({"serverport":10433,"devicename":"M7","version":"1.2","camcount":4})",
         "10432", "M7", false, {"version", "camcount"}, "/root/bin-AOI/cnt_net/"},
        {"a switch as a string is not a switch", R"({"device_worknetfunc":"true","videoapp_dir":"/opt/relay/"})", "10432",
         "", false, {}, "/opt/relay/"},
        {"typed values", R"({"device_worknetfunc":false,"serverport":"9000","serveraddr":"10.0.0.9"})", "9000", "", false,
         {}, "/root/bin-AOI/cnt_net/"},
        {"malformed: defaults, rewritten whole", "{\"serverport\":\"9000\",", "10432", "", false, {},
         "/root/bin-AOI/cnt_net/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(NetplanSandbox::put(NetworkSettingDialog::configPath(), c.file));
        // The malformed case parses to an empty object; its list of kept keys is empty too, so
        // nothing is looked up in it.
        const QJsonObject before = QJsonDocument::fromJson(c.file).object();
        NetworkSettingDialog d;
        EXPECT_EQ(d.portEdit()->text(), c.port);
        EXPECT_EQ(d.deviceEdit()->text(), c.name);
        EXPECT_EQ(d.netBox()->isChecked(), c.net);
        d.slotUpdateVYX();
        const QJsonObject o = config();
        ASSERT_FALSE(o.isEmpty());
        EXPECT_EQ(o.value("serverport"), c.port);
        // Matters most for the case that stored the string "true": the save puts a real bool in
        // its place.
        EXPECT_TRUE(o.value("device_worknetfunc").isBool());
        EXPECT_EQ(o.value("videoapp_dir"), c.videoDir);
        for (const QString& k : c.kept) EXPECT_EQ(o.value(k), before.value(k)) << k.toStdString();
        // Seven keys are the fixed set of a first save, and the kept ones come on top. In the
        // first case version and camcount make 9, while its serverport and devicename are already
        // among the seven.
        EXPECT_EQ(o.size(), 7 + c.kept.size());
    }
    // As typed: an empty port is written empty.
    NetworkSettingDialog d;
    d.portEdit()->clear();
    d.deviceEdit()->setText("press 4");
    d.slotUpdateVYX();
    EXPECT_EQ(config().value("serverport"), "");
    EXPECT_EQ(config().value("devicename"), "press 4");
}

// A refused address must leave the stored one in the file and issue no shell command, so both are
// checked after each attempt.
TEST_F(NetworkDialog, ABadServerAddressIsNotSaved)
{
    ASSERT_TRUE(NetplanSandbox::put(NetworkSettingDialog::configPath(), R"({"serveraddr":"10.0.0.9"})"));
    NetworkSettingDialog d;
    EXPECT_EQ(d.serverEdit()->text(), "10.0.0.9");
    EXPECT_EQ(d.pingTarget()->text(), "10.0.0.9");
    // The kit holds typed octets to 0..255, but a stored text is shown as it is.
    d.serverEdit()->octet(2)->setText("299");
    EXPECT_EQ(d.serverEdit()->octet(2)->text(), "255");
    d.serverEdit()->setText("10.0.1x.9");
    // The ping target took the stored address when the dialog was built; neither the octet edit
    // nor this text has changed it.
    EXPECT_EQ(d.pingTarget()->text(), "10.0.0.9");
    d.slotUpdateVYX();
    ASSERT_EQ(dialogs->messages.size(), 1);
    EXPECT_TRUE(dialogs->messages.at(0).contains(row(602).trimmed())) << dialogs->messages.at(0).toStdString();
    EXPECT_TRUE(dialogs->messages.at(0).contains("10.0.1x.9"));
    EXPECT_EQ(config().value("serveraddr"), "10.0.0.9");
    EXPECT_TRUE(shell->commands().isEmpty());

    // Typed only in part: the box would read the empty octet as 0 and save 192.168.1.0.
    dialogs->messages.clear();
    d.serverEdit()->setText("192.168.1.");
    d.slotUpdateVYX();
    ASSERT_EQ(dialogs->messages.size(), 1);
    // Row 625 is a pattern with two places, filled with the trimmed caption and then the address
    // as typed.
    EXPECT_EQ(dialogs->messages.at(0), row(625).arg(row(602).trimmed(), "192.168.1."));
    EXPECT_EQ(config().value("serveraddr"), "10.0.0.9");
    EXPECT_TRUE(shell->commands().isEmpty());
}

// Takes the state label through networking off (605), on without a link (603), connected (607),
// not registered (606), no server (604) and back to off.
TEST_F(NetworkDialog, AgentRestartedWithTheNewSwitchesAndStateShown)
{
    ASSERT_TRUE(NetplanSandbox::put(NetworkSettingDialog::configPath(), R"({"serveraddr":"127.0.0.1"})"));
    NetworkSettingDialog d;
    KDZ_NETMN* client = KDZ_NETMN::instance();
    // Called by hand, so that the label can be checked at once without waiting for the dialog's
    // timer.
    d.slotTimeout_VYXState();
    EXPECT_EQ(d.stateLabel()->text(), row(605));  // networking off

    // Networking on with no agent listening: no live link.
    d.netBox()->setChecked(true);
    d.slotUpdateVYX();
    EXPECT_TRUE(client->worknetfunc);
    EXPECT_FALSE(client->workvideo);
    ASSERT_EQ(shell->detached().size(), 1);
    EXPECT_TRUE(shell->detached().at(0).startsWith("./cnt_net/netbeacon ")) << shell->detached().at(0).toStdString();
    d.slotTimeout_VYXState();
    EXPECT_EQ(d.stateLabel()->text(), row(603));

    // The stand-in agent answers: registered and connected, then not registered, then no server.
    ASSERT_TRUE(agent->start(quint16(overrides::agentPort())));
    // An empty script leaves the agent at its normal answers, which is the registered and
    // connected case.
    const struct {
        QJsonObject script;
        int row;
    } states[] = {
        {QJsonObject(), 607},
        {QJsonObject{{"register", false}}, 606},
        {QJsonObject{{"cntserver", false}}, 604},
    };
    for (const auto& s : states) {
        // The script is set before the restart, so that the new link meets these answers and not
        // those of the round before.
        agent->setScript(s.script);
        shell->clear();
        d.slotUpdateVYX();  // kills and restarts the agent, reconnects
        EXPECT_EQ(shell->commands().filter("killall -9 netbeacon").size(), 1);
        EXPECT_EQ(shell->detached().size(), 1);
        ASSERT_TRUE(processEventsUntil([&] { return client->isLinkAlive(); }, 5000));
        // Counted before sending, because earlier heartbeats are in the record too: with 3 so far,
        // the wait below is for the fourth.
        const int heartbeats = agent->requests("/inline/bymain/heartbeat").size();
        client->sendHeartbeat();
        ASSERT_TRUE(agent->waitForRequests("/inline/bymain/heartbeat", heartbeats + 1));
        // A request that has reached the agent says nothing about its answer having been handled
        // by the client. The label is therefore refreshed and compared again until it matches or 5
        // seconds have passed.
        EXPECT_TRUE(processEventsUntil(
            [&] {
                d.slotTimeout_VYXState();
                return d.stateLabel()->text() == row(s.row);
            },
            5000))
            << d.stateLabel()->text().toStdString();
    }
    // The agent reads the file the dialog wrote.
    EXPECT_EQ(config().value("device_worknetfunc"), true);
    EXPECT_EQ(config().value("serveraddr"), "127.0.0.1");

    // Networking off again: stopped, and the label says so at the next second.
    client->tickTimer->stop();
    d.netBox()->setChecked(false);
    d.videoBox()->setChecked(true);
    shell->clear();
    d.slotUpdateVYX();
    EXPECT_FALSE(client->worknetfunc);
    EXPECT_TRUE(client->workvideo);
    // The video switch alone reaches the client but launches nothing here.
    EXPECT_TRUE(shell->detached().isEmpty());
    // Nothing calls slotTimeout_VYXState() by hand this time, so the dialog's own timer must
    // change the text. At one refresh a second, 2500 ms leaves room for two.
    EXPECT_TRUE(processEventsUntil([&] { return d.stateLabel()->text() == row(605); }, 2500));
    agent->stop();
}

TEST_F(NetworkDialog, RowsFollowTheCardsAndTheirLinks)
{
    NetworkSettingDialog d;
    // The rows come in order of name and hold wired and Wi-Fi cards together.
    ASSERT_EQ(d.cardRows().keys(), QStringList({"eth0", "eth1", "wlan0"}));
    Network_CardItem* eth0 = d.cardRows().value("eth0");
    EXPECT_EQ(eth0->findChild<QLabel*>("labip")->text(), "192.168.1.20");
    EXPECT_EQ(eth0->findChild<QLabel*>("labtip")->text(), "LAN1(eth0)");
    // The fixed Chinese text holds because SetUp() chose the language before the dialog was built.
    EXPECT_EQ(eth0->findChild<QLabel*>("labpriority")->text(), "优先启用");
    EXPECT_EQ(NetworkManager::instance()->priorityCard, "eth0");
    EXPECT_EQ(eth0->size(), QSize(680, 120));
    // Only the disabled Wi-Fi card shows the error mark.
    EXPECT_TRUE(eth0->findChild<QLabel*>("labuse")->isHidden());
    // isHidden() reads the label's own flag. The dialog is never shown in this test, so
    // isVisible() would be false for both labels and tell nothing.
    EXPECT_FALSE(d.cardRows().value("wlan0")->findChild<QLabel*>("labuse")->isHidden());
    EXPECT_TRUE(NetworkManager::instance()->monitoring());

    // The states are put straight into the manager and shown by a direct call of the slot. No
    // event loop runs in between, so no timer of this thread can change them before the checks.
    NetworkManager::instance()->linkStates["eth0"].active = true;
    NetworkManager::instance()->linkStates["eth0"].rateText = "1.20mb/s";
    NetworkManager::instance()->linkStates["eth9"].active = true;  // no row: ignored
    d.slotTimeout_ChKState();
    EXPECT_EQ(eth0->rateLabel()->text(), "1.20mb/s");
    EXPECT_EQ(eth0->styleSheet(), Network_CardItem::linkSheet(true));
    EXPECT_TRUE(eth0->styleSheet().contains("green"));
    EXPECT_TRUE(d.cardRows().value("eth1")->styleSheet().contains("red"));
    // SetUp() does not reset linkStates, so the made-up card is taken out by hand.
    NetworkManager::instance()->linkStates.remove("eth9");
}

TEST_F(NetworkDialog, SavingCardsWritesBothFilesRunsTheScriptAndReloads)
{
    NetworkSettingDialog d;
    shell->clear();
    // With eth1 missing from the script's answer, the test can tell a row that was reloaded from
    // one that was left alone.
    shell->dropCard = "eth1";
    // This is the address label, labip. It is fetched before the save and read after it, so the
    // row's widgets have to outlive the reload.
    QLabel* eth1Status = d.cardRows().value("eth1")->findChild<QLabel*>("labip");
    d.slotUpdateAll();
    const QJsonArray wired =
        QJsonDocument::fromJson(NetplanSandbox::get(sandbox->wired())).object().value("netcard_info").toArray();
    const QJsonArray wifi =
        QJsonDocument::fromJson(NetplanSandbox::get(sandbox->wifi())).object().value("netcard_info").toArray();
    // The runner never touches the Wi-Fi file, so this is what the dialog itself wrote: the values
    // from SetUp() come back unchanged.
    ASSERT_EQ(wifi.size(), 1);
    EXPECT_EQ(wifi.at(0).toObject().value("hotname"), "old-ap");
    EXPECT_EQ(wifi.at(0).toObject().value("use"), false);
    // The script ran once, through the shell runner, and its answer is what the rows show now.
    EXPECT_EQ(shell->commands(), QStringList({NetworkManager::scriptCommand()}));
    // The file is read after the script has run, so it holds the runner's answer, with eth0 alone.
    ASSERT_EQ(wired.size(), 1);
    EXPECT_EQ(wired.at(0).toObject().value("status"), "applied");
    EXPECT_EQ(d.cardRows().value("eth0")->card().status, "applied");
    // The vanished card keeps its row as it was.
    EXPECT_EQ(d.cardRows().value("eth1")->card().status, "");
    EXPECT_EQ(eth1Status->text(), "10.0.1.5");
    EXPECT_EQ(d.cardRows().size(), 3);
}

// Runs `edit` on the card edit dialog once it is up, then closes it with `accept`.
// (A Wi-Fi card's dialog comes up after the scan's wait dialog.)
void onEditDialog(std::function<void(Network_CardItem_SetDia*)> edit, bool accept, int triesLeft = 200)
{
    // Must be queued before slotChgCardInfo(), which returns only when the dialog has closed; the
    // timer then fires while the dialog is up. No modal widget, or another one such as the wait
    // dialog, gives a null cast and queues a further try. 200 tries 10 ms apart allow at least 2
    // seconds. The captures are copies because this function has returned by the time the timer
    // fires.
    QTimer::singleShot(10, [edit, accept, triesLeft] {
        auto* dia = qobject_cast<Network_CardItem_SetDia*>(QApplication::activeModalWidget());
        if (!dia) {
            ASSERT_GT(triesLeft, 0) << "no edit dialog came up";
            onEditDialog(edit, accept, triesLeft - 1);
            return;
        }
        edit(dia);
        // Cancelling emits the button's pressed() signal directly, without a simulated click, so
        // only what is connected to that signal runs.
        if (accept)
            dia->acceptDialog();
        else
            dia->findChild<QPushButton*>("btncancel")->pressed();
    });
}

TEST_F(NetworkDialog, EditingAWiredCard)
{
    NetworkSettingDialog d;
    Network_CardItem* eth1 = d.cardRows().value("eth1");
    // sigUpdateAll is the row's request to save, so its count tells an accepted edit from a
    // cancelled one.
    QSignalSpy saves(eth1, &Network_CardItem::sigUpdateAll);

    // Cancelled: nothing changes, nothing saved.
    onEditDialog([](Network_CardItem_SetDia* dia) { dia->findChild<EditIP*>("IPAddressEdite_IP")->setText("1.2.3.4"); },
                 false);
    eth1->slotChgCardInfo();
    // The request can arrive after slotChgCardInfo() has returned, so a count of 0 proves
    // something only once events have been processed.
    processEventsFor(200);
    EXPECT_EQ(saves.count(), 0);
    EXPECT_EQ(eth1->card().address, "10.0.1.5");

    // A fixed address a host cannot have, a mask that is none, a gateway the card cannot reach
    // directly (outside its subnet, the subnet's network or broadcast address, the card's own
    // address), or an address typed only in part: refused in the dialog, told on top in the
    // screen's language (Chinese here) with the caption and the address as typed.
    const QString ipCaption = "IP :";
    const struct {
        const char* address;
        const char* mask;
        const char* gateway;
        int refusedRow;  // 0: taken
        QString caption;
        const char* shown;       // the address the message names
        const char* subnet = ""; // the subnet it names when the gateway lies outside
    } fixed[] = {
        {"10.0.1.255", "255.255.255.0", "10.0.1.1", 623, ipCaption, "10.0.1.255"},
        {"10.0.1.0", "255.255.255.0", "10.0.1.1", 623, ipCaption, "10.0.1.0"},
        {"10.0.1.127", "255.255.255.128", "10.0.1.1", 623, ipCaption, "10.0.1.127"},
        {"10.0.0.255", "255.255.254.0", "10.0.1.1", 0, ipCaption, ""},  // inside 10.0.0.0/23, whose broadcast is 10.0.1.255
        {"10.0.1.254", "255.255.255.0", "10.0.1.1", 0, ipCaption, ""},
        {"10.0.1.254", "255.255.255.0", "0.0.0.0", 0, ipCaption, ""},   // no gateway
        {"10.0.1.9", "255.255.255.255", "0.0.0.0", 0, ipCaption, ""},  // a host route of its own, no gateway
        {"10.0.1.9", "255.255.255.255", "10.0.1.1", 661, row(611), "10.0.1.1", "10.0.1.9/32"},
        {"10.0.1.5", "255.255.255.0", "10.0.2.1", 661, row(611), "10.0.2.1", "10.0.1.0/24"},
        {"10.0.0.255", "255.255.254.0", "10.0.2.1", 661, row(611), "10.0.2.1", "10.0.0.0/23"},
        {"10.0.1.5", "255.255.255.0", "10.0.1.255", 623, row(611), "10.0.1.255"},
        {"10.0.1.5", "255.255.255.0", "10.0.1.0", 623, row(611), "10.0.1.0"},
        {"10.0.1.5", "255.255.255.252", "10.0.1.7", 623, row(611), "10.0.1.7"},
        {"10.0.1.5", "255.255.255.0", "10.0.1.5", 662, row(611), "10.0.1.5"},
        {"10.0.1.5", "255.255.255.252", "10.0.1.6", 0, ipCaption, ""},
        {"10.0.0.255", "255.255.254.0", "10.0.1.254", 0, ipCaption, ""},
        {"10.0.1.4", "255.255.255.254", "10.0.1.5", 0, ipCaption, ""},  // a point-to-point pair
        {"255.255.255.255", "255.255.255.255", "10.0.1.1", 622, ipCaption, "255.255.255.255"},
        {"0.0.0.0", "255.255.255.0", "10.0.1.1", 622, ipCaption, "0.0.0.0"},
        {"224.0.0.1", "255.255.255.0", "10.0.1.1", 622, ipCaption, "224.0.0.1"},
        {"127.0.0.5", "255.0.0.0", "10.0.1.1", 622, ipCaption, "127.0.0.5"},
        {"240.1.2.3", "255.0.0.0", "10.0.1.1", 622, ipCaption, "240.1.2.3"},
        {"10.0.1.5", "255.0.255.0", "10.0.1.1", 624, row(330), "255.0.255.0"},
        {"10.0.1.5", "255.255.255.1", "10.0.1.1", 624, row(330), "255.255.255.1"},
        {"10.0.1.5", "0.0.0.0", "10.0.1.1", 624, row(330), "0.0.0.0"},
        {"10.0.1.5", "255.255.255.0", "224.0.0.9", 622, row(611), "224.0.0.9"},
        {"10.0.1.", "255.255.255.0", "10.0.1.1", 625, ipCaption, "10.0.1."},
        {"10.0.1.5", "255.255.", "10.0.1.1", 625, row(330), "255.255.."},
    };
    for (const auto& f : fixed) {
        SCOPED_TRACE(std::string(f.address) + " / " + f.mask + " via " + f.gateway);
        // hostAddressOfSubnet() sees only address and mask, so it is compared just where these
        // decide: the cases taken and those refused for the card's own address. Row 623 with the
        // gateway's caption is left out, because there the card's address is a good one.
        if (f.refusedRow == 0 || (f.refusedRow == 623 && f.caption == ipCaption)) {
            EXPECT_EQ(hostAddressOfSubnet(f.address, f.mask), f.refusedRow == 0);
        }
        dialogs->messages.clear();
        // Set from inside the lambda through a reference, which holds because slotChgCardInfo()
        // does not return before the dialog has closed.
        bool shownAfterAccept = false;
        onEditDialog(
            [&](Network_CardItem_SetDia* dia) {
                // Index 0 is the fixed address; index 1, used further down, turns isdhcp on.
                dia->findChild<QComboBox*>("QComboBox_pComTool")->setCurrentIndex(0);
                dia->findChild<EditIP*>("IPAddressEdite_IP")->setText(f.address);
                dia->findChild<EditIP*>("IPAddressEdite_Mask")->setText(f.mask);
                dia->findChild<EditIP*>("IPAddressEdite_Route")->setText(f.gateway);
                // Accepted inside the lambda, so that the visibility can be read straight after: a
                // refused dialog is still up, a taken one is gone. The refused one must then be
                // rejected, or slotChgCardInfo() would not return.
                dia->acceptDialog();
                shownAfterAccept = dia->isVisible();
                if (dia->isVisible()) dia->reject();
            },
            false);
        eth1->slotChgCardInfo();
        processEventsFor(100);
        EXPECT_EQ(shownAfterAccept, f.refusedRow != 0);
        if (f.refusedRow) {
            ASSERT_EQ(dialogs->messages.size(), 1);
            // The address shown can differ from the text set: "255.255." fills two of the four
            // octets and is read back as "255.255..", while "10.0.1." lacks only the last one and
            // stays the same.
            QString want = row(f.refusedRow).arg(f.caption.trimmed(), QString::fromLatin1(f.shown));
            // The first arg() call fills the two lowest places of the pattern. These two rows have
            // a third place, for the mask or the subnet, which this second call fills.
            if (f.refusedRow == 623) want = want.arg(QString::fromLatin1(f.mask));
            if (f.refusedRow == 661) want = want.arg(QString::fromLatin1(f.subnet));
            EXPECT_EQ(dialogs->messages.at(0), want);
            EXPECT_FALSE(dialogs->messages.at(0).contains("broadcast")) << "English on a Chinese screen";
        } else {
            EXPECT_TRUE(dialogs->messages.isEmpty()) << dialogs->messages.value(0).toStdString();
        }
    }
    // The count is 0 even after the cases that were taken: onEditDialog() presses Cancel after the
    // lambda, so each round ends as cancelled and eth1 keeps its address for the next one.
    EXPECT_EQ(saves.count(), 0);
    EXPECT_EQ(eth1->card().address, "10.0.1.5");

    // An octet that is no number: the operator is told which address, and the dialog stays.
    dialogs->messages.clear();
    onEditDialog(
        [this](Network_CardItem_SetDia* dia) {
            EXPECT_EQ(dia->size(), QSize(800, 500));
            // A wired card's dialog is built without the box for use and the hotspot field, so
            // findChild() returns null for both.
            EXPECT_EQ(dia->findChild<QComboBox*>("QComboBox_pComUse"), nullptr);
            EXPECT_EQ(dia->findChild<Edit*>("Edit_editHotName"), nullptr);
            dia->findChild<EditIP*>("IPAddressEdite_Route")->setText("10.0.a.1");
            dia->acceptDialog();
            EXPECT_TRUE(dia->isVisible());
            ASSERT_EQ(dialogs->messages.size(), 1);
            EXPECT_TRUE(dialogs->messages.at(0).contains(row(611).trimmed())) << dialogs->messages.at(0).toStdString();
            EXPECT_TRUE(dialogs->messages.at(0).contains("10.0.a.1"));
            // The refused dialog is still open and is corrected in place; onEditDialog() then
            // accepts it once the lambda returns.
            dia->findChild<EditIP*>("IPAddressEdite_Route")->setText("10.0.1.1");
            dia->findChild<QComboBox*>("QComboBox_pComTool")->setCurrentIndex(1);
            dia->findChild<CheckBox*>("RouteMetric")->setChecked(true);
        },
        true);
    eth1->slotChgCardInfo();
    const NetCardInfo c = eth1->card();
    EXPECT_EQ(c.gateway, "10.0.1.1");
    EXPECT_TRUE(c.isdhcp);
    EXPECT_TRUE(c.ispriority);
    // The entry of eth1 has no "use" key and its dialog offers no box for it, so a missing key
    // counts as in use.
    EXPECT_TRUE(c.use);
    EXPECT_EQ(c.mac, "00:0c:29:00:00:02");
    // The card chosen last is the one preferred route.
    EXPECT_EQ(NetworkManager::instance()->priorityCard, "eth1");
    // The save runs through the event loop, so the files and the shell record are read only after
    // the signal has been counted.
    EXPECT_TRUE(processEventsUntil([&] { return saves.count() == 1; }, 2000));
    // The row's save went to the dialog: eth0 is no longer written as preferred.
    const QJsonArray wired =
        QJsonDocument::fromJson(NetplanSandbox::get(sandbox->wired())).object().value("netcard_info").toArray();
    ASSERT_EQ(wired.size(), 2);
    EXPECT_EQ(wired.at(0).toObject().value("name"), "eth0");
    EXPECT_EQ(wired.at(0).toObject().value("ispriority"), false);
    EXPECT_EQ(wired.at(1).toObject().value("ispriority"), true);
    EXPECT_EQ(wired.at(1).toObject().value("isdhcp"), true);
    // The record has not been cleared since SetUp(), so a count of 1 also shows that the refused
    // and cancelled rounds above ran no script.
    EXPECT_EQ(shell->commands().filter("tavrk40_upnetcard.py").size(), 1);

    // Accepted without a change: saved and applied all the same.
    shell->clear();
    onEditDialog([](Network_CardItem_SetDia*) {}, true);
    eth1->slotChgCardInfo();
    // The spy is not cleared, so the second save shows as 2, while the cleared shell record shows
    // a single run.
    EXPECT_TRUE(processEventsUntil([&] { return saves.count() == 2; }, 2000));
    EXPECT_EQ(shell->commands().filter("tavrk40_upnetcard.py").size(), 1);
}

TEST_F(NetworkDialog, EditingAWifiCard)
{
    NetworkSettingDialog d;
    Network_CardItem* wlan0 = d.cardRows().value("wlan0");
    // Three networks, one of them with an empty name. The scan runs within slotChgCardInfo(), so
    // the answer must be in place before that call.
    shell->script("iwlist", 0, "    ESSID:\"line-3\"\n    ESSID:\"office\"\n    ESSID:\"\"\n");
    shell->clear();
    onEditDialog(
        [](Network_CardItem_SetDia* dia) {
            // The scan ran on the card's interface before the dialog showed.
            EXPECT_EQ(shell->commands().filter("iwlist 'wlan0' scan").size(), 1);
            EXPECT_EQ(dia->size(), QSize(800, 800));
            auto* use = dia->findChild<QComboBox*>("QComboBox_pComUse");
            auto* hot = dia->findChild<QComboBox*>("QComboBox_pLabHotName");
            auto* hotEdit = dia->findChild<Edit*>("Edit_editHotName");
            ASSERT_TRUE(use && hot && hotEdit);
            // Index 1 stands for a card not in use, as stored by SetUp(); choosing index 0 below
            // turns the card on.
            EXPECT_EQ(use->currentIndex(), 1);
            QStringList items;
            for (int i = 0; i < hot->count(); ++i) items << hot->itemText(i);
            // The nameless network is left out. The stored "old-ap" was not found by the scan but
            // is added at the end, so that it can stay selected.
            EXPECT_EQ(items, QStringList({"line-3", "office", "old-ap"}));
            EXPECT_EQ(hot->currentText(), "old-ap");
            EXPECT_EQ(hotEdit->text(), "old-ap");
            EXPECT_EQ(dia->findChild<Edit*>("Edit_editPasswd")->text(), "secret");
            hot->setCurrentIndex(0);
            // Choosing a network in the list copies its name into the edit field.
            EXPECT_EQ(hotEdit->text(), "line-3");
            use->setCurrentIndex(0);
        },
        true);
    wlan0->slotChgCardInfo();
    EXPECT_EQ(wlan0->card().hotname, "line-3");
    EXPECT_TRUE(wlan0->card().use);
    // The password field was not touched, so the stored password stays even though the network
    // changed.
    EXPECT_EQ(wlan0->card().passwd, "secret");
    EXPECT_TRUE(processEventsUntil([&] { return shell->commands().filter("tavrk40_upnetcard.py").size() == 1; }, 2000));
    // Read only after the script has been seen in the record. The runner leaves this file alone,
    // so it shows the dialog's own output.
    const QJsonObject written = QJsonDocument::fromJson(NetplanSandbox::get(sandbox->wifi()))
                                    .object()
                                    .value("netcard_info")
                                    .toArray()
                                    .at(0)
                                    .toObject();
    EXPECT_EQ(written.value("hotname"), "line-3");
    EXPECT_EQ(written.value("use"), true);
    // The error mark follows the reloaded card.
    EXPECT_TRUE(wlan0->findChild<QLabel*>("labuse")->isHidden());
}

TEST_F(NetworkDialog, PingPanel)
{
    // The ping target is filled from the stored server address, so the file has to be there before
    // the dialog is built.
    ASSERT_TRUE(NetplanSandbox::put(NetworkSettingDialog::configPath(), R"({"serveraddr":"127.0.0.1"})"));
    shell->script("^ping ", 0, "PING 127.0.0.1 (127.0.0.1) 56(84) bytes of data.\n64 bytes from 127.0.0.1: icmp_seq=1\n");
    NetworkSettingDialog d;
    d.show();
    shell->clear();
    d.pingButton()->click();
    EXPECT_EQ(shell->commands(), QStringList({"ping -- '127.0.0.1'"}));
    EXPECT_TRUE(d.pingPanel()->isVisible());
    // QRect::bottom() is y + height - 1, hence the + 1. A button at y 10 with height 40 has
    // bottom() 49, which puts the panel at 49 + 1 + 70 = 120.
    EXPECT_EQ(d.pingPanel()->pos(), QPoint(d.pingButton()->x(), d.pingButton()->geometry().bottom() + 1 + 70));
    EXPECT_TRUE(d.pingTimer()->isActive());
    // The output reaches the panel some time after the click, so it is waited for with the event
    // loop running.
    EXPECT_TRUE(processEventsUntil([&] { return d.pingPanel()->browser()->toPlainText().contains("icmp_seq=1"); }, 1000));
    // Operator text is one word: no options, no shell syntax.
    d.pingTarget()->setText("-f 127.0.0.1; reboot");
    shell->clear();
    d.runPing();
    // The single quotes keep the semicolon from ending the command, and after -- ping takes the
    // leading -f as part of its target and not as an option.
    EXPECT_EQ(shell->commands(), QStringList({"ping -- '-f 127.0.0.1; reboot'"}));
    // Closing the panel both stops the timer and empties the text, so the next ping starts with a
    // blank panel.
    d.pingPanel()->closeButton()->click();
    EXPECT_FALSE(d.pingTimer()->isActive());
    EXPECT_TRUE(d.pingPanel()->browser()->toPlainText().isEmpty());
}

TEST_F(NetworkDialog, ClosingStopsTheMonitoring)
{
    {
        // The inner block ends the dialog's life without a call to close(), so its destruction
        // alone has to stop the monitoring.
        NetworkSettingDialog d;
        EXPECT_TRUE(NetworkManager::instance()->monitoring());
    }
    EXPECT_FALSE(NetworkManager::instance()->monitoring());
}

}  // namespace
