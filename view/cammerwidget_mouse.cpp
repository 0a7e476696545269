// Camera view, section 11: the touch screen's presses, moves and releases. They pick the view the
// main window enlarges, wake the logo menu, pan a zoomed view and, while the ROI page edits on a
// template, draw new rectangles, circles and polygons and move and resize the ROIs of the edit
// pass in editRoiSet.
#include "view/cammerwidget.h"
#include "app/stationport.h"

#include "inspection/cammersingleton.h"
#include "inspection/imagehelpers.h"
#include "platform/tavv.h"
#include "view/roiedit.h"
#include "view/viewglobals.h"

#include <QMouseEvent>

#include <algorithm>
#include <cmath>

namespace {
// Fills a fresh state through the hook on each call, so the handlers work with the selection and
// zoom of the moment and not with a stored copy.
ViewPaintState paintWindowState()
{
    ViewPaintState w;
    viewHooks().paintState(w);
    return w;
}

// The rectangle's or circle's box being drawn takes its second corner.
void setSecondCorner(QRect& box, QPoint q) { box.setBottomRight(q); }
} // namespace

// Undoes the painting in reverse order: take off the zoom origin, divide by the zoom, then by the
// view's share of the screen. With zoomX -100, zoom 2 and fraction 0.5, a touch at x 300 gives 400
// / 2 / 0.5 = 400. The int cast cuts toward zero.
QPoint CammerWidget::toDisplay(const QPointF& p) const
{
    const ViewPaintState w = paintWindowState();
    // A zoom or fraction of zero or less counts as 1, which keeps the divisions below from
    // dividing by zero.
    const double zoom = w.zoomScale > 0 ? w.zoomScale : 1.0;
    // The view shows the display space at its share of the screen (less than all of it while the
    // view makes room for the ROI page's column): a touch lands on the display point painted there.
    const double fx = screenFractionX > 0 ? screenFractionX : 1.0, fy = screenFractionY > 0 ? screenFractionY : 1.0;
    return QPoint(int((std::lround(p.x()) - w.zoomX) / zoom / fx), int((std::lround(p.y()) - w.zoomY) / zoom / fy));
}

// Size of the space that toDisplay maps into, leaving the zoom out: a view 512 wide at fraction
// 0.5 has a display space 1024 wide.
QSize CammerWidget::displaySize() const
{
    const double fx = screenFractionX > 0 ? screenFractionX : 1.0, fy = screenFractionY > 0 ? screenFractionY : 1.0;
    return QSize(int(std::lround(width() / fx)), int(std::lround(height() / fy)));
}

