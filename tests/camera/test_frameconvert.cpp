// Exact values of the frame converters; built with -ffp-contract=off like the converters.
#include "camera/convert/frameconvert.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <cstring>
#include <vector>

namespace {

// A planar 4:2:0 frame of one colour.
std::vector<uchar> flatFrame(int w, int h, uchar y, uchar u, uchar v)
{
    std::vector<uchar> f(static_cast<size_t>(w) * h * 3 / 2);
    const size_t luma = static_cast<size_t>(w) * h;
    std::fill(f.begin(), f.begin() + luma, y);
    std::fill(f.begin() + luma, f.begin() + luma + luma / 4, v);  // second plane: V
    std::fill(f.begin() + luma + luma / 4, f.end(), u);           // third plane: U
    return f;
}

struct ColourCase {
    uchar y, u, v;
    int b, g, r, grey;
};

TEST(FrameConvert, OneColourTable)
{
    const ColourCase cases[] = {
        {16, 128, 128, 16, 16, 16, 15},     // 15.999... truncates to 15
        {128, 128, 128, 128, 128, 128, 127},
        {100, 128, 128, 100, 100, 100, 100},
        {255, 128, 128, 255, 255, 255, 255},
        {255, 128, 255, 255, 164, 255, 201}, // R clamps to 255; G = 164.3; grey 201.6
        {0, 0, 128, 0, 44, 0, 25},          // B = -226.9 clamps to 0; G = 44.03
        {0, 128, 0, 0, 91, 0, 53},          // R negative clamps; G = 91.4
    };
    for (const ColourCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "Y=" << int(c.y) << " U=" << int(c.u) << " V=" << int(c.v));
        const auto src = flatFrame(4, 2, c.y, c.u, c.v);
        std::vector<uchar> rgba(4 * 2 * 4, 0xAA), grey(4 * 2, 0xAA);
        ASSERT_EQ(yuv420ToRgba(src.data(), rgba.data(), 4, 2, false), 1);
        yuv420ToGray(src.data(), grey.data(), 4, 2, false);
        for (int p = 0; p < 8; ++p) {
            EXPECT_EQ(rgba[p * 4 + 0], c.b);
            EXPECT_EQ(rgba[p * 4 + 1], c.g);
            EXPECT_EQ(rgba[p * 4 + 2], c.r);
            EXPECT_EQ(rgba[p * 4 + 3], 0);
            EXPECT_EQ(grey[p], c.grey);
        }
    }
}

TEST(FrameConvert, ChromaPlanesAndFlip)
{
    // 4 × 4: row r of luma is 10 × (r + 1); chroma block (row/2, col/2) differs per block.
    const int w = 4, h = 4;
    std::vector<uchar> src(w * h * 3 / 2);
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) src[r * w + c] = uchar(10 * (r + 1) + 60);
    // V plane (offset 16) neutral, U plane (offset 20) raises blue only in block (1, 1).
    std::fill(src.begin() + 16, src.begin() + 20, 128);
    std::fill(src.begin() + 20, src.end(), 128);
    src[20 + 3] = 138;  // U of chroma index (1 × 2 + 1)
    std::vector<uchar> out(w * h * 4), flipped(w * h * 4), grey(w * h);
    ASSERT_EQ(yuv420ToRgba(src.data(), out.data(), w, h, false), 1);
    ASSERT_EQ(yuv420ToRgba(src.data(), flipped.data(), w, h, true), 1);
    yuv420ToGray(src.data(), grey.data(), w, h, true);
    // Pixel (3, 3) in block (1, 1): B = 100 + 17.73 = 117, G = 100 - 3.44 = 96.
    EXPECT_EQ(out[(3 * w + 3) * 4 + 0], 117);
    EXPECT_EQ(out[(3 * w + 3) * 4 + 1], 96);
    EXPECT_EQ(out[(3 * w + 1) * 4 + 0], 100);  // block (1, 0) stays grey
    // Flip: the first input row lands in the last output row.
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c)
            for (int k = 0; k < 4; ++k)
                EXPECT_EQ(flipped[((h - 1 - r) * w + c) * 4 + k], out[(r * w + c) * 4 + k]);
    EXPECT_EQ(grey[(h - 1) * w], 70);  // row 0 (luma 70, neutral chroma) lands in the last row
}

TEST(FrameConvert, RefusesWhatItCannotConvert)
{
    const auto src = flatFrame(2, 2, 50, 128, 128);
    std::vector<uchar> dst(16, 0xAA);
    EXPECT_EQ(yuv420ToRgba(src.data(), dst.data(), 1, 2, false), 0);
    EXPECT_EQ(yuv420ToRgba(nullptr, dst.data(), 2, 2, false), 0);
    EXPECT_EQ(yuv420ToRgba(src.data(), nullptr, 2, 2, false), 0);
    EXPECT_EQ(yuv420ToRgba(src.data(), dst.data(), 2, 0, false), 0);
    yuv420ToGray(src.data(), dst.data(), 1, 2, false);
    yuv420ToGray(src.data(), dst.data(), 2, 0, false);
    for (uchar b : dst) EXPECT_EQ(b, 0xAA);  // nothing written
}

