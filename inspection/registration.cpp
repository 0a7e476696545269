/*
 * Aligns camera frames with a stored reference picture. setReference runs first and leaves the
 * work scale, the scaled mask and the reference's features in the RegistrationReference;
 * registerImage then reuses them for a frame, overwriting only feature slot 0. Both go through
 * computeFeatures, so frame and reference are searched at the same scale and, when the sizes
 * match, under the same mask.
 */
#include "inspection/registration.h"

#include <opencv2/calib3d.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>

namespace {
constexpr double kWorkPixels = 500000.0;
}

bool setReference(RegistrationReference& ref, const cv::Mat& image, const cv::Mat& mask, int minimum)
{
    // A fresh pair: a reference that cannot be rebuilt must not keep registering frames onto
    // the image it replaced.
    ref.features.assign(2, cv::detail::ImageFeatures());
    ref.mask.release();
    const double area = double(image.rows) * image.cols;
    if (area <= 0) return false;
    // Pictures are only scaled down. For 2000 x 1000 pixels the factor is sqrt(500000 / 2000000) =
    // 0.5, giving 1000 x 500.
    ref.workScale = std::min(1.0f, float(std::sqrt(kWorkPixels / area)));
    if (!mask.empty()) {
        if (mask.type() != CV_8UC1 || mask.size() != image.size()) return false;
        // The same factor as for the picture, so both round to the same size and pass the size
        // test in computeFeatures.
        cv::resize(mask, ref.mask, cv::Size(), ref.workScale, ref.workScale, cv::INTER_LINEAR_EXACT);
    }
    computeFeatures(ref, image, ref.features[1], 1);
    return int(ref.features[1].keypoints.size()) >= minimum;
}

void computeFeatures(RegistrationReference& ref, const cv::Mat& image, cv::detail::ImageFeatures& out, int index)
{
    if (image.empty()) return;
    cv::Ptr<cv::SIFT> detector = cv::SIFT::create(0, 3, 0.04, 10, 1.6);
    cv::Mat grey = image;
    if (image.channels() == 3) cv::cvtColor(image, grey, cv::COLOR_BGR2GRAY);
    cv::Mat scaled;
    cv::resize(grey, scaled, cv::Size(), ref.workScale, ref.workScale, cv::INTER_LINEAR_EXACT);
    if (!ref.mask.empty() && ref.mask.type() == CV_8UC1 && ref.mask.size() == scaled.size()) {
        // Features come only from inside the mask, so the detector's pyramid needs only the
        // mask's bounding box (with room for the detector's own border and blur); on the default
        // mask that is about half the picture.
        const cv::Rect inside = cv::boundingRect(ref.mask);
        if (inside.empty()) {
            out = cv::detail::ImageFeatures();
            out.img_size = scaled.size();
        } else {
            const int margin = 24;
            // Grows the box by the margin on each side, then cuts it to the picture: x 10, width
            // 100 becomes x -14, width 148, and finally x 0, width 134.
            const cv::Rect box = (inside + cv::Size(2 * margin, 2 * margin) - cv::Point(margin, margin)) &
                                 cv::Rect(0, 0, scaled.cols, scaled.rows);
            cv::detail::computeImageFeatures(detector, scaled(box), out, ref.mask(box));
            // The detector counted from the crop's corner; the matching needs coordinates of the
            // whole scaled picture.
            for (cv::KeyPoint& k : out.keypoints) k.pt += cv::Point2f(float(box.x), float(box.y));
            out.img_size = scaled.size();
        }
    } else {
        cv::detail::computeImageFeatures(detector, scaled, out);
    }
    out.img_idx = index;
}

bool registerImage(RegistrationReference& ref, const cv::Mat& frame, cv::Mat& out, float confidence)
{
    if (frame.empty()) return false;
    ref.features.resize(2);
    computeFeatures(ref, frame, ref.features[0], 0);
    if (ref.features[0].keypoints.empty() || ref.features[1].keypoints.empty()) return false;

    cv::detail::BestOf2NearestMatcher matcher(false, confidence, 6, 6);
    std::vector<cv::detail::MatchesInfo> pairs;
    matcher(ref.features, pairs);
    matcher.collectGarbage();

    std::vector<cv::Point2f> framePoints, referencePoints;
    const auto& frameKeys = ref.features[0].keypoints;
    const auto& refKeys = ref.features[1].keypoints;
    const float back = 1.0f / ref.workScale;
    for (const cv::detail::MatchesInfo& info : pairs) {
        // The matcher fills an entry for each ordered pair of images. Only frame to reference is
        // wanted; in the reverse entry the query and train indices are swapped.
        if (info.src_img_idx != 0 || info.dst_img_idx != 1) continue;
        for (const cv::DMatch& m : info.matches) {
            if (m.queryIdx < 0 || m.queryIdx >= int(frameKeys.size()) || m.trainIdx < 0 || m.trainIdx >= int(refKeys.size()))
                continue;
            // Back to full resolution: at scale 0.5 a keypoint at (100, 40) becomes (200, 80).
            framePoints.push_back(frameKeys[size_t(m.queryIdx)].pt * back);
            referencePoints.push_back(refKeys[size_t(m.trainIdx)].pt * back);
        }
    }
    // A homography has eight unknowns and each point pair gives two equations, so four pairs are
    // the minimum.
    if (framePoints.size() < 4) return false;
    const cv::Mat h = cv::findHomography(framePoints, referencePoints, cv::RANSAC, 3.0, cv::noArray(), 2000, 0.995);
    if (h.empty()) return false;
    cv::warpPerspective(frame, out, h, frame.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(0));
    return true;
}
