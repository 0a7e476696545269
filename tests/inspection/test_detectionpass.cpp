// The detection pass on synthetic frames with defects painted in: one table per function code,
// the errors, the OK carried over after an NG, and the report records.
#include "app/languagetable.h"
#include "app/systemutils.h"
#include "tests/inspection/enginefixture.h"
#include "tests/support/logcapture.h"
#include "tests/support/partimage.h"

namespace {

const cv::Size kSize(320, 240);

class Pass : public EngineFixture {
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        allocate(kSize.width, kSize.height);
    }
    // A plain frame of grey `level` with filled squares painted in.
    static cv::Mat plain(int level, std::initializer_list<std::pair<cv::Rect, int>> squares = {})
    {
        cv::Mat m(kSize, CV_8UC1, cv::Scalar(level));
        for (const auto& s : squares) m(s.first).setTo(s.second);
        return m;
    }
    const DetectionReportRecord& lastReport() { return reports().last(); }
};

TEST_F(Pass, DefectAreaAgainstItsLimit)
{
    // The part as trained; a stuck 21 x 21 blob measures a contour area of 20 x 20 = 400.
    const cv::Mat part = testimg::texturedPart(kSize, {20, 20, 280, 200}, 11);
    part.copyTo(templ(1));
    const cv::Rect roi(60, 60, 120, 100);
    cv::Mat stuck = part.clone();
    stuck(cv::Rect(100, 90, 21, 21)).setTo(255);

    struct Case {
        int limit;
        int invert;
        int displayAll;
        bool ng;
    } cases[] = {
        {400, 0, 1, false}, {399, 0, 1, true}, {401, 1, 1, true}, {400, 1, 1, false},
        {0, 0, 0, true},  // filterSize (3: the opening rounds the corners) and maxArea (100): NG
    };
    for (const Case& c : cases) {
        set.reset(new CammerSingleton(0));
        addRect(1, FuncDefect, roi, 1, 25, c.limit);  // kernel 1: the blob's area unchanged
        params->areaTestInvert = c.invert;
        params->displayAllParameters = c.displayAll;
        makeEngine();
        reports().clear();
        runPass(1, stuck);
        const int area = c.displayAll ? 400 : 398;
        EXPECT_EQ(view->measuredValue[1][0], area) << c.limit;
        EXPECT_EQ(view->roiOk[1][0], c.ng ? 0 : 1) << c.limit << " invert " << c.invert;
        EXPECT_EQ(view->resultOk, c.ng ? 0 : 1);
        ASSERT_EQ(reports().size(), 1);
        const DetectionReportRecord& r = lastReport();
        EXPECT_EQ(r.value, area);
        EXPECT_EQ(r.lowLimit, 0);
        EXPECT_EQ(r.highLimit, c.limit);  // its own limit, also when maxArea decided
        EXPECT_EQ(r.ok, c.ng ? 0 : 1);
        // The alarm box of the blob, in image pixels.
        ASSERT_EQ(view->alarmBoxes[1][0][0][0], 1);
        EXPECT_EQ(view->alarmBoxes[1][0][1][0], 100);
        EXPECT_EQ(view->alarmBoxes[1][0][1][1], 90);
        EXPECT_EQ(view->alarmBoxes[1][0][1][2], 121);
        EXPECT_EQ(view->alarmBoxes[1][0][1][3], 111);
        EXPECT_EQ(view->defectOverlay.at<uchar>(100, 110), 255);
    }
    runPass(1, part);  // the good part
    EXPECT_EQ(view->measuredValue[1][0], 0);
}

