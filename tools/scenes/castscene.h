// castscene.h: camera pictures of a steel injection mould, drawn on models of their own.
//
// A detection benchmark tuned on one scene generator learns that generator's habits. This is a
// second family, drawn from another idea of what the station camera sees, so that the shipped
// detection defaults are also judged on faces they were never tuned on.
//
// What it draws: one mould half, seen straight on, with two or four cavities. The plate is face
// milled (overlapping cutter arcs, one tone per pass) or ground; each cavity insert has a ground
// land, a fit line, vents and a pocket with ribs, bosses with core pins, ejector pins, a shut-off
// block, a date stamp and a mirrored cavity number; half-round runners run from a sprue bushing to
// gates; socket-head screws in counterbores, guide bushings, a stamped mould number, oil stains,
// rust freckles and scratches sit where a mould in use has them. The pockets carry the finish:
// Matte (spark eroded), Grained (etched leather grain) or Polished (mirror steel with glints).
//
// Light: a height field gives normals, cast shadows from one lamp beside the camera and ambient
// occlusion; steel sends back albedo x (ambient + diffuse) plus a broad sheen. Mirror-like steel
// also shows the machine around the camera, which stays put when the mould moves. Glints sit where
// the surface normal halves the angle between lamp and camera (edges and fillets facing the lamp):
// found once per mould (many and saturating when polished, a few weak ones when grained, none when
// matte), drawn per shot, so they can slide and flicker. The lamp falls off from an
// off-centre hot spot, the lens vignettes, exposure and lamp drift act on the light, shake and
// defocus blur the light before the sensor, which adds signal-dependent noise and its own fixed
// column pattern and clips at 0 and 255.
//
// Everything follows from the seeds (no state outside the objects); nothing throws on its own:
// a size it cannot draw (under 64x48, over 4096) gives an empty Mould, and an empty Mould an empty
// picture; a part larger than the picture is left out.
#pragma once

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace castscene {

enum class Finish { Matte, Grained, Polished };   // polished = shiny steel with specular glints

enum class PartKind { Hard, Soft, SameGrey };
// Hard: flat plastic with a sharp outline, its own grey.
// Soft: outline fades over about 1.5 px, shaded across it (brighter towards the lamp).
// SameGrey: the grey of what it covers, seen only by a rim and shadow of `contrast` levels.

struct Part {
    PartKind kind = PartKind::Hard;
    cv::Point centre;     // picture coordinates with the mould at rest; the part moves with the mould
    int size = 15;        // across, px (the diameter of a disc of the same area)
    int contrast = 30;    // grey levels against the mean of what it covers, at rest and exposure 1
    unsigned shape = 0;   // another irregular outline for the same place and size
};

struct Take {                       // one exposure of the camera
    cv::Point2f shift{0, 0};        // mould pose: pixels
    double turnDeg = 0;             // mould pose: rotation about the picture centre
    double exposure = 1.0;          // multiplies the light (0.7 = 30 % darker picture)
    double lampOffset = 0;          // grey levels added (lamp drift)
    double lampTilt = 0;            // uneven change across the picture (fraction, + towards the lamp)
    double noise = 2.0;             // sensor noise sigma in grey levels (at mid grey)
    double shakeLength = 0;         // camera shake: line (motion) blur length in px
    double shakeAngleDeg = 0;
    double defocus = 0;             // lens defocus / fog radius in px
    double glintMove = 0;           // how far specular glints move from shot to shot (px), e.g. 2
    double glintFlicker = 0;        // relative flicker of glint size and brightness, e.g. 0.2
};

// One specular highlight of the mould, in picture coordinates at rest.
struct Glint {
    cv::Point2f at;
    cv::Point2f along{1, 0};   // along the lit edge
    float peak = 0;            // light at its core, 1 = white (above 1 saturates)
    float sigma = 1;           // core size across the edge, px
    float stretch = 1;         // length along the edge over the size across
    float bend = 0;            // radius of the edge's curve: how far it slides when the mould turns
    float tilt = 0;            // relative change of brightness per degree of turn
};

// The mould face at rest and the camera that looks at it.
struct Mould {
    cv::Size size;                  // picture size
    Finish finish = Finish::Matte;
    unsigned seed = 0;
    int margin = 0;                 // the face reaches this far beyond the picture on every side
    cv::Mat diffuse;                // CV_32F, size + 2 margin: light the face sends back, 1 = white
    cv::Mat mirror;                 // CV_32F, same: how much of the surroundings it mirrors
    cv::Mat surround;               // CV_32F, picture: what a mirror shows there (fixed to the camera)
    cv::Mat lamp;                   // CV_32F, picture: lamp falloff and vignetting, at most 1
    cv::Mat ramp;                   // CV_32F, picture: -1..1 towards the lamp (for lamp tilt)
    cv::Mat pattern;                // CV_32F, picture: the sensor's fixed offsets in grey levels
    cv::Point2f toLamp{-0.7f, -0.7f};  // unit vector in the picture towards the lamp
    std::vector<Glint> glints;
    std::vector<cv::Point> spots;   // where parts stick: first flat steel (pocket floors, plate), then gates and runners
    size_t flatSpots = 0;           // how many of spots are flat steel
    bool empty() const { return diffuse.empty(); }
};

namespace detail {

// Independent random streams from one seed, so that changing one effect never reshuffles another.
inline cv::RNG stream(unsigned seed, unsigned salt) {
    uint64_t s = (uint64_t(seed) << 32) ^ (uint64_t(salt) * 0x9E3779B97F4A7C15ull) ^ 0x5DEECE66Dull;
    s ^= s >> 31;
    s *= 0xBF58476D1CE4E5B9ull;
    s ^= s >> 27;
    return cv::RNG(s ? s : 1);
}

inline float clamp01(float v) { return v < 0 ? 0.f : (v > 1 ? 1.f : v); }
inline float smooth(float e0, float e1, float x) {
    float t = clamp01((x - e0) / (e1 - e0));
    return t * t * (3 - 2 * t);
}
inline float len(cv::Point2f v) { return std::sqrt(v.dot(v)); }
inline cv::Point2f unit(cv::Point2f v) {
    float l = len(v);
    return l > 1e-6f ? v * (1.f / l) : cv::Point2f(1, 0);
}
inline cv::Point2f turned(cv::Point2f v, float a) {
    float c = std::cos(a), s = std::sin(a);
    return {c * v.x - s * v.y, s * v.x + c * v.y};
}

// Signed distances in px, negative inside.
inline float sdCircle(cv::Point2f p, cv::Point2f c, float r) { return len(p - c) - r; }
inline float sdBox(cv::Point2f p, cv::Point2f c, cv::Point2f half, float r) {
    r = std::min(r, std::min(half.x, half.y));
    float qx = std::fabs(p.x - c.x) - half.x + r, qy = std::fabs(p.y - c.y) - half.y + r;
    float ox = std::max(qx, 0.f), oy = std::max(qy, 0.f);
    return std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.f) - r;
}
inline float dSegment(cv::Point2f p, cv::Point2f a, cv::Point2f b) {
    cv::Point2f ab = b - a;
    float l2 = ab.dot(ab);
    float t = l2 > 0 ? clamp01((p - a).dot(ab) / l2) : 0.f;
    return len(p - (a + ab * t));
}
inline float sdHexagon(cv::Point2f p, cv::Point2f c, float r, float angle) {
    const float kx = -0.866025404f, ky = 0.5f, kz = 0.577350269f;
    cv::Point2f q = turned(p - c, -angle);
    float x = std::fabs(q.x), y = std::fabs(q.y);
    float d = std::min(kx * x + ky * y, 0.f);
    x -= 2 * d * kx;
    y -= 2 * d * ky;
    x -= std::min(std::max(x, -kz * r), kz * r);
    y -= r;
    return std::sqrt(x * x + y * y) * (y < 0 ? -1.f : 1.f);
}

// Unit-variance smooth noise.
inline cv::Mat noiseField(cv::RNG& rng, cv::Size sz, double sigmaX, double sigmaY = -1) {
    if (sigmaY < 0) sigmaY = sigmaX;
    cv::Mat n;
    if (sigmaX == sigmaY && sigmaX >= 8) {
        // Slow unevenness: drawn coarse and enlarged, which is the same field at a fraction of the work.
        int f = int(sigmaX / 4);
        n.create(sz.height / f + 3, sz.width / f + 3, CV_32F);
        rng.fill(n, cv::RNG::NORMAL, 0, 1);
        cv::GaussianBlur(n, n, cv::Size(), sigmaX / f, sigmaX / f, cv::BORDER_REFLECT);
        cv::resize(n, n, cv::Size(n.cols * f, n.rows * f), 0, 0, cv::INTER_CUBIC);
        n = n(cv::Rect(f, f, sz.width, sz.height)).clone();
    } else {
        n.create(sz, CV_32F);
        rng.fill(n, cv::RNG::NORMAL, 0, 1);
        if (sigmaX > 0 || sigmaY > 0)
            cv::GaussianBlur(n, n, cv::Size(), std::max(sigmaX, 0.3), std::max(sigmaY, 0.3), cv::BORDER_REFLECT);
    }
    cv::Scalar mean, sd;
    cv::meanStdDev(n, mean, sd);
    n = (n - mean[0]) / std::max(sd[0], 1e-6);
    return n;
}

// The kinds of surface texture; every pixel mixes them by weight.
enum { TexPlate, TexLand, TexCavity, TexPlain, TexCount };

struct Material {
    int tex;
    float albedo, mirror, sheen, glint;
};

struct Canvas {
    int off = 0;   // picture point (0,0) is canvas pixel (off,off)
    float s = 1;   // scale against a 1024x768 picture
    cv::Mat h, albedo, mirror, sheen, glint;
    cv::Mat w[TexCount];
};

// Calls f(row, col, picture point) for every canvas pixel near box (picture coordinates).
template <class F>
void visit(Canvas& c, cv::Rect2f box, F f) {
    int x0 = std::max(0, int(std::floor(box.x)) + c.off - 3);
    int y0 = std::max(0, int(std::floor(box.y)) + c.off - 3);
    int x1 = std::min(c.h.cols - 1, int(std::ceil(box.x + box.width)) + c.off + 3);
    int y1 = std::min(c.h.rows - 1, int(std::ceil(box.y + box.height)) + c.off + 3);
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) f(y, x, cv::Point2f(float(x - c.off), float(y - c.off)));
}
inline cv::Rect2f around(cv::Point2f c, float r) { return {c.x - r, c.y - r, 2 * r, 2 * r}; }
inline cv::Rect2f around(cv::Point2f c, cv::Point2f half) { return {c.x - half.x, c.y - half.y, 2 * half.x, 2 * half.y}; }
inline cv::Rect2f around(cv::Point2f a, cv::Point2f b, float r) {
    return {std::min(a.x, b.x) - r, std::min(a.y, b.y) - r, std::fabs(a.x - b.x) + 2 * r, std::fabs(a.y - b.y) + 2 * r};
}

