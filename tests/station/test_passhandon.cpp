// The run cycle's hand-on of a recorded detection pass: the temperature store's newest readings and
// rows, the chart's points and the agent client's report list, over the agent link states.
#include "inspection/passresult.h"
#include "remote/kdz_netmn.h"
#include "station/passhandon.h"
#include "stats/temperaturechart.h"
#include "stats/temperaturestore.h"
#include "tests/support/tempworkdir.h"

#include <QProcess>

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

QString sqlite(const QString& file, const QString& sql)
{
    QProcess p;
    p.start(QStringLiteral("sqlite3"), {file, sql});
    if (!p.waitForFinished(10000)) return QStringLiteral("sqlite3 did not finish");
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

class HandOn : public testing::Test {
protected:
    void SetUp() override
    {
        delete temperatureStore;  // the store opens its file in this test's directory
        temperatureStore = nullptr;
        KDZ_NETMN::instance()->detectionReports.clear();
    }
    void TearDown() override
    {
        delete temperatureStore;
        temperatureStore = nullptr;
        KDZ_NETMN::instance()->detectionReports.clear();
    }
    TempWorkDir dir;
};

TEST_F(HandOn, RecordedPassOverLinkStates)
{
    struct Case {
        int linkState;
        bool reported;
    } cases[] = {{1, true}, {-1, false}, {-2, false}, {-3, false}, {-4, false}, {1, true}};
    qint64 t0 = 1700000000000;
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
        // The readings reach the store and the chart whatever the link does.
        TemperatureStore::Reading latest;
        ASSERT_TRUE(temperatureStore && temperatureStore->latest(2, QStringLiteral("D1_T3"), &latest));
        EXPECT_DOUBLE_EQ(latest.temperature, 81.0);
        EXPECT_DOUBLE_EQ(latest.timeMs, double(t0 + 1));
        EXPECT_EQ(temperatureChartPointCount(2, QStringLiteral("D1_T1")), passes);
        EXPECT_EQ(temperatureChartPointCount(2, QStringLiteral("D1_T3")), passes);
        t0 += 1000;
    }
    // Golden rows: one per reading, in ROI order, the engine's time stamps.
    EXPECT_EQ(sqlite(dir.file(QStringLiteral("TemperatureData.db")),
                     QStringLiteral("select time, pass, roi, temperature from camera2 where time < 1700000002000 order by rowid")),
              QStringLiteral("1700000000000|1|1|25.34\n1700000000001|1|3|81.0\n"
                             "1700000001000|1|1|25.34\n1700000001001|1|3|81.0"));
    EXPECT_EQ(sqlite(dir.file(QStringLiteral("TemperatureData.db")), QStringLiteral("select count(*) from camera2")),
              QString::number(2 * passes));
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
    EXPECT_EQ(temperatureChartPointCount(2, QStringLiteral("D1_T1")) > 0, true);
}

} // namespace
