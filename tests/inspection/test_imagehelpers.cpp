// The exported image helpers, checked against OpenCV's own conversions where OpenCV has one.
#include "inspection/imagehelpers.h"
#include "platform/tavv.h"
#include "tests/support/tempworkdir.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <QByteArray>

namespace {

// Compares the image helpers with OpenCV's results or with values worked out by hand: grey table,
// colour conversions, Bayer decoding, moving and turning, touch tolerances and view limits. Random
// pictures come from fixed seeds, so a failure can be repeated. Output images are often prefilled
// with 9, which exposes pixels a helper failed to write. Some helpers take their sizes from global
// variables, so the tests set these around the call and put them back.
cv::Mat randomImage(int rows, int cols, int type, unsigned seed)
{
    cv::Mat m(rows, cols, type);
    cv::RNG rng(seed);
    rng.fill(m, cv::RNG::UNIFORM, 0, 256);
    return m;
}

// Gives 0 only for identical images, and the order of the arguments does not matter. As no
// location is asked for, minMaxLoc also accepts several channels, so merged colour images can be
// passed directly.
int maxAbsDiff(const cv::Mat& a, const cv::Mat& b)
{
    double mx = 0;
    cv::minMaxLoc(cv::abs(a - b) + cv::abs(b - a), nullptr, &mx);
    return int(mx);
}

// Scoped screen size for the view rules.
struct Screen {
    // The sizes are globals shared with the other tests; restoring them in the destructor also
    // covers a test that returns early.
    Screen(int w, int h) : w0(gShowW), h0(gShowH) { gShowW = w, gShowH = h; }
    ~Screen() { gShowW = w0, gShowH = h0; }
    int w0, h0;
};

TEST(GreyTable, WeightsInSinglePrecision)
{
    for (int b = 0; b < 3; ++b) {
        const float w = b == 0 ? 0.299f : b == 1 ? 0.587f : 0.114f;
        for (int i = 0; i < 256; ++i) {
            // The volatile float forces rounding to single precision after each product; a wider
            // intermediate value could change the truncated entry. For example 255 * 0.299 * 1024
            // is about 78074.9 and is stored as 78074.
            volatile float f = float(i) * w;
            f = f * 1024.f;
            ASSERT_EQ(gaRGB2Gray[256 * b + i], int(f)) << "block " << b << " entry " << i;
        }
    }
    EXPECT_EQ(gaRGB2Gray[1], 306);
    EXPECT_EQ(gaRGB2Gray[257], 601);
    EXPECT_EQ(gaRGB2Gray[513], 116);
    EXPECT_EQ(gaRGB2Gray[255], 78074);
    EXPECT_EQ(gaRGB2Gray[511], 153277);
    EXPECT_EQ(gaRGB2Gray[767], 29767);
}

TEST(GreyTable, GenRGB2GrayWritesTheTableAsSource)
{
    TempWorkDir dir;
    GenRGB2Gray();
    const QByteArray text = dir.read("rgb2gray_table.cpp");
    ASSERT_TRUE(text.startsWith("const int gaRGB2Gray[768] = {"));
    EXPECT_TRUE(text.contains(" 78074,"));
    EXPECT_TRUE(text.contains(" 29767,\n};"));
    // One comma per entry, the last one included.
    EXPECT_EQ(text.count(','), 768);
}

TEST(ColourConversion, GreyAgreesWithCvtColour)
{
    cv::Mat rgba = randomImage(37, 53, CV_8UC4, 1);
    rgba.at<cv::Vec4b>(0, 0) = cv::Vec4b(255, 255, 255, 0);
    cv::Mat ref;
    cv::cvtColor(rgba, ref, cv::COLOR_RGBA2GRAY); // rounds; the table truncates
    for (auto fn : {RGB2Gray, RGBA2Gray}) {
        cv::Mat grey(rgba.size(), CV_8U, cv::Scalar(7));
        fn(grey.data, reinterpret_cast<int*>(rgba.data), rgba.cols, rgba.rows);
        cv::Mat d;
        // The signed 16-bit result keeps negative differences. In 8 bits they would saturate to 0
        // and the lower bound below could not fail.
        cv::subtract(ref, grey, d, cv::noArray(), CV_16S);
        double lo, hi;
        cv::minMaxLoc(d, &lo, &hi);
        EXPECT_GE(lo, 0);
        EXPECT_LE(hi, 1);
        // The truncated entries for white add up to 78074 + 153277 + 29767 = 261118, two short of
        // 255 * 1024, so dividing by 1024 gives 254.
        EXPECT_EQ(grey.at<uchar>(0, 0), 254) << "white";
    }
    // Nothing written for an empty size.
    uchar g = 9;
    RGB2Gray(&g, reinterpret_cast<int*>(rgba.data), 0, 5);
    EXPECT_EQ(g, 9);
}

TEST(ColourConversion, ByteShufflesAgreeWithOpenCv)
{
    const cv::Mat grey = randomImage(21, 34, CV_8U, 2);
    const cv::Mat rgb = randomImage(21, 34, CV_8UC3, 3);
    const cv::Mat rgba = randomImage(21, 34, CV_8UC4, 4);
    // Checks that byte 3 is 0 in the whole image, then drops it so that the rest can be compared
    // with a three-channel reference.
    auto noAlpha = [](cv::Mat m) {
        std::vector<cv::Mat> ch;
        cv::split(m, ch);
        EXPECT_EQ(cv::countNonZero(ch[3]), 0) << "byte 3 is written as 0";
        ch.pop_back();
        cv::Mat out;
        cv::merge(ch, out);
        return out;
    };
    cv::Mat ref;

    for (auto fn : {Gray2RGB, Gray2RGBA}) {
        cv::Mat out(grey.size(), CV_8UC4, cv::Scalar::all(9));
        fn(grey.data, reinterpret_cast<int*>(out.data), grey.cols, grey.rows);
        cv::cvtColor(grey, ref, cv::COLOR_GRAY2RGB);
        EXPECT_EQ(maxAbsDiff(noAlpha(out), ref), 0);
    }
    {
        cv::Mat out(rgb.size(), CV_8UC4, cv::Scalar::all(9));
        RGB2RGBA(out.data, rgb.data, rgb.cols, rgb.rows);
        cv::cvtColor(rgb, ref, cv::COLOR_BGR2RGB); // first and third byte swap places
        EXPECT_EQ(maxAbsDiff(noAlpha(out), ref), 0);
    }
    {
        cv::Mat out(rgb.size(), CV_8U);
        Gray24To8(out.data, rgb.data, rgb.cols, rgb.rows);
        // The reference is simply byte 0 of each pixel: no weighting of the three bytes is
        // expected.
        cv::extractChannel(rgb, ref, 0);
        EXPECT_EQ(maxAbsDiff(out, ref), 0);
    }
    {
        cv::Mat p[3] = {cv::Mat(rgba.size(), CV_8U), cv::Mat(rgba.size(), CV_8U), cv::Mat(rgba.size(), CV_8U)};
        ExtractRGBA(p[0].data, p[1].data, p[2].data, rgba.data, rgba.cols, rgba.rows);
        std::vector<cv::Mat> ch;
        cv::split(rgba, ch);
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(maxAbsDiff(p[k], ch[size_t(k)]), 0) << "plane " << k;

        // Built from the planes extracted above, so this is a round trip: bytes 0 to 2 must come
        // back unchanged.
        cv::Mat out(rgba.size(), CV_8UC4, cv::Scalar::all(9));
        GenRGBA(p[0].data, p[1].data, p[2].data, out.data, rgba.cols, rgba.rows);
        ch.pop_back();
        cv::merge(ch, ref);
        EXPECT_EQ(maxAbsDiff(noAlpha(out), ref), 0);
    }
}

TEST(ColourConversion, HueByte)
{
    // A full turn is 255 steps, truncated: green is 255 / 3 = 85 and yellow 255 / 6 = 42.5, giving
    // 42. A red with a trace of blue lies just short of a full turn, at 254. Greys have no hue and
    // give 0.
    struct {
        int r, g, b, hue;
    } cases[] = {{255, 0, 0, 0},   {0, 255, 0, 85},  {0, 0, 255, 170}, {255, 0, 1, 254},
                 {128, 128, 128, 0}, {0, 0, 0, 0},   {255, 255, 0, 42}, {0, 255, 255, 127}};
    for (const auto& c : cases)
        EXPECT_EQ(RGB2HueByte(uchar(c.r), uchar(c.g), uchar(c.b)), c.hue) << c.r << "," << c.g << "," << c.b;

    // OpenCV's full-range hue is 256 steps per turn, ours 255: they agree up to that scale.
    cv::Mat rgba = randomImage(40, 40, CV_8UC4, 5);
    cv::Mat hue(rgba.size(), CV_8U), rgb, hsv;
    RGBA2Hue(hue.data, reinterpret_cast<int*>(rgba.data), rgba.cols, rgba.rows);
    cv::cvtColor(rgba, rgb, cv::COLOR_RGBA2RGB);
    cv::cvtColor(rgb, hsv, cv::COLOR_RGB2HSV_FULL);
    for (int i = 0; i < int(rgba.total()); ++i) {
        const int ref = hsv.at<cv::Vec3b>(i)[0];
        // Hues on either side of red are neighbours on the circle but nearly 255 apart as numbers.
        if (ref >= 254 || ref <= 1)
            continue; // the turn's wrap-around
        EXPECT_NEAR(hue.at<uchar>(i), ref * 255.0 / 256.0, 1.5) << "pixel " << i;
    }
}

// Our layout: even rows G R G R ..., odd rows B G B G ...; R into byte 0, B into byte 2.
TEST(Bayer, InteriorAgreesWithOpenCvDemosaicing)
{
    // With an odd width and height, the rows and columns end on the other colour of the pattern.
    for (cv::Size size : {cv::Size(16, 12), cv::Size(15, 9)}) {
        SCOPED_TRACE(testing::Message() << size);
        const cv::Mat bayer = randomImage(size.height, size.width, CV_8U, 6);
        const int w0 = gImageW, h0 = gImageH;
        // Bayer2RGBA has no size parameters and reads these globals, so they must match the
        // picture before the call.
        gImageW = size.width;
        gImageH = size.height;
        cv::Mat out(size, CV_8UC4, cv::Scalar::all(9));
        Bayer2RGBA(bayer.data, out.data);
        gImageW = w0;
        gImageH = h0;

        cv::Mat ref;
        // OpenCV names the pattern after the second and third pixel of the second row. In our
        // layout that row is B G B G, hence GB.
        cv::demosaicing(bayer, ref, cv::COLOR_BayerGB2RGB);
        // The outermost pixels lack neighbours and are left out here; the next test covers such
        // pixels with explicit values.
        const cv::Rect inner(1, 1, size.width - 2, size.height - 2);
        std::vector<cv::Mat> ch;
        cv::split(out, ch);
        EXPECT_EQ(cv::countNonZero(ch[3]), 0);
        ch.pop_back();
        cv::Mat ours;
        cv::merge(ch, ours);
        EXPECT_LE(maxAbsDiff(ours(inner), ref(inner)), 1);
    }
}

TEST(Bayer, BorderRowsFollowTheirNeighbourRow)
{
    // 4 x 2: only the two border rows exist.
    //   row 0: G10 R20 G30 R40      row 1: B50 G60 B70 G80
    const uchar bayer[8] = {10, 20, 30, 40, 50, 60, 70, 80};
    uchar out[4 * 8];
    std::memset(out, 9, sizeof out);
    const int w0 = gImageW, h0 = gImageH;
    gImageW = 4;
    gImageH = 2;
    Bayer2RGBA(bayer, out);
    gImageW = w0;
    gImageH = h0;
    // Pixels are counted row by row, four to a row, so px(4) is the first pixel of row 1.
    auto px = [&](int i) { return std::vector<int>{out[4 * i], out[4 * i + 1], out[4 * i + 2], out[4 * i + 3]}; };
    // (0,0) green: R = its single right neighbour, B below.
    EXPECT_EQ(px(0), (std::vector<int>{20, 10, 50, 0}));
    // (1,0) red: G = mean of left, right, below = (10+30+60+1)/3; B = mean of below-left/right.
    EXPECT_EQ(px(1), (std::vector<int>{20, 33, 60, 0}));
    // (3,0) red at the end: G = mean of left and below; B = below-left.
    EXPECT_EQ(px(3), (std::vector<int>{40, 55, 70, 0}));
    // (0,1) blue: G = mean of right and above; R = above-right.
    EXPECT_EQ(px(4), (std::vector<int>{20, 35, 50, 0}));
    // (3,1) green at the end: B = its single left neighbour, R above.
    EXPECT_EQ(px(7), (std::vector<int>{40, 80, 70, 0}));

    // Too small: nothing written.
    std::memset(out, 9, sizeof out);
    // Still eight pixels, so the buffers would be large enough, but a width of 1 leaves no
    // horizontal neighbour.
    gImageW = 1;
    gImageH = 8;
    Bayer2RGBA(bayer, out);
    gImageW = w0;
    gImageH = h0;
    EXPECT_EQ(out[0], 9);
}

TEST(Geometry, MoveImageAgreesWithATranslation)
{
    const cv::Mat in = randomImage(30, 40, CV_8U, 7);
    struct {
        int dx, dy;
    } cases[] = {{5, 0}, {0, -3}, {-7, 4}, {40, 0}, {0, -30}, {-100, 100}, {0, 0}};
    // Includes shifts by exactly the full width or height and beyond, where nothing of the picture
    // remains and the result must be all 0.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dx << "," << c.dy);
        cv::Mat out(in.size(), CV_8U, cv::Scalar(9)), ref;
        MoveImage(in, out, c.dx, c.dy);
        const cv::Mat m = (cv::Mat_<double>(2, 3) << 1, 0, c.dx, 0, 1, c.dy);
        cv::warpAffine(in, ref, m, in.size(), cv::INTER_NEAREST, cv::BORDER_CONSTANT, cv::Scalar(0));
        EXPECT_EQ(maxAbsDiff(out, ref), 0);
    }
    cv::Mat out(in.size(), CV_8U, cv::Scalar(9));
    MoveImage(in, out, 5, 0);
    EXPECT_EQ(cv::countNonZero(out.colRange(0, 5)), 0);
    // Onto itself: the same result as into a separate image.
    cv::Mat self = in.clone(), sep(in.size(), CV_8U);
    // Copies of a cv::Mat header share their pixels, so input and output are the same memory here.
    // A plain forward copy would overwrite pixels it has yet to read.
    MoveImage(self, self, 3, 2);
    MoveImage(in, sep, 3, 2);
    EXPECT_EQ(maxAbsDiff(self, sep), 0);
}

