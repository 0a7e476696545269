// Template comparison of defect ROIs (see tavv.h for what it promises).
//
// The templates are several shots of the good mould. Each is smoothed with a 3x3 binomial filter
// (camera noise and the grain of an eroded surface, which the positioning can only place to a
// fraction of a pixel, do not count) and brought to the brightness of the first one, so that a
// lamp that drifted between the shots does not widen the band. The band a pixel may lie in is
// then learnt from the shots themselves:
//   - their smoothed values, widened where a shot has an edge steeper than the grain (a part
//     lying up to a pixel off changes the grey value there by up to the edge's step);
//   - widened further where the shots disagree with each other beyond the noise, by half their
//     spread, also a pixel around: the glints of polished steel move and flicker with the mould's
//     play, and only the shots can tell where they are.
// A band as wide as every 3x3 neighbourhood's extremes would swallow most of the contrast of a
// stuck part on a textured face; where the shots agree the band stays tight.
#include "platform/tavv.h"
#include "platform/tavv_common.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

// Camera noise left after the smoothing, in grey levels: always allowed.
constexpr float kNoise = 2.f;
// A neighbourhood step up to this many levels is grain, which a fraction of a pixel of
// positioning error moves by a few levels only; steeper steps are edges and widen the band by
// what exceeds it.
constexpr float kGrain = 10.f;
// Brightness drift between cycles that is compensated, measured at mid-grey (40 levels and a
// little for the estimate); a crop further off than this is not judged (lamp failing, wrong
// exposure, another scene).
constexpr float kMaxOffset = 42.f;
constexpr float kMidGrey = 128.f;
// An ageing lamp changes bright areas more than dark ones: the drift is modelled as a gain and an
// offset; the gain is believed up to this far from 1.
constexpr float kMaxGainChange = 0.3f;
// A crop with less than this share of the templates' detail is not judged (fogged or dirty lens,
// a uniform or frozen picture), as long as the templates have detail worth comparing.
constexpr float kMinDetailShare = 0.4f;
constexpr float kMinTemplateDetail = 1.5f;
// Where the shots disagree by more than this (noise and sub-pixel play on grain), the excess
// widens the band by kSpreadShare of it.
constexpr float kSpreadNoise = 6.f;
constexpr float kSpreadShare = 0.5f;
// Hysteresis: a region grows from its core over the pixels whose locally averaged excess is above
// this share of the sensitivity.
constexpr float kGrowShare = 0.25f;
// A region without a core still counts when it holds this much excess (in pixels at the
// sensitivity) away from the templates' edges: the thin rim of a part of the mould's own grey.
constexpr float kRimMass = 20.f;
// Template edge steps (3x3 extremes of a shot) from which a region's excess no longer counts
// towards its mass, ramping from full weight at the first to none at the second.
constexpr float kQuietStep = 35.f;
constexpr float kLoudStep = 60.f;

cv::Mat smooth(const cv::Mat& g)
{
    cv::Mat f, s;
    g.convertTo(f, CV_32F);
    cv::GaussianBlur(f, s, cv::Size(3, 3), 0, 0, cv::BORDER_REPLICATE);
    return s;
}

// Mean absolute step to the right and lower neighbour inside the mask of the 3x3-smoothed
// 8-bit picture: how much fine detail it holds.
float detail(const cv::Mat& g8, const cv::Mat& mask)
{
    cv::Mat s;
    cv::GaussianBlur(g8, s, cv::Size(3, 3), 0, 0, cv::BORDER_REPLICATE);
    long sum = 0, n = 0;
    for (int y = 0; y + 1 < s.rows; ++y) {
        const uchar* a = s.ptr<uchar>(y);
        const uchar* b = s.ptr<uchar>(y + 1);
        const uchar* k = mask.ptr<uchar>(y);
        for (int x = 0; x + 1 < s.cols; ++x)
            if (k[x]) {
                sum += std::abs(a[x + 1] - a[x]) + std::abs(b[x] - a[x]);
                ++n;
            }
    }
    return n ? float(double(sum) / double(n)) : 0.f;
}

