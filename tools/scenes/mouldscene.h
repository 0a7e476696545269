#pragma once
// Synthetic camera pictures of a mould face, for the detection-quality benchmark and the tests
// that need defects on texture: a spark-eroded surface of chosen roughness with machined pockets,
// ribs and holes, lit with a fall-off towards the corners; frames of it shifted and turned as the
// mould sits a little differently each cycle, with brightness drift and camera noise; stuck parts
// (small flat plastic pieces of their own grey) placed on it. Reproducible by seed.
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <vector>

namespace mouldscene {

// Roughness of the eroded surface: the grey spread of the grain and its size in pixels.
struct Roughness {
    const char* name;
    double spread; // standard deviation of the grain in grey levels
    double grain;  // blur radius (sigma) of the grain in pixels
};
inline const Roughness kFine{"fine", 7.0, 0.8};
inline const Roughness kCoarse{"coarse", 12.0, 1.6};

// The mould face as it lies in the template: float grey values 0..255.
inline cv::Mat face(cv::Size size, const Roughness& r, unsigned seed)
{
    cv::RNG rng(seed);
    cv::Mat img(size, CV_32F, cv::Scalar(125));
    // Machined structure: pockets, ribs and ejector-pin holes of other greys with sharp edges.
    const int features = 8 + size.area() / 40000;
    for (int i = 0; i < features; ++i) {
        const cv::Point c(rng.uniform(0, size.width), rng.uniform(0, size.height));
        const int s = rng.uniform(12, std::max(13, std::min(size.width, size.height) / 8));
        const cv::Scalar g(rng.uniform(70, 190));
        switch (rng.uniform(0, 3)) {
        case 0:
            cv::circle(img, c, s / 2, g, cv::FILLED, cv::LINE_AA);
            break;
        case 1:
            cv::rectangle(img, cv::Rect(c.x - s, c.y - s / 3, 2 * s, 2 * (s / 3) + 1), g, cv::FILLED, cv::LINE_AA);
            break;
        default:
            cv::line(img, c, c + cv::Point(rng.uniform(-3 * s, 3 * s), rng.uniform(-s, s)), g, 5, cv::LINE_AA);
            break;
        }
    }
    // Spark-eroded grain over everything.
    cv::Mat grain(size, CV_32F);
    rng.fill(grain, cv::RNG::NORMAL, 0, 1);
    cv::GaussianBlur(grain, grain, cv::Size(0, 0), r.grain);
    cv::Scalar mean, sd;
    cv::meanStdDev(grain, mean, sd);
    img += grain * (r.spread / std::max(sd[0], 1e-6));
    // Lamp fall-off: a quarter darker in the corners.
    cv::Mat light(size, CV_32F);
    const double cx = size.width / 2.0, cy = size.height / 2.0, r2 = cx * cx + cy * cy;
    for (int y = 0; y < size.height; ++y) {
        float* l = light.ptr<float>(y);
        for (int x = 0; x < size.width; ++x)
            l[x] = float(1.0 - 0.25 * ((x - cx) * (x - cx) + (y - cy) * (y - cy)) / r2);
    }
    cv::multiply(img, light, img);
    return img;
}

// The outline of a stuck part: a rounded square of `side` pixels with a random corner radius
// (8-bit, 255 inside), of the given image size.
inline cv::Mat partShape(cv::Size size, cv::Point centre, int side, cv::RNG& rng)
{
    const cv::Rect box(centre.x - side / 2, centre.y - side / 2, side, side);
    cv::Mat shape = cv::Mat::zeros(size, CV_8U);
    const int radius = rng.uniform(1, std::max(2, side / 3));
    cv::rectangle(shape, cv::Rect(box.x + radius, box.y, side - 2 * radius, side), cv::Scalar(255), cv::FILLED);
    cv::rectangle(shape, cv::Rect(box.x, box.y + radius, side, side - 2 * radius), cv::Scalar(255), cv::FILLED);
    for (const cv::Point& k : {cv::Point(box.x + radius, box.y + radius), cv::Point(box.x + side - 1 - radius, box.y + radius),
                               cv::Point(box.x + radius, box.y + side - 1 - radius),
                               cv::Point(box.x + side - 1 - radius, box.y + side - 1 - radius)})
        cv::circle(shape, k, radius, cv::Scalar(255), cv::FILLED);
    return shape;
}

// The box of a part of `side` pixels centred at `centre`, and the mean grey of the face it covers;
// false when it lies wholly outside the face.
inline bool partBox(const cv::Mat& faceF, cv::Point centre, int side, cv::Rect* box, double* surface)
{
    *box = cv::Rect(centre.x - side / 2, centre.y - side / 2, side, side);
    const cv::Rect inside = *box & cv::Rect(0, 0, faceF.cols, faceF.rows);
    if (inside.empty())
        return false;
    *surface = cv::mean(faceF(inside))[0];
    return true;
}

// A stuck part: a rounded flat piece of `side` pixels whose grey lies `contrast` levels off the
// surface it covers (its mean), centred at `centre`, drawn into the float face.
inline void stuckPart(cv::Mat& faceF, cv::Point centre, int side, int contrast, cv::RNG& rng)
{
    cv::Rect box;
    double surface = 0;
    if (!partBox(faceF, centre, side, &box, &surface))
        return;
    // Slightly irregular outline: a rounded square with a random corner radius.
    const cv::Mat shape = partShape(faceF.size(), centre, side, rng);
    cv::Mat piece(faceF.size(), CV_32F);
    rng.fill(piece, cv::RNG::NORMAL, surface + contrast, 1.5); // moulded plastic: nearly flat
    piece.copyTo(faceF, shape);
}

// A soft-edged, shaded stuck part, as a real piece of plastic looks: its outline fades over
// `softness` pixels (sigma; the outline of `side` pixels is where it is half seen) and its
// contrast is shaded across it along a random direction, from (1 - shade) to (1 + shade) times
// `contrast`, about the mean of the surface it covers.
inline void softPart(cv::Mat& faceF, cv::Point centre, int side, int contrast, double softness, double shade, cv::RNG& rng)
{
    cv::Rect box;
    double surface = 0;
    if (!partBox(faceF, centre, side, &box, &surface))
        return;
    const cv::Mat shape = partShape(faceF.size(), centre, side, rng);
    const int m = int(std::ceil(3 * softness)) + 2;
    const cv::Rect area = cv::Rect(box.x - m, box.y - m, side + 2 * m, side + 2 * m) & cv::Rect(0, 0, faceF.cols, faceF.rows);
    cv::Mat alpha;
    shape(area).convertTo(alpha, CV_32F, 1.0 / 255);
    if (softness > 0)
        cv::GaussianBlur(alpha, alpha, cv::Size(0, 0), softness);
    const double dir = rng.uniform(0.0, 2 * CV_PI), cx = std::cos(dir), sy = std::sin(dir);
    cv::Mat piece(area.size(), CV_32F);
    rng.fill(piece, cv::RNG::NORMAL, 0, 1.5);
    for (int y = 0; y < area.height; ++y) {
        float* p = piece.ptr<float>(y);
        const float* a = alpha.ptr<float>(y);
        float* f = faceF(area).ptr<float>(y);
        for (int x = 0; x < area.width; ++x) {
            const double u = ((area.x + x - centre.x) * cx + (area.y + y - centre.y) * sy) / (side / 2.0);
            const double v = surface + contrast * (1.0 + shade * std::clamp(u, -1.0, 1.0)) + p[x];
            f[x] = float(f[x] * (1 - a[x]) + v * a[x]);
        }
    }
}

// A stuck part of the mould's own grey, seen only by its outline: flat at the mean of the surface
// it covers (the grain under it disappears) with a rim about 2 pixels wide lying `edge` levels
// off (negative: the part's shadow line, positive: its lit rim), softened by half a pixel.
inline void edgePart(cv::Mat& faceF, cv::Point centre, int side, int edge, cv::RNG& rng)
{
    cv::Rect box;
    double surface = 0;
    if (!partBox(faceF, centre, side, &box, &surface))
        return;
    const cv::Mat shape = partShape(faceF.size(), centre, side, rng);
    const cv::Rect area = cv::Rect(box.x - 4, box.y - 4, side + 8, side + 8) & cv::Rect(0, 0, faceF.cols, faceF.rows);
    cv::Mat core, rim;
    cv::erode(shape(area), core, cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(5, 5)));
    cv::Mat target(area.size(), CV_32F);
    rng.fill(target, cv::RNG::NORMAL, surface, 1.5);
    cv::subtract(shape(area), core, rim);
    target.setTo(cv::Scalar(surface + edge), rim);
    cv::Mat alpha;
    shape(area).convertTo(alpha, CV_32F, 1.0 / 255);
    cv::GaussianBlur(target, target, cv::Size(0, 0), 0.5);
    cv::GaussianBlur(alpha, alpha, cv::Size(0, 0), 0.5);
    const cv::Mat blended = faceF(area).mul(1 - alpha) + target.mul(alpha);
    blended.copyTo(faceF(area));
}

