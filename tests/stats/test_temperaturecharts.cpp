// The temperature chart page on the test's clock: the live window and how it follows the clock,
// the window entries, day mode over an archived day, the value range per camera, the points a
// live chart keeps and where the tooltip goes.
#include "stats/chart.h"
#include "stats/temperaturechartdata.h"
#include "stats/temperaturechartwidget.h"
#include "tests/stats/statsfixture.h"
#include "widgets/valuewidgets.h"

#include <QApplication>
#include <QGraphicsSimpleTextItem>
#include <QListWidget>
#include <QMouseEvent>
#include <QStackedWidget>
#include <QtCharts/QDateTimeAxis>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>

namespace {

class ChartPage : public StatsFixture {
protected:
    void SetUp() override
    {
        StatsFixture::SetUp();
        params = SystemParams();
        params.temperature[1] = 1;
        systemParams = &params;
        now = at("2024-05-01 10:00:00");
    }
    void TearDown() override
    {
        delete temperatureChartWidget;
        delete temperatureStore;
        temperatureStore = nullptr;
        systemParams = nullptr;
        StatsFixture::TearDown();
    }
    // The page as the logo menu opens it.
    TemperatureChartWidget* openPage()
    {
        TemperatureChartWidget* page = temperatureChartWidgetInstance();
        page->resize(1920, 1080);
        page->show();
        return page;
    }
    static Chart* shown(TemperatureChartWidget* page) { return page->charts.at(page->chartStack->currentIndex()); }
    static QtCharts::QLineSeries* series(Chart* chart) { return chart->seriesByName.first(); }
    static QPair<qint64, qint64> window(Chart* chart)
    {
        return {chart->timeAxis->min().toMSecsSinceEpoch(), chart->timeAxis->max().toMSecsSinceEpoch()};
    }
    qint64 ms() const { return now.toMSecsSinceEpoch(); }
    void chooseDay(TemperatureChartWidget* page, int row)
    {
        page->dayList->setCurrentRow(row);
        emit page->dayList->itemClicked(page->dayList->item(row));
    }

