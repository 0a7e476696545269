// Template comparison of defect ROIs (see tavv.h for what it promises).
#include "platform/tavv.h"
#include "platform/tavv_common.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <vector>

struct GrayMatch::Impl : tavv::RoiFrame {
    std::vector<cv::Mat> templates;
    bool trained = false;
    cv::Mat low, high; // per-pixel band the good parts cover (8-bit)
    cv::Mat mean;      // mean of the templates (8-bit): reference for the brightness offset
    int threshold = 25;
    int gain = 1;
};

GrayMatch::GrayMatch() = default;
GrayMatch::~GrayMatch() = default;

bool GrayMatch::IsValid()
{
    return d && d->trained;
}

void GrayMatch::Clear()
{
    d.reset();
}

int GrayMatch::Create(int width, int height, const cv::Mat& mask, int)
{
    return tavv::createRoi(d, width, height, mask);
}

int GrayMatch::AddTemp(const cv::Mat& crop)
{
    const cv::Mat g = d ? d->fit(crop) : cv::Mat();
    if (g.empty())
        return -1;
    d->templates.push_back(g.clone());
    d->trained = false;
    return 0;
}

int GrayMatch::Train(int sensitivity, int amplify, int, int)
{
    if (!d)
        return -1;
    d->trained = false;
    if (d->templates.empty())
        return -1;
    const cv::Mat k = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3));
    cv::Mat sum = cv::Mat::zeros(d->height, d->width, CV_32S);
    for (size_t i = 0; i < d->templates.size(); ++i) {
        const cv::Mat& t = d->templates[i];
        cv::Mat lo, hi;
        // A part that lies a pixel off must not light up every edge: the band takes the
        // neighbourhood's extremes.
        cv::erode(t, lo, k, cv::Point(-1, -1), 1, cv::BORDER_REPLICATE);
        cv::dilate(t, hi, k, cv::Point(-1, -1), 1, cv::BORDER_REPLICATE);
        if (i == 0) {
            d->low = lo;
            d->high = hi;
        } else {
            cv::min(d->low, lo, d->low);
            cv::max(d->high, hi, d->high);
        }
        cv::add(sum, t, sum, cv::noArray(), CV_32S);
    }
    sum.convertTo(d->mean, CV_8U, 1.0 / double(d->templates.size()));
    d->threshold = std::clamp(sensitivity, 1, 255);
    d->gain = 1 + std::clamp(amplify, 0, 4);
    d->trained = true;
    return 0;
}

int GrayMatch::Match(const cv::Mat& crop, cv::Mat& out)
{
    out.create(crop.rows, crop.cols, CV_8U);
    out.setTo(cv::Scalar(0));
    if (!IsValid())
        return -1;
    const cv::Mat g = d->fit(crop);
    if (g.empty())
        return -1;

    // Brightness offset between this cycle and the templates: the median difference inside the
    // mask, so a defect covering less than half the ROI does not shift it.
    std::vector<int> hist(511, 0);
    int n = 0;
    for (int y = 0; y < g.rows; ++y) {
        const uchar* c = g.ptr<uchar>(y);
        const uchar* m = d->mean.ptr<uchar>(y);
        const uchar* k = d->mask.ptr<uchar>(y);
        for (int x = 0; x < g.cols; ++x)
            if (k[x]) {
                ++hist[int(c[x]) - int(m[x]) + 255];
                ++n;
            }
    }
    if (n == 0)
        return 0;
    int offset = 0;
    for (int i = 0, acc = 0; i < 511; ++i) {
        acc += hist[i];
        if (2 * acc >= n) {
            offset = i - 255;
            break;
        }
    }

    int count = 0;
    for (int y = 0; y < g.rows; ++y) {
        const uchar* c = g.ptr<uchar>(y);
        const uchar* lo = d->low.ptr<uchar>(y);
        const uchar* hi = d->high.ptr<uchar>(y);
        const uchar* k = d->mask.ptr<uchar>(y);
        uchar* o = out.ptr<uchar>(y);
        for (int x = 0; x < g.cols; ++x) {
            if (!k[x])
                continue;
            const int v = int(c[x]) - offset;
            const int excess = std::max({int(lo[x]) - v, v - int(hi[x]), 0});
            if (excess * d->gain > d->threshold) {
                o[x] = 255;
                ++count;
            }
        }
    }
    return count;
}
