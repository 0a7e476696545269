// Detection quality on synthetic mould faces with the shipped ROI defaults (filter 3, sensitivity
// 25, area 100, 10 template slots): how many stuck parts a pass catches and how many good frames
// it judges NG, with and without positioning, in the training states a station really has, on two
// families of scenes drawn by different hands: "mould" (tools/scenes/mouldscene.h, the one the
// judging was first tuned on) and "cast" (tools/scenes/castscene.h, drawn on models of its own).
//
// Training states (the row's first word):
//   5 varied      five templates drawn with the same glints and play as the frames (the state
//                 this benchmark measured first; an operator rarely has it)
//   1 tpl         one template: what a re-sampling stores (template 0, one shot of the mould at rest)
//   5 still       five shots of the mould at rest
//   adds          one template, then a production run in which every frame the pass stopped on is
//                 added through the ROI page's "Add As Temp" path (at most 10 times; a full set of
//                 slots replaces the oldest added one); then a second run of the same kind of frames
//                 without adding, and parts on the taught templates. Cell: NG of the second run, how
//                 many were added and how many the path refused
//   10 moved      one template, then 10 frames of a mould that moved (up to 4 px and 1..3 degrees,
//                 also in the columns without positioning, where nothing puts them back) offered
//                 through the same path whatever the pass said of them
//
// Surfaces: mould: matte fine, matte coarse (eroded faces of two roughnesses), shiny (polished,
// glints flickering by a fifth in size and brightness from shot to shot); cast: matte (spark
// eroded pockets), grained (etched leather grain, a few weak glints), polished (mirror steel,
// many saturating glints).
//
// Cases:
//   good                 good frames: lamp drift up to +-20, noise, and the mould's play (without
//                        positioning up to half a pixel; with it up to 4 px and 1..3 degrees)
//   hard 15px +-30       flat parts with a sharp outline, 30 levels brighter or darker
//   soft 15/20px +-30    parts whose outline fades over 1.5 px, shaded across them
//   same-grey 15/20px    parts of the surface's own grey seen only by a 30-level rim (mould: matte
//                        only; cast: every finish, on flat steel)
//   shake 2-8px          good frames smeared by the camera's shake, 2 to 8 px along any direction
//   darker 30%           good frames taken with 30 % less light
//   drift +-40/100       good frames while the lamp drifts to +40 and to -40 over 100 frames each,
//                        15 % unevenly across the picture
//   glints move 2px      (shiny and polished) good frames whose glints move 2 px and flicker by a fifth
//   cannot be judged     lamp off, white, uniform grey, fogged lens, 70 brighter: all NG, each
//                        logged and each with its reason for the view and no red ROI
// A cell of good frames reads "NG n/N" and what those were: "p" how many showed red ROIs (defect
// areas), "u" how many were too unsharp to judge, "b" too bright or dark; "r" how many were still
// NG when the station's re-check judged a fresh frame of the same case (a cycle that stops). A
// cell of parts reads "caught x%" and "u n" when n of them were NG without a red area (the pass
// did not judge the picture).
// Every case runs on the seed sets "tuning 1..3" (looked at while the judging was tuned) and "held
// back" (never looked at while tuning).
//
// Usage: bench_detection_quality [parts per case, default 60] [good frames per case, default 200]
//                                [sensitivity, default 25 as shipped] [sets: all|tuning|held]
//                                [positioning: both|off|on] [states: all, or a comma list of
//                                varied,one,still,adds,moved] [surfaces: all, or a comma list of
//                                fine,coarse,shiny (mould) and matte,grained,polished (cast), run in
//                                that order] [family: both|mould|cast] [grid: print the old size x
//                                contrast table too (mould)]
#include "app/systemparams.h"
#include "inspection/cammersingleton.h"
#include "inspection/detectionengine.h"
#include "inspection/stationhooks.h"
#include "platform/tavv.h"
#include "tests/support/fakestationport.h"
#include "tools/scenes/castscene.h"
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
// The positioning ROI in the middle.
const cv::Rect kPositioning(262, 174, 500, 420);

