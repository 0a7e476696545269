// Registration onto the pass's reference, its fallbacks, and positioning end to end: a moved and
// turned part is brought back onto the template so that its defect ROIs report OK, and a stuck
// blob is found where it is.
#include "inspection/registration.h"
#include "tests/inspection/enginefixture.h"
#include "tests/support/partimage.h"

namespace {

const cv::Size kSize(640, 480);

double meanDiff(const cv::Mat& a, const cv::Mat& b, cv::Rect where)
{
    cv::Mat d;
    cv::absdiff(a(where), b(where), d);
    return cv::mean(d)[0];
}

class Registration : public EngineFixture {
protected:
    // The template is filled in here but the engine is left to each test, because makeEngine has
    // to come after the buffers and templates are final. The colour test allocates afresh before
    // it builds its engine.
    void SetUp() override
    {
        EngineFixture::SetUp();
        allocate(kSize.width, kSize.height);
        reference = testimg::texturedPart(kSize, {0, 0, kSize.width, kSize.height}, 31);
        reference.copyTo(templ(1));
        params->angleCorrection = 1;
    }
    cv::Mat reference;
};

TEST_F(Registration, TurnedAndShiftedFrameRegistersOntoTheReference)
{
    makeEngine();
    const cv::Mat frame = testimg::withNoise(
        testimg::turnedAndMoved(reference, cv::Point2f(320, 240), 5.0, cv::Point(12, -7)), 2.0, 3);
    frame.copyTo(newest());
    const cv::Rect inside(100, 100, 440, 280);  // lies inside the moved frame
    // This guards the test itself: the frame has to start out clearly different, or the limit of
    // 5.0 after registration would prove nothing.
    ASSERT_GT(meanDiff(frame, reference, inside), 20.0);
    EXPECT_TRUE(engine->alignFrame(1));
    EXPECT_LT(meanDiff(view->registeredFrame, reference, inside), 5.0);
}

TEST_F(Registration, WorkScaleFollowsTheImageSize)
{
    // A scale of 0.6176 takes 1280 x 1024 to about 791 x 632, roughly 500,000 pixels, while 640 x
    // 480 has 307,200 and keeps its full size. The black images are there for their size, so the
    // return value is checked just for the empty image. Reusing one object also shows that a
    // second call replaces the scale of the first.
    RegistrationReference ref;
    setReference(ref, cv::Mat::zeros(1024, 1280, CV_8UC1), cv::Mat(), 300);
    EXPECT_NEAR(ref.workScale, 0.6176f, 1e-4);
    setReference(ref, cv::Mat::zeros(480, 640, CV_8UC1), cv::Mat(), 300);
    EXPECT_FLOAT_EQ(ref.workScale, 1.0f);
    EXPECT_FALSE(setReference(ref, cv::Mat(), cv::Mat(), 0));
}

TEST_F(Registration, UnusableReferencesFallBackToAFullCopy)
{
    struct Case {
        const char* name;
        cv::Mat mask;
    } cases[] = {
        {"mask of another size", cv::Mat(100, 100, CV_8UC1, cv::Scalar(255))},
        {"all-zero mask", cv::Mat::zeros(kSize, CV_8UC1)},
        {"mask of another type", cv::Mat(kSize, CV_8UC3, cv::Scalar::all(255))},
    };
    const cv::Mat frame = testimg::turnedAndMoved(reference, cv::Point2f(320, 240), 5.0, cv::Point(12, -7));
    for (Case& c : cases) {
        makeEngine();
        EXPECT_FALSE(setReference(engine->reference[1], reference, c.mask, 300)) << c.name;
        frame.copyTo(newest());
        // Clearing the output first keeps the copy left by the previous case from passing as this
        // one's result.
        view->registeredFrame.setTo(0);
        EXPECT_TRUE(engine->alignFrame(1));
        EXPECT_EQ(cv::norm(view->registeredFrame, frame, cv::NORM_INF), 0.0) << c.name;
    }
    params->angleCorrection = 0;  // off: the frame as it came, byte for byte
    view->registeredFrame.setTo(0);
    engine->alignFrame(1);
    EXPECT_EQ(cv::norm(view->registeredFrame, frame, cv::NORM_INF), 0.0);
}

TEST_F(Registration, ColourFramesAreCopiedWhole)
{
    allocate(kSize.width, kSize.height, true);
    makeEngine();
    EXPECT_TRUE(engine->reference[1].features[1].keypoints.empty());  // no reference in colour mode
    cv::randu(newest(), cv::Scalar::all(0), cv::Scalar::all(256));
    for (int angle : {1, 0}) {
        params->angleCorrection = angle;
        view->registeredFrame.setTo(cv::Scalar::all(0));
        engine->alignFrame(1);
        // The size is checked before the content, so that the comparison below is known to span
        // the full byte count of a colour frame.
        ASSERT_EQ(view->registeredFrame.total() * view->registeredFrame.elemSize(), size_t(view->frameBytes));
        EXPECT_EQ(cv::norm(view->registeredFrame, newest(), cv::NORM_INF), 0.0) << angle;
    }
}

class Positioning : public EngineFixture {
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        allocate(kSize.width, kSize.height);
        tpl = testimg::texturedPart(kSize, kPart, 21);
        tpl.copyTo(templ(1));
        params->motionCorrection = 0;
        params->angleRange = 10;
        params->searchOffset = 40;
        params->displayAllParameters = 0;
        params->filterSize = 3;
        params->maxArea = 20;
        // This rectangle leaves 10 px around the part on each side: 150 to 490 across against 160
        // to 480, and 110 to 370 down against 120 to 360. It must be added before makeEngine,
        // which builds the shape model asserted at the end.
        addRect(1, FuncPosition, {150, 110, 340, 260});
        // The defect ROIs are added row by row and read back as 1 to 6, so ROI = 3 * y + x + 1.
        // The middle one of the lower row, x = 1 and y = 1, is ROI 5 at (180 + 95, 140 + 100).
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) addRect(1, FuncDefect, {180 + 95 * x, 140 + 100 * y, 85, 90});
        makeEngine();
        ASSERT_TRUE(engine->shapeModel[1].IsValid());
    }
    // The part (with whatever is painted on it) turned and moved in the camera's view.
    cv::Mat moved(const cv::Mat& part) const
    {
        return testimg::withNoise(testimg::turnedAndMoved(part, cv::Point2f(320, 240), 3.0, cv::Point(9, -6)), 2.0, 8);
    }
    // The order matters: the frame has to be in place before it is registered, and the target
    // located before detection, which uses that pose to bring the part back.
    void run(const cv::Mat& frame)
    {
        frame.copyTo(newest());
        engine->alignFrame(1);
        engine->locateTarget();
        engine->detectPass(1);
    }
    const cv::Rect kPart{160, 120, 320, 240};
    cv::Mat tpl;
};

