// Camera view, section 10: stepping, moving, selecting, copying and deleting the ROIs of the edit
// pass in editRoiSet, the mask copies between the two sets, and the hit tests the mouse code uses.
// Every change of a shape ends in refreshShape: the shape takes the full-screen scale, its image
// geometry is recomputed and its mask is rebuilt into the edit masks.
#include "view/cammerwidget.h"

#include "app/languagetable.h"
#include "app/systemparams.h"
#include "inspection/cammersingleton.h"
#include "inspection/imagehelpers.h"
#include "platform/tavv.h"
#include "view/roiedit.h"
#include "view/roipanel.h"
#include "view/viewglobals.h"
#include "widgets/messageboxes.h"

#include <QDebug>

#include <algorithm>
#include <cstring>
#include <functional>

namespace {
// The table holds four entries per row, one per language: row 36 with languageIndex 1 reads entry
// 145.
QString text(int row) { return LanguageTable[row * 4 + languageIndex]; }

bool confirmed(int row)
{
    if (!chooseBox) return false;  // nobody to ask: the safe answer
    chooseBox->setText(text(row));
    // Only a result of 1 counts as consent; however else the box ends, the caller must leave the
    // ROIs unchanged.
    return chooseBox->exec() == 1;
}

QRect shifted(const QRect& r, int dx, int dy) { return r.translated(dx, dy); }
} // namespace

// ---- Helpers -------------------------------------------------------------------------------------

void CammerWidget::showEditWarning(int row)
{
    // The station's message box; the main window makes it before any view edits.
    if (!warnBox) {
        qWarning().noquote() << "ROI editing:" << text(row);
        return;
    }
    warnBox->setText(text(row));
    warnBox->show();
}

void CammerWidget::touchRoi(int pass, int roi)
{
    // One bit per ROI slot: with 50 slots per pass, pass 2 ROI 7 is bit 107. The range check comes
    // first because bitset::set throws on an index outside the set.
    if (pass >= 0 && pass < kPasses && roi >= 0 && roi < kRoisPerPass) touchedRois.set(size_t(pass * kRoisPerPass + roi));
}

void CammerWidget::touchRoisFrom(int pass, int roi)
{
    // Runs to the end of the pass and not just to the current ROI count, so slots that a deletion
    // has just vacated are marked too. A negative start counts as 0.
    for (int r = std::max(roi, 0); r < kRoisPerPass; ++r) touchRoi(pass, r);
}

bool CammerWidget::roiTouched(int pass, int roi) const
{
    // bitset::test throws on a bad index, so an ROI outside the tables is answered as untouched
    // instead.
    if (pass < 0 || pass >= kPasses || roi < 0 || roi >= kRoisPerPass) return false;
    return touchedRois.test(size_t(pass * kRoisPerPass + roi));
}

// Carries an edit of the display shape through to the mask. The order inside each case matters:
// the image geometry is derived from the display shape with the scale, and the mask comes after
// it. A caller that changes display coordinates and skips this leaves the image geometry and mask
// of the old shape behind.
void CammerWidget::refreshShape(int p, int r)
{
    if (!editRoiSet || p < 0 || p >= kPasses || r < 0 || r >= kRoisPerPass) return;
    // A reference into the edit masks, not into data.roiMasks: an edit reaches the latter only
    // through applyEditMasks.
    cv::Mat& mask = data.roiEditMasks[p][r];
    // The kind selects which of the three parallel arrays is live for this slot, so a new ROI
    // needs its shapeKind set before this call.
    switch (editRoiSet->shapeKind[p][r]) {
    case ShapeRect: {
        RoiRect& s = editRoiSet->rects[p][r];
        s.setScale(fullScaleX, fullScaleY);
        s.updateImageRect();
        mask = s.mask();
        break;
    }
    case ShapeRing: {
        RoiCircle& s = editRoiSet->rings[p][r];
        s.setScale(fullScaleX, fullScaleY);
        s.updateImageGeometry();
        mask = s.mask();
        break;
    }
    case ShapePolygon: {
        RoiPolygon& s = editRoiSet->polygons[p][r];
        s.setScale(fullScaleX, fullScaleY);
        s.updateImagePoints();
        mask = s.mask();
        break;
    }
    default: break;
    }
    // Marking the slot here spares the callers from doing it, and discardEdits depends on it: a
    // changed slot without its mark would not be put back.
    touchRoi(p, r);
}

