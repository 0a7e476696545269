// The vision library stand-in, held to what the inspection engine relies on.
#include "platform/tavv.h"
#include "tests/support/partimage.h"
#include "tools/scenes/mouldscene.h"

#include <gtest/gtest.h>
#include <functional>
#include <memory>
#include <vector>
#include <opencv2/imgproc.hpp>

namespace {

const cv::Size kCrop(160, 120);

cv::Mat part(unsigned seed)
{
    return testimg::texturedPart(kCrop, cv::Rect(10, 10, 140, 100), seed);
}

// The inside of a part (a similarity ROI is drawn over the detail it checks, such as an insert
// or lettering): texture over the whole crop.
cv::Mat detail(unsigned seed)
{
    return testimg::texturedPart(kCrop, cv::Rect(0, 0, kCrop.width, kCrop.height), seed);
}

// What the engine makes of a difference image: opening with a 3x3 ellipse, then the area.
int openedArea(const cv::Mat& diff)
{
    cv::Mat r;
    cv::morphologyEx(diff, r, cv::MORPH_OPEN, cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(3, 3)));
    return cv::countNonZero(r);
}

// A flat spot of the part where a 5x5 defect can be placed: a 9x9 window without edges.
cv::Point flatSpot(const cv::Mat& img)
{
    for (int y = 20; y < img.rows - 20; ++y)
        for (int x = 20; x < img.cols - 20; ++x) {
            double lo, hi;
            cv::minMaxLoc(img(cv::Rect(x - 4, y - 4, 9, 9)), &lo, &hi);
            if (hi - lo <= 2 && lo < 200)
                return cv::Point(x, y);
        }
    return cv::Point(-1, -1);
}

cv::Mat withBlob(const cv::Mat& img, cv::Point centre, int contrast)
{
    cv::Mat out = img.clone();
    cv::Mat spot = out(cv::Rect(centre.x - 2, centre.y - 2, 5, 5));
    cv::add(spot, cv::Scalar(contrast), spot);
    return out;
}

struct Trained {
    GrayMatch gm;
    explicit Trained(const cv::Mat& tpl, const cv::Mat& mask = cv::Mat(), int sensitivity = 25, int amplify = 0)
    {
        gm.Create(tpl.cols, tpl.rows, mask.empty() ? cv::Mat(tpl.size(), CV_8U, cv::Scalar(255)) : mask, 0);
        gm.AddTemp(tpl);
        gm.Train(sensitivity, amplify, 100, 150);
    }
};