// A picture the matcher cannot judge is NG whatever the area rule says (also with the inverted
// area test), but it is no defect of a ROI: no ROI is marked, nothing measured or boxed, and the
// pass gives the reason the view shows, in the interface language, and logs it. The next pass
// that judges clears the reason.
TEST_F(Pass, APictureThatCannotBeJudgedIsNgWithItsReason)
{
    fillLanguageTable();
    const int savedLanguage = languageIndex;
    languageIndex = kLangEnglish;
    const cv::Mat part = testimg::texturedPart(kSize, {20, 20, 280, 200}, 11);
    part.copyTo(templ(1));
    cv::Mat fogged;
    cv::GaussianBlur(part, fogged, cv::Size(0, 0), 3.0);
    struct Case {
        const char* what;
        cv::Mat frame;
        QString reason;  // empty: judged
    } cases[] = {
        {"the good part", part, {}},
        {"70 levels brighter", part + cv::Scalar(70), "The picture is too bright or too dark to judge"},
        {"lamp off", cv::Mat::zeros(kSize, CV_8UC1), "The picture is too bright or too dark to judge"},
        {"fogged lens", fogged, "The picture is too unsharp to judge"},
        {"the good part again", part, {}},
    };
    for (int invert : {0, 1}) {
        set.reset(new CammerSingleton(0));
        addRect(1, FuncDefect, {60, 60, 120, 100}, 3, 25, 100);
        addRect(1, FuncDefect, {200, 40, 80, 80}, 3, 25, 100);
        params->areaTestInvert = invert;
        makeEngine();
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << ", inverted area test " << invert);
            LogCapture log;
            runPass(1, c.frame);
            EXPECT_EQ(view->unjudgedReason, c.reason);
            if (c.reason.isEmpty()) {
                EXPECT_EQ(view->resultOk, invert ? 0 : 1) << "inverted: no area is NG";
                EXPECT_FALSE(log.has(QStringLiteral("cannot be judged")));
                continue;
            }
            EXPECT_EQ(view->resultOk, 0);
            EXPECT_EQ(log.count(QStringLiteral("Camera 1 pass 2: the picture cannot be judged")), 1) << log.text().toStdString();
            EXPECT_TRUE(log.has(QStringLiteral("(area 1, 2)"))) << log.text().toStdString();
            for (int r = 0; r < 2; ++r) {
                EXPECT_EQ(view->roiOk[1][r], 1) << "no red ROI";
                EXPECT_EQ(view->measuredValue[1][r], 0);
                EXPECT_EQ(view->alarmBoxes[1][r][0][0], 0);
            }
            EXPECT_EQ(cv::countNonZero(view->defectOverlay), 0);
            ASSERT_EQ(reports().size(), 2);
            EXPECT_EQ(reports()[0].ok, 0);
            EXPECT_EQ(reports()[1].ok, 0);
            EXPECT_FALSE(engine->lastPass.ok);
        }
    }
    languageIndex = savedLanguage;
}

TEST_F(Pass, DefectWithoutTrainedMatcherAndWildKernels)
{
    struct Case {
        int kernel;  // paramA with displayAllParameters on
        int invert;
        int limit;
        bool ng;
    } cases[] = {{3, 0, 100, false}, {0, 0, 100, false}, {-7, 0, 100, false}, {100000, 0, 100, false},
                 {3, 1, 100, true},  {3, 1, 0, false}};
    for (const Case& c : cases) {
        set.reset(new CammerSingleton(0));
        addRect(1, FuncDefect, {10, 10, 50, 50}, c.kernel, 25, c.limit);
        view->templateEnabled[1][0] = 0;  // no template: the matcher stays untrained
        params->areaTestInvert = c.invert;
        makeEngine();
        runPass(1, plain(80, {{{20, 20, 10, 10}, 255}}));
        EXPECT_EQ(view->measuredValue[1][0], 0) << c.kernel;
        EXPECT_EQ(view->roiOk[1][0], c.ng ? 0 : 1) << c.kernel << " " << c.invert;
    }
}