void CammerWidget::setCaptionPlace(int p, int r)
{
    if (!editRoiSet || p < 0 || p >= kPasses || r < 0 || r >= kRoisPerPass) return;
    QPoint at;
    switch (editRoiSet->shapeKind[p][r]) {
    case ShapeRect: at = editRoiSet->rects[p][r].displayRect.topLeft(); break;
    case ShapeRing: at = editRoiSet->rings[p][r].displayBounds.topLeft(); break;
    // A polygon is captioned at its first vertex, not at the corner of its bounds, so moving that
    // vertex moves the caption.
    case ShapePolygon: at = editRoiSet->polygons[p][r].displayPoints[0]; break;
    default: return;
    }
    labelX = at.x();
    // The caption sits 26 display units above the anchor: a rectangle whose top is at 100 gets
    // labelY 74.
    labelY = at.y() - 26;
}

namespace {
// Contains `pt`, or one of its handles or vertices is under it.
bool roiHit(const CammerSingleton& s, int p, int r, QPoint pt)
{
    // hitHandle and hitVertex report which handle they found, but here only the yes or no counts
    // and the value is dropped.
    int handle = -1;
    switch (s.shapeKind[p][r]) {
    case ShapeRect: return s.rects[p][r].contains(pt) || s.rects[p][r].hitHandle(pt, handle);
    case ShapeRing: return s.rings[p][r].contains(pt) || s.rings[p][r].hitHandle(pt, handle);
    // A finger on a polygon's outline takes it as well: a polygon without area (End Set refuses
    // it) has nothing inside, and only selected it can be deleted.
    case ShapePolygon:
        return s.polygons[p][r].contains(pt) || s.polygons[p][r].hitVertex(pt, handle) || s.polygons[p][r].hitOutline(pt);
    default: return false;
    }
}

// The mark lives in the shape itself, apart from currentRoi. Copying a slot therefore copies its
// mark, and the copying code has to set or clear it afterwards.
void setMarked(CammerSingleton& s, int p, int r, bool on)
{
    switch (s.shapeKind[p][r]) {
    case ShapeRect: s.rects[p][r].setSelected(on); break;
    case ShapeRing: s.rings[p][r].setSelected(on); break;
    case ShapePolygon: s.polygons[p][r].setSelected(on); break;
    default: break;
    }
}

bool isMarked(const CammerSingleton& s, int p, int r)
{
    switch (s.shapeKind[p][r]) {
    case ShapeRect: return s.rects[p][r].isSelected();
    case ShapeRing: return s.rings[p][r].isSelected();
    case ShapePolygon: return s.polygons[p][r].isSelected();
    default: return false;
    }
}

// Loops and slot indices in this file use the clamped count, so a stored count out of range cannot
// lead them past the arrays.
int roiCountOf(const CammerSingleton& s, int p) { return std::clamp(s.roiCount[p], 0, kRoisPerPass); }

// Copies one ROI slot: the three shapes (of a polygon only the vertices in use), the parameters
// and the kind. A polygon's vertex arrays are 128 KB; copying only the used part keeps a copy of
// the slot cheap and leaves unused pages of the destination unmapped.
void copySlot(CammerSingleton& dst, int dp, int dr, const CammerSingleton& src, int sp, int sr)
{
    // NG output, masks, measured value and the pass's ROI count are not part of a slot: whoever
    // copies or shifts slots has to bring those along.
    dst.rects[dp][dr] = src.rects[sp][sr];
    dst.rings[dp][dr] = src.rings[sp][sr];
    const RoiPolygon& from = src.polygons[sp][sr];
    RoiPolygon& to = dst.polygons[dp][dr];
    // The count bounds the copies below, so it is clamped before it sizes anything.
    const int n = std::clamp(from.pointCount, 0, kMaxPolygonPoints);
    to.setPoints(n, from.displayPoints);
    // setPoints is given only the display points; the image points, bounds and scales are carried
    // over one by one so that the copy is usable without a refreshShape.
    if (n > 0) std::memcpy(static_cast<void*>(to.imagePoints), from.imagePoints, sizeof(QPoint) * size_t(n));
    to.displayBounds = from.displayBounds;
    to.imageBounds = from.imageBounds;
    to.selected = from.selected;
    to.lastDx = from.lastDx;
    to.lastDy = from.lastDy;
    to.scaleX = from.scaleX;
    to.scaleY = from.scaleY;
    dst.paramA[dp][dr] = src.paramA[sp][sr];
    dst.paramB[dp][dr] = src.paramB[sp][sr];
    dst.paramC[dp][dr] = src.paramC[sp][sr];
    dst.function[dp][dr] = src.function[sp][sr];
    dst.shapeKind[dp][dr] = src.shapeKind[sp][sr];
}
} // namespace

