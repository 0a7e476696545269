// The ROI set on real SQLite files: rows written with the sqlite3 program, loaded, saved and read
// back with sqlite3.
#include "app/languagetable.h"
#include "inspection/cammersingleton.h"
#include "inspection/stationhooks.h"
#include "platform/tavv.h"
#include "tests/support/logcapture.h"
#include "tests/support/sqlitecli.h"
#include "tests/support/tempworkdir.h"
#include "view/cammerviewdata.h"

#include <QSqlDatabase>
#include <QSqlQuery>

#include <gtest/gtest.h>

#include <memory>

namespace {

class RoiSetFile : public testing::Test {
protected:
    void SetUp() override
    {
        fillLanguageTable();
        languageIndex = kLangEnglish;
        savedW = gShowW;
        savedH = gShowH;
        gShowW = 1024;
        gShowH = 768;
        stationHooks().warnModal = [this](const QString& text) { warnings << text; };
        view = std::make_unique<CammerViewData>();
        view->cameraIndex = 0;
        view->imageWidth = 1024;
        view->imageHeight = 768;
        set.reset(new CammerSingleton(0));
    }
    void TearDown() override
    {
        query.reset();
        QSqlDatabase::removeDatabase(QStringLiteral("roiset"));
        resetStationHooks();
        gShowW = savedW;
        gShowH = savedH;
        languageIndex = 0;
    }

    // Runs SQL on PARAM.db with the sqlite3 program; returns its output.
    QString sqlite(const QString& sql)
    {
        QString errors;
        const QString out = ::sqlite(dir.file(QStringLiteral("PARAM.db")), sql, &errors);
        EXPECT_TRUE(errors.isEmpty()) << sql.toStdString() << ": " << errors.toStdString();
        return out;
    }
    // A table holding exactly `rows` (name, value).
    void makeTable(const QList<QPair<QString, QString>>& rows, int camera = 0)
    {
        QString sql = QStringLiteral("CREATE TABLE cammer%1(name TEXT, value TEXT);").arg(camera);
        for (const auto& r : rows) sql += QStringLiteral("INSERT INTO cammer%1 VALUES('%2','%3');").arg(camera).arg(r.first, r.second);
        sqlite(sql);
    }
    QSqlQuery& open()
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("roiset"));
        db.setDatabaseName(dir.file(QStringLiteral("PARAM.db")));
        EXPECT_TRUE(db.open());
        query = std::make_unique<QSqlQuery>(db);
        return *query;
    }
    void load() { set->load(view.get(), open()); }
    QString row(const QString& name, int camera = 0)
    {
        return sqlite(QStringLiteral("select value from cammer%1 where name='%2'").arg(camera).arg(name));
    }

    TempWorkDir dir;
    std::unique_ptr<CammerViewData> view;
    std::unique_ptr<CammerSingleton> set;
    std::unique_ptr<QSqlQuery> query;
    QStringList warnings;
    int savedW = 0, savedH = 0;
};

TEST_F(RoiSetFile, PassCountAboveFiftyIsRefused)
{
    makeTable({{"detect3", "51 1 2 3 4 5 6 7 8"}, {"detect4", "50"}, {"ROI3-0", "1 2 3 0 1 0 0 10 10 20 20"}});
    load();
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_EQ(warnings.first(), QStringLiteral("Camera parameter file error!"));
    EXPECT_EQ(set->roiCount[3], 0);
    EXPECT_EQ(set->detectValues[3][7], 8);
    EXPECT_EQ(set->roiCount[4], 50);  // no ROI rows: fifty default ROIs
    EXPECT_EQ(set->rects[4][49].displayRect, QRect(QPoint(50, 50), QPoint(100, 100)));
    EXPECT_EQ(set->paramC[4][49], 100);
    EXPECT_EQ(view->roiMasks[4][49].size(), cv::Size(51, 51));
    // Missing pass rows were inserted as "0"; the refused pass keeps its ROI rows until a save.
    EXPECT_EQ(row("detect0"), "0");
    EXPECT_EQ(row("ROI3-0"), "1 2 3 0 1 0 0 10 10 20 20");

    makeTable({{"detect0", "-1"}}, 1);  // a negative count counts as too many
    std::unique_ptr<CammerSingleton> other(new CammerSingleton(1));
    other->load(view.get(), *query);
    EXPECT_EQ(warnings.size(), 2);
    EXPECT_EQ(other->roiCount[0], 0);
}