// Polished steel: specular glints (small, very bright spots and short streaks where the lamp is
// mirrored) that sit where the face's curvature puts them.
struct Glint {
    cv::Point2f at;
    float sigma;  // size of the spot
    float length; // 0 = a spot, else a streak of this length
    float angle;  // of the streak, degrees
    float peak;   // brightness added at its centre
};

inline std::vector<Glint> glints(cv::Size size, unsigned seed)
{
    cv::RNG rng(seed);
    std::vector<Glint> g(size_t(size.area() / 4000));
    for (Glint& x : g) {
        x.at = cv::Point2f(float(rng.uniform(0.0, double(size.width))), float(rng.uniform(0.0, double(size.height))));
        x.sigma = float(rng.uniform(0.6, 1.6));
        x.length = rng.uniform(0, 3) == 0 ? float(rng.uniform(6.0, 24.0)) : 0.f;
        x.angle = float(rng.uniform(0.0, 180.0));
        x.peak = float(rng.uniform(60.0, 160.0));
    }
    return g;
}

// The glints as one shot of the mould shows them: each one moved by up to `play` pixels of its own
// (a mirror image moves far more than the steel under it when the mould sits a hair differently),
// flickering by up to `flicker` of its brightness and, with `sizeFlicker`, by up to that share of
// its size (the lamp's arc and the mould's breath); added to the float face.
inline void addGlints(cv::Mat& faceF, const std::vector<Glint>& g, double play, double flicker, cv::RNG& rng,
                      double sizeFlicker = 0)
{
    for (const Glint& x : g) {
        const cv::Point2f at = x.at + cv::Point2f(float(rng.uniform(-play, play)), float(rng.uniform(-play, play)));
        const double peak = x.peak * (1.0 + rng.uniform(-flicker, flicker));
        const double grow = sizeFlicker > 0 ? 1.0 + rng.uniform(-sizeFlicker, sizeFlicker) : 1.0;
        const float sigma = float(x.sigma * grow), length = float(x.length * grow);
        const int r = int(std::ceil(3 * sigma + length / 2)) + 1;
        const cv::Rect area = cv::Rect(int(at.x) - r, int(at.y) - r, 2 * r + 1, 2 * r + 1) & cv::Rect(0, 0, faceF.cols, faceF.rows);
        const double a = x.angle * CV_PI / 180.0, ca = std::cos(a), sa = std::sin(a);
        for (int y = area.y; y < area.y + area.height; ++y) {
            float* p = faceF.ptr<float>(y);
            for (int xx = area.x; xx < area.x + area.width; ++xx) {
                const double dx = xx - at.x, dy = y - at.y;
                double along = dx * ca + dy * sa;
                const double across = -dx * sa + dy * ca;
                along = std::max(0.0, std::fabs(along) - length / 2);
                p[xx] += float(peak * std::exp(-(along * along + across * across) / (2.0 * sigma * sigma)));
            }
        }
    }
}

