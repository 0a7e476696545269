#pragma once
// A camera view, its ROI set and the settings record for detection tests: ROIs are placed in
// image pixels (display scale 1), frames and templates are plain grey images.
#include "tests/support/fakestationport.h"
#include "app/systemparams.h"
#include "inspection/cammersingleton.h"
#include "inspection/detectionengine.h"
#include "inspection/stationhooks.h"
#include "platform/tavv.h"
#include "view/cammerviewdata.h"

#include <QStringList>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <memory>

class EngineFixture : public testing::Test {
protected:
    void SetUp() override
    {
        params = std::make_unique<SystemParams>();
        params->passEnable[0] = 0;
        params->passEnable[1] = 1;
        params->templateCount = 1;
        params->filterSize = 3;
        params->maxArea = 100;
        params->minSpot = 1;
        params->motionCorrection = -1;
        params->displayAllParameters = 1;
        systemParams = params.get();
        gShowW = 4000;  // ROIs are placed in image pixels; the screen must not clamp them
        gShowH = 4000;
        window.judgePass(1);
        view = std::make_unique<CammerViewData>();
        set.reset(new CammerSingleton(0));
    }
    void TearDown() override
    {
        resetStationHooks();
        systemParams = nullptr;
    }

    void allocate(int w, int h, bool colour = false, int templateSlots = 1)
    {
        view->allocate(w, h, colour, templateSlots);
        view->passTemplateCount[0] = view->passTemplateCount[1] = 1;
        view->templateEnabled[0][0] = view->templateEnabled[1][0] = 1;
    }
    // The grey template `slot` of `pass` (one byte a pixel).
    cv::Mat templ(int pass, int slot = 0) { return view->templateImages[pass][size_t(slot)]; }
    cv::Mat newest() { return view->newestFrame; }
    cv::Mat positioned() { return view->positionedFrame; }

    int addRect(int pass, int function, cv::Rect r, int a = 3, int b = 25, int c = 100)
    {
        const int i = set->roiCount[pass]++;
        set->function[pass][i] = function;
        set->shapeKind[pass][i] = ShapeRect;
        set->paramA[pass][i] = a;
        set->paramB[pass][i] = b;
        set->paramC[pass][i] = c;
        RoiRect& rect = set->rects[pass][i];
        rect.init();
        rect.displayRect = QRect(r.x, r.y, r.width, r.height);
        rect.updateImageRect();
        view->roiMasks[pass][i] = rect.mask();
        view->roiEditMasks[pass][i] = rect.mask();
        return i;
    }
    int addRing(int pass, int function, cv::Point centre, int radius, int inner = 0, int a = 3, int b = 25, int c = 100)
    {
        const int i = set->roiCount[pass]++;
        set->function[pass][i] = function;
        set->shapeKind[pass][i] = ShapeRing;
        set->paramA[pass][i] = a;
        set->paramB[pass][i] = b;
        set->paramC[pass][i] = c;
        RoiCircle& ring = set->rings[pass][i];
        ring.init();
        ring.centerX = centre.x;
        ring.centerY = centre.y;
        ring.radius = radius;
        ring.innerRadius = inner;
        ring.updateBounds();
        ring.updateImageGeometry();
        view->roiMasks[pass][i] = ring.mask();
        view->roiEditMasks[pass][i] = ring.mask();
        return i;
    }
    void makeEngine()
    {
        engine = std::make_unique<DetectionEngine>(set.get(), view.get());
        engine->clock = [this] { return clockMs; };
    }
    // Frame into the positioned buffer and the pass run on it.
    void runPass(int pass, const cv::Mat& frame)
    {
        frame.copyTo(view->positionedFrame);
        engine->detectPass(pass);
    }
    // The records of the last pass (none before the first engine).
    QVector<DetectionReportRecord>& reports()
    {
        static QVector<DetectionReportRecord> none;
        none.clear();
        return engine ? engine->lastPass.reports : none;
    }

    std::unique_ptr<SystemParams> params;
    std::unique_ptr<CammerViewData> view;
    std::unique_ptr<CammerSingleton> set;
    std::unique_ptr<DetectionEngine> engine;
    FakeStationPort window;
    QStringList& records = window.records;
    qint64 clockMs = 1700000000000;  // the engine's clock
};