inline void lay(Canvas& c, int y, int x, float cov, const Material& m) {
    if (cov <= 0) return;
    auto mix = [&](cv::Mat& a, float v) {
        float& p = a.at<float>(y, x);
        p += (v - p) * cov;
    };
    mix(c.albedo, m.albedo);
    mix(c.mirror, m.mirror);
    mix(c.sheen, m.sheen);
    mix(c.glint, m.glint);
    for (int k = 0; k < TexCount; ++k) mix(c.w[k], k == m.tex ? 1.f : 0.f);
}

// Brings the face towards `level` inside sd < 0 through a drafted, filleted wall `wall` px wide:
// only down (pockets, holes) or only up (shut-off blocks, core pins, screw heads).
template <class Sd>
void sculpt(Canvas& c, cv::Rect2f box, Sd sd, float level, float wall, const Material* m, bool down) {
    visit(c, box, [&](int y, int x, cv::Point2f p) {
        float d = sd(p);
        float t = smooth(wall * 0.5f, -wall * 0.5f, d);
        if (t <= 0) return;
        float& h = c.h.at<float>(y, x);
        float to = h + (level - h) * t;
        h = down ? std::min(h, to) : std::max(h, to);
        if (m) lay(c, y, x, clamp01(wall * 0.5f + 0.5f - d), *m);
    });
}
template <class Sd>
void cut(Canvas& c, cv::Rect2f box, Sd sd, float floor, float wall, const Material* m) {
    sculpt(c, box, sd, floor, wall, m, true);
}
template <class Sd>
void raise(Canvas& c, cv::Rect2f box, Sd sd, float top, float wall, const Material* m) {
    sculpt(c, box, sd, top, wall, m, false);
}
// Brings whatever is there to `level` (a flush pin or insert face) and lays its material.
template <class Sd>
void face(Canvas& c, cv::Rect2f box, Sd sd, float level, const Material& m) {
    visit(c, box, [&](int y, int x, cv::Point2f p) {
        float t = clamp01(0.5f - sd(p));
        if (t <= 0) return;
        float& h = c.h.at<float>(y, x);
        h += (level - h) * t;
        lay(c, y, x, t, m);
    });
}
// A narrow groove of half width hw along the zero line of an unsigned distance (fit lines, gaps).
template <class D>
void groove(Canvas& c, cv::Rect2f box, D dist, float hw, float depth) {
    visit(c, box, [&](int y, int x, cv::Point2f p) {
        float t = smooth(hw + 0.6f, hw - 0.6f, dist(p));
        if (t > 0) c.h.at<float>(y, x) -= depth * t;
    });
}
// A half-round channel of radius r in the parting plane (runners).
inline void runner(Canvas& c, cv::Point2f a, cv::Point2f b, float r, const Material& m) {
    visit(c, around(a, b, r + 1), [&](int y, int x, cv::Point2f p) {
        float d = dSegment(p, a, b);
        if (d >= r + 0.7f) return;
        float prof = r * std::sqrt(std::max(0.f, 1.f - (d * d) / (r * r)));
        float& h = c.h.at<float>(y, x);
        h = std::min(h, -prof);
        lay(c, y, x, clamp01(r + 0.5f - d), m);
    });
}
// Engraving: `draw` paints white into a patch whose (0,0) is picture point `at`.
template <class Draw>
void engrave(Canvas& c, cv::Rect box, Draw draw, float depth, float albedoShift) {
    cv::Mat mask = cv::Mat::zeros(box.size(), CV_8U);
    draw(mask);
    cv::Mat cov;
    mask.convertTo(cov, CV_32F, 1.0 / 255);
    cv::GaussianBlur(cov, cov, cv::Size(), 0.5);
    for (int y = 0; y < cov.rows; ++y)
        for (int x = 0; x < cov.cols; ++x) {
            int cy = y + box.y + c.off, cx = x + box.x + c.off;
            float v = cov.at<float>(y, x);
            if (v <= 0 || cy < 0 || cx < 0 || cy >= c.h.rows || cx >= c.h.cols) continue;
            c.h.at<float>(cy, cx) -= depth * v;
            c.albedo.at<float>(cy, cx) += albedoShift * v;
            c.glint.at<float>(cy, cx) *= 1.f - v;   // sunk by spark erosion: dull
        }
}

// What the layout keeps clear of: circles, rounded boxes and channels, picture coordinates.
struct Keepout {
    std::vector<std::pair<cv::Point2f, float>> circles;
    std::vector<std::pair<cv::Point2f, cv::Point2f>> boxes;   // centre, half size
    std::vector<std::pair<cv::Point2f, cv::Point2f>> lines;   // ends
    float gap(cv::Point2f p) const {
        float g = 1e9f;
        for (auto& cr : circles) g = std::min(g, sdCircle(p, cr.first, cr.second));
        for (auto& b : boxes) g = std::min(g, sdBox(p, b.first, b.second, 0));
        for (auto& l : lines) g = std::min(g, dSegment(p, l.first, l.second));
        return g;
    }
};

// Texture of face-milled steel: the cutter's arcs, two edges' worth, one tone per pass.
inline void milled(cv::RNG& rng, float s, cv::Mat& th, cv::Mat& ta) {
    bool alongX = rng.uniform(0, 2) == 0;
    float R = rng.uniform(70.f, 110.f) * s, step = R * rng.uniform(1.4f, 1.65f), feed = rng.uniform(3.f, 5.5f) * s;
    float v0 = rng.uniform(0.f, step), amp = 0.045f * s;
    std::vector<float> tone(4096);
    for (auto& t : tone) t = rng.uniform(-0.018f, 0.018f);
    for (int y = 0; y < th.rows; ++y)
        for (int x = 0; x < th.cols; ++x) {
            float u = alongX ? float(x) : float(y), v = alongX ? float(y) : float(x);
            int k = int(std::floor((v - v0) / step + 0.5f));
            float dv = v - (v0 + k * step);
            float arc = std::sqrt(std::max(0.f, R * R - dv * dv));
            float m = std::cos(6.2831853f * (u + arc) / feed) + 0.35f * std::cos(6.2831853f * (u - arc) / feed);
            th.at<float>(y, x) = amp * m;
            ta.at<float>(y, x) = 0.012f * m + tone[size_t(((k % 4096) + 4096) % 4096)];
        }
}
// Texture of ground steel: long fine streaks along one axis, a few brighter ones.
inline void ground(cv::RNG& rng, float s, bool alongX, float amp, cv::Mat& th, cv::Mat& ta) {
    float lng = 16.f * s, thin = 0.45f * s;
    cv::Mat n = noiseField(rng, th.size(), alongX ? lng : thin, alongX ? thin : lng);
    cv::Mat b = noiseField(rng, th.size(), alongX ? 2 * lng : 1.2 * s, alongX ? 1.2 * s : 2 * lng);
    th = n * (amp * s);
    ta = n * 0.014 + b * 0.01;
}