// A polished mould face: machined structure as in face() with only a faint grain left by the
// polishing. The glints are added per shot (addGlints).
inline cv::Mat polishedFace(cv::Size size, unsigned seed)
{
    static const Roughness polished{"polished", 2.5, 0.8};
    return face(size, polished, seed);
}

// One camera shot of the face: the mould turned by `angle` degrees about `centre` and moved by
// `shift` (sub-pixel), its brightness changed by `drift` levels (partly as a gain, as a lamp that
// ages does), and camera noise of `noise` levels. 8-bit.
struct Shot {
    cv::Point2f shift{0, 0};
    double angle = 0;
    double drift = 0;
    double noise = 2.0;
    // Camera vibration during the exposure: the picture smeared over `blur` pixels along
    // `blurAngle` degrees (0 = sharp).
    double blur = 0;
    double blurAngle = 0;
    // A lamp that ages unevenly: the drift is full at the right edge of the picture and this share
    // of itself less at the left edge.
    double unevenDrift = 0;
    // Light let in, as a share of the usual (0.7: a picture 30 % darker).
    double exposure = 1;
};

// The kernel of a straight smear over `length` pixels along `angle` degrees, its ends weighted by
// the fraction of a pixel they cover.
inline cv::Mat smearKernel(double length, double angle)
{
    const int half = int(std::ceil(length / 2.0)) + 1;
    cv::Mat k = cv::Mat::zeros(2 * half + 1, 2 * half + 1, CV_32F);
    const double a = angle * CV_PI / 180.0, dx = std::cos(a), dy = std::sin(a);
    // Sample the segment finely and spread each sample over its four nearest pixels.
    const int steps = 64;
    for (int i = 0; i <= steps; ++i) {
        const double t = (double(i) / steps - 0.5) * length;
        const double x = half + t * dx, y = half + t * dy;
        const int x0 = int(std::floor(x)), y0 = int(std::floor(y));
        const double fx = x - x0, fy = y - y0;
        k.at<float>(y0, x0) += float((1 - fx) * (1 - fy));
        k.at<float>(y0, x0 + 1) += float(fx * (1 - fy));
        k.at<float>(y0 + 1, x0) += float((1 - fx) * fy);
        k.at<float>(y0 + 1, x0 + 1) += float(fx * fy);
    }
    return k / cv::sum(k)[0];
}

