// Detection quality on synthetic mould faces with the shipped ROI defaults (filter 3, sensitivity
// 25, area 100): how many stuck parts a pass catches and how many good frames it judges NG, with
// and without positioning. The templates are five shots of the good mould.
//
// Cases (tools/scenes/mouldscene.h draws them):
//   matte fine / coarse   eroded faces of two roughnesses
//     good                 good frames: drift up to +-20, noise, and the mould's play (without
//                          positioning up to half a pixel; with it up to 4 px and 1..3 degrees)
//     hard 15px +-30       flat parts with a sharp outline, 30 levels brighter or darker
//     soft 15px +-30       parts whose outline fades over 1.5 px, shaded +-30 % across them
//     soft 20px +-30
//     same-grey 15/20px    parts of the surface's own grey seen only by a 30-level rim
//     blur 1..5px          good frames smeared by camera vibration along a random direction
//     drift +-40/100       good frames while the lamp drifts to +40 and to -40 over 100 frames
//                          each, 15 % unevenly across the picture
//     cannot be judged     lamp off, white, uniform grey, fogged lens, 70 brighter: all NG
//   shiny                 polished steel with glints that move up to 1 px on their own and
//                          flicker by 25 % between shots
//     good, soft 15px +-30
// Every case runs on two sets of seeds: "tuning" (used while the judging was tuned) and
// "held back" (never looked at while tuning).
//
// Usage: bench_detection_quality [parts per case, default 60] [good frames per case, default 200]
//                                [sensitivity, default 25 as shipped] [sets: both|tuning|held]
//                                [positioning: both|off|on] [grid: print the old size x contrast
//                                table too]
#include "app/systemparams.h"
#include "inspection/cammersingleton.h"
#include "inspection/detectionengine.h"
#include "inspection/stationhooks.h"
#include "platform/tavv.h"
#include "tests/support/fakestationport.h"
#include "tools/scenes/mouldscene.h"
#include "view/cammerviewdata.h"

#include <QtGlobal>

#include <opencv2/core/utility.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

const cv::Size kSize(1024, 768);
const cv::Point2f kCentre(512, 384);
const int kPass = 1;
const int kTemplates = 5;
// Defect ROIs over the eroded surface and the machined features; the positioning ROI in the middle.
const cv::Rect kDefectRois[] = {{60, 60, 220, 200}, {700, 80, 240, 200}, {90, 480, 260, 220}, {640, 470, 300, 220}};
const cv::Rect kPositioning(262, 174, 500, 420);

// Warnings of the pass that a frame cannot be judged.
int unjudgedLogged = 0;
void countUnjudged(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type == QtWarningMsg && text.contains(QLatin1String("cannot be judged"))) ++unjudgedLogged;
}

struct SeedSet {
    const char* name;
    unsigned fine, coarse, shiny; // faces
    unsigned frames;              // shots, parts and their places
};
const SeedSet kTuning{"tuning", 7, 107, 207, 1234};
const SeedSet kHeldBack{"held back", 3301, 3407, 3503, 8861};

struct Bench {
    SystemParams params;
    std::unique_ptr<CammerViewData> view = std::make_unique<CammerViewData>();
    std::unique_ptr<CammerSingleton> set{new CammerSingleton(0)};
    std::unique_ptr<DetectionEngine> engine;
    cv::Mat faceF;
    const std::vector<mouldscene::Glint>* glints;
    bool positioning;
    int sensitivity;
    int records = 0;
    FakeStationPort port;

    Bench(const cv::Mat& face, const std::vector<mouldscene::Glint>* g, bool withPositioning, unsigned seed, int sens)
        : faceF(face), glints(g), positioning(withPositioning), sensitivity(sens)
    {
        // The shipped defaults, as the station loads them from a fresh parameter database.
        params.passEnable[kPass] = 1;
        params.templateCount = kTemplates;
        params.filterSize = 3;
        params.maxArea = 100;
        params.minSpot = 3;
        params.searchOffset = 40;
        params.motionCorrection = withPositioning ? 0 : -1;
        params.angleRange = withPositioning ? 5 : 0;
        systemParams = &params;
        gShowW = gShowH = 4000;
        port.pass = kPass;
        port.onRecord = [this](const QString&) { ++records; };
        view->allocate(kSize.width, kSize.height, false, kTemplates);
        view->passTemplateCount[kPass] = kTemplates;
        // Templates: the good mould shot a few times as it sits in its home position.
        cv::RNG rng(seed);
        for (int t = 0; t < kTemplates; ++t) {
            view->templateEnabled[kPass][t] = 1;
            mouldscene::Shot s = t == 0 ? mouldscene::Shot{} : mouldscene::randomShot(rng, 0.5, 0, 0, 5.0);
            mouldscene::shoot(look(faceF, rng), kCentre, s, seed + 1 + unsigned(t)).copyTo(view->templateImages[kPass][t]);
        }
        int i = 0;
        if (withPositioning) addRoi(i++, FuncPosition, kPositioning, 3);
        for (const cv::Rect& d : kDefectRois) addRoi(i++, FuncDefect, d, 3);
        set->roiCount[kPass] = i;
        engine = std::make_unique<DetectionEngine>(set.get(), view.get());
    }
    ~Bench()
    {
        resetStationHooks();
        systemParams = nullptr;
    }

