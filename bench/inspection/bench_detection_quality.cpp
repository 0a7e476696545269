// Detection quality on synthetic mould faces with the shipped ROI defaults (filter 3, sensitivity
// 25, area 100, 10 template slots): how many stuck parts a pass catches and how many good frames
// it judges NG, with and without positioning, in the training states a station really has.
//
// Training states (the row's first word):
//   5 varied      five templates drawn with the same glints and play as the frames (the state
//                 this benchmark measured first; an operator rarely has it)
//   1 tpl         one template: what a re-sampling stores (template 0, one shot of the mould at rest)
//   5 still       five shots of the mould at rest
//   adds          one template, then a production run in which every frame the pass stopped on is
//                 added through the ROI page's "Add As Temp" path (at most 10 times; a full set of
//                 slots replaces the oldest added one); then a second run of the same frames without
//                 adding, and parts on the taught templates. Cell: NG of the second run, how many
//                 were added and how many the path refused
//   10 moved      one template, then 10 frames of a mould that moved (up to 4 px and 1..3 degrees,
//                 also in the columns without positioning, where nothing puts them back) offered
//                 through the same path whatever the pass said of them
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
//     blur 1-5px           (adds only) each frame smeared by 1 to 5 px
//     drift +-40/100       good frames while the lamp drifts to +40 and to -40 over 100 frames
//                          each, 15 % unevenly across the picture
//     cannot be judged     lamp off, white, uniform grey, fogged lens, 70 brighter: all NG, each
//                          logged and each with its reason for the view and no red ROI
//   shiny                 polished steel whose glints flicker by 20 % in size and in brightness
//                          from shot to shot (in "5 varied": glints that also wander up to 1 px on
//                          their own and flicker by 25 %, as this benchmark drew them first)
// Every case runs on two sets of seeds: "tuning" (used while the judging was tuned) and
// "held back" (never looked at while tuning).
//
// Usage: bench_detection_quality [parts per case, default 60] [good frames per case, default 200]
//                                [sensitivity, default 25 as shipped] [sets: both|tuning|held]
//                                [positioning: both|off|on] [states: all, or a comma list of
//                                varied,one,still,adds,moved] [surfaces: all, or a comma list of
//                                fine,coarse,shiny, run in that order] [grid: print the old size x
//                                contrast table too]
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
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

const cv::Size kSize(1024, 768);
const cv::Point2f kCentre(512, 384);
const int kPass = 1;
const int kSlots = 10;  // the shipped number of templates per pass
const int kMostAdds = 10;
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

// How the glints of a shiny face change from shot to shot.
struct GlintModel {
    double play, flicker, sizeFlicker;
};
const GlintModel kWandering{1.0, 0.25, 0.0};
const GlintModel kFlickering{0.0, 0.2, 0.2};

enum class Training { Varied5, One, Still5 };

struct Bench {
    SystemParams params;
    std::unique_ptr<CammerViewData> view = std::make_unique<CammerViewData>();
    std::unique_ptr<CammerSingleton> set{new CammerSingleton(0)};
    std::unique_ptr<DetectionEngine> engine;
    cv::Mat faceF;
    const std::vector<mouldscene::Glint>* glints;
    GlintModel glintModel;
    bool positioning;
    int sensitivity;
    int records = 0;
    FakeStationPort port;
    int added = 0, refused = 0;
    int replaceNext = 1;  // the oldest added template, once every slot is in use

