// The second mould family keeps what a benchmark reads off it: the same seeds give the same
// pictures, a part differs from what it covers by the asked contrast, light and pose act as asked,
// and glints move only when a take says so.
#include "tools/scenes/castscene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace castscene;

namespace {

// The tests photograph moulds of three finishes with a chosen take, list of parts and shot seed,
// then compare the grey pictures by exact equality, by mean or by summed difference. Where the
// effect of one setting is wanted, the take has its noise switched off and only that setting
// changed, so that the difference to a reference picture belongs to it. The moulds are made once,
// shared by the tests and handed out const, while the pictures are made anew.
const cv::Size kSize(1024, 768);

// The first call makes all three moulds, whichever finish it asks for, and they live until the
// program ends, so a returned reference stays valid throughout a test. The first test repeats seed
// 11 to make an equal mould of its own.
const Mould& mould(Finish f) {
    static const Mould matte = makeMould(kSize, Finish::Matte, 11);
    static const Mould grained = makeMould(kSize, Finish::Grained, 11);
    static const Mould polished = makeMould(kSize, Finish::Polished, 11);
    return f == Finish::Matte ? matte : (f == Finish::Grained ? grained : polished);
}

// The other fields keep the defaults of Take. Without noise, pictures can be compared for exact
// equality.
Take still() {
    Take t;
    t.noise = 0;
    return t;
}

double meanOver(const cv::Mat& pic, const cv::Mat& mask) { return cv::mean(pic, mask)[0]; }

}  // namespace

TEST(CastScene, SameSeedsSamePictureOtherSeedsOther) {
    const Mould again = makeMould(kSize, Finish::Polished, 11);
    const Mould other = makeMould(kSize, Finish::Polished, 12);
    Take t;
    // Glints move and flicker here and the noise keeps its default, so the exact match below also
    // covers what the shot seed decides.
    t.glintMove = 2;
    t.glintFlicker = 0.2;
    cv::Mat a = photograph(mould(Finish::Polished), t, {}, 5), b = photograph(again, t, {}, 5);
    ASSERT_EQ(a.type(), CV_8UC1);
    ASSERT_EQ(a.size(), kSize);
    EXPECT_EQ(cv::norm(a, b, cv::NORM_INF), 0);
    // The L1 norm divided by the pixel count is the mean difference of a pixel. Another mould seed
    // must give more than 5 grey levels, another shot seed less than 4.
    EXPECT_GT(cv::norm(a, photograph(other, t, {}, 5), cv::NORM_L1) / a.total(), 5.0);
    // Another shot of the same mould differs by sensor noise and the glints, not by the face.
    cv::Mat c = photograph(mould(Finish::Polished), t, {}, 6);
    EXPECT_GT(cv::norm(a, c, cv::NORM_L1), 0);
    EXPECT_LT(cv::norm(a, c, cv::NORM_L1) / a.total(), 4.0);

    EXPECT_TRUE(makeMould(cv::Size(10, 10), Finish::Matte, 1).empty());
    EXPECT_TRUE(photograph(Mould{}, Take{}, {}, 1).empty());
}

