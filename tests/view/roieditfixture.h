/*
 * The fixture opens one scripted camera view and lets tests place ROIs straight into its editing
 * set, without mouse input. Each put helper fills the shape in display coordinates, derives the
 * image coordinates from the view's scale, then records kind, function and mask and raises the
 * pass's count. SetUp has to run first, since the helpers use the view and set it stores.
 */
#pragma once
// A camera view of 512 x 384 pixels on a 1024 x 768 screen (two display pixels per image pixel),
// with the station's message and question boxes answered by a scripted operator, and helpers
// that put rectangles, circles and polygons into the editor's set as the loader would.
#include "inspection/cammersingleton.h"
#include "tests/support/scripteddialogs.h"
#include "tests/view/viewfixture.h"
#include "view/roiedit.h"
#include "widgets/messageboxes.h"

#include <vector>

class RoiEditFixture : public ViewFixture {
protected:
    void SetUp() override
    {
        ViewFixture::SetUp();
        resetRoiEdit();
        useCamera(512, 384);
        // The unique_ptr owns the box, while chooseBox is a plain pointer to the same object;
        // warnBox below is handled alike.
        question.reset(chooseBox = new ChooseBox(nullptr, 750, 370));
        message.reset(warnBox = new WarnBox(nullptr));
        roiEditState().pageSource = 0;
        view = makeView(0);
        ASSERT_TRUE(view->isOpened());
        ASSERT_FLOAT_EQ(view->fullScaleX, 2.0f);
        view->resize(1024, 768);
        set = view->editRoiSet;
    }

    void TearDown() override
    {
        // The base fixture is taken down while the boxes still exist. The plain pointers are
        // cleared before the boxes are deleted, so they never dangle.
        ViewFixture::TearDown();
        chooseBox = nullptr;
        warnBox = nullptr;
        question.reset();
        message.reset();
        resetRoiEdit();
    }

    // The count is the highest used index plus one: index 3 in an empty pass gives 4, and filling
    // a lower slot later leaves it at 4.
    void grow(int p, int r) { set->roiCount[p] = std::max(set->roiCount[p], r + 1); }

    void putRect(int p, int r, QRect d, int function = FuncDefect)
    {
        RoiRect& s = set->rects[p][r];
        s.init();
        s.displayRect = d;
        // The scale must be set before the image rectangle is derived from it; at 2.0 a display
        // width of 100 becomes 50 image pixels.
        s.setScale(view->fullScaleX, view->fullScaleY);
        s.updateImageRect();
        set->shapeKind[p][r] = ShapeRect;
        set->function[p][r] = function;
        view->data.roiEditMasks[p][r] = s.mask();
        grow(p, r);
    }

    void putCircle(int p, int r, QPoint centre, int radius, int inner = 0, int function = FuncDefect)
    {
        RoiCircle& s = set->rings[p][r];
        s.init();
        s.centerX = centre.x();
        s.centerY = centre.y();
        s.radius = radius;
        s.innerRadius = inner;
        s.updateBounds();
        s.setScale(view->fullScaleX, view->fullScaleY);
        s.updateImageGeometry();
        set->shapeKind[p][r] = ShapeRing;
        set->function[p][r] = function;
        view->data.roiEditMasks[p][r] = s.mask();
        grow(p, r);
    }

    void putPolygon(int p, int r, const std::vector<QPoint>& points, int function = FuncDefect)
    {
        RoiPolygon& s = set->polygons[p][r];
        s.init();
        s.setPoints(int(points.size()), points.data());
        s.setScale(view->fullScaleX, view->fullScaleY);
        s.updateImagePoints();
        set->shapeKind[p][r] = ShapePolygon;
        set->function[p][r] = function;
        view->data.roiEditMasks[p][r] = s.mask();
        grow(p, r);
    }

    void select(int r)
    {
        view->currentRoi = r;
        view->editPoint = 0;
        view->refreshEditPanel();
    }

    ScriptedDialogs dialogs;
    std::unique_ptr<ChooseBox> question;
    std::unique_ptr<WarnBox> message;
    CammerWidget* view = nullptr;
    CammerSingleton* set = nullptr;
};
