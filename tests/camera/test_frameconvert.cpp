// Exact values of the frame converters; built with -ffp-contract=off like the converters.
#include "camera/convert/frameconvert.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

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
        {255, 128, 255, 255, 165, 255, 202}, // R clamps to 255; G = 165.7; grey 202.17
        {0, 0, 128, 0, 89, 0, 52},          // B = -221.7 clamps to 0; G = 89.3
        {0, 128, 0, 0, 90, 0, 52},          // R negative clamps; G = 90.0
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
    // Pixel (3, 3) in block (1, 1): B = 100 + 17.32 = 117, G = 100 - 6.98 = 93.
    EXPECT_EQ(out[(3 * w + 3) * 4 + 0], 117);
    EXPECT_EQ(out[(3 * w + 3) * 4 + 1], 93);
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

TEST(FrameConvert, Nv21EqualsOpenCv)
{
    const int w = 64, h = 48;
    cv::Mat nv21(h * 3 / 2, w, CV_8UC1);
    cv::RNG rng(31);
    rng.fill(nv21, cv::RNG::UNIFORM, 0, 256);
    cv::Mat expected;
    cv::cvtColor(nv21, expected, cv::COLOR_YUV2RGBA_NV21);
    std::vector<uchar> out(w * h * 4 + 8, 0xEE);
    nv21ToRgba(nv21, out.data());
    ASSERT_EQ(expected.rows, h);
    EXPECT_EQ(0, std::memcmp(out.data(), expected.data, w * h * 4));
    EXPECT_EQ(out[w * h * 4], 0xEE);  // no byte past the frame
}

}
