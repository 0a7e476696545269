// The statistics screen over a real store: tabs per camera and pass with their captions, the day
// list, the numbers of a page for today and for an archived day, the histogram's bars, and the
// export's questions.
#include "stats/camerastatisticswidget.h"
#include "stats/histogram.h"
#include "stats/statisticsstore.h"
#include "stats/statisticswidget.h"
#include "tests/stats/statsfixture.h"
#include "tests/support/fakeshellrunner.h"
#include "tests/support/scripteddialogs.h"
#include "widgets/messageboxes.h"

#include <QDir>
#include <QImage>
#include <QRegularExpression>
#include <QVariant>
#include <QLabel>
#include <QPainter>
#include <QListWidget>
#include <QTabWidget>
#include <memory>

namespace {

// Drives the statistics screen against a real store, with the clock set to 2024-05-03 10:00, and
// checks captions, numbers, painted pixels and export messages. Tests that need a store call open,
// which makes one and publishes it through the shared global; they then count results or select a
// day and read the labels back. Archived days are written with archiveDay before open. The export
// tests swap in scripted dialog answers and a fake shell, so no stick or operator is needed.
// TearDown deletes the shared screen while the store still exists.
class StatisticsScreen : public StatsFixture {
protected:
    void SetUp() override
    {
        StatsFixture::SetUp();
        params = SystemParams();
        systemParams = &params;
        now = at("2024-05-03 10:00:00");
    }
    void TearDown() override
    {
        delete statisticsWidget;
        store.reset();
        statisticsStore = nullptr;
        systemParams = nullptr;
        StatsFixture::TearDown();
    }
    void open()
    {
        store = std::make_unique<StatisticsStore>();
        statisticsStore = store.get();
        store->checkNewDay();
    }
    // An archived day: camera 1, pass 0 with 5 OK at 09:00 and 2 NG at 21:00.
    void archiveDay(const QString& day)
    {
        QDir().mkpath(dir.file(QStringLiteral("ResStatistics")));
        const QString file = dir.file(QStringLiteral("ResStatistics/%1.db").arg(day));
        QFile::copy(dir.file(QStringLiteral("ResStatisticsNULL.db")), file);
        // The position in the list is the hour: nine zeros put the 5 at 09:00, and twenty-one put
        // the 2 at 21:00. The lists stop there, and the hours they leave out count as 0.
        sqlite(QStringLiteral("ResStatistics/%1.db").arg(day),
               QStringLiteral("update resstatistics set value1 = '0 0 0 0 0 0 0 0 0 5 ', "
                              "value2 = '0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 2 ' where name = 'C1_D0'"));
    }
    static QStringList tabTexts(const QTabWidget* tabs)
    {
        QStringList t;
        for (int i = 0; i < tabs->count(); ++i) t << tabs->tabText(i);
        return t;
    }
    static CameraStatisticsWidget* page(StatisticsWidget* w, int cameraTab, int passTab)
    {
        // Tab 0 is the sum over all cameras and tab n is camera n - 1; the pass tabs follow the
        // same rule. Both tabs are brought to the front, so the returned page is the one on show.
        w->cameraTabs->setCurrentIndex(cameraTab);
        CamereaTabWidget* tab = w->cameraTabWidgets.at(cameraTab);
        tab->setCurrentIndex(passTab);
        return tab->passPages.at(passTab);
    }
    static QStringList numbers(CameraStatisticsWidget* p)
    {
        return {p->morningOkLabel->text(), p->morningNgLabel->text(), p->nightOkLabel->text(), p->nightNgLabel->text(),
                p->totalLabel->text(),     p->ngTotalLabel->text(),   p->ngRateLabel->text()};
    }

