// Shape-based positioning (see tavv.h for the Find contract).
//
// Score of a pose = mean over the model's edge points of the cosine between the model's gradient
// direction (turned with the pose) and the image's gradient direction at the turned point; image
// pixels with hardly any gradient count 0. Directions, not grey values, so lighting and contrast
// changes do not matter, and missing or extra edges only lower the score proportionally.
#include "platform/tavv.h"
#include "platform/tavv_common.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>
#include <vector>

namespace {

constexpr int kMaxLevels = 6;
constexpr int kMinSide = 16;          // smallest model side on the coarsest level
constexpr int kMinPoints = 16;        // fewest edge points a level may keep
constexpr int kMaxPointsFine = 600;   // edge points kept per level (more adds time, not accuracy)
constexpr int kMaxPointsTop = 160;    // on the exhaustively searched level
constexpr float kImageFloor = 12.f;   // image gradient below this has no direction worth comparing
constexpr float kAutoContrast = 24.f; // weakest model edge when picked automatically
// Candidates the exhaustive search hands on to the refinement, and how far apart they must lie
// on the coarsest level. On repeated structure (a pin header, a multi-cavity mould) a pose one
// pitch away may score a little higher there than the true one, so every separate peak is kept,
// not only the best one within the model's reach; each finer level halves the candidates.
constexpr int kMaxCandidates = 16;
constexpr double kCandidateApart = 2.5;
constexpr double kCandidateShare = 0.8; // of the best peak's coarse score
// Positions the exhaustive search may try: beyond this Find goes to a coarser level than the
// model's level asks for, so a large search area cannot stall the run tick. The angle range does
// not enter, so a narrower range never searches a finer (slower) level than a wider one.
constexpr double kPositionBudget = 6000;
constexpr double kSlack = 0.08; // see the early break in searchTop

struct Level {
    std::vector<float> ox, oy, dx, dy; // offset from the model point; unit gradient direction
    double stepDeg = 1.0;              // angle step that moves the farthest point about one pixel
};

// The model's points turned by one angle, rounded to pixel offsets.
struct Turned {
    std::vector<int> x, y;
    std::vector<float> dx, dy;
};

Turned turn(const Level& lv, double angleDeg)
{
    const double a = angleDeg * CV_PI / 180.0;
    const float c = float(std::cos(a)), s = float(std::sin(a));
    Turned t;
    const size_t n = lv.ox.size();
    t.x.resize(n);
    t.y.resize(n);
    t.dx.resize(n);
    t.dy.resize(n);
    for (size_t i = 0; i < n; ++i) {
        t.x[i] = int(std::lround(c * lv.ox[i] - s * lv.oy[i]));
        t.y[i] = int(std::lround(s * lv.ox[i] + c * lv.oy[i]));
        t.dx[i] = c * lv.dx[i] - s * lv.dy[i];
        t.dy[i] = s * lv.dx[i] + c * lv.dy[i];
    }
    return t;
}

inline void sobelAt(const uchar* p, size_t step, float& gx, float& gy)
{
    const uchar* a = p - step;
    const uchar* b = p + step;
    gx = float((a[1] + 2 * p[1] + b[1]) - (a[-1] + 2 * p[-1] + b[-1]));
    gy = float((b[-1] + 2 * b[0] + b[1]) - (a[-1] + 2 * a[0] + a[1]));
}

// Score of the model point at (u, v) of img, with bounds checks (used where few poses are tried).
double scoreAt(const cv::Mat& img, const Turned& t, int u, int v, bool ignorePolarity)
{
    const size_t n = t.x.size();
    if (n == 0)
        return 0.0;
    const size_t step = img.step[0];
    double s = 0.0;
    for (size_t i = 0; i < n; ++i) {
        const int x = u + t.x[i], y = v + t.y[i];
        if (x < 1 || y < 1 || x >= img.cols - 1 || y >= img.rows - 1)
            continue;
        float gx, gy;
        sobelAt(img.ptr<uchar>(y) + x, step, gx, gy);
        const float m2 = gx * gx + gy * gy;
        if (m2 < kImageFloor * kImageFloor)
            continue;
        const float dot = (t.dx[i] * gx + t.dy[i] * gy) / std::sqrt(m2);
        s += ignorePolarity ? std::fabs(dot) : dot;
    }
    return s / double(n);
}

// Unit gradient directions of a whole image, zero-padded by `pad` on every side.
void directionField(const cv::Mat& img, int pad, cv::Mat& ux, cv::Mat& uy)
{
    cv::Mat gx, gy;
    cv::Sobel(img, gx, CV_32F, 1, 0, 3, 1, 0, cv::BORDER_REPLICATE);
    cv::Sobel(img, gy, CV_32F, 0, 1, 3, 1, 0, cv::BORDER_REPLICATE);
    ux = cv::Mat::zeros(img.rows + 2 * pad, img.cols + 2 * pad, CV_32F);
    uy = cv::Mat::zeros(ux.size(), CV_32F);
    for (int y = 0; y < img.rows; ++y) {
        const float* px = gx.ptr<float>(y);
        const float* py = gy.ptr<float>(y);
        float* ox = ux.ptr<float>(y + pad) + pad;
        float* oy = uy.ptr<float>(y + pad) + pad;
        for (int x = 0; x < img.cols; ++x) {
            const float m2 = px[x] * px[x] + py[x] * py[x];
            if (m2 >= kImageFloor * kImageFloor) {
                const float r = 1.f / std::sqrt(m2);
                ox[x] = px[x] * r;
                oy[x] = py[x] * r;
            }
        }
    }
}

// Edge points of one level of the model: thinned to the ridge of the gradient magnitude.
bool buildLevel(const cv::Mat& img, const cv::Mat& sel, float minContrast, double refX, double refY,
                int maxPoints, unsigned seed, Level& lv)
{
    cv::Mat gx, gy, mag;
    cv::Sobel(img, gx, CV_32F, 1, 0, 3, 1, 0, cv::BORDER_REPLICATE);
    cv::Sobel(img, gy, CV_32F, 0, 1, 3, 1, 0, cv::BORDER_REPLICATE);
    cv::magnitude(gx, gy, mag);
    const int border = 2; // the pyramid and the 3x3 gradient are unreliable at the crop's edge
    float thr = minContrast;
    if (thr <= 0.f) {
        std::vector<float> mags;
        for (int y = border; y < img.rows - border; ++y)
            for (int x = border; x < img.cols - border; ++x)
                if (sel.at<uchar>(y, x) && mag.at<float>(y, x) >= kAutoContrast)
                    mags.push_back(mag.at<float>(y, x));
        if (mags.empty())
            return false;
        // Keep the stronger half of the edges: on a textured part the weak ones are the first
        // to drown in camera noise.
        auto mid = mags.begin() + mags.size() / 2;
        std::nth_element(mags.begin(), mid, mags.end());
        thr = std::max(kAutoContrast, *mid * 0.5f);
    }
    std::vector<cv::Point> pts;
    for (int y = border; y < img.rows - border; ++y) {
        for (int x = border; x < img.cols - border; ++x) {
            const float m = mag.at<float>(y, x);
            if (m < thr || !sel.at<uchar>(y, x))
                continue;
            const float ax = gx.at<float>(y, x), ay = gy.at<float>(y, x);
            // Neighbours along the gradient, direction quantised to 45 degrees.
            int sx, sy;
            const float t = std::fabs(ay) / (std::fabs(ax) + 1e-6f);
            if (t < 0.4142f) {
                sx = 1;
                sy = 0;
            } else if (t > 2.4142f) {
                sx = 0;
                sy = 1;
            } else {
                sx = 1;
                sy = (ax * ay > 0) ? 1 : -1;
            }
            if (m > mag.at<float>(y + sy, x + sx) && m >= mag.at<float>(y - sy, x - sx))
                pts.push_back(cv::Point(x, y));
        }
    }
    if (int(pts.size()) < kMinPoints)
        return false;
    if (int(pts.size()) > maxPoints) {
        // Even spread over the part, so every region keeps a say in the angle.
        std::vector<cv::Point> kept;
        const double stride = double(pts.size()) / maxPoints;
        for (int i = 0; i < maxPoints; ++i)
            kept.push_back(pts[size_t(i * stride)]);
        pts.swap(kept);
    }
    // A fixed shuffle keeps the early break of the exhaustive search fair to every region.
    std::mt19937 rng(seed);
    std::shuffle(pts.begin(), pts.end(), rng);
    double radius = 1.0;
    for (const cv::Point& p : pts) {
        const float ax = gx.at<float>(p), ay = gy.at<float>(p);
        const float m = std::sqrt(ax * ax + ay * ay);
        lv.ox.push_back(float(p.x - refX));
        lv.oy.push_back(float(p.y - refY));
        lv.dx.push_back(ax / m);
        lv.dy.push_back(ay / m);
        radius = std::max(radius, std::hypot(p.x - refX, p.y - refY));
    }
    lv.stepDeg = std::clamp(std::atan(1.0 / radius) * 180.0 / CV_PI, 0.05, 20.0);
    return true;
}

struct Pose {
    int u = 0, v = 0;
    double angle = 0.0;
    double score = -1.0;
};

} // namespace

