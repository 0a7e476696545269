// ROI shapes: the editor's touch tests, drags, display-to-image rounding and masks.
#include "inspection/roishapes.h"
#include "platform/tavv.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <vector>

namespace {

// QRect built from two corner points includes both, so 10 to 109 is 100 pixels wide. The hit and
// margin limits below are counted from these corners.
RoiRect selectedRect()
{
    RoiRect r;
    r.init();
    r.displayRect = QRect(QPoint(10, 10), QPoint(109, 109));
    r.setSelected(true);
    return r;
}

RoiCircle selectedRing()
{
    RoiCircle c;
    c.init();
    c.centerX = 200;
    c.centerY = 200;
    c.radius = 100;
    c.updateBounds();
    c.setSelected(true);
    return c;
}

struct HitCase {
    QPoint point;
    int handle;
};

// Handles run row by row: 0 to 2 along the top, 3 and 4 at the left and right, 5 to 7 along the
// bottom. A corner wins up to 19 px away on both axes, an edge up to 24, since a quarter of the
// 100 px side is 25 and is itself excluded. So (34, 60) takes the left edge and (35, 60) takes
// nothing, while (10, 130), 21 px below the corner, falls to the bottom edge.
TEST(RoiRectShape, HandleUnderTheFinger)
{
    const HitCase cases[] = {
        {{10, 12}, 0},   {{109, 10}, 2},  {{10, 109}, 5},  {{109, 109}, 7}, {{29, 29}, 0},
        {{30, 30}, 3},   // just outside the corner tolerance: the left edge (a quarter is 25)
        {{10, 60}, 3},   {{109, 60}, 4},  {{60, 12}, 1},   {{60, 109}, 6},  {{34, 60}, 3},
        {{35, 60}, -1},  {{60, 60}, -1},  {{200, 200}, -1}, {{10, 135}, -1}, {{10, 130}, 6},
    };
    const RoiRect r = selectedRect();
    for (const HitCase& c : cases) {
        // Starting from 99 shows that a miss writes -1 and does not leave the caller's old value
        // standing.
        int handle = 99;
        EXPECT_EQ(r.hitHandle(c.point, handle), c.handle != -1) << c.point.x() << "," << c.point.y();
        EXPECT_EQ(handle, c.handle) << c.point.x() << "," << c.point.y();
    }
    RoiRect unselected = r;
    unselected.setSelected(false);
    int handle = 99;
    EXPECT_FALSE(unselected.hitHandle({10, 12}, handle));
    EXPECT_EQ(handle, -1);
    EXPECT_TRUE(unselected.contains({60, 60}));
}

// The margin is 20 px on each side, inclusive: 10 - 20 = -10 is still in and -11 is out, 109 + 20
// = 129 is in and 130 is out.
TEST(RoiRectShape, ContainsWithTheFingerMargin)
{
    const RoiRect r = selectedRect();
    EXPECT_TRUE(r.contains({-10, -10}));
    EXPECT_FALSE(r.contains({-11, 50}));
    EXPECT_TRUE(r.contains({129, 129}));
    EXPECT_FALSE(r.contains({130, 50}));
}

TEST(RoiRectShape, EveryHandleMovesItsSides)
{
    struct Case {
        int handle;
        QRect expected;
        int lastDx, lastDy;
    } cases[] = {
        {0, QRect(QPoint(15, 17), QPoint(109, 109)), 5, 7},  {1, QRect(QPoint(10, 17), QPoint(109, 109)), 99, 7},
        {2, QRect(QPoint(10, 17), QPoint(114, 109)), 5, 7},  {3, QRect(QPoint(15, 10), QPoint(109, 109)), 5, 99},
        {4, QRect(QPoint(10, 10), QPoint(114, 109)), 5, 99}, {5, QRect(QPoint(15, 10), QPoint(109, 116)), 5, 7},
        {6, QRect(QPoint(10, 10), QPoint(109, 116)), 99, 7}, {7, QRect(QPoint(10, 10), QPoint(114, 116)), 5, 7},
        {8, QRect(QPoint(10, 10), QPoint(109, 109)), 99, 99}, {-1, QRect(QPoint(10, 10), QPoint(109, 109)), 99, 99},
    };
    for (const Case& c : cases) {
        RoiRect r = selectedRect();
        // The value 99 marks an axis the handle must not touch. Handle 1 moves just the top side,
        // so lastDy becomes 7 and lastDx stays 99; handles 8 and -1 leave both as they were.
        r.lastDx = r.lastDy = 99;
        // The drag runs between points far from the rectangle because the difference, (5, 7), is
        // what moves a side, not the finger's absolute position.
        r.moveHandle(c.handle, {300, 300}, {305, 307});
        EXPECT_EQ(r.displayRect, c.expected) << "handle " << c.handle;
        EXPECT_EQ(r.lastDx, c.lastDx) << "handle " << c.handle;
        EXPECT_EQ(r.lastDy, c.lastDy) << "handle " << c.handle;
    }
}

// Position and size are rounded separately, so the right edge follows from them. In the second
// case the left edge 5 / 2 = 2.5 goes to 2 and the width 9 / 2 = 4.5 goes to 4, which ends the
// rectangle at 5. A scale of zero leaves the display coordinates as they are, without a division.
TEST(RoiRectShape, ImageRectRoundsTiesToEven)
{
    struct Case {
        QRect display;
        float sx, sy;
        QRect image;
    } cases[] = {
        {QRect(QPoint(5, 7), QPoint(14, 16)), 2.0f, 2.0f, QRect(QPoint(2, 4), QPoint(6, 8))},  // 2.5 -> 2, 3.5 -> 4
        {QRect(QPoint(5, 5), QPoint(13, 13)), 2.0f, 2.0f, QRect(QPoint(2, 2), QPoint(5, 5))},  // width 4.5 -> 4
        {QRect(QPoint(10, 10), QPoint(109, 59)), 1.0f, 1.0f, QRect(QPoint(10, 10), QPoint(109, 59))},
        {QRect(QPoint(10, 10), QPoint(109, 59)), 0.0f, 0.0f, QRect(QPoint(10, 10), QPoint(109, 59))},  // no scale yet
    };
    for (const Case& c : cases) {
        RoiRect r;
        r.init();
        r.displayRect = c.display;
        r.setScale(c.sx, c.sy);
        r.updateImageRect();
        EXPECT_EQ(r.imageRect, c.image);
        const cv::Mat m = r.mask();
        EXPECT_EQ(m.cols, c.image.width());
        EXPECT_EQ(m.rows, c.image.height());
        EXPECT_EQ(cv::countNonZero(m), m.total());
    }
}

// The ring numbers its handles from the bottom up, unlike the rectangle: 0 to 2 are bottom left,
// bottom and bottom right, 3 and 4 left and right, 5 to 7 the top. The band reaches 20 px to
// either side of the radius, so on the vertical through the centre distances 80 to 120 hit and 79
// and 121 miss.
TEST(RoiCircleShape, HandleUnderTheFinger)
{
    const HitCase cases[] = {
        {{200, 105}, 6}, {{200, 295}, 1}, {{105, 200}, 3}, {{290, 205}, 4},  {{200, 200}, -1},
        {{129, 271}, 0}, {{129, 129}, 5}, {{271, 271}, 2}, {{271, 129}, 7},  // the quadrants
        {{200, 320}, 1}, {{200, 321}, -1}, {{200, 280}, 1}, {{200, 279}, -1}, // band edges, inclusive
    };
    const RoiCircle c = selectedRing();
    for (const HitCase& h : cases) {
        int handle = 99;
        EXPECT_EQ(c.hitHandle(h.point, handle), h.handle != -1) << h.point.x() << "," << h.point.y();
        EXPECT_EQ(handle, h.handle) << h.point.x() << "," << h.point.y();
    }
    RoiCircle unselected = c;
    unselected.setSelected(false);
    int handle = 99;
    EXPECT_FALSE(unselected.hitHandle({200, 105}, handle));
    EXPECT_EQ(handle, -1);
    EXPECT_TRUE(unselected.contains({200, 200}));
    // This point is about 170 px from the centre, well beyond the band, yet it counts as
    // contained: the test goes by the bounding box with its 20 px margin, not by the circle.
    EXPECT_TRUE(unselected.contains({80, 80}));
    EXPECT_FALSE(unselected.contains({79, 200}));
}

TEST(RoiCircleShape, HugeStoredRadiusDoesNotOverflowTheBandTest)
{
    RoiCircle c = selectedRing();
    // The square of 65535 is 4,294,836,225, more than a 32-bit int can hold, so the band test has
    // to compare squares in a wider type. The second point lies exactly on the ring, straight
    // above the centre, and must still give the top handle.
    c.radius = 65535;
    c.updateBounds();
    int handle = 99;
    EXPECT_FALSE(c.hitHandle({200, 200}, handle));
    EXPECT_TRUE(c.hitHandle({200, 200 - 65535}, handle));
    EXPECT_EQ(handle, 6);
}

TEST(RoiCircleShape, BoundsFitResizeAndImageGeometry)
{
    RoiCircle c;
    c.init();
    EXPECT_EQ(c.radius, 0);
    EXPECT_EQ(c.centerX, 0);
    EXPECT_EQ(c.displayBounds, QRect(QPoint(0, 0), QPoint(-1, -1)));

    c.displayBounds = QRect(QPoint(10, 20), QPoint(109, 59));  // 100 x 40: sits in the top-left corner
    // The shorter side decides: 40 / 2 gives radius 20, and the centre lands at (10 + 20, 20 +
    // 20). The bounds then shrink to the 40 x 40 square that holds the circle.
    c.fitToBounds();
    EXPECT_EQ(c.radius, 20);
    EXPECT_EQ(c.centerX, 30);
    EXPECT_EQ(c.centerY, 40);
    EXPECT_EQ(c.displayBounds, QRect(QPoint(10, 20), QPoint(49, 59)));

    // updateBounds also keeps the hole within 0 and the outer radius, so 50 comes down to 30 and
    // -4 comes up to 0. Code that sets the radii directly relies on this call.
    c.innerRadius = 50;
    c.radius = 30;
    c.updateBounds();
    EXPECT_EQ(c.innerRadius, 30);
    c.innerRadius = -4;
    c.updateBounds();
    EXPECT_EQ(c.innerRadius, 0);

    // The new radius is the distance from the centre to the finger: 30 across and 40 down make 50.
    c.resizeTo(3, {0, 0}, {c.centerX + 30, c.centerY + 40});
    EXPECT_EQ(c.radius, 50);
    c.resizeTo(0, {0, 0}, {c.centerX + 7, c.centerY + 7});  // 9.899 truncates
    EXPECT_EQ(c.radius, 9);

    c.centerX = 201;
    c.centerY = 100;
    c.radius = 100;
    c.innerRadius = 20;
    c.updateBounds();
    // With unequal scales the ring stays a circle by averaging the radius over both axes, while
    // the centre is scaled on each axis by itself. The bounds may then leave the image, here with
    // the top at 25 - 38 = -13; clipRoiToImage is what cuts such a rectangle.
    c.setScale(2.0f, 4.0f);
    c.updateImageGeometry();
    EXPECT_EQ(c.imageRadius, 38);       // (50 + 25) / 2 = 37.5, tie to even
    EXPECT_EQ(c.imageInnerRadius, 8);   // 7.5 -> 8
    EXPECT_EQ(c.imageCenterX, 100);     // 100.5 truncated
    EXPECT_EQ(c.imageCenterY, 25);
    EXPECT_EQ(c.imageBounds, QRect(62, -13, 76, 76));
}

TEST(RoiCircleShape, Masks)
{
    RoiCircle c;
    c.init();
    c.centerX = c.centerY = 50;
    c.radius = 5;
    c.innerRadius = 0;
    c.updateBounds();
    c.updateImageGeometry();
    cv::Mat m = c.mask();
    ASSERT_EQ(m.size(), cv::Size(10, 10));
    int expected = 0;
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) expected += ((x - 5) * (x - 5) + (y - 5) * (y - 5) < 25);
    EXPECT_EQ(cv::countNonZero(m), expected);  // full disc
    EXPECT_EQ(m.at<uchar>(5, 5), 255);
    EXPECT_EQ(m.at<uchar>(0, 0), 0);

