#pragma once
// Internal helpers of the vision library stand-in (not part of its interface).
#include <opencv2/core.hpp>

#include <memory>

namespace tavv {
// The image as one 8-bit channel: shares the data when it already is one, otherwise converts
// BGR/BGRA to grey. Returns an empty image for anything else.
cv::Mat toGray8(const cv::Mat& image);
// The inspection mask for a width x height crop: 255 where `mask` equals `inside`. An empty mask
// selects everything; a mask of another size or type selects nothing.
cv::Mat selectMask(const cv::Mat& mask, int width, int height, int inside);

// Size and inspection mask of one ROI, shared by the two matchers.
struct RoiFrame {
    int width = 0;
    int height = 0;
    cv::Mat mask; // 255 = inspect
    // The crop as grey when it has this ROI's size, else empty.
    cv::Mat fit(const cv::Mat& crop) const
    {
        cv::Mat g = toGray8(crop);
        return (g.empty() || g.cols != width || g.rows != height) ? cv::Mat() : g;
    }
};

// Replaces d by a fresh matcher state for width x height crops (none for a non-positive size).
template <class Impl>
int createRoi(std::unique_ptr<Impl>& d, int width, int height, const cv::Mat& mask)
{
    d.reset();
    if (width < 1 || height < 1)
        return -1;
    d = std::make_unique<Impl>();
    d->width = width;
    d->height = height;
    d->mask = selectMask(mask, width, height, 255);
    return 0;
}
}
