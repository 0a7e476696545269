// The network dialog and the card edit dialogs (wired and Wi-Fi) on a real X server, on whatever
// screen it has (1920x1080, and 1024x768 in a second run), in Simplified Chinese and English. The
// pictures are for a person to look at; the test checks what a picture can tell: the dialogs lie
// inside the screen, the row of a card with traffic has its green bar, the others red.
#include "app/languagetable.h"
#include "remote/networksettingdialog.h"
#include "tests/remote/netplansandbox.h"
#include "tests/support/eventwait.h"
#include "tests/support/fakeshellrunner.h"
#include "tests/support/tempworkdir.h"
#include "tests/widgets/kitsetup.h"
#include "tests/support/windowwait.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QScreen>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>

namespace {

::testing::Environment* const hostGuard = ::testing::AddGlobalTestEnvironment(new HostNetworkUntouched);

QString shotDir()
{
    const QString dir = QDir(qEnvironmentVariable("ME_BINARY_DIR", QStringLiteral("."))).filePath("test-shots");
    QDir().mkpath(dir);
    return dir;
}

bool isGreen(QRgb c) { return qGreen(c) > 100 && qRed(c) < 40 && qBlue(c) < 40; }
bool isRed(QRgb c) { return qRed(c) > 200 && qGreen(c) < 40 && qBlue(c) < 40; }

int count(const QImage& img, const QRect& area, bool (*match)(QRgb))
{
    int n = 0;
    const QRect r = area.intersected(img.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (match(img.pixel(x, y))) ++n;
    return n;
}

// `ready`: what the picture must show before it counts as drawn (a loaded machine draws late).
QImage shoot(QWidget* w, const QString& name, const std::function<bool(const QImage&)>& ready = nullptr)
{
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    w->show();
    EXPECT_TRUE(windowExposed(w));
    QImage shot;
    const LoadClock waited;
    do {
        QTest::qWait(100);
        shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    } while (ready && !ready(shot) && !waited.hasPassed(5000));
    const QString file = QStringLiteral("%1/network-%2-%3x%4-%5.png")
                             .arg(shotDir(), languageIndex == kLangEnglish ? "en" : "zh")
                             .arg(screen.width())
                             .arg(screen.height())
                             .arg(name);
    EXPECT_TRUE(shot.save(file));
    EXPECT_TRUE(screen.contains(w->frameGeometry())) << name.toStdString();
    return shot;
}

TEST(NetworkShots, DialogAndCardEditors)
{
    FakeShellRunner shell;
    NetplanSandbox sandbox;
    TempWorkDir work(true);
    setKitTexts();
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    setScreen(screen.width(), screen.height());
    shell.script("iwlist", 0, "   ESSID:\"line-3\"\n   ESSID:\"office\"\n");
    ASSERT_TRUE(sandbox.present({{"eth0", 1}, {"eth1", 1}, {"wlan0", 1}}));
    ASSERT_TRUE(NetplanSandbox::put(
        sandbox.wired(),
        R"({"netcard_info":[{"name":"eth0","address":"192.168.1.20","netmask":"255.255.255.0","gateway":"192.168.1.1",
            "dns":"192.168.1.1","mac":"00:0c:29:3a:51:01","describe":"有线网卡1","describe_netplan":"eth0","ispriority":true},
            {"name":"eth1","address":"10.0.1.5","netmask":"255.255.0.0","gateway":"10.0.0.1","dns":"10.0.0.1",
             "mac":"00:0c:29:3a:51:02","describe":"有线网卡2","isdhcp":true}]})"));
    ASSERT_TRUE(NetplanSandbox::put(sandbox.wifi(),
                                    R"({"netcard_info":[{"name":"wlan0","iswifi":true,"use":false,"hotname":"old-ap",
                                        "passwd":"secret","address":"192.168.3.7","netmask":"255.255.255.0",
                                        "mac":"00:0c:29:3a:51:03","describe":"无线网卡"}]})"));
    ASSERT_TRUE(QDir().mkpath("cnt_net"));
    ASSERT_TRUE(NetplanSandbox::put(NetworkSettingDialog::configPath(),
                                    R"({"devicename":"M7-press","serveraddr":"127.0.0.1","serverport":"10432"})"));

    QWidget page;
    page.setWindowFlags(Qt::FramelessWindowHint);
    page.setGeometry(screen);
    page.setStyleSheet("background-color:rgb(50,50,50);");
    page.show();
    ASSERT_TRUE(windowExposed(&page));

    for (int lang : {kLangSimplifiedChinese, kLangEnglish}) {
        languageIndex = lang;
        SCOPED_TRACE(lang);
        {
            NetworkSettingDialog d;
            // The picture shows a link state set here: the measuring of this machine stays out.
            NetworkManager::instance()->setMonitoring(false, 500);
            NetworkManager::instance()->linkStates["eth0"].active = true;
            NetworkManager::instance()->linkStates["eth0"].rateText = "1.20mb/s";
            d.slotTimeout_ChKState();
            d.slotTimeout_VYXState();
            // The bars: eth0 green, eth1 red, at the left of each row.
            Network_CardItem* eth0 = d.cardRows().value("eth0");
            Network_CardItem* eth1 = d.cardRows().value("eth1");
            d.show();
            ASSERT_TRUE(windowExposed(&d));
            const QRect bar0(eth0->mapToGlobal(QPoint(0, 0)), QSize(60, eth0->height()));
            const QRect bar1(eth1->mapToGlobal(QPoint(0, 0)), QSize(60, eth1->height()));
            const QImage shot = shoot(&d, "dialog", [&](const QImage& img) { return count(img, bar0, isGreen) > 300; });
            EXPECT_GT(count(shot, bar0, isGreen), 300);
            EXPECT_GT(count(shot, bar1, isRed), 300);
            // The ping panel open below the Ping button.
            d.runPing();
            shoot(&d, "dialog-ping");
        }
        NetworkManager* m = NetworkManager::instance();
        const QMap<QString, NetCardInfo> cards = m->setCardsFromJson();
        {
            Network_CardItem_SetDia dia(cards.value("eth0"), nullptr);
            dia.move(screen.center() - dia.rect().center());
            shoot(&dia, "card-wired");
        }
        {
            Network_CardItem_SetDia dia(cards.value("wlan0"), nullptr);
            dia.move(screen.center() - dia.rect().center());
            shoot(&dia, "card-wifi");
        }
    }
}

}  // namespace
