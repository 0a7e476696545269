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
//     play, and only the shots can tell where they are;
//   - around each highlight a single shot shows (a glint: narrow, far above the ROI's grain), as
//     far as a glint flickers in brightness and size: a station often has one template only (a
//     re-sampling stores one). A crop may shine there only where it shows a highlight itself; a
//     part lying over a glint is flat. A glint may dim, never vanish: a glint gone was covered.
// A band as wide as every 3x3 neighbourhood's extremes would swallow most of the contrast of a
// stuck part on a textured face; where the shots agree the band stays tight.
// How sharp a crop is against the templates is told apart from the band: a camera that shook
// keeps most detail across the direction it shook in, a fogged lens keeps little in any.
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
// A crop with less than this share of the templates' detail, in the direction that keeps most,
// is not judged (fogged or dirty lens, a uniform or frozen picture), as long as the templates
// have detail worth comparing. A camera's shake of 5 px keeps over 0.85 of it (also turned back
// by the positioning), a lens fogged by 3 px (sigma) under 0.6 on eroded or polished steel and
// 0.65 on a part of sharp-edged shapes.
constexpr float kMinDetailShare = 0.7f;
constexpr float kMinTemplateDetail = 2.f;
constexpr double kDetailSmoothing = 1.5;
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
// Highlights (glints of polished steel): a spot or streak narrower than kNarrow pixels that
// stands out above the surface around it, beyond the ROI's own grain (kHighlightGrain times the
// grain's usual height, and kMinHighlight levels at least); the grain's own peaks are not. Its
// height is taken over kWide pixels, so that a broad glint is measured whole. From shot to shot
// its brightness and its size flicker with the lamp and the mould's breath, so one shot tells how
// much it may change: kFlicker brighter, kDim darker at its top and less still on its flanks as
// it shrinks (a spot that shrinks by a fifth keeps share^0.56 of what it had where it had `share`
// of its peak: kShrink), and it may grow by kGlowReach pixels, more for a longer streak.
constexpr int kNarrow = 5;
constexpr int kWide = 11;
constexpr float kHighlightGrain = 4.f;
constexpr float kMinHighlight = 20.f;
constexpr float kFlicker = 0.35f;
constexpr float kDim = 0.25f;
constexpr float kShrink = 0.6f;
constexpr int kGlowReach[] = {3, 4, 5};
int glowReach(int extent) { return extent <= 10 ? kGlowReach[0] : extent <= 20 ? kGlowReach[1] : kGlowReach[2]; }
// A spot of the crop shows a highlight from this share of the templates' highlight floor on.
constexpr float kShineShare = 0.5f;
// No highlight reaches here: the flicker's band has no bottom.
constexpr float kNoFloor = 1e6f;

cv::Mat smooth(const cv::Mat& g)
{
    cv::Mat f, s;
    g.convertTo(f, CV_32F);
    cv::GaussianBlur(f, s, cv::Size(3, 3), 0, 0, cv::BORDER_REPLICATE);
    return s;
}

// How much detail the 8-bit picture holds inside the mask, in each of four directions (right,
// down, down-right, up-right): the root mean square of the step to the pixel two over, after a
// smoothing of kDetailSmoothing pixels (noise and the resampling of a frame that positioning
// turned take little off it), over every other row. Squared, so that an edge that blurs loses what it had
// (the plain steps across an edge add up to its height however wide it spreads).
struct Detail {
    float dir[4] = {0, 0, 0, 0};
    float most() const { return std::max({dir[0], dir[1], dir[2], dir[3]}); }
    // The share of `ref`'s detail this keeps, in the direction that keeps most: a camera that
    // shook smears the picture along one direction, a fogged lens along all of them.
    float keptOf(const Detail& ref) const
    {
        float kept = 0.f;
        for (int i = 0; i < 4; ++i)
            if (ref.dir[i] > 0) kept = std::max(kept, dir[i] / ref.dir[i]);
        return kept;
    }
};

Detail detail(const cv::Mat& g8, const cv::Mat& mask)
{
    cv::Mat s;
    cv::GaussianBlur(g8, s, cv::Size(0, 0), kDetailSmoothing, kDetailSmoothing, cv::BORDER_REPLICATE);
    long sum[4] = {0, 0, 0, 0}, n = 0;
    for (int y = 2; y + 2 < s.rows; y += 2) {
        const uchar* a = s.ptr<uchar>(y);
        const uchar* b = s.ptr<uchar>(y + 2);
        const uchar* u = s.ptr<uchar>(y - 2);
        const uchar* k = mask.ptr<uchar>(y);
        for (int x = 0; x + 2 < s.cols; ++x)
            if (k[x]) {
                const int v = a[x], r = a[x + 2] - v, dn = b[x] - v, dr = b[x + 2] - v, ur = u[x + 2] - v;
                sum[0] += r * r;
                sum[1] += dn * dn;
                sum[2] += dr * dr;
                sum[3] += ur * ur;
                ++n;
            }
    }
    Detail out;
    for (int i = 0; i < 4 && n; ++i) out.dir[i] = float(std::sqrt(double(sum[i]) / double(n)));
    return out;
}