// ---- Panel point, steps and moves ------------------------------------------------------------------

void CammerWidget::SlotChangeObject()
{
    if (!validCurrentRoi()) return;
    const int p = editPassIndex(), r = currentRoi;
    const int kind = editRoiSet->shapeKind[p][r];
    // What the points mean is fixed by SlotSize: a rectangle has top left (0) and bottom right
    // (1), a ring has inner radius (0), outer radius (1) and centre (2), a polygon its vertices.
    // The minimum of 1 keeps an empty polygon at point 0.
    const int points = kind == ShapeRect ? 2 : kind == ShapeRing ? 3 : std::max(editRoiSet->polygons[p][r].pointCount, 1);
    // Wraps after the last point: on a ring 2 goes to 0. From -1, nothing chosen yet, the first
    // step gives 0.
    editPoint = editPoint + 1 >= points ? 0 : editPoint + 1;
    refreshEditPanel();
    update();
}

// The same four buttons mean different things by shape and point. For corners, vertices and a
// ring's centre, 0 to 3 are up, left, down and right by one; for a ring's radii they are +10, +1,
// -1 and -10.
void CammerWidget::SlotSize(int direction)
{
    if (!validCurrentRoi() || direction < 0 || direction > 3) return;
    const int p = editPassIndex(), r = currentRoi;
    switch (editRoiSet->shapeKind[p][r]) {
    case ShapeRect: {
        QRect& d = editRoiSet->rects[p][r].displayRect;
        // Point 1 moves the bottom right corner; any other value, -1 included, moves the top left
        // one. The opposite corner stays where it is.
        if (editPoint == 1) {
            if (direction == 0) d.setBottom(d.bottom() - 1);
            if (direction == 1) d.setRight(d.right() - 1);
            if (direction == 2) d.setBottom(d.bottom() + 1);
            if (direction == 3) d.setRight(d.right() + 1);
        } else {
            if (direction == 0) d.setTop(d.top() - 1);
            if (direction == 1) d.setLeft(d.left() - 1);
            if (direction == 2) d.setTop(d.top() + 1);
            if (direction == 3) d.setLeft(d.left() + 1);
        }
        fitRectToView(&d, imageWidth, imageHeight, false);
        break;
    }
    case ShapeRing: {
        RoiCircle& c = editRoiSet->rings[p][r];
        static const int radiusStep[4] = {10, 1, -1, -10};
        if (editPoint == 2) {
            static const QPoint centreStep[4] = {{0, -1}, {-1, 0}, {0, 1}, {1, 0}};
            c.centerX += centreStep[direction].x();
            c.centerY += centreStep[direction].y();
        } else if (editPoint == 1) {
            // The radius stops at zero: 6 stepped by -10 gives 0, not -4.
            c.radius = std::max(0, c.radius + radiusStep[direction]);
        } else {
            c.innerRadius = std::max(0, c.innerRadius + radiusStep[direction]);
        }
        c.updateBounds();  // also keeps the inner radius at most the outer one
        // The bounds are fitted after updateBounds has derived them from centre and radius;
        // fitToBounds then takes the circle back from the fitted box.
        fitRectToView(&c.displayBounds, imageWidth, imageHeight, false);
        const int inner = c.innerRadius;
        c.fitToBounds();
        // The inner radius is saved around fitToBounds and capped by the fitted outer one: an
        // inner radius of 40 in a ring cut down to 30 becomes 30.
        c.innerRadius = std::min(inner, c.radius);
        break;
    }
    case ShapePolygon: {
        RoiPolygon& poly = editRoiSet->polygons[p][r];
        // The chosen point can be -1, or left over from a polygon with more vertices, as selectRoi
        // does not itself reset it. Such a step changes nothing.
        if (editPoint < 0 || editPoint >= poly.pointCount || editPoint >= kMaxPolygonPoints) return;
        static const QPoint step[4] = {{0, -1}, {-1, 0}, {0, 1}, {1, 0}};
        int x = poly.displayPoints[editPoint].x() + step[direction].x();
        int y = poly.displayPoints[editPoint].y() + step[direction].y();
        // A single vertex is held at the edge of the view, unlike a move of the whole polygon in
        // SlotMove, which is refused there.
        clampToView(&x, true, imageWidth, imageHeight);
        clampToView(&y, false, imageWidth, imageHeight);
        poly.displayPoints[editPoint] = QPoint(x, y);
        break;
    }
    default: return;
    }
    // The shape must be final before this: the image geometry and mask are built from the display
    // coordinates as they stand now.
    refreshShape(p, r);
    setCaptionPlace(p, r);
    update();
}