TEST_F(RoiSetFile, RowsLoadWithRepairs)
{
    makeTable({
        {"detect0", "7"},
        {"ROI0-0", "3 25 100 0 1 2 0 -5 10 60 2000"},                // left -5 -> 3, bottom -> 765
        {"ROI0-1", "9 8 7 6 4 1 0 300 200 " + QString::number(10 * 65536 + 50)},
        {"ROI0-2", "3 25 100 0 1 7 0 10 10 60 60"},                  // NG output 7 -> 0
        {"ROI0-3", "3 25 100 0 4 1 0 300 200 " + QString::number(60 * 65536 + 50)},  // inner > outer
        {"ROI0-4", "3 25 100 1 2 0 0"},                              // polygon without vertices
        {"ROI0-5", "5 6 7 6 2 3 3 100 100 300 100 -20 900"},         // clamped vertices
        // ROI0-6 has no row
    });
    view->viewScaleX = view->viewScaleY = 2.0f;
    load();
    EXPECT_TRUE(warnings.isEmpty());
    EXPECT_EQ(set->roiCount[0], 7);
    EXPECT_EQ(set->rects[0][0].displayRect, QRect(QPoint(3, 10), QPoint(60, 765)));

    const RoiCircle& ring = set->rings[0][1];
    EXPECT_EQ(ring.radius, 50);
    EXPECT_EQ(ring.innerRadius, 10);
    EXPECT_EQ(ring.imageRadius, 25);
    EXPECT_EQ(view->roiMasks[0][1].size(), cv::Size(50, 50));
    EXPECT_EQ(set->paramA[0][1], 9);
    EXPECT_EQ(set->function[0][1], 6);

    EXPECT_EQ(set->ngOutput[2], 0);
    EXPECT_EQ(set->rects[0][2].displayRect, QRect(QPoint(10, 10), QPoint(60, 60)));
    EXPECT_EQ(set->rects[0][2].imageRect, QRect(QPoint(5, 5), QPoint(30, 30)));  // 51 / 2 = 25.5 -> 26 wide

    EXPECT_EQ(set->rings[0][3].innerRadius, 50);
    EXPECT_EQ(cv::countNonZero(view->roiMasks[0][3]), 0);

    for (int r : {4, 6}) {  // the default ROI
        EXPECT_EQ(set->shapeKind[0][r], ShapeRect) << r;
        EXPECT_EQ(set->function[0][r], 0) << r;
        EXPECT_EQ(set->paramA[0][r], 3) << r;
        EXPECT_EQ(set->paramB[0][r], 25) << r;
        EXPECT_EQ(set->rects[0][r].displayRect, QRect(QPoint(50, 50), QPoint(100, 100))) << r;
    }

    const RoiPolygon& poly = set->polygons[0][5];
    ASSERT_EQ(poly.pointCount, 3);
    EXPECT_EQ(poly.displayPoints[2], QPoint(3, 765));
    EXPECT_EQ(poly.imagePoints[1], QPoint(150, 50));
    EXPECT_EQ(set->ngOutput[5], 3);
    EXPECT_FALSE(view->roiMasks[0][5].empty());
}

// Mended: a garbled ROI row gave an NG that nobody could explain; now the log names the row.
TEST_F(RoiSetFile, AGarbledRowIsLogged)
{
    makeTable({{"detect0", "3"},
               {"ROI0-0", "3 25 100 0 1 0 0 10 10 60 60"},
               {"ROI0-1", "3 x5 100 0 9 0 0 10 10 60 60"},
               {"ROI0-2", "3 25 100 0 2 0 0"}});
    LogCapture log;
    load();
    EXPECT_FALSE(log.has(QStringLiteral("ROI0-0"))) << log.text().toStdString();
    EXPECT_TRUE(log.has(QStringLiteral("ROI set cammer0 row ROI0-1 has no shape (kind 9)"))) << log.text().toStdString();
    EXPECT_TRUE(log.has(QStringLiteral("ROI set cammer0 row ROI0-1 holds 1 values that are no numbers")));
    EXPECT_TRUE(log.has(QStringLiteral("ROI set cammer0 row ROI0-2 has 0 polygon points")));
}

