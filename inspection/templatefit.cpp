#include "inspection/templatefit.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// The ROI is compared in cells of this many pixels a side: a spot (a glint, a part) spoils a few
// of them, a picture that does not belong spoils most.
constexpr int kCell = 16;
// A cell's texture is worth comparing from this spread of grey (after the 3x3 smoothing that
// takes the camera noise out) on; flat steel is compared by its brightness alone.
constexpr double kMinTexture = 4.0;
// A textured cell follows the reference when their greys correlate at least this much (a part
// lying up to a pixel off, a blur of a few pixels and noise keep far more) and it keeps this share
// of the reference's spread (a fogged lens keeps less).
constexpr double kLeastFollow = 0.5;
constexpr double kLeastDetail = 0.35;
// A cell whose brightness differs from the reference's by more than this, beyond what the whole
// ROI differs by (the lamp's drift), shows something else.
constexpr double kMostShift = 20.0;
// Fewer cells than this that tell anything are no majority of the ROI.
constexpr size_t kLeastTelling = 4;

struct CellSums {
    double n = 0, r = 0, c = 0, rr = 0, cc = 0, rc = 0;
};

} // namespace

bool differsOverMostOfRoi(const cv::Mat& reference, const cv::Mat& candidate, const cv::Mat& mask)
{
    if (reference.empty() || candidate.empty())
        return false;
    if (reference.size() != candidate.size() || reference.type() != CV_8UC1 || candidate.type() != CV_8UC1)
        return true;
    const bool masked = !mask.empty() && mask.size() == reference.size() && mask.type() == CV_8UC1;
    cv::Mat r, c;
    cv::GaussianBlur(reference, r, cv::Size(3, 3), 0, 0, cv::BORDER_REPLICATE);
    cv::GaussianBlur(candidate, c, cv::Size(3, 3), 0, 0, cv::BORDER_REPLICATE);
    const int cols = (r.cols + kCell - 1) / kCell, rows = (r.rows + kCell - 1) / kCell;
    std::vector<CellSums> cells(size_t(cols * rows));
    for (int y = 0; y < r.rows; ++y) {
        const uchar* a = r.ptr<uchar>(y);
        const uchar* b = c.ptr<uchar>(y);
        const uchar* k = masked ? mask.ptr<uchar>(y) : nullptr;
        for (int x = 0; x < r.cols; ++x) {
            if (k && !k[x]) continue;
            CellSums& s = cells[size_t((y / kCell) * cols + x / kCell)];
            const double va = a[x], vb = b[x];
            s.n += 1;
            s.r += va;
            s.c += vb;
            s.rr += va * va;
            s.cc += vb * vb;
            s.rc += va * vb;
        }
    }
    // Only cells that lie half inside the mask count; the ROI's drift is the median of their
    // brightness differences.
    std::vector<const CellSums*> judged;
    std::vector<double> shifts;
    for (const CellSums& s : cells)
        if (s.n >= kCell * kCell / 2) {
            judged.push_back(&s);
            shifts.push_back((s.c - s.r) / s.n);
        }
    if (judged.empty())
        return false;
    std::nth_element(shifts.begin(), shifts.begin() + long(shifts.size() / 2), shifts.end());
    const double drift = shifts[shifts.size() / 2];
    // The cells that tell: those with texture, and flat ones whose brightness moved. Polished
    // steel may have few (its machined edges, its glints): those then decide. Without enough of
    // them the whole ROI does.
    size_t telling = 0, differing = 0;
    for (const CellSums* s : judged) {
        const double mr = s->r / s->n, mc = s->c / s->n;
        const double vr = std::max(0.0, s->rr / s->n - mr * mr), vc = std::max(0.0, s->cc / s->n - mc * mc);
        const double cov = s->rc / s->n - mr * mc;
        const bool textured = std::sqrt(vr) >= kMinTexture;
        bool differs = std::fabs(mc - mr - drift) > kMostShift;
        if (!differs && textured) {
            const double follow = vc > 0 ? cov / std::sqrt(vr * vc) : 0.0;
            differs = follow < kLeastFollow || std::sqrt(vc) < kLeastDetail * std::sqrt(vr);
        }
        telling += textured || differs;
        differing += differs;
    }
    return 2 * differing > (telling >= kLeastTelling ? telling : judged.size());
}