void CammerWidget::SlotMove(int dx, int dy)
{
    if (!editRoiSet) return;
    const int p = editPassIndex();
    const int n = roiCountOf(*editRoiSet, p);
    int first = currentRoi, last = currentRoi;
    // Moving everything needs no selected ROI. In an empty pass last becomes -1 and the loop does
    // not run.
    if (moveMode == 2) {
        first = 0;
        last = n - 1;
    } else if (!validCurrentRoi()) {
        return;
    }
    for (int r = first; r <= last; ++r) {
        switch (editRoiSet->shapeKind[p][r]) {
        case ShapeRect: {
            QRect& d = editRoiSet->rects[p][r].displayRect;
            d = shifted(d, dx, dy);
            fitRectToView(&d, imageWidth, imageHeight, true);
            break;
        }
        case ShapeRing: {
            RoiCircle& c = editRoiSet->rings[p][r];
            const int inner = c.innerRadius;
            c.displayBounds = shifted(c.displayBounds, dx, dy);
            fitRectToView(&c.displayBounds, imageWidth, imageHeight, true);
            c.fitToBounds();
            // As in SlotSize, the inner radius is put back after fitToBounds and kept no larger
            // than the outer one.
            c.innerRadius = std::min(inner, c.radius);
            break;
        }
        case ShapePolygon: {
            RoiPolygon& poly = editRoiSet->polygons[p][r];
            const int count = std::clamp(poly.pointCount, 0, kMaxPolygonPoints);
            // Every vertex is tested before the first one is changed, so a refused step leaves
            // this polygon whole. On a display 1920 wide, x may run from 3 to 1916.
            for (int i = 0; i < count; ++i) {
                const int x = poly.displayPoints[i].x() + dx, y = poly.displayPoints[i].y() + dy;
                // A polygon is never pushed back inside: a step that would leave the view ends the
                // whole move (the ROIs moved before stay moved).
                if (x < 3 || y < 3 || x >= displaySize().width() - 3 || y >= displaySize().height() - 3) {
                    update();
                    return;
                }
            }
            for (int i = 0; i < count; ++i) poly.displayPoints[i] += QPoint(dx, dy);
            break;
        }
        // Skips the refresh below as well, so a slot of unknown kind is not marked as touched.
        default: continue;
        }
        // Refreshed inside the loop, so ROIs already moved have matching masks even when a later
        // polygon ends the move early.
        refreshShape(p, r);
        setCaptionPlace(p, r);
    }
    refreshEditPanel();
    update();
}

void CammerWidget::SlotMoveAll()
{
    // refreshEditPanel shows the new mode on the button.
    if (validCurrentRoi()) moveMode = (moveMode + 1) % 3;
    refreshEditPanel();
}

// ---- Selection -----------------------------------------------------------------------------------

void CammerWidget::SlotNextROI()
{
    if (!editRoiSet) return;
    const int p = editPassIndex();
    const int n = roiCountOf(*editRoiSet, p);
    if (n < 1) return;
    int r = currentRoi;
    // Looks at each ROI once, starting after the selected one and ending with it: with 4 ROIs and
    // number 2 selected the order is 3, 0, 1, 2. If it alone lies under the point, it is selected
    // again.
    for (int tried = 0; tried < n; ++tried) {
        r = (r + 1 < 0 || r + 1 >= n) ? 0 : r + 1;
        if (!roiHit(*editRoiSet, p, r, pressPoint)) continue;
        selectRoi(r);
        return;
    }
}

void CammerWidget::selectRoi(int r)
{
    if (!editRoiSet) return;
    const int p = editPassIndex();
    if (r < 0 || r >= roiCountOf(*editRoiSet, p)) return;
    // Must come before currentRoi changes, since it takes the mark off the ROI that currentRoi
    // still names. It also abandons a drawing in progress.
    clearSelection();
    currentRoi = r;
    setCaptionPlace(p, r);
    setMarked(*editRoiSet, p, r, true);
    refreshEditPanel();
    update();
}

// Works on the current edit pass, so a switch of pass has to call it while editPass is still the
// old one. The panel is not refreshed here; that is left to the caller.
void CammerWidget::clearSelection()
{
    polygonState = 0;
    drawState = 0;
    roiEditState().drawMode = 0;
    // A freehand polygon is armed for one drawing: the next tool starts with taps again.
    roiEditState().gestureDrawing = false;
    polygonPoints.clear();
    // The mark is removed while currentRoi is still valid; after the reset below there would be no
    // way to tell which ROI carried it.
    if (validCurrentRoi()) setMarked(*editRoiSet, editPassIndex(), currentRoi, false);
    currentRoi = -1;
}