// Builds the face on the canvas (its height field already made, flat): geometry and materials.
inline void layout(Canvas& c, cv::RNG& rng, Finish finish, cv::Size pic, std::vector<cv::Point>& flat, std::vector<cv::Point>& channels) {
    const float s = c.s, W = float(pic.width), H = float(pic.height);
    const bool polished = finish == Finish::Polished;
    const Material plate{TexPlate, 0.50f, polished ? 0.10f : 0.04f, 0.12f, 0.15f};
    const Material land{TexLand, 0.53f, polished ? 0.16f : 0.06f, 0.16f, 0.25f};
    const Material cavity = finish == Finish::Matte   ? Material{TexCavity, 0.40f, 0.0f, 0.03f, 0.0f}
                            : finish == Finish::Grained ? Material{TexCavity, 0.46f, 0.03f, 0.07f, 0.5f}
                                                        : Material{TexCavity, 0.24f, 0.62f, 0.30f, 1.0f};
    const Material pinFace{TexPlain, 0.45f, 0.10f, 0.18f, 0.8f};
    const Material head{TexPlain, 0.20f, 0.08f, 0.22f, 0.9f};
    const Material bush{TexPlain, 0.56f, 0.12f, 0.20f, 0.8f};
    const Material channel{TexPlain, 0.50f, polished ? 0.30f : 0.08f, 0.25f, 0.7f};   // runners are polished for flow
    const float floorZ = -16 * s;
    const cv::Size cs = c.h.size();
    c.albedo = cv::Mat(cs, CV_32F, cv::Scalar(plate.albedo));
    c.mirror = cv::Mat(cs, CV_32F, cv::Scalar(plate.mirror));
    c.sheen = cv::Mat(cs, CV_32F, cv::Scalar(plate.sheen));
    c.glint = cv::Mat(cs, CV_32F, cv::Scalar(plate.glint));
    for (int k = 0; k < TexCount; ++k) c.w[k] = cv::Mat(cs, CV_32F, cv::Scalar(k == plate.tex ? 1.0 : 0.0));

    // Cavity inserts around the sprue.
    const int n = rng.uniform(0, 10) < 6 ? 2 : 4;
    cv::Point2f mid(W * 0.5f + rng.uniform(-15.f, 15.f) * s, H * 0.5f + rng.uniform(-12.f, 12.f) * s);
    cv::Point2f ihalf = n == 2 ? cv::Point2f(rng.uniform(140.f, 165.f), rng.uniform(185.f, 215.f)) * s
                               : cv::Point2f(rng.uniform(130.f, 150.f), rng.uniform(95.f, 110.f)) * s;
    float dx = ihalf.x + (n == 2 ? rng.uniform(75.f, 95.f) : rng.uniform(62.f, 85.f)) * s;
    float dy = n == 2 ? 0.f : ihalf.y + rng.uniform(32.f, 45.f) * s;
    std::vector<cv::Point2f> inserts;
    for (int i = 0; i < n; ++i)
        inserts.push_back(mid + cv::Point2f(i % 2 ? dx : -dx, n == 2 ? 0.f : (i / 2 ? dy : -dy)));

    // The moulded part's outline, shared by the cavities (gate on its -u side).
    cv::Point2f phalf(ihalf.x * rng.uniform(0.62f, 0.74f), ihalf.y * rng.uniform(0.6f, 0.72f));
    float pr = rng.uniform(10.f, 30.f) * s;
    bool tab = rng.uniform(0, 2) == 1;
    float landY = ihalf.y - phalf.y;
    cv::Point2f tabHalf(phalf.x * rng.uniform(0.15f, 0.3f), std::min(phalf.y * rng.uniform(0.1f, 0.18f), landY * 0.5f));
    cv::Point2f tabC(phalf.x * rng.uniform(-0.3f, 0.5f), (rng.uniform(0, 2) ? 1.f : -1.f) * (phalf.y + tabHalf.y * 0.4f));
    auto pocketSd = [=](cv::Point2f q) {
        float d = sdBox(q, {0, 0}, phalf, pr);
        return tab ? std::min(d, sdBox(q, tabC, tabHalf, 4 * s)) : d;
    };

    // Floor features, in the cavity's own frame.
    Keepout floorKeep;
    bool core = rng.uniform(0, 10) < 6;
    cv::Point2f coreHalf(phalf.x * rng.uniform(0.14f, 0.24f), phalf.y * rng.uniform(0.12f, 0.22f));
    cv::Point2f coreC(phalf.x * rng.uniform(-0.35f, 0.35f), phalf.y * rng.uniform(-0.35f, 0.35f));
    if (core) floorKeep.boxes.push_back({coreC, coreHalf});
    std::vector<std::pair<cv::Point2f, cv::Point2f>> ribs;
    {
        bool vertical = rng.uniform(0, 2) == 0;
        int k = rng.uniform(2, 5);
        float sideSign = rng.uniform(0, 2) ? 1.f : -1.f;
        for (int i = 0; i < k; ++i) {
            float f = -0.62f + 1.24f * float(i) / float(k - 1);
            float span = vertical ? phalf.y : phalf.x, along = (vertical ? phalf.x : phalf.y) * f;
            float lenR = 2 * span * rng.uniform(0.3f, 0.62f);
            cv::Point2f a = vertical ? cv::Point2f(along, sideSign * (span + 2 * s)) : cv::Point2f(sideSign * (span + 2 * s), along);
            cv::Point2f b = vertical ? cv::Point2f(along, sideSign * (span - lenR)) : cv::Point2f(sideSign * (span - lenR), along);
            ribs.push_back({a, b});
            floorKeep.lines.push_back({a, b});
        }
    }
    auto place = [&](float r, float wallGap, cv::Point2f& out) {
        for (int tries = 0; tries < 200; ++tries) {
            cv::Point2f q(rng.uniform(-phalf.x, phalf.x), rng.uniform(-phalf.y, phalf.y));
            if (pocketSd(q) < -(r + wallGap) && floorKeep.gap(q) > r + 5 * s) {
                out = q;
                floorKeep.circles.push_back({q, r});
                return true;
            }
        }
        return false;
    };
    std::vector<std::pair<cv::Point2f, float>> bosses, pins;
    for (int i = 0, k = rng.uniform(2, 5); i < k; ++i) {
        float r = rng.uniform(6.f, 9.f) * s;
        cv::Point2f q;
        if (place(r, 8 * s, q)) bosses.push_back({q, r});
    }
    for (int i = 0, k = rng.uniform(4, 9); i < k; ++i) {
        float r = rng.uniform(3.f, 5.f) * s;
        cv::Point2f q;
        if (place(r, 5 * s, q)) pins.push_back({q, r});
    }
    cv::Point2f dateC;
    bool date = rng.uniform(0, 2) == 1 && place(10.f * s, 6 * s, dateC);
    float dateArrow = rng.uniform(0.f, 6.2831853f);
    cv::Point2f numberC;
    bool number = place(9.f * s, 6 * s, numberC);
    // Free floor for parts to stick on, kept clear of what comes after.
    std::vector<cv::Point2f> floorSpots;
    for (int i = 0; i < 2; ++i) {
        cv::Point2f q;
        if (place(12.f * s, 8 * s, q)) floorSpots.push_back(q);
    }
    float boreDepth = 12 * s, ventsAt[2] = {rng.uniform(-0.7f, -0.2f), rng.uniform(0.2f, 0.7f)};
    float hexTurn = rng.uniform(0.f, 1.f);

    // The plate's keepout grows as things are placed on it.
    Keepout keep;
    for (auto& ic : inserts) keep.boxes.push_back({ic, ihalf + cv::Point2f(6 * s, 6 * s)});

    // Sprue bushing, flush, with the sprue puller below the runners.
    float bushR = 30 * s;
    face(c, around(mid, bushR + 1), [&](cv::Point2f p) { return sdCircle(p, mid, bushR); }, 0, bush);
    groove(c, around(mid, bushR + 2), [&](cv::Point2f p) { return std::fabs(sdCircle(p, mid, bushR)); }, 0.7f * s, 5 * s);
    keep.circles.push_back({mid, bushR + 8 * s});

    // Guide bushings near the picture's corners where the inserts leave room.
    for (int i = 0; i < 4; ++i) {
        float r = 38 * s, bore = 24 * s;
        cv::Point2f gc(i % 2 ? W - rng.uniform(25.f, 55.f) * s : rng.uniform(25.f, 55.f) * s,
                       i / 2 ? H - rng.uniform(25.f, 55.f) * s : rng.uniform(25.f, 55.f) * s);
        if (keep.gap(gc) < r + 8 * s) continue;
        face(c, around(gc, r + 1), [&](cv::Point2f p) { return sdCircle(p, gc, r); }, 0, bush);
        groove(c, around(gc, r + 2), [&](cv::Point2f p) { return std::fabs(sdCircle(p, gc, r)); }, 0.8f * s, 5 * s);
        cut(c, around(gc, bore + 3), [&](cv::Point2f p) { return sdCircle(p, gc, bore); }, -40 * s, 3 * s, nullptr);
        visit(c, around(gc, r), [&](int y, int x, cv::Point2f p) {   // grease worked out of the bore
            float d = sdCircle(p, gc, bore + 5 * s);
            if (d > 0) c.albedo.at<float>(y, x) *= 1.f - 0.25f * std::exp(-d / (6 * s));
        });
        keep.circles.push_back({gc, r + 6 * s});
    }

    // Inserts, their pockets and floors.
    std::vector<std::pair<cv::Point2f, cv::Point2f>> runners;   // plate runners (for ejector pins)
    for (size_t ci = 0; ci < inserts.size(); ++ci) {
        const cv::Point2f ic = inserts[ci];
        const float fx = ic.x < mid.x ? -1.f : 1.f;   // the gate faces the sprue
        auto world = [&](cv::Point2f q) { return ic + cv::Point2f(-fx * q.x, q.y); };
        auto local = [&](cv::Point2f p) { cv::Point2f q = p - ic; return cv::Point2f(-fx * q.x, q.y); };
        face(c, around(ic, ihalf), [&](cv::Point2f p) { return sdBox(p, ic, ihalf, 8 * s); }, 0, land);
        groove(c, around(ic, ihalf + cv::Point2f(2, 2)), [&](cv::Point2f p) { return std::fabs(sdBox(p, ic, ihalf, 8 * s)); },
               0.75f * s, 6 * s);
        cv::Rect2f pbox = around(ic, ihalf);
        cut(c, pbox, [&](cv::Point2f p) { return pocketSd(local(p)); }, floorZ, 4 * s, &cavity);
        for (auto& rb : ribs) {
            cv::Point2f a = world(rb.first), b = world(rb.second);
            cut(c, around(a, b, 4 * s), [&](cv::Point2f p) { return std::max(dSegment(p, a, b) - 1.8f * s, pocketSd(local(p)) + 1.f * s); },
                floorZ - 9 * s, 1.2f * s, &cavity);
        }
        for (auto& bo : bosses) {
            cv::Point2f q = world(bo.first);
            float r = bo.second, pinR = r * 0.38f;
            cut(c, around(q, r + 3), [&](cv::Point2f p) { return sdCircle(p, q, r); }, floorZ - boreDepth, 2.5f * s, &cavity);
            raise(c, around(q, pinR + 2), [&](cv::Point2f p) { return sdCircle(p, q, pinR); }, floorZ - 1 * s, 1.f * s, &pinFace);
        }
        for (auto& pn : pins) {
            cv::Point2f q = world(pn.first);
            float r = pn.second;
            face(c, around(q, r + 1), [&](cv::Point2f p) { return sdCircle(p, q, r); }, floorZ, pinFace);
            groove(c, around(q, r + 2), [&](cv::Point2f p) { return std::fabs(sdCircle(p, q, r)); }, 0.55f * s, 4 * s);
        }
        if (date) {
            cv::Point2f q = world(dateC);
            float r = 10 * s;
            face(c, around(q, r + 1), [&](cv::Point2f p) { return sdCircle(p, q, r); }, floorZ, pinFace);
            groove(c, around(q, r + 2), [&](cv::Point2f p) { return std::fabs(sdCircle(p, q, r)); }, 0.5f * s, 3 * s);
            cv::Rect box(int(q.x - r), int(q.y - r), int(2 * r) + 2, int(2 * r) + 2);
            cv::Point2f o(q.x - box.x, q.y - box.y);
            engrave(c, box, [&](cv::Mat& mk) {
                cv::Point2f tip = o + cv::Point2f(std::cos(dateArrow), std::sin(dateArrow)) * (0.62f * r);
                cv::line(mk, o, tip, 255, std::max(1, int(std::lround(s))), cv::LINE_AA);
                for (int k = 0; k < 12; ++k) {
                    float a = 0.5236f * k;
                    cv::circle(mk, o + cv::Point2f(std::cos(a), std::sin(a)) * (0.8f * r), std::max(1, int(0.6f * s)), 255, -1, cv::LINE_AA);
                }
            }, 0.8f * s, -0.05f);
        }
        if (core) {
            cv::Point2f q = world(coreC);
            raise(c, around(q, coreHalf + cv::Point2f(3 * s, 3 * s)), [&](cv::Point2f p) { return sdBox(p, q, coreHalf, 5 * s); }, 0, 3 * s, &land);
        }
        if (number) {
            cv::Point2f q = world(numberC);
            std::string txt = std::to_string(ci + 1);
            double scale = 0.75 * s;
            int base = 0;
            cv::Size ts = cv::getTextSize(txt, cv::FONT_HERSHEY_SIMPLEX, scale, 2, &base);
            cv::Rect box(int(q.x) - ts.width / 2 - 3, int(q.y) - ts.height / 2 - 3, ts.width + 6, ts.height + base + 6);
            engrave(c, box, [&](cv::Mat& mk) {
                cv::putText(mk, txt, cv::Point(3, 3 + ts.height), cv::FONT_HERSHEY_SIMPLEX, scale, 255, std::max(1, int(2 * s)), cv::LINE_AA);
                cv::flip(mk, mk, 1);   // engraved mirrored, so that it reads right on the part
            }, 1.2f * s, -0.04f);
        }
        // Vents across the land opposite the gate.
        for (float va : ventsAt) {
            cv::Point2f a = world({phalf.x - 3 * s, va * phalf.y}), b = world({ihalf.x + 1 * s, va * phalf.y});
            visit(c, around(a, b, 5 * s), [&](int y, int x, cv::Point2f p) {
                float t = smooth(4.f * s, 3.f * s, dSegment(p, a, b));
                if (t <= 0 || c.h.at<float>(y, x) < -0.5f * s) return;
                c.h.at<float>(y, x) -= 0.3f * s * t;
                c.albedo.at<float>(y, x) -= 0.05f * t;   // gas soot
            });
        }
        // Runner to this insert's edge, and the gate across the land into the pocket.
        cv::Point2f edge(ic.x - fx * ihalf.x, ic.y);
        cv::Point2f runEnd = edge + cv::Point2f(fx * 9 * s, 0);
        cv::Point2f from = n == 2 ? mid : cv::Point2f(mid.x, ic.y);
        runner(c, from, runEnd, 8.f * s, channel);
        runners.push_back({from, runEnd});
        cv::Point2f gateEnd(ic.x - fx * (phalf.x - 2 * s), ic.y);
        cut(c, around(runEnd, gateEnd, 4 * s), [&](cv::Point2f p) { return dSegment(p, runEnd, gateEnd) - 3.f * s; }, -3.f * s, 1.2f * s, &land);
        keep.lines.push_back({from, runEnd});
        channels.push_back(cv::Point(cvRound(gateEnd.x - fx * 10 * s), cvRound(ic.y)));   // gate
        channels.push_back(cv::Point(cvRound((from.x + runEnd.x) * 0.5f), cvRound(ic.y)));   // runner
        for (auto& f : floorSpots) {
            cv::Point2f q = world(f);
            flat.push_back(cv::Point(cvRound(q.x), cvRound(q.y)));
        }
    }
    if (n == 4) {   // the main runner with cold slug wells at its ends
        cv::Point2f a(mid.x, mid.y - dy - 10 * s), b(mid.x, mid.y + dy + 10 * s);
        runner(c, a, b, 9.f * s, channel);
        runners.push_back({a, b});
        keep.lines.push_back({a, b});
        for (cv::Point2f e : {a, b})
            cut(c, around(e, 12 * s), [&](cv::Point2f p) { return sdCircle(p, e, 9.5f * s); }, -11 * s, 2 * s, nullptr);
    }
    cut(c, around(mid, 9 * s), [&](cv::Point2f p) { return sdCircle(p, mid, 6.f * s); }, -24 * s, 1.5f * s, nullptr);
    for (auto& rn : runners) {   // runner ejector pins
        cv::Point2f q = rn.first + (rn.second - rn.first) * rng.uniform(0.45f, 0.7f);
        if (len(q - mid) < bushR + 8 * s) continue;
        groove(c, around(q, 8 * s), [&](cv::Point2f p) { return std::fabs(sdCircle(p, q, 4.5f * s)); }, 0.5f * s, 3 * s);
    }

    // Socket-head screws in counterbores on the plate.
    for (int tries = 0, placed = 0, want = rng.uniform(4, 8); tries < 400 && placed < want; ++tries) {
        float r = (rng.uniform(0, 10) < 3 ? 17.f : rng.uniform(11.f, 14.f)) * s;
        cv::Point2f q(rng.uniform(r + 10 * s, W - r - 10 * s), rng.uniform(r + 10 * s, H - r - 10 * s));
        if (keep.gap(q) < r + 14 * s) continue;
        float turn = rng.uniform(0.f, 1.05f) + hexTurn;
        cut(c, around(q, r + 5), [&](cv::Point2f p) { return sdCircle(p, q, r + 1.6f * s); }, -14 * s, 1.f * s, nullptr);
        raise(c, around(q, r + 2), [&](cv::Point2f p) { return sdCircle(p, q, r); }, -2.5f * s, 1.5f * s, &head);
        cut(c, around(q, r), [&](cv::Point2f p) { return sdHexagon(p, q, r * 0.42f, turn); }, -14 * s, 1.f * s, nullptr);
        keep.circles.push_back({q, r + 4 * s});
        ++placed;
    }

    // The mould's number stamped into the plate.
    {
        std::string txt = "No." + std::to_string(rng.uniform(1, 60));
        double scale = 0.9 * s;
        int base = 0, th = std::max(1, int(2 * s));
        cv::Size ts = cv::getTextSize(txt, cv::FONT_HERSHEY_SIMPLEX, scale, th, &base);
        for (int tries = 0; tries < 200; ++tries) {
            cv::Point2f q(rng.uniform(10.f, W - ts.width - 10.f), rng.uniform(10.f + ts.height, H - 10.f - base));
            cv::Point2f half(ts.width * 0.5f + 6 * s, (ts.height + base) * 0.5f + 6 * s);
            cv::Point2f cc(q.x + ts.width * 0.5f, q.y - ts.height * 0.5f + base * 0.5f);
            if (keep.gap(cc) < std::sqrt(half.dot(half))) continue;
            cv::Rect box(int(q.x) - 2, int(q.y) - ts.height - 2, ts.width + 4, ts.height + base + 4);
            engrave(c, box, [&](cv::Mat& mk) { cv::putText(mk, txt, cv::Point(2, 2 + ts.height), cv::FONT_HERSHEY_SIMPLEX, scale, 255, th, cv::LINE_AA); },
                    1.5f * s, -0.06f);
            keep.boxes.push_back({cc, half});
            break;
        }
    }
    // A spot on the bare plate for parts thrown clear.
    for (int tries = 0; tries < 300; ++tries) {
        cv::Point2f q(rng.uniform(40.f, W - 40.f), rng.uniform(40.f, H - 40.f));
        if (keep.gap(q) > 30 * s) {
            flat.insert(flat.begin() + std::min<size_t>(1, flat.size()), cv::Point(cvRound(q.x), cvRound(q.y)));
            break;
        }
    }

    // Wear of a mould in use: oil stains, rust freckles and scratches on the plate and lands.
    for (int i = 0, k = rng.uniform(3, 7); i < k; ++i) {
        cv::Point2f q(rng.uniform(-50.f, W + 50.f), rng.uniform(-50.f, H + 50.f));
        float r = rng.uniform(30.f, 90.f) * s, ax = rng.uniform(0.5f, 1.f), a = rng.uniform(0.f, 3.14f);
        visit(c, around(q, r * 2), [&](int y, int x, cv::Point2f p) {
            cv::Point2f d = turned(p - q, -a);
            float e = std::exp(-0.5f * (d.x * d.x + d.y * d.y / (ax * ax)) / (r * r));
            float pl = c.w[TexPlate].at<float>(y, x) + c.w[TexLand].at<float>(y, x);
            c.albedo.at<float>(y, x) *= 1.f - 0.08f * e * pl;
            c.mirror.at<float>(y, x) += 0.05f * e * pl;
        });
    }
    for (int i = 0, k = rng.uniform(30, 80); i < k; ++i) {
        cv::Point2f q(rng.uniform(-40.f, W + 40.f), rng.uniform(-40.f, H + 40.f));
        float r = rng.uniform(0.6f, 2.2f) * s, depthTone = rng.uniform(0.35f, 0.7f);
        visit(c, around(q, r + 2), [&](int y, int x, cv::Point2f p) {
            float t = smooth(0.8f, -0.8f, sdCircle(p, q, r)) * c.w[TexPlate].at<float>(y, x);
            c.albedo.at<float>(y, x) *= 1.f - depthTone * t;
        });
    }
    for (int i = 0, k = rng.uniform(4, 10); i < k; ++i) {
        cv::Point2f a(rng.uniform(-40.f, W + 40.f), rng.uniform(-40.f, H + 40.f));
        cv::Point2f b = a + turned({rng.uniform(30.f, 140.f) * s, 0}, rng.uniform(0.f, 6.283f));
        float bright = rng.uniform(0.02f, 0.07f);
        visit(c, around(a, b, 2), [&](int y, int x, cv::Point2f p) {
            float t = smooth(0.9f * s, 0.2f * s, dSegment(p, a, b));
            if (t <= 0 || c.h.at<float>(y, x) < -0.5f * s) return;
            c.h.at<float>(y, x) -= 0.12f * s * t;
            c.albedo.at<float>(y, x) += bright * t;
        });
    }
}