    SystemParams params;
    std::unique_ptr<StatisticsStore> store;
};

TEST_F(StatisticsScreen, TabsFollowCamerasPassesAndLanguage)
{
    open();
    struct Case {
        int language;
        int kind;
        QStringList cameraTabs;
        QStringList passTabs;
    } cases[] = {
        {0, 0, {"所有相机", "1号相机", "2号相机"}, {"所有检测", "成品", "模腔"}},
        {1, 0, {"All Camera", "Camera 1", "Camera 2"}, {"All detect", "Prod", "Mold"}},
        {1, 1, {"All Camera", "Camera 1", "Camera 2"}, {"All detect", "Left prod", "Left mold"}},
        {1, 9, {"All Camera", "Camera 1", "Camera 2"}, {"All detect", "1st", "2nd"}},
    };
    for (const Case& c : cases) {
        languageIndex = c.language;
        params.machineKind = MachineKind(c.kind);
        StatisticsWidget w(nullptr);
        EXPECT_EQ(tabTexts(w.cameraTabs), c.cameraTabs) << c.language << c.kind;
        ASSERT_EQ(w.cameraTabWidgets.size(), 3);
        for (CamereaTabWidget* t : w.cameraTabWidgets) EXPECT_EQ(tabTexts(t), c.passTabs) << c.language << c.kind;
        // Camera number 8 stands for the sum over all cameras, as in the C8 rows of the file.
        EXPECT_EQ(w.cameraTabWidgets.at(0)->passPages.at(0)->camera, 8);
        EXPECT_EQ(w.cameraTabWidgets.at(2)->passPages.at(1)->camera, 1);
        EXPECT_EQ(w.cameraTabWidgets.at(2)->passPages.at(1)->pass, 0);
    }
}

TEST_F(StatisticsScreen, TodayAndArchivedDays)
{
    archiveDay(QStringLiteral("2024-05-01"));
    archiveDay(QStringLiteral("2024-05-02"));
    open();
    // Counted at 10:00, so all four land in the morning shift: 3 OK and 1 NG give a total of 4 and
    // a rate of 1 / 4 = 25%.
    for (int i = 0; i < 3; ++i) store->countResult(1, 0, true);
    store->countResult(1, 0, false);
    statisticsWidget->show();
    StatisticsWidget* w = statisticsWidget;
    QStringList days;
    for (int i = 0; i < w->dayList->count(); ++i) days << w->dayList->item(i)->text();
    EXPECT_EQ(days, (QStringList{"2024-05-03", "2024-05-02", "2024-05-01"}));
    EXPECT_EQ(w->dayList->currentRow(), 0);

    CameraStatisticsWidget* p = page(w, 2, 1);  // camera 1, pass 0
    EXPECT_EQ(numbers(p), (QStringList{"3", "1", "0", "0", "4", "1", "25%"}));
    CameraStatisticsWidget* all = page(w, 0, 0);
    EXPECT_EQ(numbers(all), (QStringList{"3", "1", "0", "0", "4", "1", "25%"}));

    // A result while today is on show renews the page at once.
    store->countResult(1, 0, false);
    page(w, 2, 1);
    // p was fetched before this result, so the page has to be refreshed in place rather than
    // replaced. 2 NG of 5 is 40%.
    EXPECT_EQ(numbers(p), (QStringList{"3", "2", "0", "0", "5", "2", "40%"}));

    // An archived day.
    w->dayList->setCurrentRow(2);
    // Row 2 is 2024-05-01, the oldest. Its 5 OK fall in the morning and its 2 NG in the night, and
    // 2 / 7 rounds to 28.57%.
    w->UpdateRecord(w->dayList->item(2));
    EXPECT_EQ(numbers(page(w, 2, 1)), (QStringList{"5", "0", "0", "2", "7", "2", "28.57%"}));
    EXPECT_EQ(p->morningHistogram->maxValue(), 5);
    // Results of today leave the archived day on show alone.
    store->countResult(1, 0, true);
    EXPECT_EQ(numbers(page(w, 2, 1)), (QStringList{"5", "0", "0", "2", "7", "2", "28.57%"}));

    // A day whose file went away changes nothing.
    QFile::remove(dir.file(QStringLiteral("ResStatistics/2024-05-01.db")));
    w->UpdateRecord(w->dayList->item(2));
    EXPECT_EQ(numbers(page(w, 2, 1)), (QStringList{"5", "0", "0", "2", "7", "2", "28.57%"}));
    // SQLite by default creates a missing file when it opens one for writing, so this checks that
    // looking at a lost day leaves no empty archive behind.
    EXPECT_FALSE(QFile::exists(dir.file(QStringLiteral("ResStatistics/2024-05-01.db"))));

    // Showing the screen again returns to today.
    w->hide();
    w->show();
    EXPECT_EQ(w->dayList->currentRow(), 0);
    EXPECT_EQ(numbers(page(w, 2, 1)), (QStringList{"4", "2", "0", "0", "6", "2", "33.33%"}));
}

TEST_F(StatisticsScreen, NgRateText)
{
    // The arguments are OK and NG, and the rate is NG over their sum: 1 / (3 + 1) = 25%. At most
    // two decimals are shown, without trailing zeros.
    EXPECT_EQ(ngRateText(3, 1), QStringLiteral("25%"));
    EXPECT_EQ(ngRateText(2, 1), QStringLiteral("33.33%"));
    EXPECT_EQ(ngRateText(0, 7), QStringLiteral("100%"));
    // No results at all must give 0%, not a division by zero.
    EXPECT_EQ(ngRateText(0, 0), QStringLiteral("0%"));
}

TEST_F(StatisticsScreen, HistogramBars)
{
    const QList<int> hours{8, 9, 10, 11};
    struct Case {
        QList<int> ok, ng;
        bool barsDrawn;
    } cases[] = {{{0, 0, 0, 0}, {0, 0, 0, 0}, false}, {{4, 0, 2, 0}, {0, 1, 0, 0}, true}};
    // With all counts at 0 the largest is 0 too, so scaling has nothing to divide by and no bar
    // may appear.
    for (const Case& c : cases) {
        Histogram h(nullptr, hours, c.ok, c.ng);
        h.resize(440, 420);
        QImage img(h.size(), QImage::Format_ARGB32);
        img.fill(Qt::white);
        h.render(&img);
        // Below the legend: green or red only where a bar stands.
        int green = 0, red = 0;
        for (int y = 40; y < img.height() - 20; ++y)
            for (int x = 21; x < img.width(); ++x) {
                const QColor px = img.pixelColor(x, y);
                if (px.green() > 200 && px.red() < 120 && px.blue() < 120) ++green;
                if (px.red() > 200 && px.green() < 120 && px.blue() < 120) ++red;
            }
        EXPECT_EQ(green > 0, c.barsDrawn);
        EXPECT_EQ(red > 0, c.barsDrawn);
        if (c.barsDrawn) {
            // The tallest bar (4 OK at hour 8) reaches y = 40, left of the first tick at x = 20 + slot.
            const int slot = (440 - 40) / 5;
            // slot is 400 / 5 = 80, so x is 20 + 40 + 2 = 62, just inside the half slot that ends
            // at the first tick, x = 100, where the OK bar stands.
            const int x = 20 + slot / 2 + 2;  // left of the value text
            const QColor top = img.pixelColor(x, 41);
            const QColor above = img.pixelColor(x, 38);
            EXPECT_TRUE(top.green() > 240 && top.red() < 80 && top.blue() < 80) << top.name().toStdString();
            EXPECT_TRUE(above.green() - above.red() < 20) << above.name().toStdString();
        }
    }
}

// Mended: counts of four digits and more were cut to their bar's half of the hour ("92" of
// 149 248). Each value is drawn whole, smaller, or shortened with k or M, inside its bar's column.
TEST_F(StatisticsScreen, HourlyCountsAreDrawnWholeOrShortenedInsideTheirColumn)
{
    QList<int> hours, ok, ng;
    for (int h = 0; h < 12; ++h) {
        hours << (8 + h) % 24;
        ok << (h % 2 ? 149248 : 4272);
        ng << (h % 2 ? 12 : 1234567);
    }
    for (int width : {1700, 700, 460}) {
        SCOPED_TRACE(width);
        Histogram h(nullptr, hours, ok, ng);
        h.resize(width, 420);
        QImage img(h.size(), QImage::Format_ARGB32);
        h.render(&img);
        const QVariantList drawn = h.property("paintedTexts").toList();
        int values = 0;
        for (const QVariant& v : drawn) {
            const QVariantMap t = v.toMap();
            // Only the bar values carry a room, the column they must fit; other texts are skipped.
            if (!t.contains(QStringLiteral("room"))) continue;
            ++values;
            const QVariantMap room = t.value(QStringLiteral("room")).toMap();
            const QRect ink(t.value(QStringLiteral("x")).toInt(), t.value(QStringLiteral("y")).toInt(), t.value(QStringLiteral("w")).toInt(),
                            t.value(QStringLiteral("h")).toInt());
            // QRect::right() is left + width - 1, so the room's right edge is worked out the same
            // way; otherwise a text one pixel too wide would pass.
            const int left = room.value(QStringLiteral("x")).toInt(), right = left + room.value(QStringLiteral("w")).toInt() - 1;
            const QString text = t.value(QStringLiteral("text")).toString();
            EXPECT_GE(ink.left(), left) << text.toStdString();
            EXPECT_LE(ink.right(), right) << text.toStdString();
            EXPECT_GE(ink.height(), 6) << text.toStdString();
            // Whole, or its leading figures with k or M.
            static const QRegularExpression form(QStringLiteral("^(\\d+|\\d+(\\.\\d)?[kM])$"));
            EXPECT_TRUE(form.match(text).hasMatch()) << text.toStdString();
            if (text.endsWith(QLatin1Char('k'))) {
                // Rounded, not cut off: 4272 becomes 4.3k, and 149248 becomes 149k.
                EXPECT_TRUE(text == QStringLiteral("149k") || text == QStringLiteral("4.3k")) << text.toStdString();
            } else if (text.endsWith(QLatin1Char('M'))) {
                EXPECT_EQ(text, QStringLiteral("1.2M"));
            }
        }
        EXPECT_EQ(values, 24);
    }
}

TEST_F(StatisticsScreen, ExportAsksAndStopsWithoutAStick)
{
    open();
    ScriptedDialogs operatorAnswers;
    FakeShellRunner shell;
    // The unique_ptr owns the box while the global lets the export find it, so the globals are
    // cleared at the end, before the boxes are destroyed.
    std::unique_ptr<ChooseBox> question(chooseBox = new ChooseBox(nullptr, 750, 370));
    std::unique_ptr<WarnBox> message(warnBox = new WarnBox(nullptr));
    languageIndex = 1;
    StatisticsWidget w(nullptr);
    operatorAnswers.queueAnswers({0});
    w.SlotExportData();
    // The table holds four texts per entry, so entry 324 with offset 1 is its English text,
    // matching languageIndex 1.
    EXPECT_EQ(operatorAnswers.questions, QStringList{LanguageTable[324 * 4 + 1]});
    EXPECT_TRUE(w.isVisible());

    operatorAnswers.queueAnswers({1, 0});  // export, no stick found, do not retry
    w.SlotExportData();
    // mid(1) skips the question of the first attempt. With no stick found, the offer to retry
    // follows the export question, and the 0 ends the export before any mv is run.
    EXPECT_EQ(operatorAnswers.questions.mid(1), (QStringList{LanguageTable[324 * 4 + 1], LanguageTable[320 * 4 + 1]}));
    EXPECT_TRUE(shell.commands().filter(QStringLiteral("mv ")).isEmpty());
    EXPECT_TRUE(w.isVisible());
    chooseBox = nullptr;
    warnBox = nullptr;
}

// Mended: the export said "Successfully export the data" when its table never reached the stick.
TEST_F(StatisticsScreen, ExportTellsWhetherTheTableReachedTheStick)
{
    open();
    std::unique_ptr<ChooseBox> question(chooseBox = new ChooseBox(nullptr, 750, 370));
    std::unique_ptr<WarnBox> message(warnBox = new WarnBox(nullptr));
    languageIndex = 1;
    // The root disk and a stick at /mnt. The variable points the mount lookup at this list, and
    // the scripted blkid output below names the same two devices.
    dir.write(QStringLiteral("mounts"), "/dev/sda2 / ext4 rw 0 0\n/dev/sdb1 /mnt vfat rw 0 0\n");
    qputenv("MOLDEYE_PROC_MOUNTS", dir.file(QStringLiteral("mounts")).toLocal8Bit());
    const struct {
        const char* name;
        int moveStatus;
        QString told;
    } cases[] = {
        {"on the stick", 0, LanguageTable[147 * 4 + 1]},
        {"the move failed (stick full or gone)", 1, statisticsExportFailedText()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedDialogs operatorAnswers;
        operatorAnswers.confirmMessages = true;
        FakeShellRunner shell;
        shell.script(QStringLiteral("^blkid$"), 0, "/dev/sda2: TYPE=\"ext4\"\n/dev/sdb1: TYPE=\"vfat\"\n");
        shell.script(QStringLiteral("^mv "), c.moveStatus);
        StatisticsWidget w(nullptr);
        operatorAnswers.queueAnswers({1});
        w.SlotExportData();
        // One move in both cases: a failed mv is reported, not tried again.
        EXPECT_EQ(shell.commands().filter(QStringLiteral("mv ResStatistics.xls /mnt/")).size(), 1) << shell.commands().join('|').toStdString();
        EXPECT_EQ(operatorAnswers.messages, QStringList{c.told});
    }
    // If both texts were equal, the two cases above could not tell success from failure.
    EXPECT_NE(statisticsExportFailedText(), LanguageTable[147 * 4 + 1]);
    // The environment belongs to the whole process and would carry over to later tests.
    qunsetenv("MOLDEYE_PROC_MOUNTS");
    chooseBox = nullptr;
    warnBox = nullptr;
}

// Mended: opened over the main window (as its child), the screen did not paint its own
// background, and the live view showed through between its pages.
TEST_F(StatisticsScreen, TheScreenPaintsItsOwnBackgroundOverTheLiveView)
{
    open();
    // The live view paints red pixels of its own (no palette: that would pass to the screen).
    struct LiveView : QWidget {
        void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Qt::red); }
    } liveView;
    liveView.resize(1920, 1080);
    auto* screen = new StatisticsWidget(&liveView);
    screen->setGeometry(0, 0, 1920, 1080);
    // Grabbing the parent paints its children over it, so red near the corners would mean the
    // screen left its margin unpainted.
    const QImage shot = liveView.grab().toImage();
    // The window's margin: nothing of the screen's own covers it.
    EXPECT_NE(QColor(shot.pixel(4, 4)), QColor(Qt::red));
    EXPECT_NE(QColor(shot.pixel(1915, 1075)), QColor(Qt::red));
    delete screen;
}

TEST_F(StatisticsScreen, ExportTableHoldsTheShownDay)
{
    open();
    store->countResult(0, 1, false);
    // Works out the sums over cameras and passes; the C8_D8 line below depends on it, since
    // counting alone leaves those rows as loaded.
    store->showToday();
    const QStringList lines = statisticsExportTable().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // A heading, then an OK and an NG line for each of the 9 x 9 = 81 rows.
    ASSERT_EQ(lines.size(), 1 + 81 * 2);
    // Ten zeros come first, so the single NG stands in the column of hour 10, the hour on the
    // clock.
    EXPECT_TRUE(lines.contains(QStringLiteral("C0\tD1\tNG\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\t1\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0")));
    EXPECT_TRUE(lines.contains(QStringLiteral("C8\tD8\tNG\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\t1\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0")));
}

} // namespace