// Mended: a rectangle stored without its last corner loaded without a word, read as 0, and the
// station started into an alarm stop; every such row is now handed back to be named (and logged),
// complete rows of every shape are not.
TEST_F(RoiSetFile, RowsLackingValuesOfTheirShapeAreNamed)
{
    makeTable({{"detect0", "4"},
               {"ROI0-0", "3 25 100 0 1 0 0 10 10 60 60"},
               {"ROI0-1", "3 25 100 0 1 0 0 100 100 300"},
               {"ROI0-2", "3 25 100 0 4 0 0 200 200 20"},
               {"ROI0-3", "3 25 100 0 2 0 3 10 10 60 10 30"},
               {"detect2", "2"},
               {"ROI2-0", "3 25 100 0 4 0 0 200 200"},
               {"ROI2-1", "3 25 100 0 2 0 3 10 10 60 10 30 50"}});
    LogCapture log;
    QVector<RoiRowFault> damaged;
    set->load(view.get(), open(), &damaged);
    ASSERT_EQ(damaged.size(), 3);
    const QList<QPair<int, int>> expected{{0, 1}, {0, 3}, {2, 0}};
    for (int k = 0; k < 3; ++k) EXPECT_EQ(qMakePair(damaged[k].pass, damaged[k].roi), expected[k]) << k;
    EXPECT_TRUE(log.has(QStringLiteral("ROI set cammer0 row ROI0-1 lacks 1 values of its shape"))) << log.text().toStdString();
    EXPECT_EQ(set->roiCount[0], 4);  // loaded as read: the operator draws it again on the page
}

TEST_F(RoiSetFile, LargestStorableRingIsLimitedToTheScreen)
{
    makeTable({{"detect0", "1"}, {"ROI0-0", "3 25 100 5 4 0 0 500 400 " + QString::number(65535)}});
    load();
    EXPECT_EQ(set->rings[0][0].radius, 1024);
    EXPECT_EQ(view->roiMasks[0][0].size(), cv::Size(2048, 2048));
    EXPECT_EQ(set->roiRect(0, 0), cv::Rect(500 - 1024, 400 - 1024, 2048, 2048));
}

TEST_F(RoiSetFile, NgOutputIsSharedByRoiNumber)
{
    makeTable({{"detect0", "2"}, {"detect1", "2"},
               {"ROI0-1", "3 25 100 0 1 2 0 10 10 60 60"}, {"ROI1-1", "3 25 100 0 1 3 0 10 10 60 60"}});
    load();
    EXPECT_EQ(set->ngOutput[1], 3);
    set->save(*query);
    EXPECT_EQ(row("ROI0-1"), "3 25 100 0 1 3 0 10 10 60 60");
    EXPECT_EQ(row("ROI1-1"), "3 25 100 0 1 3 0 10 10 60 60");
    // ROI 0 of both passes had no row: written as the default ROI.
    EXPECT_EQ(row("ROI0-0"), "3 25 100 0 1 0 0 50 50 100 100");
    EXPECT_EQ(row("detect1"), "2 0 0 0 0 0 0 0 0");
}