    // The face as this shot sees it: a shiny one with its glints where they happen to be.
    cv::Mat look(const cv::Mat& f, cv::RNG& rng) const
    {
        if (!glints) return f;
        cv::Mat g = f.clone();
        mouldscene::addGlints(g, *glints, 1.0, 0.25, rng);
        return g;
    }

    void addRoi(int i, int function, cv::Rect r, int a)
    {
        set->function[kPass][i] = function;
        set->shapeKind[kPass][i] = ShapeRect;
        set->paramA[kPass][i] = a;   // filter size 3 / positioning level 3
        set->paramB[kPass][i] = sensitivity;
        set->paramC[kPass][i] = 100; // area
        RoiRect& rect = set->rects[kPass][i];
        rect.init();
        rect.displayRect = QRect(r.x, r.y, r.width, r.height);
        rect.updateImageRect();
        view->roiMasks[kPass][i] = rect.mask();
    }

    mouldscene::Shot shot(cv::RNG& rng) const
    {
        // Without positioning the camera and mould sit still but for a fraction of a pixel.
        return positioning ? mouldscene::randomShot(rng, 4.0, 1.0, 3.0, 20.0) : mouldscene::randomShot(rng, 0.5, 0, 0, 20.0);
    }

    bool judge(const cv::Mat& frame)
    {
        frame.copyTo(view->newestFrame);
        engine->alignFrame(kPass);
        engine->locateTarget();
        engine->detectPass(kPass);
        return view->resultOk == 0; // NG
    }

    // A random place inside a defect ROI, `margin` pixels from its border.
    cv::Point place(cv::RNG& rng, int margin) const
    {
        const cv::Rect roi = kDefectRois[rng.uniform(0, 4)];
        return cv::Point(rng.uniform(roi.x + margin, roi.x + roi.width - margin), rng.uniform(roi.y + margin, roi.y + roi.height - margin));
    }

    // Share of `n` parts drawn by `draw` (half brighter, half darker) that a pass catches.
    template <class Draw>
    double caught(int n, cv::RNG& rng, unsigned seed, Draw draw)
    {
        int c = 0;
        for (int t = 0; t < n; ++t) {
            cv::Mat f = look(faceF, rng);
            if (f.data == faceF.data) f = faceF.clone();
            draw(f, (t % 2) ? 1 : -1, rng);
            c += judge(mouldscene::shoot(f, kCentre, shot(rng), seed + unsigned(t)));
        }
        return 100.0 * c / n;
    }

    // Good frames judged NG among `n` shots, each changed by `change` (frame number, shot).
    template <class Change>
    int falseNg(int n, cv::RNG& rng, unsigned seed, Change change)
    {
        int ng = 0;
        for (int g = 0; g < n; ++g) {
            mouldscene::Shot s = shot(rng);
            change(g, s, rng);
            ng += judge(mouldscene::shoot(look(faceF, rng), kCentre, s, seed + unsigned(g)));
        }
        return ng;
    }
};