// The part's grey against the mean of what it covers, read from the pictures alone.
TEST(CastScene, PartsShowTheirContrast) {
    for (Finish f : {Finish::Matte, Finish::Grained, Finish::Polished}) {
        const Mould& m = mould(f);
        // Flat spots come first in the list and the others start at index flatSpots. These two
        // asserts make indexes 0 and flatSpots valid for the loops below.
        ASSERT_GT(m.flatSpots, 1u);
        ASSERT_GT(m.spots.size(), m.flatSpots);
        const cv::Mat bare = photograph(m, still(), {}, 3);
        // Ten combinations for each finish: Hard and Soft take both contrasts on both spots, which
        // makes 8, and SameGrey adds 2 on the flat spot.
        for (PartKind kind : {PartKind::Hard, PartKind::Soft, PartKind::SameGrey})
            for (int contrast : {30, -30})
                for (size_t spot : {size_t(0), m.flatSpots}) {
                    if (kind == PartKind::SameGrey && spot >= m.flatSpots) continue;   // its rim needs flat steel
                    SCOPED_TRACE(testing::Message() << "finish " << int(f) << " kind " << int(kind) << " contrast " << contrast
                                                    << " spot " << m.spots[spot]);
                    const Part p{kind, m.spots[spot], 15, contrast};
                    const cv::Mat with = photograph(m, still(), {p}, 3);
                    cv::Mat diff;
                    cv::absdiff(with, bare, diff);
                    // The footprint: a disc of the part's area around its centre; its core: well inside it.
                    cv::Mat foot = cv::Mat::zeros(kSize, CV_8U), core = cv::Mat::zeros(kSize, CV_8U);
                    cv::circle(foot, p.centre, 7, 255, -1);
                    cv::circle(core, p.centre, 3, 255, -1);
                    double changedFar = 0;
                    cv::Mat far = cv::Mat::ones(kSize, CV_8U) * 255;
                    cv::circle(far, p.centre, 20, 0, -1);
                    // The mask leaves out a disc of radius 20 around the part. Exact zero can be
                    // asked outside it because both pictures share the mould, the take and seed 3.
                    cv::minMaxLoc(diff, nullptr, &changedFar, nullptr, nullptr, far);
                    EXPECT_EQ(changedFar, 0) << "the part changed the picture far from where it lies";
                    if (kind == PartKind::SameGrey) {
                        // The middle of such a part must stay within 6 levels of what it covers,
                        // so its contrast has to be looked for in the extremes of the difference.
                        EXPECT_NEAR(meanOver(with, core), meanOver(bare, foot), 6);
                        cv::Mat signedDiff;
                        // The float type keeps the sign; in 8 bits negative differences would be
                        // clipped to 0. For contrast -30 the lowest value must be below -18, for
                        // 30 the highest above 18.
                        cv::subtract(with, bare, signedDiff, cv::noArray(), CV_32F);
                        double lo, hi;
                        cv::minMaxLoc(signedDiff, &lo, &hi);
                        if (contrast > 0)
                            EXPECT_GT(hi, 0.6 * contrast);
                        else
                            EXPECT_LT(lo, 0.6 * contrast);
                    } else {
                        // The core is held against the bare mean of the whole footprint, not of
                        // the core alone. For contrast -30 it must be 23 to 37 levels darker.
                        EXPECT_NEAR(meanOver(with, core) - meanOver(bare, foot), contrast, 7);
                    }
                }
    }
}

TEST(CastScene, LightAndPoseActAsAsked) {
    const Mould& m = mould(Finish::Matte);
    EXPECT_TRUE(m.glints.empty()) << "a matte face has no glints";
    const cv::Mat rest = photograph(m, still(), {}, 1);
    const double restMean = cv::mean(rest)[0];
    // A mean in the middle of the grey range keeps the ratio and the sum checked below from being
    // spoilt by clipping at 0 or 255.
    EXPECT_GT(restMean, 70);
    EXPECT_LT(restMean, 160);

    Take dark = still();
    dark.exposure = 0.7;
    // Exposure is a factor, so the ratio of the means is checked; lampOffset is a sum, so their
    // difference is.
    EXPECT_NEAR(cv::mean(photograph(m, dark, {}, 1))[0] / restMean, 0.7, 0.02);
    Take drift = still();
    drift.lampOffset = 10;
    EXPECT_NEAR(cv::mean(photograph(m, drift, {}, 1))[0] - restMean, 10, 1);
    Take tilt = still();
    tilt.lampTilt = 0.1;
    cv::Mat tilted = photograph(m, tilt, {}, 1), tiltGain;
    cv::subtract(tilted, rest, tiltGain, cv::noArray(), CV_32F);
    EXPECT_GT(cv::mean(tiltGain, m.ramp > 0.5)[0], 2) << "brighter towards the lamp";
    EXPECT_LT(cv::mean(tiltGain, m.ramp < -0.5)[0], -2) << "darker away from it";
    Take noisy;
    noisy.noise = 4;
    cv::Mat n;
    // The reference has no noise, so this difference is the noise alone, with its negative half
    // kept by the float type.
    cv::subtract(photograph(m, noisy, {}, 1), rest, n, cv::noArray(), CV_32F);
    cv::Scalar mu, sd;
    cv::meanStdDev(n, mu, sd);
    EXPECT_NEAR(sd[0], 4, 1.2);

    // Shake and defocus blur: less fine detail, the same light.
    auto detail = [](const cv::Mat& pic) {
        cv::Mat lap;
        // The Laplacian answers to edges and not to an even level of grey, so its mean size falls
        // with blur even when the brightness stays.
        cv::Laplacian(pic, lap, CV_32F);
        return cv::norm(lap, cv::NORM_L1) / pic.total();
    };
    // Round 0 sets shakeLength to 6 and round 1 sets defocus to 3; the other field keeps its
    // default.
    for (int which = 0; which < 2; ++which) {
        Take blur = still();
        (which ? blur.defocus : blur.shakeLength) = which ? 3 : 6;
        cv::Mat b = photograph(m, blur, {}, 1);
        EXPECT_LT(detail(b), 0.6 * detail(rest));
        EXPECT_NEAR(cv::mean(b)[0], restMean, 2.5);
    }

    // The face and a part on it move with the mould; the camera's lamp stays.
    const Part p{PartKind::Hard, m.spots[0], 20, 30};
    Take moved = still();
    moved.shift = {12, -7};
    cv::Mat a = photograph(m, still(), {p}, 1), b = photograph(m, moved, {p}, 1);
    // The margin of 40 pixels leaves out borders that have no counterpart after moving back. A
    // turn of 2 degrees shifts a corner, 640 pixels from the centre, by about 22.
    cv::Rect inner(40, 40, kSize.width - 80, kSize.height - 80);
    cv::Mat back;
    cv::warpAffine(b, back, cv::Matx23f(1, 0, -12, 0, 1, 7), kSize);
    EXPECT_LT(cv::norm(back(inner), a(inner), cv::NORM_L1) / inner.area(), 2.0);
    // Without moving back the pictures must differ clearly, or a take that ignored the shift could
    // pass.
    EXPECT_GT(cv::norm(b(inner), a(inner), cv::NORM_L1) / inner.area(), 6.0);
    // With the binary flag each changed pixel weighs 1, so m00 is their number and the quotients
    // below are their centre. The assert on m00 also guards those divisions.
    cv::Moments where = cv::moments(b != photograph(m, moved, {}, 1), true);
    ASSERT_GT(where.m00, 100);
    EXPECT_NEAR(where.m10 / where.m00, p.centre.x + 12, 1.0);
    EXPECT_NEAR(where.m01 / where.m00, p.centre.y - 7, 1.0);
    Take turned = still();
    turned.turnDeg = 2;
    cv::Mat r = photograph(m, turned, {}, 1), undone;
    // The turn is undone about the centre of the pixel grid, (511.5, 383.5); another centre would
    // leave a shift behind.
    cv::warpAffine(r, undone, cv::getRotationMatrix2D(cv::Point2f((kSize.width - 1) * 0.5f, (kSize.height - 1) * 0.5f), -2, 1), kSize);
    EXPECT_LT(cv::norm(undone(inner), rest(inner), cv::NORM_L1) / inner.area(), 3.0);
}