    c.innerRadius = 5;  // hole as large as the ring: nothing left
    c.updateImageGeometry();
    EXPECT_EQ(cv::countNonZero(c.mask()), 0);

    c.innerRadius = 3;
    c.updateImageGeometry();
    m = c.mask();
    EXPECT_EQ(m.at<uchar>(5, 5), 0);
    // Row 5, column 1 is 4 px left of the centre, and 16 lies between the hole's 9 and the ring's
    // 25, so the pixel is set.
    EXPECT_EQ(m.at<uchar>(5, 1), 255);

    c.radius = 0;
    c.updateBounds();
    c.updateImageGeometry();
    EXPECT_TRUE(c.mask().empty());
}

TEST(RoiCircleShape, MaskAgreesWithThePixelByPixelTest)
{
    // Every pixel as the ring's rule judges it (inner² <= dx² + dy² < outer²), for rings whose
    // edges fall on, just inside and just outside pixel centres, holes of every size, and a hole
    // larger than the ring.
    struct Case {
        int outer, inner;
    };
    const Case cases[] = {{1, 0}, {2, 1}, {5, 0}, {5, 4}, {7, 3}, {12, 11}, {25, 7}, {37, 36}, {50, 0}, {64, 63}, {9, 20}};
    for (const Case& k : cases) {
        RoiCircle c;
        c.init();
        // The image radii are written directly, past the limit updateBounds puts on the hole. That
        // is how the last pair, 9 with a hole of 20, reaches mask(), which must then return a mask
        // with nothing set.
        c.imageRadius = k.outer;
        c.imageInnerRadius = k.inner;
        const cv::Mat m = c.mask();
        ASSERT_EQ(m.size(), cv::Size(2 * k.outer, 2 * k.outer)) << k.outer;
        int wrong = 0;
        for (int y = 0; y < m.rows; ++y)
            for (int x = 0; x < m.cols; ++x) {
                const long long d2 = (long long)(x - k.outer) * (x - k.outer) + (long long)(y - k.outer) * (y - k.outer);
                const bool in = d2 >= (long long)k.inner * k.inner && d2 < (long long)k.outer * k.outer;
                wrong += (m.at<uchar>(y, x) == 255) != in;
            }
        EXPECT_EQ(wrong, 0) << "ring " << k.outer << "/" << k.inner;
    }
}