// Warnings of the pass that a frame cannot be judged, and whether the last said it was unsharp.
int unjudgedLogged = 0;
bool lastUnsharp = false;
void countUnjudged(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type != QtWarningMsg || !text.contains(QLatin1String("cannot be judged"))) return;
    ++unjudgedLogged;
    lastUnsharp = text.contains(QLatin1String("too unsharp"));
}

// ---- The two families ---------------------------------------------------------------------------

enum class Training { Varied5, One, Still5 };
enum class Kind { None, Hard, Soft, SameGrey };

// What a shot shows beyond the family's own good frame.
struct Conditions {
    bool moved = false;        // the mould's play of a station with positioning (4 px, 1..3 degrees)
    bool still = false;        // a template: at rest, as a re-sampling shoots it
    bool first = false;        // template 0
    Training glints = Training::One;  // how the glints change from shot to shot
    double shake = 0, shakeAngle = 0;  // camera shake: smear length (px) and direction
    double exposure = 1;
    bool drifting = false;     // the lamp's own drift replaced by `drift` levels, `uneven` across
    double drift = 0, uneven = 0;
    bool glintsMove = false;   // glints that move 2 px and flicker by a fifth
    Kind part = Kind::None;
    cv::Point at;
    int side = 15, contrast = 30;
};

// One surface of one family for one seed set: its defect ROIs and the pictures of every case.
class Surface {
public:
    virtual ~Surface() = default;
    std::string name;
    bool shiny = false, sameGrey = true;
    std::vector<cv::Rect> rois;
    virtual cv::Mat shoot(const Conditions& c, cv::RNG& rng, unsigned seed) const = 0;
    virtual std::vector<cv::Mat> unjudgeable() const = 0;
    // Where a part of `side` px may stick inside ROI `roi` (`flat`: on flat steel only).
    virtual cv::Point place(cv::RNG& rng, const cv::Rect& roi, int side, bool /*flat*/) const
    {
        const int m = side / 2 + 3;
        return cv::Point(rng.uniform(roi.x + m, roi.x + roi.width - m), rng.uniform(roi.y + m, roi.y + roi.height - m));
    }
};

// How the glints of a shiny mouldscene face change from shot to shot.
struct GlintModel {
    double play, flicker, sizeFlicker;
};
const GlintModel kWandering{1.0, 0.25, 0.0};
const GlintModel kFlickering{0.0, 0.2, 0.2};
const GlintModel kMoving{2.0, 0.2, 0.2};

class MouldSurface : public Surface {
public:
    MouldSurface(const std::string& n, cv::Mat faceF, std::vector<mouldscene::Glint> g)
        : face_(std::move(faceF)), glints_(std::move(g))
    {
        name = n;
        shiny = !glints_.empty();
        sameGrey = !shiny;
        // Over the eroded surface and the machined features.
        rois = {{60, 60, 220, 200}, {700, 80, 240, 200}, {90, 480, 260, 220}, {640, 470, 300, 220}};
    }
    cv::Mat shoot(const Conditions& c, cv::RNG& rng, unsigned seed) const override
    {
        cv::Mat f = face_.clone();
        if (shiny) {
            const GlintModel g = c.glintsMove ? kMoving : c.glints == Training::Varied5 ? kWandering : kFlickering;
            mouldscene::addGlints(f, glints_, g.play, g.flicker, rng, g.sizeFlicker);
        }
        const int sign = c.contrast < 0 ? -1 : 1;
        switch (c.part) {
        case Kind::Hard: mouldscene::stuckPart(f, c.at, c.side, c.contrast, rng); break;
        case Kind::Soft: mouldscene::softPart(f, c.at, c.side, c.contrast, 1.5, 0.3, rng); break;
        case Kind::SameGrey: mouldscene::edgePart(f, c.at, c.side, sign * std::abs(c.contrast), rng); break;
        case Kind::None: break;
        }
        mouldscene::Shot s;
        if (c.still) s = c.glints == Training::Varied5 && !c.first ? mouldscene::randomShot(rng, 0.5, 0, 0, 5.0) : mouldscene::Shot{};
        else s = c.moved ? mouldscene::randomShot(rng, 4.0, 1.0, 3.0, 20.0) : mouldscene::randomShot(rng, 0.5, 0, 0, 20.0);
        if (c.drifting) {
            s.drift = c.drift;
            s.unevenDrift = c.uneven;
        }
        s.blur = c.shake;
        s.blurAngle = c.shakeAngle;
        s.exposure = c.exposure;
        return mouldscene::shoot(f, kCentre, s, seed);
    }
    std::vector<cv::Mat> unjudgeable() const override
    {
        cv::Mat good = mouldscene::shoot(face_, kCentre, mouldscene::Shot{}, 99);
        cv::Mat fogged;
        cv::GaussianBlur(good, fogged, cv::Size(0, 0), 3.0);
        return {cv::Mat::zeros(kSize, CV_8U), cv::Mat(kSize, CV_8U, cv::Scalar(255)), cv::Mat(kSize, CV_8U, cv::Scalar(128)),
                fogged, good + cv::Scalar(70)};
    }

private:
    cv::Mat face_;
    std::vector<mouldscene::Glint> glints_;
};

