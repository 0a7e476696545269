// Help pages from generated pictures in the interface language, and the hardware page's conf.txt.
#include "settings/hardwareconfigurationwidget.h"
#include "settings/helpwidget.h"

#include "app/languagetable.h"
#include "app/stationport.h"
#include "tests/support/fakestationport.h"
#include "tests/support/tempworkdir.h"

#include <QDir>
#include <QImage>
#include <QLabel>
#include <gtest/gtest.h>

namespace {

// Pages whose colour tells them apart: page n is grey level 10 * n.
void writePages(const QString& folder, int count)
{
    QDir().mkpath(folder);
    for (int n = 0; n < count; ++n) {
        QImage page(64, 100, QImage::Format_RGB32);
        page.fill(QColor(10 * n, 10 * n, 10 * n));
        page.save(QStringLiteral("%1/page%2.png").arg(folder).arg(n, 2, 10, QLatin1Char('0')));
    }
}

// The grey level drawn below the button band: which page is shown.
int shownPage(HelpWidget& help)
{
    const QImage shot = help.grab().toImage();
    return qRed(shot.pixel(5, 85)) / 10;
}

class Help : public ::testing::Test {
protected:
    void SetUp() override
    {
        fillLanguageTable();
        helpPageIndex = 0;
    }
    TempWorkDir work;
};

TEST_F(Help, PagesWrapAndTheAlarmPageIsTheSeventh)
{
    languageIndex = kLangJapanese;  // every language but Simplified Chinese reads help-en
    writePages("help-en", 8);
    writePages("help", 2);
    HelpWidget help(nullptr);
    help.resize(64, 100);
    ASSERT_EQ(help.pageCount(), 8);
    help.SlotLast();
    EXPECT_EQ(helpPageIndex, 7);
    EXPECT_EQ(shownPage(help), 7);
    help.SlotNext();
    EXPECT_EQ(helpPageIndex, 0);
    help.SlotNext();
    help.SlotAlarm();
    EXPECT_EQ(shownPage(help), 6);
    help.SlotNext();
    help.SlotReturn();
    // The page survives hiding and a new help screen.
    HelpWidget again(nullptr);
    again.resize(64, 100);
    EXPECT_EQ(shownPage(again), 7);
}

TEST_F(Help, ShortAndEmptyManuals)
{
    languageIndex = kLangSimplifiedChinese;
    writePages("help", 3);
    {
        HelpWidget help(nullptr);
        help.SlotAlarm();
        EXPECT_EQ(helpPageIndex, 2);  // fewer than seven pages: the last one
    }
    QDir("help").removeRecursively();
    HelpWidget empty(nullptr);
    empty.resize(64, 100);
    EXPECT_EQ(empty.pageCount(), 0);
    empty.SlotNext();
    empty.SlotLast();
    empty.SlotAlarm();
    EXPECT_EQ(helpPageIndex, 0);
    empty.grab();  // draws the band only
}

TEST(HardwareConf, ParsingTable)
{
    TempWorkDir work;
    work.write("conf.txt", "Camera\n\nScreen_size\t15_inch\textra\nCount\t4\nEmpty_value\t\n\tno_name\n");
    QList<QPair<QString, QString>> entries;
    HardwareConfigurationWidget::readConf(entries);
    const QList<QPair<QString, QString>> expected{
        {"Camera", ""}, {"Screen size", "15 inch"}, {"Count", "4"}, {"Empty value", ""}, {"", "no name"}};
    EXPECT_EQ(entries, expected);

    fillLanguageTable();
    FakeStationPort port;
    port.setCameras(2);
    port.cameraPlugin = QStringLiteral("simulateCamera_IID");
    HardwareConfigurationWidget page(nullptr);
    page.show();
    EXPECT_EQ(page.cameraCountLabel()->text(), "0");
    page.hide();
    port.cameraPlugin = QStringLiteral("tavCamera");
    page.show();
    EXPECT_EQ(page.cameraCountLabel()->text(), "2");

    QFile::remove("conf.txt");
    HardwareConfigurationWidget bare(nullptr);
    EXPECT_EQ(bare.cameraCountLabel(), nullptr);
    HardwareConfigurationWidget::readConf(entries);
    EXPECT_TRUE(entries.isEmpty());
}

}  // namespace