TEST(GrayMatch, SeesDefectsButNotLightingOrMaskedArea)
{
    const cv::Mat tpl = part(1);
    const cv::Point spot = flatSpot(tpl);
    ASSERT_GE(spot.x, 0);

    cv::Mat rightHalfIgnored(tpl.size(), CV_8U, cv::Scalar(255));
    rightHalfIgnored(cv::Rect(tpl.cols / 2, 0, tpl.cols - tpl.cols / 2, tpl.rows)).setTo(0);
    const cv::Point outside(tpl.cols - 15, tpl.rows / 2);

    struct Case {
        const char* name;
        cv::Mat crop;
        cv::Mat mask;
        bool defect;
    } cases[] = {
        {"identical crop", tpl.clone(), cv::Mat(), false},
        {"brighter by 12 with noise", testimg::withNoise(tpl + cv::Scalar(12), 2.0, 7), cv::Mat(), false},
        {"darker by 10 with noise", testimg::withNoise(tpl - cv::Scalar(10), 2.0, 8), cv::Mat(), false},
        {"blob outside the mask", withBlob(tpl, outside, 120), rightHalfIgnored, false},
        {"5x5 blob of contrast 40", withBlob(tpl, spot, 40), cv::Mat(), true},
        {"blob under brighter light", testimg::withNoise(withBlob(tpl, spot, 40) + cv::Scalar(12), 2.0, 9),
         cv::Mat(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Trained t(tpl, c.mask);
        ASSERT_TRUE(t.gm.IsValid());
        cv::Mat diff = cv::Mat::zeros(tpl.size(), CV_8U);
        const uchar* before = diff.data;
        t.gm.Match(c.crop, diff);
        EXPECT_EQ(diff.data, before) << "writes into the caller's image";
        ASSERT_EQ(diff.type(), CV_8UC1);
        const int area = openedArea(diff);
        if (!c.defect) {
            EXPECT_EQ(area, 0);
        } else {
            cv::Mat blobOnly = diff.clone();
            blobOnly(cv::Rect(spot.x - 2, spot.y - 2, 5, 5)).setTo(0);
            EXPECT_GE(area, 15);
            EXPECT_EQ(cv::countNonZero(blobOnly), 0) << "nothing marked beside the blob";
        }
    }
}

// A mould face (eroded grain with machined edges) as the station sees it: stuck parts 30 levels
// off the surface are found anywhere on the grain, while drift, noise and a part lying up to a
// pixel off are not defects.
TEST(GrayMatch, StuckPartsOnTextureButNotDriftOrShift)
{
    for (const mouldscene::Roughness* r : {&mouldscene::kFine, &mouldscene::kCoarse}) {
        SCOPED_TRACE(r->name);
        cv::Mat faceF = mouldscene::face(cv::Size(240, 200), *r, 21);
        // An ejector-pin hole and a polished bar: edges far steeper than the grain.
        cv::circle(faceF, cv::Point(60, 150), 14, cv::Scalar(15), cv::FILLED, cv::LINE_AA);
        cv::rectangle(faceF, cv::Rect(150, 130, 60, 10), cv::Scalar(245), cv::FILLED, cv::LINE_AA);
        const cv::Point2f centre(120, 100);
        const cv::Mat tpl = mouldscene::shoot(faceF, centre, mouldscene::Shot{}, 1);
        Trained t(tpl);
        auto shot = [&](const cv::Mat& f, cv::Point2f shift, double drift, unsigned seed) {
            mouldscene::Shot s;
            s.shift = shift;
            s.drift = drift;
            return mouldscene::shoot(f, centre, s, seed);
        };
        cv::Mat diff;
        // Good parts: not one pixel marked.
        const struct {
            const char* name;
            cv::Point2f shift;
            double drift;
        } good[] = {{"noise only", {0, 0}, 0},
                    {"drift +35", {0, 0}, 35},
                    {"drift -35", {0, 0}, -35},
                    {"a pixel off, drift +20", {1.0f, -1.0f}, 20},
                    {"half a pixel off", {0.5f, 0.5f}, 0}};
        for (const auto& g : good) {
            SCOPED_TRACE(g.name);
            EXPECT_EQ(t.gm.Match(shot(faceF, g.shift, g.drift, 2), diff), 0);
            EXPECT_EQ(cv::countNonZero(diff), 0);
        }
        // Stuck parts of 15 px, 30 levels brighter or darker, all over the face.
        cv::RNG rng(5);
        int caught = 0, tries = 0;
        for (int y = 20; y <= 180; y += 40)
            for (int x = 20; x <= 220; x += 40, ++tries) {
                cv::Mat f = faceF.clone();
                mouldscene::stuckPart(f, cv::Point(x, y), 15, (tries % 2) ? 30 : -30, rng);
                t.gm.Match(shot(f, {0.3f, -0.2f}, 15, 3 + unsigned(tries)), diff);
                cv::Mat outside = diff.clone();
                outside(cv::Rect(x - 9, y - 9, 19, 19) & cv::Rect(0, 0, diff.cols, diff.rows)).setTo(0);
                EXPECT_EQ(cv::countNonZero(outside), 0) << x << "," << y;
                caught += openedArea(diff) > 100;
            }
        EXPECT_EQ(caught, tries);
    }
}

// Pictures that cannot be compared with the templates are marked over the whole mask with a code
// of their own, not compensated into a good part.
TEST(GrayMatch, FramesThatCannotBeJudged)
{
    const cv::Mat faceF = mouldscene::face(cv::Size(200, 160), mouldscene::kFine, 22);
    const cv::Mat tpl = mouldscene::shoot(faceF, {100, 80}, mouldscene::Shot{}, 1);
    cv::Mat mask(tpl.size(), CV_8U, cv::Scalar(255));
    mask(cv::Rect(0, 0, 40, 40)).setTo(0);
    Trained t(tpl, mask);
    cv::Mat fogged;
    cv::GaussianBlur(tpl, fogged, cv::Size(0, 0), 3.0);
    const double mean = cv::mean(tpl)[0];
    const struct {
        const char* name;
        cv::Mat crop;
        int code;
    } cases[] = {
        {"70 levels brighter", tpl + cv::Scalar(70), GrayMatch::MatchBrightnessOff},
        {"45 levels darker", tpl - cv::Scalar(45), GrayMatch::MatchBrightnessOff},
        {"lamp off", cv::Mat::zeros(tpl.size(), CV_8U), GrayMatch::MatchBrightnessOff},
        {"over-exposed", cv::Mat(tpl.size(), CV_8U, cv::Scalar(255)), GrayMatch::MatchBrightnessOff},
        {"fogged lens", fogged, GrayMatch::MatchNoDetail},
        {"uniform at the templates' brightness", cv::Mat(tpl.size(), CV_8U, cv::Scalar(mean)), GrayMatch::MatchNoDetail},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cv::Mat diff;
        EXPECT_EQ(t.gm.Match(c.crop, diff), c.code);
        EXPECT_EQ(cv::countNonZero(diff != mask), 0) << "the whole mask marked";
    }
    cv::Mat diff;
    EXPECT_EQ(t.gm.Match(tpl + cv::Scalar(38), diff), 0) << "within the drift that is compensated";
}

TEST(GrayMatch, SensitivityAndAmplifyDecideFaintDefects)
{
    const cv::Mat tpl = part(2);
    const cv::Point spot = flatSpot(tpl);
    ASSERT_GE(spot.x, 0);
    const cv::Mat faint = withBlob(tpl, spot, 15);
    struct {
        int sensitivity, amplify;
        bool found;
    } cases[] = {{25, 0, false}, {25, 2, true}, {10, 0, true}, {200, 4, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "sensitivity " << c.sensitivity << " amplify " << c.amplify);
        Trained t(tpl, cv::Mat(), c.sensitivity, c.amplify);
        cv::Mat diff;
        t.gm.Match(faint, diff);
        EXPECT_EQ(openedArea(diff) > 0, c.found);
    }
}

TEST(GrayMatch, TemplatesOfSeveralGoodPartsWidenTheBand)
{
    // Two good parts that differ in one spot: neither is a defect against both templates.
    const cv::Mat a = part(3);
    const cv::Point spot = flatSpot(a);
    ASSERT_GE(spot.x, 0);
    const cv::Mat b = withBlob(a, spot, 50);
    GrayMatch gm;
    gm.Create(a.cols, a.rows, cv::Mat(), 0);
    gm.AddTemp(a);
    gm.AddTemp(b);
    gm.Train(25, 0, 100, 150);
    cv::Mat diff;
    gm.Match(b, diff);
    EXPECT_EQ(cv::countNonZero(diff), 0);
    gm.Match(a, diff);
    EXPECT_EQ(cv::countNonZero(diff), 0);
}

TEST(GrayMatch, Lifecycle)
{
    const cv::Mat tpl = part(4);
    GrayMatch gm;
    EXPECT_FALSE(gm.IsValid());
    cv::Mat diff(5, 5, CV_8U, cv::Scalar(7));
    EXPECT_EQ(gm.Match(tpl, diff), -1) << "untrained";
    EXPECT_EQ(diff.size(), tpl.size());
    EXPECT_EQ(cv::countNonZero(diff), 0);

    ASSERT_EQ(gm.Create(tpl.cols, tpl.rows, cv::Mat(), 0), 0);
    EXPECT_EQ(gm.Train(25, 0, 100, 150), -1) << "no template";
    EXPECT_FALSE(gm.IsValid());
    EXPECT_EQ(gm.AddTemp(tpl(cv::Rect(0, 0, 10, 10))), -1) << "wrong size";
    EXPECT_EQ(gm.Train(25, 0, 100, 150), -1);
    EXPECT_FALSE(gm.IsValid());

    ASSERT_EQ(gm.AddTemp(tpl), 0);
    ASSERT_EQ(gm.Train(25, 0, 100, 150), 0);
    EXPECT_TRUE(gm.IsValid());
    EXPECT_EQ(gm.Match(tpl(cv::Rect(0, 0, 20, 20)), diff), -1) << "crop of another size";
    EXPECT_EQ(diff.size(), cv::Size(20, 20));

    gm.Clear();
    EXPECT_FALSE(gm.IsValid());
    EXPECT_EQ(gm.Train(25, 0, 100, 150), -1) << "cleared: templates gone too";
    EXPECT_EQ(gm.Create(0, 10, cv::Mat(), 0), -1);
    EXPECT_EQ(gm.AddTemp(tpl), -1);
}

// Training lets the template copies go: a Train without new templates keeps the band and takes
// the new sensitivity and amplification (as training on the same templates again would), and
// templates added after a Train make a new set, not one with the let-go ones.
TEST(GrayMatch, TrainingAgainWithoutTemplatesKeepsTheBand)
{
    const cv::Mat a = part(5);
    const cv::Point spot = flatSpot(a);
    ASSERT_GE(spot.x, 0);
    const cv::Mat b = withBlob(a, spot, 60);  // a second good part
    const cv::Point other(spot.x + 12 < a.cols - 10 ? spot.x + 12 : spot.x - 12, spot.y);
    const std::vector<cv::Mat> crops = {a, b, withBlob(a, other, 30), withBlob(b, other, 45),
                                        testimg::withNoise(withBlob(a, other, 35) + cv::Scalar(8), 2.0, 3)};
    auto fresh = [&](const std::vector<cv::Mat>& templates, int sensitivity, int amplify) {
        auto gm = std::make_unique<GrayMatch>();
        gm->Create(a.cols, a.rows, cv::Mat(), 0);
        for (const cv::Mat& t : templates) gm->AddTemp(t);
        EXPECT_EQ(gm->Train(sensitivity, amplify, 100, 150), 0);
        return gm;
    };
    auto same = [&](GrayMatch& x, GrayMatch& y) {
        for (const cv::Mat& c : crops) {
            cv::Mat dx, dy;
            if (x.Match(c, dx) != y.Match(c, dy) || cv::countNonZero(dx != dy) != 0) return false;
        }
        return true;
    };
    auto loose = fresh({a, b}, 60, 0), strict = fresh({a, b}, 12, 3);
    ASSERT_FALSE(same(*loose, *strict)) << "the settings must matter for the crops";

    ASSERT_EQ(loose->Train(12, 3, 100, 150), 0);
    EXPECT_TRUE(loose->IsValid());
    EXPECT_TRUE(same(*loose, *strict)) << "trained again at other settings";

    auto onlyA = fresh({a}, 12, 3);
    ASSERT_FALSE(same(*onlyA, *strict)) << "one template must give another band than two";
    ASSERT_EQ(loose->AddTemp(a), 0);
    ASSERT_EQ(loose->Train(12, 3, 100, 150), 0);
    EXPECT_TRUE(same(*loose, *onlyA)) << "templates after a Train are a new set";
}

// What the engine judges from a difference image at the shipped defaults: the area left after
// the opening with a 3x3 ellipse, summed over the outer contours, above 100.
bool ngAtDefaults(const cv::Mat& diff)
{
    cv::Mat r;
    cv::morphologyEx(diff, r, cv::MORPH_OPEN, cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(3, 3)), cv::Point(-1, -1),
                     1, cv::BORDER_CONSTANT, cv::morphologyDefaultBorderValue());
    std::vector<std::vector<cv::Point>> contours;
    cv::findContours(r, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE);
    int area = 0;
    for (const auto& c : contours)
        area = int(area + cv::contourArea(c));
    return area > 100;
}

// The mould as the station sees it over many cycles, judged against five shots of the good mould
// at the shipped sensitivity: parts that are hard to see are caught in every shot, and the
// disturbances of a real machine (glints of polished steel, vibration blur, a drifting lamp) are
// never a defect.
TEST(GrayMatch, RealMouldConditions)
{
    const cv::Size size(260, 220);
    const cv::Point2f centre(130, 110);
    const std::vector<mouldscene::Glint> glints = mouldscene::glints(size, 41);
    enum Surface { Fine, Coarse, Polished };
    struct Case {
        const char* name;
        Surface surface;
        // Draws the shot's face (a part on it, or nothing) and changes the shot.
        std::function<void(cv::Mat&, mouldscene::Shot&, int, cv::RNG&)> draw;
        int leastNg, mostNg; // of 16 shots
    };
    auto place = [&](cv::RNG& rng, int margin) {
        return cv::Point(rng.uniform(margin, size.width - margin), rng.uniform(margin, size.height - margin));
    };
    const Case cases[] = {
        {"soft-edged shaded part, 15 px, 30 levels, coarse grain", Coarse,
         [&](cv::Mat& f, mouldscene::Shot&, int i, cv::RNG& rng) {
             mouldscene::softPart(f, place(rng, 12), 15, i % 2 ? 30 : -30, 1.5, 0.3, rng);
         },
         16, 16},
        // A part of the surface's own grey that lies where the grain cancels its rim can go
        // unseen now and then: at least 90 %.
        {"part of the surface's own grey with a 30-level rim, 20 px, fine grain", Fine,
         [&](cv::Mat& f, mouldscene::Shot&, int i, cv::RNG& rng) {
             mouldscene::edgePart(f, place(rng, 14), 20, i % 2 ? 30 : -30, rng);
         },
         15, 16},
        {"same, coarse grain", Coarse,
         [&](cv::Mat& f, mouldscene::Shot&, int i, cv::RNG& rng) {
             mouldscene::edgePart(f, place(rng, 14), 20, i % 2 ? 30 : -30, rng);
         },
         15, 16},
        {"polished steel, glints moved and flickering", Polished, [](cv::Mat&, mouldscene::Shot&, int, cv::RNG&) {}, 0, 0},
        {"vibration blur of 3 px", Coarse,
         [](cv::Mat&, mouldscene::Shot& s, int, cv::RNG& rng) {
             s.blur = 3;
             s.blurAngle = rng.uniform(0.0, 180.0);
         },
         0, 0},
        {"lamp drifted by 40, unevenly", Fine,
         [](cv::Mat&, mouldscene::Shot& s, int i, cv::RNG&) {
             s.drift = i % 2 ? 40 : -40;
             s.unevenDrift = 0.15;
         },
         0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const cv::Mat face = c.surface == Polished ? mouldscene::polishedFace(size, 42)
                                                   : mouldscene::face(size, c.surface == Fine ? mouldscene::kFine : mouldscene::kCoarse, 43);
        cv::RNG rng(44);
        auto look = [&]() {
            cv::Mat f = face.clone();
            if (c.surface == Polished)
                mouldscene::addGlints(f, glints, 1.0, 0.25, rng);
            return f;
        };
        GrayMatch gm;
        ASSERT_EQ(gm.Create(size.width, size.height, cv::Mat(), 0), 0);
        for (int t = 0; t < 5; ++t) {
            const mouldscene::Shot s = t == 0 ? mouldscene::Shot{} : mouldscene::randomShot(rng, 0.5, 0, 0, 5.0);
            ASSERT_EQ(gm.AddTemp(mouldscene::shoot(look(), centre, s, 100u + unsigned(t))), 0);
        }
        ASSERT_EQ(gm.Train(25, 0, 100, 150), 0);
        int ng = 0;
        const int shots = 16;
        for (int i = 0; i < shots; ++i) {
            cv::Mat f = look();
            mouldscene::Shot s = mouldscene::randomShot(rng, 0.5, 0, 0, 20.0);
            c.draw(f, s, i, rng);
            cv::Mat diff;
            EXPECT_GE(gm.Match(mouldscene::shoot(f, centre, s, 200u + unsigned(i)), diff), 0) << "judged";
            ng += ngAtDefaults(diff);
        }
        EXPECT_GE(ng, c.leastNg);
        EXPECT_LE(ng, c.mostNg);
    }
}

// Polished steel in a mould with play: glints wander up to 2 px between cycles and flicker by
// half their brightness. The five good shots the templates come from disagree exactly there, and
// that disagreement is what keeps the glints from being judged as defects.
TEST(GrayMatch, WanderingGlintsOfPolishedSteel)
{
    const cv::Size size(260, 220);
    const cv::Point2f centre(130, 110);
    struct {
        unsigned seed;
        double play, flicker;
    } cases[] = {{41, 2.0, 0.5}, {41, 2.0, 0.8}, {51, 1.5, 0.8}, {51, 2.0, 0.8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "face " << c.seed << ", play " << c.play << " px, flicker " << c.flicker);
        const std::vector<mouldscene::Glint> glints = mouldscene::glints(size, c.seed);
        const cv::Mat face = mouldscene::polishedFace(size, c.seed + 1);
        cv::RNG rng(44);
        auto look = [&](const mouldscene::Shot& s, unsigned noiseSeed) {
            cv::Mat f = face.clone();
            mouldscene::addGlints(f, glints, c.play, c.flicker, rng);
            return mouldscene::shoot(f, centre, s, noiseSeed);
        };
        GrayMatch gm;
        ASSERT_EQ(gm.Create(size.width, size.height, cv::Mat(), 0), 0);
        for (int t = 0; t < 5; ++t)
            ASSERT_EQ(gm.AddTemp(look(t == 0 ? mouldscene::Shot{} : mouldscene::randomShot(rng, 0.5, 0, 0, 5.0), 100u + unsigned(t))), 0);
        ASSERT_EQ(gm.Train(25, 0, 100, 150), 0);
        int ng = 0;
        for (int i = 0; i < 40; ++i) {
            cv::Mat diff;
            EXPECT_GE(gm.Match(look(mouldscene::randomShot(rng, 0.5, 0, 0, 20.0), 200u + unsigned(i)), diff), 0) << "judged";
            ng += ngAtDefaults(diff);
        }
        EXPECT_EQ(ng, 0);
    }
}

// Polished steel trained on one shot, as a re-sampling leaves it: from shot to shot its glints
// flicker by a fifth in brightness and in size (a streak's ends move by a tenth of its length
// each), which one shot tells where it may happen; none of it is a defect. A part lying over a
// glint still is: a dark one hides the glint (which never fades away by itself), a bright one
// over a streak is flat where a glint would shine.
TEST(GrayMatch, OneShotOfPolishedSteel)
{
    const cv::Size size(260, 220);
    const cv::Point2f centre(130, 110);
    for (unsigned seed : {41u, 51u}) {
        SCOPED_TRACE(testing::Message() << "face " << seed);
        const std::vector<mouldscene::Glint> glints = mouldscene::glints(size, seed);
        const cv::Mat face = mouldscene::polishedFace(size, seed + 1);
        cv::RNG rng(seed + 2);
        auto look = [&](const cv::Mat& f) {
            cv::Mat g = f.clone();
            mouldscene::addGlints(g, glints, 0.0, 0.2, rng, 0.2);
            return g;
        };
        Trained one(mouldscene::shoot(look(face), centre, mouldscene::Shot{}, 100));
        GrayMatch& gm = one.gm;
        int ng = 0;
        for (int i = 0; i < 40; ++i) {
            cv::Mat diff;
            EXPECT_GE(gm.Match(mouldscene::shoot(look(face), centre, mouldscene::randomShot(rng, 0.5, 0, 0, 20.0), 200u + unsigned(i)), diff), 0);
            ng += ngAtDefaults(diff);
        }
        EXPECT_EQ(ng, 0);
        // Parts over the strongest spots (dark) and the longest streaks (bright).
        int parts = 0;
        for (const mouldscene::Glint& g : glints) {
            const cv::Point at(cvRound(g.at.x), cvRound(g.at.y));
            if (at.x < 12 || at.y < 12 || at.x >= size.width - 12 || at.y >= size.height - 12) continue;
            const bool spot = g.length == 0 && g.peak >= 120 && g.sigma >= 1.2f, streak = g.length >= 15;
            if (!spot && !streak) continue;
            cv::Mat f = look(face);
            mouldscene::stuckPart(f, at, 15, spot ? -30 : 30, rng);
            cv::Mat diff;
            gm.Match(mouldscene::shoot(f, centre, mouldscene::randomShot(rng, 0.5, 0, 0, 20.0), 300u + unsigned(parts)), diff);
            EXPECT_TRUE(ngAtDefaults(diff)) << (spot ? "dark part over the spot at " : "bright part over the streak at ")
                                            << at.x << "," << at.y;
            ++parts;
        }
        EXPECT_GE(parts, 3);
    }
}

TEST(Surf, ScoresTheSamePartAboveADifferentOne)
{
    const cv::Mat tpl = detail(5);
    SURF s;
    ASSERT_EQ(s.Create(tpl.cols, tpl.rows, cv::Mat(tpl.size(), CV_8U, cv::Scalar(255))), 0);
    ASSERT_EQ(s.AddTemp(tpl.clone(), 1, 50, 60), 0);
    ASSERT_EQ(s.Train(0, 0, 0, 0), 0);
    ASSERT_TRUE(s.IsValid());

    cv::Mat same = tpl.clone(), sameLit = testimg::withNoise(tpl * 0.8 + cv::Scalar(20), 3.0, 11);
    cv::Mat other = detail(6), blank(tpl.size(), CV_8U, cv::Scalar(140));
    cv::Mat out;
    const float sSame = s.Match(same, out);
    const float sLit = s.Match(sameLit, out);
    const float sOther = s.Match(other, out);
    const float sBlank = s.Match(blank, out);
    EXPECT_FLOAT_EQ(sSame, 100.f);
    EXPECT_GT(sLit, 85.f) << "lighting and noise change little";
    EXPECT_LT(sOther, 50.f);
    EXPECT_GT(sLit, sOther);
    EXPECT_GE(sOther, 0.f);
    EXPECT_FLOAT_EQ(sBlank, 0.f);
    EXPECT_EQ(out.size(), tpl.size());
    EXPECT_EQ(cv::countNonZero(out), 0);
}

TEST(Surf, Lifecycle)
{
    const cv::Mat tpl = part(7);
    SURF s;
    cv::Mat crop = tpl.clone(), out;
    EXPECT_FALSE(s.IsValid());
    EXPECT_EQ(s.Match(crop, out), 0.f);
    s.Create(tpl.cols, tpl.rows, cv::Mat());
    EXPECT_EQ(s.Train(0, 0, 0, 0), -1);
    EXPECT_FALSE(s.IsValid());
    s.AddTemp(tpl, 1, 50, 0);
    s.Train(0, 0, 0, 0);
    EXPECT_TRUE(s.IsValid());
    cv::Mat small = tpl(cv::Rect(0, 0, 30, 30)).clone();
    EXPECT_EQ(s.Match(small, out), 0.f);
    s.Clear();
    EXPECT_FALSE(s.IsValid());
    EXPECT_EQ(s.Match(crop, out), 0.f);
}

TEST(FindShape, ModelNeedsEdges)
{
    FindShape fs;
    EXPECT_FALSE(fs.IsValid());
    int x = 11, y = 12;
    double score = 1, angle = 2;
    cv::Mat img = part(8);
    EXPECT_FALSE(fs.Find(img, 0, &x, &y, &score, &angle));
    EXPECT_EQ(x, 11);

    const cv::Mat flat(100, 100, CV_8U, cv::Scalar(90));
    EXPECT_FALSE(fs.CreateShape(flat, 0.0, 0, 10, 50, 50, false, 255, cv::Mat(), 5, 0));
    EXPECT_FALSE(fs.IsValid());
    EXPECT_TRUE(fs.CreateShape(img, 0.0, 0, 10, 80, 60, false, 255, cv::Mat(), 5, 0));
    EXPECT_TRUE(fs.IsValid());
    // A model in a frame with no part: nothing found, outputs untouched.
    cv::Mat empty(300, 300, CV_8U, cv::Scalar(60));
    empty = testimg::withNoise(empty, 4.0, 3);
    EXPECT_FALSE(fs.Find(empty, 0, &x, &y, &score, &angle));
    EXPECT_EQ(x, 11);
    cv::Mat none;
    EXPECT_FALSE(fs.Find(none, 0, &x, &y, &score, &angle));
    // Failing to build a new model drops the old one.
    EXPECT_FALSE(fs.CreateShape(flat, 0.0, 0, 10, 50, 50, false, 255, cv::Mat(), 5, 0));
    EXPECT_FALSE(fs.IsValid());
}

TEST(FindShape, ScoreAndMaskedModel)
{
    // The model of the part's left half (mask) finds the part where it lies.
    const cv::Mat tpl = part(9);
    cv::Mat mask(tpl.size(), CV_8U, cv::Scalar(0));
    mask(cv::Rect(0, 0, tpl.cols / 2, tpl.rows)).setTo(255);
    FindShape fs;
    ASSERT_TRUE(fs.CreateShape(tpl, 0.0, 0, 0, 80, 60, false, 255, mask, 3, 0));
    cv::Mat frame(400, 500, CV_8U, cv::Scalar(60));
    tpl.copyTo(frame(cv::Rect(200, 150, tpl.cols, tpl.rows)));
    int x = 0, y = 0;
    double score = 0, angle = 99;
    ASSERT_TRUE(fs.Find(frame, 0, &x, &y, &score, &angle));
    // Model centre (80, 60) found at (200 + 80, 150 + 60).
    EXPECT_EQ(x, 80 - 280);
    EXPECT_EQ(y, 60 - 210);
    EXPECT_GT(score, 95.0);
    EXPECT_LE(score, 100.0);
    EXPECT_EQ(angle, 0.0);
    // A minimum score above what the pose reaches refuses it.
    cv::Mat noisy = testimg::withNoise(frame, 25.0, 5);
    double noisyScore = 0;
    ASSERT_TRUE(fs.Find(noisy, 0, nullptr, nullptr, &noisyScore, nullptr));
    EXPECT_LT(noisyScore, score);
    EXPECT_FALSE(fs.Find(noisy, int(noisyScore) + 2, &x, &y, nullptr, nullptr));
}

// Repeated structure (a pin header): a pose one pitch away scores nearly as well as the true
// one. Every search over shifted and turned frames must still find the true pose.
TEST(FindShape, TruePoseOnPeriodicStructure)
{
    const cv::Size size(420, 320);
    const cv::Rect grid(90, 100, 8 * 30, 3 * 30); // 8 x 3 features, pitch 30
    const cv::Mat faceF = mouldscene::periodicFace(size, grid, 30, 3);
    const cv::Point2f centre(210, 160);
    const cv::Mat tpl = mouldscene::shoot(faceF, centre, mouldscene::Shot{}, 1);
    const cv::Rect model(70, 80, 280, 130); // the whole header with a margin
    const int cx = model.x + model.width / 2, cy = model.y + model.height / 2;
    FindShape fs;
    ASSERT_TRUE(fs.CreateShape(tpl(model), 0.0, 0, 5, cx, cy, false, 255, cv::Mat(), 3, 0));
    cv::RNG rng(17);
    int found = 0;
    const int searches = 40;
    for (int i = 0; i < searches; ++i) {
        mouldscene::Shot s = mouldscene::randomShot(rng, 12.0, 0.5, 4.0, 15.0);
        cv::Mat frame = mouldscene::shoot(faceF, centre, s, 100 + unsigned(i));
        const cv::Rect search(model.x - 40, model.y - 40, model.width + 80, model.height + 80);
        cv::Mat crop = frame(search).clone();
        int x = 0, y = 0;
        double score = 0, angle = 0;
        if (!fs.Find(crop, 0, &x, &y, &score, &angle))
            continue;
        // Where the model point went: turned about the centre (it is the centre) and shifted.
        const double dx = x - search.x, dy = y - search.y;
        const bool right = std::hypot(dx + s.shift.x, dy + s.shift.y) < 2.0 && std::fabs(angle + s.angle) < 0.5;
        found += right;
        EXPECT_TRUE(right) << "search " << i << ": shift (" << dx << ", " << dy << ") angle " << angle << " score "
                           << score << ", true (" << -s.shift.x << ", " << -s.shift.y << ") " << -s.angle;
    }
    EXPECT_EQ(found, searches);
}

} // namespace