// The table: a row per case, a column per seed set and positioning.
struct Table {
    std::vector<std::string> rows, cols;
    std::map<std::pair<std::string, std::string>, std::string> cells;
    void put(const std::string& row, const std::string& col, const std::string& text)
    {
        if (std::find(rows.begin(), rows.end(), row) == rows.end()) rows.push_back(row);
        if (std::find(cols.begin(), cols.end(), col) == cols.end()) cols.push_back(col);
        cells[{row, col}] = text;
        std::printf("  %-28s %-22s %s\n", row.c_str(), col.c_str(), text.c_str());
        std::fflush(stdout);
    }
    void print() const
    {
        std::printf("\n%-28s", "case");
        for (const std::string& c : cols) std::printf(" | %-18s", c.c_str());
        std::printf("\n");
        for (const std::string& r : rows) {
            std::printf("%-28s", r.c_str());
            for (const std::string& c : cols) {
                auto it = cells.find({r, c});
                std::printf(" | %-18s", it == cells.end() ? "" : it->second.c_str());
            }
            std::printf("\n");
        }
    }
};

std::string pct(double v)
{
    char b[32];
    std::snprintf(b, sizeof b, "caught %5.1f%%", v);
    return b;
}
std::string ngOf(int ng, int n)
{
    char b[32];
    std::snprintf(b, sizeof b, "NG %d/%d", ng, n);
    return b;
}

void runSet(const SeedSet& seeds, int parts, int goodFrames, int sensitivity, const char* positioning, Table& table)
{
    const cv::Mat faces[] = {mouldscene::face(kSize, mouldscene::kFine, seeds.fine), mouldscene::face(kSize, mouldscene::kCoarse, seeds.coarse)};
    const char* faceNames[] = {"matte fine", "matte coarse"};
    const cv::Mat polished = mouldscene::polishedFace(kSize, seeds.shiny);
    const std::vector<mouldscene::Glint> glints = mouldscene::glints(kSize, seeds.shiny + 1);
    for (bool pos : {false, true}) {
        if (std::strcmp(positioning, pos ? "off" : "on") == 0) continue;
        const std::string col = std::string(seeds.name) + (pos ? ", pos. on" : ", pos. off");
        for (int fi = 0; fi < 2; ++fi) {
            Bench b(faces[fi], nullptr, pos, seeds.frames + unsigned(fi), sensitivity);
            cv::RNG rng(seeds.frames * 7 + unsigned(fi));
            const std::string n = faceNames[fi];
            const unsigned s0 = seeds.frames * 100;
            table.put(n + " good", col, ngOf(b.falseNg(goodFrames, rng, s0, [](int, mouldscene::Shot&, cv::RNG&) {}), goodFrames));
            table.put(n + " hard 15px +-30", col, pct(b.caught(parts, rng, s0 + 1000, [&](cv::Mat& f, int sign, cv::RNG& r) {
                          mouldscene::stuckPart(f, b.place(r, 10), 15, sign * 30, r);
                      })));
            for (int side : {15, 20})
                table.put(n + " soft " + std::to_string(side) + "px +-30", col,
                          pct(b.caught(parts, rng, s0 + 2000 + unsigned(side), [&](cv::Mat& f, int sign, cv::RNG& r) {
                              mouldscene::softPart(f, b.place(r, side / 2 + 3), side, sign * 30, 1.5, 0.3, r);
                          })));
            for (int side : {15, 20})
                table.put(n + " same-grey " + std::to_string(side) + "px edge 30", col,
                          pct(b.caught(parts, rng, s0 + 3000 + unsigned(side), [&](cv::Mat& f, int sign, cv::RNG& r) {
                              mouldscene::edgePart(f, b.place(r, side / 2 + 3), side, sign * 30, r);
                          })));
            for (int blur = 1; blur <= 5; ++blur) {
                const int frames = blur == 3 ? goodFrames : std::max(1, goodFrames / 4);
                table.put(n + " blur " + std::to_string(blur) + "px", col,
                          ngOf(b.falseNg(frames, rng, s0 + 4000 + 100 * unsigned(blur),
                                         [&](int, mouldscene::Shot& s, cv::RNG& r) {
                                             s.blur = blur;
                                             s.blurAngle = r.uniform(0.0, 180.0);
                                         }),
                               frames));
            }
            // Slow drift: to +40 over 100 frames, then to -40 over another 100.
            table.put(n + " drift +-40/100 frames", col, ngOf(b.falseNg(200, rng, s0 + 5000, [](int g, mouldscene::Shot& s, cv::RNG&) {
                          s.drift = (g < 100 ? 40.0 : -40.0) * ((g % 100) + 1) / 100.0;
                          s.unevenDrift = 0.15;
                      }),
                                                                     200));
            // Frames that cannot be judged.
            cv::Mat good = mouldscene::shoot(b.faceF, kCentre, mouldscene::Shot{}, 99);
            cv::Mat fogged;
            cv::GaussianBlur(good, fogged, cv::Size(0, 0), 3.0);
            const cv::Mat bad[] = {cv::Mat::zeros(kSize, CV_8U), cv::Mat(kSize, CV_8U, cv::Scalar(255)),
                                   cv::Mat(kSize, CV_8U, cv::Scalar(128)), fogged, good + cv::Scalar(70)};
            int ng = 0, logged = 0;
            for (const cv::Mat& x : bad) {
                const int before = unjudgedLogged;
                ng += b.judge(x);
                logged += unjudgedLogged > before;
            }
            table.put(n + " cannot be judged", col, ngOf(ng, 5) + ", logged " + std::to_string(logged));
        }
        {
            Bench b(polished, &glints, pos, seeds.frames + 2, sensitivity);
            cv::RNG rng(seeds.frames * 7 + 2);
            const unsigned s0 = seeds.frames * 100 + 50000;
            table.put("shiny good", col, ngOf(b.falseNg(goodFrames, rng, s0, [](int, mouldscene::Shot&, cv::RNG&) {}), goodFrames));
            table.put("shiny soft 15px +-30", col, pct(b.caught(parts, rng, s0 + 1000, [&](cv::Mat& f, int sign, cv::RNG& r) {
                          mouldscene::softPart(f, b.place(r, 10), 15, sign * 30, 1.5, 0.3, r);
                      })));
        }
    }
}

