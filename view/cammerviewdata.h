#pragma once
// What a camera view holds for the ROI set and the detection engine: image size and display
// scale, the frame buffers, the per-pass ignore-point images and templates, the ROI masks and the
// result fields that the detection writes and the view paints. A plain value with no widget in
// it, so that the ROI set and the engine can be built and tested without a screen; the camera
// view owns one and hands it to both.
#include <QJsonObject>
#include <QString>
#include <QVariant>

#include <opencv2/core.hpp>

#include <functional>
#include <vector>

constexpr int kViewPasses = 8;
constexpr int kViewRois = 50;
constexpr int kMaxTemplates = 100;  // templateCount is 1..100
constexpr int kAlarmBoxSlots = 100; // entry 0 holds the count, 1..99 the boxes

struct CammerViewData {
    int cameraIndex = 0;  // camera position; the parameter table is "cammer<n>"
    QString pluginId;     // plug-in id of the camera driver, e.g. "simulateCamera_IID"
    int imageWidth = 0;
    int imageHeight = 0;
    int frameBytes = 0;   // width x height, x 4 with the colour-camera switch on
    float viewScaleX = 1.0f;  // display pixels per image pixel
    float viewScaleY = 1.0f;

    // frameBytes bytes each: one byte per pixel (CV_8UC1), or four with the colour switch (CV_8UC4).
    cv::Mat newestFrame;
    cv::Mat registeredFrame;
    cv::Mat positionedFrame;
    cv::Mat greyWorkBuffer;
    cv::Mat defectOverlay;  // width x height bytes

    cv::Mat ignorePointImages[kViewPasses];  // width x height bytes, 255 = ignore this point
    // One buffer of frameBytes bytes per template slot (same layout as the frames).
    std::vector<cv::Mat> templateImages[kViewPasses];
    int passTemplateCount[kViewPasses] = {};
    int templateEnabled[kViewPasses][kMaxTemplates] = {};
    int shownTemplate[kViewPasses] = {};

    cv::Mat roiMasks[kViewPasses][kViewRois];      // detection mask of each ROI's image rectangle
    cv::Mat roiEditMasks[kViewPasses][kViewRois];  // the editor's mask of the ROI being edited

    unsigned char resultOk = 1;
    unsigned char roiOk[kViewPasses][kViewRois] = {};
    int measuredValue[kViewPasses][kViewRois] = {};
    int alarmBoxes[kViewPasses][kViewRois][kAlarmBoxSlots][4] = {};
    // Why the last pass could not judge the picture (too unsharp, too bright or too dark), in the
    // interface language; empty when it could. Such a pass is NG without a red ROI: the view
    // shows this text while resultOk is 0.
    QString unjudgedReason;
    unsigned char previewShown = 0;

    // The camera driver's query operation; the view answers the temperature queries through it.
    std::function<QVariant(const QJsonObject&)> cameraQuery;
    // Repaint of the view (the editor preview changed the overlay or the values).
    std::function<void()> repaint;

    // Sizes every buffer for width x height pixels (4 bytes a pixel when colour) with
    // `templateSlots` template buffers per pass, all zero; ignore-point images all 0 (nothing ignored).
    void allocate(int width, int height, bool colour, int templateSlots)
    {
        imageWidth = width;
        imageHeight = height;
        const int type = colour ? CV_8UC4 : CV_8UC1;
        frameBytes = width * height * (colour ? 4 : 1);
        for (cv::Mat* m : {&newestFrame, &registeredFrame, &positionedFrame, &greyWorkBuffer})
            *m = cv::Mat::zeros(height, width, type);
        defectOverlay = cv::Mat::zeros(height, width, CV_8UC1);
        for (int p = 0; p < kViewPasses; ++p) {
            ignorePointImages[p] = cv::Mat::zeros(height, width, CV_8UC1);
            templateImages[p].assign(templateSlots, cv::Mat());
            for (cv::Mat& t : templateImages[p]) t = cv::Mat::zeros(height, width, type);
        }
    }

    // The camera-reported temperature of a pass and ROI in hundredths of a degree; 0 without a driver.
    int queryTemperature(int pass, int roi) const
    {
        if (!cameraQuery) return 0;
        QJsonObject request;
        request.insert(QStringLiteral("detect"), pass);
        request.insert(QStringLiteral("funcNO"), roi);
        return cameraQuery(request).toInt();
    }

    void update() const
    {
        if (repaint) repaint();
    }
};