inline cv::Mat shoot(const cv::Mat& faceF, cv::Point2f centre, const Shot& s, unsigned seed)
{
    cv::Mat m = cv::getRotationMatrix2D(centre, s.angle, 1.0);
    m.at<double>(0, 2) += s.shift.x;
    m.at<double>(1, 2) += s.shift.y;
    cv::Mat moved;
    cv::warpAffine(faceF, moved, m, faceF.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    // Half the drift as a gain about mid-grey, half as an offset.
    const double gain = 1.0 + 0.5 * s.drift / 125.0;
    if (s.unevenDrift == 0) {
        moved.convertTo(moved, CV_32F, gain, 0.5 * s.drift);
    } else {
        for (int y = 0; y < moved.rows; ++y) {
            float* p = moved.ptr<float>(y);
            for (int x = 0; x < moved.cols; ++x) {
                const double d = s.drift * (1.0 - s.unevenDrift * (1.0 - double(x) / std::max(1, moved.cols - 1)));
                p[x] = float(p[x] * (1.0 + 0.5 * d / 125.0) + 0.5 * d);
            }
        }
    }
    if (s.exposure != 1)
        moved *= s.exposure;
    if (s.blur > 0)
        cv::filter2D(moved, moved, -1, smearKernel(s.blur, s.blurAngle), cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
    cv::Mat noise(faceF.size(), CV_32F);
    cv::RNG rng(seed);
    rng.fill(noise, cv::RNG::NORMAL, 0, s.noise);
    moved += noise;
    cv::Mat out;
    moved.convertTo(out, CV_8U);
    return out;
}

// A random shot within the given bounds: shift up to `maxShift` pixels each way, a turn of
// `minTurn`..`maxTurn` degrees either way, drift up to +-`maxDrift` levels.
inline Shot randomShot(cv::RNG& rng, double maxShift, double minTurn, double maxTurn, double maxDrift, double noise = 2.0)
{
    Shot s;
    s.shift = cv::Point2f(float(rng.uniform(-maxShift, maxShift)), float(rng.uniform(-maxShift, maxShift)));
    const double turn = maxTurn > 0 ? rng.uniform(minTurn, maxTurn) : 0.0;
    s.angle = rng.uniform(0, 2) ? turn : -turn;
    s.drift = rng.uniform(-maxDrift, maxDrift);
    s.noise = noise;
    return s;
}

// A block of identical features (a pin header, the cavities of a multi-cavity mould): `pitch`
// pixels apart, each a ring with a bar, filling `grid` of the eroded surface. Float grey.
inline cv::Mat periodicFace(cv::Size size, cv::Rect grid, int pitch, unsigned seed)
{
    cv::Mat img(size, CV_32F, cv::Scalar(110));
    for (int y = grid.y + pitch / 2; y < grid.y + grid.height; y += pitch)
        for (int x = grid.x + pitch / 2; x < grid.x + grid.width; x += pitch) {
            cv::circle(img, cv::Point(x, y), pitch / 3, cv::Scalar(190), cv::FILLED, cv::LINE_AA);
            cv::circle(img, cv::Point(x, y), pitch / 6, cv::Scalar(60), cv::FILLED, cv::LINE_AA);
            cv::rectangle(img, cv::Rect(x - pitch / 3, y + pitch / 3 + 2, 2 * (pitch / 3), 3), cv::Scalar(160),
                          cv::FILLED, cv::LINE_AA);
        }
    cv::Mat grain(size, CV_32F);
    cv::RNG rng(seed);
    rng.fill(grain, cv::RNG::NORMAL, 0, 4);
    cv::GaussianBlur(grain, grain, cv::Size(0, 0), 1.0);
    return img + grain;
}

} // namespace mouldscene