struct FindShape::Impl {
    std::vector<Level> levels;
    int cx = 0, cy = 0;
    double angleLow = 0.0, angleHigh = 0.0; // search interval in degrees
    bool fullTurn = false;
    bool ignorePolarity = false;
    double minScore = 0.5;
    int preferredLevels = kMaxLevels;

    double clampAngle(double a) const { return fullTurn ? a : std::clamp(a, angleLow, angleHigh); }
    std::vector<Pose> searchTop(const cv::Mat& img, int top, double minScore) const;
    // The best pose on level l near candidate p of level l + 1.
    Pose refine(const std::vector<cv::Mat>& pyr, int l, Pose p) const;
};

FindShape::FindShape() = default;
FindShape::~FindShape() = default;

bool FindShape::IsValid()
{
    return d != nullptr;
}

bool FindShape::CreateShape(const cv::Mat& image, double minContrast, int angleStart, int angleRange,
                            int cx, int cy, bool ignorePolarity, int maskValue, cv::Mat mask, int level,
                            int minScore)
{
    d.reset();
    const cv::Mat gray = tavv::toGray8(image);
    if (gray.empty() || gray.cols < 3 || gray.rows < 3)
        return false;
    cv::Mat sel;
    if (!mask.empty() && (mask.cols != gray.cols || mask.rows != gray.rows) && mask.type() == CV_8UC1) {
        // A model rectangle clipped at the image edge: scale the mask along with it.
        cv::Mat m;
        cv::resize(mask, m, gray.size(), 0, 0, cv::INTER_NEAREST);
        sel = tavv::selectMask(m, gray.cols, gray.rows, maskValue);
    } else {
        sel = tavv::selectMask(mask, gray.cols, gray.rows, maskValue);
    }

    auto impl = std::make_unique<Impl>();
    impl->cx = cx;
    impl->cy = cy;
    impl->ignorePolarity = ignorePolarity;
    impl->minScore = (minScore >= 1 && minScore <= 100) ? minScore / 100.0 : 0.5;
    const int range = std::clamp(angleRange, 0, 180);
    impl->fullTurn = range >= 180;
    impl->angleLow = impl->fullTurn ? angleStart - 180.0 : double(angleStart - range);
    impl->angleHigh = impl->fullTurn ? angleStart + 180.0 : double(angleStart + range);

    impl->preferredLevels = (level >= 1) ? std::min(level, kMaxLevels) : kMaxLevels;
    cv::Mat img;
    cv::GaussianBlur(gray, img, cv::Size(3, 3), 0, 0, cv::BORDER_REPLICATE);
    const double refX = gray.cols / 2, refY = gray.rows / 2;
    // Every level the model allows is built: Find may need coarser ones than asked for.
    for (int l = 0; l < kMaxLevels; ++l) {
        if (l > 0) {
            cv::Mat down;
            cv::pyrDown(img, down);
            img = down;
            if (std::min(img.cols, img.rows) < kMinSide)
                break;
        }
        cv::Mat s;
        cv::resize(sel, s, img.size(), 0, 0, cv::INTER_NEAREST);
        const double scale = 1.0 / double(1 << l);
        Level lv;
        if (!buildLevel(img, s, float(minContrast), refX * scale, refY * scale,
                        kMaxPointsFine, 12345u + unsigned(l), lv))
            break;
        impl->levels.push_back(std::move(lv));
    }
    if (impl->levels.empty())
        return false;
    d = std::move(impl);
    return true;
}