// Median of a histogram of differences -255..255 holding n entries, between whole levels where
// the middle falls inside a level's count.
float medianOf(const int* hist, int n)
{
    for (int i = 0, acc = 0; i < 511; ++i) {
        if (2 * (acc + hist[i]) >= n)
            return float(i - 255) - 0.5f + (0.5f * float(n) - float(acc)) / float(std::max(hist[i], 1));
        acc += hist[i];
    }
    return 0.f;
}

// Brightness of a picture relative to the reference: picture ~ gain * reference + offset.
struct Brightness {
    float gain = 1.f;
    float offset = 0.f;
    float at(float grey) const { return (gain - 1.f) * grey + offset; } // change at that grey
};

// The darkest and the brightest third of the reference's grey values inside the mask, and the
// mean grey of each: the medians of the differences in each give two points of the brightness
// line, robust to anything that covers less than half of either third.
struct Thirds {
    cv::Mat group; // 0 darkest third, 1 brightest third, 2 neither
    float darkGrey = 0.f, brightGrey = 0.f;

    void learn(const cv::Mat& ref, const cv::Mat& mask)
    {
        std::vector<int> hist(256, 0);
        int n = 0;
        for (int y = 0; y < ref.rows; ++y) {
            const short* r = ref.ptr<short>(y);
            const uchar* k = mask.ptr<uchar>(y);
            for (int x = 0; x < ref.cols; ++x)
                if (k[x]) {
                    ++hist[size_t(std::clamp<int>(r[x], 0, 255))];
                    ++n;
                }
        }
        int low = -1, high = 256;
        for (int acc = 0; low < 255 && 3 * acc < n;) acc += hist[size_t(++low)];
        for (int acc = 0; high > 0 && 3 * acc < n;) acc += hist[size_t(--high)];
        group = cv::Mat(ref.size(), CV_8U, cv::Scalar(2));
        long sums[2] = {0, 0}, counts[2] = {0, 0};
        for (int y = 0; y < ref.rows; ++y) {
            const short* r = ref.ptr<short>(y);
            const uchar* k = mask.ptr<uchar>(y);
            uchar* gr = group.ptr<uchar>(y);
            for (int x = 0; x < ref.cols; ++x) {
                if (!k[x]) continue;
                const int v = std::clamp<int>(r[x], 0, 255);
                gr[x] = v <= low ? 0 : v >= high ? 1 : 2;
                if (gr[x] < 2) {
                    sums[gr[x]] += v;
                    ++counts[gr[x]];
                }
            }
        }
        darkGrey = counts[0] ? float(sums[0]) / float(counts[0]) : 0.f;
        brightGrey = counts[1] ? float(sums[1]) / float(counts[1]) : darkGrey;
    }

    // The brightness of `pic` (one byte or one short per pixel) against the reference `ref`.
    template <class T>
    Brightness fit(const cv::Mat& pic, const cv::Mat& ref, const cv::Mat& mask) const
    {
        std::vector<int> hist(3 * 511, 0);
        int n[3] = {0, 0, 0};
        for (int y = 0; y < pic.rows; ++y) {
            const T* c = pic.ptr<T>(y);
            const short* r = ref.ptr<short>(y);
            const uchar* k = mask.ptr<uchar>(y);
            const uchar* gr = group.ptr<uchar>(y);
            for (int x = 0; x < pic.cols; ++x)
                if (k[x]) {
                    ++hist[size_t(gr[x] * 511 + std::clamp(int(c[x]) - int(r[x]), -255, 255) + 255)];
                    ++n[gr[x]];
                }
        }
        Brightness out;
        if (n[0] == 0 || n[1] == 0 || brightGrey - darkGrey < 16.f) {
            // Too little grey range to tell a gain from an offset: the median offset of all.
            for (int i = 0; i < 511; ++i) hist[size_t(i)] += hist[size_t(511 + i)] + hist[size_t(1022 + i)];
            out.offset = medianOf(&hist[0], n[0] + n[1] + n[2]);
            return out;
        }
        const float dark = medianOf(&hist[0], n[0]), light = medianOf(&hist[511], n[1]);
        const float slope = std::clamp((light - dark) / (brightGrey - darkGrey), -kMaxGainChange, kMaxGainChange);
        out.gain = 1.f + slope;
        out.offset = dark - slope * darkGrey;
        return out;
    }
};