    Bench(const cv::Mat& face, const std::vector<mouldscene::Glint>* g, GlintModel gm, bool withPositioning, unsigned seed,
          int sens, Training training)
        : faceF(face), glints(g), glintModel(gm), positioning(withPositioning), sensitivity(sens)
    {
        // The shipped defaults, as the station loads them from a fresh parameter database.
        params.passEnable[kPass] = 1;
        params.templateCount = kSlots;
        params.filterSize = 3;
        params.maxArea = 100;
        params.minSpot = 3;
        params.searchOffset = 40;
        params.motionCorrection = withPositioning ? 0 : -1;
        params.angleRange = withPositioning ? 5 : 0;
        systemParams = &params;
        gShowW = gShowH = 4000;
        port.judgePass(kPass);
        port.onRecord = [this](const QString&) { ++records; };
        view->allocate(kSize.width, kSize.height, false, kSlots);
        // Templates: the good mould shot as it sits in its home position.
        const int templates = training == Training::One ? 1 : 5;
        view->passTemplateCount[kPass] = templates;
        cv::RNG rng(seed);
        for (int t = 0; t < templates; ++t) {
            view->templateEnabled[kPass][t] = 1;
            const mouldscene::Shot s =
                t == 0 || training != Training::Varied5 ? mouldscene::Shot{} : mouldscene::randomShot(rng, 0.5, 0, 0, 5.0);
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

    // The face as this shot sees it: a shiny one with its glints as they happen to be.
    cv::Mat look(const cv::Mat& f, cv::RNG& rng) const
    {
        if (!glints) return f;
        cv::Mat g = f.clone();
        mouldscene::addGlints(g, *glints, glintModel.play, glintModel.flicker, rng, glintModel.sizeFlicker);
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
        return positioning ? movedShot(rng) : mouldscene::randomShot(rng, 0.5, 0, 0, 20.0);
    }
    static mouldscene::Shot movedShot(cv::RNG& rng) { return mouldscene::randomShot(rng, 4.0, 1.0, 3.0, 20.0); }

    bool judge(const cv::Mat& frame)
    {
        frame.copyTo(view->newestFrame);
        engine->alignFrame(kPass);
        engine->locateTarget();
        engine->detectPass(kPass);
        return view->resultOk == 0; // NG
    }

    // "Add As Temp" with the frame the pass judged, from the live picture: refused when it does
    // not fit the templates; else a free slot, or the oldest added template once all are in use;
    // then the pass is trained at once.
    void addAsTemplate(const cv::Mat& frame)
    {
        if (!engine->checkTemplate(kPass, frame).fits()) {
            ++refused;
            return;
        }
        int slot = -1;
        for (int k = 0; k < kSlots && slot < 0; ++k)
            if (!view->templateEnabled[kPass][k]) slot = k;
        if (slot < 0) {
            slot = replaceNext;
            replaceNext = replaceNext % (kSlots - 1) + 1;
        }
        if (!view->templateEnabled[kPass][slot]) ++view->passTemplateCount[kPass];
        view->templateEnabled[kPass][slot] = 1;
        frame.copyTo(view->templateImages[kPass][slot]);
        ++added;
        engine->trainTemplates(kPass);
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

    // Good frames judged NG among `n` shots, each changed by `change` (frame number, shot); with
    // `teach`, the operator adds every frame the pass stopped on (at most kMostAdds times).
    template <class Change>
    int falseNg(int n, cv::RNG& rng, unsigned seed, Change change, bool teach = false)
    {
        int ng = 0;
        for (int g = 0; g < n; ++g) {
            mouldscene::Shot s = shot(rng);
            change(g, s, rng);
            const cv::Mat frame = mouldscene::shoot(look(faceF, rng), kCentre, s, seed + unsigned(g));
            const bool stopped = judge(frame);
            ng += stopped;
            if (stopped && teach && added + refused < kMostAdds) addAsTemplate(frame);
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
        std::printf("  %-40s %-22s %s\n", row.c_str(), col.c_str(), text.c_str());
        std::fflush(stdout);
    }
    void print() const
    {
        std::printf("\n%-40s", "case");
        for (const std::string& c : cols) std::printf(" | %-24s", c.c_str());
        std::printf("\n");
        for (const std::string& r : rows) {
            std::printf("%-40s", r.c_str());
            for (const std::string& c : cols) {
                auto it = cells.find({r, c});
                std::printf(" | %-24s", it == cells.end() ? "" : it->second.c_str());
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
std::string taught(const Bench& b)
{
    return " +" + std::to_string(b.added) + (b.refused ? " (" + std::to_string(b.refused) + " refused)" : std::string());
}

using Change = std::function<void(int, mouldscene::Shot&, cv::RNG&)>;
void unchanged(int, mouldscene::Shot&, cv::RNG&) {}
Change blurred(int lowest, int highest)
{
    return [=](int, mouldscene::Shot& s, cv::RNG& r) {
        s.blur = lowest == highest ? lowest : r.uniform(lowest, highest + 1);
        s.blurAngle = r.uniform(0.0, 180.0);
    };
}
// Slow drift: to +40 over 100 frames, then to -40 over another 100.
void drifting(int g, mouldscene::Shot& s, cv::RNG&)
{
    s.drift = ((g % 200) < 100 ? 40.0 : -40.0) * ((g % 100) + 1) / 100.0;
    s.unevenDrift = 0.15;
}

// One surface of the mould, with what its rows are called.
struct Surface {
    std::string name;
    const cv::Mat* face;
    const std::vector<mouldscene::Glint>* glints;
    unsigned index; // draws the templates, the frames and the parts
    bool matte;
};

struct Run {
    const SeedSet& seeds;
    int parts, goodFrames, sensitivity;
    bool pos;
    std::string col;
    Table& table;

    unsigned frameSeed(const Surface& s) const { return seeds.frames * 100 + (s.matte ? 0u : 50000u); }
    GlintModel glintsFor(Training t) const { return t == Training::Varied5 ? kWandering : kFlickering; }

    void hard15(Bench& b, const std::string& row, cv::RNG& rng, unsigned s0, const std::string& suffix = {})
    {
        table.put(row + " hard 15px +-30", col, pct(b.caught(parts, rng, s0 + 1000, [&](cv::Mat& f, int sign, cv::RNG& r) {
                      mouldscene::stuckPart(f, b.place(r, 10), 15, sign * 30, r);
                  })) + suffix);
    }
    void soft(Bench& b, const std::string& row, cv::RNG& rng, unsigned s0, int side, const std::string& suffix = {})
    {
        table.put(row + " soft " + std::to_string(side) + "px +-30", col,
                  pct(b.caught(parts, rng, s0 + 2000 + unsigned(side), [&](cv::Mat& f, int sign, cv::RNG& r) {
                      mouldscene::softPart(f, b.place(r, side / 2 + 3), side, sign * 30, 1.5, 0.3, r);
                  })) + suffix);
    }

    // Every case on the templates the state starts with.
    void cases(const Surface& s, Training t, const std::string& state)
    {
        Bench b(*s.face, s.glints, glintsFor(t), pos, seeds.frames + s.index, sensitivity, t);
        cv::RNG rng(seeds.frames * 7 + s.index);
        const std::string n = state + ": " + s.name;
        const unsigned s0 = frameSeed(s);
        table.put(n + " good", col, ngOf(b.falseNg(goodFrames, rng, s0, unchanged), goodFrames));
        hard15(b, n, rng, s0);
        for (int side : {15, 20}) soft(b, n, rng, s0, side);
        if (s.matte)
            for (int side : {15, 20})
                table.put(n + " same-grey " + std::to_string(side) + "px edge 30", col,
                          pct(b.caught(parts, rng, s0 + 3000 + unsigned(side), [&](cv::Mat& f, int sign, cv::RNG& r) {
                              mouldscene::edgePart(f, b.place(r, side / 2 + 3), side, sign * 30, r);
                          })));
        for (int blur = 1; blur <= 5; ++blur) {
            const int frames = blur == 3 ? goodFrames : std::max(1, goodFrames / 4);
            table.put(n + " blur " + std::to_string(blur) + "px", col,
                      ngOf(b.falseNg(frames, rng, s0 + 4000 + 100 * unsigned(blur), blurred(blur, blur)), frames));
        }
        table.put(n + " drift +-40/100 frames", col, ngOf(b.falseNg(200, rng, s0 + 5000, drifting), 200));
        cannotBeJudged(b, n);
    }

    // Frames that cannot be judged.
    void cannotBeJudged(Bench& b, const std::string& n)
    {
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

    // One template, a production run of `change` frames whose stops the operator adds, the same
    // frames again, then parts.
    void adds(const Surface& s, const std::string& caseName, const Change& change, int frames)
    {
        Bench b(*s.face, s.glints, kFlickering, pos, seeds.frames + s.index, sensitivity, Training::One);
        cv::RNG rng(seeds.frames * 11 + s.index);
        const unsigned s0 = frameSeed(s) + 60000;
        const std::string n = "adds: " + s.name + " " + caseName;
        b.falseNg(frames, rng, s0, change, true);
        table.put(n, col, ngOf(b.falseNg(frames, rng, s0 + 10000, change), frames) + taught(b));
        hard15(b, n + ",", rng, s0);
        soft(b, n + ",", rng, s0, 15);
    }

    // One template, then ten frames of a mould that moved offered as templates.
    void moved(const Surface& s)
    {
        Bench b(*s.face, s.glints, kFlickering, pos, seeds.frames + s.index, sensitivity, Training::One);
        cv::RNG rng(seeds.frames * 13 + s.index);
        const unsigned s0 = frameSeed(s) + 80000;
        for (int i = 0; i < kMostAdds; ++i)
            b.addAsTemplate(mouldscene::shoot(b.look(b.faceF, rng), kCentre, Bench::movedShot(rng), s0 + unsigned(i)));
        const std::string n = "10 moved: " + s.name;
        const std::string suffix = taught(b);
        hard15(b, n, rng, s0, suffix);
        soft(b, n, rng, s0, 15, suffix);
        table.put(n + " good", col, ngOf(b.falseNg(goodFrames, rng, s0 + 500, unchanged), goodFrames) + suffix);
    }
};

bool wanted(const char* states, const char* state)
{
    return std::strcmp(states, "all") == 0 || std::strstr(states, state) != nullptr;
}

void runSet(const SeedSet& seeds, int parts, int goodFrames, int sensitivity, const char* positioning, const char* states,
            const char* surfaceList, Table& table)
{
    const cv::Mat fine = mouldscene::face(kSize, mouldscene::kFine, seeds.fine);
    const cv::Mat coarse = mouldscene::face(kSize, mouldscene::kCoarse, seeds.coarse);
    const cv::Mat polished = mouldscene::polishedFace(kSize, seeds.shiny);
    const std::vector<mouldscene::Glint> glints = mouldscene::glints(kSize, seeds.shiny + 1);
    const Surface all[] = {{"matte fine", &fine, nullptr, 0, true},
                           {"matte coarse", &coarse, nullptr, 1, true},
                           {"shiny", &polished, &glints, 2, false}};
    const char* keys[] = {"fine", "coarse", "shiny"};
    // Several processes can share the work: each takes the surfaces it is given, in that order.
    std::vector<Surface> surfaces;
    if (std::strcmp(surfaceList, "all") == 0) surfaces.assign(std::begin(all), std::end(all));
    else
        for (const char* at = surfaceList; *at;) {
            const char* end = std::strchr(at, ',');
            const std::string key = end ? std::string(at, end) : std::string(at);
            for (int k = 0; k < 3; ++k)
                if (key == keys[k]) surfaces.push_back(all[k]);
            at = end ? end + 1 : at + key.size();
        }
    for (bool pos : {false, true}) {
        if (std::strcmp(positioning, pos ? "off" : "on") == 0) continue;
        Run run{seeds, parts, goodFrames, sensitivity, pos, std::string(seeds.name) + (pos ? ", pos. on" : ", pos. off"), table};
        for (const Surface& s : surfaces) {
            if (wanted(states, "varied")) run.cases(s, Training::Varied5, "5 varied");
            if (wanted(states, "one")) run.cases(s, Training::One, "1 tpl");
            if (wanted(states, "still")) run.cases(s, Training::Still5, "5 still");
            if (wanted(states, "adds")) {
                run.adds(s, "good", unchanged, goodFrames);
                run.adds(s, "blur 3px", blurred(3, 3), goodFrames);
                run.adds(s, "blur 1-5px", blurred(1, 5), goodFrames);
                run.adds(s, "drift +-40", drifting, goodFrames);
            }
            if (wanted(states, "moved")) run.moved(s);
        }
    }
}

// The first table of this benchmark: sharp parts of three sizes and four contrasts, five varied
// templates.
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
            Bench b(face, nullptr, kWandering, pos, 8u, sensitivity, Training::Varied5);
            cv::RNG rng(1234);
            const int falseNg = b.falseNg(goodFrames, rng, 1000u, unchanged);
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
    const char* states = argc > 6 ? argv[6] : "all";
    const char* surfaces = argc > 7 ? argv[7] : "all";
    const bool grid = argc > 8 && std::strcmp(argv[8], "grid") == 0;
    const auto started = std::chrono::steady_clock::now();

    std::printf("Detection quality, shipped defaults (filter 3, sensitivity %d, area 100, %d template slots), %d parts "
                "per case (half brighter, half darker), %d good frames per case\n\n",
                sensitivity, kSlots, parts, goodFrames);
    if (grid) runGrid(parts, goodFrames, sensitivity);
    Table table;
    if (std::strcmp(sets, "held") != 0) runSet(kTuning, parts, goodFrames, sensitivity, positioning, states, surfaces, table);
    if (std::strcmp(sets, "tuning") != 0) runSet(kHeldBack, parts, goodFrames, sensitivity, positioning, states, surfaces, table);
    table.print();
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("\n%.1f s\n", secs);
    return 0;
}
