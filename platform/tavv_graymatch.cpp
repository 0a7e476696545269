// Template comparison of defect ROIs (see tavv.h for what it promises).
//
// The templates are smoothed with a 3x3 binomial filter, so that their own camera noise and the
// grain of an eroded surface, which the positioning can only place to a fraction of a pixel, do
// not count as differences. The band a pixel may lie in is the templates' smoothed value,
// widened only where a template has an edge steeper than the grain: there a part lying up to a
// pixel off changes the grey value by up to the edge's step, elsewhere by a few levels at most.
// A band as wide as every 3x3 neighbourhood's extremes would swallow most of the contrast of a
// stuck part on a textured face.
#include "platform/tavv.h"
#include "platform/tavv_common.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Camera noise left after the smoothing, in grey levels: always allowed.
constexpr float kNoise = 2.f;
// A neighbourhood step up to this many levels is grain, which a fraction of a pixel of
// positioning error moves by a few levels only; steeper steps are edges and widen the band by
// what exceeds it.
constexpr float kGrain = 10.f;
// Brightness drift between cycles that is compensated; a crop further off than this from the
// templates is not judged (lamp failing, wrong exposure, another scene).
constexpr int kMaxOffset = 40;
// A crop with less than this share of the templates' detail is not judged (fogged or dirty lens,
// a uniform or frozen picture), as long as the templates have detail worth comparing.
constexpr float kMinDetailShare = 0.4f;
constexpr float kMinTemplateDetail = 1.5f;

cv::Mat smooth(const cv::Mat& g)
{
    cv::Mat f, s;
    g.convertTo(f, CV_32F);
    cv::GaussianBlur(f, s, cv::Size(3, 3), 0, 0, cv::BORDER_REPLICATE);
    return s;
}

// Mean absolute step to the right and lower neighbour inside the mask: how much fine detail the
// picture holds.
float detail(const cv::Mat& s, const cv::Mat& mask)
{
    double sum = 0;
    long n = 0;
    for (int y = 0; y + 1 < s.rows; ++y) {
        const float* a = s.ptr<float>(y);
        const float* b = s.ptr<float>(y + 1);
        const uchar* k = mask.ptr<uchar>(y);
        for (int x = 0; x + 1 < s.cols; ++x)
            if (k[x]) {
                sum += std::fabs(a[x + 1] - a[x]) + std::fabs(b[x] - a[x]);
                ++n;
            }
    }
    return n ? float(sum / double(n)) : 0.f;
}

} // namespace

struct GrayMatch::Impl : tavv::RoiFrame {
    std::vector<cv::Mat> templates;
    bool trained = false;
    cv::Mat low, high; // per-pixel band the good parts cover (smoothed grey, float)
    cv::Mat mean;      // mean of the smoothed templates: reference for the brightness offset
    float detail = 0;  // the least detail of a template inside the mask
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
    d->mean = cv::Mat::zeros(d->height, d->width, CV_32F);
    d->detail = -1.f;
    for (size_t i = 0; i < d->templates.size(); ++i) {
        const cv::Mat s = smooth(d->templates[i]);
        cv::Mat lo, hi;
        cv::erode(s, lo, k, cv::Point(-1, -1), 1, cv::BORDER_REPLICATE);
        cv::dilate(s, hi, k, cv::Point(-1, -1), 1, cv::BORDER_REPLICATE);
        // Widening beyond the grain: (s - lo) - kGrain below, (hi - s) - kGrain above, never < 0.
        cv::Mat down = cv::max(s - lo - kGrain, 0.f), up = cv::max(hi - s - kGrain, 0.f);
        cv::Mat bandLo = s - down - kNoise, bandHi = s + up + kNoise;
        if (i == 0) {
            d->low = bandLo;
            d->high = bandHi;
        } else {
            cv::min(d->low, bandLo, d->low);
            cv::max(d->high, bandHi, d->high);
        }
        d->mean += s;
        const float det = detail(s, d->mask);
        d->detail = d->detail < 0 ? det : std::min(d->detail, det);
    }
    d->mean /= double(d->templates.size());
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
    cv::Mat raw;
    g.convertTo(raw, CV_32F);