// The first table of this benchmark: sharp parts of three sizes and four contrasts, one template.
void runGrid(int trials, int goodFrames, int sensitivity)
{
    const int sizes[] = {10, 15, 20};
    const int contrasts[] = {25, 30, 40, 60};
    std::printf("Sharp parts by contrast/size, %d per cell, %d good frames per row (tuning seeds)\n", trials, goodFrames);
    std::printf("%-7s %-11s %-8s", "surface", "positioning", "false NG");
    for (int c : contrasts)
        for (int s : sizes) std::printf(" %3d/%2dpx", c, s);
    std::printf("\n");
    for (const mouldscene::Roughness* r : {&mouldscene::kFine, &mouldscene::kCoarse}) {
        const cv::Mat face = mouldscene::face(kSize, *r, 7u + (r == &mouldscene::kCoarse ? 100u : 0u));
        for (bool pos : {false, true}) {
            Bench b(face, nullptr, pos, 8u, sensitivity);
            cv::RNG rng(1234);
            const int falseNg = b.falseNg(goodFrames, rng, 1000u, [](int, mouldscene::Shot&, cv::RNG&) {});
            std::printf("%-7s %-11s %3d/%-4d", r->name, pos ? "on" : "off", falseNg, goodFrames);
            for (int c : contrasts)
                for (int s : sizes)
                    std::printf(" %7.0f%%", b.caught(trials, rng, 5000u, [&](cv::Mat& f, int sign, cv::RNG& g) {
                        mouldscene::stuckPart(f, b.place(g, s / 2 + 3), s, sign * c, g);
                    }));
            std::printf("\n");
            std::fflush(stdout);
        }
    }
    std::printf("\n");
}

} // namespace

int main(int argc, char** argv)
{
    cv::setNumThreads(1);
    qInstallMessageHandler(countUnjudged);
    const int parts = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
    const int goodFrames = argc > 2 ? std::max(1, std::atoi(argv[2])) : 200;
    const int sensitivity = argc > 3 ? std::clamp(std::atoi(argv[3]), 1, 255) : 25;
    const char* sets = argc > 4 ? argv[4] : "both";
    const char* positioning = argc > 5 ? argv[5] : "both";
    const bool grid = argc > 6 && std::strcmp(argv[6], "grid") == 0;
    const auto started = std::chrono::steady_clock::now();

    std::printf("Detection quality, shipped defaults (filter 3, sensitivity %d, area 100), %d templates, %d parts per "
                "case (half brighter, half darker), %d good frames per case\n\n",
                sensitivity, kTemplates, parts, goodFrames);
    if (grid) runGrid(parts, goodFrames, sensitivity);
    Table table;
    if (std::strcmp(sets, "held") != 0) runSet(kTuning, parts, goodFrames, sensitivity, positioning, table);
    if (std::strcmp(sets, "tuning") != 0) runSet(kHeldBack, parts, goodFrames, sensitivity, positioning, table);
    table.print();
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("\n%.1f s\n", secs);
    return 0;
}