// Each texture kind's micro height and albedo change over the whole canvas.
inline void textures(cv::RNG& rng, Finish finish, float s, cv::Size cs, cv::Mat th[TexCount], cv::Mat ta[TexCount]) {
    for (int k = 0; k < TexCount; ++k) {
        th[k] = cv::Mat::zeros(cs, CV_32F);
        ta[k] = cv::Mat::zeros(cs, CV_32F);
    }
    bool plateGround = rng.uniform(0, 10) < 4;
    bool plateAlongX = rng.uniform(0, 2) == 0;
    if (plateGround)
        ground(rng, s, plateAlongX, 0.05f, th[TexPlate], ta[TexPlate]);
    else
        milled(rng, s, th[TexPlate], ta[TexPlate]);
    th[TexPlate] += noiseField(rng, cs, 0.7 * s) * (0.02 * s);
    ground(rng, s, plateGround ? !plateAlongX : rng.uniform(0, 2) == 0, 0.035f, th[TexLand], ta[TexLand]);

    cv::Mat& ch = th[TexCavity];
    cv::Mat& ca = ta[TexCavity];
    if (finish == Finish::Matte) {   // spark eroded: overlapping craters, dull
        ch = noiseField(rng, cs, 0.8 * s) * (0.09 * s) + noiseField(rng, cs, 2.2 * s) * (0.06 * s);
        ca = noiseField(rng, cs, 1.2 * s) * 0.03;
    } else if (finish == Finish::Grained) {   // etched leather grain: cells with plateaus
        cv::Mat bp = noiseField(rng, cs, 1.3 * s) - noiseField(rng, cs, 3.2 * s) * 0.8;
        cv::Mat cells(cs, CV_32F);
        for (int y = 0; y < cs.height; ++y)
            for (int x = 0; x < cs.width; ++x) cells.at<float>(y, x) = std::tanh(2.5f * bp.at<float>(y, x));
        ch = cells * (0.11 * s) + noiseField(rng, cs, 0.7 * s) * (0.03 * s);
        ca = cells * 0.025 + noiseField(rng, cs, 12 * s) * 0.015;
    } else {   // mirror polished: nearly flat, polishing scratches in two strokes
        ch = noiseField(rng, cs, 1.0 * s) * (0.008 * s);
        ca = noiseField(rng, cs, 10 * s) * 0.01;
        float dir[2] = {rng.uniform(0.f, 3.14f), 0};
        dir[1] = dir[0] + rng.uniform(0.6f, 1.2f);
        for (int i = 0, k = rng.uniform(80, 160); i < k; ++i) {
            cv::Point2f a(rng.uniform(0.f, float(cs.width)), rng.uniform(0.f, float(cs.height)));
            cv::Point2f b = a + turned({rng.uniform(20.f, 120.f) * s, 0}, dir[i % 2] + rng.uniform(-0.08f, 0.08f));
            cv::line(ca, a, b, rng.uniform(-0.03, 0.04), 1, cv::LINE_AA);
            cv::line(ch, a, b, -0.04 * s, 1, cv::LINE_AA);
        }
    }
    th[TexPlain] = noiseField(rng, cs, 0.8 * s) * (0.015 * s);
    ta[TexPlain] = noiseField(rng, cs, 3 * s) * 0.012;
}

