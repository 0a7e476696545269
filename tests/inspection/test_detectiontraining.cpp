// Training of the detection engine over the vision-library stand-in.
#include "tests/inspection/enginefixture.h"
#include "tests/support/partimage.h"

namespace {

// Checks what building the engine leaves behind for a pass: ignore mask, matchers, shape model and
// search rectangle. Each case calls allocate first, then sets up pictures, ignore points, ROIs or
// parameters, and only then calls makeEngine, whose results it reads back. Two cases go on to run
// training steps by hand, to see state filled in later or cleared again.
class Training : public EngineFixture {};

TEST_F(Training, DisabledPassStaysUntrainedUntilRetrained)
{
    allocate(320, 240);
    testimg::texturedPart({320, 240}, {40, 30, 240, 180}, 3).copyTo(templ(0));
    addRect(0, FuncDefect, {50, 50, 40, 40});
    params->motionCorrection = 0;
    makeEngine();
    EXPECT_TRUE(engine->ignoreMask[0].empty());
    EXPECT_FALSE(engine->grayMatch[0][0].IsValid());
    EXPECT_FALSE(engine->shapeModel[0].IsValid());
    EXPECT_FALSE(engine->ignoreMask[1].empty());  // enabled, even without ROIs

    engine->initPassReference(0);
    engine->buildShapeModel(0);
    engine->trainTemplates(0);
    EXPECT_FALSE(engine->ignoreMask[0].empty());
    EXPECT_TRUE(engine->grayMatch[0][0].IsValid());
    EXPECT_TRUE(engine->shapeModel[0].IsValid());
}

TEST_F(Training, NoRoisClearsEveryMatcherAndStillBuildsTheIgnoreMask)
{
    allocate(320, 240);
    testimg::texturedPart({320, 240}, {40, 30, 240, 180}, 4).copyTo(templ(1));
    addRect(1, FuncDefect, {50, 50, 40, 40});
    addRect(1, FuncSimilarity, {100, 50, 40, 40});
    makeEngine();
    // Fatal on purpose: had nothing been trained here, the checks for cleared matchers below would
    // pass without proving anything.
    ASSERT_TRUE(engine->grayMatch[1][0].IsValid());
    ASSERT_TRUE(engine->surf[1][1].IsValid());

    // Marked only after the first training, so a 0 at this spot shows that the mask was rebuilt.
    // The other 76799 of the 76800 pixels must stay nonzero.
    view->ignorePointImages[1].at<uchar>(5, 7) = 255;
    set->roiCount[1] = 0;
    engine->trainTemplates(1);
    for (int i = 0; i < 50; ++i) {
        EXPECT_FALSE(engine->grayMatch[1][i].IsValid());
        EXPECT_FALSE(engine->surf[1][i].IsValid());
    }
    EXPECT_EQ(engine->ignoreMask[1].at<uchar>(5, 7), 0);
    EXPECT_EQ(cv::countNonZero(engine->ignoreMask[1]), 320 * 240 - 1);
}

TEST_F(Training, IgnoreRoiReplacesTheIgnorePointsInItsBox)
{
    allocate(320, 240);
    view->ignorePointImages[1].at<uchar>(100, 100) = 255;  // inside the ring's box and shape
    view->ignorePointImages[1].at<uchar>(82, 82) = 255;    // inside the box, outside the ring
    view->ignorePointImages[1].at<uchar>(10, 10) = 255;    // outside the box
    // Pixel (82, 82) is 18 off the centre both ways, about 25.5 away and so beyond the radius of
    // 20. Column 115 is only 15 away and becomes 0 without ever being marked.
    addRing(1, FuncIgnore, {100, 100}, 20);
    makeEngine();
    const cv::Mat& m = engine->ignoreMask[1];
    EXPECT_EQ(m.at<uchar>(100, 100), 0);
    EXPECT_EQ(m.at<uchar>(82, 82), 255);
    EXPECT_EQ(m.at<uchar>(10, 10), 0);
    EXPECT_EQ(m.at<uchar>(100, 115), 0);
}

TEST_F(Training, DefaultModelAndSearchRectangle)
{
    struct Case {
        int searchOffset;
        cv::Rect search;
    } cases[] = {
        {8000, {0, 0, 1280, 1024}},
        {10, {310, 246, 970, 778}},
    };
    allocate(1280, 1024);
    testimg::texturedPart({1280, 1024}, {300, 240, 700, 560}, 5).copyTo(templ(1));
    params->motionCorrection = 0;
    // The expected numbers fit a default model from (320, 256) to (1280, 1024), centre (800, 640).
    // An offset of 10 widens it to 310..1290 by 246..1034, which the image cuts to 970 x 778; 8000
    // covers the whole image.
    for (const Case& c : cases) {
        params->searchOffset = c.searchOffset;
        makeEngine();
        EXPECT_EQ(engine->modelCx[1], 800);
        EXPECT_EQ(engine->modelCy[1], 640);
        EXPECT_EQ(engine->searchRect[1], c.search);
        EXPECT_TRUE(engine->shapeModel[1].IsValid());
    }
    params->motionCorrection = -1;  // positioning off: no model at all
    makeEngine();
    EXPECT_FALSE(engine->shapeModel[1].IsValid());
    EXPECT_EQ(engine->searchRect[1], cv::Rect(0, 0, 0, 0));
}

TEST_F(Training, SeveralPositioningRoisTakeTheLastRectangle)
{
    allocate(320, 240);
    testimg::texturedPart({320, 240}, {20, 20, 280, 200}, 6).copyTo(templ(1));
    params->motionCorrection = 0;
    params->searchOffset = 20;
    addRect(1, FuncPosition, {30, 30, 100, 80}, 3);
    addRect(1, FuncPosition, {150, 100, 120, 100}, 2);
    addRect(1, FuncPosition, {-50, -50, 100, 100}, 2);  // reaches outside: cut to the image
    makeEngine();
    // The last rectangle is cut to 0..50 both ways, hence the centre 25. The offset of 20 adds
    // room on the right and below only, as the image ends at 0: 50 + 20 = 70.
    EXPECT_EQ(engine->modelCx[1], 25);
    EXPECT_EQ(engine->modelCy[1], 25);
    EXPECT_EQ(engine->searchRect[1], cv::Rect(0, 0, 70, 70));
}

TEST_F(Training, TemplateEnableFlagsAndCounts)
{
    // In the first case templates 0, 2 and 3 are enabled but the pass takes two, so 2 is the last.
    // In the fourth only template 3 is enabled, while a count of 3 admits 0 to 2.
    struct Case {
        int flags[4];
        int passTemplates;
        int templateCount;
        int expectedTemplate;  // the last template added; -1 none
    } cases[] = {
        {{1, 0, 1, 1}, 2, 4, 2},
        {{1, 0, 0, 1}, 2, 4, 3},
        {{1, 1, 1, 1}, 4, 2, 1},   // the settings allow only two templates
        {{0, 0, 0, 1}, 1, 3, -1},  // the enabled one lies beyond them
    };
    for (const Case& c : cases) {
        set.reset(new CammerSingleton(0));
        allocate(160, 120, false, 4);
        // Flat pictures of 10, 20, 30 and 40 have clearly different norms, so templateNorm reveals
        // which template it came from.
        for (int t = 0; t < 4; ++t) templ(1, t).setTo(10 * (t + 1));
        for (int t = 0; t < 4; ++t) view->templateEnabled[1][t] = c.flags[t];
        view->passTemplateCount[1] = c.passTemplates;
        params->templateCount = c.templateCount;
        addRect(1, FuncDefect, {10, 10, 30, 30});
        makeEngine();
        // "Match brightness" aims at the pass's first template, whichever templates are enabled.
        EXPECT_NEAR(engine->templateNorm[1], 10.0 * std::sqrt(160.0 * 120.0), 1e-6) << c.expectedTemplate;
        EXPECT_EQ(engine->grayMatch[1][0].IsValid(), c.expectedTemplate >= 0);
    }
}

} // namespace