class RoiPolygonShape : public testing::Test {
protected:
    void SetUp() override
    {
        // The screen size is global state that moveVertex checks against. It is fixed at 1024 x
        // 768 for these tests and put back in TearDown, so other tests in the same process see
        // their own values.
        savedW = gShowW;
        savedH = gShowH;
        gShowW = 1024;
        gShowH = 768;
        poly = std::make_unique<RoiPolygon>();
        poly->init();
    }
    void TearDown() override
    {
        gShowW = savedW;
        gShowH = savedH;
    }
    // The order counts: setPoints zeroes the image points, and updateImagePoints derives them
    // again with the scale set just before it.
    void set(std::initializer_list<QPoint> pts, float s = 1.0f)
    {
        poly->setPoints(int(pts.size()), pts.begin());
        poly->setScale(s, s);
        poly->updateImagePoints();
    }
    std::unique_ptr<RoiPolygon> poly;
    int savedW = 0, savedH = 0;
};

TEST_F(RoiPolygonShape, VertexUnderTheFinger)
{
    set({{100, 100}, {110, 100}, {300, 300}});
    int handle = 99;
    EXPECT_FALSE(poly->hitVertex({100, 100}, handle));  // not selected
    EXPECT_EQ(handle, -1);
    poly->setSelected(true);
    // The first vertex in reach wins, not the nearest: (119, 100) is 19 px from vertex 0 and 9 px
    // from vertex 1, and gives 0. At (125, 100) vertex 0 is 25 px off and out of reach, so vertex
    // 1 takes it.
    const HitCase cases[] = {{{105, 95}, 0}, {{119, 100}, 0}, {{125, 100}, 1}, {{310, 290}, 2}, {{200, 200}, -1}};
    for (const HitCase& c : cases) {
        EXPECT_EQ(poly->hitVertex(c.point, handle), c.handle != -1);
        EXPECT_EQ(handle, c.handle) << c.point.x();
    }
}