inline cv::Matx23d pose(cv::Size size, const Take& t) {
    cv::Point2f centre((size.width - 1) * 0.5f, (size.height - 1) * 0.5f);
    cv::Matx23d a(cv::getRotationMatrix2D(centre, t.turnDeg, 1.0));
    a(0, 2) += t.shift.x;
    a(1, 2) += t.shift.y;
    return a;
}
inline cv::Point2f apply(const cv::Matx23d& a, cv::Point2f p) {
    return {float(a(0, 0) * p.x + a(0, 1) * p.y + a(0, 2)), float(a(1, 0) * p.x + a(1, 1) * p.y + a(1, 2))};
}

inline uint32_t mix(uint32_t h, uint32_t v) {
    h ^= v + 0x9E3779B9u + (h << 6) + (h >> 2);
    return h;
}

// The part's irregular outline around (0,0), at rest: a lobed, somewhat flattened blob whose area
// equals a disc of `size` across.
inline std::vector<cv::Point2f> outline(const Part& p) {
    uint32_t h = mix(mix(mix(mix(mix(0x1234567u, uint32_t(p.centre.x)), uint32_t(p.centre.y)), uint32_t(p.size)), uint32_t(p.kind)),
                     p.shape);
    cv::RNG rng(uint64_t(h) * 2654435761ull + 1);
    float amp[6], ph[6];
    for (int k = 2; k < 6; ++k) {
        amp[k] = rng.uniform(0.03f, 0.13f) / std::sqrt(float(k - 1));
        ph[k] = rng.uniform(0.f, 6.283f);
    }
    float aspect = rng.uniform(0.7f, 1.f), rot = rng.uniform(0.f, 3.1416f);
    std::vector<cv::Point2f> pts;
    const int n = 64;
    double area = 0;
    for (int i = 0; i < n; ++i) {
        float a = 6.2831853f * i / n, r = 1;
        for (int k = 2; k < 6; ++k) r += amp[k] * std::cos(k * a + ph[k]);
        pts.push_back(turned({r * std::cos(a), r * aspect * std::sin(a)}, rot));
    }
    for (int i = 0; i < n; ++i) area += pts[i].x * pts[(i + 1) % n].y - pts[(i + 1) % n].x * pts[i].y;
    float scale = float(std::max(p.size, 1)) * 0.5f / std::sqrt(float(std::fabs(area) * 0.5 / 3.14159265));
    for (auto& q : pts) q *= scale;
    return pts;
}

