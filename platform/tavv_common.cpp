/*
 * Reduces caller images and masks to single-channel 8-bit form, signalling unusable images by an
 * empty result that callers must test.
 */
#include "platform/tavv_common.h"

#include <opencv2/imgproc.hpp>

int gImageW = 0;
int gImageH = 0;
int gShowW = 0;
int gShowH = 0;

namespace tavv {

cv::Mat toGray8(const cv::Mat& image)
{
    // Checked before converting, since cvtColor keeps the depth and 16-bit input would stay
    // 16-bit.
    if (image.empty() || image.depth() != CV_8U)
        return cv::Mat();
    switch (image.channels()) {
    case 1:
        return image;
    case 3: {
        cv::Mat g;
        cv::cvtColor(image, g, cv::COLOR_BGR2GRAY);
        return g;
    }
    case 4: {
        cv::Mat g;
        cv::cvtColor(image, g, cv::COLOR_BGRA2GRAY);
        return g;
    }
    default:
        return cv::Mat();
    }
}

cv::Mat selectMask(const cv::Mat& mask, int width, int height, int inside)
{
    if (mask.empty())
        return cv::Mat(height, width, CV_8U, cv::Scalar(255));
    // With nothing selected, FindShape finds no edge points and CreateShape returns false.
    if (mask.cols != width || mask.rows != height || mask.type() != CV_8UC1)
        return cv::Mat::zeros(height, width, CV_8U);
    cv::Mat sel;
    // Exact match: with inside 255, a mask pixel of 254 becomes 0.
    cv::compare(mask, cv::Scalar(inside), sel, cv::CMP_EQ);
    return sel;
}

} // namespace tavv