class CastSurface : public Surface {
public:
    CastSurface(const std::string& n, castscene::Finish finish, unsigned seed) : mould_(castscene::makeMould(kSize, finish, seed))
    {
        name = n;
        shiny = finish == castscene::Finish::Polished;
        // The operator draws the defect areas where parts stick: around four spots of flat steel
        // far apart (then any spots), each inside the picture.
        for (size_t i = 0; i < mould_.spots.size() && rois.size() < 4; ++i) {
            const cv::Point s = mould_.spots[i];
            bool apart = true;
            for (const cv::Rect& r : rois) apart = apart && std::hypot(s.x - (r.x + r.width / 2), s.y - (r.y + r.height / 2)) > 250;
            if (!apart) continue;
            const int w = 240, h = 200;
            rois.emplace_back(std::clamp(s.x - w / 2, 20, kSize.width - w - 20), std::clamp(s.y - h / 2, 20, kSize.height - h - 20), w, h);
        }
    }
    cv::Mat shoot(const Conditions& c, cv::RNG& rng, unsigned seed) const override
    {
        castscene::Take t;
        if (c.still) {
            // At rest, the glints as a good take has them (as the varied frames have them).
            t.glintMove = c.glints == Training::Varied5 ? 1.0 : 0.5;
            t.glintFlicker = c.glints == Training::Varied5 ? 0.25 : 0.05;
            if (c.glints == Training::Varied5 && !c.first) t = variedTake(rng);
        } else {
            t = c.moved ? castscene::goodTake(rng, 4.0, 3.0, 20.0) : castscene::goodTake(rng, 0.5, 0.0, 20.0);
            if (c.glints == Training::Varied5) {
                t.glintMove = 1.0;
                t.glintFlicker = 0.25;
            }
        }
        if (c.drifting) {
            // Half of it as the lamp's strength, half as an offset, as the first family draws it.
            t.exposure = 1.0 + 0.5 * c.drift / 128.0;
            t.lampOffset = 0.5 * c.drift;
            t.lampTilt = 0.5 * c.uneven * c.drift / 128.0;
        }
        t.shakeLength = c.shake;
        t.shakeAngleDeg = c.shakeAngle;
        t.exposure *= c.exposure;
        if (c.glintsMove) {
            t.glintMove = 2.0;
            t.glintFlicker = 0.2;
        }
        std::vector<castscene::Part> parts;
        if (c.part != Kind::None) {
            const castscene::PartKind k = c.part == Kind::Hard ? castscene::PartKind::Hard
                                          : c.part == Kind::Soft ? castscene::PartKind::Soft
                                                                 : castscene::PartKind::SameGrey;
            parts.push_back(castscene::Part{k, c.at, c.side, c.contrast, seed});
        }
        return castscene::photograph(mould_, t, parts, seed);
    }
    std::vector<cv::Mat> unjudgeable() const override
    {
        castscene::Take fog, bright;
        fog.defocus = 3;
        bright.lampOffset = 70;
        return {cv::Mat::zeros(kSize, CV_8U), cv::Mat(kSize, CV_8U, cv::Scalar(255)), cv::Mat(kSize, CV_8U, cv::Scalar(128)),
                castscene::photograph(mould_, fog, {}, 99), castscene::photograph(mould_, bright, {}, 98)};
    }
    // Where parts stick (the family's own spots) inside the ROI, a few pixels either way; same-grey
    // parts on flat steel only.
    cv::Point place(cv::RNG& rng, const cv::Rect& roi, int side, bool flat) const override
    {
        const int m = side / 2 + 3;
        const cv::Rect inner(roi.x + m, roi.y + m, roi.width - 2 * m, roi.height - 2 * m);
        std::vector<cv::Point> inside;
        for (size_t i = 0; i < (flat ? mould_.flatSpots : mould_.spots.size()); ++i)
            if (inner.contains(mould_.spots[i])) inside.push_back(mould_.spots[i]);
        if (inside.empty()) return Surface::place(rng, roi, side, flat);
        const cv::Point s = inside[size_t(rng.uniform(0, int(inside.size())))] + cv::Point(rng.uniform(-3, 4), rng.uniform(-3, 4));
        return cv::Point(std::clamp(s.x, inner.x, inner.x + inner.width - 1), std::clamp(s.y, inner.y, inner.y + inner.height - 1));
    }

private:
    static castscene::Take variedTake(cv::RNG& rng)
    {
        castscene::Take t = castscene::goodTake(rng, 0.5, 0.0, 5.0);
        t.glintMove = 1.0;
        t.glintFlicker = 0.25;
        return t;
    }
    castscene::Mould mould_;
};