TEST_F(RoiPolygonShape, Bounds)
{
    set({{100, 100}});
    // The display bounds begin 20 px before the smallest coordinate and end one pixel before the
    // largest, so a single point at 100 gives 80 to 99. The image bounds have no margin, and their
    // width is simply the largest minus the smallest coordinate.
    EXPECT_EQ(poly->displayBounds, QRect(QPoint(80, 80), QPoint(99, 99)));
    EXPECT_EQ(poly->displayBounds.size(), QSize(20, 20));
    EXPECT_TRUE(poly->mask().empty());

    set({{10, 10}, {110, 10}, {110, 110}});
    EXPECT_EQ(poly->imageBounds, QRect(QPoint(10, 10), QPoint(109, 109)));
    EXPECT_EQ(poly->displayBounds, QRect(QPoint(-10, -10), QPoint(109, 109)));

    set({{5, 7}, {15, 7}, {15, 17}}, 2.0f);  // image points (2, 4), (8, 4), (8, 8)
    EXPECT_EQ(poly->imagePoints[0], QPoint(2, 4));
    EXPECT_EQ(poly->imagePoints[2], QPoint(8, 8));
    EXPECT_EQ(poly->imageBounds, QRect(QPoint(2, 4), QPoint(7, 7)));
}

TEST_F(RoiPolygonShape, ContainsSwitchesToThePolygonAt79Pixels)
{
    struct Case {
        int span;  // max - min of the vertices
        QPoint point;
        bool inside;
    } cases[] = {
        {59, {90, 90}, true},    // right - left = 78: the bounds decide
        {59, {100, 130}, true},
        {60, {90, 90}, false},   // 79: the polygon decides
        {60, {100, 130}, false}, // on an edge: outside
        {60, {130, 130}, true},
    };
    for (const Case& c : cases) {
        set({{100, 100}, {100 + c.span, 100}, {100 + c.span, 160}, {100, 160}});
        // For a span of 59 the bounds run from 100 - 20 = 80 to 159 - 1 = 158, a difference of 78;
        // one pixel more reaches the switch.
        EXPECT_EQ(poly->displayBounds.right() - poly->displayBounds.left(), c.span + 19);
        EXPECT_EQ(poly->contains(c.point), c.inside) << c.span << " " << c.point.x() << "," << c.point.y();
    }
}