TEST_F(Pass, GreyWindowFunctions)
{
    // 21 x 21 squares: contour area 400 each.
    const cv::Mat frame = plain(100, {{{30, 30, 21, 21}, 35}, {{80, 30, 21, 21}, 10}, {{130, 30, 21, 21}, 200}});
    const cv::Rect roi(20, 20, 200, 100);
    struct Case {
        int function, a, b, c;
        int value;
        bool ng;
        int low, high;
    } cases[] = {
        {FuncSpot, (50 << 8) | 20, 300, 1000, 400, false, 300, 1000},  // window [20, 50]: the 35 square
        {FuncSpot, (20 << 8) | 50, 300, 1000, 400, false, 300, 1000},  // bytes swapped: same window
        {FuncSpot, (50 << 8) | 20, 401, 1000, 400, true, 401, 1000},   // below the lower bound
        {FuncSpot, (50 << 8) | 20, 0, 399, 400, true, 0, 399},         // above the upper bound
        {FuncSpot, (5 << 8) | 0, 0, 0, 0, false, 0, 0},                // nothing that dark
        {FuncBlackArea, 3, 50, 800, 800, false, 0, 800},               // [0, 50]: 35 and 10
        {FuncBlackArea, 3, 256 + 50, 799, 800, true, 0, 799},          // only the low byte counts
        {FuncWhiteArea, 3, 150, 400, 400, false, 0, 400},              // [150, 255]: the 200 square
        {FuncWhiteArea, 3, 150, 399, 400, true, 0, 399},
    };
    for (const Case& c : cases) {
        set.reset(new CammerSingleton(0));
        addRect(1, c.function, roi, c.a, c.b, c.c);
        makeEngine();
        reports().clear();
        runPass(1, frame);
        EXPECT_EQ(view->measuredValue[1][0], c.value) << c.function << " " << c.a << " " << c.b;
        EXPECT_EQ(view->roiOk[1][0], c.ng ? 0 : 1) << c.function << " " << c.a << " " << c.b;
        ASSERT_EQ(reports().size(), 1);
        EXPECT_EQ(lastReport().function, c.function);
        EXPECT_EQ(lastReport().value, c.value);
        EXPECT_EQ(lastReport().lowLimit, c.low);
        EXPECT_EQ(lastReport().highLimit, c.high);
    }
}

// The grey windows count only what lies inside the ROI's shape and outside the ignored areas
// (ignore ROIs and the ignore-point image), in the pass and in the editor's preview.
TEST_F(Pass, GreyWindowsCountOnlyInsideTheShapeAndOutsideIgnoredAreas)
{
    // 21 x 21 white squares (area 400): in the ring, in its bounding box's corner, under an
    // ignore ROI inside the ring, under ignore points inside the ring.
    const cv::Mat frame = plain(0, {{{140, 110, 21, 21}, 255},
                                    {{82, 52, 21, 21}, 255},
                                    {{180, 140, 21, 21}, 255},
                                    {{110, 150, 21, 21}, 255}});
    frame.copyTo(templ(1));
    view->ignorePointImages[1](cv::Rect(105, 145, 31, 31)).setTo(255);
    addRing(1, FuncWhiteArea, {150, 120}, 65, 0, 3, 150, 100000);
    addRect(1, FuncIgnore, {175, 135, 31, 31});
    makeEngine();
    runPass(1, frame);
    EXPECT_EQ(view->measuredValue[1][0], 400);
    engine->detectSpots(1, 0);
    EXPECT_EQ(view->measuredValue[1][0], 400);
}

// thresholdMask keeps both of its bounds: low <= pixel <= high.
TEST_F(Pass, ThresholdMaskBoundsAreInclusive)
{
    cv::Mat ramp(1, 256, CV_8UC1);
    for (int i = 0; i < 256; ++i) ramp.at<uchar>(0, i) = uchar(i);
    const struct {
        int low, high;
    } cases[] = {{0, 255}, {20, 50}, {50, 50}, {0, 0}, {255, 255}, {1, 254}, {51, 50}};
    for (const auto& c : cases) {
        cv::Mat out;
        DetectionEngine::thresholdMask(ramp, out, c.low, c.high);
        for (int i = 0; i < 256; ++i)
            EXPECT_EQ(out.at<uchar>(0, i), (c.low <= i && i <= c.high) ? 255 : 0) << c.low << ".." << c.high << " at " << i;
    }
}

