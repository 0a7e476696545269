// One detection pass of a 1280 x 1024 grey frame with 50 ROIs of mixed functions (no
// registration, no positioning), and registration alone. Goals: the pass under 10 ms on one core
// (8 cameras in the 100 ms run tick), registration under 150 ms.
#include "app/systemparams.h"
#include "inspection/cammersingleton.h"
#include "inspection/detectionengine.h"
#include "platform/tavv.h"
#include "inspection/stationhooks.h"
#include "tests/support/fakestationport.h"
#include "tests/support/partimage.h"
#include "tools/scenes/mouldscene.h"
#include "view/cammerviewdata.h"

#include <benchmark/benchmark.h>
#include <opencv2/core/utility.hpp>

#include <memory>

namespace {

const cv::Size kSize(1280, 1024);

struct Station {
    SystemParams params;
    std::unique_ptr<CammerViewData> view = std::make_unique<CammerViewData>();
    std::unique_ptr<CammerSingleton> set{new CammerSingleton(0)};
    std::unique_ptr<DetectionEngine> engine;
    cv::Mat part;

    explicit Station(bool registration)
    {
        cv::setNumThreads(1);  // one core, as each camera gets in the run tick
        params.passEnable[1] = 1;
        params.templateCount = 1;
        params.filterSize = 3;
        params.maxArea = 100;
        params.minSpot = 3;
        params.motionCorrection = -1;
        params.angleCorrection = registration ? 1 : 0;
        systemParams = &params;
        gShowW = gShowH = 4000;
        view->allocate(kSize.width, kSize.height, false, 1);
        view->passTemplateCount[1] = 1;
        view->templateEnabled[1][0] = 1;
        part = testimg::texturedPart(kSize, {40, 40, 1200, 944}, 17);
        part.copyTo(view->templateImages[1][0]);
        // 50 ROIs of 90 x 90 on a grid: 20 defect, 10 spot, 5 black area, 5 white area,
        // 5 white number, 5 similarity.
        const int functions[] = {FuncDefect, FuncSpot, FuncBlackArea, FuncWhiteArea, FuncWhiteNumber, FuncSimilarity};
        const int counts[] = {20, 10, 5, 5, 5, 5};
        int i = 0;
        for (int f = 0; f < 6; ++f) {
            for (int n = 0; n < counts[f]; ++n, ++i) {
                set->function[1][i] = functions[f];
                set->shapeKind[1][i] = ShapeRect;
                set->paramA[1][i] = functions[f] == FuncSpot ? (90 << 8) | 20 : 3;
                set->paramB[1][i] = functions[f] == FuncSimilarity ? 60 : 120;
                set->paramC[1][i] = 500;
                RoiRect& r = set->rects[1][i];
                r.init();
                r.displayRect = QRect(60 + (i % 10) * 120, 60 + (i / 10) * 180, 90, 90);
                r.updateImageRect();
                view->roiMasks[1][i] = r.mask();
            }
        }
        set->roiCount[1] = 50;
        engine = std::make_unique<DetectionEngine>(set.get(), view.get());
    }
    ~Station() { systemParams = nullptr; }
};

void BM_DetectPass50Rois(benchmark::State& state)
{
    Station s(false);
    cv::Mat frame = testimg::withNoise(s.part, 3.0, 5);
    cv::circle(frame, {300, 300}, 12, cv::Scalar(255), cv::FILLED);
    frame.copyTo(s.view->positionedFrame);
    for (auto _ : state) {
        s.engine->detectPass(1);
        benchmark::DoNotOptimize(s.view->resultOk);
    }
}
BENCHMARK(BM_DetectPass50Rois)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_Registration(benchmark::State& state)
{
    Station s(true);
    const cv::Mat frame = testimg::turnedAndMoved(s.part, cv::Point2f(640, 512), 5.0, cv::Point(12, -7));
    frame.copyTo(s.view->newestFrame);
    for (auto _ : state) {
        s.engine->alignFrame(1);
        benchmark::DoNotOptimize(s.view->registeredFrame.data);
    }
    // How well the last run registered: mean absolute difference to the template inside the part.
    cv::Mat d;
    const cv::Rect inside(200, 200, 880, 624);
    cv::absdiff(s.view->registeredFrame(inside), s.part(inside), d);
    state.counters["mean_abs_diff"] = cv::mean(d)[0];
}
BENCHMARK(BM_Registration)->Unit(benchmark::kMillisecond)->Iterations(10);

// Positioning of one frame: a 500 x 420 positioning ROI, model level 3, angle range +-5 degrees,
// a search margin of 40 px; the part shifted and turned by 2 degrees. Goal: 10 ms on one core.
void BM_LocateTarget(benchmark::State& state)
{
    cv::setNumThreads(1);
    SystemParams params;
    params.passEnable[1] = 1;
    params.templateCount = 1;
    params.motionCorrection = 0;
    params.angleRange = int(state.range(0));
    params.searchOffset = 40;
    systemParams = &params;
    gShowW = gShowH = 4000;
    FakeStationPort port;
    port.judgePass(1);
    auto view = std::make_unique<CammerViewData>();
    std::unique_ptr<CammerSingleton> set(new CammerSingleton(0));
    view->allocate(kSize.width, kSize.height, false, 1);
    view->passTemplateCount[1] = 1;
    view->templateEnabled[1][0] = 1;
    const cv::Mat face = mouldscene::face(kSize, mouldscene::kFine, 3);
    mouldscene::shoot(face, {640, 512}, mouldscene::Shot{}, 4).copyTo(view->templateImages[1][0]);
    set->function[1][0] = FuncPosition;
    set->shapeKind[1][0] = ShapeRect;
    set->paramA[1][0] = 3;
    RoiRect& r = set->rects[1][0];
    r.init();
    r.displayRect = QRect(390, 302, 500, 420);
    r.updateImageRect();
    view->roiMasks[1][0] = r.mask();
    set->roiCount[1] = 1;
    DetectionEngine engine(set.get(), view.get());
    mouldscene::Shot shot;
    shot.shift = {3.4f, -2.6f};
    shot.angle = 2.0;
    mouldscene::shoot(face, {640, 512}, shot, 5).copyTo(view->registeredFrame);
    for (auto _ : state) {
        engine.locateTarget();
        benchmark::DoNotOptimize(view->positionedFrame.data);
    }
    // How well it positioned: mean absolute difference to the template inside the model.
    cv::Mat d;
    const cv::Rect inside(440, 352, 400, 320);
    cv::absdiff(view->positionedFrame(inside), view->templateImages[1][0](inside), d);
    state.counters["mean_abs_diff"] = cv::mean(d)[0];
    resetStationHooks();
    systemParams = nullptr;
}
BENCHMARK(BM_LocateTarget)->Arg(5)->Arg(10)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// 50 similarity ROIs of 150 x 150 in one pass. Goal: 10 ms on one core.
void BM_DetectPass50SimilarityRois(benchmark::State& state)
{
    Station s(false);
    for (int i = 0; i < 50; ++i) {
        s.set->function[1][i] = FuncSimilarity;
        RoiRect& r = s.set->rects[1][i];
        r.displayRect = QRect(60 + (i % 10) * 115, 60 + (i / 10) * 180, 150, 150);
        r.updateImageRect();
        s.view->roiMasks[1][i] = r.mask();
    }
    s.engine->trainTemplates(1);
    cv::Mat frame = testimg::withNoise(s.part, 3.0, 5);
    frame.copyTo(s.view->positionedFrame);
    for (auto _ : state) {
        s.engine->detectPass(1);
        benchmark::DoNotOptimize(s.view->resultOk);
    }
}
BENCHMARK(BM_DetectPass50SimilarityRois)->Unit(benchmark::kMillisecond)->MinTime(1.0);

} // namespace
