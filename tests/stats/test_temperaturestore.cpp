// The temperature store: the rows a pass writes (checked with sqlite3), what loading reads back,
// the day selection and the daily archive.
#include "stats/temperaturechartdata.h"
#include "tests/stats/statsfixture.h"

#include <QDir>
#include <QListWidgetItem>
#include <memory>

namespace {

class TemperatureStoreTest : public StatsFixture {
protected:
    void TearDown() override
    {
        store.reset();
        StatsFixture::TearDown();
    }
    void open()
    {
        store.reset();
        store = std::make_unique<TemperatureChartData>();
    }
    // Every cell of the camera's rows: "NULL" for NULL, in column order.
    QString cells(int table) const
    {
        QString sql = QStringLiteral("select insertTime");
        for (int p = 0; p < 8; ++p) {
            sql += QStringLiteral(",coalesce(D%1Time,'NULL')").arg(p);
            for (int k = 0; k < 10; ++k) sql += QStringLiteral(",coalesce(D%1T%2,'NULL')").arg(p).arg(k);
        }
        return sqlite(QStringLiteral("TemperatureData.db"), sql + QStringLiteral(" from camera%1 order by rowid").arg(table));
    }
    static QString row(qint64 t, int pass, const QMap<int, QString>& values)
    {
        QString r = QString::number(t);
        for (int p = 0; p < 8; ++p) {
            r += QLatin1Char('|') + (p == pass ? QString::number(t) : QStringLiteral("NULL"));
            for (int k = 0; k < 10; ++k)
                r += QLatin1Char('|') + (p == pass && values.contains(k) ? values.value(k) : QStringLiteral("NULL"));
        }
        return r;
    }