// The preview counts white numbers without the pass's limit of 99; the others sum the areas.
TEST_F(Pass, EditorPreviewCountsEveryWhiteNumber)
{
    cv::Mat frame = plain(0);
    int painted = 0;
    for (int y = 20; y < 220 && painted < 150; y += 8)
        for (int x = 20; x < 300 && painted < 150; x += 8, ++painted) frame(cv::Rect(x, y, 3, 3)).setTo(255);
    frame.copyTo(templ(1));
    params->minSpot = 1;
    addRect(1, FuncWhiteNumber, {10, 10, 300, 220}, 1, 128, 1000);
    addRect(1, FuncWhiteArea, {10, 10, 300, 220}, 1, 128, 1000);
    makeEngine();
    engine->detectSpots(1, 0);
    EXPECT_EQ(view->measuredValue[1][0], 150);
    engine->detectSpots(1, 1);
    EXPECT_EQ(view->measuredValue[1][1], 600);
}

// "Match brightness" scales the frame to the pass's first template also when the pass holds no
// defect or similarity ROI (it used to scale every frame to black: a white area reported 0).
TEST_F(Pass, MatchBrightnessAimsAtTheFirstTemplate)
{
    const cv::Mat good = plain(100, {{{60, 60, 30, 30}, 220}});
    good.copyTo(templ(1));
    params->matchBrightness = 1;
    addRect(1, FuncWhiteArea, {40, 40, 80, 80}, 1, 150, 100);
    makeEngine();
    cv::Mat darker;
    good.convertTo(darker, CV_8U, 0.6);  // blob 132: below the window until scaled back
    runPass(1, darker);
    EXPECT_EQ(view->measuredValue[1][0], 841);  // 29 x 29
    EXPECT_EQ(view->resultOk, 0);
}

TEST_F(Pass, WhiteNumberCountsAtMost99Blobs)
{
    // 150 white 3 x 3 blobs (contour area 4 each) on black.
    cv::Mat frame = plain(0);
    int painted = 0;
    for (int y = 20; y < 220 && painted < 150; y += 8)
        for (int x = 20; x < 300 && painted < 150; x += 8, ++painted) frame(cv::Rect(x, y, 3, 3)).setTo(255);
    struct Case {
        int limit;
        bool ng;
    } cases[] = {{120, false}, {98, true}, {99, false}};
    for (const Case& c : cases) {
        set.reset(new CammerSingleton(0));
        addRect(1, FuncWhiteNumber, {10, 10, 300, 220}, 1, 128, c.limit);
        makeEngine();
        reports().clear();
        runPass(1, frame);
        EXPECT_EQ(view->measuredValue[1][0], 99);
        EXPECT_EQ(view->alarmBoxes[1][0][0][0], 99);
        EXPECT_EQ(view->roiOk[1][0], c.ng ? 0 : 1) << c.limit;
        ASSERT_EQ(reports().size(), 1);
        EXPECT_EQ(lastReport().value, 600);  // the summed area of all 150
    }
    // A closing kernel from paramA joins neighbouring blobs; paramA 0 or less means 1.
    set.reset(new CammerSingleton(0));
    addRect(1, FuncWhiteNumber, {10, 10, 300, 220}, -3, 128, 1000);
    makeEngine();
    runPass(1, frame);
    EXPECT_EQ(view->measuredValue[1][0], 99);
}

TEST_F(Pass, Similarity)
{
    const cv::Mat part = testimg::texturedPart(kSize, {20, 20, 280, 200}, 12);
    part.copyTo(templ(1));
    const cv::Mat other = testimg::texturedPart(kSize, {20, 20, 280, 200}, 99);
    struct Case {
        bool trained;
        const cv::Mat* frame;
        int minScore;
        bool ng;
    } cases[] = {
        {true, &part, 80, false},
        {true, &other, 80, true},
        {false, &part, 1, true},   // never trained: score 0
        {false, &part, 0, false},
    };
    for (const Case& c : cases) {
        set.reset(new CammerSingleton(0));
        addRect(1, FuncSimilarity, {40, 40, 160, 120}, 3, c.minScore, 100);
        view->templateEnabled[1][0] = c.trained;
        makeEngine();
        reports().clear();
        runPass(1, *c.frame);
        if (!c.trained) {
            EXPECT_EQ(view->measuredValue[1][0], 0);
        }
        EXPECT_EQ(view->roiOk[1][0], c.ng ? 0 : 1) << c.trained << " " << c.minScore;
        ASSERT_EQ(reports().size(), 1);
        EXPECT_EQ(lastReport().lowLimit, c.minScore);
        EXPECT_EQ(lastReport().highLimit, -1);
    }
}

