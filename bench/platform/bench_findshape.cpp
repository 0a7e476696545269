// Positioning cost on a full camera frame: FindShape against the plain alternative of correlating
// the model turned to every whole degree of the same range (cv::matchTemplate per degree).
// Same frame, same model, same range; the counters give each method's pose error.
#include "platform/tavv.h"
#include "tests/support/partimage.h"
#include "tools/scenes/mouldscene.h"

#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>

#include <cmath>

namespace {

const cv::Size kFrame(1280, 1024);
const cv::Rect kModel(540, 412, 200, 200);
const cv::Point kShift(7, -4);
const double kTurn = 3.0; // degrees, OpenCV sense
const int kRange = 10;

struct Scene {
    cv::Mat tpl, frame;
    int cx = kModel.x + kModel.width / 2, cy = kModel.y + kModel.height / 2;
    Scene()
    {
        tpl = testimg::texturedPart(kFrame, kModel, 42);
        frame = testimg::withNoise(
            testimg::turnedAndMoved(tpl, cv::Point2f(float(cx), float(cy)), kTurn, kShift), 4.0, 43);
    }
};

const Scene& scene()
{
    static Scene s;
    return s;
}

void setErrors(benchmark::State& state, int dx, int dy, double angle)
{
    state.counters["pos_err_px"] = std::hypot(dx + kShift.x, dy + kShift.y);
    state.counters["angle_err_deg"] = std::fabs(angle + kTurn);
}

// Argument: the model level (5 = the station's default model, 3 = a new positioning ROI's).
void BM_FindShape(benchmark::State& state)
{
    const Scene& s = scene();
    FindShape model;
    model.CreateShape(s.tpl(kModel), 0.0, 0, kRange, s.cx, s.cy, false, 255,
                      cv::Mat(kModel.size(), CV_8U, cv::Scalar(255)), int(state.range(0)), 0);
    cv::Mat frame = s.frame.clone(); // search rectangle = the whole frame, at (0, 0)
    int x = 0, y = 0;
    double score = 0, angle = 0;
    for (auto _ : state) {
        const bool found = model.Find(frame, 0, &x, &y, &score, &angle);
        benchmark::DoNotOptimize(found);
    }
    setErrors(state, x, y, angle);
    state.counters["score"] = score;
}

void BM_MatchTemplatePerDegree(benchmark::State& state)
{
    const Scene& s = scene();
    // Model turned about its centre to each whole degree, cut from the turned template so that
    // no empty corners enter the correlation.
    std::vector<cv::Mat> turned;
    for (int a = -kRange; a <= kRange; ++a) {
        cv::Mat t = testimg::turnedAndMoved(s.tpl, cv::Point2f(float(s.cx), float(s.cy)), a, cv::Point(0, 0));
        turned.push_back(t(kModel).clone());
    }
    int dx = 0, dy = 0;
    double angle = 0;
    for (auto _ : state) {
        double best = -2;
        for (int i = 0; i < int(turned.size()); ++i) {
            cv::Mat r;
            cv::matchTemplate(s.frame, turned[size_t(i)], r, cv::TM_CCOEFF_NORMED);
            double mx;
            cv::Point at;
            cv::minMaxLoc(r, nullptr, &mx, nullptr, &at);
            if (mx > best) {
                best = mx;
                dx = kModel.x - at.x;
                dy = kModel.y - at.y;
                angle = -(i - kRange); // the model turned by a fits: the correction turns by -a
            }
        }
        benchmark::DoNotOptimize(best);
    }
    setErrors(state, dx, dy, angle);
}

// The model the station makes when a pass has no positioning ROI: the middle of the frame from a
// quarter in to the right and bottom edges, level 5, searched over the whole frame. Argument: the
// angle range (0 when the angle setting is off).
void BM_FindShapeDefaultModel(benchmark::State& state)
{
    const cv::Rect part(420, 330, 600, 480);
    const cv::Rect model(kFrame.width / 4, kFrame.height / 4, 3 * kFrame.width / 4, 3 * kFrame.height / 4);
    const int cx = model.x + model.width / 2, cy = model.y + model.height / 2;
    const cv::Mat tpl = testimg::texturedPart(kFrame, part, 44);
    const double turnDeg = state.range(0) > 0 ? kTurn : 0.0;
    cv::Mat frame = testimg::withNoise(
        testimg::turnedAndMoved(tpl, cv::Point2f(float(cx), float(cy)), turnDeg, kShift), 4.0, 45);
    FindShape fs;
    fs.CreateShape(tpl(model), 0.0, 0, int(state.range(0)), cx, cy, false, 255,
                   cv::Mat(model.size(), CV_8U, cv::Scalar(255)), 5, 0);
    int x = 0, y = 0;
    double score = 0, angle = 0;
    for (auto _ : state) {
        const bool found = fs.Find(frame, 0, &x, &y, &score, &angle);
        benchmark::DoNotOptimize(found);
    }
    state.counters["pos_err_px"] = std::hypot(x + kShift.x, y + kShift.y);
    state.counters["angle_err_deg"] = std::fabs(angle + turnDeg);
}

// Repeated structure: a pin header of 8 x 3 identical features, model = the whole header, level 3,
// +-5 degrees, 40 px search margin; 40 shifted and turned frames per iteration. The counter gives
// the share of searches that found the true pose.
void BM_FindShapePeriodic(benchmark::State& state)
{
    const cv::Size size(420, 320);
    const cv::Mat faceF = mouldscene::periodicFace(size, cv::Rect(90, 100, 240, 90), 30, 3);
    const cv::Point2f centre(210, 160);
    const cv::Mat tpl = mouldscene::shoot(faceF, centre, mouldscene::Shot{}, 1);
    const cv::Rect model(70, 80, 280, 130);
    const cv::Rect search(model.x - 40, model.y - 40, model.width + 80, model.height + 80);
    FindShape fs;
    fs.CreateShape(tpl(model), 0.0, 0, 5, model.x + model.width / 2, model.y + model.height / 2, false, 255, cv::Mat(), 3, 0);
    cv::RNG rng(17);
    std::vector<cv::Mat> crops;
    std::vector<mouldscene::Shot> shots;
    for (int i = 0; i < 40; ++i) {
        shots.push_back(mouldscene::randomShot(rng, 12.0, 0.5, 4.0, 15.0));
        crops.push_back(mouldscene::shoot(faceF, centre, shots.back(), 100 + unsigned(i))(search).clone());
    }
    int right = 0, total = 0;
    for (auto _ : state) {
        for (size_t i = 0; i < crops.size(); ++i) {
            int x = 0, y = 0;
            double score = 0, angle = 0;
            const bool found = fs.Find(crops[i], 0, &x, &y, &score, &angle);
            right += found && std::hypot(x - search.x + shots[i].shift.x, y - search.y + shots[i].shift.y) < 2.0;
            ++total;
        }
    }
    state.counters["true_pose_share"] = double(right) / std::max(total, 1);
}

} // namespace

BENCHMARK(BM_FindShapePeriodic)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_FindShapeDefaultModel)->Arg(0)->Arg(10)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_FindShape)->Arg(5)->Arg(3)->Arg(1)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_MatchTemplatePerDegree)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