std::vector<Pose> FindShape::Impl::searchTop(const cv::Mat& img, int top, double minScore) const
{
    const Level& lv = levels[size_t(top)];
    double radius = 1.0;
    for (size_t i = 0; i < lv.ox.size(); ++i)
        radius = std::max(radius, double(std::hypot(lv.ox[i], lv.oy[i])));
    const int pad = int(std::ceil(radius)) + 2;
    cv::Mat ux, uy;
    directionField(img, pad, ux, uy);
    const int stride = ux.cols;

    std::vector<double> angles;
    if (angleHigh <= angleLow) {
        angles.push_back(angleLow);
    } else {
        const double span = angleHigh - angleLow;
        int steps = int(std::ceil(span / lv.stepDeg));
        if (fullTurn) {
            for (int k = 0; k < steps; ++k)
                angles.push_back(angleLow + span * k / steps);
        } else {
            for (int k = 0; k <= steps; ++k)
                angles.push_back(angleLow + span * k / steps);
        }
    }

    // Points are stored shuffled, so the first ones are an even sample of the part.
    const int n = std::min(int(lv.ox.size()), kMaxPointsTop);
    // Early break: the points are in random order, so at the true pose the running sum grows at
    // about the pose's score per point. A pose is dropped as soon as its sum lags behind the
    // threshold's pace by more than a small slack; clutter and background fall out after a few
    // dozen points.
    std::vector<float> limit(size_t(n) + 1);
    for (int m = 1; m <= n; ++m)
        limit[size_t(m)] = float(minScore * m - kSlack * n);
    const float need = float(minScore * n);

    cv::Mat best(img.rows, img.cols, CV_32F, cv::Scalar(-1.f));
    cv::Mat bestAngle(img.rows, img.cols, CV_32S, cv::Scalar(0));
    std::vector<int> off(size_t(n), 0);
    for (size_t a = 0; a < angles.size(); ++a) {
        const Turned t = turn(lv, angles[a]);
        for (int i = 0; i < n; ++i)
            off[size_t(i)] = t.y[size_t(i)] * stride + t.x[size_t(i)];
        for (int v = 0; v < img.rows; ++v) {
            const float* gxRow = ux.ptr<float>(v + pad) + pad;
            const float* gyRow = uy.ptr<float>(v + pad) + pad;
            float* bRow = best.ptr<float>(v);
            int* aRow = bestAngle.ptr<int>(v);
            for (int u = 0; u < img.cols; ++u) {
                const float* px = gxRow + u;
                const float* py = gyRow + u;
                float s = 0.f;
                int m = 0;
                for (; m < n; ++m) {
                    const float dot = t.dx[size_t(m)] * px[off[size_t(m)]] + t.dy[size_t(m)] * py[off[size_t(m)]];
                    s += ignorePolarity ? std::fabs(dot) : dot;
                    if (s < limit[size_t(m) + 1])
                        break;
                }
                if (m == n && s >= need && s / n > bRow[u]) {
                    bRow[u] = s / n;
                    aRow[u] = int(a);
                }
            }
        }
    }

    std::vector<Pose> found;
    for (int v = 0; v < img.rows; ++v) {
        for (int u = 0; u < img.cols; ++u) {
            const float s = best.at<float>(v, u);
            if (s < 0.f)
                continue;
            bool peak = true;
            for (int j = -1; j <= 1 && peak; ++j)
                for (int i = -1; i <= 1; ++i) {
                    const int x = u + i, y = v + j;
                    if ((i || j) && x >= 0 && y >= 0 && x < img.cols && y < img.rows && best.at<float>(y, x) > s) {
                        peak = false;
                        break;
                    }
                }
            if (peak)
                found.push_back(Pose{u, v, angles[size_t(bestAngle.at<int>(v, u))], s});
        }
    }
    std::sort(found.begin(), found.end(), [](const Pose& a, const Pose& b) { return a.score > b.score; });
    std::vector<Pose> kept;
    for (const Pose& p : found) {
        // Far below the best peak: clutter, not a repeat of the part.
        if (!kept.empty() && p.score < kCandidateShare * kept.front().score)
            break;
        bool near = false;
        for (const Pose& k : kept)
            if (std::hypot(p.u - k.u, p.v - k.v) < kCandidateApart)
                near = true;
        if (!near)
            kept.push_back(p);
        if (int(kept.size()) >= kMaxCandidates)
            break;
    }
    return kept;
}

