// Camera view, section 8: painting. The view gathers what it shows and hands it to
// paintCameraView (view/viewpaint.cpp).
#include "view/cammerwidget.h"

#include "app/systemparams.h"
#include "platform/tavv.h"
#include "view/roiedit.h"
#include "view/viewglobals.h"

#include <QPainter>
#include <QVariant>

#include <algorithm>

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
        in.displayFrame = buffers.shownFrame();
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
    if (window() != this) {
        const QPoint at = mapTo(window(), QPoint(0, 0));
        for (const QRect& r : in.window.overViews)
            if (r.intersects(QRect(at, size()))) in.covered.push_back(r.translated(-at));
    }
    // The logo menu's column (from gShowW - 250) and the ROI page's (the last 240 pixels) stand
    // over the right edge of the screen: a view reaching under them ends its texts before them.
    constexpr int kRightColumn = 250;
    const int left = window() == this ? 0 : mapTo(window(), QPoint(0, 0)).x();
    if (gShowW > kRightColumn && left + width() > gShowW - kRightColumn) in.textRight = std::max(1, gShowW - kRightColumn - left);
    return in;
}

void CammerWidget::paintEvent(QPaintEvent*)
{
    ViewPaintInput in = paintInput();
    QVector<DrawnText> drawn;
    in.drawnTexts = &drawn;
    QPainter painter(this);
    paintCameraView(painter, in);
    // Where each status text came out, for the screen probe's judgement of what covers or cuts it.
    QVariantList texts;
    for (const DrawnText& t : drawn)
        texts << QVariantMap{{QStringLiteral("text"), t.text}, {QStringLiteral("x"), t.rect.x()}, {QStringLiteral("y"), t.rect.y()},
                             {QStringLiteral("w"), t.rect.width()}, {QStringLiteral("h"), t.rect.height()}};
    setProperty("paintedTexts", texts);
    // How far the picture is enlarged, for the screen probe (only the selected view zooms).
    setProperty("zoom", in.window.selectedView == cameraIndex ? in.window.zoomScale : 1.0);
    // The paint took note of the new frame; the picture is remade when it is next shown.
    paintedVersion = displayVersion;
}