TEST(CastScene, GlintsMoveOnlyWhenATakeSaysSo) {
    const Mould& m = mould(Finish::Polished);
    ASSERT_GE(m.glints.size(), 20u);
    ASSERT_LT(mould(Finish::Grained).glints.size(), m.glints.size());
    const cv::Mat a = photograph(m, still(), {}, 1);
    // The shot seeds differ, so equality shows that the seed has no effect once noise and glint
    // movement are off.
    EXPECT_EQ(cv::norm(a, photograph(m, still(), {}, 2), cv::NORM_INF), 0) << "glints held still";
    Take t = still();
    t.glintMove = 2;
    cv::Mat b = photograph(m, t, {}, 2);
    // Every changed pixel is near a glint; and many glints did change.
    cv::Mat nearGlint = cv::Mat::zeros(kSize, CV_8U);
    // The allowed radius grows with the glint: sigma 1 and stretch 2 give 6 + 16 = 22 pixels.
    for (const Glint& g : m.glints) cv::circle(nearGlint, g.at, int(std::ceil(6 + 8 * g.sigma * g.stretch)), 255, -1);
    cv::Mat diff = a != b;
    EXPECT_EQ(cv::countNonZero(diff & ~nearGlint), 0);
    EXPECT_GT(cv::countNonZero(diff), int(m.glints.size()) * 4);

    // Two generators with the same seed are drawn from in step, so each pair of takes must agree.
    cv::RNG rng(4), again(4);
    for (int i = 0; i < 200; ++i) {
        Take g = goodTake(rng, 3, 0.5, 6), h = goodTake(again, 3, 0.5, 6);
        EXPECT_EQ(g.shift, h.shift);
        // The limit holds for the length of the shift, not for each axis: (3, 3) has length 4.24
        // and would fail. The extra 0.0001 allows for rounding.
        EXPECT_LE(std::hypot(g.shift.x, g.shift.y), 3.0001);
        EXPECT_LE(std::fabs(g.turnDeg), 0.5);
        EXPECT_LE(std::fabs(g.lampOffset), 6.0);
        EXPECT_GT(g.noise, 0);
    }
}