// Fraction of every pixel of `roi` inside the polygon (picture coordinates), drawn 4x finer.
inline cv::Mat coverage(const std::vector<cv::Point2f>& poly, cv::Rect roi) {
    const int ss = 4, frac = 4;
    std::vector<cv::Point> pts;
    for (auto& q : poly) {
        cv::Point2f b((q.x - roi.x + 0.5f) * ss - 0.5f, (q.y - roi.y + 0.5f) * ss - 0.5f);
        pts.push_back(cv::Point(cvRound(b.x * (1 << frac)), cvRound(b.y * (1 << frac))));
    }
    cv::Mat big = cv::Mat::zeros(roi.height * ss, roi.width * ss, CV_8U);
    std::vector<std::vector<cv::Point>> all{pts};
    cv::fillPoly(big, all, cv::Scalar(255), cv::LINE_8, frac);
    cv::Mat a;
    cv::resize(big, a, roi.size(), 0, 0, cv::INTER_AREA);
    a.convertTo(a, CV_32F, 1.0 / 255);
    return a;
}

// Light the face sends back where the part will lie, at rest: the mean under its outline.
inline float restMean(const Mould& m, const std::vector<cv::Point2f>& poly) {
    cv::Rect2f b = cv::boundingRect(poly);
    cv::Rect roi(int(std::floor(b.x)) - 1, int(std::floor(b.y)) - 1, int(std::ceil(b.width)) + 3, int(std::ceil(b.height)) + 3);
    cv::Mat a = coverage(poly, roi);
    double sum = 0, wsum = 0;
    for (int y = 0; y < a.rows; ++y)
        for (int x = 0; x < a.cols; ++x) {
            float w = a.at<float>(y, x);
            int px = std::min(std::max(roi.x + x, 0), m.size.width - 1), py = std::min(std::max(roi.y + y, 0), m.size.height - 1);
            int cx = std::min(std::max(roi.x + x + m.margin, 0), m.diffuse.cols - 1), cy = std::min(std::max(roi.y + y + m.margin, 0), m.diffuse.rows - 1);
            if (w <= 0) continue;
            sum += w * (m.diffuse.at<float>(cy, cx) + m.mirror.at<float>(cy, cx) * m.surround.at<float>(py, px));
            wsum += w;
        }
    return wsum > 0 ? float(sum / wsum) : 0.f;
}

// Lays one part on the lit-free picture `surf` (light units) at the take's pose.
inline void placePart(const Mould& m, const cv::Matx23d& a, const Part& part, cv::Mat& surf) {
    if (part.size <= 0 || part.size > std::min(m.size.width, m.size.height)) return;
    std::vector<cv::Point2f> shape = outline(part), rest, now;
    cv::Point2f c0(float(part.centre.x), float(part.centre.y));
    for (auto& q : shape) {
        rest.push_back(c0 + q);
        now.push_back(apply(a, c0 + q));
    }
    cv::Point2f cNow = apply(a, c0);
    cv::Rect2f b = cv::boundingRect(now);
    const int pad = 6;
    cv::Rect roi(int(std::floor(b.x)) - pad, int(std::floor(b.y)) - pad, int(std::ceil(b.width)) + 2 * pad + 1,
                 int(std::ceil(b.height)) + 2 * pad + 1);
    cv::Rect inside = roi & cv::Rect(0, 0, surf.cols, surf.rows);
    if (inside.area() <= 0) return;

    cv::Point lc(std::min(std::max(part.centre.x, 0), m.size.width - 1), std::min(std::max(part.centre.y, 0), m.size.height - 1));
    float lampAt = std::max(m.lamp.at<float>(lc), 0.05f);
    float base = restMean(m, rest);
    float delta = float(part.contrast) / (255.f * lampAt);
    float mottle = 0.8f / (255.f * lampAt);   // plastic is nearly, not quite, flat
    cv::Matx23d inv;
    cv::invertAffineTransform(a, inv);
    uint32_t hs = mix(mix(uint32_t(part.centre.x) * 7919u, uint32_t(part.centre.y)), part.shape + 17u);
    cv::RNG rng(uint64_t(hs) + 99);
    float wv[3][3];
    for (auto& w : wv) {
        float ang = rng.uniform(0.f, 6.283f), k = 6.283f / rng.uniform(3.f, 7.f);
        w[0] = std::cos(ang) * k;
        w[1] = std::sin(ang) * k;
        w[2] = rng.uniform(0.f, 6.283f);
    }

    cv::Mat alpha = coverage(now, roi);
    if (part.kind == PartKind::Soft) cv::GaussianBlur(alpha, alpha, cv::Size(), 0.5);
    cv::Mat rim;
    if (part.kind == PartKind::SameGrey) {
        // A thin line all round where the part's edge stands off the steel, and on one side its
        // shadow (dark) or its lit edge (bright), reaching `contrast` at the strongest.
        cv::Mat soft, moved;
        cv::GaussianBlur(alpha, soft, cv::Size(), 0.7);
        cv::Point2f d = m.toLamp * 1.8f;
        cv::Matx23f toward(1, 0, d.x, 0, 1, d.y);   // samples the neighbour towards the lamp
        cv::warpAffine(alpha, moved, toward, alpha.size(), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP, cv::BORDER_CONSTANT, 0);
        cv::Mat crescent = part.contrast < 0 ? moved - alpha : alpha - moved;
        cv::max(crescent, 0, crescent);
        cv::GaussianBlur(crescent, crescent, cv::Size(), 0.6);
        cv::Mat ring = 4 * soft.mul(1 - soft);
        rim = cv::max(ring * 0.45, crescent);
        double peak = 0;
        cv::minMaxLoc(rim, nullptr, &peak);
        if (peak > 0) rim /= peak;
    }
    float rad = std::max(1.f, part.size * 0.5f);
    for (int y = inside.y; y < inside.y + inside.height; ++y)
        for (int x = inside.x; x < inside.x + inside.width; ++x) {
            float al = alpha.at<float>(y - roi.y, x - roi.x);
            float& v = surf.at<float>(y, x);
            if (al > 0) {
                cv::Point2f l = apply(inv, cv::Point2f(float(x), float(y))) - c0;
                float mt = 0;
                for (auto& w : wv) mt += std::sin(w[0] * l.x + w[1] * l.y + w[2]);
                float val = base + mottle * mt * 0.6f;
                if (part.kind == PartKind::Hard) val += delta;
                if (part.kind == PartKind::Soft) {
                    float across = (cv::Point2f(float(x), float(y)) - cNow).dot(m.toLamp) / rad;
                    val += delta + std::fabs(delta) * 0.6f * std::max(-1.f, std::min(1.f, across));
                }
                v += (val - v) * al;
            }
            if (!rim.empty()) v += delta * rim.at<float>(y - roi.y, x - roi.x);
        }
}

// Adds one glint to the picture in light units.
inline void drawGlint(cv::Mat& surf, cv::Point2f at, cv::Point2f along, float peak, float sigma, float stretch) {
    if (peak <= 0) return;
    float halo = 3.5f * sigma, reach = std::max(3.5f * sigma * stretch, 2.5f * halo);
    int x0 = std::max(0, int(std::floor(at.x - reach))), x1 = std::min(surf.cols - 1, int(std::ceil(at.x + reach)));
    int y0 = std::max(0, int(std::floor(at.y - reach))), y1 = std::min(surf.rows - 1, int(std::ceil(at.y + reach)));
    float su = sigma * stretch;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            cv::Point2f d(x - at.x, y - at.y);
            float u = d.dot(along), v = d.x * -along.y + d.y * along.x;
            float core = std::exp(-0.5f * (u * u / (su * su) + v * v / (sigma * sigma)));
            float glow = std::exp(-0.5f * d.dot(d) / (halo * halo));
            surf.at<float>(y, x) += peak * (core + 0.04f * glow);
        }
}

inline cv::Mat shakeKernel(double length, double angleDeg) {
    int r = int(std::ceil(length * 0.5)) + 1;
    cv::Mat k = cv::Mat::zeros(2 * r + 1, 2 * r + 1, CV_32F);
    double a = angleDeg * CV_PI / 180;
    int n = std::max(2, int(std::ceil(length * 8)));
    for (int i = 0; i <= n; ++i) {
        double t = (double(i) / n - 0.5) * length;
        double x = r + t * std::cos(a), y = r + t * std::sin(a);
        int ix = int(std::floor(x)), iy = int(std::floor(y));
        float fx = float(x - ix), fy = float(y - iy);
        k.at<float>(iy, ix) += (1 - fx) * (1 - fy);
        k.at<float>(iy, ix + 1) += fx * (1 - fy);
        k.at<float>(iy + 1, ix) += (1 - fx) * fy;
        k.at<float>(iy + 1, ix + 1) += fx * fy;
    }
    return k / cv::sum(k)[0];
}