// The outline takes a finger whether the polygon is selected or not; a polygon of three points on
// one line has no inside, and is found by its line alone.
TEST_F(RoiPolygonShape, OutlineTakesAFingerWithin20Pixels)
{
    // The distance is taken to the segment, not to the endless line through it, with 20 px
    // included. The finger at (314, 314) is about 19.8 px from the end at (300, 300) and hits,
    // while (330, 300) is on the line's extension but 30 px away.
    struct Case {
        std::vector<QPoint> points;
        QPoint finger;
        bool hit;
    } cases[] = {
        {{{100, 300}, {200, 300}, {300, 300}}, {200, 301}, true},   // on the flat line
        {{{100, 300}, {200, 300}, {300, 300}}, {150, 320}, true},   // 20 px beside it
        {{{100, 300}, {200, 300}, {300, 300}}, {150, 321}, false},
        {{{100, 300}, {200, 300}, {300, 300}}, {314, 314}, true},   // beyond its end, by the last vertex
        {{{100, 300}, {200, 300}, {300, 300}}, {330, 300}, false},
        {{{100, 100}, {300, 100}, {300, 300}, {100, 300}}, {300, 200}, true},  // the closing edges too
        {{{100, 100}, {300, 100}, {300, 300}, {100, 300}}, {100, 200}, true},
        {{{100, 100}, {300, 100}, {300, 300}, {100, 300}}, {200, 200}, false}, // inside is contains()'s
    };
    for (const Case& c : cases) {
        poly->setPoints(int(c.points.size()), c.points.data());
        poly->updateImagePoints();
        ASSERT_FALSE(poly->isSelected());
        EXPECT_EQ(poly->hitOutline(c.finger), c.hit) << c.points.size() << " points, finger " << c.finger.x() << "," << c.finger.y();
    }
    set({{100, 300}, {200, 300}, {300, 300}});
    EXPECT_FALSE(poly->contains({200, 300})) << "a line has no inside";
}