// ---- The station's pass on one surface ------------------------------------------------------------

struct Verdict {
    bool ng = false, painted = false, unsharp = false, brightness = false;
};

struct Bench {
    SystemParams params;
    std::unique_ptr<CammerViewData> view = std::make_unique<CammerViewData>();
    std::unique_ptr<CammerSingleton> set{new CammerSingleton(0)};
    std::unique_ptr<DetectionEngine> engine;
    const Surface& surface;
    Training training;
    bool positioning;
    int sensitivity;
    int records = 0;
    FakeStationPort port;
    int added = 0, refused = 0;
    int replaceNext = 1;  // the oldest added template, once every slot is in use
    int firstDefect = 0;  // ROI index of the first defect ROI

    Bench(const Surface& s, bool withPositioning, unsigned seed, int sens, Training t)
        : surface(s), training(t), positioning(withPositioning), sensitivity(sens)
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
        const int templates = t == Training::One ? 1 : 5;
        view->passTemplateCount[kPass] = templates;
        cv::RNG rng(seed);
        for (int k = 0; k < templates; ++k) {
            view->templateEnabled[kPass][k] = 1;
            Conditions c;
            c.still = true;
            c.first = k == 0;
            c.glints = t;
            surface.shoot(c, rng, seed + 1 + unsigned(k)).copyTo(view->templateImages[kPass][k]);
        }
        int i = 0;
        if (withPositioning) addRoi(i++, FuncPosition, kPositioning, 3);
        firstDefect = i;
        for (const cv::Rect& d : surface.rois) addRoi(i++, FuncDefect, d, 3);
        set->roiCount[kPass] = i;
        engine = std::make_unique<DetectionEngine>(set.get(), view.get());
    }
    ~Bench()
    {
        resetStationHooks();
        systemParams = nullptr;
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

    Conditions frame() const
    {
        Conditions c;
        c.moved = positioning;
        c.glints = training == Training::Varied5 ? Training::Varied5 : Training::One;
        return c;
    }

    Verdict judge(const cv::Mat& f)
    {
        const int logged = unjudgedLogged;
        f.copyTo(view->newestFrame);
        engine->alignFrame(kPass);
        engine->locateTarget();
        engine->detectPass(kPass);
        Verdict v;
        v.ng = view->resultOk == 0;
        for (int i = 0; i < set->roiCount[kPass]; ++i) v.painted |= view->roiOk[kPass][i] == 0;
        if (unjudgedLogged > logged) {
            v.unsharp = lastUnsharp;
            v.brightness = !lastUnsharp;
        }
        return v;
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

    // Share of `n` parts of `kind` (half brighter, half darker) that a pass catches; how many of
    // them it did not judge (NG for the picture, no red area) goes to `unjudged`.
    int unjudged = 0;
    double caught(int n, cv::RNG& rng, unsigned seed, Kind kind, int side)
    {
        int c = 0;
        unjudged = 0;
        for (int t = 0; t < n; ++t) {
            Conditions k = frame();
            k.part = kind;
            k.side = side;
            k.contrast = (t % 2) ? 30 : -30;
            k.at = surface.place(rng, surface.rois[size_t(rng.uniform(0, int(surface.rois.size())))], side, kind == Kind::SameGrey);
            const Verdict v = judge(surface.shoot(k, rng, seed + unsigned(t)));
            c += v.ng;
            unjudged += v.ng && !v.painted;
        }
        return 100.0 * c / n;
    }

    // Good frames among `n` shots, each changed by `change` (frame number, conditions); with
    // `teach`, the operator adds every frame the pass stopped on (at most kMostAdds times).
    struct Tally {
        int n = 0, ng = 0, painted = 0, unsharp = 0, brightness = 0, stops = 0;
    };
    using Change = std::function<void(int, Conditions&, cv::RNG&)>;
    Tally good(int n, cv::RNG& rng, unsigned seed, const Change& change, bool teach = false)
    {
        Tally t;
        t.n = n;
        for (int g = 0; g < n; ++g) {
            Conditions c = frame();
            change(g, c, rng);
            const cv::Mat shot = surface.shoot(c, rng, seed + unsigned(g));
            const Verdict v = judge(shot);
            t.ng += v.ng;
            t.painted += v.painted;
            t.unsharp += v.unsharp;
            t.brightness += v.brightness;
            if (!v.ng) continue;
            if (teach && added + refused < kMostAdds) addAsTemplate(shot);
            // The station's re-check: a fresh frame of the same cycle, drawn anew.
            Conditions again = frame();
            change(g, again, rng);
            t.stops += judge(surface.shoot(again, rng, seed + 500000u + unsigned(g))).ng;
        }
        return t;
    }
};

// ---- The table ------------------------------------------------------------------------------------

// A row per case, a column per seed set and positioning.
struct Table {
    std::vector<std::string> rows, cols;
    std::map<std::pair<std::string, std::string>, std::string> cells;
    void put(const std::string& row, const std::string& col, const std::string& text)
    {
        if (std::find(rows.begin(), rows.end(), row) == rows.end()) rows.push_back(row);
        if (std::find(cols.begin(), cols.end(), col) == cols.end()) cols.push_back(col);
        cells[{row, col}] = text;
        std::printf("  %-46s %-24s %s\n", row.c_str(), col.c_str(), text.c_str());
        std::fflush(stdout);
    }
    void print() const
    {
        std::printf("\n%-46s", "case");
        for (const std::string& c : cols) std::printf(" | %-26s", c.c_str());
        std::printf("\n");
        for (const std::string& r : rows) {
            std::printf("%-46s", r.c_str());
            for (const std::string& c : cols) {
                auto it = cells.find({r, c});
                std::printf(" | %-26s", it == cells.end() ? "" : it->second.c_str());
            }
            std::printf("\n");
        }
    }
};

std::string pct(double v, int unjudged = 0)
{
    char b[48];
    std::snprintf(b, sizeof b, "caught %5.1f%%", v);
    return std::string(b) + (unjudged ? " u" + std::to_string(unjudged) : std::string());
}
std::string ngOf(const Bench::Tally& t)
{
    std::string s = "NG " + std::to_string(t.ng) + "/" + std::to_string(t.n);
    if (t.painted) s += " p" + std::to_string(t.painted);
    if (t.unsharp) s += " u" + std::to_string(t.unsharp);
    if (t.brightness) s += " b" + std::to_string(t.brightness);
    if (t.ng) s += " r" + std::to_string(t.stops);
    return s;
}
std::string taught(const Bench& b)
{
    return " +" + std::to_string(b.added) + (b.refused ? " (" + std::to_string(b.refused) + " refused)" : std::string());
}

using Change = Bench::Change;
void unchanged(int, Conditions&, cv::RNG&) {}
void shaken(int, Conditions& c, cv::RNG& r)
{
    c.shake = r.uniform(2.0, 8.0);
    c.shakeAngle = r.uniform(0.0, 180.0);
}
void darker(int, Conditions& c, cv::RNG&) { c.exposure = 0.7; }
void glintsMoving(int, Conditions& c, cv::RNG&) { c.glintsMove = true; }
// Slow drift: to +40 over 100 frames, then to -40 over another 100.
void drifting(int g, Conditions& c, cv::RNG&)
{
    c.drifting = true;
    c.drift = ((g % 200) < 100 ? 40.0 : -40.0) * ((g % 100) + 1) / 100.0;
    c.uneven = 0.15;
}

struct SeedSet {
    const char* name;
    unsigned faces[3];  // one per surface
    unsigned frames;    // shots, parts and their places
    bool held;
};
const SeedSet kMouldSets[] = {{"tuning 1", {7, 107, 207}, 1234, false},
                              {"tuning 2", {11, 113, 211}, 4321, false},
                              {"tuning 3", {19, 127, 223}, 5511, false},
                              {"held back", {3301, 3407, 3503}, 8861, true}};
const SeedSet kCastSets[] = {{"tuning 1", {7, 7, 7}, 1234, false},
                             {"tuning 2", {23, 23, 23}, 4321, false},
                             {"tuning 3", {41, 41, 41}, 5511, false},
                             {"held back", {3301, 3301, 3301}, 8861, true}};

struct Run {
    const SeedSet& seeds;
    int parts, goodFrames, sensitivity;
    bool pos;
    std::string col;
    Table& table;

    unsigned frameSeed(unsigned index) const { return seeds.frames * 100 + index * 50000u; }

    void partCases(Bench& b, const Surface& s, const std::string& row, cv::RNG& rng, unsigned s0, const std::string& suffix = {},
                   bool all = true)
    {
        const double hard = b.caught(parts, rng, s0 + 1000, Kind::Hard, 15);
        table.put(row + " hard 15px +-30", col, pct(hard, b.unjudged) + suffix);
        for (int side : {15, 20}) {
            if (!all && side == 20) continue;
            const double soft = b.caught(parts, rng, s0 + 2000 + unsigned(side), Kind::Soft, side);
            table.put(row + " soft " + std::to_string(side) + "px +-30", col, pct(soft, b.unjudged) + suffix);
        }
        if (!all || !s.sameGrey) return;
        for (int side : {15, 20}) {
            const double same = b.caught(parts, rng, s0 + 3000 + unsigned(side), Kind::SameGrey, side);
            table.put(row + " same-grey " + std::to_string(side) + "px edge 30", col, pct(same, b.unjudged) + suffix);
        }
    }

    // Every case on the templates the state starts with.
    void cases(const Surface& s, unsigned index, Training t, const std::string& state)
    {
        Bench b(s, pos, seeds.frames + index, sensitivity, t);
        cv::RNG rng(seeds.frames * 7 + index);
        const std::string n = state + ": " + s.name;
        const unsigned s0 = frameSeed(index);
        table.put(n + " good", col, ngOf(b.good(goodFrames, rng, s0, unchanged)));
        partCases(b, s, n, rng, s0);
        table.put(n + " shake 2-8px", col, ngOf(b.good(goodFrames, rng, s0 + 4000, shaken)));
        table.put(n + " darker 30%", col, ngOf(b.good(std::max(1, goodFrames / 2), rng, s0 + 4600, darker)));
        table.put(n + " drift +-40/100 frames", col, ngOf(b.good(200, rng, s0 + 5000, drifting)));
        if (s.shiny) table.put(n + " glints move 2px", col, ngOf(b.good(goodFrames, rng, s0 + 5600, glintsMoving)));
        cannotBeJudged(b, n);
    }

    // Frames that cannot be judged.
    void cannotBeJudged(Bench& b, const std::string& n)
    {
        int ng = 0, logged = 0, painted = 0;
        for (const cv::Mat& x : b.surface.unjudgeable()) {
            const int before = unjudgedLogged;
            const Verdict v = b.judge(x);
            ng += v.ng;
            painted += v.painted;
            logged += unjudgedLogged > before;
        }
        table.put(n + " cannot be judged", col,
                  "NG " + std::to_string(ng) + "/5, logged " + std::to_string(logged) + (painted ? ", p" + std::to_string(painted) : ""));
    }

    // One template, a production run of `change` frames whose stops the operator adds, the same
    // kind of frames again, then parts.
    void adds(const Surface& s, unsigned index, const std::string& caseName, const Change& change, int frames)
    {
        Bench b(s, pos, seeds.frames + index, sensitivity, Training::One);
        cv::RNG rng(seeds.frames * 11 + index);
        const unsigned s0 = frameSeed(index) + 60000;
        const std::string n = "adds: " + s.name + " " + caseName;
        b.good(frames, rng, s0, change, true);
        table.put(n, col, ngOf(b.good(frames, rng, s0 + 10000, change)) + taught(b));
        partCases(b, s, n + ",", rng, s0, {}, false);
    }

    // One template, then ten frames of a mould that moved offered as templates.
    void moved(const Surface& s, unsigned index)
    {
        Bench b(s, pos, seeds.frames + index, sensitivity, Training::One);
        cv::RNG rng(seeds.frames * 13 + index);
        const unsigned s0 = frameSeed(index) + 80000;
        for (int i = 0; i < kMostAdds; ++i) {
            Conditions c = b.frame();
            c.moved = true;
            b.addAsTemplate(s.shoot(c, rng, s0 + unsigned(i)));
        }
        const std::string n = "10 moved: " + s.name;
        const std::string suffix = taught(b);
        partCases(b, s, n, rng, s0, suffix, false);
        table.put(n + " good", col, ngOf(b.good(goodFrames, rng, s0 + 500, unchanged)) + suffix);
    }
};

bool wanted(const char* list, const char* item)
{
    return std::strcmp(list, "all") == 0 || std::strstr(list, item) != nullptr;
}

void runSet(const char* family, const SeedSet& seeds, int parts, int goodFrames, int sensitivity, const char* positioning,
            const char* states, const char* surfaceList, Table& table)
{
    const bool mould = std::strcmp(family, "mould") == 0;
    const char* keys[3] = {mould ? "fine" : "matte", mould ? "coarse" : "grained", mould ? "shiny" : "polished"};
    // Several processes can share the work: each takes the surfaces it is given, in that order.
    std::vector<unsigned> chosen;
    if (std::strcmp(surfaceList, "all") == 0) chosen = {0, 1, 2};
    else
        for (const char* at = surfaceList; *at;) {
            const char* end = std::strchr(at, ',');
            const std::string key = end ? std::string(at, end) : std::string(at);
            for (unsigned k = 0; k < 3; ++k)
                if (key == keys[k]) chosen.push_back(k);
            at = end ? end + 1 : at + key.size();
        }
    for (unsigned k : chosen) {
        std::unique_ptr<Surface> s;
        if (mould) {
            if (k < 2) s = std::make_unique<MouldSurface>(k == 0 ? "matte fine" : "matte coarse",
                                                          mouldscene::face(kSize, k == 0 ? mouldscene::kFine : mouldscene::kCoarse, seeds.faces[k]),
                                                          std::vector<mouldscene::Glint>{});
            else s = std::make_unique<MouldSurface>("shiny", mouldscene::polishedFace(kSize, seeds.faces[2]), mouldscene::glints(kSize, seeds.faces[2] + 1));
        } else {
            const castscene::Finish f[3] = {castscene::Finish::Matte, castscene::Finish::Grained, castscene::Finish::Polished};
            s = std::make_unique<CastSurface>(keys[k], f[k], seeds.faces[k]);
        }
        s->name = std::string(family) + " " + s->name;
        for (bool pos : {false, true}) {
            if (std::strcmp(positioning, pos ? "off" : "on") == 0) continue;
            Run run{seeds, parts, goodFrames, sensitivity, pos, std::string(seeds.name) + (pos ? ", pos. on" : ", pos. off"), table};
            if (wanted(states, "varied")) run.cases(*s, k, Training::Varied5, "5 varied");
            if (wanted(states, "one")) run.cases(*s, k, Training::One, "1 tpl");
            if (wanted(states, "still")) run.cases(*s, k, Training::Still5, "5 still");
            if (wanted(states, "adds")) {
                run.adds(*s, k, "good", unchanged, goodFrames);
                run.adds(*s, k, "shake 2-8px", shaken, goodFrames);
                run.adds(*s, k, "drift +-40", drifting, goodFrames);
                if (s->shiny) run.adds(*s, k, "glints move 2px", glintsMoving, goodFrames);
            }
            if (wanted(states, "moved")) run.moved(*s, k);
        }
    }
}

// The first table of this benchmark: sharp parts of three sizes and four contrasts, five varied
// templates, on the first family.
void runGrid(int trials, int goodFrames, int sensitivity)
{
    const int sizes[] = {10, 15, 20};
    const int contrasts[] = {25, 30, 40, 60};
    std::printf("Sharp parts by contrast/size, %d per cell, %d good frames per row (mould, tuning 1)\n", trials, goodFrames);
    std::printf("%-7s %-11s %-8s", "surface", "positioning", "false NG");
    for (int c : contrasts)
        for (int s : sizes) std::printf(" %3d/%2dpx", c, s);
    std::printf("\n");
    for (const mouldscene::Roughness* r : {&mouldscene::kFine, &mouldscene::kCoarse}) {
        const MouldSurface face("", mouldscene::face(kSize, *r, 7u + (r == &mouldscene::kCoarse ? 100u : 0u)), {});
        for (bool pos : {false, true}) {
            Bench b(face, pos, 8u, sensitivity, Training::Varied5);
            cv::RNG rng(1234);
            const Bench::Tally t = b.good(goodFrames, rng, 1000u, unchanged);
            std::printf("%-7s %-11s %3d/%-4d", r->name, pos ? "on" : "off", t.ng, goodFrames);
            for (int c : contrasts)
                for (int s : sizes) {
                    int n = 0;
                    for (int i = 0; i < trials; ++i) {
                        Conditions k = b.frame();
                        k.part = Kind::Hard;
                        k.side = s;
                        k.contrast = (i % 2 ? 1 : -1) * c;
                        k.at = face.place(rng, face.rois[size_t(rng.uniform(0, 4))], s, false);
                        n += b.judge(face.shoot(k, rng, 5000u + unsigned(i))).ng;
                    }
                    std::printf(" %7.0f%%", 100.0 * n / trials);
                }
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
    const char* sets = argc > 4 ? argv[4] : "all";
    const char* positioning = argc > 5 ? argv[5] : "both";
    const char* states = argc > 6 ? argv[6] : "all";
    const char* surfaces = argc > 7 ? argv[7] : "all";
    const char* families = argc > 8 ? argv[8] : "both";
    const bool grid = argc > 9 && std::strcmp(argv[9], "grid") == 0;
    const auto started = std::chrono::steady_clock::now();

    std::printf("Detection quality, shipped defaults (filter 3, sensitivity %d, area 100, %d template slots), %d parts "
                "per case (half brighter, half darker), %d good frames per case\n\n",
                sensitivity, kSlots, parts, goodFrames);
    if (grid) runGrid(parts, goodFrames, sensitivity);
    Table table;
    for (const char* family : {"mould", "cast"}) {
        if (std::strcmp(families, "both") != 0 && std::strcmp(families, family) != 0) continue;
        for (const SeedSet& s : std::strcmp(family, "mould") == 0 ? kMouldSets : kCastSets) {
            if ((std::strcmp(sets, "tuning") == 0 && s.held) || (std::strcmp(sets, "held") == 0 && !s.held)) continue;
            // A surface list of the other family's names selects nothing of this one.
            runSet(family, s, parts, goodFrames, sensitivity, positioning, states, surfaces, table);
        }
    }
    table.print();
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("\n%.1f s\n", secs);
    return 0;
}
