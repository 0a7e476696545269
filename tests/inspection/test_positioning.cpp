// Positioning round trip: FindShape locates a moved and turned part, and the correction the
// detection pass derives from it (shift = found x, y minus the search rectangle's origin, then
// MoveImage or TransformImage) puts the part back onto the template.
#include "inspection/imagehelpers.h"
#include "platform/tavv.h"
#include "tests/support/partimage.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

namespace {

const cv::Size kImage(640, 480);
// The model's centre works out at (320, 230): 220 + 200 / 2 and 150 + 160 / 2. The part is turned
// about that point, and the same point goes to CreateShape and to TransformImage, so all three
// must keep using one centre.
const cv::Rect kModel(220, 150, 200, 160);

double meanDiff(const cv::Mat& a, const cv::Mat& b, cv::Rect where)
{
    cv::Mat d;
    cv::absdiff(a(where), b(where), d);
    return cv::mean(d)[0];
}

struct Case {
    const char* name;
    cv::Rect search;
    double turn; // degrees, OpenCV sense
    int angleRange;
};

class Positioning : public testing::TestWithParam<Case> {};

TEST_P(Positioning, FoundPoseCorrectsTheFrame)
{
    const Case c = GetParam();
    const cv::Mat tpl = testimg::texturedPart(kImage, kModel, 21);
    const int cx = kModel.x + kModel.width / 2, cy = kModel.y + kModel.height / 2;
    const cv::Point shift(7, -4);
    const cv::Mat frame = testimg::withNoise(
        testimg::turnedAndMoved(tpl, cv::Point2f(float(cx), float(cy)), c.turn, shift), 4.0, 5);

    FindShape model;
    ASSERT_TRUE(model.CreateShape(tpl(kModel), 0.0, 0, c.angleRange, cx, cy, false, 255,
                                  cv::Mat(kModel.size(), CV_8U, cv::Scalar(255)), 5, 0));
    // The clone gives the search its own pixels, so nothing done to the crop can reach the frame
    // that is corrected further down.
    cv::Mat crop = frame(c.search).clone();
    int x = 0, y = 0;
    double score = 0, angle = 0;
    ASSERT_TRUE(model.Find(crop, 0, &x, &y, &score, &angle));
    // The difference is the correction itself, opposite in sign to the part's movement. For the
    // search rectangle at (180, 110) and a shift of (7, -4), x is expected near 173 and y near
    // 114, which gives dx = -7 and dy = 4.
    const int dx = x - c.search.x, dy = y - c.search.y;
    EXPECT_NEAR(dx, -shift.x, 1);
    EXPECT_NEAR(dy, -shift.y, 1);
    EXPECT_NEAR(angle, -c.turn, 0.5);
    EXPECT_GT(score, 50.0);

    cv::Mat positioned(frame.size(), CV_8U, cv::Scalar(0));
    if (c.angleRange >= 1)
        TransformImage(frame, positioned, cv::Point(dx, dy), cv::Point(cx, cy), angle);
    else
        MoveImage(frame, positioned, dx, dy);
    const cv::Rect inner(kModel.x + 10, kModel.y + 10, kModel.width - 20, kModel.height - 20);
    const double before = meanDiff(frame, tpl, inner), after = meanDiff(positioned, tpl, inner);
    EXPECT_LT(after, 6.0) << "before correction " << before;
    // The two limits cross at a starting difference of 18: above it the fixed 6.0 is the stricter
    // one, below it the third is, so a frame that differed little to begin with must still improve
    // clearly.
    EXPECT_LT(after, before / 3);
}

// The tests are named by index because the case names hold spaces and commas, which gtest does not
// accept in a test name.
INSTANTIATE_TEST_SUITE_P(
    SearchRects, Positioning,
    testing::Values(Case{"whole image at the origin, turned", cv::Rect(0, 0, 640, 480), 3.0, 10},
                    Case{"margin around the model, turned", cv::Rect(180, 110, 280, 240), 3.0, 10},
                    Case{"margin, turned the other way", cv::Rect(180, 110, 280, 240), -3.0, 10},
                    Case{"at the origin, shift only", cv::Rect(0, 0, 480, 400), 0.0, 0},
                    Case{"off the origin, shift only", cv::Rect(200, 130, 240, 200), 0.0, 0}),
    [](const testing::TestParamInfo<Case>& i) { return "case" + std::to_string(i.index); });

} // namespace