    // Brightness offset between this cycle and the templates: the median difference inside the
    // mask, so a defect covering less than half the ROI does not shift it.
    std::vector<int> hist(511, 0);
    int n = 0;
    for (int y = 0; y < raw.rows; ++y) {
        const float* c = raw.ptr<float>(y);
        const float* m = d->mean.ptr<float>(y);
        const uchar* k = d->mask.ptr<uchar>(y);
        for (int x = 0; x < raw.cols; ++x)
            if (k[x]) {
                ++hist[std::clamp(int(std::lround(c[x] - m[x])), -255, 255) + 255];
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
    auto unjudged = [&](int code) {
        d->mask.copyTo(out);
        return code;
    };
    if (std::abs(offset) > kMaxOffset)
        return unjudged(MatchBrightnessOff);
    if (d->detail >= kMinTemplateDetail && detail(smooth(g), d->mask) < kMinDetailShare * d->detail)
        return unjudged(MatchNoDetail);

    // Signed excess of each pixel over the band (0 inside the band and outside the mask).
    const cv::Mat& s = raw;
    cv::Mat excess(s.size(), CV_32F, cv::Scalar(0));
    for (int y = 0; y < s.rows; ++y) {
        const float* c = s.ptr<float>(y);
        const float* lo = d->low.ptr<float>(y);
        const float* hi = d->high.ptr<float>(y);
        const uchar* k = d->mask.ptr<uchar>(y);
        float* e = excess.ptr<float>(y);
        for (int x = 0; x < s.cols; ++x) {
            if (!k[x])
                continue;
            const float v = c[x] - float(offset);
            e[x] = (v > hi[x] ? v - hi[x] : v < lo[x] ? v - lo[x] : 0.f) * float(d->gain);
        }
    }
    // A stuck part is flat while the surface it covers has grain, so pixel by pixel its
    // difference to the templates scatters by the grain's spread (and the camera noise) about its
    // contrast. It is judged as a region: it counts where the excess averaged over 5x5 pixels
    // exceeds the sensitivity, and it covers the pixels joined to such a place whose own excess
    // exceeds half of it (the part up to its outline, which the averaging would cut off).
    cv::Mat regional;
    cv::boxFilter(excess, regional, CV_32F, cv::Size(5, 5), cv::Point(-1, -1), true, cv::BORDER_CONSTANT);
    const float strong = float(d->threshold), weak = 0.5f * float(d->threshold);
    cv::Mat candidate(s.size(), CV_8U, cv::Scalar(0));
    for (int y = 0; y < s.rows; ++y) {
        const float* e = excess.ptr<float>(y);
        uchar* o = candidate.ptr<uchar>(y);
        for (int x = 0; x < s.cols; ++x)
            o[x] = std::fabs(e[x]) > weak ? 255 : 0;
    }
    cv::Mat labels;
    const int labelCount = cv::connectedComponents(candidate, labels, 8, CV_32S);
    if (labelCount <= 1)
        return 0;
    std::vector<uchar> keep(size_t(labelCount), 0);
    for (int y = 0; y < s.rows; ++y) {
        const float* r = regional.ptr<float>(y);
        const float* e = excess.ptr<float>(y);
        const int* l = labels.ptr<int>(y);
        for (int x = 0; x < s.cols; ++x)
            if (l[x] && std::fabs(r[x]) > strong && (r[x] > 0) == (e[x] > 0))
                keep[size_t(l[x])] = 1;
    }
    int count = 0;
    for (int y = 0; y < s.rows; ++y) {
        const int* l = labels.ptr<int>(y);
        uchar* o = out.ptr<uchar>(y);
        for (int x = 0; x < s.cols; ++x)
            if (keep[size_t(l[x])]) {
                o[x] = 255;
                ++count;
            }
    }
    return count;
}
