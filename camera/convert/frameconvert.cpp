#include "camera/convert/frameconvert.h"

#include <opencv2/imgproc.hpp>

namespace {

// Full-range BT.601 (the JFIF formulas, with the coefficients OpenCV's YCrCb conversion uses), in
// double precision, each channel truncated towards zero and then clamped. Built with
// -ffp-contract=off: a fused multiply-add would round differently and move grey values across a
// whole step (16 must give 15, not 16).
struct Bgr {
    int b, g, r;
};

inline int clampByte(double v)
{
    const int i = static_cast<int>(v);
    return i < 0 ? 0 : i > 255 ? 255 : i;
}

inline Bgr pixelColour(int y, int u, int v)
{
    const double du = u - 128;
    const double dv = v - 128;
    Bgr c;
    c.b = clampByte(y + 1.773 * du);
    c.g = clampByte(y - 0.344 * du - 0.714 * dv);
    c.r = clampByte(y + 1.403 * dv);
    return c;
}

// Calls `put(outputIndex, colour)` for every pixel of a planar 4:2:0 frame, row by row.
template <typename Put>
void walkYuv420(const uchar* src, int w, int h, bool flip, Put put)
{
    const uchar* yPlane = src;
    const uchar* vPlane = src + static_cast<size_t>(w) * h;
    const uchar* uPlane = vPlane + static_cast<size_t>(w) * h / 4;
    const int chromaStride = w / 2;
    for (int row = 0; row < h; ++row) {
        const int outRow = flip ? h - 1 - row : row;
        const uchar* yRow = yPlane + static_cast<size_t>(row) * w;
        const size_t chromaRow = static_cast<size_t>(row / 2) * chromaStride;
        size_t out = static_cast<size_t>(outRow) * w;
        for (int col = 0; col < w; ++col, ++out) {
            const size_t ci = chromaRow + col / 2;
            put(out, pixelColour(yRow[col], uPlane[ci], vPlane[ci]));
        }
    }
}

}

void yuv420ToGray(const uchar* src, uchar* dst, int w, int h, bool flip)
{
    if (!src || !dst || w < 2 || h < 1) return;
    walkYuv420(src, w, h, flip, [dst](size_t i, const Bgr& c) {
        const double grey = 0.299 * c.r + 0.587 * c.g + 0.114 * c.b;
        dst[i] = static_cast<uchar>(static_cast<int>(grey));
    });
}

int yuv420ToRgba(const uchar* src, uchar* dst, int w, int h, bool flip)
{
    if (!src || !dst || w < 2 || h < 1) return 0;
    walkYuv420(src, w, h, flip, [dst](size_t i, const Bgr& c) {
        uchar* p = dst + i * 4;
        p[0] = static_cast<uchar>(c.b);
        p[1] = static_cast<uchar>(c.g);
        p[2] = static_cast<uchar>(c.r);
        p[3] = 0;
    });
    return 1;
}

void nv21ToRgba(const cv::Mat& src, uchar* dst)
{
    if (!dst || src.empty()) return;
    // Straight into the caller's buffer, in the station's order: blue, green, red, 0.
    cv::Mat bgra(static_cast<int>(src.rows / 1.5), src.cols, CV_8UC4, dst);
    cv::cvtColor(src, bgra, cv::COLOR_YUV2BGRA_NV21);
    const size_t pixels = static_cast<size_t>(bgra.rows) * bgra.cols;
    for (size_t i = 0; i < pixels; ++i) dst[i * 4 + 3] = 0;
}
