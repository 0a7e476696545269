// Camera view, section 8: painting. The view gathers what it shows and hands it to
// paintCameraView (view/viewpaint.cpp).
#include "view/cammerwidget.h"
#include "app/stationport.h"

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
    in.drawState = drawState;
    in.newRect = &newRect;
    in.newCircle = &newCircle;
    in.polygonPoints = &polygonPoints;
    // The ROI page's edit pass and tool, unless the main window tells otherwise.
    in.window.editPass = roiEditState().editPass;
    in.window.drawMode = roiEditState().drawMode;
    in.window.cameraCount = stationPort().cameraCount();
    viewHooks().paintState(in.window);
    if (cameraIndex >= 0 && cameraIndex < 8) {
        in.ngCount = in.window.ngCount[cameraIndex];
        in.totalCount = in.window.totalCount[cameraIndex];
    }
    if (window() != this) {
        const QPoint at = mapTo(window(), QPoint(0, 0));
        for (const QRect& r : in.window.overViews)
            if (r.intersects(QRect(at, size()))) in.covered.push_back(r.translated(-at));
    }
    // The status texts end before a column that really stands over the view's right part (the
    // logo menu while it is open); without one they have the view's whole width. (Cut back
    // whenever the view reached the screen's right edge, the fourth column of eight views at
    // 1024 pixels kept 6 pixels for its caption, status and counters.)
    for (const QRect& r : in.covered)
        if (r.left() > width() / 2 && r.top() < height() / 3 && (in.textRight == 0 || r.left() < in.textRight))
            in.textRight = std::max(1, r.left());
    return in;
}

void CammerWidget::paintEvent(QPaintEvent*)
{
    ViewPaintInput in = paintInput();
    QVector<DrawnText> drawn;
    QVector<DrawnOutline> outlines;
    in.drawnTexts = &drawn;
    in.drawnOutlines = &outlines;
    QPainter painter(this);
    paintCameraView(painter, in);
    // Where each status text came out, for the screen probe's judgement of what covers or cuts it.
    QVariantList texts;
    for (const DrawnText& t : drawn) {
        QVariantMap m{{QStringLiteral("text"), t.text}, {QStringLiteral("x"), t.rect.x()}, {QStringLiteral("y"), t.rect.y()},
                      {QStringLiteral("w"), t.rect.width()}, {QStringLiteral("h"), t.rect.height()}};
        // A label stands by the ROI it names.
        if (!t.names.isEmpty())
            m.insert(QStringLiteral("names"), QVariantMap{{QStringLiteral("x"), t.names.x()}, {QStringLiteral("y"), t.names.y()},
                                                          {QStringLiteral("w"), t.names.width()}, {QStringLiteral("h"), t.names.height()}});
        texts << m;
    }
    setProperty("paintedTexts", texts);
    // The ROI outlines and their pens: the screen tour looks on the screen whether one runs
    // through a text.
    QVariantList boxes;
    for (const DrawnOutline& o : outlines)
        boxes << QVariantMap{{QStringLiteral("x"), o.box.x()}, {QStringLiteral("y"), o.box.y()}, {QStringLiteral("w"), o.box.width()},
                             {QStringLiteral("h"), o.box.height()}, {QStringLiteral("pen"), o.pen.name()}};
    setProperty("paintedOutlines", boxes);
    // How far the picture is enlarged, for the screen probe (only the selected view zooms).
    setProperty("zoom", in.window.selectedView == cameraIndex ? in.window.zoomScale : 1.0);
    // The paint took note of the new frame; the picture is remade when it is next shown.
    paintedVersion = displayVersion;
}
