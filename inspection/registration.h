#pragma once
// Feature-based registration of a frame onto a pass's reference image: SIFT features of both,
// matched, a RANSAC homography, and the frame warped onto the reference. Features are found on
// images scaled down to at most about half a million pixels; the homography is in full-resolution
// coordinates. Every failure is silent: the caller uses the frame unregistered.
#include <opencv2/core.hpp>
#include <opencv2/stitching/detail/matchers.hpp>

#include <vector>

struct RegistrationReference {
    cv::Mat mask;  // reference mask at the work scale; 255 = features may be taken here; empty = none
    // Exactly two records: 0 the frame being registered, 1 the reference.
    std::vector<cv::detail::ImageFeatures> features = std::vector<cv::detail::ImageFeatures>(2);
    float workScale = 1.0f;
};

// Builds the reference from `image` and its `mask` (8-bit, the image's size, or empty). True when
// the reference has at least `minimum` keypoints.
bool setReference(RegistrationReference& ref, const cv::Mat& image, const cv::Mat& mask, int minimum);
// Features of one image at the reference's work scale, limited by its mask when the sizes fit.
void computeFeatures(RegistrationReference& ref, const cv::Mat& image, cv::detail::ImageFeatures& out, int index);
// Warps `frame` onto the reference into `out`. False (out untouched) when it cannot.
bool registerImage(RegistrationReference& ref, const cv::Mat& frame, cv::Mat& out, float confidence);
