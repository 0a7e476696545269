// The run cycle's hand-on of a recorded detection pass: the temperature store's live points and
// rows, the chart's points and the agent client's report list, over the agent link states.
#include "inspection/passresult.h"
#include "tests/support/fakestationport.h"
#include "remote/kdz_netmn.h"
#include "station/passhandon.h"
#include "app/stationport.h"
#include "stats/chart.h"
#include "stats/temperaturechartdata.h"
#include "stats/temperaturechartwidget.h"
#include "tests/support/tempworkdir.h"
#include "tests/support/sqlitecli.h"

#include <QFile>
#include <QProcess>
#include <QtCharts/QLineSeries>

#include <gtest/gtest.h>

namespace {

// A pass of camera 2, pass 1: a white-area ROI, two temperature ROIs (one NG), as the engine
// fills it on a simulated thermal camera.
PassResult recordedPass(qint64 t0)
{
    PassResult r;
    r.cameraIndex = 2;
    r.pass = 1;
    r.reports = {{2, 1, 0, 5, 0, 0, 1000, 1}, {2, 1, 1, 9, 2534, 20, 336, 1}, {2, 1, 3, 9, 8100, 20, 336, 0}};
    r.temperatures = {{1, QStringLiteral("D1_T1"), t0, 25.34}, {3, QStringLiteral("D1_T3"), t0 + 1, 81.0}};
    return r;
}

class HandOn : public testing::Test {
protected:
    FakeStationPort station;  // the window's camera count, as the temperature store asks it
    void SetUp() override
    {
        delete temperatureStore;  // the store opens its file in this test's directory
        temperatureStore = nullptr;
        delete temperatureChartWidget;
        station.setCameras(3);
        QFile::copy(TempWorkDir::templateDir() + QStringLiteral("/TemperatureDataNULL.db"),
                    dir.file(QStringLiteral("TemperatureDataNULL.db")));
        KDZ_NETMN::instance()->detectionReports.clear();
    }
    void TearDown() override
    {
        delete temperatureChartWidget;
        delete temperatureStore;
        temperatureStore = nullptr;
        KDZ_NETMN::instance()->detectionReports.clear();
    }
    static int livePoints(const QString& series) { return temperatureStore->liveSeries.at(2).value(series).size(); }
    static int chartPoints(const QString& series)
    {
        Chart* chart = temperatureChartWidget->charts.at(2);
        QtCharts::QLineSeries* s = chart->seriesByName.value(series);
        return s ? s->count() : -1;
    }
    TempWorkDir dir;
};

TEST_F(HandOn, RecordedPassOverLinkStates)
{
    struct Case {
        int linkState;
        bool reported;
    } cases[] = {{1, true}, {-1, false}, {-2, false}, {-3, false}, {-4, false}, {1, true}};
    qint64 t0 = QDateTime::currentMSecsSinceEpoch();
    const qint64 first = t0;
    int passes = 0;
    for (const Case& c : cases) {
        KDZ_NETMN::instance()->detectionReports.clear();
        const PassResult r = recordedPass(t0);
        handOnPass(r, c.linkState);
        ++passes;
        const QList<DetectionReportRecord>& sent = KDZ_NETMN::instance()->detectionReports;
        if (c.reported) {
            ASSERT_EQ(sent.size(), 3) << c.linkState;
            for (int i = 0; i < 3; ++i) EXPECT_TRUE(sent[i] == r.reports[i]) << i;
        } else {
            EXPECT_TRUE(sent.isEmpty()) << c.linkState;
        }
        // The readings reach the store and the chart on show whatever the link does.
        ASSERT_TRUE(temperatureStore && temperatureChartWidget);
        EXPECT_EQ(livePoints(QStringLiteral("D1_T1")), passes);
        EXPECT_EQ(livePoints(QStringLiteral("D1_T3")), passes);
        EXPECT_EQ(temperatureStore->liveSeries.at(2).value(QStringLiteral("D1_T3")).last(), QPointF(t0 + 1, 81.0));
        if (passes == 1) {
            // Today's D1_T1 on camera 2's chart: later readings are drawn as they come.
            temperatureStore->showingToday = true;
            temperatureChartWidget->charts.at(2)->showSeries(QStringLiteral("D1_T1"));
        }
        EXPECT_EQ(chartPoints(QStringLiteral("D1_T1")), passes);
        EXPECT_EQ(chartPoints(QStringLiteral("D1_T3")), -1);  // not on show
        t0 += 1000;
    }
    // Golden rows: one per pass in table camera3, stamped with the pass's first reading.
    EXPECT_EQ(sqlite(dir.file(QStringLiteral("TemperatureData.db")),
                     QStringLiteral("select insertTime - %1, D1Time - %1, D1T1, D1T3, D1T0 is null, D0Time is null "
                                    "from camera3 order by rowid limit 2").arg(first)),
              QStringLiteral("0|0|25.34|81.0|1|1\n1000|1000|25.34|81.0|1|1"));
    EXPECT_EQ(sqlite(dir.file(QStringLiteral("TemperatureData.db")), QStringLiteral("select count(*) from camera3")),
              QString::number(passes));
}

TEST_F(HandOn, NothingForAPassThatDidNotRunOrHasNoReadings)
{
    PassResult none = recordedPass(1);
    none.pass = -1;
    handOnPass(none, 1);
    EXPECT_TRUE(KDZ_NETMN::instance()->detectionReports.isEmpty());
    EXPECT_EQ(temperatureStore, nullptr);

    // Records only: no store is made for them.
    PassResult plain = recordedPass(1);
    plain.temperatures.clear();
    handOnPass(plain, 1);
    EXPECT_EQ(KDZ_NETMN::instance()->detectionReports.size(), 3);
    EXPECT_EQ(temperatureStore, nullptr);
}

TEST_F(HandOn, TheAgentClientsOwnLinkStateDecides)
{
    // Networking off: link state -1, the records are dropped.
    KDZ_NETMN::instance()->setFlags(false, false);
    ASSERT_EQ(KDZ_NETMN::instance()->linkState(), -1);
    handOnPass(recordedPass(1));
    EXPECT_TRUE(KDZ_NETMN::instance()->detectionReports.isEmpty());
    EXPECT_EQ(livePoints(QStringLiteral("D1_T1")), 1);
}

} // namespace