TEST_F(RoiSetFile, SaveWritesExactRowsAndDeletesBeyondTheCount)
{
    QList<QPair<QString, QString>> rows{{"detect0", "5 1 2 3 4 5 6 7 8"}};
    for (int r = 0; r < 5; ++r) rows.append({QStringLiteral("ROI0-%1").arg(r), "3 25 100 0 1 0 0 10 10 60 60"});
    makeTable(rows);
    load();
    set->roiCount[0] = 2;
    RoiPolygon& poly = set->polygons[0][0];
    const QPoint pts[] = {{10, 20}, {30, 40}, {50, 60}};
    poly.setPoints(3, pts);
    set->shapeKind[0][0] = ShapePolygon;
    RoiCircle& ring = set->rings[0][1];
    ring.centerX = 300;
    ring.centerY = 200;
    ring.radius = 50;
    ring.innerRadius = 10;
    set->shapeKind[0][1] = ShapeRing;
    set->paramA[0][1] = 0x3214;
    set->save(*query);

    EXPECT_EQ(row("detect0"), "2 1 2 3 4 5 6 7 8");
    EXPECT_EQ(sqlite("select quote(value) from cammer0 where name='ROI0-0'"), "'3 25 100 0 2 0 3 10 20 30 40 50 60 '");
    // A start that cannot read PARAM.db judges with the last good copy: it holds this save.
    EXPECT_EQ(::sqlite(dir.file(QStringLiteral("PARAM.db.lastgood")), QStringLiteral("select value from cammer0 where name='ROI0-1'")),
              "12820 25 100 0 4 0 0 300 200 655410");
    EXPECT_EQ(row("ROI0-1"), "12820 25 100 0 4 0 0 300 200 655410");
    EXPECT_EQ(sqlite("select count(*) from cammer0 where name in ('ROI0-2','ROI0-3','ROI0-4')"), "0");
    EXPECT_EQ(sqlite("select count(*) from cammer0"), "10");  // 8 pass rows and 2 ROIs

    // A polygon saved without vertices comes back as the default rectangle.
    set->polygons[0][0].setPoints(0, nullptr);
    set->save(*query);
    EXPECT_EQ(row("ROI0-0"), "3 25 100 0 2 0 0");
    std::unique_ptr<CammerSingleton> again(new CammerSingleton(0));
    again->load(view.get(), *query);
    EXPECT_EQ(again->shapeKind[0][0], ShapeRect);
    EXPECT_EQ(again->rects[0][0].displayRect, QRect(QPoint(50, 50), QPoint(100, 100)));
    EXPECT_EQ(again->rings[0][1].innerRadius, 10);
    EXPECT_EQ(again->rings[0][1].radius, 50);
}

// A table that is missing or cannot be read (another process holds the store) gives no set: the
// load says why, leaves the set empty and writes nothing, so the next start finds the same fault
// instead of an empty table that reads as "no ROIs". A save, the operator's decision, makes it.
TEST_F(RoiSetFile, MissingOrLockedTableIsAFaultAndNothingIsWritten)
{
    sqlite(QStringLiteral("CREATE TABLE sysparam(name TEXT, value TEXT);"));
    std::unique_ptr<CammerSingleton> five(new CammerSingleton(5));
    five->roiCount[1] = 3;
    EXPECT_EQ(five->load(view.get(), open()), "the table is missing");
    EXPECT_EQ(five->roiCount[1], 0);
    EXPECT_EQ(sqlite("select count(*) from sqlite_master where name='cammer5'"), "0");

    makeTable({{"detect0", "1"}, {"ROI0-0", "1 2 3 0 1 0 0 10 10 20 20"}}, 4);
    SqliteLockHolder holder;
    ASSERT_TRUE(holder.take(dir.file(QStringLiteral("PARAM.db"))));
    {
        QSqlDatabase db = QSqlDatabase::database(QStringLiteral("roiset"));
        db.close();
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=200"));
        ASSERT_TRUE(db.open());
        query = std::make_unique<QSqlQuery>(db);
    }
    std::unique_ptr<CammerSingleton> four(new CammerSingleton(4));
    EXPECT_FALSE(four->load(view.get(), *query).isEmpty());
    EXPECT_EQ(four->roiCount[0], 0);
    ASSERT_TRUE(holder.release());
    EXPECT_EQ(four->load(view.get(), *query), QString());
    EXPECT_EQ(four->roiCount[0], 1);

    five->roiCount[2] = 1;
    five->shapeKind[2][0] = ShapeRect;
    five->rects[2][0].displayRect = QRect(QPoint(5, 6), QPoint(7, 8));
    five->save(*query);
    EXPECT_EQ(row("ROI2-0", 5), "0 0 0 0 1 0 0 5 6 7 8");
}

TEST(RoiSetObject, ConstructionLeavesEverythingEmpty)
{
    std::unique_ptr<CammerSingleton> s(new CammerSingleton(3));
    EXPECT_EQ(s->cameraIndex, 3);
    EXPECT_EQ(s->roiCount[7], 0);
    EXPECT_EQ(s->polygons[7][49].pointCount, 0);
    EXPECT_EQ(s->polygons[7][49].displayPoints[8095], QPoint(0, 0));
    EXPECT_EQ(s->rings[0][0].displayBounds, QRect(QPoint(0, 0), QPoint(-1, -1)));
    EXPECT_EQ(s->rects[0][0].imageRect, QRect(QPoint(0, 0), QPoint(-1, -1)));
    EXPECT_TRUE(s->roiRect(0, 0).empty());
}

} // namespace