TEST_F(Positioning, MovedPartIsBroughtBackAndReportsOk)
{
    const cv::Mat frame = moved(tpl);
    run(frame);
    // The compared rectangle, 180 to 460 by 140 to 330, covers the six defect ROIs, so the
    // improvement is measured where detection looks.
    EXPECT_LT(meanDiff(positioned(), tpl, {180, 140, 280, 190}), meanDiff(frame, tpl, {180, 140, 280, 190}) / 3);
    for (int i = 1; i <= 6; ++i) EXPECT_EQ(view->roiOk[1][i], 1) << "ROI " << i << " value " << view->measuredValue[1][i];
    EXPECT_EQ(view->resultOk, 1);

    // Without positioning the same frame is NG everywhere the part's edges moved.
    params->motionCorrection = -1;
    run(frame);
    EXPECT_EQ(view->resultOk, 0);
}

TEST_F(Positioning, StuckBlobIsFoundWhereItIs)
{
    // The blob goes onto a copy, since tpl is what the engine was taught from. It is painted
    // before the part is moved, so the boxes are expected at its place in the template, not at its
    // place in the camera's view.
    cv::Mat stuck = tpl.clone();
    const cv::Rect blob(300, 270, 14, 14);  // inside defect ROI 5 (275, 240, 85, 90)
    cv::circle(stuck, cv::Point(blob.x + 7, blob.y + 7), 7, cv::Scalar(250), cv::FILLED);
    run(moved(stuck));
    EXPECT_EQ(view->resultOk, 0);
    for (int i = 1; i <= 6; ++i) EXPECT_EQ(view->roiOk[1][i], i == 5 ? 0 : 1) << "ROI " << i;
    // Entry 0 of an ROI's boxes carries the count and the boxes start at entry 1, as left, top,
    // right, bottom. The count is asserted because entry 1 means nothing without it.
    ASSERT_GE(view->alarmBoxes[1][5][0][0], 1);
    const int* box = view->alarmBoxes[1][5][1];
    EXPECT_NEAR(box[0], blob.x, 2);
    EXPECT_NEAR(box[1], blob.y, 2);
    EXPECT_NEAR(box[2], blob.x + blob.width, 2);
    EXPECT_NEAR(box[3], blob.y + blob.height, 2);
}

} // namespace