TEST_F(Pass, TemperatureOffsetsLimitsAndReadings)
{
    view->pluginId = QStringLiteral("simulateCamera_IID");
    int reported = 0;
    view->cameraQuery = [&reported](const QJsonObject& q) {
        EXPECT_EQ(q.value(QStringLiteral("detect")).toInt(), 1);
        return QVariant(reported);
    };
    struct Case {
        int reported;     // hundredths of a degree
        int offsetByte;   // bits 8..15 of paramA
        int low, high;    // paramB, paramC
        int value;
        int offset;
        bool ng;
    } cases[] = {
        {2534, 0, 20, 336, 2534, 0, false},        // 336 AND 255 = 80
        {8100, 0, 20, 336, 8100, 0, true},         // 81 > 80
        {8099, 0, 20, 336, 8099, 0, false},        // 80.99 reads as 80
        {2534, 155, 20, 336, -7566, -101, true},   // 155 is -101 degrees
        {2534, 100, 20, 336, 12534, 100, true},
        {1999, 0, 20, 336, 1999, 0, true},
    };
    const QString column = temperatureColumnName(1, 1);  // pass 1, ROI 1
    for (const Case& c : cases) {
        set.reset(new CammerSingleton(0));
        addRect(1, FuncWhiteArea, {100, 100, 20, 20}, 3, 150, 1000);
        addRect(1, FuncTemperature, {10, 10, 20, 20}, c.offsetByte << 8, c.low, c.high);
        makeEngine();
        reported = c.reported;
        clockMs += 1000;
        plain(0).copyTo(view->positionedFrame);
        const PassResult& r = engine->detectPass(1);
        EXPECT_EQ(view->measuredValue[1][1], c.value);
        EXPECT_EQ(engine->temperatureOffset, c.offset);
        EXPECT_EQ(view->roiOk[1][1], c.ng ? 0 : 1) << c.reported << " " << c.offsetByte;
        EXPECT_EQ(r.cameraIndex, 0);
        EXPECT_EQ(r.pass, 1);
        const QVector<DetectionReportRecord> records{{0, 1, 0, FuncWhiteArea, 0, 0, 1000, 1},
                                                     {0, 1, 1, FuncTemperature, c.value, c.low, c.high, c.ng ? 0 : 1}};
        EXPECT_EQ(r.reports, records);
        const QVector<TemperatureReading> readings{{1, column, clockMs, c.value / 100.0}};
        EXPECT_EQ(r.temperatures, readings);
    }

    // Another camera driver: the value is checked, no reading is taken.
    view->pluginId = QStringLiteral("MindVision_IID");
    reported = 3000;
    runPass(1, plain(0));
    EXPECT_EQ(view->measuredValue[1][1], 3000 + 100 * engine->temperatureOffset);
    EXPECT_EQ(engine->lastPass.reports.size(), 2);
    EXPECT_TRUE(engine->lastPass.temperatures.isEmpty());

    // A pass that cannot run leaves an empty result that says so.
    EXPECT_EQ(engine->detectPass(8).pass, -1);
    EXPECT_TRUE(engine->lastPass.reports.isEmpty());
}

TEST_F(Pass, RoiErrorsAreRecordedAndMakeThePassNg)
{
    struct Case {
        const char* name;
        int code;  // 0: no error
    } cases[] = {{"empty mask", -1}, {"untrained pass", -2}, {"outside the image", -3}, {"huge ring", 0}};
    for (const Case& c : cases) {
        set.reset(new CammerSingleton(0));
        records.clear();
        int pass = 1;
        if (c.code == -1) view->roiMasks[1][addRect(1, FuncWhiteArea, {10, 10, 20, 20})] = cv::Mat();
        if (c.code == -2) {
            pass = 0;  // passEnable[0] is 0: never trained
            addRect(0, FuncWhiteArea, {10, 10, 20, 20});
        }
        if (c.code == -3) addRect(1, FuncWhiteArea, {400, 300, 20, 20});
        if (c.code == 0) addRing(1, FuncWhiteArea, {300, 10}, 1000, 0, 3, 150, 10000000);  // far beyond the image
        makeEngine();
        reports().clear();
        view->measuredValue[pass][0] = 77;
        runPass(pass, plain(200));
        if (c.code == 0) {
            EXPECT_TRUE(records.isEmpty()) << c.name;
            EXPECT_EQ(reports().size(), 1);
            continue;
        }
        EXPECT_EQ(view->resultOk, 0) << c.name;
        EXPECT_EQ(view->roiOk[pass][0], 1) << c.name;
        EXPECT_EQ(view->measuredValue[pass][0], 77) << c.name;
        EXPECT_TRUE(reports().isEmpty()) << c.name;
        EXPECT_EQ(records, QStringList{QStringLiteral("REG RUN ERROR = 0, %1, %2").arg(pass).arg(c.code)}) << c.name;
    }
}