TEST(Geometry, TransformImageAgreesWithRotate)
{
    const cv::Mat square = randomImage(101, 101, CV_8U, 8);
    const cv::Mat wide = randomImage(61, 101, CV_8U, 9);
    // Odd sizes put the centre on a pixel, (50, 50) or (50, 30), so these turns map pixels onto
    // pixels. Quarter turns need the square, because cv::rotate swaps width and height. Positive
    // angles turn counterclockwise.
    struct {
        cv::Mat in;
        double angle;
        int rotateCode; // -1: unchanged
    } cases[] = {{square, 0.0, -1},
                 {wide, 0.0, -1},
                 {square, 90.0, cv::ROTATE_90_COUNTERCLOCKWISE},
                 {square, -90.0, cv::ROTATE_90_CLOCKWISE},
                 {wide, 180.0, cv::ROTATE_180}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.in.size() << " by " << c.angle);
        cv::Mat out(c.in.size(), CV_8U, cv::Scalar(9)), ref;
        TransformImage(c.in, out, cv::Point(0, 0), cv::Point(c.in.cols / 2, c.in.rows / 2), c.angle);
        if (c.rotateCode < 0)
            ref = c.in;
        else
            cv::rotate(c.in, ref, c.rotateCode);
        EXPECT_LE(maxAbsDiff(out, ref), 1);
    }
    // Without a turn it is a plain move.
    cv::Mat out(wide.size(), CV_8U), moved(wide.size(), CV_8U);
    TransformImage(wide, out, cv::Point(-6, 4), cv::Point(10, 10), 0.0);
    MoveImage(wide, moved, -6, 4);
    EXPECT_EQ(maxAbsDiff(out, moved), 0);
    // Shift, then turn about the centre: a point moved onto the centre stays there.
    cv::Mat dot(61, 101, CV_8U, cv::Scalar(0));
    // Row 20, column 40 is the point (40, 20); the shift by (10, 10) takes it to the centre (50,
    // 30). Turning before shifting would land it elsewhere.
    dot.at<uchar>(20, 40) = 255;
    TransformImage(dot, out, cv::Point(10, 10), cv::Point(50, 30), 37.0);
    cv::Point peak;
    cv::minMaxLoc(out, nullptr, nullptr, nullptr, &peak);
    EXPECT_EQ(peak, cv::Point(50, 30));
}