// A colour picture of our own: gradients in all three channels and the saturated patches a
// mould scene never has but a swapped channel shows at once.
cv::Mat colourPicture(int w, int h)
{
    cv::Mat bgr(h, w, CV_8UC3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) bgr.at<cv::Vec3b>(y, x) = cv::Vec3b(uchar(x * 255 / (w - 1)), uchar(y * 255 / (h - 1)), uchar((x + y) * 4));
    const cv::Scalar patches[] = {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}, {0, 255, 255}, {255, 255, 0}, {255, 0, 255}, {255, 255, 255}, {0, 0, 0}, {96, 140, 200}};
    int x = 0;
    for (const cv::Scalar& c : patches) {
        cv::rectangle(bgr, cv::Rect(x, h / 2, 6, 6), c, cv::FILLED);
        x += 6;
    }
    return bgr;
}

// The largest difference of one channel between two pictures of the same size and type.
double worst(const cv::Mat& a, const cv::Mat& b)
{
    cv::Mat d;
    cv::absdiff(a, b, d);
    double mx = 0;
    cv::minMaxLoc(d.reshape(1), nullptr, &mx);
    return mx;
}

// Each converter against OpenCV's own conversion of the same samples, pixel by pixel. The planar
// converters are full-range BT.601 (OpenCV's YCrCb conversion of the upsampled samples); the NV21
// path is OpenCV's 4:2:0 conversion (video-range BT.601), here compared with OpenCV's other 4:2:0
// layout, and all give blue, green, red, 0.
TEST(FrameConvert, ConvertersAgreeWithOpenCvOnAColourPicture)
{
    const int w = 64, h = 48;
    const cv::Mat bgr = colourPicture(w, h);
    cv::Mat yv12;
    cv::cvtColor(bgr, yv12, cv::COLOR_BGR2YUV_YV12);
    ASSERT_EQ(yv12.rows, h * 3 / 2);
    const uchar* Y = yv12.data;
    const uchar* V = Y + w * h;
    const uchar* U = V + w * h / 4;

    // Planar: ours against YCrCb -> BGR of the same samples, chroma repeated over its 2 x 2 block.
    cv::Mat ycrcb(h, w, CV_8UC3);
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) {
            const int ci = (r / 2) * (w / 2) + c / 2;
            ycrcb.at<cv::Vec3b>(r, c) = cv::Vec3b(Y[r * w + c], V[ci], U[ci]);
        }
    cv::Mat theirs;
    cv::cvtColor(ycrcb, theirs, cv::COLOR_YCrCb2BGR);
    cv::Mat ours(h, w, CV_8UC4);
    ASSERT_EQ(yuv420ToRgba(yv12.data, ours.data, w, h, false), 1);
    std::vector<cv::Mat> ch;
    cv::split(ours, ch);
    EXPECT_EQ(cv::countNonZero(ch[3]), 0) << "the fourth byte is 0";
    cv::Mat oursBgr;
    cv::merge(std::vector<cv::Mat>{ch[0], ch[1], ch[2]}, oursBgr);
    EXPECT_LE(worst(oursBgr, theirs), 1) << "planar converter against OpenCV's BT.601";
    cv::Mat grey(h, w, CV_8UC1), theirGrey;
    yuv420ToGray(yv12.data, grey.data, w, h, false);
    cv::cvtColor(oursBgr, theirGrey, cv::COLOR_BGR2GRAY);
    EXPECT_LE(worst(grey, theirGrey), 1) << "planar grey against OpenCV's grey of the same colours";

    // NV21: the same planes with V and U interleaved.
    cv::Mat nv21(h * 3 / 2, w, CV_8UC1);
    std::memcpy(nv21.data, Y, size_t(w) * h);
    for (int i = 0; i < w * h / 4; ++i) {
        nv21.data[w * h + 2 * i] = V[i];
        nv21.data[w * h + 2 * i + 1] = U[i];
    }
    cv::Mat fromYv12;
    cv::cvtColor(yv12, fromYv12, cv::COLOR_YUV2BGR_YV12);
    std::vector<uchar> out(size_t(w) * h * 4 + 8, 0xEE);
    nv21ToRgba(nv21, out.data());
    EXPECT_EQ(out[size_t(w) * h * 4], 0xEE) << "no byte past the frame";
    cv::Mat nvOurs(h, w, CV_8UC4, out.data());
    cv::split(nvOurs, ch);
    EXPECT_EQ(cv::countNonZero(ch[3]), 0) << "the fourth byte is 0";
    cv::merge(std::vector<cv::Mat>{ch[0], ch[1], ch[2]}, oursBgr);
    EXPECT_LE(worst(oursBgr, fromYv12), 1) << "NV21 converter against OpenCV's YV12 conversion";
    // Subsampled chroma blurs edges; on the whole the round trip stays close, channel by channel.
    EXPECT_LT(cv::norm(oursBgr, bgr, cv::NORM_L1) / double(oursBgr.total() * 3), 8.0) << "channels swapped?";

    // One red patch, as the MindVision path gives it: 0, 0, 255, 0.
    const cv::Vec4b red = nvOurs.at<cv::Vec4b>(h / 2 + 2, 2);
    EXPECT_LE(red[0], 4);
    EXPECT_LE(red[1], 4);
    EXPECT_GE(red[2], 250);
    EXPECT_EQ(red[3], 0);
}

}