    std::unique_ptr<TemperatureChartData> store;
};

const qint64 kT = 1714530000123;  // 2024-05-01 10:20:00.123 in Shanghai

TEST_F(TemperatureStoreTest, FirstStartCopiesTheTemplateAndLoadsOneEmptyMapPerCamera)
{
    now = at("2024-05-01 10:00:00");
    open();
    EXPECT_TRUE(exists(QStringLiteral("TemperatureData.db")));
    EXPECT_TRUE(QDir(dir.file(QStringLiteral("TemperatureData"))).exists());
    EXPECT_EQ(store->liveSeries.size(), 2);
    EXPECT_TRUE(store->liveSeries.at(0).isEmpty());
    EXPECT_EQ(store->todayText, QStringLiteral("2024-05-01"));
    EXPECT_FALSE(store->showingToday);
}

TEST_F(TemperatureStoreTest, PassRowsGolden)
{
    now = at("2024-05-01 10:00:00");
    open();
    struct Case {
        int camera, pass;
        QVector<int> rois;
        QVector<double> temperatures;
        int table;
        QMap<int, QString> cells;  // what sqlite3 prints per ROI column
    } cases[] = {
        {0, 1, {0, 3}, {36.5, 41.25}, 1, {{0, "36.5"}, {3, "41.25"}}},
        // Six significant digits, as the station always wrote them.
        {1, 0, {9}, {123.4567}, 2, {{9, "123.457"}}},
        // ROIs without a column are left out; the others are still written.
        {0, 2, {1, 10, 12, 4}, {20.0, 30.0, 31.0, -5.5}, 1, {{1, "20.0"}, {4, "-5.5"}}},
    };
    qint64 t = kT;
    QStringList camera1, camera2;
    for (const Case& c : cases) {
        store->insertTemperatureRecord(c.camera, c.pass, c.rois, QVector<qint64>(c.rois.size(), t), c.temperatures);
        (c.table == 1 ? camera1 : camera2) << row(t, c.pass, c.cells);
        t += 1000;
    }
    EXPECT_EQ(cells(1), camera1.join(QLatin1Char('\n')));
    EXPECT_EQ(cells(2), camera2.join(QLatin1Char('\n')));
    // A camera without a table and a pass without columns write nothing.
    store->insertTemperatureRecord(8, 0, {0}, {t}, {1.0});
    store->insertTemperatureRecord(0, 8, {0}, {t}, {1.0});
    EXPECT_EQ(sqlite(QStringLiteral("TemperatureData.db"), QStringLiteral("select count(*) from camera1")),
              QStringLiteral("2"));
}

TEST_F(TemperatureStoreTest, ReloadReadsEveryRoiColumnAndSkipsNullCells)
{
    now = at("2024-05-01 10:00:00");
    open();
    store->insertTemperatureRecord(0, 1, {0, 3, 9}, {kT, kT + 5, kT + 9}, {36.5, 41.25, 99.0});
    store->insertTemperatureRecord(0, 0, {2}, {kT + 1000}, {20.0});
    open();  // a restart
    const TemperatureSeries& camera0 = store->liveSeries.at(0);
    EXPECT_EQ(camera0.value(QStringLiteral("D1_T0")), QList<QPointF>{QPointF(kT, 36.5)});
    EXPECT_EQ(camera0.value(QStringLiteral("D1_T3")), QList<QPointF>{QPointF(kT, 41.25)});
    EXPECT_EQ(camera0.value(QStringLiteral("D1_T9")), QList<QPointF>{QPointF(kT, 99.0)});
    EXPECT_EQ(camera0.value(QStringLiteral("D0_T2")), QList<QPointF>{QPointF(kT + 1000, 20.0)});
    // The pass 0 row's NULL cells of pass 1 add the series, without points.
    EXPECT_TRUE(camera0.contains(QStringLiteral("D1_T1")));
    EXPECT_TRUE(camera0.value(QStringLiteral("D1_T1")).isEmpty());
    EXPECT_TRUE(store->liveSeries.at(1).isEmpty());
}

TEST_F(TemperatureStoreTest, TodayShowsLivePointsAndAnArchivedDayItsFile)
{
    now = at("2024-05-01 00:01:00");
    open();
    store->insertTemperatureRecord(0, 0, {0, 5}, {kT, kT}, {30.0, 50.0});
    store->appendPoint(0, QStringLiteral("D0_T0"), kT, 30.0);
    store->archiveDay(QStringLiteral("2024-04-30"));
    EXPECT_TRUE(exists(QStringLiteral("TemperatureData/2024-04-30.db")));
    EXPECT_EQ(sqlite(QStringLiteral("TemperatureData.db"), QStringLiteral("select count(*) from camera1")), QStringLiteral("0"));
    // The next insert goes into the fresh copy of the template.
    store->insertTemperatureRecord(0, 0, {0}, {kT + 86400000}, {31.0});
    EXPECT_EQ(sqlite(QStringLiteral("TemperatureData.db"), QStringLiteral("select D0T0 from camera1")), QStringLiteral("31.0"));
    store->appendPoint(0, QStringLiteral("D0_T0"), kT + 86400000, 31.0);

    QListWidgetItem today(store->todayText);
    store->UpdateRecord(&today);
    EXPECT_TRUE(store->showingToday);
    EXPECT_EQ(store->points(0, QStringLiteral("D0_T0")).size(), 2);

    QListWidgetItem day(QStringLiteral("2024-04-30"));
    store->UpdateRecord(&day);
    EXPECT_FALSE(store->showingToday);
    EXPECT_EQ(store->points(0, QStringLiteral("D0_T0")), QList<QPointF>{QPointF(kT, 30.0)});
    EXPECT_EQ(store->points(0, QStringLiteral("D0_T5")), QList<QPointF>{QPointF(kT, 50.0)});
    EXPECT_TRUE(store->points(0, QStringLiteral("D3_T0")).isEmpty());
    EXPECT_TRUE(store->points(7, QStringLiteral("D0_T0")).isEmpty());  // no such camera: nothing read out of range

    // A day whose file is gone shows nothing and is not made again.
    QListWidgetItem gone(QStringLiteral("2024-04-01"));
    store->UpdateRecord(&gone);
    EXPECT_TRUE(store->points(0, QStringLiteral("D0_T0")).isEmpty());
    EXPECT_FALSE(exists(QStringLiteral("TemperatureData/2024-04-01.db")));
    // After looking at a past day, rows still go to today's file.
    store->insertTemperatureRecord(0, 0, {0}, {kT + 86401000}, {32.0});
    EXPECT_EQ(sqlite(QStringLiteral("TemperatureData.db"), QStringLiteral("select count(*) from camera1")), QStringLiteral("2"));
    EXPECT_EQ(sqlite(QStringLiteral("TemperatureData/2024-04-30.db"), QStringLiteral("select count(*) from camera1")),
              QStringLiteral("1"));
}

TEST_F(TemperatureStoreTest, ASecondArchiveOfTheSameDayKeepsTheFirst)
{
    now = at("2024-05-01 10:00:00");
    open();
    store->insertTemperatureRecord(0, 0, {0}, {kT}, {30.0});
    store->archiveDay(QStringLiteral("2024-05-01"));
    store->insertTemperatureRecord(0, 0, {0}, {kT}, {40.0});
    store->archiveDay(QStringLiteral("2024-05-01"));  // the clock was set back a day
    EXPECT_EQ(sqlite(QStringLiteral("TemperatureData/2024-05-01.db"), QStringLiteral("select D0T0 from camera1")),
              QStringLiteral("30.0"));
    EXPECT_EQ(sqlite(QStringLiteral("TemperatureData/2024-05-01_1.db"), QStringLiteral("select D0T0 from camera1")),
              QStringLiteral("40.0"));
}

TEST_F(TemperatureStoreTest, AfterMidnightTheEndedDayIsAnArchivedDay)
{
    now = at("2024-05-01 22:00:00");
    open();
    store->insertTemperatureRecord(0, 0, {0}, {kT}, {30.0});
    store->appendPoint(0, QStringLiteral("D0_T0"), kT, 30.0);
    now = at("2024-05-02 00:00:30");
    store->archiveDay(QStringLiteral("2024-05-01"));
    store->appendPoint(0, QStringLiteral("D0_T0"), now.toMSecsSinceEpoch(), 33.0);
    EXPECT_EQ(store->todayText, QStringLiteral("2024-05-02"));
    QListWidgetItem ended(QStringLiteral("2024-05-01"));
    store->UpdateRecord(&ended);
    EXPECT_FALSE(store->showingToday);
    EXPECT_EQ(store->points(0, QStringLiteral("D0_T0")), QList<QPointF>{QPointF(kT, 30.0)});
}

TEST_F(TemperatureStoreTest, LivePointsKeepOneDay)
{
    now = at("2024-05-01 10:00:00");
    open();
    // A reading every 10 s for two days: only the last day (and the window's lead) is kept.
    const qint64 step = 10000;
    for (qint64 t = 0; t <= 2 * 86400000LL; t += step) store->appendPoint(0, QStringLiteral("D0_T0"), kT + t, 25.0);
    const QList<QPointF> kept = store->liveSeries.at(0).value(QStringLiteral("D0_T0"));
    EXPECT_EQ(kept.size(), int(kLiveKeepMs / step) + 1);
    EXPECT_DOUBLE_EQ(kept.last().x(), double(kT + 2 * 86400000LL));
    EXPECT_GE(kept.first().x(), double(kT + 2 * 86400000LL - kLiveKeepMs));
}

} // namespace