bool CammerWidget::hitCurrentRoi(QPoint pt)
{
    if (!validCurrentRoi()) return false;
    return roiHit(*editRoiSet, editPassIndex(), currentRoi, pt);
}

bool CammerWidget::selectRoiAt(QPoint pt)
{
    if (!editRoiSet) return false;
    const int p = editPassIndex();
    const int n = roiCountOf(*editRoiSet, p);
    // The search begins with the selected ROI, so where ROIs overlap a touch keeps the selection:
    // with 5 ROIs and 3 selected the order is 3, 4, 0, 1, 2.
    const int start = validCurrentRoi() ? currentRoi : 0;
    for (int k = 0; k < n; ++k) {
        const int r = (start + k) % n;
        if (!roiHit(*editRoiSet, p, r, pt)) continue;
        currentRoi = r;
        setCaptionPlace(p, r);
        // Remembered for SlotNextROI, which steps through the ROIs under this same point. Marks
        // and panel are not changed here, unlike in selectRoi.
        pressPoint = pt;
        return true;
    }
    return false;
}

bool CammerWidget::anyRoiAt(QPoint pt)
{
    if (!editRoiSet) return false;
    const int p = editPassIndex();
    const int n = roiCountOf(*editRoiSet, p);
    for (int r = 0; r < n; ++r)
        if (roiHit(*editRoiSet, p, r, pt)) return true;
    return false;
}

// Finds the selection again from the marks kept in the shapes; the lowest marked ROI wins. With no
// mark, currentRoi stays as it was.
bool CammerWidget::selectMarkedRoi()
{
    if (!editRoiSet) return false;
    const int p = editPassIndex();
    const int n = roiCountOf(*editRoiSet, p);
    for (int r = 0; r < n; ++r) {
        if (!isMarked(*editRoiSet, p, r)) continue;
        currentRoi = r;
        return true;
    }
    return false;
}

// ---- New ROIs: polygon and copy --------------------------------------------------------------------

void CammerWidget::initNewRoiParameters(int p, int n)
{
    // Inheriting from the slot before makes a run of similar ROIs quick to draw; it goes by
    // position, not by which ROI is selected.
    if (n > 0) {
        editRoiSet->paramA[p][n] = editRoiSet->paramA[p][n - 1];
        editRoiSet->paramB[p][n] = editRoiSet->paramB[p][n - 1];
        editRoiSet->paramC[p][n] = editRoiSet->paramC[p][n - 1];
        editRoiSet->function[p][n] = editRoiSet->function[p][n - 1];
    } else {
        const int f = firstRoiFunction(functionSwitches(systemParams, thermal_));
        int b = 0, c = 0, a = 0;
        // The results come back in the order B, C, A, not A, B, C; all three are ints, so a swap
        // would compile unnoticed.
        defaultRoiParameters(f, b, c, a);
        editRoiSet->paramA[p][n] = a;
        editRoiSet->paramB[p][n] = b;
        editRoiSet->paramC[p][n] = c;
        editRoiSet->function[p][n] = f;
    }
    // ngOutput has one entry per ROI number and no pass index, and belongs to pass 0. It has its
    // own touched flag because the slot bits do not cover it.
    if (p == 0) {
        editRoiSet->ngOutput[n] = 0;
        touchedNgOutput = true;
    }
    // The slot may have served an ROI deleted earlier, whose measured value would otherwise show
    // on the new one.
    data.measuredValue[p][n] = 0;
}

void CammerWidget::SavePolygon()
{
    RoiEditState& s = roiEditState();
    if (!editRoiSet || drawState != 1 || s.drawMode != 2) return;
    const int p = editPassIndex();
    const int n = roiCountOf(*editRoiSet, p);
    if (n >= kRoisPerPass) {
        showEditWarning(36);
        return;
    }
    // Fewer than three points enclose no area.
    if (polygonPoints.size() <= 2) return;  // the drawing goes on
    // Points beyond the limit are dropped, so an overlong gesture still ends as a polygon, only a
    // shorter one.
    const int count = std::min(polygonPoints.size(), kMaxPolygonPoints - 1);
    RoiPolygon& poly = editRoiSet->polygons[p][n];
    poly.setPoints(count, polygonPoints.constData());
    // Set before refreshShape, which picks the polygon branch by this kind.
    editRoiSet->shapeKind[p][n] = ShapePolygon;
    refreshShape(p, n);
    poly.setSelected(true);
    initNewRoiParameters(p, n);
    // The count rises only when shape, mask and parameters are in place: with 4 ROIs, n is 4, slot
    // 4 is filled, then the count becomes 5.
    editRoiSet->roiCount[p] = n + 1;
    currentRoi = n;
    setCaptionPlace(p, n);
    polygonState = 0;
    drawState = 0;
    s.drawMode = 0;
    polygonPoints.clear();
    refreshEditPanel();
    update();
}