void CammerWidget::mousePressEvent(QMouseEvent* event)
{
    RoiEditState& s = roiEditState();
    const ViewPaintState w = paintWindowState();
    if (w.selectedView == cameraIndex) {
        // Kept in widget pixels, not display points: panning in mouseMoveEvent measures its first
        // step from here.
        s.lastPress = event->pos();
        probePixel(event->pos().x(), event->pos().y());
    }
    stationPort().viewTouched();
    const int cameras = stationPort().cameraCount();
    if (cameraIndex >= cameras) return QWidget::mousePressEvent(event);
    // A selected view equal to the camera count matches no camera index, so no view is enlarged
    // yet. Such a press only selects this view and starts no edit.
    if (w.selectedView == cameras) {
        stationPort().selectView(cameraIndex);
        return QWidget::mousePressEvent(event);
    }
    if (roiEditState().pageSource != 0 || !editRoiSet) {
        setCursor(Qt::ArrowCursor);
        return QWidget::mousePressEvent(event);
    }
    // The gesture's state: 0 nothing, 5 a new box pressed but not yet moved, 1 a shape being
    // drawn, 2 a whole ROI being moved, 3 one handle or vertex being dragged. The move and release
    // handlers branch on it.
    drawState = 0;
    pressActive = 1;
    const QPoint P = toDisplay(event->localPos());
    // Armed for one press only: the flag is cleared first, and the press goes to SlotCopyArea
    // instead of drawing or selecting.
    if (s.copyAreaArmed) {
        s.copyAreaArmed = false;
        SlotCopyArea(P);
        return QWidget::mousePressEvent(event);
    }
    const int p = editPassIndex();
    if (s.drawMode != 0) {
        setCursor(Qt::CrossCursor);
        dragStart = dragPoint = P;
        if (s.drawMode == 1) {
            newRect.init();
            // Both corners start on the pressed point; the move handler then carries the second
            // one along.
            newRect.displayRect = QRect(P, P);
            newRect.setSelected(true);
            drawState = 5;
            shapeDragging = 1;
        } else if (s.drawMode == 4) {
            newCircle.init();
            newCircle.displayBounds = QRect(P, P);
            newCircle.setSelected(true);
            drawState = 5;
            shapeDragging = 1;
        } else if (s.drawMode == 2) {
            drawState = 1;
            polygonState = 1;
            // Points are added here only when drawing by taps. In a freehand stroke the press adds
            // none and mouseMoveEvent collects them.
            if (!s.gestureDrawing) {
                // A full list loses its last point and the tap is not added, so after the warning
                // there is room for one more.
                if (polygonPoints.size() >= kMaxPolygonPoints) {
                    polygonPoints.resize(kMaxPolygonPoints - 1);
                    showEditWarning(35);
                } else if (!polygonPoints.isEmpty() && std::abs(P.x() - polygonPoints[0].x()) <= 9 &&
                           std::abs(P.y() - polygonPoints[0].y()) <= 9) {
                    // A tap on the first point closes the polygon, as the page's button does.
                    roiEditHooks().endPolygon();
                } else {
                    polygonPoints.append(P);
                }
            }
        }
    } else {
        // Chooses which branch of mouseMoveEvent handles the drag: polygonState for polygons,
        // shapeDragging for the other kinds. It reads currentRoi when called, so that index must
        // be valid by then.
        auto setFlag = [this, p] {
            if (editRoiSet->shapeKind[p][currentRoi] == ShapePolygon) polygonState = 1;
            else shapeDragging = 1;
        };
        // The touch position is searched only if selectMarkedRoi returned false. A ROI picked here
        // runs on into the hit test below, so one press can both select it and grab a handle,
        // turning state 2 into 3.
        if (!selectMarkedRoi() && selectRoiAt(P)) {
            const int r = currentRoi;
            switch (editRoiSet->shapeKind[p][r]) {
            case ShapeRect: editRoiSet->rects[p][r].setSelected(true); break;
            case ShapeRing: editRoiSet->rings[p][r].setSelected(true); break;
            case ShapePolygon: editRoiSet->polygons[p][r].setSelected(true); break;
            default: break;
            }
            editPoint = 0;
            drawState = 2;
            dragStart = P;
            setCursor(Qt::SizeAllCursor);
            setFlag();
        }
        if (validCurrentRoi()) {
            const int r = currentRoi;
            const int kind = editRoiSet->shapeKind[p][r];
            // A press off the current ROI deselects it. Its index survives in lastRoi, while
            // currentRoi becomes -1.
            if (!hitCurrentRoi(P)) {
                lastRoi = r;
                if (kind == ShapeRect) editRoiSet->rects[p][r].setSelected(false);
                if (kind == ShapeRing) editRoiSet->rings[p][r].setSelected(false);
                if (kind == ShapePolygon) editRoiSet->polygons[p][r].setSelected(false);
                currentRoi = -1;
                setCursor(Qt::CrossCursor);
                dragStart = dragPoint = P;
            } else {
                // Handles and vertices are tried before the body: a hit stores its index in
                // dragHandle and means resizing, anything else inside the ROI means moving it
                // whole.
                bool found = false;
                if (kind == ShapePolygon) found = editRoiSet->polygons[p][r].hitVertex(P, dragHandle);
                else if (kind == ShapeRing) found = editRoiSet->rings[p][r].hitHandle(P, dragHandle);
                else if (kind == ShapeRect) found = editRoiSet->rects[p][r].hitHandle(P, dragHandle);
                if (found) {
                    drawState = 3;
                } else {
                    drawState = 2;
                    setCursor(Qt::SizeAllCursor);
                }
                setFlag();
                dragStart = P;
            }
        }
    }
    update();
    // The base class ignores the event, so Qt passes it on to the parent widget.
    QWidget::mousePressEvent(event);
}

