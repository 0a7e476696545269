// GUI-thread time of one run tick's painting: 8 camera views of 1920x1080 grey frames, each with a
// new frame (converted once), 10 ROIs with labels and the status texts, laid out as the grid of a
// 1920x1080 screen, each painted as the view paints its own area: into an image of its cell, or
// (clip 1) into one screen image through a clip rectangle, as a widget paints into the window.
// The NG-alarm variant adds the blink overlay and the alarm boxes; every view blinks, so each tick
// paints the other phase. Goal: under 20 ms a tick.
#include "app/languagetable.h"
#include "view/roiedit.h"
#include "app/stationport.h"
#include "app/systemparams.h"
#include "inspection/cammersingleton.h"
#include "view/cammerviewdata.h"
#include "view/viewglobals.h"
#include "view/viewpaint.h"

#include <QApplication>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

constexpr int kW = 1920, kH = 1080, kViews = 8;

struct View {
    std::unique_ptr<CammerSingleton> set{new CammerSingleton(0)};
    CammerViewData data;
    std::vector<unsigned char> frame, scratch, ignore;
    QImage rgb{kW, kH, QImage::Format_RGB32};
    ViewPicture picture;
    const unsigned char* masks[8] = {};
};

void BM_PaintEightViews(benchmark::State& state)
{
    int argc = 1;
    char name[] = "bench";
    char* argv[] = {name, nullptr};
    static QApplication* app = QApplication::instance() ? nullptr : new QApplication(argc, argv);
    (void)app;
    fillLanguageTable();
    languageIndex = kLangEnglish;
    roiEditState().pageSource = 1;
    const bool alarm = state.range(0) != 0;
    SystemParams params;
    params.maxArea = 500;
    std::vector<std::unique_ptr<View>> views;
    const int cellW = kW / 4, cellH = kH / 2;
    for (int v = 0; v < kViews; ++v) {
        auto view = std::make_unique<View>();
        view->data.allocate(16, 16, false, 1);  // the painting reads only the result fields
        view->frame.resize(std::size_t(kW) * kH);
        for (std::size_t i = 0; i < view->frame.size(); ++i) view->frame[i] = (i * 7 + v * 13) & 255;
        view->scratch.assign(view->frame.size(), 0);
        view->ignore.assign(view->frame.size(), 0);
        for (std::size_t i = 0; i < view->frame.size(); i += 5) view->scratch[i] = view->ignore[i] = 1;
        view->masks[0] = view->ignore.data();
        CammerSingleton& s = *view->set;
        for (int r = 0; r < 10; ++r) {
            RoiRect& rect = s.rects[0][r];
            rect.init();
            rect.imageRect = QRect(100 + 170 * r, 100 + 80 * r, 150, 120);
            rect.displayRect = rect.imageRect;
            s.shapeKind[0][r] = ShapeRect;
            s.function[0][r] = FuncDefect;
            view->data.roiOk[0][r] = r % 3 != 0;
            view->data.alarmBoxes[0][r][0][0] = 3;
            for (int k = 1; k <= 3; ++k) {
                int* b = view->data.alarmBoxes[0][r][k];
                b[0] = rect.imageRect.x() + 10 * k;
                b[1] = rect.imageRect.y() + 10 * k;
                b[2] = b[0] + 20;
                b[3] = b[1] + 20;
            }
        }
        s.roiCount[0] = 10;
        view->data.resultOk = alarm ? 0 : 1;
        views.push_back(std::move(view));
    }
    const bool clip = state.range(2) != 0;
    std::vector<QImage> cells(kViews, QImage(cellW, cellH, QImage::Format_RGB32));
    QImage screen(kW, kH, QImage::Format_RGB32);
    int tick = 0;
    for (auto _ : state) {
        ++tick;
        for (int v = 0; v < kViews; ++v) {
            QPainter painter(clip ? &screen : &cells[std::size_t(v)]);
            if (clip) {
                painter.translate((v % 4) * cellW, (v / 4) * cellH);
                painter.setClipRect(0, 0, cellW, cellH);
            }
            View& view = *views[std::size_t(v)];
            ViewPaintInput in;
            in.widgetSize = QSize(cellW, cellH);
            in.cameraIndex = v;
            in.data = &view.data;
            in.roiSet = view.set.get();
            in.params = &params;
            in.imageWidth = kW;
            in.imageHeight = kH;
            in.displayFrame = view.frame.data();
            in.overlayImage = &view.rgb;
            in.picture = &view.picture;
            in.convertFrame = state.range(1) != 0;  // a new frame this tick
            in.scratchBuffer = view.scratch.data();
            in.ignoreMasks = view.masks;
            in.viewScaleX = float(cellW) / kW;
            in.viewScaleY = float(cellH) / kH;
            in.screenFractionX = in.viewScaleX;
            in.screenFractionY = in.viewScaleY;
            in.blinkOn = (v + tick) % 2;
            in.window.runState = alarm ? RunState::Stopped : RunState::Detecting;
            in.window.screenMode = alarm ? ScreenMode::AlarmStop : ScreenMode::ResultShown;
            in.window.cyclePhase = 2;
            in.window.cameraCount = kViews;
            // The cycle's verdict: in the alarm every view NG on the ROIs its pass judged NG.
            for (int c = 0; c < 8; ++c) {
                in.window.verdict[c] = alarm ? CameraVerdict::Ng : CameraVerdict::Ok;
                in.window.roiNg[c] = 0;
                for (int r = 0; r < 10; ++r)
                    if (alarm && !view.data.roiOk[0][r]) in.window.roiNg[c] |= quint64(1) << r;
            }
            paintCameraView(painter, in);
        }
        benchmark::DoNotOptimize(cells[0].constBits());
    }
}

} // namespace

BENCHMARK(BM_PaintEightViews)->ArgsProduct({{0, 1}, {0, 1}, {0, 1}})->ArgNames({"alarm", "newframe", "clip"})->Unit(benchmark::kMillisecond)->UseRealTime()
    ->Repetitions(5)->ReportAggregatesOnly(true);