Pose FindShape::Impl::refine(const std::vector<cv::Mat>& pyr, int l, Pose p) const
{
    const Level& lv = levels[size_t(l)];
    const double coarse = levels[size_t(l + 1)].stepDeg;
    const int k = (angleHigh > angleLow) ? std::clamp(int(std::ceil(coarse / lv.stepDeg)), 1, 4) : 0;
    Pose bestPose;
    for (int a = -k; a <= k; ++a) {
        const double angle = clampAngle(p.angle + a * lv.stepDeg);
        const Turned t = turn(lv, angle);
        for (int dv = -2; dv <= 2; ++dv)
            for (int du = -2; du <= 2; ++du) {
                const int u = 2 * p.u + du, v = 2 * p.v + dv;
                const double s = scoreAt(pyr[size_t(l)], t, u, v, ignorePolarity);
                if (s > bestPose.score)
                    bestPose = Pose{u, v, angle, s};
            }
    }
    return bestPose;
}

bool FindShape::Find(cv::Mat& image, int minScore, int* x, int* y, double* score, double* angle)
{
    if (!d)
        return false;
    const cv::Mat gray = tavv::toGray8(image);
    if (gray.empty())
        return false;
    const double smin = (minScore >= 1 && minScore <= 100) ? minScore / 100.0 : d->minScore;

    std::vector<cv::Mat> pyr(1);
    cv::GaussianBlur(gray, pyr[0], cv::Size(3, 3), 0, 0, cv::BORDER_REPLICATE);
    while (pyr.size() < d->levels.size() && std::min(pyr.back().cols, pyr.back().rows) >= 16) {
        cv::Mat down;
        cv::pyrDown(pyr.back(), down);
        pyr.push_back(down);
    }
    const int last = int(pyr.size()) - 1;
    int top = std::min(d->preferredLevels - 1, last);
    while (top < last && double(pyr[size_t(top)].total()) > kPositionBudget)
        ++top;

    // Coarse poses score lower than the true one (the angle and position steps are coarse there),
    // so the coarse threshold is relaxed; the final score is checked at full resolution.
    const double coarseMin = top > 0 ? smin * 0.7 : smin;
    std::vector<Pose> candidates = d->searchTop(pyr[size_t(top)], top, coarseMin);
    if (candidates.empty())
        return false;
    // Level by level down to full resolution; after each level the better half goes on.
    for (int l = top - 1; l >= 0; --l) {
        for (Pose& c : candidates)
            c = d->refine(pyr, l, c);
        std::sort(candidates.begin(), candidates.end(), [](const Pose& a, const Pose& b) { return a.score > b.score; });
        candidates.resize((candidates.size() + 1) / 2);
    }
    Pose best = candidates.front();

    // Below the angle step: fit a parabola through the scores around the best angle, then settle
    // the position again at that angle.
    const Level& lv0 = d->levels[0];
    if (d->angleHigh > d->angleLow) {
        const double h = lv0.stepDeg * 0.5;
        double s[5];
        for (int k = -2; k <= 2; ++k)
            s[k + 2] = scoreAt(pyr[0], turn(lv0, d->clampAngle(best.angle + k * h)), best.u, best.v,
                               d->ignorePolarity);
        const int m = int(std::max_element(s, s + 5) - s);
        double a = best.angle + (m - 2) * h;
        if (m > 0 && m < 4) {
            const double den = s[m - 1] - 2 * s[m] + s[m + 1];
            if (den < 0)
                a += std::clamp(h * (s[m - 1] - s[m + 1]) / (2 * den), -h, h);
        }
        best.angle = d->clampAngle(a);
        const Turned t = turn(lv0, best.angle);
        Pose settled;
        for (int dv = -1; dv <= 1; ++dv)
            for (int du = -1; du <= 1; ++du) {
                const double sc = scoreAt(pyr[0], t, best.u + du, best.v + dv, d->ignorePolarity);
                if (sc > settled.score)
                    settled = Pose{best.u + du, best.v + dv, best.angle, sc};
            }
        best = settled;
    }
    if (best.score < smin)
        return false;
    if (x)
        *x = d->cx - best.u;
    if (y)
        *y = d->cy - best.v;
    if (score)
        *score = std::clamp(best.score, 0.0, 1.0) * 100.0;
    if (angle)
        *angle = best.angle;
    return true;
}
