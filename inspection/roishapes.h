#pragma once
// The three ROI shapes: rectangle, ring (circle with an optional hole) and polygon.
// Each keeps its geometry twice: in display pixels, as drawn over the shown camera image, and in
// image pixels, as the detection uses it (image = display / scale, rounded to nearest, ties to
// even). They answer the editor's touch tests, follow handle drags, and make the 8-bit mask
// (255 inside) of the image area they cover.
//
// Plain data, no virtual functions, copied byte-wise: the ROI set keeps 400 of each in fixed
// arrays and hands the whole set to the camera plug-ins, so the field order is part of the layout.
// Rectangles are QRect: right = left + width - 1; a null rectangle is (0, 0, -1, -1).
//
// Handles of a rectangle or ring: 0 top-left, 1 top, 2 top-right, 3 left, 4 right, 5 bottom-left,
// 6 bottom, 7 bottom-right, -1 none. A polygon's handles are its vertices.
#include <QPoint>
#include <QRect>

#include <opencv2/core.hpp>

#include <type_traits>

class QPainter;

constexpr int kMaxPolygonPoints = 8096;
// Finger tolerance of the handle and containment tests, in display pixels.
constexpr int kTouchTolerance = 20;

struct RoiRect {
    QRect displayRect;
    QRect imageRect;
    bool selected;
    int lastDx;
    int lastDy;
    float scaleX;
    float scaleY;

    void init();
    bool isSelected() const { return selected; }
    void setSelected(bool on) { selected = on; }
    void draw(QPainter& painter) const;
    bool hitHandle(QPoint point, int& handle) const;
    bool contains(QPoint point) const;
    void moveHandle(int handle, QPoint from, QPoint to);
    void setScale(float sx, float sy);
    void updateImageRect();
    cv::Mat mask() const;
    void displayRectOut(QRect& out) const { out = displayRect; }
};

struct RoiCircle {
    QRect displayBounds;
    QRect imageBounds;
    int centerX;
    int centerY;
    int radius;
    int innerRadius;
    int imageCenterX;
    int imageCenterY;
    int imageRadius;
    int imageInnerRadius;
    bool selected;
    float scaleX;
    float scaleY;

    void init();
    bool isSelected() const { return selected; }
    void setSelected(bool on) { selected = on; }
    void draw(QPainter& painter) const;
    bool hitHandle(QPoint point, int& handle) const;
    bool contains(QPoint point) const;
    // The radius follows the finger, whatever the handle; the centre stays.
    void resizeTo(int handle, QPoint from, QPoint to);
    void updateBounds();
    void fitToBounds();
    void setScale(float sx, float sy);
    void updateImageGeometry();
    cv::Mat mask() const;
    void displayRectOut(QRect& out) const { out = displayBounds; }
};

struct RoiPolygon {
    int pointCount;
    // The vertex arrays are not constructed: a set of 400 polygons is one zeroed allocation, and
    // constructing the points would write (and make resident) 52 MB that most ROIs never use.
    union {
        QPoint displayPoints[kMaxPolygonPoints];
    };
    union {
        QPoint imagePoints[kMaxPolygonPoints];
    };
    QRect displayBounds;
    QRect imageBounds;
    bool selected;
    int lastDx;
    int lastDy;
    float scaleX;
    float scaleY;

    // Leaves the vertex arrays as the storage holds them; init() clears them.
    RoiPolygon() {}

    void init();
    // init() for storage whose vertex arrays are known to be zero (fresh from calloc): the arrays
    // are not touched, so their pages stay unmapped.
    void initZeroedStorage();
    // Takes `count` (0..8096) display points; image points stay zero until updateImagePoints.
    void setPoints(int count, const QPoint* points);
    bool isSelected() const { return selected; }
    void setSelected(bool on) { selected = on; }
    void draw(QPainter& painter) const;
    bool hitVertex(QPoint point, int& handle) const;
    bool contains(QPoint point) const;
    // Whether a finger at `point` lies on the outline (within kTouchTolerance of an edge or a
    // vertex), selected or not: a polygon whose vertices lie on one line has no inside to touch.
    bool hitOutline(QPoint point) const;
    // Moves vertex i by to - from when it stays more than 2 pixels inside the screen.
    void moveVertex(int i, QPoint from, QPoint to, float sx, float sy);
    void setScale(float sx, float sy);
    void updateImagePoints();
    void updateBounds();
    cv::Mat mask() const;

private:
    void clearPoints(int from, int to);
};

static_assert(std::is_trivially_copyable<RoiRect>::value, "shapes are copied byte-wise");
static_assert(std::is_trivially_copyable<RoiCircle>::value, "shapes are copied byte-wise");
static_assert(std::is_trivially_copyable<RoiPolygon>::value, "shapes are copied byte-wise");

// A ROI's crop as the detection may hand it to OpenCV: the rectangle cut to the image, and the
// part of the mask that still lies over the image. A large ring, a centre near the edge or a
// scaled shape can reach outside the image, and cv::Mat(rect) would throw.
struct RoiCrop {
    cv::Rect rect;  // inside (0, 0, imageWidth, imageHeight); empty when nothing is left
    cv::Mat mask;   // rect's size, a view into the given mask; empty when the mask did not match
                    // (another size, or not one 8-bit channel)
    bool empty() const { return rect.width < 1 || rect.height < 1; }
};
// `rect` in image pixels and `mask` of rect's size (or empty). The mask keeps its data; the
// result views into it.
RoiCrop clipRoiToImage(const cv::Rect& rect, const cv::Mat& mask, int imageWidth, int imageHeight);