TEST(Geometry, ThresholdDoesNothing)
{
    const cv::Mat in = randomImage(10, 10, CV_8U, 10);
    cv::Mat out(10, 10, CV_8U, cv::Scalar(9));
    // The output is passed by value but shares its pixels with this image, so any write would show
    // up.
    Threshold(in, in, out, 0, 255);
    EXPECT_EQ(cv::countNonZero(out != 9), 0);
}

TEST(Touch, AroundTolerancesAreLimited)
{
    // The difference must be below the distance, which acts as at least 3 and at most 50. So a
    // distance of 1 accepts 2 but not 3, and 100 accepts 49 but not 50.
    struct {
        int a, b, distance;
        bool near;
    } cases[] = {{10, 12, 1, true}, {10, 13, 1, false}, {10, 59, 100, true}, {10, 60, 100, false},
                 {10, 19, 10, true}, {10, 20, 10, false}, {20, 10, 10, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " " << c.b << " " << c.distance);
        EXPECT_EQ(LineAround(c.a, c.b, c.distance), c.near);
        EXPECT_EQ(PointAround(QPoint(c.a, 5), QPoint(c.b, 5), c.distance), c.near);
        EXPECT_EQ(PointAround(QPoint(5, c.a), QPoint(5, c.b), c.distance), c.near);
        EXPECT_EQ(LineAround(c.a, c.b, 7, 0, 10, c.distance), c.near);
        // The tolerance applies across the line only: one step past either end is already a miss.
        EXPECT_FALSE(LineAround(c.a, c.b, 11, 0, 10, c.distance));
        EXPECT_FALSE(LineAround(c.a, c.b, -1, 0, 10, c.distance));
    }
    EXPECT_TRUE(LineAround(5, 5, 10, 10, 10, 3)) << "bounds inclusive";
}