// Rounded 16-bit copy of a float image (for integer comparisons without a rounding call per pixel).
cv::Mat rounded16(const cv::Mat& f)
{
    cv::Mat r;
    f.convertTo(r, CV_16S); // saturate_cast rounds to nearest
    return r;
}

} // namespace

struct GrayMatch::Impl : tavv::RoiFrame {
    std::vector<cv::Mat> templates;
    bool trained = false;
    cv::Mat low, high; // per-pixel band the good parts cover (smoothed grey, float, first shot's brightness)
    cv::Mat mean16;    // mean of the smoothed templates, rounded: reference for the brightness
    cv::Mat weight;    // 0..1 (float): how far a pixel is from the templates' edges, for the rim mass
    Thirds thirds;
    float detail = 0;  // the least detail of a template inside the mask
    int threshold = 25;
    int gain = 1;
    void tune(int sensitivity, int amplify)
    {
        threshold = std::clamp(sensitivity, 1, 255);
        gain = 1 + std::clamp(amplify, 0, 4);
    }
};

// Work images of Match, kept between calls so that a pass allocates nothing per ROI, and shared
// by every ROI a thread judges: one set per thread, of its largest ROI, instead of one per ROI
// (with 8 cameras of 10 defect ROIs a pass that was a sixth of the station's memory).
// A set only grows: ROIs of other sizes get views into the same memory, not fresh pages.
struct MatchWork {
    cv::Mat raw, excess, grown, regional, labels, candidate;
    void fit(cv::Size size)
    {
        view(rawStore, raw, size, CV_32F);
        view(excessStore, excess, size, CV_32F);
        view(grownStore, grown, size, CV_32F);
        view(regionalStore, regional, size, CV_32F);
        view(labelsStore, labels, size, CV_32S);
        view(candidateStore, candidate, size, CV_8U);
    }

private:
    static void view(cv::Mat& store, cv::Mat& out, cv::Size size, int type)
    {
        const size_t bytes = size_t(size.area()) * CV_ELEM_SIZE(type);
        if (store.total() < bytes)
            store.create(1, int(bytes), CV_8U);
        out = cv::Mat(size, type, store.data);
    }
    cv::Mat rawStore, excessStore, grownStore, regionalStore, labelsStore, candidateStore;
};
thread_local MatchWork matchWork;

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
    if (d->templates.empty() && d->trained) {
        // Trained before, its templates let go: the band depends on them alone, so training again
        // on the same ones only takes the new sensitivity and amplification.
        d->tune(sensitivity, amplify);
        return 0;
    }
    d->trained = false;
    if (d->templates.empty())
        return -1;
    const cv::Mat k = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3));
    // Every shot at the first one's brightness.
    std::vector<cv::Mat> shots;
    const cv::Mat first = smooth(d->templates[0]);
    const cv::Mat first16 = rounded16(first);
    d->thirds.learn(first16, d->mask);
    for (size_t i = 0; i < d->templates.size(); ++i) {
        cv::Mat s = i == 0 ? first : smooth(d->templates[i]);
        if (i > 0) {
            const Brightness b = d->thirds.fit<short>(rounded16(s), first16, d->mask);
            s = (s - b.offset) / b.gain;
        }
        shots.push_back(s);
    }
    cv::Mat mean = cv::Mat::zeros(d->height, d->width, CV_32F), step = cv::Mat::zeros(d->height, d->width, CV_32F);
    cv::Mat lowest, highest;
    d->detail = -1.f;
    for (size_t i = 0; i < shots.size(); ++i) {
        const cv::Mat& s = shots[i];
        cv::Mat lo, hi;
        cv::erode(s, lo, k, cv::Point(-1, -1), 1, cv::BORDER_REPLICATE);
        cv::dilate(s, hi, k, cv::Point(-1, -1), 1, cv::BORDER_REPLICATE);
        // Widening beyond the grain: (s - lo) - kGrain below, (hi - s) - kGrain above, never < 0.
        cv::Mat down = cv::max(s - lo - kGrain, 0.f), up = cv::max(hi - s - kGrain, 0.f);
        cv::Mat bandLo = s - down - kNoise, bandHi = s + up + kNoise;
        if (i == 0) {
            d->low = bandLo;
            d->high = bandHi;
            lowest = s.clone();
            highest = s.clone();
        } else {
            cv::min(d->low, bandLo, d->low);
            cv::max(d->high, bandHi, d->high);
            cv::min(lowest, s, lowest);
            cv::max(highest, s, highest);
        }
        cv::max(step, hi - lo, step);
        mean += s;
        const float det = detail(d->templates[i], d->mask);
        d->detail = d->detail < 0 ? det : std::min(d->detail, det);
    }
    mean /= double(shots.size());
    d->mean16 = rounded16(mean);
    // Where the shots disagree (glints, flicker), the band widens by half their spread, a pixel
    // around as well.
    if (shots.size() > 1) {
        cv::Mat spread = cv::max(highest - lowest - kSpreadNoise, 0.f) * kSpreadShare;
        cv::dilate(spread, spread, k, cv::Point(-1, -1), 1, cv::BORDER_REPLICATE);
        d->low -= spread;
        d->high += spread;
    }
    // A region's mass counts only away from the templates' edges (a pixel around them too),
    // where play and blur cannot put excess.
    cv::dilate(step, step, k, cv::Point(-1, -1), 1, cv::BORDER_REPLICATE);
    d->weight = cv::min(cv::max((kLoudStep - step) / (kLoudStep - kQuietStep), 0.f), 1.f);
    d->tune(sensitivity, amplify);
    d->trained = true;
    // Match reads only what training learnt; the copies of the templates (the camera view keeps
    // the whole pictures) would double them: 4.5 MB a full-HD camera of 20 defect ROIs.
    d->templates = std::vector<cv::Mat>();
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
    if (cv::countNonZero(d->mask) == 0)
        return 0;

    // Brightness of this cycle against the templates: a gain and an offset from the medians of
    // the differences in the darker and the brighter half, so a defect covering less than half of
    // either does not shift it, and a lamp that ages (bright areas change more) is followed.
    const Brightness b = d->thirds.fit<uchar>(g, d->mean16, d->mask);
    MatchWork& work = matchWork;
    work.fit(g.size());
    auto unjudged = [&](int code) {
        d->mask.copyTo(out);
        return code;
    };
    if (std::fabs(b.at(kMidGrey)) > kMaxOffset)
        return unjudged(MatchBrightnessOff);
    if (d->detail >= kMinTemplateDetail && detail(g, d->mask) < kMinDetailShare * d->detail)
        return unjudged(MatchNoDetail);

    // Signed excess of each pixel over the band, at the templates' brightness (0 inside the band
    // and outside the mask).
    const float invGain = 1.f / b.gain, shift = b.offset, amp = float(d->gain);
    g.convertTo(work.raw, CV_32F, invGain, -shift * invGain);
    // A pixel at the end of the camera's range is only known to lie beyond it: a clipped white
    // one is never too dark, a black one never too bright.
    for (int y = 0; y < g.rows; ++y) {
        const float* c = work.raw.ptr<float>(y);
        const uchar* c8 = g.ptr<uchar>(y);
        const float* lo = d->low.ptr<float>(y);
        const float* hi = d->high.ptr<float>(y);
        const uchar* k = d->mask.ptr<uchar>(y);
        float* e = work.excess.ptr<float>(y);
        for (int x = 0; x < g.cols; ++x) {
            const float v = c[x];
            const float over = (v > hi[x] && c8[x] > 0) ? v - hi[x] : (v < lo[x] && c8[x] < 255) ? v - lo[x] : 0.f;
            e[x] = k[x] ? over * amp : 0.f;
        }
    }
    // A stuck part is flat while the surface it covers has grain, so pixel by pixel its
    // difference to the templates scatters by the grain's spread (and the camera noise) about its
    // contrast. It is judged as a region grown from a core: the core is where the excess averaged
    // over 5x5 pixels exceeds the sensitivity; the region takes in every pixel joined to it whose
    // excess averaged over 3x3 keeps the same sign and a good share of the sensitivity, so a part
    // whose outline fades is found up to where it is half seen. A region without a core counts
    // when it holds a lot of excess away from the templates' edges: the rim of a part of the
    // surface's own grey, too thin for any core.
    cv::boxFilter(work.excess, work.grown, CV_32F, cv::Size(3, 3), cv::Point(-1, -1), true, cv::BORDER_CONSTANT);
    cv::boxFilter(work.excess, work.regional, CV_32F, cv::Size(5, 5), cv::Point(-1, -1), true, cv::BORDER_CONSTANT);
    const float strong = float(d->threshold), weak = kGrowShare * float(d->threshold);
    const double needMass = double(kRimMass) * double(d->threshold);
    const float rimLevel = 0.5f * float(d->threshold);
    static const cv::Mat closeKernel = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3));
    bool any = false;
    for (int y = 0; y < g.rows; ++y) {
        const float* e = work.grown.ptr<float>(y);
        const float* x0 = work.excess.ptr<float>(y);
        uchar* o = work.candidate.ptr<uchar>(y);
        for (int x = 0; x < g.cols; ++x) {
            o[x] = ((e[x] > weak && x0[x] > weak) || (e[x] < -weak && x0[x] < -weak)) ? 255 : 0;
            any |= o[x] != 0;
        }
    }
    if (!any)
        return 0;
    // A pixel's gap in an outline (where the grain under it happens to cancel the rim) does not
    // split it. Brighter and darker pixels join: a part lying over the mould's own features hides
    // some of them and shows its rim brighter here and darker there.
    cv::morphologyEx(work.candidate, work.candidate, cv::MORPH_CLOSE, closeKernel, cv::Point(-1, -1), 1, cv::BORDER_CONSTANT, 0);
    const int labelCount = cv::connectedComponents(work.candidate, work.labels, 8, CV_32S);
    if (labelCount <= 1)
        return 0;
    std::vector<uchar> keep(size_t(labelCount), 0);
    std::vector<double> mass(size_t(labelCount), 0.0);
    for (int y = 0; y < g.rows; ++y) {
        const float* r = work.regional.ptr<float>(y);
        const float* e = work.grown.ptr<float>(y);
        const float* x0 = work.excess.ptr<float>(y);
        const float* w = d->weight.ptr<float>(y);
        const int* l = work.labels.ptr<int>(y);
        for (int x = 0; x < g.cols; ++x)
            if (l[x]) {
                if (std::fabs(r[x]) > strong && (r[x] > 0) == (x0[x] > 0))
                    keep[size_t(l[x])] = 1;
                if (std::fabs(e[x]) > rimLevel)
                    mass[size_t(l[x])] += double(std::fabs(e[x]) * w[x]);
            }
    }
    bool kept = false;
    for (int i = 1; i < labelCount; ++i) {
        if (mass[size_t(i)] >= needMass)
            keep[size_t(i)] = 1;
        kept |= keep[size_t(i)] != 0;
    }
    if (!kept)
        return 0;
    // A kept region covers the hull of its pixels: the inside of a part seen only by pieces of
    // its rim, or of one grown from its core with a hole where its shading crossed the grain.
    std::vector<std::vector<cv::Point>> points(static_cast<size_t>(labelCount));
    for (int y = 0; y < g.rows; ++y) {
        const int* l = work.labels.ptr<int>(y);
        for (int x = 0; x < g.cols; ++x)
            if (keep[size_t(l[x])])
                points[size_t(l[x])].emplace_back(x, y);
    }
    std::vector<cv::Point> hull;
    for (const auto& p : points) {
        if (p.empty())
            continue;
        cv::convexHull(p, hull);
        cv::fillConvexPoly(out, hull, cv::Scalar(255), cv::LINE_8);
    }
    cv::bitwise_and(out, d->mask, out);
    const int count = cv::countNonZero(out);
    return count;
}