inline cv::Mat discKernel(double radius) {
    int r = int(std::ceil(radius)) + 1;
    cv::Mat k(2 * r + 1, 2 * r + 1, CV_32F);
    for (int y = 0; y < k.rows; ++y)
        for (int x = 0; x < k.cols; ++x)
            k.at<float>(y, x) = clamp01(float(radius) + 0.5f - std::hypot(float(x - r), float(y - r)));
    return k / cv::sum(k)[0];
}

}  // namespace detail

// The mould face at rest under the station lamp, and the camera's own habits; all from `seed`.
inline Mould makeMould(cv::Size size, Finish finish, unsigned seed) {
    using namespace detail;
    Mould m;
    // Beyond 4096 px the face's maps alone would take gigabytes.
    if (size.width < 64 || size.height < 48 || size.width > 4096 || size.height > 4096) return m;
    m.size = size;
    m.finish = finish;
    m.seed = seed;
    m.margin = int(std::ceil(0.1f * std::max(size.width, size.height))) + 8;
    const float s = std::min(size.width / 1024.f, size.height / 768.f);
    const cv::Size cs(size.width + 2 * m.margin, size.height + 2 * m.margin);
    const float W = float(size.width), H = float(size.height);
    cv::Point2f centre((W - 1) * 0.5f, (H - 1) * 0.5f);

    // The lamp stands beside the camera: its direction in the picture and its height.
    cv::RNG lr = stream(seed, 2);
    float az = lr.uniform(195.f, 255.f) * float(CV_PI / 180), el = lr.uniform(48.f, 60.f) * float(CV_PI / 180);
    m.toLamp = {std::cos(az), std::sin(az)};
    const cv::Vec3f L(std::cos(el) * m.toLamp.x, std::cos(el) * m.toLamp.y, std::sin(el));
    cv::Vec3f Hv = L + cv::Vec3f(0, 0, 1);
    Hv /= float(cv::norm(Hv));

    Canvas c;
    c.off = m.margin;
    c.s = s;
    c.h = cv::Mat::zeros(cs, CV_32F);
    cv::RNG rng = stream(seed, 1);
    std::vector<cv::Point> channels;
    layout(c, rng, finish, size, m.spots, channels);
    m.flatSpots = m.spots.size();
    m.spots.insert(m.spots.end(), channels.begin(), channels.end());

    cv::RNG tr = stream(seed, 3);
    cv::Mat th[TexCount], ta[TexCount];
    textures(tr, finish, s, cs, th, ta);
    cv::Mat hs = c.h.clone(), albedo = c.albedo.clone();
    for (int k = 0; k < TexCount; ++k) {
        hs += c.w[k].mul(th[k]);
        albedo += c.w[k].mul(ta[k]);
    }
    albedo = albedo.mul(1 + noiseField(tr, cs, 70 * s) * 0.035);   // the steel's own slow unevenness

    // Cast shadows: a point is dark when the face towards the lamp rises above its line of sight.
    double hmin, hmax;
    cv::minMaxLoc(c.h, &hmin, &hmax);
    float rise = std::tan(el);
    int steps = std::min(80, int(std::ceil((hmax - hmin) / rise)) + 2);
    cv::Mat excess(cs, CV_32F, cv::Scalar(0)), moved;
    for (int t = 1; t <= steps; ++t) {
        cv::Matx23f sh(1, 0, m.toLamp.x * t, 0, 1, m.toLamp.y * t);
        cv::warpAffine(c.h, moved, sh, cs, cv::INTER_LINEAR | cv::WARP_INVERSE_MAP, cv::BORDER_REPLICATE);
        cv::max(excess, moved - c.h - rise * t, excess);
    }
    cv::Mat shadow = 1 - excess / (0.8 * s);
    cv::max(shadow, 0, shadow);
    cv::GaussianBlur(shadow, shadow, cv::Size(), 0.8 * s);
    // Ambient light reaches less far into holes and corners.
    cv::Mat b1, b2;
    cv::GaussianBlur(c.h, b1, cv::Size(), 4 * s);
    cv::GaussianBlur(c.h, b2, cv::Size(), 12 * s);
    cv::Mat gx, gy, sgx, sgy, hsm;
    cv::Sobel(hs, gx, CV_32F, 1, 0, 3, 0.125);
    cv::Sobel(hs, gy, CV_32F, 0, 1, 3, 0.125);
    cv::GaussianBlur(c.h, hsm, cv::Size(), 1.2 * s);
    cv::Sobel(hsm, sgx, CV_32F, 1, 0, 3, 0.125);
    cv::Sobel(hsm, sgy, CV_32F, 0, 1, 3, 0.125);
    cv::Mat bead = noiseField(tr, cs, 2.5 * s);

    m.diffuse.create(cs, CV_32F);
    m.mirror.create(cs, CV_32F);
    cv::Mat spec(cs, CV_32F);
    const float ambient = 0.25f, direct = 0.95f;
    const float glintGain = finish == Finish::Polished ? 1.f : (finish == Finish::Grained ? 0.6f : 0.f);
    for (int y = 0; y < cs.height; ++y)
        for (int x = 0; x < cs.width; ++x) {
            float h = c.h.at<float>(y, x);
            float ao = 0.5f * std::exp(-0.05f / s * std::max(0.f, b1.at<float>(y, x) - h)) +
                       0.5f * std::exp(-0.03f / s * std::max(0.f, b2.at<float>(y, x) - h));
            cv::Vec3f nrm(-gx.at<float>(y, x), -gy.at<float>(y, x), 1);
            nrm /= float(cv::norm(nrm));
            float sh = shadow.at<float>(y, x);
            float ndl = std::max(0.f, nrm.dot(L)), ndh = std::max(0.f, nrm.dot(Hv));
            float a = std::max(0.02f, albedo.at<float>(y, x));
            m.diffuse.at<float>(y, x) = a * (ambient * ao + direct * ndl * sh) + c.sheen.at<float>(y, x) * std::pow(ndh, 16.f) * sh;
            // A tilted mirror shows the dark machine, not the view behind the camera.
            m.mirror.at<float>(y, x) = std::max(0.f, c.mirror.at<float>(y, x)) * ao * std::pow(nrm[2], 8.f);
            cv::Vec3f sn(-sgx.at<float>(y, x), -sgy.at<float>(y, x), 1);
            sn /= float(cv::norm(sn));
            float b = std::min(1.6f, std::max(0.f, 0.45f + 0.6f * bead.at<float>(y, x)));
            float sharp = glintGain > 0 ? std::pow(std::max(0.f, sn.dot(Hv)), 60.f) * c.glint.at<float>(y, x) * sh : 0.f;
            spec.at<float>(y, x) = sharp * b;
            // Between the glints an edge facing the lamp still shows a thin steady line.
            m.diffuse.at<float>(y, x) += (finish == Finish::Polished ? 0.5f : 0.15f) * sharp;
        }

    // Glints: the strongest local peaks of the sharp highlight, kept as shot-dependent spots.
    if (glintGain > 0) {
        cv::Mat peaks;
        int nms = 2 * int(11 * s) + 1;   // one glint per bead of an edge, not a dotted line
        cv::dilate(spec, peaks, cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(nms, nms)));
        std::vector<std::pair<float, cv::Point>> found;
        cv::RNG gr = stream(seed, 4);
        for (int y = 4; y < cs.height - 4; ++y)
            for (int x = 4; x < cs.width - 4; ++x) {
                float v = spec.at<float>(y, x);
                if (v >= 0.3f && v >= peaks.at<float>(y, x)) found.push_back({v * gr.uniform(0.5f, 1.f), cv::Point(x, y)});
            }
        std::sort(found.begin(), found.end(), [](const auto& p, const auto& q) { return p.first > q.first; });
        size_t keepN = finish == Finish::Polished ? 150 : 24;
        for (size_t i = 0; i < found.size() && m.glints.size() < keepN; ++i) {
            cv::Point q = found[i].second;
            float v = spec.at<float>(q);
            Glint g;
            g.at = cv::Point2f(float(q.x - m.margin), float(q.y - m.margin));
            g.along = unit(cv::Point2f(-sgy.at<float>(q), sgx.at<float>(q)));
            g.peak = finish == Finish::Polished ? 1.4f + 3.6f * v : 0.18f + 0.45f * v;
            g.sigma = (0.6f + 0.6f * std::sqrt(v)) * std::sqrt(s);
            g.stretch = gr.uniform(1.2f, 2.4f);
            g.bend = gr.uniform(2.f, 16.f) * s;
            g.tilt = gr.uniform(-0.06f, 0.06f);
            m.glints.push_back(g);
        }
    }

    // The camera side: lamp falloff from an off-centre hot spot, reflector rings, vignetting.
    m.lamp.create(size, CV_32F);
    m.ramp.create(size, CV_32F);
    m.surround.create(size, CV_32F);
    const float halfDiag = 0.5f * std::hypot(W, H);
    cv::Point2f hot = centre + m.toLamp * (lr.uniform(0.1f, 0.3f) * W);
    float spread = lr.uniform(0.45f, 0.7f) * halfDiag, f = lr.uniform(1.8f, 2.2f) * halfDiag;
    float ringL = lr.uniform(150.f, 260.f) * s, ringP = lr.uniform(0.f, 6.283f);
    // What a mirror at each place shows: the dark camera itself at the centre, a light tube, a tie bar.
    cv::Point2f tubeP(lr.uniform(0.2f, 0.8f) * W, lr.uniform(0.2f, 0.8f) * H), barP(lr.uniform(0.2f, 0.8f) * W, lr.uniform(0.2f, 0.8f) * H);
    cv::Point2f tubeD = turned({1, 0}, lr.uniform(0.f, 3.1416f)), barD = turned({1, 0}, lr.uniform(0.f, 3.1416f));
    float tubeW = lr.uniform(25.f, 45.f) * s, tube2 = (lr.uniform(0, 2) ? 1.f : -1.f) * lr.uniform(150.f, 260.f) * s;
    cv::Mat mottle = noiseField(lr, size, 40 * s);
    float peak = 0;
    for (int y = 0; y < size.height; ++y)
        for (int x = 0; x < size.width; ++x) {
            cv::Point2f p{float(x), float(y)};
            cv::Point2f dh = p - hot, dc = p - centre;
            float spot = 0.6f + 0.4f * std::exp(-0.5f * dh.dot(dh) / (spread * spread));
            float vig = 1.f / (1.f + dc.dot(dc) / (f * f));
            float v = spot * vig * vig * (1.f + 0.015f * std::sin(6.283f * len(dh) / ringL + ringP));
            m.lamp.at<float>(y, x) = v;
            peak = std::max(peak, v);
            m.ramp.at<float>(y, x) = std::max(-1.f, std::min(1.f, dc.dot(m.toLamp) / halfDiag));
            cv::Point2f tp = p - tubeP, bp = p - barP;
            float dt = tp.x * -tubeD.y + tp.y * tubeD.x, db = bp.x * -barD.y + bp.y * barD.x;
            float d2 = dt - tube2;
            float sr = 0.03f + 0.8f * std::exp(-0.5f * dt * dt / (tubeW * tubeW)) + 0.18f * std::exp(-0.5f * dt * dt / (16 * tubeW * tubeW)) +
                       0.45f * std::exp(-0.5f * d2 * d2 / (0.6f * tubeW * tubeW));
            sr *= 1.f - 0.6f * std::exp(-0.5f * db * db / (900 * s * s));
            sr *= 1.f - 0.75f * std::exp(-0.5f * dc.dot(dc) / (3025 * s * s));
            m.surround.at<float>(y, x) = std::max(0.f, sr + 0.02f * mottle.at<float>(y, x));
        }
    m.lamp /= peak;

    // The sensor's fixed pattern: a faint offset per column and per row.
    cv::RNG pr = stream(seed, 5);
    m.pattern.create(size, CV_32F);
    std::vector<float> col(size_t(size.width)), row(size_t(size.height));
    for (auto& v : col) v = float(pr.gaussian(0.35));
    for (auto& v : row) v = float(pr.gaussian(0.2));
    for (int y = 0; y < size.height; ++y)
        for (int x = 0; x < size.width; ++x) m.pattern.at<float>(y, x) = col[size_t(x)] + row[size_t(y)];
    return m;
}