void CammerWidget::SlotCopyArea(QPoint at)
{
    if (!editRoiSet) return;
    if (!confirmed(38)) return;
    const int p = editPassIndex();
    const int n = roiCountOf(*editRoiSet, p);
    if (n >= kRoisPerPass) {
        showEditWarning(36);
        return;
    }
    if (n < 1) return;
    int src = currentRoi;
    // Without a selection the source is lastRoi, if it still exists in this pass, and otherwise
    // the newest ROI.
    if (!validCurrentRoi()) src = (lastRoi >= 0 && lastRoi < n) ? lastRoi : n - 1;
    currentRoi = src;
    // Slot n lies just past the ROIs in use, so source and destination are different slots of the
    // same set.
    copySlot(*editRoiSet, p, n, *editRoiSet, p, src);
    switch (editRoiSet->shapeKind[p][n]) {
    case ShapePolygon: {
        RoiPolygon& poly = editRoiSet->polygons[p][n];
        // A polygon is placed by its first vertex, which lands on `at`, whereas rings and
        // rectangles are centred on it. Clamping works per vertex, so near the edge the copy can
        // differ in shape from its source.
        const QPoint d = at - poly.displayPoints[0];
        const int count = std::clamp(poly.pointCount, 0, kMaxPolygonPoints);
        for (int i = 0; i < count; ++i) {
            int x = poly.displayPoints[i].x() + d.x(), y = poly.displayPoints[i].y() + d.y();
            clampToView(&x, true, imageWidth, imageHeight);
            clampToView(&y, false, imageWidth, imageHeight);
            poly.displayPoints[i] = QPoint(x, y);
        }
        break;
    }
    case ShapeRing: {
        RoiCircle& c = editRoiSet->rings[p][n];
        const QRect& b = c.displayBounds;
        const int inner = c.innerRadius;
        // Moves by the distance from the box's centre to `at`: a box from 100 to 199 has centre
        // 149, so a target of 300 shifts it by 151. Both distances are worked out before
        // displayBounds is assigned, though b refers to it.
        c.displayBounds = shifted(b, at.x() - (b.left() + b.right()) / 2, at.y() - (b.top() + b.bottom()) / 2);
        fitRectToView(&c.displayBounds, imageWidth, imageHeight, true);
        c.fitToBounds();
        c.innerRadius = std::min(inner, c.radius);
        break;
    }
    case ShapeRect: {
        QRect& d = editRoiSet->rects[p][n].displayRect;
        d = shifted(d, at.x() - (d.left() + d.right()) / 2, at.y() - (d.top() + d.bottom()) / 2);
        fitRectToView(&d, imageWidth, imageHeight, true);
        break;
    }
    default: break;
    }
    refreshShape(p, n);
    // copySlot brought the source's mark along, whatever it was; the two lines leave the mark on
    // the copy alone.
    setMarked(*editRoiSet, p, n, true);
    setMarked(*editRoiSet, p, src, false);
    data.measuredValue[p][n] = 0;
    if (p == 0) {
        // Unlike a newly drawn ROI, which starts at 0, a copy keeps the NG output of its source.
        editRoiSet->ngOutput[n] = editRoiSet->ngOutput[src];
        touchedNgOutput = true;
    }
    editRoiSet->roiCount[p] = n + 1;
    currentRoi = n;
    refreshEditPanel();
    update();
}

// ---- Deletion ------------------------------------------------------------------------------------

