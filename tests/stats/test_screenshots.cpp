// The statistics screen (today and an archived day) and the temperature chart page (live and an
// archived day) at 1920x1080 on a real X server, in Chinese and English, with a realistic day of
// results and readings. The pictures go to <build>/screenshots/stats for a person to look at.
#include "app/stationfont.h"
#include "app/uipixmaps.h"
#include "platform/tavv.h"
#include "stats/chart.h"
#include "stats/statisticsstore.h"
#include "stats/statisticswidget.h"
#include "stats/temperaturechartdata.h"
#include "stats/temperaturechartwidget.h"
#include "tests/stats/statsfixture.h"

#include <QApplication>
#include <QDir>
#include <QListWidget>
#include <QScreen>
#include <QStackedWidget>
#include <QTabWidget>
#include <QtMath>

namespace {

// Renders two station pages with made-up data and saves each view as a PNG, once per language. The
// fixture installs the parameters, font, screen size and pixmaps; each test then seeds SQLite
// files, opens a store over them, shows the page and hands it to save. Stores and pages are
// reached through shared global pointers, and a page is deleted before its store, in the loops as
// well as in TearDown.
class Screenshots : public StatsFixture {
protected:
    void SetUp() override
    {
        StatsFixture::SetUp();
        params = SystemParams();
        systemParams = &params;
        installStationFont();
        gShowW = 1920;
        gShowH = 1080;
        loadUiPixmaps(TempWorkDir::templateDir() + QStringLiteral("/images/"));
        out = QString::fromLocal8Bit(qgetenv("ME_BINARY_DIR")) + QStringLiteral("/screenshots/stats");
        QDir().mkpath(out);
    }
    void TearDown() override
    {
        // The loops delete the pages through these same pointers without resetting them, so this
        // relies on each page clearing its global when it is destroyed.
        delete statisticsWidget;
        delete temperatureChartWidget;
        delete statisticsStore;
        statisticsStore = nullptr;
        delete temperatureStore;
        temperatureStore = nullptr;
        systemParams = nullptr;
        StatsFixture::TearDown();
    }
    void save(QWidget* w, const QString& name)
    {
        // Several rounds, because handling one event can post another, such as a layout request
        // that leads to a repaint; grabbing at once could catch a half-arranged page.
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
        const QPixmap shot = w->grab();
        EXPECT_EQ(shot.size(), QSize(1920, 1080)) << name.toStdString();
        EXPECT_TRUE(shot.save(out + QLatin1Char('/') + name + QStringLiteral(".png"))) << name.toStdString();
    }