// One exposure of the mould in the pose and light of `t`, with `parts` lying on it.
inline cv::Mat photograph(const Mould& m, const Take& t, const std::vector<Part>& parts, unsigned shotSeed) {
    using namespace detail;
    if (m.empty()) return cv::Mat();
    const cv::Matx23d a = pose(m.size, t);
    cv::Matx23d fromCanvas = a;
    fromCanvas(0, 2) -= (a(0, 0) + a(0, 1)) * m.margin;
    fromCanvas(1, 2) -= (a(1, 0) + a(1, 1)) * m.margin;
    cv::Mat surf, mir;
    cv::warpAffine(m.diffuse, surf, fromCanvas, m.size, cv::INTER_LINEAR, cv::BORDER_REFLECT);
    cv::warpAffine(m.mirror, mir, fromCanvas, m.size, cv::INTER_LINEAR, cv::BORDER_REFLECT);
    surf += mir.mul(m.surround);

    // Glints: they follow the mould, slide along curved edges as it turns (the highlight keeps
    // facing the lamp), and move and flicker from shot to shot.
    cv::RNG gr = stream(shotSeed, 11);
    const float turnRad = float(t.turnDeg * CV_PI / 180);
    for (const Glint& g : m.glints) {
        float n1 = float(gr.gaussian(1)), n2 = float(gr.gaussian(1)), u = gr.uniform(0.f, 1.f);
        float f1 = float(gr.gaussian(1)), f2 = float(gr.gaussian(1));
        cv::Point2f along = unit(apply(a, g.at + g.along) - apply(a, g.at));
        cv::Point2f across(-along.y, along.x);
        cv::Point2f at = apply(a, g.at) - along * (g.bend * turnRad) + t.shift * 0.03f;
        if (t.glintMove > 0) at += unit(along * n1 + across * (0.4f * n2)) * float(t.glintMove * (0.6 + 0.4 * u));
        float peak = g.peak * std::max(0.f, 1.f + float(t.glintFlicker) * f1) * std::max(0.f, 1.f + g.tilt * float(t.turnDeg));
        float sigma = g.sigma * std::max(0.3f, 1.f + float(t.glintFlicker) * f2);
        if (at.x < -20 || at.y < -20 || at.x > m.size.width + 20 || at.y > m.size.height + 20) continue;
        drawGlint(surf, at, along, peak, sigma, g.stretch);
    }

    for (const Part& p : parts) placePart(m, a, p, surf);

    // Light to grey levels: lamp falloff, its tilt, exposure, drift.
    const float expo = float(std::max(0.0, t.exposure)), tilt = float(t.lampTilt), offset = float(t.lampOffset);
    cv::Mat grey(m.size, CV_32F);
    for (int y = 0; y < m.size.height; ++y)
        for (int x = 0; x < m.size.width; ++x) {
            float gain = m.lamp.at<float>(y, x) * std::max(0.f, 1.f + tilt * m.ramp.at<float>(y, x)) * expo;
            grey.at<float>(y, x) = 255.f * gain * surf.at<float>(y, x) + offset;
        }

    // Shake and defocus smear the light before the sensor clips it; fog also veils it.
    if (t.shakeLength > 0.05) cv::filter2D(grey, grey, -1, shakeKernel(std::min(t.shakeLength, 200.0), t.shakeAngleDeg), cv::Point(-1, -1), 0, cv::BORDER_REFLECT);
    if (t.defocus > 0.05) {
        double r = std::min(t.defocus, 100.0);
        cv::filter2D(grey, grey, -1, discKernel(r), cv::Point(-1, -1), 0, cv::BORDER_REFLECT);
        float veil = float(std::min(0.15, 0.02 * r));
        cv::Mat wide;
        cv::resize(grey, wide, cv::Size(), 0.125, 0.125, cv::INTER_AREA);
        cv::GaussianBlur(wide, wide, cv::Size(), 3);
        cv::resize(wide, wide, m.size, 0, 0, cv::INTER_LINEAR);
        grey = grey * (1 - veil) + wide * veil;
    }

    // The sensor: noise grows with the signal (shot noise over read noise), then its fixed pattern.
    cv::RNG nr = stream(shotSeed, 12);
    cv::Mat noise(m.size, CV_32F);
    nr.fill(noise, cv::RNG::NORMAL, 0, 1);
    const float sigma = float(std::max(0.0, t.noise));
    cv::Mat out(m.size, CV_8U);
    for (int y = 0; y < m.size.height; ++y)
        for (int x = 0; x < m.size.width; ++x) {
            float v = grey.at<float>(y, x);
            float sd = sigma * std::sqrt(0.35f + 0.65f * std::max(v, 0.f) / 128.f);
            out.at<uchar>(y, x) = cv::saturate_cast<uchar>(v + sd * noise.at<float>(y, x) + m.pattern.at<float>(y, x));
        }
    return out;
}

// A good take of a mould in production: a little play in its pose, lamp drift of up to
// maxLampDrift levels with the lamp's strength and aim wandering by about as much at mid grey,
// sensor noise 2, and glints that move half a pixel and flicker by 5 %.
inline Take goodTake(cv::RNG& rng, double maxShift, double maxTurnDeg, double maxLampDrift) {
    Take t;
    double ang = rng.uniform(0.0, 2 * CV_PI), r = std::max(0.0, maxShift) * std::sqrt(rng.uniform(0.0, 1.0));
    t.shift = cv::Point2f(float(r * std::cos(ang)), float(r * std::sin(ang)));
    t.turnDeg = maxTurnDeg > 0 ? rng.uniform(-maxTurnDeg, maxTurnDeg) : 0.0;
    double drift = std::max(0.0, maxLampDrift);
    t.lampOffset = drift > 0 ? rng.uniform(-drift, drift) : 0.0;
    t.exposure = 1.0 + (drift > 0 ? rng.uniform(-0.5, 0.5) * drift / 128 : 0.0);
    t.lampTilt = drift > 0 ? rng.uniform(-0.5, 0.5) * drift / 128 : 0.0;
    t.noise = 2.0;
    t.glintMove = 0.5;
    t.glintFlicker = 0.05;
    return t;
}

}  // namespace castscene