TEST(View, CheckInRangeKeepsCoordinatesOnScreen)
{
    Screen screen(800, 600);
    // Coordinates stay 3 away from the edges: 3..797 across and 3..597 down. The larger size
    // handed to clampToView does not widen that range.
    struct {
        int v;
        bool horizontal;
        int expected;
    } cases[] = {{-5, true, 3}, {2, true, 3}, {3, true, 3}, {797, true, 797}, {798, true, 797},
                 {5000, true, 797}, {598, false, 597}, {597, false, 597}, {300, false, 300}};
    for (const auto& c : cases) {
        int v = c.v;
        CheckInRange(&v, c.horizontal);
        EXPECT_EQ(v, c.expected) << c.v;
        v = c.v;
        clampToView(&v, c.horizontal, 1280, 1024);
        EXPECT_EQ(v, c.expected) << c.v;
    }
}

TEST(View, CheckInRangeOnRectangles)
{
    Screen screen(800, 600);
    // With the size kept, the rectangle is moved: 750..850 shifts by 53 to 697..797. Otherwise
    // each edge is limited by itself, giving 750..797. One too large for the screen is aligned to
    // the far edge, so 0..900 becomes -103..797. Swapped corners come out in order.
    struct {
        QRect in; // given by corners (left, top, right, bottom), possibly swapped
        bool keepSize;
        QRect out;
    } cases[] = {
        {QRect(QPoint(1, 50), QPoint(101, 80)), true, QRect(QPoint(3, 50), QPoint(103, 80))},
        {QRect(QPoint(101, 80), QPoint(1, 50)), true, QRect(QPoint(3, 50), QPoint(103, 80))},
        {QRect(QPoint(1, 50), QPoint(101, 80)), false, QRect(QPoint(3, 50), QPoint(101, 80))},
        {QRect(QPoint(750, -10), QPoint(850, 20)), true, QRect(QPoint(697, 3), QPoint(797, 33))},
        {QRect(QPoint(750, -10), QPoint(850, 20)), false, QRect(QPoint(750, 3), QPoint(797, 20))},
        {QRect(QPoint(0, 0), QPoint(900, 700)), true, QRect(QPoint(-103, -103), QPoint(797, 597))},
    };
    for (const auto& c : cases) {
        QRect r = c.in;
        CheckInRange(&r, c.keepSize);
        EXPECT_EQ(r, c.out) << c.in.left() << "," << c.in.top() << " keep " << c.keepSize;
        // The first call changed r in place, so the second function needs the original again.
        r = c.in;
        fitRectToView(&r, 1280, 1024, c.keepSize);
        EXPECT_EQ(r, c.out);
    }
}

} // namespace