// Inputs that once threw out of the pass (and would have ended the station): each gives its ROI
// error and NG, with the operation record, and nothing throws.
TEST_F(Pass, FaultInputsGiveTheirErrorAndNg)
{
    struct Case {
        const char* name;
        int code;
    } cases[] = {{"empty frame buffers with positioning on", -3},
                 {"ROI mask of the right size with 3 channels", -1},
                 {"image grown after training, ROI beyond the old size", -2},
                 {"polygon of two vertices", -1},
                 {"polygon with every vertex on one line", -1}};
    const cv::Mat part = testimg::texturedPart(kSize, {20, 20, 280, 200}, 11);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set.reset(new CammerSingleton(0));
        records.clear();
        allocate(kSize.width, kSize.height);
        part.copyTo(templ(1));
        params->motionCorrection = -1;
        params->angleRange = 0;
        const std::string name = c.name;
        int roi = -1;
        if (name.rfind("empty", 0) == 0) {
            params->motionCorrection = 0;
            params->angleRange = 5;
            addRect(1, FuncPosition, {60, 50, 200, 140});
            roi = addRect(1, FuncDefect, {30, 30, 60, 60});
        } else if (name.rfind("ROI mask", 0) == 0) {
            roi = addRect(1, FuncDefect, {30, 30, 60, 60});
            view->roiMasks[1][roi] = cv::Mat(60, 60, CV_8UC3, cv::Scalar::all(255));
            view->roiEditMasks[1][roi] = view->roiMasks[1][roi];
        } else if (name.rfind("image grown", 0) == 0) {
            roi = addRect(1, FuncDefect, {400, 300, 60, 60});  // beyond 320 x 240: not trained
        } else {
            const bool two = name.find("two") != std::string::npos;
            const QPoint line[] = {{40, 40}, {80, 80}, {120, 120}};
            roi = set->roiCount[1]++;
            set->function[1][roi] = FuncDefect;
            set->shapeKind[1][roi] = ShapePolygon;
            set->paramC[1][roi] = 100;
            RoiPolygon& poly = set->polygons[1][roi];
            poly.init();
            poly.setPoints(two ? 2 : 3, line);
            poly.setScale(1.0f, 1.0f);
            poly.updateImagePoints();
            view->roiMasks[1][roi] = poly.mask();
            ASSERT_FALSE(view->roiMasks[1][roi].empty()) << "a mask, but without an inside";
        }
        EXPECT_NO_THROW(makeEngine());
        cv::Mat frame = part.clone();
        if (name.rfind("empty", 0) == 0) {
            frame.copyTo(newest());
            view->newestFrame.release();
            view->registeredFrame.release();
            view->positionedFrame.release();
        }
        if (name.rfind("image grown", 0) == 0) {
            view->allocate(2 * kSize.width, 2 * kSize.height, false, 1);
            frame = cv::Mat(2 * kSize.height, 2 * kSize.width, CV_8UC1, cv::Scalar(90));
        }
        if (!view->newestFrame.empty()) frame.copyTo(view->newestFrame);
        view->resultOk = 1;
        EXPECT_NO_THROW(engine->alignFrame(1));
        EXPECT_NO_THROW(engine->locateTarget());
        if (!view->positionedFrame.empty()) frame.copyTo(view->positionedFrame);
        EXPECT_NO_THROW(engine->detectPass(1));
        EXPECT_EQ(view->resultOk, 0);
        EXPECT_TRUE(reports().isEmpty());
        EXPECT_EQ(records, QStringList{QStringLiteral("REG RUN ERROR = 0, 1, %1").arg(c.code)});
        EXPECT_NO_THROW(engine->detectSpots(1, roi));
    }
}

