// Whatever the camera's ROI table holds (short, long, malformed or hostile rows), loading it must
// neither crash nor overrun the set, every repaired value must end inside its range, each mask must
// fit its ROI's rectangle, and a save followed by a load must give back the same geometry.
// Input: lines; the first is the value of row "detect0", line k the value of row "ROI0-<k-1>".
#include "app/languagetable.h"
#include "inspection/cammersingleton.h"
#include "platform/tavv.h"
#include "tests/fuzz/memorystore.h"
#include "view/cammerviewdata.h"

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

#include <cstdint>
#include <cstdlib>
#include <cstring>

// The load shows language row 0 for a bad count; an empty table serves here.
QString LanguageTable[kLanguageTableSize];
int languageIndex = 0;

namespace {

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

struct World {
    QSqlQuery* query;
    // Compiled and made once: the statements and row names, not the code under test, used to take
    // most of each run.
    RowWriter* rows;
    QString names[kRoisPerPass + 1];
    World()
    {
        static int argc = 1;
        static char name[] = "fuzz";
        static char* argv[] = {name, nullptr};
        new QCoreApplication(argc, argv);
        qInstallMessageHandler(quiet);
        QSqlDatabase db = openMemoryStore(QStringLiteral("fuzzRoi"));
        query = new QSqlQuery(db);
        query->exec("create table cammer0(name TEXT, value TEXT)");
        rows = new RowWriter(db, "cammer0");
        names[0] = QStringLiteral("detect0");
        for (int i = 1; i <= kRoisPerPass; ++i) names[i] = QStringLiteral("ROI0-%1").arg(i - 1);
        // A small screen and image: the clamping and scaling rules are the same at any size, and
        // the masks, built pixel by pixel under the fuzzer's instrumentation, cost each run more
        // than the parsing (a full-size ring's square reaches 4 MB).
        gShowW = 160;
        gShowH = 120;
    }
};

void check(bool ok)
{
    if (!ok) std::abort();
}

bool inScreen(int x, int y) { return x >= 3 && x <= gShowW - 3 && y >= 3 && y <= gShowH - 3; }

void checkSet(const CammerSingleton& set, const CammerViewData& view)
{
    check(set.roiCount[0] >= 0 && set.roiCount[0] <= kRoisPerPass);
    for (int r = 0; r < set.roiCount[0]; ++r) {
        check(set.ngOutput[r] >= 0 && set.ngOutput[r] <= 3);
        const cv::Mat& mask = view.roiMasks[0][r];
        const cv::Rect rect = set.roiRect(0, r);
        switch (set.shapeKind[0][r]) {
        case ShapePolygon: {
            const RoiPolygon& p = set.polygons[0][r];
            check(p.pointCount >= 1 && p.pointCount <= kMaxPolygonPoints);
            for (int i = 0; i < p.pointCount; ++i) check(inScreen(p.displayPoints[i].x(), p.displayPoints[i].y()));
            break;
        }
        case ShapeRing: {
            const RoiCircle& c = set.rings[0][r];
            check(inScreen(c.centerX, c.centerY));
            check(c.radius >= 0 && c.radius <= 1024 && c.innerRadius >= 0 && c.innerRadius <= c.radius);
            break;
        }
        case ShapeRect:
            check(inScreen(set.rects[0][r].displayRect.left(), set.rects[0][r].displayRect.top()));
            check(inScreen(set.rects[0][r].displayRect.right(), set.rects[0][r].displayRect.bottom()));
            break;
        default:
            continue;
        }
        if (!mask.empty()) check(mask.cols == rect.width && mask.rows == rect.height);
    }
}

} // namespace

// As in the settings-row target: SQLite's many small blocks, filled and quarantined, took most of
// each run.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=2:max_malloc_fill_size=0"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static World world;
    QSqlQuery& q = *world.query;
    world.rows->begin();
    const char* const end = reinterpret_cast<const char*>(data) + size;
    const char* line = reinterpret_cast<const char*>(data);
    for (int i = 0; i <= kRoisPerPass && line <= end; ++i) {
        const char* eol = static_cast<const char*>(std::memchr(line, '\n', std::size_t(end - line)));
        if (!eol) eol = end;
        world.rows->add(world.names[i], line, std::size_t(eol - line));
        line = eol + 1;
    }
    world.rows->commit();
    // Two sets and one view for the whole run (a fresh 50 MB set or 700 kB view per input would
    // leave the fuzzer at a few runs a second); a load overwrites every ROI it counts, so earlier
    // inputs do not show through.
    static CammerViewData* shared = new CammerViewData;
    CammerViewData& view = *shared;
    view.imageWidth = 100;
    view.imageHeight = 80;
    static CammerSingleton* set = new CammerSingleton(0);
    static CammerSingleton* again = new CammerSingleton(0);
    set->load(&view, q);
    checkSet(*set, view);

    set->save(q);
    again->load(&view, q);
    checkSet(*again, view);
    check(again->roiCount[0] == set->roiCount[0]);
    for (int r = 0; r < set->roiCount[0]; ++r) {
        check(again->shapeKind[0][r] == set->shapeKind[0][r]);
        switch (set->shapeKind[0][r]) {
        case ShapeRect: check(again->rects[0][r].displayRect == set->rects[0][r].displayRect); break;
        case ShapeRing:
            check(again->rings[0][r].centerX == set->rings[0][r].centerX);
            check(again->rings[0][r].radius == set->rings[0][r].radius);
            check(again->rings[0][r].innerRadius == set->rings[0][r].innerRadius);
            break;
        case ShapePolygon: {
            const RoiPolygon &a = again->polygons[0][r], &b = set->polygons[0][r];
            check(a.pointCount == b.pointCount);
            for (int i = 0; i < a.pointCount; ++i) check(a.displayPoints[i] == b.displayPoints[i]);
            break;
        }
        default: break;
        }
    }
    // The masks go with the input that made them: a run that keeps blocks of its own makes the
    // fuzzer look for leaks across the whole heap (the two sets included) after it.
    for (cv::Mat& mask : view.roiMasks[0]) mask.release();
    return 0;
}