void CammerWidget::mouseMoveEvent(QMouseEvent* event)
{
    RoiEditState& s = roiEditState();
    const ViewPaintState w = paintWindowState();
    if (w.selectedView == cameraIndex) probePixel(event->pos().x(), event->pos().y());
    auto pan = [&] {
        // Panning needs pageSource -1 or 1 and editing needs 0, so one drag can't do both. Only
        // the left button alone counts, and lastPress advances with each event, so each call
        // passes just the newest step.
        if ((roiEditState().pageSource == -1 || roiEditState().pageSource == 1) && w.selectedView == cameraIndex && w.zoomScale > 1.1 &&
            event->buttons() == Qt::LeftButton) {
            const QPoint d = event->pos() - s.lastPress;
            stationPort().pan(d.x(), d.y());
            s.lastPress = event->pos();
            update();
            return true;
        }
        return false;
    };
    if (pan() || roiEditState().pageSource != 0 || !editRoiSet) return QWidget::mouseMoveEvent(event);
    QPoint Q = toDisplay(event->localPos());
    dragPoint = Q;
    const int p = editPassIndex();
    const bool current = validCurrentRoi();
    // May be no valid index; every use below is guarded by current.
    const int r = currentRoi;
    const int kind = current ? editRoiSet->shapeKind[p][r] : 0;
    // A move is applied once it reaches 3 image pixels; until then the ROI waits where it was.
    const bool farEnough = std::abs(Q.x() - dragStart.x()) / fullScaleX >= 3.0f ||
                           std::abs(Q.y() - dragStart.y()) / fullScaleY >= 3.0f;
    if (shapeDragging) {
        const bool circle = s.drawMode == 4;
        if (drawState == 5 || drawState == 1) {
            if (drawState == 1) {
                int x = Q.x(), y = Q.y();
                clampToView(&x, true, imageWidth, imageHeight);
                clampToView(&y, false, imageWidth, imageHeight);
                Q = QPoint(x, y);
            }
            // The first move turns state 5 into 1. The release handler keeps a shape only in state
            // 1, so a press without a move leaves nothing behind.
            drawState = 1;
            if (circle) {
                setSecondCorner(newCircle.displayBounds, Q);
                newCircle.fitToBounds();
            } else {
                setSecondCorner(newRect.displayRect, Q);
            }
            dragStart = Q;
        } else if (drawState == 3 && current) {
            if (kind == ShapeRect) {
                RoiRect& rect = editRoiSet->rects[p][r];
                rect.moveHandle(dragHandle, dragStart, Q);
                fitRectToView(&rect.displayRect, imageWidth, imageHeight, false);
            } else if (kind == ShapeRing) {
                RoiCircle& ring = editRoiSet->rings[p][r];
                ring.resizeTo(dragHandle, dragStart, Q);
                fitRectToView(&ring.displayBounds, imageWidth, imageHeight, false);
                // The inner radius is saved around fitToBounds and put back, but never above the
                // new outer radius: an inner 40 on a ring shrunk to radius 30 becomes 30.
                const int inner = ring.innerRadius;
                ring.fitToBounds();
                ring.innerRadius = std::min(inner, ring.radius);
            }
            touchRoi(p, r);
            // Because dragStart changes only when a move is applied, slow small steps add up. At
            // fullScaleX 0.5, 1 display pixel is 2 image pixels and waits; 2 are 4 and move the
            // ROI.
            dragStart = Q;
        } else if (drawState == 2 && current && farEnough) {
            const QPoint d = Q - dragStart;
            if (kind == ShapeRect) {
                RoiRect& rect = editRoiSet->rects[p][r];
                rect.displayRect.translate(d);
                fitRectToView(&rect.displayRect, imageWidth, imageHeight, true);
            } else if (kind == ShapeRing) {
                RoiCircle& ring = editRoiSet->rings[p][r];
                const int inner = ring.innerRadius;
                ring.displayBounds.translate(d);
                fitRectToView(&ring.displayBounds, imageWidth, imageHeight, true);
                ring.fitToBounds();
                ring.innerRadius = std::min(inner, ring.radius);
            }
            touchRoi(p, r);
            dragStart = Q;
        }
        update();
    } else if (polygonState) {
        if (drawState == 2 && pressActive && current && kind == ShapePolygon && farEnough) {
            RoiPolygon& poly = editRoiSet->polygons[p][r];
            const QPoint d = Q - dragStart;
            // Keeps both loops within 0 to kMaxPolygonPoints, whatever pointCount holds.
            const int n = std::clamp(poly.pointCount, 0, kMaxPolygonPoints);
            bool inside = true;
            for (int i = 0; i < n && inside; ++i) {
                const QPoint v = poly.displayPoints[i] + d;
                // All points must stay 3 pixels inside the display, or the polygon doesn't move at
                // all, which preserves its shape. At width 1024, x may run from 3 to 1020. After a
                // refusal dragStart stays, so the polygon catches up once the pointer allows it.
                inside = v.x() >= 3 && v.y() >= 3 && v.x() < displaySize().width() - 3 && v.y() < displaySize().height() - 3;
            }
            if (inside) {
                for (int i = 0; i < n; ++i) poly.displayPoints[i] += d;
                refreshShape(p, r);
                dragStart = Q;
            }
        } else if (drawState == 3 && pressActive && current && kind == ShapePolygon) {
            // Unlike moving the whole polygon, a vertex follows each move without the 3 pixel
            // threshold.
            editRoiSet->polygons[p][r].moveVertex(dragHandle, dragStart, Q, fullScaleX, fullScaleY);
            touchRoi(p, r);
            // Each move adds one point until the list holds kMaxPolygonPoints - 1; later moves of
            // the stroke are ignored.
            dragStart = Q;
        } else if (drawState == 1 && s.gestureDrawing && polygonPoints.size() < kMaxPolygonPoints - 1) {
            polygonPoints.append(Q);
        }
        update();
    } else {
        // Neither drag flag is set, so this is hovering: only the cursor changes, with handles
        // taking precedence over ROI bodies.
        int handle = -1;
        Qt::CursorShape shape = Qt::ArrowCursor;
        bool onHandle = false;
        if (current && kind == ShapeRect) onHandle = editRoiSet->rects[p][r].hitHandle(Q, handle);
        if (current && kind == ShapeRing) onHandle = editRoiSet->rings[p][r].hitHandle(Q, handle);
        if (onHandle) {
            // Indexed by the handle number from hitHandle. Opposite handles share a cursor: 0 and
            // 7, 1 and 6, 2 and 5, 3 and 4.
            static const Qt::CursorShape byHandle[8] = {Qt::SizeFDiagCursor, Qt::SizeVerCursor, Qt::SizeBDiagCursor,
                                                        Qt::SizeHorCursor,   Qt::SizeHorCursor, Qt::SizeBDiagCursor,
                                                        Qt::SizeVerCursor,   Qt::SizeFDiagCursor};
            shape = handle >= 0 && handle < 8 ? byHandle[handle] : Qt::SizeAllCursor;
        } else if (current && kind == ShapePolygon && editRoiSet->polygons[p][r].hitVertex(Q, handle)) {
            shape = Qt::SizeFDiagCursor;
        } else if (anyRoiAt(Q)) {
            shape = Qt::SizeAllCursor;
        }
        setCursor(shape);
    }
    QWidget::mouseMoveEvent(event);
}