void CammerWidget::deleteRoi(int roi)
{
    if (!editRoiSet || roi < 0 || roi >= kRoisPerPass) return;
    const int p = editPassIndex();
    const int kind = editRoiSet->shapeKind[p][roi];
    if (kind == ShapeRect || kind == ShapeRing || kind == ShapePolygon) {
        // Alarm points the operator ignored inside the deleted ROI go with it, whatever its function.
        const cv::Rect box = editRoiSet->roiRect(p, roi) & cv::Rect(0, 0, imageWidth, imageHeight);
        // A pass without a full-size ignore mask, or a box entirely outside the image, leaves
        // nothing to clear.
        if (p < buffers.passes && buffers.ignoreMasks[p].size() >= size_t(pixelCount) && !box.empty()) {
            unsigned char* mask = buffers.ignoreMasks[p].data();
            for (int y = box.y; y < box.y + box.height; ++y)
                std::memset(mask + size_t(y) * size_t(imageWidth) + size_t(box.x), 0, size_t(box.width));
        }
        // The cleared mask is stored now, not with the ROI set; discardEdits brings back the ROI
        // but not these mask bytes.
        saveIgnoreMask(p);
    }
    const int n = roiCountOf(*editRoiSet, p);
    if (roi >= n) return;
    // Goes upwards so that each slot is read before it is overwritten: deleting ROI 1 of 4 copies
    // 2 to 1, then 3 to 2. The edit masks and, in pass 0, the NG outputs shift in step, since they
    // are found by the same ROI number.
    for (int r = roi; r + 1 < n; ++r) {
        copySlot(*editRoiSet, p, r, *editRoiSet, p, r + 1);
        data.roiEditMasks[p][r] = data.roiEditMasks[p][r + 1];
        if (p == 0) editRoiSet->ngOutput[r] = editRoiSet->ngOutput[r + 1];
    }
    // Assigning a cv::Mat shares its pixels, so without this the vacated slot would go on holding
    // the mask of the ROI now one place below.
    data.roiEditMasks[p][n - 1] = cv::Mat();
    if (p == 0) touchedNgOutput = true;
    editRoiSet->roiCount[p] = n - 1;
    // Every slot from here on now holds another ROI or none, so a discard has to restore them all.
    touchRoisFrom(p, roi);
}

// ---- Between passes and between the sets -----------------------------------------------------------

namespace {
// Copies the leading passes' ROIs onto their paired passes of `set`, by machine kind; `copied`
// hears of each ROI copied (destination pass, source pass, ROI).
void mirrorPasses(CammerSingleton& set, const std::function<void(int, int, int)>& copied)
{
    if (!systemParams) return;
    // Takes source, then destination, while the callback hears the destination first.
    auto copyPass = [&](int s, int d) {
        const int n = roiCountOf(set, s);
        set.roiCount[d] = n;
        for (int i = 0; i < n; ++i) {
            copySlot(set, d, i, set, s, i);
            // The selection belongs to the source ROI; a mark copied along would make the paired
            // pass appear to have a selected ROI.
            setMarked(set, d, i, false);
            if (copied) copied(d, s, i);
        }
    };
    switch (systemParams->machineKind) {
    case MachineStandard: copyPass(0, 1); break;
    case MachineTwoColor:
    case MachineTurntable:
        // Passes 0 and 1 lead and 2 and 3 follow. No pass is both source and destination, so the
        // order of the two copies does not matter.
        copyPass(1, 3);
        copyPass(0, 2);
        break;
    default: break;
    }
}
} // namespace

void CammerWidget::CopyPara()
{
    if (!roiSet || !systemParams) return;
    // The masks follow their ROIs through the callback. The cv::Mat assignment shares pixels
    // between the paired passes, so a mask must be replaced, not painted into.
    mirrorPasses(*roiSet, [this](int d, int s, int i) { data.roiMasks[d][i] = data.roiMasks[s][i]; });
}

// After this both tables refer to the same pixels; an edit has to give its slot a new mask, or it
// would show in the masks of the active set.
void CammerWidget::resetEditMasks()
{
    for (int p = 0; p < passCount && p < kPasses; ++p)
        for (int i = 0; i < kRoisPerPass; ++i) data.roiEditMasks[p][i] = data.roiMasks[p][i];
}

void CammerWidget::applyEditMasks()
{
    const SystemParams* s = systemParams;
    for (int q = 0; q < passCount && q < kPasses; ++q) {
        // With shared parameters the following passes are skipped, so their masks stay as they are
        // here: the odd ones on a standard machine whose pass 0 is enabled, and 2 and up on a
        // two-colour or turntable machine.
        if (s && s->twoSameParameters) {
            if (s->machineKind == MachineStandard && s->passEnable[0] && (q & 1)) continue;
            if ((s->machineKind == MachineTwoColor || s->machineKind == MachineTurntable) && q >= 2) continue;
        }
        for (int i = 0; i < kRoisPerPass; ++i) data.roiMasks[q][i] = data.roiEditMasks[q][i];
    }
}

