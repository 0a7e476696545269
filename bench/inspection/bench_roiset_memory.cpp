// Resident size of the ROI sets of a full station: 8 cameras x 2 sets, each loaded with typical
// content (10 ROIs: rectangles, rings and polygons). Counter "rss_MB" = growth of the resident size
// while the 16 sets are built and loaded; goal: under 50 MB (the sets' address space is ~830 MB).
#include "inspection/cammersingleton.h"
#include "inspection/stationhooks.h"
#include "platform/tavv.h"
#include "view/cammerviewdata.h"

#include <QCoreApplication>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

// Fills a temporary SQLite database with ROI rows for eight cameras, then times building and
// loading two sets per camera from it. The database and the views are made once, before the timed
// loop, and the views outlive the sets that load through them. Each iteration reads the process's
// resident size before the first set exists and again while all of them are still alive. Without a
// VmRSS line in /proc the reading is 0.
long residentKb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

// A parameter database whose eight camera tables each hold 10 ROIs in passes 0 and 1.
void fillTables(QSqlQuery& q)
{
    // One transaction around all 152 statements; otherwise SQLite would commit each of them to
    // disk separately.
    q.exec(QStringLiteral("begin"));
    for (int cam = 0; cam < 8; ++cam) {
        q.exec(QStringLiteral("create table cammer%1(name TEXT, value TEXT)").arg(cam));
        for (int p = 0; p < 8; ++p)
            q.exec(QStringLiteral("insert into cammer%1 values('detect%2', '%3 0 0 0 0 0 0 0 0')").arg(cam).arg(p).arg(p < 2 ? 5 : 0));
        for (int p = 0; p < 2; ++p) {
            for (int r = 0; r < 5; ++r) {
                QString v;
                const int x = 40 + 80 * r, y = 60 + 200 * p;
                // Pass 0 gets the kinds 0, 1, 2, 0, 1 and pass 1 gets 1, 2, 0, 1, 2, so both
                // passes mix all three.
                switch ((r + p) % 3) {
                case 0: v = QStringLiteral("3 25 100 0 1 0 0 %1 %2 %3 %4").arg(x).arg(y).arg(x + 60).arg(y + 90); break;
                // The last number packs two values: 5 in the high 16 bits and 30 in the low ones,
                // 327710 in all.
                case 1: v = QStringLiteral("3 25 100 5 4 0 0 %1 %2 %3").arg(x + 30).arg(y + 40).arg((5 << 16) + 30); break;
                default: {
                    // The 24 in the text must match the loop's point count. Steps of 0.2618 rad
                    // are 15 degrees, so 24 points close the circle; with x = 200, y = 60 the
                    // first is (260, 100).
                    v = QStringLiteral("3 25 100 1 2 0 24 ");
                    for (int i = 0; i < 24; ++i)
                        v += QStringLiteral("%1 %2 ").arg(x + 30 + int(30 * std::cos(i * 0.2618))).arg(y + 40 + int(30 * std::sin(i * 0.2618)));
                }
                }
                q.exec(QStringLiteral("insert into cammer%1 values('ROI%2-%3', '%4')").arg(cam).arg(p).arg(r).arg(v));
            }
        }
    }
    q.exec(QStringLiteral("commit"));
}

void BM_SixteenLoadedSets(benchmark::State& state)
{
    // QCoreApplication keeps references to argc and argv, so they are static like the application
    // itself, which is created only once however often this function runs.
    static int argc = 1;
    static char name[] = "bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    gShowW = 1024;
    gShowH = 768;
    QTemporaryDir dir;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench"));
        db.setDatabaseName(dir.filePath(QStringLiteral("PARAM.db")));
        db.open();
        QSqlQuery q(db);
        fillTables(q);
        std::vector<std::unique_ptr<CammerViewData>> views;
        for (int cam = 0; cam < 8; ++cam) {
            views.push_back(std::make_unique<CammerViewData>());
            views.back()->cameraIndex = cam;
            views.back()->imageWidth = 1280;
            views.back()->imageHeight = 1024;
            // 1280x1024 at 0.75 is 960x768, which just fills the 768 display height.
            views.back()->viewScaleX = views.back()->viewScaleY = 0.75f;
        }
        double mb = 0;
        for (auto _ : state) {
            const long before = residentKb();
            std::vector<std::unique_ptr<CammerSingleton>> sets;
            for (int cam = 0; cam < 8; ++cam) {
                sets.emplace_back(new CammerSingleton(cam));
                sets.back()->load(views[size_t(cam)].get(), q);
                sets.emplace_back(new CammerSingleton(cam));  // the second set of the view
                sets.back()->load(views[size_t(cam)].get(), q);
            }
            // Read before the sets go out of scope; each iteration overwrites the value, so the
            // counter shows the last one.
            mb = (residentKb() - before) / 1024.0;
            benchmark::DoNotOptimize(sets.data());
        }
        state.counters["rss_MB"] = mb;
        state.counters["set_MB"] = sizeof(CammerSingleton) / 1048576.0;
    }
    // Must follow the block above: db and q have to be destroyed before Qt can drop the connection
    // cleanly.
    QSqlDatabase::removeDatabase(QStringLiteral("bench"));
}
BENCHMARK(BM_SixteenLoadedSets)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