void CammerWidget::mouseReleaseEvent(QMouseEvent* event)
{
    if (roiEditState().pageSource != 0 || cameraIndex >= stationPort().cameraCount() || !editRoiSet)
        return QWidget::mouseReleaseEvent(event);
    RoiEditState& s = roiEditState();
    const int p = editPassIndex();
    if (shapeDragging && (drawState == 1 || drawState == 5)) {
        const int mode = s.drawMode;
        if (drawState == 1 && (mode == 1 || mode == 4)) {
            // The box isn't normalized, so a drag left or up gives a negative difference and fails
            // the test below. From x 100, a release at 110 passes and one at 109 doesn't.
            const QRect box = mode == 1 ? newRect.displayRect : newCircle.displayBounds;
            // Dragged at least 10 right and 10 down, else the shape is dropped without a word.
            if (box.right() - box.left() >= 10 && box.bottom() - box.top() >= 10) {
                // The count is also the index of the first free slot.
                const int n = std::clamp(editRoiSet->roiCount[p], 0, kRoisPerPass);
                if (n >= kRoisPerPass) {
                    showEditWarning(36);
                } else {
                    if (mode == 1) {
                        editRoiSet->rects[p][n] = newRect;
                        editRoiSet->shapeKind[p][n] = ShapeRect;
                        editRoiSet->rects[p][n].setSelected(true);
                    } else {
                        editRoiSet->rings[p][n] = newCircle;
                        editRoiSet->shapeKind[p][n] = ShapeRing;
                        editRoiSet->rings[p][n].setSelected(true);
                    }
                    refreshShape(p, n);
                    setCaptionPlace(p, n);
                    initNewRoiParameters(p, n);
                    // The count goes up only after the slot has its shape, kind, caption place and
                    // parameters.
                    editRoiSet->roiCount[p] = n + 1;
                    currentRoi = n;
                }
            }
        }
        // The tool serves one shape, kept or dropped; the next press selects and edits again.
        s.drawMode = 0;
        drawState = 0;
        shapeDragging = 0;
    }
    // Must run before the reset below, which clears the state tested here.
    if ((drawState == 2 || drawState == 3) && validCurrentRoi()) {
        refreshShape(p, currentRoi);
        setCaptionPlace(p, currentRoi);
    }
    // A polygon being drawn by taps is in state 1 and passes by, so its polygonState lasts from
    // tap to tap.
    if (drawState == 2 || drawState == 3) {
        // The edit gesture is over: hover shows the cursors again.
        drawState = 0;
        shapeDragging = 0;
        polygonState = 0;
    }
    if (polygonState && drawState == 1 && s.gestureDrawing) {
        // A stroke with fewer than 6 points is discarded and the tool switched off; 6 or more are
        // handed to SavePolygon.
        if (polygonPoints.size() < 6) {
            polygonState = 0;
            drawState = 0;
            s.drawMode = 0;
            polygonPoints.clear();
        } else {
            SavePolygon();
        }
        // The freehand stroke is over either way: polygons are drawn by taps again until
        // "Draw Gesture" is chosen anew.
        s.gestureDrawing = false;
    }
    refreshEditPanel();
    pressActive = 0;
    update();
    QWidget::mouseReleaseEvent(event);
}

// Qt's default handler calls the virtual mousePressEvent, so the second tap of a quick pair counts
// as a press here too, for example adding a polygon point.
void CammerWidget::mouseDoubleClickEvent(QMouseEvent* event) { QWidget::mouseDoubleClickEvent(event); }
