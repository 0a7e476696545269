/*
 * Holds the geometry behind the ROI editor and the detection masks. Touches are tested against the
 * display geometry, and drags change it; the image geometry follows when the matching update
 * method runs with the current scale. The masks are built from the image geometry alone, so after
 * an edit or a new scale that update has to come before mask(). A mask covers just the shape's
 * image bounds, with its pixel (0, 0) at their top-left corner, and clipRoiToImage cuts such a
 * pair of bounds and mask to the picture.
 */
#include "inspection/roishapes.h"

#include "inspection/imagehelpers.h"
#include "platform/tavv.h"

#include <QPainter>
#include <QPen>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <utility>
#include <cstring>
#include <vector>

namespace {

const QRect kNullRect(0, 0, 0, 0);  // (0, 0)-(-1, -1)

// Ties to even, in float, as the stored geometry always was.
int nearest(float v) { return int(std::rint(v)); }

// A scale of 0 (a view whose camera never opened) would send every coordinate to infinity.
float saneScale(float s) { return (s > 0.0f && std::isfinite(s)) ? s : 1.0f; }

// Starts from the painter's current pen, so an unselected shape appears in whatever colour the
// caller has set.
QPen shapePen(QPainter& painter, bool selected)
{
    QPen pen = painter.pen();
    pen.setWidth(3);
    if (selected) pen.setColor(Qt::magenta);
    return pen;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Rectangle

void RoiRect::init()
{
    displayRect = kNullRect;
    imageRect = kNullRect;
    selected = false;
    lastDx = lastDy = 0;
    scaleX = scaleY = 1.0f;
}

void RoiRect::draw(QPainter& painter) const
{
    painter.setPen(shapePen(painter, selected));
    painter.drawRect(displayRect);
}

bool RoiRect::hitHandle(QPoint p, int& handle) const
{
    handle = -1;
    if (!selected) return false;
    const int l = displayRect.left(), t = displayRect.top(), r = displayRect.right(), b = displayRect.bottom();
    const struct {
        QPoint corner;
        int handle;
    } corners[] = {{{l, t}, 0}, {{r, t}, 2}, {{l, b}, 5}, {{r, b}, 7}};
    // Corners come before edges: near a corner both could match, and the corner handle moves two
    // sides where an edge handle moves one.
    for (const auto& c : corners) {
        if (PointAround(p, c.corner, kTouchTolerance)) {
            handle = c.handle;
            return true;
        }
    }
    // The last argument of each edge test is a quarter of the rectangle's extent across that edge:
    // the width for the left and right edges, the height for the top and bottom ones.
    const int quarterW = (r - l + 1) / 4, quarterH = (b - t + 1) / 4;
    if (LineAround(p.x(), l, p.y(), t, b, quarterW)) handle = 3;
    else if (LineAround(p.x(), r, p.y(), t, b, quarterW)) handle = 4;
    else if (LineAround(p.y(), t, p.x(), l, r, quarterH)) handle = 1;
    else if (LineAround(p.y(), b, p.x(), l, r, quarterH)) handle = 6;
    return handle != -1;
}

bool RoiRect::contains(QPoint p) const
{
    return displayRect.adjusted(-kTouchTolerance, -kTouchTolerance, kTouchTolerance, kTouchTolerance).contains(p);
}

// The step from `from` to `to` is added to the current sides, so successive calls must pass
// successive finger positions; repeating the drag's starting point would add the same distance
// again. Only the display rectangle changes, and imageRect stays as it was until updateImageRect.
void RoiRect::moveHandle(int handle, QPoint from, QPoint to)
{
    if (handle < 0 || handle > 7) return;
    const int dx = to.x() - from.x(), dy = to.y() - from.y();
    // Which sides each handle owns: left, right, top, bottom.
    static const bool owns[8][4] = {
        {true, false, true, false}, {false, false, true, false}, {false, true, true, false},
        {true, false, false, false}, {false, true, false, false}, {true, false, false, true},
        {false, false, false, true}, {false, true, false, true},
    };
    const bool* o = owns[handle];
    if (o[0]) displayRect.setLeft(displayRect.left() + dx);
    if (o[1]) displayRect.setRight(displayRect.right() + dx);
    if (o[2]) displayRect.setTop(displayRect.top() + dy);
    if (o[3]) displayRect.setBottom(displayRect.bottom() + dy);
    // Each axis is recorded only when the handle moves it: dragging the top edge sets lastDy and
    // leaves lastDx at its earlier value.
    if (o[0] || o[1]) lastDx = dx;
    if (o[2] || o[3]) lastDy = dy;
}

void RoiRect::setScale(float sx, float sy)
{
    scaleX = saneScale(sx);
    scaleY = saneScale(sy);
}

// Position and size are rounded separately, so the image size depends only on the display size and
// does not change by a pixel when the rectangle is moved. With scale 0.5, a display span of 3 to
// 12 gives left 6, width 10 / 0.5 = 20 and right 6 + 20 - 1 = 25.
void RoiRect::updateImageRect()
{
    const float sx = saneScale(scaleX), sy = saneScale(scaleY);
    const int l = nearest(displayRect.left() / sx);
    const int t = nearest(displayRect.top() / sy);
    const int w = nearest((displayRect.right() - displayRect.left() + 1) / sx);
    const int h = nearest((displayRect.bottom() - displayRect.top() + 1) / sy);
    imageRect = QRect(QPoint(l, t), QPoint(l + w - 1, t + h - 1));
}

cv::Mat RoiRect::mask() const
{
    const int w = imageRect.right() - imageRect.left() + 1, h = imageRect.bottom() - imageRect.top() + 1;
    // A null rectangle, or one whose sides were dragged past each other, has no pixels and gives
    // an empty mask.
    if (w < 1 || h < 1) return cv::Mat();
    return cv::Mat(h, w, CV_8UC1, cv::Scalar(255));
}

// ---------------------------------------------------------------------------------------------
// Ring

void RoiCircle::init()
{
    displayBounds = kNullRect;
    imageBounds = kNullRect;
    selected = false;
    innerRadius = 0;
    centerX = centerY = radius = 0;
    imageCenterX = imageCenterY = imageRadius = imageInnerRadius = 0;
    scaleX = scaleY = 1.0f;
    // With the null bounds set above this yields radius 0 and centre (0, 0), so bounds, centre and
    // radius start out consistent.
    fitToBounds();
}

void RoiCircle::draw(QPainter& painter) const
{
    painter.setPen(shapePen(painter, selected));
    painter.drawEllipse(displayBounds);
    // The hole keeps its own colour whether or not the ring is selected. The painter is left with
    // this pen.
    QPen inner{QColor(Qt::yellow)};
    inner.setWidth(3);
    painter.setPen(inner);
    painter.drawEllipse(QRect(QPoint(centerX - innerRadius, centerY - innerRadius),
                              QPoint(centerX + innerRadius - 1, centerY + innerRadius - 1)));
}

bool RoiCircle::hitHandle(QPoint p, int& handle) const
{
    handle = -1;
    if (!selected) return false;
    const int x = p.x() - centerX, y = p.y() - centerY;
    // In 64 bits: a stored radius may reach 65535, whose square does not fit an int.
    const long long d2 = (long long)x * x + (long long)y * y;
    const long long r = radius;
    // Compares squares to avoid a root: the limits are (r - 20)^2 and (r + 20)^2. For radius 100 a
    // touch counts when its squared distance from the centre is 6400 to 14400, that is 80 to 120
    // pixels away. The hole's edge has no handles.
    if (d2 < r * r - 40 * r + 400 || d2 > r * r + 40 * r + 400) return false;
    if (std::abs(x) < kTouchTolerance) handle = centerY >= p.y() ? 6 : 1;
    else if (std::abs(y) < kTouchTolerance) handle = x < 0 ? 3 : 4;
    else if (x < 0) handle = p.y() > centerY ? 0 : 5;
    else handle = p.y() > centerY ? 2 : 7;
    return true;
}

bool RoiCircle::contains(QPoint p) const
{
    return displayBounds.adjusted(-kTouchTolerance, -kTouchTolerance, kTouchTolerance, kTouchTolerance).contains(p);
}

void RoiCircle::resizeTo(int, QPoint, QPoint to)
{
    const float dx = float(to.x() - centerX), dy = float(to.y() - centerY);
    // The distance is truncated to whole pixels. With the centre at (100, 100) and the finger at
    // (130, 140) the radius becomes 50, and the bounds run from 50 to 149 on both axes.
    radius = int(std::sqrt(dx * dx + dy * dy));
    updateBounds();
}

// Derives the bounds from centre and radius, the reverse of fitToBounds, and keeps the hole within
// 0 to radius. Shrinking the ring to 50 around a hole of 60 cuts the hole to 50; equal radii leave
// a ring with no pixels in its mask.
void RoiCircle::updateBounds()
{
    const int r = radius;
    displayBounds = QRect(QPoint(centerX - r, centerY - r), QPoint(centerX + r - 1, centerY + r - 1));
    if (innerRadius > radius) innerRadius = radius;
    if (innerRadius < 0) innerRadius = 0;
}

// Takes the largest circle that fits the bounds, placed against their top-left corner, and then
// shrinks the bounds to it. Bounds of 100 x 61 at (0, 0) give radius 30, centre (30, 30) and new
// bounds of 60 x 60. The previous centre and radius are lost.
void RoiCircle::fitToBounds()
{
    radius = std::min(displayBounds.height() / 2, displayBounds.width() / 2);
    centerX = displayBounds.left() + radius;
    centerY = displayBounds.top() + radius;
    updateBounds();
}

void RoiCircle::setScale(float sx, float sy)
{
    scaleX = saneScale(sx);
    scaleY = saneScale(sy);
}

void RoiCircle::updateImageGeometry()
{
    const float sx = saneScale(scaleX), sy = saneScale(scaleY);
    // The ring stays a circle in the image even when the two scales differ, so the radius is the
    // mean of both conversions: radius 60 at scales 0.5 and 0.6 gives 120 and 100, hence 110.
    imageRadius = nearest((radius / sx + radius / sy) * 0.5f);
    imageInnerRadius = nearest((innerRadius / sx + innerRadius / sy) * 0.5f);
    imageCenterX = int(centerX / sx);
    imageCenterY = int(centerY / sy);
    // The side of 2 * imageRadius is also the side of the mask, so the two can be laid over each
    // other pixel for pixel.
    imageBounds = QRect(imageCenterX - imageRadius, imageCenterY - imageRadius, 2 * imageRadius, 2 * imageRadius);
}

namespace {

// The largest r with r * r <= v (v >= 0), exact where the double square root is not.
long long floorSqrt(long long v)
{
    // The conversion to double or the root may round across a whole number, so this is only an
    // estimate; the two loops below move it to the exact value.
    long long r = static_cast<long long>(std::sqrt(static_cast<double>(v)));
    while (r > 0 && r * r > v) --r;
    while ((r + 1) * (r + 1) <= v) ++r;
    return r;
}

} // namespace

cv::Mat RoiCircle::mask() const
{
    const int side = 2 * imageRadius;
    if (side < 1) return cv::Mat();
    cv::Mat m = cv::Mat::zeros(side, side, CV_8UC1);
    const long long outer2 = (long long)imageRadius * imageRadius;
    const long long inner2 = (long long)imageInnerRadius * imageInnerRadius;
    // A pixel is in the ring when inner2 <= dx*dx + dy*dy < outer2. Row by row those pixels are one
    // or two runs of dx whose ends are integer square roots: the same pixels as testing each one,
    // without a test per pixel (a ring of the screen's size has a million of them).
    for (int y = 0; y < side; ++y) {
        // Column x stands for dx = x - imageRadius. With radius 5 and hole 3, the middle row has
        // dy = 0, so far = floorSqrt(24) = 4 and near = floorSqrt(8) + 1 = 3, which fills dx -4 to
        // -3 and 3 to 4. At dy = -4 the hole is not reached, and one run from -2 to 2 is filled.
        const long long dy = y - imageRadius;
        const long long outerRoom = outer2 - dy * dy;  // dx*dx < outerRoom
        if (outerRoom <= 0) continue;
        // The outer limit is exclusive: for whole numbers dx*dx < outerRoom means dx*dx <=
        // outerRoom - 1. Without the - 1, a pixel exactly on the outer radius would be included.
        const long long far = floorSqrt(outerRoom - 1);
        const long long innerRoom = inner2 - dy * dy;  // dx*dx >= innerRoom
        // The smallest dx whose square reaches innerRoom. Zero or less means that this row passes
        // the hole by, or only touches it.
        const long long near = innerRoom <= 0 ? 0 : floorSqrt(innerRoom - 1) + 1;
        if (near > far) continue;
        unsigned char* row = m.ptr<unsigned char>(y);
        const auto fill = [&](long long from, long long to) {
            from = std::max<long long>(from, -imageRadius);
            to = std::min<long long>(to, imageRadius - 1);
            if (from <= to) std::memset(row + (from + imageRadius), 255, std::size_t(to - from + 1));
        };
        if (near == 0) {
            fill(-far, far);
        } else {
            fill(-far, -near);
            fill(near, far);
        }
    }
    return m;
}

// ---------------------------------------------------------------------------------------------
// Polygon

void RoiPolygon::init()
{
    std::memset(static_cast<void*>(displayPoints), 0, sizeof displayPoints);
    std::memset(static_cast<void*>(imagePoints), 0, sizeof imagePoints);
    initZeroedStorage();
}

void RoiPolygon::initZeroedStorage()
{
    pointCount = 0;
    displayBounds = kNullRect;
    imageBounds = kNullRect;
    selected = false;
    lastDx = lastDy = 0;
    scaleX = scaleY = 1.0f;
}

// Clears the half-open range [from, to) in both arrays. The caller keeps the range within 0 to
// kMaxPolygonPoints.
void RoiPolygon::clearPoints(int from, int to)
{
    if (to <= from) return;
    std::memset(static_cast<void*>(displayPoints + from), 0, sizeof(QPoint) * size_t(to - from));
    std::memset(static_cast<void*>(imagePoints + from), 0, sizeof(QPoint) * size_t(to - from));
}

// Reads the old pointCount, so the polygon must have been initialised. `points` must not point
// into this polygon's own arrays, because they are cleared before the copy. Going from 10 points
// to 4 clears ten entries and writes four, which keeps the tail zero. The bounds stay null until
// they are updated.
void RoiPolygon::setPoints(int count, const QPoint* points)
{
    count = std::max(0, std::min(count, kMaxPolygonPoints));
    // Points beyond pointCount are always zero, so only the used part needs clearing: both arrays
    // read as all zero afterwards without writing the pages that were never used.
    const int used = std::max(0, std::min(pointCount, kMaxPolygonPoints));
    clearPoints(0, std::max(used, count));
    displayBounds = kNullRect;
    imageBounds = kNullRect;
    selected = false;
    pointCount = count;
    if (count > 0) std::memcpy(static_cast<void*>(displayPoints), points, sizeof(QPoint) * size_t(count));
}

void RoiPolygon::draw(QPainter& painter) const
{
    painter.setPen(shapePen(painter, selected));
    painter.drawPolygon(displayPoints, pointCount, Qt::OddEvenFill);
}

// The vertex with the lowest index wins when several lie within reach.
bool RoiPolygon::hitVertex(QPoint p, int& handle) const
{
    handle = -1;
    if (!selected || pointCount <= 0) return false;
    for (int i = 0; i < pointCount && i < kMaxPolygonPoints; ++i) {
        if (PointAround(p, displayPoints[i], kTouchTolerance)) {
            handle = i;
            return true;
        }
    }
    return false;
}

namespace {
// > 0 strictly inside, 0 on an edge, < 0 outside.
double polygonTest(const QPoint* pts, int count, cv::Point2f p)
{
    std::vector<cv::Point> contour(size_t(std::max(count, 0)));
    for (int i = 0; i < count; ++i) contour[size_t(i)] = cv::Point(pts[i].x(), pts[i].y());
    if (contour.empty()) return -1.0;
    return cv::pointPolygonTest(contour, p, false);
}
} // namespace

bool RoiPolygon::contains(QPoint p) const
{
    // A polygon whose grown bounds are under 80 pixels wide or high is hard to hit exactly, so its
    // whole box reacts. Vertices from x 100 to 159 give bounds 80 to 158, a difference of 78, and
    // the box is used; with 160 the difference is 79, and if the height is large enough too, the
    // touch must be strictly inside.
    if (displayBounds.right() - displayBounds.left() < 79 || displayBounds.bottom() - displayBounds.top() < 79)
        return displayBounds.contains(p);
    return polygonTest(displayPoints, std::min(pointCount, kMaxPolygonPoints), cv::Point2f(float(p.x()), float(p.y()))) > 0;
}

bool RoiPolygon::hitOutline(QPoint p) const
{
    const int n = std::min(pointCount, kMaxPolygonPoints);
    const double reach2 = double(kTouchTolerance) * kTouchTolerance;
    for (int i = 0; i < n; ++i) {
        // Distance to the segment from vertex i to the next (the last closes the outline).
        const QPointF a = displayPoints[i], b = displayPoints[(i + 1) % n], d = b - a, q = QPointF(p) - a;
        const double len2 = d.x() * d.x() + d.y() * d.y();
        // t is the finger's projection onto the edge, held between its ends. For an edge from (0,
        // 0) to (100, 0), a finger at (120, 15) gives t = 1 and a squared distance of 20*20 +
        // 15*15 = 625, over the limit of 400; at (50, 15) it is 225, a hit. An edge of length zero
        // takes t = 0 and is measured as a point, which avoids dividing by zero.
        const double t = len2 > 0 ? std::clamp((q.x() * d.x() + q.y() * d.y()) / len2, 0.0, 1.0) : 0.0;
        const QPointF off = q - d * t;
        if (off.x() * off.x() + off.y() * off.y() <= reach2) return true;
    }
    return false;
}

void RoiPolygon::moveVertex(int i, QPoint from, QPoint to, float sx, float sy)
{
    const int dx = to.x() - from.x(), dy = to.y() - from.y();
    // The step is recorded even when the move is then refused.
    lastDx = dx;
    lastDy = dy;
    if (i < 0 || i >= pointCount || i >= kMaxPolygonPoints) return;
    const int nx = displayPoints[i].x() + dx, ny = displayPoints[i].y() + dy;
    // A move that would bring either coordinate too near the border is dropped whole, not clamped,
    // so the vertex stays put on both axes.
    if (!(2 < nx && nx < gShowW - 2 && 2 < ny && ny < gShowH - 2)) return;
    sx = saneScale(sx);
    sy = saneScale(sy);
    displayPoints[i] = QPoint(nx, ny);
    // Uses the scale passed in, not the stored one. Neither bounding rectangle is refreshed here;
    // that takes updateBounds or updateImagePoints.
    imagePoints[i] = QPoint(nearest(nx / sx), nearest(ny / sy));
}

void RoiPolygon::setScale(float sx, float sy)
{
    scaleX = saneScale(sx);
    scaleY = saneScale(sy);
}

void RoiPolygon::updateImagePoints()
{
    const float sx = saneScale(scaleX), sy = saneScale(scaleY);
    const int n = std::min(pointCount, kMaxPolygonPoints);
    for (int i = 0; i < n; ++i)
        imagePoints[i] = QPoint(nearest(displayPoints[i].x() / sx), nearest(displayPoints[i].y() / sy));
    updateBounds();
}

void RoiPolygon::updateBounds()
{
    const int n = std::min(pointCount, kMaxPolygonPoints);
    if (n < 2) {
        const QPoint i0 = imagePoints[0], d0 = displayPoints[0];
        // With fewer than two points the image bounds have width and height 0, so mask() returns
        // an empty matrix. Entry 0 can be read even with no points, because unused entries are
        // zero.
        imageBounds = QRect(i0, QPoint(i0.x() - 1, i0.y() - 1));
        displayBounds = QRect(QPoint(d0.x() - 20, d0.y() - 20), QPoint(d0.x() - 1, d0.y() - 1));
        return;
    }
    auto bounds = [n](const QPoint* pts, int grow) {
        int minX = pts[0].x(), maxX = minX, minY = pts[0].y(), maxY = minY;
        for (int i = 1; i < n; ++i) {
            minX = std::min(minX, pts[i].x());
            maxX = std::max(maxX, pts[i].x());
            minY = std::min(minY, pts[i].y());
            maxY = std::max(maxY, pts[i].y());
        }
        // The right and bottom limits stop one before the largest coordinate: image vertices from
        // 10 to 50 give 10 to 49. No pixel is lost, since a pixel in column 50 could lie on the
        // outline but not strictly inside it.
        return QRect(QPoint(minX - grow, minY - grow), QPoint(maxX - 1, maxY - 1));
    };
    imageBounds = bounds(imagePoints, 0);
    displayBounds = bounds(displayPoints, 20);
}

cv::Mat RoiPolygon::mask() const
{
    const int w = imageBounds.right() - imageBounds.left() + 1, h = imageBounds.bottom() - imageBounds.top() + 1;
    if (w < 1 || h < 1) return cv::Mat();
    cv::Mat m = cv::Mat::zeros(h, w, CV_8UC1);
    const int n = std::min(pointCount, kMaxPolygonPoints);
    if (n < 1) return m;
    const int left = imageBounds.left(), top = imageBounds.top();
    // The same answer as testing every pixel with cv::pointPolygonTest (strictly inside, odd-even),
    // found row by row: a polygon of thousands of vertices over the whole image would otherwise
    // hold up the station's start for minutes. A pixel is inside when an odd number of the row's
    // edge crossings lies to its right (half-open rule at the vertices), unless it lies on an edge.
    // Each row looks only at the edges that span it (edges sorted by their first row, an active
    // list), so the work grows with the crossings, not with edges times rows.
    struct Edge {
        int from, to;  // rows [from, to) of the mask the edge crosses
        QPoint a, b;
    };
    std::vector<Edge> edges;
    edges.reserve(std::size_t(n));
    for (int i = 0; i < n; ++i) {
        const QPoint a = imagePoints[i], b = imagePoints[(i + 1) % n];
        // The last row is left out, so a vertex where the outline passes on downwards counts once,
        // not twice, and the crossings of a row stay even in number. Horizontal edges get from ==
        // to and are dropped, which also keeps the division by the edge's height below from being
        // by zero.
        const int from = std::max(0, std::min(a.y(), b.y()) - top), to = std::min(h, std::max(a.y(), b.y()) - top);
        if (from < to) edges.push_back({from, to, a, b});
    }
    // The order by first row lets `next` only move forward, so each edge enters the active list at
    // most once.
    std::sort(edges.begin(), edges.end(), [](const Edge& x, const Edge& y) { return x.from < y.from; });
    std::vector<const Edge*> active;
    std::vector<double> xs;
    std::size_t next = 0;
    for (int y = 0; y < h; ++y) {
        while (next < edges.size() && edges[next].from <= y) active.push_back(&edges[next++]);
        active.erase(std::remove_if(active.begin(), active.end(), [y](const Edge* e) { return e->to <= y; }), active.end());
        if (active.empty()) continue;
        const double py = top + y;
        xs.clear();
        for (const Edge* e : active)
            xs.push_back(e->a.x() + (py - e->a.y()) * double(e->b.x() - e->a.x()) / double(e->b.y() - e->a.y()));
        std::sort(xs.begin(), xs.end());
        unsigned char* row = m.ptr<unsigned char>(y);
        for (size_t k = 0; k + 1 < xs.size(); k += 2) {
            // Keeps only whole columns strictly between the two crossings: 2.5 and 7 give columns
            // 3 to 6, before `left` is subtracted. A crossing exactly on a column leaves that
            // column out.
            const int from = std::max(0, int(std::floor(xs[k])) + 1 - left);
            const int to = std::min(w - 1, int(std::ceil(xs[k + 1])) - 1 - left);
            for (int x = from; x <= to; ++x) row[x] = 255;
        }
    }
    // Lattice points on the edges are outside.
    for (int i = 0; i < n; ++i) {
        const QPoint a = imagePoints[i], b = imagePoints[(i + 1) % n];
        const long long dx = b.x() - a.x(), dy = b.y() - a.y();
        // The whole-pixel points of an edge are gcd(|dx|, |dy|) equal steps apart. From (0, 0) to
        // (6, 4) the gcd is 2, so the step is (3, 2) and the points are (0, 0), (3, 2) and (6, 4).
        // This pass is also what clears horizontal edges: the row scan ignores them and fills the
        // top row of an upright rectangle.
        const long long g = std::gcd(std::llabs(dx), std::llabs(dy));
        const long long steps = std::max(g, 1LL);
        for (long long s = 0; s <= steps; ++s) {
            const long long x = a.x() + (g ? dx / g * s : 0) - left, y = a.y() + (g ? dy / g * s : 0) - top;
            // The test is needed because vertices at the largest x or y lie one pixel beyond the
            // mask.
            if (x >= 0 && x < w && y >= 0 && y < h) m.at<unsigned char>(int(y), int(x)) = 0;
            // Both ends coincide, so the single point has been cleared and there is no step to
            // follow.
            if (!g) break;
        }
    }
    return m;
}

// ---------------------------------------------------------------------------------------------

RoiCrop clipRoiToImage(const cv::Rect& rect, const cv::Mat& mask, int imageWidth, int imageHeight)
{
    RoiCrop out;
    // A rectangle at (-10, 5) of 50 x 40 in a 640 x 480 image becomes (0, 5) of 40 x 40, and its
    // part of the mask starts at column 10, row 0. Negative image sizes count as zero and leave
    // nothing.
    const cv::Rect clipped = rect & cv::Rect(0, 0, std::max(imageWidth, 0), std::max(imageHeight, 0));
    if (clipped.width < 1 || clipped.height < 1) return out;
    out.rect = clipped;
    // Only a one-channel 8-bit mask can be ANDed with the ignore mask or copied into it.
    if (!mask.empty() && mask.cols == rect.width && mask.rows == rect.height && mask.type() == CV_8UC1)
        out.mask = mask(cv::Rect(clipped.x - rect.x, clipped.y - rect.y, clipped.width, clipped.height));
    return out;
}