// A move that would leave the screen's inner area is refused whole, not cut to the border: x may
// be 3 to 1021 and y 3 to 765. The last delta is recorded even when the vertex stays where it was.
TEST_F(RoiPolygonShape, VertexMovesOnlyInsideTheScreen)
{
    set({{100, 100}, {200, 100}, {200, 200}});
    struct Case {
        QPoint to;
        QPoint expected;
    } cases[] = {
        {{2, 100}, {100, 100}}, {{3, 100}, {3, 100}}, {{1022, 100}, {100, 100}}, {{1021, 100}, {1021, 100}},
        {{100, 766}, {100, 100}}, {{100, 765}, {100, 765}},
    };
    for (const Case& c : cases) {
        poly->displayPoints[0] = QPoint(100, 100);
        poly->moveVertex(0, {100, 100}, c.to, 2.0f, 2.0f);
        EXPECT_EQ(poly->displayPoints[0], c.expected) << c.to.x() << "," << c.to.y();
        EXPECT_EQ(poly->lastDx, c.to.x() - 100);
        EXPECT_EQ(poly->lastDy, c.to.y() - 100);
    }
    EXPECT_EQ(poly->imagePoints[0], QPoint(50, 382));  // 765 / 2 = 382.5, tie to even
    poly->moveVertex(7, {0, 0}, {5, 5}, 1.0f, 1.0f);    // beyond the count: nothing moves
    EXPECT_EQ(poly->displayPoints[7], QPoint(0, 0));
}