namespace {
void copySet(CammerSingleton& dst, const CammerSingleton& src)
{
    for (int p = 0; p < kPasses; ++p) {
        dst.roiCount[p] = src.roiCount[p];
        // Copies all slots, also those past the ROI count, so that both sets agree everywhere.
        // discardEdits relies on that when it skips untouched slots.
        for (int r = 0; r < kRoisPerPass; ++r) copySlot(dst, p, r, src, p, r);
        std::memcpy(dst.detectValues[p], src.detectValues[p], sizeof(src.detectValues[p]));
    }
    std::memcpy(dst.ngOutput, src.ngOutput, sizeof(src.ngOutput));
}
} // namespace

void CammerWidget::copySavedToEdit()
{
    if (!roiSet || !editRoiSet) return;
    copySet(*editRoiSet, *roiSet);
    // The sets are equal now, so older touched marks would only make a later discard copy slots
    // for nothing.
    editsSaved();
}

void CammerWidget::copyEditToSaved()
{
    if (!roiSet || !editRoiSet) return;
    copySet(*roiSet, *editRoiSet);
    editsSaved();
}

std::unique_ptr<CammerSingleton> CammerWidget::setToSave(bool mirror) const
{
    // Callers have to check for null: without an editor's set there is nothing to store.
    if (!editRoiSet) return nullptr;
    // Fresh zeroed storage: only the slots in use are written, the rest stays unmapped.
    std::unique_ptr<CammerSingleton> set(new CammerSingleton(editRoiSet->cameraIndex));
    copySet(*set, *editRoiSet);
    // The empty callback leaves the masks alone: this set is only for storing, and the masks in
    // `data` belong to the sets in use.
    if (mirror) mirrorPasses(*set, {});
    return set;
}

void CammerWidget::discardEdits()
{
    if (!roiSet || !editRoiSet) return;
    for (int p = 0; p < kPasses; ++p) {
        // Counts have no touched mark of their own, so they are restored for every pass.
        editRoiSet->roiCount[p] = roiSet->roiCount[p];
        for (int r = 0; r < kRoisPerPass; ++r) {
            if (!roiTouched(p, r)) continue;
            copySlot(*editRoiSet, p, r, *roiSet, p, r);
            // Shape and mask go back together; with the shape alone, the edit mask would still
            // describe the discarded one.
            data.roiEditMasks[p][r] = data.roiMasks[p][r];
        }
    }
    if (touchedNgOutput) std::memcpy(editRoiSet->ngOutput, roiSet->ngOutput, sizeof(roiSet->ngOutput));
    editsSaved();
}

// ---- Probe ---------------------------------------------------------------------------------------

void CammerWidget::probePixel(int x, int y)
{
    ViewPaintState w;
    viewHooks().paintState(w);
    RoiEditState& s = roiEditState();
    const double zoom = w.zoomScale > 0 ? w.zoomScale : 1.0;
    if (gShowW < 1 || gShowH < 1) return;
    // The picture spans the view, which may be narrower than the screen (beside the ROI page).
    const double shownW = gShowW * double(screenFractionX > 0 ? screenFractionX : 1.0f);
    const double shownH = gShowH * double(screenFractionY > 0 ? screenFractionY : 1.0f);
    // Undoes zoom and offset, then scales to image pixels: with a 1920 screen, a view half as
    // wide, a 1280 pixel image and no offset, x = 480 gives 480 * 1280 / 960 = 640, and at zoom 2
    // it gives 320.
    const int ix = int((x - w.zoomX) * imageWidth / (shownW * zoom));
    const int iy = int((y - w.zoomY) * imageHeight / (shownH * zoom));
    s.probeX = ix;
    s.probeY = iy;
    // Outside the image the position is still reported, but probeValue keeps its last value.
    if (ix < 0 || iy < 0 || ix >= imageWidth || iy >= imageHeight || !hasBuffers()) return;
    const size_t i = size_t(iy) * size_t(imageWidth) + size_t(ix);
    const uchar* shown = buffers.shownFrame();
    if (!shown) return;
    if (buffers.colour) {
        // A colour pixel takes four bytes, so pixel i ends at (i + 1) * 4. The value is copied as
        // one word in the machine's byte order, and memcpy avoids an unaligned read.
        if (std::size_t(frameBytes) >= (i + 1) * 4) {
            unsigned v = 0;
            std::memcpy(&v, shown + i * 4, 4);
            s.probeValue = v;
        }
    } else if (std::size_t(frameBytes) > i) {
        s.probeValue = shown[i];
    }
}