TEST_F(Pass, OkIsCarriedOverAfterAnNg)
{
    addRect(1, FuncWhiteArea, {10, 10, 50, 50}, 3, 150, 10);   // NG: 400 > 10
    addRect(1, FuncWhiteArea, {100, 10, 50, 50}, 3, 150, 10);  // nothing white: OK
    addRect(1, FuncIgnore, {200, 10, 50, 50});
    addRect(1, FuncPosition, {200, 100, 50, 50});
    makeEngine();
    const cv::Mat frame = plain(0, {{{20, 20, 21, 21}, 255}});
    runPass(1, frame);
    EXPECT_EQ(view->resultOk, 0);
    EXPECT_EQ(view->roiOk[1][0], 0);
    EXPECT_EQ(view->roiOk[1][1], 1);
    ASSERT_EQ(reports().size(), 2);  // ignore and positioning ROIs report nothing
    EXPECT_EQ(reports()[0].ok, 0);
    EXPECT_EQ(reports()[1].ok, 0);  // its own rule holds, but the pass is NG already
    const DetectionReportRecord& r = reports()[1];
    EXPECT_EQ(r.cameraIndex, 0);
    EXPECT_EQ(r.pass, 1);
    EXPECT_EQ(r.roiIndex, 1);
    EXPECT_EQ(r.function, FuncWhiteArea);
}

TEST_F(Pass, ColourFramesAreJudgedOnGreyOrHue)
{
    struct Case {
        int grayChannel;
        cv::Scalar square;  // bytes red, green, blue, 0
        int value;
    } cases[] = {
        {1, {255, 255, 255, 0}, 400},  // grey 254
        {1, {0, 0, 255, 0}, 0},        // grey 29
        {0, {0, 0, 255, 0}, 400},      // hue 170
        {0, {255, 0, 0, 0}, 0},        // hue 0
    };
    for (const Case& c : cases) {
        allocate(kSize.width, kSize.height, true);
        set.reset(new CammerSingleton(0));
        addRect(1, FuncWhiteArea, {10, 10, 100, 100}, 3, 150, 1000);
        params->grayChannel = c.grayChannel;
        makeEngine();
        cv::Mat frame(kSize, CV_8UC4, cv::Scalar::all(0));
        frame(cv::Rect(30, 30, 21, 21)).setTo(c.square);
        runPass(1, frame);
        EXPECT_EQ(view->measuredValue[1][0], c.value) << c.grayChannel << " " << c.square[0];
        view->greyWorkBuffer.release();  // a view that has none: one is made, nothing is written astray
        runPass(1, frame);
        EXPECT_EQ(view->measuredValue[1][0], c.value) << c.grayChannel << " " << c.square[0];
    }
}

TEST_F(Pass, EditorPreview)
{
    plain(100, {{{30, 30, 21, 21}, 35}}).copyTo(templ(1));
    addRect(1, FuncSpot, {20, 20, 100, 100}, (50 << 8) | 20, 0, 1000);
    addRect(1, FuncDefect, {20, 20, 100, 100});
    int repaints = 0;
    view->repaint = [&repaints] { ++repaints; };
    makeEngine();
    engine->detectSpots(1, 0);
    EXPECT_EQ(view->measuredValue[1][0], 400);
    EXPECT_EQ(view->previewShown, 1);
    EXPECT_EQ(view->defectOverlay.at<uchar>(40, 40), 255);
    EXPECT_EQ(repaints, 1);
    view->previewShown = 0;
    engine->detectSpots(1, 1);  // a defect ROI only repaints
    EXPECT_EQ(repaints, 2);
    EXPECT_EQ(view->previewShown, 0);
    EXPECT_EQ(cv::countNonZero(view->defectOverlay), 0);
    engine->detectSpots(1, 7);  // beyond the count
    EXPECT_EQ(repaints, 2);
}

} // namespace
