#pragma once
// The detection engine of one camera view: per detection pass the ignore mask, one template
// matcher per defect ROI, one feature matcher per similarity ROI, the shape model that locates the
// part and the registration reference; the training that fills them; and the pass that turns one
// frame into per-ROI OK/NG flags, measured values, alarm boxes, the defect overlay and report
// records. GUI thread only.
//
// A run of one pass on one camera is, in this order: alignFrame(pass) (newest frame -> registered
// frame), locateTarget() (registered -> positioned frame, for the main window's current pass),
// detectPass(pass) on the positioned frame.
#include "inspection/passresult.h"
#include "inspection/registration.h"
#include "inspection/templatefit.h"
#include "platform/tavv.h"

#include <opencv2/core.hpp>

#include <functional>

class CammerSingleton;
struct CammerViewData;

// Language rows of the reasons a pass gives for a picture it cannot judge (CammerViewData's
// unjudgedReason).
constexpr int kRowPictureTooUnsharp = 633;
constexpr int kRowPictureBrightnessOff = 634;

class DetectionEngine {
public:
    // Builds all matchers and trains every enabled pass. The view's buffers, masks and templates
    // must exist.
    DetectionEngine(CammerSingleton* roiSet, CammerViewData* view);
    ~DetectionEngine();
    DetectionEngine(const DetectionEngine&) = delete;
    DetectionEngine& operator=(const DetectionEngine&) = delete;

    // Training of one pass; the retraining callers run them in this order. trainTemplates teaches
    // every template in the pose of template 0 (registered and positioned as the pass's frames
    // are, with the reference and the shape model trained before it), and keeps a template apart
    // from each ROI over most of which it differs from template 0 (logged).
    void initPassReference(int pass);
    void buildShapeModel(int pass);
    void trainTemplates(int pass);
    // Whether a frame (of the view's layout) may become a template of the pass, posed as the pass
    // poses its frames: "Add As Temp" stores none that does not fit.
    TemplateFit checkTemplate(int pass, const cv::Mat& frame);

    // Newest frame registered onto the pass's reference (or copied) into the registered frame.
    bool alignFrame(int pass);
    // Registered frame moved onto the shape model's position (or copied) into the positioned frame.
    void locateTarget();
    // The ROIs of the pass on the positioned frame. The result (also kept in lastPass until the
    // next pass) holds every evaluated ROI's record and the temperature readings; the engine sends
    // nothing on itself: the station hands the result on (station/passhandon.h).
    const PassResult& detectPass(int pass);
    // The editor's preview of one ROI on the shown template.
    void detectSpots(int pass, int roi);

    // out = 255 where low <= pixel <= high, else 0.
    static void thresholdMask(const cv::Mat& image, cv::Mat& out, int low, int high);

    CammerSingleton* roiSet;
    CammerViewData* view;
    int temperatureOffset = 0;  // whole degrees, from the last temperature ROI
    PassResult lastPass;
    // Wall-clock milliseconds that stamp the temperature readings; tests put a fake clock here.
    std::function<qint64()> clock;
    cv::Mat ignoreMask[8];      // 255 = inspect; empty until the pass is trained
    GrayMatch grayMatch[8][50];
    SURF surf[8][50];
    RegistrationReference reference[8];
    double templateNorm[8] = {};
    FindShape shapeModel[8];
    int modelCx[8] = {};
    int modelCy[8] = {};
    cv::Rect searchRect[8];

private:
    bool colour() const;
    // `grey` (one byte a pixel, image size) registered onto the pass's reference and positioned
    // onto its shape model as the pass does with its frames, each step as it is switched on;
    // returns the posed picture (`grey` itself when neither step is on), in work buffers of the
    // engine that the next call overwrites.
    cv::Mat pose(int pass, const cv::Mat& grey);
    bool registerOnto(int pass, const cv::Mat& frame, cv::Mat& out);
    bool positionOnto(int pass, const cv::Mat& frame, cv::Mat& out);
    bool positioningOn(int pass);
    bool validPass(int pass) const;
    // The buffer holds one whole frame of the view's image size.
    bool holdsFrame(const cv::Mat& buffer) const;
    cv::Mat templateGrey(int pass, int slot);
    cv::Mat frameGrey(const cv::Mat& frame);
    cv::Mat registeredWork, positionedWork;  // pose()'s buffers
};