    SystemParams params;
    QString out;
};

// A day of a two-camera station: per camera and pass about ten results an hour, NG now and then;
// `untilHour` ends the day early (today, still running). Written straight into the day's file.
QString dayOfResults(int untilHour)
{
    QString sql = QStringLiteral("begin;");
    for (int camera = 0; camera < 2; ++camera) {
        for (int pass = 0; pass < 2; ++pass) {
            QString ok, ng;
            for (int h = 0; h < 24; ++h) {
                // The production day runs from 08:00 to 08:00, so hours 0 to 7 are its last ones
                // and are filled only for a complete day. With untilHour 16, hours 8 to 15 get
                // results and the rest stay 0.
                const bool done = h < 8 ? untilHour == 24 : h < untilHour;
                const int n = done ? 8 + (h * 7 + camera * 3 + pass * 5) % 5 : 0;
                // At camera 0, pass 0, hour 12, n is 8 + 84 % 5 = 12 and bad is 1, giving 11 OK
                // and 1 NG. In a finished hour n is at least 8 and bad at most 3, so the OK count
                // cannot go negative.
                const int bad = done && (h + camera + pass) % 6 == 0 ? 1 + (h % 3) : 0;
                ok += QStringLiteral("%1 ").arg(n - bad);
                ng += QStringLiteral("%1 ").arg(bad);
            }
            sql += QStringLiteral("update resstatistics set value1 = '%1', value2 = '%2' where name = 'C%3_D%4';")
                       .arg(ok, ng)
                       .arg(camera)
                       .arg(pass);
        }
    }
    return sql + QStringLiteral("commit;");
}

TEST_F(Screenshots, StatisticsTodayAndAnArchivedDay)
{
    for (int language : {0, 1}) {
        languageIndex = language;
        const QString lang = language == 0 ? QStringLiteral("zh") : QStringLiteral("en");
        now = at("2024-05-02 16:40:00");
        QDir().mkpath(QStringLiteral("ResStatistics"));
        // QFile::copy does not overwrite, so the second language keeps the first one's files; the
        // updates below assign whole lists, which puts the same numbers back.
        for (const char* file : {"ResStatistics.db", "ResStatistics/2024-05-01.db"})
            QFile::copy(QStringLiteral("ResStatisticsNULL.db"), QLatin1String(file));
        sqlite(QStringLiteral("ResStatistics/2024-05-01.db"), dayOfResults(24));
        sqlite(QStringLiteral("ResStatistics.db"), dayOfResults(16));
        // The clock stands 8 h 40 min after this start, less than a day, so checkNewDay keeps the
        // seeded counts instead of archiving them.
        dir.write(QStringLiteral("restime.txt"), "1714608000");  // 2024-05-02 08:00
        statisticsStore = new StatisticsStore;
        statisticsStore->checkNewDay();
        statisticsStore->countResult(0, 0, false);  // a live result renews the screen
        if (!statisticsWidget) statisticsWidget = new StatisticsWidget(nullptr);
        StatisticsWidget* w = statisticsWidget;
        w->show();
        w->cameraTabs->setCurrentIndex(1);
        save(w, QStringLiteral("statistics-today-") + lang);
        w->dayList->setCurrentRow(1);
        w->UpdateRecord(w->dayList->item(1));
        w->cameraTabs->setCurrentIndex(0);
        save(w, QStringLiteral("statistics-archived-") + lang);
        delete statisticsWidget;
        delete statisticsStore;
        statisticsStore = nullptr;
    }
}

TEST_F(Screenshots, TemperatureLiveAndArchived)
{
    for (int language : {0, 1}) {
        languageIndex = language;
        const QString lang = language == 0 ? QStringLiteral("zh") : QStringLiteral("en");
        // Both go before the store opens; otherwise the second language would add yesterday's
        // readings on top of the first one's.
        QFile::remove(QStringLiteral("TemperatureData.db"));
        QDir(QStringLiteral("TemperatureData")).removeRecursively();
        now = at("2024-05-02 14:30:00");
        TemperatureChartData* store = temperatureStoreInstance();
        // Yesterday: a pass every 40 s from 06:00 to 22:00, a mould warming up and cycling.
        const qint64 dayStart = at("2024-05-01 06:00:00").toMSecsSinceEpoch();
        QString sql = QStringLiteral("begin;");
        for (qint64 t = 0; t < 16 * 3600000LL; t += 40000) {
            // Approaches 180 with a time constant of one hour: about 114 after the first hour, so
            // D0T0 settles near 205 with a swing of 6 either way.
            const double warm = 180.0 * (1 - qExp(-double(t) / 3600000.0));
            sql += QStringLiteral("insert into camera1(insertTime, D0Time, D0T0, D0T1) values(%1, %1, %2, %3);")
                       .arg(dayStart + t)
                       .arg(25 + warm + 6 * qSin(t / 300000.0))
                       .arg(20 + warm * 0.8);
        }
        sqlite(QStringLiteral("TemperatureData.db"), sql + QStringLiteral("commit;"));
        store->archiveDay(QStringLiteral("2024-05-01"));
        // Today: the last 40 minutes, one reading every 10 s.
        for (qint64 t = -2400000; t <= 0; t += 10000) {
            const qint64 x = now.toMSecsSinceEpoch() + t;
            store->appendPoint(0, QStringLiteral("D0_T0"), x, 205 + 8 * qSin(t / 120000.0) + (t % 30000 == 0 ? 3 : 0));
        }
        TemperatureChartWidget* page = temperatureChartWidgetInstance();
        page->setGeometry(0, 0, 1920, 1080);
        page->show();
        save(page, QStringLiteral("temperature-live-") + lang);
        page->dayList->setCurrentRow(1);
        // setCurrentRow moves the selection but does not emit itemClicked, so the click is sent by
        // hand to load the archived day.
        emit page->dayList->itemClicked(page->dayList->item(1));
        save(page, QStringLiteral("temperature-archived-") + lang);
        delete temperatureChartWidget;
        delete temperatureStore;
        temperatureStore = nullptr;
    }
}

} // namespace
