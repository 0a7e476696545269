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

// A stuck part: a rounded flat piece of `side` pixels whose grey lies `contrast` levels off the
// surface it covers (its mean), centred at `centre`, drawn into the float face.
inline void stuckPart(cv::Mat& faceF, cv::Point centre, int side, int contrast, cv::RNG& rng)
{
    const cv::Rect box(centre.x - side / 2, centre.y - side / 2, side, side);
    const cv::Rect inside = box & cv::Rect(0, 0, faceF.cols, faceF.rows);
    if (inside.empty())
        return;
    const double surface = cv::mean(faceF(inside))[0];
    cv::Mat shape = cv::Mat::zeros(faceF.size(), CV_8U);
    // Slightly irregular outline: a rounded square with a random corner radius.
    const int radius = rng.uniform(1, std::max(2, side / 3));
    cv::rectangle(shape, cv::Rect(box.x + radius, box.y, side - 2 * radius, side), cv::Scalar(255), cv::FILLED);
    cv::rectangle(shape, cv::Rect(box.x, box.y + radius, side, side - 2 * radius), cv::Scalar(255), cv::FILLED);
    for (const cv::Point& k : {cv::Point(box.x + radius, box.y + radius), cv::Point(box.x + side - 1 - radius, box.y + radius),
                               cv::Point(box.x + radius, box.y + side - 1 - radius),
                               cv::Point(box.x + side - 1 - radius, box.y + side - 1 - radius)})
        cv::circle(shape, k, radius, cv::Scalar(255), cv::FILLED);
    cv::Mat piece(faceF.size(), CV_32F);
    rng.fill(piece, cv::RNG::NORMAL, surface + contrast, 1.5); // moulded plastic: nearly flat
    piece.copyTo(faceF, shape);
}

// One camera shot of the face: the mould turned by `angle` degrees about `centre` and moved by
// `shift` (sub-pixel), its brightness changed by `drift` levels (partly as a gain, as a lamp that
// ages does), and camera noise of `noise` levels. 8-bit.
struct Shot {
    cv::Point2f shift{0, 0};
    double angle = 0;
    double drift = 0;
    double noise = 2.0;
};

inline cv::Mat shoot(const cv::Mat& faceF, cv::Point2f centre, const Shot& s, unsigned seed)
{
    cv::Mat m = cv::getRotationMatrix2D(centre, s.angle, 1.0);
    m.at<double>(0, 2) += s.shift.x;
    m.at<double>(1, 2) += s.shift.y;
    cv::Mat moved;
    cv::warpAffine(faceF, moved, m, faceF.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    // Half the drift as a gain about mid-grey, half as an offset.
    const double gain = 1.0 + 0.5 * s.drift / 125.0;
    moved = moved * gain + 0.5 * s.drift;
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
