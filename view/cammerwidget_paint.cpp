// Camera view, section 8: painting. The view gathers what it shows and hands it to
// paintCameraView (view/viewpaint.cpp).
#include "view/cammerwidget.h"

#include "app/systemparams.h"
#include "view/roiedit.h"
#include "view/viewglobals.h"

#include <QPainter>

ViewPaintInput CammerWidget::paintInput()
{
    ViewPaintInput in;
    in.widgetSize = size();
    in.cameraIndex = cameraIndex;
    in.data = &data;
    in.roiSet = roiSet;
    in.editRoiSet = editRoiSet;
    in.params = systemParams;
    in.imageWidth = imageWidth;
    in.imageHeight = imageHeight;
    in.colour = buffers.colour;
    if (hasBuffers()) {
        in.displayFrame = buffers.displayFrame.data();
        in.overlayImage = &buffers.displayImage;
        in.scratchBuffer = buffers.scratchBuffer.data();
        for (int p = 0; p < 8; ++p) masks_[p] = p < buffers.passes ? buffers.ignoreMasks[p].data() : nullptr;
        in.ignoreMasks = masks_;
    }
    in.picture = &picture;
    in.convertFrame = paintedVersion != displayVersion;
    in.viewScaleX = viewScaleX;
    in.viewScaleY = viewScaleY;
    in.fullScaleX = fullScaleX;
    in.fullScaleY = fullScaleY;
    in.screenFractionX = screenFractionX;
    in.screenFractionY = screenFractionY;
    in.blinkOn = blinkOn;
    in.currentRoi = currentRoi;
    in.editPoint = editPoint;
    in.editHighlight = editHighlight;
    in.moveMode = moveMode;
    in.fps = control.fps;
    in.templateIndex = templateIndex;
    in.sourceFrameIndex = sourceFrameIndex;
    in.sourceFrameCount = sourceFrameCount;
    if (cameraIndex >= 0 && cameraIndex < 8) {
        in.ngCount = productionCounters.ngCount[cameraIndex].load();
        in.totalCount = productionCounters.totalCount[cameraIndex].load();
    }
    in.drawState = drawState;
    in.newRect = &newRect;
    in.newCircle = &newCircle;
    in.polygonPoints = &polygonPoints;
    // The ROI page's edit pass and tool, unless the main window tells otherwise.
    in.window.editPass = roiEditState().editPass;
    in.window.drawMode = roiEditState().drawMode;
    viewHooks().paintState(in.window);
    return in;
}

void CammerWidget::paintEvent(QPaintEvent*)
{
    const ViewPaintInput in = paintInput();
    QPainter painter(this);
    paintCameraView(painter, in);
    // The paint took note of the new frame; the picture is remade when it is next shown.
    paintedVersion = displayVersion;
}
