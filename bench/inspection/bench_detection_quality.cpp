// Detection quality on a textured mould face with the shipped ROI defaults (filter 3,
// sensitivity 25, area 100): how many stuck parts a pass catches and how many good frames it
// judges NG, with and without positioning, for two roughnesses of the eroded surface.
//
// Good frames: the face shot again with brightness drift of up to +-20 levels, camera noise, and
// (with positioning) shifts of up to 4 px and turns of 1..3 degrees. Stuck parts: 10, 15 and 20 px
// pieces 25..60 levels brighter or darker than the surface they cover, anywhere inside a defect
// ROI. Then a few frames that cannot be judged (lamp off, over-exposed, uniform, fogged lens,
// 70 levels brighter), which must all be NG.
//
// Usage: bench_detection_quality [trials per cell, default 25] [good frames per row, default 200]
//                                [sensitivity, default 25 as shipped]
#include "app/systemparams.h"
#include "inspection/cammersingleton.h"
#include "inspection/detectionengine.h"
#include "inspection/stationhooks.h"
#include "platform/tavv.h"
#include "tools/scenes/mouldscene.h"
#include "view/cammerviewdata.h"

#include <opencv2/core/utility.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

const cv::Size kSize(1024, 768);
const cv::Point2f kCentre(512, 384);
const int kPass = 1;
// Defect ROIs over the eroded surface and the machined features; the positioning ROI in the middle.
const cv::Rect kDefectRois[] = {{60, 60, 220, 200}, {700, 80, 240, 200}, {90, 480, 260, 220}, {640, 470, 300, 220}};
const cv::Rect kPositioning(262, 174, 500, 420);

struct Bench {
    SystemParams params;
    std::unique_ptr<CammerViewData> view = std::make_unique<CammerViewData>();
    std::unique_ptr<CammerSingleton> set{new CammerSingleton(0)};
    std::unique_ptr<DetectionEngine> engine;
    cv::Mat faceF;
    bool positioning;
    int records = 0;

    int sensitivity;

    Bench(const mouldscene::Roughness& r, bool withPositioning, unsigned seed, int sens)
        : positioning(withPositioning), sensitivity(sens)
    {
        // The shipped defaults, as the station loads them from a fresh parameter database.
        params.passEnable[kPass] = 1;
        params.templateCount = 1;
        params.filterSize = 3;
        params.maxArea = 100;
        params.minSpot = 3;
        params.searchOffset = 40;
        params.motionCorrection = withPositioning ? 0 : -1;
        params.angleRange = withPositioning ? 5 : 0;
        systemParams = &params;
        gShowW = gShowH = 4000;
        stationHooks().currentPass = [] { return kPass; };
        stationHooks().insertRecord = [this](const QString&) { ++records; };
        view->allocate(kSize.width, kSize.height, false, 1);
        view->passTemplateCount[kPass] = 1;
        view->templateEnabled[kPass][0] = 1;
        faceF = mouldscene::face(kSize, r, seed);
        mouldscene::shoot(faceF, kCentre, mouldscene::Shot{}, seed + 1).copyTo(view->templateImages[kPass][0]);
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
};

} // namespace

int main(int argc, char** argv)
{
    cv::setNumThreads(1);
    const int trials = argc > 1 ? std::max(1, std::atoi(argv[1])) : 25;
    const int goodFrames = argc > 2 ? std::max(1, std::atoi(argv[2])) : 200;
    const int sensitivity = argc > 3 ? std::clamp(std::atoi(argv[3]), 1, 255) : 25;
    const int sizes[] = {10, 15, 20};
    const int contrasts[] = {25, 30, 40, 60};
    const auto started = std::chrono::steady_clock::now();

    std::printf("Detection quality, shipped defaults (filter 3, sensitivity %d, area 100), %d parts per cell "
                "(half brighter, half darker), %d good frames per row\n\n",
                sensitivity, trials, goodFrames);
    std::printf("%-7s %-11s %-8s", "surface", "positioning", "false NG");
    for (int c : contrasts)
        for (int s : sizes)
            std::printf(" %3d/%2dpx", c, s);
    std::printf("\n");
    int unjudgedOk = 0;
    for (const mouldscene::Roughness* r : {&mouldscene::kFine, &mouldscene::kCoarse}) {
        for (bool pos : {false, true}) {
            Bench b(*r, pos, 7u + (r == &mouldscene::kCoarse ? 100u : 0u), sensitivity);
            cv::RNG rng(1234);
            int falseNg = 0;
            for (int g = 0; g < goodFrames; ++g)
                falseNg += b.judge(mouldscene::shoot(b.faceF, kCentre, b.shot(rng), 1000u + unsigned(g)));
            std::printf("%-7s %-11s %3d/%-4d", r->name, pos ? "on" : "off", falseNg, goodFrames);
            for (int c : contrasts)
                for (int s : sizes) {
                    int caught = 0;
                    for (int t = 0; t < trials; ++t) {
                        cv::Mat f = b.faceF.clone();
                        const cv::Rect roi = kDefectRois[rng.uniform(0, 4)];
                        const int m = s / 2 + 3;
                        const cv::Point at(rng.uniform(roi.x + m, roi.x + roi.width - m),
                                           rng.uniform(roi.y + m, roi.y + roi.height - m));
                        mouldscene::stuckPart(f, at, s, (t % 2) ? c : -c, rng);
                        caught += b.judge(mouldscene::shoot(f, kCentre, b.shot(rng), 5000u + unsigned(t)));
                    }
                    std::printf(" %7.0f%%", 100.0 * caught / trials);
                }
            std::printf("\n");
            std::fflush(stdout);

            // Frames that cannot be judged.
            cv::Mat good = mouldscene::shoot(b.faceF, kCentre, mouldscene::Shot{}, 99);
            cv::Mat fogged;
            cv::GaussianBlur(good, fogged, cv::Size(0, 0), 3.0);
            const struct {
                const char* name;
                cv::Mat frame;
            } bad[] = {
                {"lamp off", cv::Mat::zeros(kSize, CV_8U)},
                {"white", cv::Mat(kSize, CV_8U, cv::Scalar(255))},
                {"uniform grey", cv::Mat(kSize, CV_8U, cv::Scalar(128))},
                {"fogged lens", fogged},
                {"70 brighter", good + cv::Scalar(70)},
            };
            std::printf("        cannot be judged:");
            for (const auto& x : bad) {
                const bool ng = b.judge(x.frame);
                unjudgedOk += !ng;
                std::printf("  %s %s", x.name, ng ? "NG" : "OK(!)");
            }
            std::printf("\n");
        }
    }
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("\n%d frame(s) that cannot be judged passed as OK; %.1f s\n", unjudgedOk, secs);
    return 0;
}