TEST_F(RoiPolygonShape, MaskIsStrictlyInside)
{
    set({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    const cv::Mat m = poly->mask();
    ASSERT_EQ(m.size(), cv::Size(10, 10));
    EXPECT_EQ(m.at<uchar>(0, 0), 0);  // a vertex
    EXPECT_EQ(m.at<uchar>(5, 0), 0);  // on an edge
    EXPECT_EQ(m.at<uchar>(5, 5), 255);
    // Columns and rows 1 to 9 are strictly inside, which makes 9 x 9 = 81. Row and column 0 lie on
    // the outline, and 10 is already outside the mask.
    EXPECT_EQ(cv::countNonZero(m), 81);
}

TEST_F(RoiPolygonShape, MaskAgreesWithThePixelByPixelTest)
{
    // Random polygons, self-crossing ones and ones with horizontal and vertical edges included:
    // every pixel as cv::pointPolygonTest judges it (strictly inside).
    cv::RNG rng(7);
    for (int trial = 0; trial < 200; ++trial) {
        // The upper limit of uniform is exclusive, so there are 3 to 11 vertices with coordinates
        // from 0 to 29. The fixed seed makes a failing trial number reproducible.
        const int n = rng.uniform(3, 12);
        std::vector<QPoint> pts;
        for (int i = 0; i < n; ++i) pts.emplace_back(rng.uniform(0, 30), rng.uniform(0, 30));
        // The added point shares x with the last vertex and y with the first, so the two edges
        // that close the polygon are vertical and horizontal.
        if (trial % 4 == 0) pts.emplace_back(pts.back().x(), pts.front().y());  // axis-parallel edges
        poly->setPoints(int(pts.size()), pts.data());
        poly->updateImagePoints();
        const cv::Mat m = poly->mask();
        std::vector<cv::Point> contour;
        for (const QPoint& p : pts) contour.emplace_back(p.x(), p.y());
        const QRect b = poly->imageBounds;
        ASSERT_EQ(m.size(), cv::Size(b.width(), b.height()));
        for (int y = 0; y < m.rows; ++y)
            for (int x = 0; x < m.cols; ++x) {
                // Mask pixel (0, 0) stands for the top left of the image bounds, so that offset is
                // added before asking OpenCV. Its result is 0 on an edge, and the comparison with
                // > 0 keeps the edges out.
                const bool inside = cv::pointPolygonTest(contour, cv::Point2f(float(b.left() + x), float(b.top() + y)), false) > 0;
                ASSERT_EQ(m.at<uchar>(y, x) == 255, inside) << "trial " << trial << " at " << x << "," << y;
            }
    }
}

TEST_F(RoiPolygonShape, SetPointsClearsWhatWasThere)
{
    set({{1, 2}, {3, 4}, {5, 6}, {7, 8}});
    set({{9, 9}, {20, 20}});
    EXPECT_EQ(poly->pointCount, 2);
    EXPECT_EQ(poly->displayPoints[2], QPoint(0, 0));
    EXPECT_EQ(poly->imagePoints[3], QPoint(0, 0));
    const QPoint one(9, 9);
    poly->setPoints(1, &one);
    EXPECT_EQ(poly->displayPoints[0], one);
    EXPECT_EQ(poly->imagePoints[0], QPoint(0, 0));  // until updateImagePoints
    EXPECT_FALSE(poly->isSelected());
}

TEST(RoiClip, CropRectanglesAreCutToTheImage)
{
    const cv::Mat mask(40, 40, CV_8UC1, cv::Scalar(255));
    struct Case {
        cv::Rect rect;
        cv::Rect expected;
    } cases[] = {
        {{10, 10, 40, 40}, {10, 10, 40, 40}},
        {{-10, -5, 40, 40}, {0, 0, 30, 35}},
        {{80, 50, 40, 40}, {80, 50, 20, 30}},
        {{200, 200, 40, 40}, {}},
        {{-200, 0, 40, 40}, {}},
    };
    for (const Case& c : cases) {
        // The image is 100 x 80. A rectangle at (-10, -5) loses 10 columns and 5 rows and keeps 30
        // x 35; one at (80, 50) keeps 20 x 30. The mask must be cut by the same amounts, or it
        // would no longer match the crop's size.
        const RoiCrop crop = clipRoiToImage(c.rect, mask, 100, 80);
        EXPECT_EQ(crop.rect, c.expected);
        EXPECT_EQ(crop.empty(), c.expected.empty());
        if (!crop.empty()) {
            EXPECT_EQ(crop.mask.size(), crop.rect.size());
        }
    }
    // The mask keeps its alignment with the image.
    cv::Mat marked = cv::Mat::zeros(40, 40, CV_8UC1);
    marked.at<uchar>(5, 10) = 255;  // image point (0, 0) for a rect at (-10, -5)
    EXPECT_EQ(clipRoiToImage({-10, -5, 40, 40}, marked, 100, 80).mask.at<uchar>(0, 0), 255);
    // A mask whose size differs from its rectangle cannot be lined up with it, and the crop comes
    // back with an empty mask.
    EXPECT_TRUE(clipRoiToImage({0, 0, 40, 40}, cv::Mat(3, 3, CV_8UC1), 100, 80).mask.empty());
    // A ring with the largest storable radius.
    EXPECT_EQ(clipRoiToImage({50 - 65535, 50 - 65535, 131070, 131070}, cv::Mat(), 100, 80).rect, cv::Rect(0, 0, 100, 80));
}

} // namespace
