#pragma once
// Synthetic moulded parts for the vision tests and benchmarks: a textured part (flat-grey shapes
// with sharp edges, like ribs, holes and lettering) on a plain background, reproducible by seed.
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace testimg {

inline cv::Mat texturedPart(cv::Size size, cv::Rect part, unsigned seed)
{
    cv::Mat img(size, CV_8U, cv::Scalar(60));
    cv::RNG rng(seed);
    cv::rectangle(img, part, cv::Scalar(140), cv::FILLED);
    const int shapes = 6 + part.area() / 1500;
    for (int i = 0; i < shapes; ++i) {
        const cv::Point c(part.x + rng.uniform(0, part.width), part.y + rng.uniform(0, part.height));
        const int r = rng.uniform(4, std::max(5, std::min(part.width, part.height) / 6));
        const cv::Scalar grey(rng.uniform(30, 230));
        switch (rng.uniform(0, 3)) {
        case 0:
            cv::circle(img, c, r, grey, cv::FILLED, cv::LINE_AA);
            break;
        case 1:
            cv::rectangle(img, cv::Rect(c.x - r, c.y - r / 2, 2 * r, r), grey, cv::FILLED, cv::LINE_AA);
            break;
        default:
            cv::line(img, c, c + cv::Point(rng.uniform(-2 * r, 2 * r), rng.uniform(-2 * r, 2 * r)), grey, 3,
                     cv::LINE_AA);
            break;
        }
    }
    // Shapes may spill over the part's outline; the part is what lies inside it.
    cv::Mat out(size, CV_8U, cv::Scalar(60));
    img(part).copyTo(out(part));
    cv::GaussianBlur(out, out, cv::Size(3, 3), 0);
    return out;
}

// Camera noise of the given standard deviation, reproducible by seed.
inline cv::Mat withNoise(const cv::Mat& img, double sigma, unsigned seed)
{
    cv::Mat noise(img.size(), CV_16S);
    cv::RNG rng(seed);
    rng.fill(noise, cv::RNG::NORMAL, 0, sigma);
    cv::Mat out;
    cv::add(img, noise, out, cv::noArray(), CV_8U);
    return out;
}

// The image with its content turned by `angle` degrees (OpenCV sense: positive is
// counter-clockwise on screen) about `centre`, then moved by `shift`.
inline cv::Mat turnedAndMoved(const cv::Mat& img, cv::Point2f centre, double angle, cv::Point shift)
{
    cv::Mat m = cv::getRotationMatrix2D(centre, angle, 1.0);
    m.at<double>(0, 2) += shift.x;
    m.at<double>(1, 2) += shift.y;
    cv::Mat out;
    cv::warpAffine(img, out, m, img.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(60));
    return out;
}

} // namespace testimg