// The median of a float image inside the mask.
float medianInside(const cv::Mat& f, const cv::Mat& mask)
{
    std::vector<float> v;
    v.reserve(size_t(f.total()));
    for (int y = 0; y < f.rows; ++y) {
        const float* a = f.ptr<float>(y);
        const uchar* k = mask.ptr<uchar>(y);
        for (int x = 0; x < f.cols; ++x)
            if (k[x]) v.push_back(a[x]);
    }
    if (v.empty())
        return 0.f;
    std::nth_element(v.begin(), v.begin() + long(v.size() / 2), v.end());
    return v[v.size() / 2];
}

// Where the highlights of one smoothed shot (`raw`: the shot itself) may flicker, and between
// which greys: `low` (kNoFloor where there is none) and `high` (-1 there). Returns the narrow
// height from which a spot is a highlight. A glint that is gone was covered: a highlight dims,
// it does not vanish. Where the camera clipped one, how bright it is is unknown: it may shine
// without bound, and what is seen of its top is the least it had.
float flickerRange(const cv::Mat& s, const cv::Mat& raw, const cv::Mat& mask, cv::Mat& low, cv::Mat& high)
{
    auto disc = [](int size) { return cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(size, size)); };
    cv::Mat narrowSurface, surface;
    cv::morphologyEx(s, narrowSurface, cv::MORPH_OPEN, disc(kNarrow), cv::Point(-1, -1), 1, cv::BORDER_REPLICATE);
    cv::morphologyEx(s, surface, cv::MORPH_OPEN, disc(kWide), cv::Point(-1, -1), 1, cv::BORDER_REPLICATE);
    const float floor = std::max(kMinHighlight, kHighlightGrain * medianInside(s - narrowSurface, mask));
    const cv::Mat highlight = (s - narrowSurface) >= floor;
    low = cv::Mat(s.size(), CV_32F, cv::Scalar(kNoFloor));
    high = cv::Mat(s.size(), CV_32F, cv::Scalar(-1));
    cv::Mat labels, stats, centroids;
    const int n = cv::connectedComponentsWithStats(highlight, labels, stats, centroids, 8, CV_32S);
    if (n <= 1)
        return floor;
    // Each highlight's peak over its surface, and whether the camera clipped it.
    const cv::Mat height = s - surface;
    std::vector<float> peak(size_t(n), 0.f);
    std::vector<uchar> clipped(size_t(n), 0);
    for (int y = 0; y < s.rows; ++y) {
        const int* l = labels.ptr<int>(y);
        const float* h = height.ptr<float>(y);
        const uchar* r = raw.ptr<uchar>(y);
        for (int x = 0; x < s.cols; ++x)
            if (l[x]) {
                peak[size_t(l[x])] = std::max(peak[size_t(l[x])], h[x]);
                clipped[size_t(l[x])] |= r[x] >= 254;
            }
    }
    // The highest each pixel of a highlight may shine, spread over the highlight's reach (by its
    // length); the lowest its own pixels may dim to.
    cv::Mat top = cv::Mat::zeros(s.size(), CV_32F), floorOf = cv::Mat::zeros(s.size(), CV_32F);
    cv::Mat reachOf = cv::Mat::zeros(s.size(), CV_8U);
    for (int y = 0; y < s.rows; ++y) {
        const int* l = labels.ptr<int>(y);
        const float* h = height.ptr<float>(y);
        float* t = top.ptr<float>(y);
        float* f = floorOf.ptr<float>(y);
        uchar* rc = reachOf.ptr<uchar>(y);
        for (int x = 0; x < s.cols; ++x) {
            const int i = l[x];
            if (!i) continue;
            const float share = h[x] / std::max(peak[size_t(i)], 1.f);
            t[x] = clipped[size_t(i)] ? 1000.f : h[x] * (1.f + kFlicker);
            f[x] = std::max(0.f, h[x] * (1.f - kDim) * std::pow(std::min(share, 1.f), kShrink));
            rc[x] = uchar(glowReach(std::max(stats.at<int>(i, cv::CC_STAT_WIDTH), stats.at<int>(i, cv::CC_STAT_HEIGHT))));
        }
    }
    cv::Mat zone = cv::Mat::zeros(s.size(), CV_32F);
    for (int reach : kGlowReach) {
        cv::Mat part = cv::Mat::zeros(s.size(), CV_32F);
        top.copyTo(part, reachOf == reach);
        cv::dilate(part, part, disc(2 * reach + 1), cv::Point(-1, -1), 1, cv::BORDER_CONSTANT, 0);
        cv::max(zone, part, zone);
    }
    const cv::Mat inZone = zone > 0;
    cv::Mat(surface + floorOf - kNoise).copyTo(low, inZone);
    cv::Mat(surface + zone + kNoise).copyTo(high, inZone);
    return floor;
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
    // Where the templates' highlights may shine (float, -1 elsewhere): the band's top there, for the
    // pixels where the crop shows a highlight too (a part lying over a glint is flat, not one).
    cv::Mat glowHigh;
    float highlightFloor = 0;  // the narrow height from which a spot is a highlight
    Thirds thirds;
    Detail detail;     // the least detail of the templates (per direction), away from highlights
    cv::Mat detailMask;  // where detail is measured: the mask without the highlights' reach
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
    cv::Mat lowest, highest, flickerLow, flickerHigh;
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
        cv::Mat fLow, fHigh;
        const float floor = flickerRange(s, d->templates[i], d->mask, fLow, fHigh);
        d->highlightFloor = i == 0 ? floor : std::min(d->highlightFloor, floor);
        if (i == 0) {
            flickerLow = fLow;
            flickerHigh = fHigh;
        } else {
            cv::min(flickerLow, fLow, flickerLow);
            cv::max(flickerHigh, fHigh, flickerHigh);
        }
        mean += s;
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
    // A highlight may always dim; it may shine only where the crop shows one.
    cv::min(d->low, flickerLow, d->low);
    d->glowHigh = cv::countNonZero(flickerHigh >= 0) ? flickerHigh : cv::Mat();
    // How sharp the templates are is told away from their highlights, whose flicker would say
    // more about the lamp than about the lens (unless highlights are most of the ROI).
    d->detailMask = d->mask;
    if (!d->glowHigh.empty()) {
        cv::Mat away;
        cv::bitwise_and(d->mask, d->glowHigh < 0, away);
        if (2 * cv::countNonZero(away) >= cv::countNonZero(d->mask)) d->detailMask = away;
    }
    for (size_t i = 0; i < d->templates.size(); ++i) {
        const Detail det = detail(d->templates[i], d->detailMask);
        for (int k = 0; k < 4; ++k) d->detail.dir[k] = i == 0 ? det.dir[k] : std::min(d->detail.dir[k], det.dir[k]);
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
    if (d->detail.most() >= kMinTemplateDetail && detail(g, d->detailMask).keptOf(d->detail) < kMinDetailShare)
        return unjudged(MatchNoDetail);

    // Signed excess of each pixel over the band, at the templates' brightness (0 inside the band
    // and outside the mask).
    const float invGain = 1.f / b.gain, shift = b.offset, amp = float(d->gain);
    g.convertTo(work.raw, CV_32F, invGain, -shift * invGain);
    // Where the templates have highlights, the crop may shine brighter only where it shows a
    // highlight itself, a pixel around it too.
    cv::Mat shining;
    if (!d->glowHigh.empty()) {
        static const cv::Mat narrow = cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(kNarrow, kNarrow));
        static const cv::Mat around = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3));
        cv::Mat smoothed, surface;
        cv::GaussianBlur(work.raw, smoothed, cv::Size(3, 3), 0, 0, cv::BORDER_REPLICATE);
        cv::morphologyEx(smoothed, surface, cv::MORPH_OPEN, narrow, cv::Point(-1, -1), 1, cv::BORDER_REPLICATE);
        shining = (smoothed - surface) >= kShineShare * d->highlightFloor;
        cv::dilate(shining, shining, around);
    }
    // A pixel at the end of the camera's range is only known to lie beyond it: a clipped white
    // one is never too dark, a black one never too bright.
    for (int y = 0; y < g.rows; ++y) {
        const float* c = work.raw.ptr<float>(y);
        const uchar* c8 = g.ptr<uchar>(y);
        const float* lo = d->low.ptr<float>(y);
        const float* hi = d->high.ptr<float>(y);
        const float* glow = shining.empty() ? nullptr : d->glowHigh.ptr<float>(y);
        const uchar* lit = shining.empty() ? nullptr : shining.ptr<uchar>(y);
        const uchar* k = d->mask.ptr<uchar>(y);
        float* e = work.excess.ptr<float>(y);
        for (int x = 0; x < g.cols; ++x) {
            const float v = c[x];
            const float top = glow && lit[x] ? std::max(hi[x], glow[x]) : hi[x];
            const float over = (v > top && c8[x] > 0) ? v - top : (v < lo[x] && c8[x] < 255) ? v - lo[x] : 0.f;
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