    SystemParams params;
};

TEST_F(ChartPage, OpensOnTodayWithAHalfHourWindowThatFollowsTheClock)
{
    temperatureStoreInstance()->appendPoint(0, QStringLiteral("D0_T0"), ms() - 60000, 30.0);
    TemperatureChartWidget* page = openPage();
    EXPECT_EQ(page->dayList->count(), 1);
    EXPECT_EQ(page->dayList->item(0)->text(), QStringLiteral("2024-05-01"));
    EXPECT_EQ(page->dayList->currentRow(), 0);
    Chart* chart = shown(page);
    EXPECT_EQ(chart->seriesByName.keys(), QStringList{QStringLiteral("D0_T0")});
    EXPECT_EQ(series(chart)->count(), 1);
    EXPECT_EQ(window(chart), qMakePair(ms() - 1800000, ms() + 10000));
    EXPECT_TRUE(chart->scrollTimer.isActive());
    EXPECT_EQ(chart->scrollTimer.interval(), 1000);

    // Each tick moves the window with the clock, keeping its length.
    const qint64 start = ms();
    for (int s = 1; s <= 3; ++s) {
        now = now.addSecs(1);
        chart->scrollToNow();
        EXPECT_EQ(window(chart), qMakePair(start + s * 1000 - 1800000, start + s * 1000 + 10000)) << s;
    }

    // A reading of the series on show is drawn at once; another series waits until chosen.
    chart->appendPoint(QStringLiteral("D0_T0"), ms(), 31.0);
    chart->appendPoint(QStringLiteral("D0_T1"), ms(), 40.0);
    temperatureStore->appendPoint(0, QStringLiteral("D0_T1"), ms(), 40.0);
    EXPECT_EQ(series(chart)->count(), 2);
    page->roiBox->setCurrentIndex(1);
    EXPECT_EQ(chart->seriesByName.keys(), QStringList{QStringLiteral("D0_T1")});
    EXPECT_EQ(series(chart)->count(), 1);
}

TEST_F(ChartPage, WindowEntriesAndAPastDay)
{
    // An archived day with two readings of D0_T0 on camera 0.
    {
        TemperatureChartData* store = temperatureStoreInstance();
        store->insertTemperatureRecord(0, 0, {0}, {ms() - 86400000}, {25.0});
        store->insertTemperatureRecord(0, 0, {0}, {ms() - 86400000 + 3600000}, {26.0});
        store->archiveDay(QStringLiteral("2024-04-30"));
        store->insertTemperatureRecord(0, 0, {0}, {ms() - 7200000}, {27.0});
        store->archiveDay(QStringLiteral("2024-04-29"));  // one reading only
    }
    TemperatureChartWidget* page = openPage();
    ASSERT_EQ(page->dayList->count(), 3);
    EXPECT_EQ(page->dayList->item(1)->text(), QStringLiteral("2024-04-30"));
    EXPECT_EQ(page->dayList->item(2)->text(), QStringLiteral("2024-04-29"));
    Chart* chart = shown(page);

    // The window entries: 30 min, 1, 2, 4, 8 hours, 1 day.
    const int spans[] = {1800, 3600, 7200, 14400, 28800, 86400};
    for (int i : {5, 4, 3, 2, 1, 0}) {
        page->spanBox->setCurrentIndex(i);
        EXPECT_EQ(page->spanSeconds, spans[i]);
        EXPECT_EQ(window(chart), qMakePair(ms() - spans[i] * 1000LL, ms() + 10000)) << i;
        EXPECT_EQ(temperatureSpanSeconds(i), spans[i]);
    }

    // Day mode: the axis covers the day's points and stops following the clock.
    chooseDay(page, 1);
    EXPECT_FALSE(chart->scrollTimer.isActive());
    EXPECT_EQ(window(chart), qMakePair(ms() - 86400000, ms() - 86400000 + 3600000));
    EXPECT_EQ(series(chart)->count(), 2);
    EXPECT_TRUE(series(chart)->pointsVisible());

    // The 8-hour entry on a past day is kept for later and changes nothing on screen.
    page->spanBox->setCurrentIndex(4);
    EXPECT_EQ(page->spanSeconds, 28800);
    EXPECT_EQ(window(chart), qMakePair(ms() - 86400000, ms() - 86400000 + 3600000));

    // A day of one reading is shown with a margin on both sides.
    chooseDay(page, 2);
    EXPECT_EQ(window(chart), qMakePair(ms() - 7200000 - kSinglePointPadMs, ms() - 7200000 + kSinglePointPadMs));

    // A series without points: empty line, the axis keeps its range.
    page->roiBox->setCurrentIndex(3);
    EXPECT_EQ(series(chart)->count(), 0);
    EXPECT_EQ(window(chart), qMakePair(ms() - 7200000 - kSinglePointPadMs, ms() - 7200000 + kSinglePointPadMs));

    // Today again: the 8-hour window.
    page->roiBox->setCurrentIndex(0);
    chooseDay(page, 0);
    EXPECT_TRUE(chart->scrollTimer.isActive());
    EXPECT_EQ(window(chart), qMakePair(ms() - 28800000, ms() + 10000));
}

TEST_F(ChartPage, ValueRangePerCamera)
{
    TemperatureChartWidget* page = temperatureChartWidgetInstance();
    ASSERT_EQ(page->charts.size(), 2);
    EXPECT_EQ(page->charts.at(0)->valueAxis->min(), -20);
    EXPECT_EQ(page->charts.at(0)->valueAxis->max(), 580);
    EXPECT_EQ(page->charts.at(1)->valueAxis->min(), -50);
    EXPECT_EQ(page->charts.at(1)->valueAxis->max(), 180);
    EXPECT_EQ(page->cameraBox->count(), 2);
    EXPECT_EQ(page->passBox->count(), 2);
    EXPECT_EQ(page->roiBox->count(), 10);
    EXPECT_EQ(page->spanBox->count(), 6);
}

TEST_F(ChartPage, ALiveChartKeepsOnlyWhatItsWindowShows)
{
    TemperatureChartWidget* page = openPage();
    Chart* chart = shown(page);
    // Eight hours of one reading a second on a half-hour window.
    for (int s = 0; s < 8 * 3600; ++s) {
        now = now.addSecs(1);
        chart->appendPoint(QStringLiteral("D0_T0"), ms(), 30.0 + s % 7);
        if (s % 60 == 0) chart->scrollToNow();
    }
    chart->scrollToNow();
    EXPECT_LE(series(chart)->count(), 1800 + 1);
    EXPECT_GE(series(chart)->count(), 1790);
    EXPECT_GE(series(chart)->at(0).x(), double(window(chart).first));
}

TEST_F(ChartPage, TooltipStaysInsideTheView)
{
    struct Case {
        QPoint pointer;
        QPointF expected;
    } cases[] = {
        {{100, 300}, {100, 260}},
        {{0, 50}, {0, 10}},
        {{850, 300}, {850, 260}},    // limit = 1000 - (50 + 100)
        {{851, 300}, {850, 260}},
        {{990, 20}, {850, -20}},
        {{-5, 300}, {7, 7}},         // left of the view: where it was
    };
    for (const Case& c : cases)
        EXPECT_EQ(tooltipPosition(c.pointer, 1000, 100, QPointF(7, 7)), c.expected) << c.pointer.x();

    // On the view: the text names time and temperature, and its right edge stays 50 px inside.
    TemperatureChartWidget* page = openPage();
    auto* view = static_cast<ChartView*>(page->chartStack->currentWidget());
    QMouseEvent move(QEvent::MouseMove, QPointF(view->width() - 5, 400), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &move);
    ASSERT_NE(view->tooltip, nullptr);
    EXPECT_TRUE(view->tooltip->text().startsWith(LanguageTable[596 * 4] + QStringLiteral("：")));
    EXPECT_TRUE(view->tooltip->text().contains(QStringLiteral("\n") + LanguageTable[597 * 4] + QStringLiteral("：")));
    EXPECT_DOUBLE_EQ(view->tooltip->pos().x() + view->tooltip->boundingRect().width(), view->width() - 50.0);
    EXPECT_DOUBLE_EQ(view->tooltip->pos().y(), 360.0);
}

} // namespace
