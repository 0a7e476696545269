// Similarity score of similarity ROIs (see tavv.h for the scale).
#include "platform/tavv.h"
#include "platform/tavv_common.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr int kBins = 12; // orientation bins over 360 degrees (light-to-dark direction counts)

// Histograms of gradient orientation on a grid of cells, weighted by gradient magnitude and
// shared linearly between the two nearest bins so that a small turn does not flip a bin.
std::vector<float> describe(const cv::Mat& gray, const cv::Mat& mask)
{
    const int cell = std::clamp(std::min(gray.cols, gray.rows) / 6, 4, 16);
    const int cellsX = (gray.cols + cell - 1) / cell;
    const int cellsY = (gray.rows + cell - 1) / cell;
    std::vector<float> desc(size_t(cellsX) * cellsY * kBins, 0.f);

    cv::Mat smooth, gx, gy;
    cv::GaussianBlur(gray, smooth, cv::Size(3, 3), 0);
    cv::Sobel(smooth, gx, CV_32F, 1, 0, 3, 1, 0, cv::BORDER_REPLICATE);
    cv::Sobel(smooth, gy, CV_32F, 0, 1, 3, 1, 0, cv::BORDER_REPLICATE);
    // Magnitude and direction of the whole crop at once (vectorised; a per-pixel atan2 made 50
    // similarity ROIs cost more than the rest of the pass).
    cv::Mat magnitude, direction;
    cv::cartToPolar(gx, gy, magnitude, direction, false);
    std::vector<size_t> cellOfX(size_t(gray.cols));
    for (int x = 0; x < gray.cols; ++x)
        cellOfX[size_t(x)] = size_t(x / cell) * kBins;
    const float toBins = float(kBins / (2.0 * CV_PI));
    for (int y = 0; y < gray.rows; ++y) {
        const float* pm = magnitude.ptr<float>(y);
        const float* pa = direction.ptr<float>(y);
        const uchar* m = mask.ptr<uchar>(y);
        float* row = &desc[size_t(y / cell) * cellsX * kBins];
        for (int x = 0; x < gray.cols; ++x) {
            const float mag = pm[x];
            if (!m[x] || mag < 1.f)
                continue;
            const float a = pa[x] * toBins; // 0 .. kBins
            int b0 = int(a);
            const float f = a - float(b0);
            if (b0 >= kBins)
                b0 -= kBins;
            const int b1 = b0 + 1 == kBins ? 0 : b0 + 1;
            float* h = row + cellOfX[size_t(x)];
            h[b0] += mag * (1.f - f);
            h[b1] += mag * f;
        }
    }
    // Each cell normalised on its own, so a strong outline does not outweigh the part's inner
    // detail; eps keeps cells holding only noise near zero.
    const float eps = float(cell * cell) * 8.f;
    for (size_t c = 0; c < desc.size(); c += kBins) {
        float n2 = 0.f;
        for (int b = 0; b < kBins; ++b)
            n2 += desc[c + size_t(b)] * desc[c + size_t(b)];
        const float r = 1.f / std::sqrt(n2 + eps * eps);
        for (int b = 0; b < kBins; ++b)
            desc[c + size_t(b)] *= r;
    }
    return desc;
}

// Correlation coefficient of two descriptors of equal length (0 when either is flat).
double correlation(const std::vector<float>& a, const std::vector<float>& b)
{
    const size_t n = a.size();
    if (n == 0 || b.size() != n)
        return 0.0;
    double ma = 0, mb = 0;
    for (size_t i = 0; i < n; ++i) {
        ma += a[i];
        mb += b[i];
    }
    ma /= double(n);
    mb /= double(n);
    double sab = 0, saa = 0, sbb = 0;
    for (size_t i = 0; i < n; ++i) {
        const double da = a[i] - ma, db = b[i] - mb;
        sab += da * db;
        saa += da * da;
        sbb += db * db;
    }
    if (saa <= 0 || sbb <= 0)
        return 0.0;
    return sab / std::sqrt(saa * sbb);
}

} // namespace

struct SURF::Impl : tavv::RoiFrame {
    std::vector<std::vector<float>> templates;
    bool trained = false;
};

SURF::SURF() = default;
SURF::~SURF() = default;

bool SURF::IsValid()
{
    return d && d->trained;
}

void SURF::Clear()
{
    d.reset();
}

int SURF::Create(int width, int height, const cv::Mat& mask)
{
    return tavv::createRoi(d, width, height, mask);
}

int SURF::AddTemp(const cv::Mat& crop, int, int, int)
{
    const cv::Mat g = d ? d->fit(crop) : cv::Mat();
    if (g.empty())
        return -1;
    d->templates.push_back(describe(g, d->mask));
    d->trained = false;
    return 0;
}

int SURF::Train(int, int, int, int)
{
    if (!d)
        return -1;
    d->trained = !d->templates.empty();
    return d->trained ? 0 : -1;
}

float SURF::Match(cv::Mat& crop, cv::Mat& out)
{
    out.create(crop.rows, crop.cols, CV_8U);
    out.setTo(cv::Scalar(0));
    if (!IsValid())
        return 0.f;
    const cv::Mat g = d->fit(crop);
    if (g.empty())
        return 0.f;
    const std::vector<float> desc = describe(g, d->mask);
    double best = 0.0;
    for (const auto& t : d->templates)
        best = std::max(best, correlation(desc, t));
    return float(std::clamp(best, 0.0, 1.0) * 100.0);
}
