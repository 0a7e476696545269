/*
 * Judges the pictures of one camera view pass by pass against the ROIs and templates of its set.
 * Building the engine trains each enabled pass: registration reference, shape model, then the ROI
 * models, which need the first two to put the templates into a common pose. At run time
 * alignFrame() takes newestFrame to registeredFrame, locateTarget() takes that to positionedFrame,
 * and detectPass() cuts the ROIs from it, so the three must run in this order. Pictures, masks,
 * overlay, alarm boxes and measured values live in the shared view data, and many cv::Mat headers
 * here only point into its buffers. detectSpots() is a preview of a single ROI and gives no
 * verdict.
 */
#include "inspection/detectionengine.h"
#include "app/stationport.h"

#include "app/languagetable.h"
#include "app/systemparams.h"
#include "app/systemutils.h"
#include "inspection/cammersingleton.h"
#include "inspection/detectionreport.h"
#include "inspection/imagehelpers.h"
#include "inspection/stationhooks.h"
#include "view/cammerviewdata.h"

#include <QDateTime>
#include <QDebug>
#include <QMap>
#include <QStringList>

#include <opencv2/imgproc.hpp>

#include <algorithm>

namespace {

const SystemParams& params()
{
    // Stands in while the global systemParams pointer is null. The pointer is looked up on each
    // call, so settings that appear or change later take effect at once.
    static const SystemParams defaults;
    return systemParams ? *systemParams : defaults;
}

// Kernel sizes come from ROI parameters and settings; OpenCV throws on 0 or less and a huge value
// would allocate a huge kernel. 1..100 is the range of the filter size setting.
int kernelSize(int k) { return std::clamp(k, 1, 100); }

// Size 1 gives a single-pixel element, with which opening and closing leave the picture as it is.
cv::Mat ellipse(int k) { return cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(k, k)); }

// With OpenCV's default border value, pixels outside the picture do not count, so a spot touching
// the crop's edge is not eroded from that side.
void morph(const cv::Mat& in, cv::Mat& out, int op, int k)
{
    cv::morphologyEx(in, out, op, ellipse(k), cv::Point(-1, -1), 1, cv::BORDER_CONSTANT,
                     cv::morphologyDefaultBorderValue());
}

// Grey window of the spot, black-area, white-area and white-number functions.
void greyWindow(int function, int paramA, int paramB, int* low, int* high)
{
    // The window is inclusive at both ends.
    switch (function) {
    case FuncSpot: {
        // paramA packs the two bounds into its low 16 bits, in either order: 51240 is 200 * 256 +
        // 40, which gives low 40 and high 200.
        const int a = (paramA >> 8) & 255, b = paramA & 255;
        *low = std::min(a, b);
        *high = std::max(a, b);
        break;
    }
    case FuncBlackArea:
        *low = 0;
        *high = paramB;
        break;
    default:  // white area, white number
        *low = paramB;
        *high = 255;
        break;
    }
}

// Keep this in step with greyWindow(), whose default branch would treat a code added here as a
// white area.
bool isWindowFunction(int f) { return f == FuncSpot || f == FuncBlackArea || f == FuncWhiteArea || f == FuncWhiteNumber; }

// Sum of the outer contours' areas (truncated after each addition); the first `maxBoxes` bounding
// boxes, moved by `origin`, go to boxes[1..]. Returns the number of contours.
int measureContours(const cv::Mat& binary, cv::Point origin, int* value, int (*boxes)[4], int maxBoxes, int* boxCount)
{
    std::vector<std::vector<cv::Point>> contours;
    // Only outer contours are taken, so holes count as filled. contourArea() measures through the
    // pixel centres: a solid 10 x 10 square gives 81, and a single pixel or a one-pixel line gives
    // 0.
    cv::findContours(binary, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE);
    *value = 0;
    int n = 0;
    for (const auto& c : contours) {
        *value = int(*value + cv::contourArea(c));
        // Slot 0 is left alone because the caller keeps the box count there. The right and bottom
        // values lie one past the last pixel: x 5, width 10 and origin 100 give 105 to 115.
        if (boxes && n < maxBoxes) {
            const cv::Rect b = cv::boundingRect(c);
            ++n;
            boxes[n][0] = b.x + origin.x;
            boxes[n][1] = b.y + origin.y;
            boxes[n][2] = b.x + origin.x + b.width;
            boxes[n][3] = b.y + origin.y + b.height;
        }
    }
    if (boxCount) *boxCount = n;
    // Counts every contour, while boxCount stops at maxBoxes.
    return int(contours.size());
}

} // namespace

DetectionEngine::DetectionEngine(CammerSingleton* set, CammerViewData* v)
    : roiSet(set), view(v), clock([] { return QDateTime::currentMSecsSinceEpoch(); })
{
    for (cv::Rect& r : searchRect) r = cv::Rect(0, 0, 0, 0);
    // A fresh FindShape has no model, so every pass starts with an invalid shape model.
    for (int p = 0; p < kPasses; ++p) {
        // A disabled pass keeps an empty ignore mask, by which detectPass() recognises it as
        // untrained and refuses to judge its ROIs.
        if (params().passEnable[p] == 0) continue;
        // The order matters: trainTemplates() calls pose(), which uses the reference set here and
        // the shape model built next.
        initPassReference(p);
        buildShapeModel(p);
        trainTemplates(p);
    }
}

DetectionEngine::~DetectionEngine() = default;

bool DetectionEngine::colour() const
{
    // Four bytes a pixel mean colour: at 640 x 480 a frame of 1228800 bytes is colour and one of
    // 307200 is grey. The width test keeps a view without a size from matching as 0 == 0.
    return view && view->imageWidth > 0 && view->frameBytes == view->imageWidth * view->imageHeight * 4;
}

bool DetectionEngine::holdsFrame(const cv::Mat& buffer) const
{
    // The callers wrap the bare data pointer in a header of the image size, so the bytes must be
    // gapless and exactly one frame; rows and type of the buffer do not matter. The view is used
    // unchecked, so validPass() has to come first.
    return !buffer.empty() && buffer.isContinuous() && view->frameBytes > 0 &&
           buffer.total() * buffer.elemSize() == size_t(view->frameBytes);
}

bool DetectionEngine::validPass(int pass) const
{
    // Once this holds, roiSet and view may be dereferenced, the pass indexes the per-pass arrays
    // and the image size is positive. The methods below rely on it before touching any of them.
    return roiSet && view && pass >= 0 && pass < kPasses && view->imageWidth > 0 && view->imageHeight > 0;
}

// Returns a header that owns no pixels. For a grey frame it points into the frame itself; for a
// colour frame it points into greyWorkBuffer, which the next call overwrites. Clone the result if
// it must outlive another conversion.
cv::Mat DetectionEngine::frameGrey(const cv::Mat& frame)
{
    const int w = view->imageWidth, h = view->imageHeight;
    if (!colour()) return cv::Mat(h, w, CV_8UC1, frame.data);
    cv::Mat& work = view->greyWorkBuffer;
    // The buffer is replaced only when it is too small or has gaps, so repeated frames of one size
    // allocate nothing.
    if (work.empty() || !work.isContinuous() || work.total() * work.elemSize() < size_t(w) * size_t(h))
        work = cv::Mat::zeros(h, w, CV_8UC1);
    cv::Mat grey(h, w, CV_8UC1, work.data);
    int* rgba = reinterpret_cast<int*>(frame.data);
    if (params().grayChannel) RGBA2Gray(grey.data, rgba, w, h);
    else RGBA2Hue(grey.data, rgba, w, h);
    return grey;
}

cv::Mat DetectionEngine::templateGrey(int pass, int slot)
{
    const std::vector<cv::Mat>& slotList = view->templateImages[pass];
    // An unset slot, or below a picture shorter than one frame, gives an empty Mat. Callers take
    // that as "no such template" and must test for it.
    if (slot < 0 || slot >= int(slotList.size()) || slotList[size_t(slot)].empty()) return cv::Mat();
    const cv::Mat& t = slotList[size_t(slot)];
    if (int(t.total() * t.elemSize()) < view->frameBytes) return cv::Mat();
    return frameGrey(t);
}

// ---------------------------------------------------------------------------------------------
// Training

void DetectionEngine::trainTemplates(int p)
{
    if (!validPass(p)) return;
    const int w = view->imageWidth, h = view->imageHeight;
    // Clears all slots, not just those in use, so that no model survives of an ROI that was
    // deleted or given another function.
    for (int i = 0; i < kRoisPerPass; ++i) {
        if (grayMatch[p][i].IsValid()) grayMatch[p][i].Clear();
        if (surf[p][i].IsValid()) surf[p][i].Clear();
    }

    const cv::Mat& points = view->ignorePointImages[p];
    // Cloned because the ignore ROIs are drawn into it and it is then inverted; the view's own
    // image must stay as it is.
    if (points.type() == CV_8UC1 && points.rows == h && points.cols == w) ignoreMask[p] = points.clone();
    else ignoreMask[p] = cv::Mat::zeros(h, w, CV_8UC1);  // no ignore-point image: nothing ignored
    // The count indexes arrays of kRoisPerPass entries, so a value outside 0 to 50 is cut before
    // use.
    const int count = std::clamp(roiSet->roiCount[p], 0, kRoisPerPass);
    for (int i = 0; i < count; ++i) {
        if (roiSet->function[p][i] != FuncIgnore) continue;
        const RoiCrop c = clipRoiToImage(roiSet->roiRect(p, i), view->roiMasks[p][i], w, h);
        if (c.empty() || c.mask.empty()) continue;
        c.mask.copyTo(ignoreMask[p](c.rect));
    }
    // From here on 255 means judged and 0 means ignored, so the mask can be ANDed directly with an
    // ROI mask.
    cv::bitwise_not(ignoreMask[p], ignoreMask[p]);

    // "Match brightness" scales every frame to the pass's first template, whatever ROIs the pass
    // holds (a pass without defect or similarity ROIs would otherwise scale frames to black).
    const cv::Mat first = templateGrey(p, 0);
    templateNorm[p] = first.empty() ? 0.0 : cv::norm(first, cv::NORM_L2);

    // The templates the pass learns from: the enabled ones, as many as the pass holds, each but
    // template 0 put into template 0's pose as the pass puts its frames (a template is the frame
    // of a mould that sat elsewhere; cropped where it lies, it would teach every edge of the
    // texture a band as wide as the mould's play).
    const SystemParams& sp = params();
    // The slot index must stay inside the setting, the fixed arrays and the list of pictures
    // really held, whichever is shortest.
    const int templateSlots = std::min({sp.templateCount, kMaxTemplates, int(view->templateImages[p].size())});
    std::vector<cv::Mat> shots;
    std::vector<int> shotSlots;
    // passTemplateCount limits how many templates are learnt, not which slots are looked at: with
    // a count of 2 and only slots 0 and 3 enabled, both are learnt.
    for (int t = 0; t < templateSlots && int(shots.size()) < view->passTemplateCount[p]; ++t) {
        if (!view->templateEnabled[p][t]) continue;
        const cv::Mat tpl = templateGrey(p, t);
        if (tpl.empty()) continue;
        // Template 0 defines the pose and is taken as it lies.
        const cv::Mat posed = t == 0 ? tpl : pose(p, tpl);
        // The grey of a colour template and the posed pictures live in shared work buffers.
        shots.push_back(posed.data == tpl.data && !colour() ? tpl : posed.clone());
        // Skipped slots make the two numberings differ: shot 1 may be slot 3, and the warning
        // below has to name the slot.
        shotSlots.push_back(t);
    }
    QMap<int, QStringList> keptApart;  // template slot -> areas it does not teach
    for (int i = 0; i < count; ++i) {
        const int f = roiSet->function[p][i];
        if (f != FuncDefect && f != FuncSimilarity) continue;
        const RoiCrop c = clipRoiToImage(roiSet->roiRect(p, i), view->roiMasks[p][i], w, h);
        if (c.empty() || c.mask.empty()) continue;
        cv::Mat trainMask;
        // Ignored pixels are taken out of the model's mask, so they are neither learnt nor
        // compared.
        cv::bitwise_and(c.mask, ignoreMask[p](c.rect), trainMask);
        if (f == FuncDefect) grayMatch[p][i].Create(c.rect.width, c.rect.height, trainMask, 0);
        else surf[p][i].Create(c.rect.width, c.rect.height, trainMask.clone());
        for (size_t k = 0; k < shots.size(); ++k) {
            const cv::Mat crop = shots[k](c.rect);
            // Decided for each area separately: a template left out here may still be learnt in
            // the pass's other areas. The first shot has nothing to be compared with and is always
            // added.
            if (k > 0 && differsOverMostOfRoi(shots[0](c.rect), crop, trainMask)) {
                keptApart[shotSlots[k]] << QString::number(i + 1);
                continue;
            }
            if (f == FuncDefect) grayMatch[p][i].AddTemp(crop);
            else surf[p][i].AddTemp(crop.clone(), 1, 50, roiSet->paramB[p][i]);
        }
        // Comes after the ROI's last AddTemp(), so the model is trained once on all its shots.
        if (f == FuncDefect) grayMatch[p][i].Train(roiSet->paramB[p][i], sp.amplify, 100, 150);
        else surf[p][i].Train(0, 0, 0, 0);
    }
    for (auto it = keptApart.cbegin(); it != keptApart.cend(); ++it)
        qWarning().noquote() << QStringLiteral("Camera %1 pass %2: template %3 differs from the first template over most of "
                                               "area %4 and is not learnt there")
                                    .arg(view->cameraIndex + 1)
                                    .arg(p + 1)
                                    .arg(it.key() + 1)
                                    .arg(it.value().join(QStringLiteral(", ")));
}

TemplateFit DetectionEngine::checkTemplate(int p, const cv::Mat& frame)
{
    // Returned unchanged when no ROI objects, but also when there is nothing to compare with: an
    // invalid pass, a frame of the wrong size or no template 0.
    TemplateFit fit;
    if (!validPass(p) || !holdsFrame(frame)) return fit;
    const int w = view->imageWidth, h = view->imageHeight;
    cv::Mat first = templateGrey(p, 0);
    if (first.empty()) return fit;
    if (colour()) first = first.clone();  // the frame's grey goes to the same work buffer
    // Posed in the same way as the learnt templates, so a mould that merely sits elsewhere does
    // not count as a difference.
    const cv::Mat posed = pose(p, frameGrey(frame));
    // Before training, or after a change of image size, the ignore mask does not fit and cutting
    // c.rect from it could throw; the ROI mask is then used alone.
    const bool trained = ignoreMask[p].size() == cv::Size(w, h) && ignoreMask[p].type() == CV_8UC1;
    const int count = std::clamp(roiSet->roiCount[p], 0, kRoisPerPass);
    for (int i = 0; i < count; ++i) {
        const int f = roiSet->function[p][i];
        if (f != FuncDefect && f != FuncSimilarity) continue;
        const RoiCrop c = clipRoiToImage(roiSet->roiRect(p, i), view->roiMasks[p][i], w, h);
        if (c.empty() || c.mask.empty()) continue;
        cv::Mat mask = c.mask;
        if (trained) cv::bitwise_and(c.mask, ignoreMask[p](c.rect), mask);
        if (f == FuncDefect && grayMatch[p][i].IsValid()) {
            cv::Mat out;
            // Only the code is used and the defect picture is dropped. The first ROI that refuses
            // ends the check, so the result names one area even if several would refuse.
            const int code = grayMatch[p][i].Match(posed(c.rect), out);
            if (code == GrayMatch::MatchBrightnessOff || code == GrayMatch::MatchNoDetail)
                return TemplateFit{TemplateFit::CannotBeJudged, i};
        }
        if (differsOverMostOfRoi(first(c.rect), posed(c.rect), mask)) return TemplateFit{TemplateFit::DiffersOverRoi, i};
    }
    return fit;
}

void DetectionEngine::buildShapeModel(int p)
{
    if (!validPass(p)) return;
    const SystemParams& sp = params();
    // Leaves the model and the search rectangle as they are; at construction both are empty, so
    // positioningOn() stays false for the pass.
    if (sp.motionCorrection == -1 || colour()) return;
    const int w = view->imageWidth, h = view->imageHeight;
    cv::Rect rect;
    cv::Mat mask;
    int level = 5;
    bool found = false;
    const int count = std::clamp(roiSet->roiCount[p], 0, kRoisPerPass);
    for (int i = 0; i < count; ++i) {
        if (roiSet->function[p][i] != FuncPosition) continue;
        // A model rectangle reaching outside the template is cut to it (with its mask).
        const RoiCrop c = clipRoiToImage(roiSet->roiRect(p, i), view->roiMasks[p][i], w, h);
        rect = c.rect;
        if (!found) {
            mask = c.mask;
            level = roiSet->paramA[p][i];
            found = true;
        }
    }
    // Without a usable position ROI the model covers the picture from a quarter of its size to the
    // far edge: at 640 x 480 that is x 160, y 120, 480 x 360, with its centre at 400, 300.
    if (!found || rect.width < 1 || rect.height < 1) {
        rect = cv::Rect(w / 4, h / 4, (3 * w) / 4, (3 * h) / 4) & cv::Rect(0, 0, w, h);
        mask = cv::Mat(rect.height, rect.width, CV_8UC1, cv::Scalar(255));
        level = 5;
    }
    // The centre is kept because positionOnto() turns the frame about this same point.
    modelCx[p] = rect.x + rect.width / 2;
    modelCy[p] = rect.y + rect.height / 2;
    const cv::Mat model = templateGrey(p, 0);
    if (!model.empty()) {
        // An angle range outside 1 to 180 counts as not set, and motionCorrection then supplies
        // the value.
        const int angle = (sp.angleRange >= 1 && sp.angleRange <= 180) ? sp.angleRange : sp.motionCorrection;
        shapeModel[p].CreateShape(model(rect), 0.0, 0, angle, modelCx[p], modelCy[p], false, 255, mask.clone(), level, 0);
    }
    // The margin is added in 64 bits, so a huge setting cannot overflow before it is cut to the
    // image. With x 160, width 480, margin 50 and image width 640 the search runs from 110 to 640,
    // a width of 530.
    const long long m = sp.searchOffset;
    const long long left = std::max<long long>(rect.x - m, 0), top = std::max<long long>(rect.y - m, 0);
    const long long right = std::min<long long>(rect.x + rect.width + m, w);
    const long long bottom = std::min<long long>(rect.y + rect.height + m, h);
    // A negative offset can shrink the rectangle to nothing. The empty one stored then switches
    // positioning off for the pass.
    if (right - left < 1 || bottom - top < 1) searchRect[p] = cv::Rect(0, 0, 0, 0);
    else searchRect[p] = cv::Rect(int(left), int(top), int(right - left), int(bottom - top));
}

void DetectionEngine::initPassReference(int p)
{
    if (!validPass(p)) return;
    if (params().angleCorrection == 0 || colour()) return;
    const int w = view->imageWidth, h = view->imageHeight;
    const cv::Mat image = templateGrey(p, 0);
    if (image.empty()) return;
    cv::Mat mask = cv::Mat::zeros(h, w, CV_8UC1);
    bool any = false, lastEmpty = true;
    const int count = std::clamp(roiSet->roiCount[p], 0, kRoisPerPass);
    for (int i = 0; i < count; ++i) {
        if (roiSet->function[p][i] != FuncAngleCorrection) continue;
        const RoiCrop c = clipRoiToImage(roiSet->roiRect(p, i), view->roiMasks[p][i], w, h);
        any = true;
        lastEmpty = c.empty();
        if (!c.empty() && !c.mask.empty()) c.mask.copyTo(mask(c.rect));
    }
    // With no angle correction ROI the mask opens on the same default rectangle as the shape
    // model's; the intersection keeps it inside the image.
    if (!any || lastEmpty) mask(cv::Rect(w / 4, h / 4, (3 * w) / 4, (3 * h) / 4) & cv::Rect(0, 0, w, h)).setTo(255);
    setReference(reference[p], image, mask, 300);
}

// ---------------------------------------------------------------------------------------------
// Registration and positioning

bool DetectionEngine::registerOnto(int p, const cv::Mat& frame, cv::Mat& out)
{
    cv::Mat target = out;  // out's buffer stays where it is
    // If registerImage() gave target a new buffer, the result is not in out, which may be a header
    // on the view's own frame. That counts as failure, and the frame goes on unregistered, so out
    // holds a usable picture either way.
    if (registerImage(reference[p], frame, target, 0.4f) && target.data == out.data) return true;
    frame.copyTo(out);
    return false;
}

bool DetectionEngine::positioningOn(int p)
{
    // Asked by both pose() and locateTarget(), so templates and live frames are positioned under
    // the same conditions.
    return params().motionCorrection != -1 && !colour() && shapeModel[p].IsValid() && !searchRect[p].empty();
}

bool DetectionEngine::positionOnto(int p, const cv::Mat& frame, cv::Mat& out)
{
    const int w = view->imageWidth, h = view->imageHeight;
    // Cut again because the rectangle was stored at training time, and cutting outside the present
    // frame would throw.
    const cv::Rect sr = searchRect[p] & cv::Rect(0, 0, w, h);
    if (sr.empty()) return false;
    // Find() gets a gapless copy of its own, so nothing it does to the pixels reaches the frame.
    cv::Mat crop = frame(sr).clone();
    int x = 0, y = 0;
    double score = 0, angle = 0;
    // On false nothing has been written to out, and the caller must go on with its own picture.
    if (!shapeModel[p].Find(crop, 0, &x, &y, &score, &angle)) return false;
    // The search ran in the crop, so the crop's origin is taken out of the result: x 112 with sr.x
    // 100 gives dx 12.
    const int dx = x - sr.x, dy = y - sr.y;
    cv::Mat target = out;
    // The same range test as in buildShapeModel(): rotation is corrected only where the model was
    // built with an angle range.
    if (params().angleRange >= 1 && params().angleRange <= 180)
        TransformImage(frame, target, cv::Point(dx, dy), cv::Point(modelCx[p], modelCy[p]), angle);
    else
        MoveImage(frame, target, dx, dy);
    if (target.data != out.data) target.copyTo(out);  // never expected: the buffers keep their size
    return true;
}

// Does for a grey picture what alignFrame() and locateTarget() do for the live frame, but in work
// buffers of its own. The result may be the input itself or one of those buffers, and the next
// call overwrites them, so clone what must be kept.
cv::Mat DetectionEngine::pose(int p, const cv::Mat& grey)
{
    const int w = view->imageWidth, h = view->imageHeight;
    cv::Mat current = grey;
    if (params().angleCorrection && !colour()) {
        registeredWork.create(h, w, CV_8UC1);
        // The return value can be ignored, since after a failed registration the work buffer holds
        // the unchanged picture.
        registerOnto(p, current, registeredWork);
        current = registeredWork;
    }
    if (positioningOn(p)) {
        // A second buffer is needed because the picture is read from registeredWork while the
        // moved one is written.
        positionedWork.create(h, w, CV_8UC1);
        if (positionOnto(p, current, positionedWork)) current = positionedWork;
    }
    return current;
}

bool DetectionEngine::alignFrame(int p)
{
    if (!validPass(p)) return true;
    // Both buffers are written or read through bare headers of the image size, so both must
    // already hold a full frame; otherwise the plain copy below gives registeredFrame its size.
    if (params().angleCorrection && !colour() && holdsFrame(view->newestFrame) && holdsFrame(view->registeredFrame)) {
        const cv::Mat frame(view->imageHeight, view->imageWidth, CV_8UC1, view->newestFrame.data);
        cv::Mat out(view->imageHeight, view->imageWidth, CV_8UC1, view->registeredFrame.data);
        // A failed registration does not fail the step, as registerOnto() has then copied the
        // frame as it is.
        registerOnto(p, frame, out);
        return true;
    }
    // The whole frame: four bytes a pixel in colour mode. A missing newest frame leaves the
    // registered frame missing too, and the pass then reports its ROIs as not in the frame.
    view->newestFrame.copyTo(view->registeredFrame);
    return true;
}

void DetectionEngine::locateTarget()
{
    // The pass comes from the station, not from the caller, so it must still be the one
    // alignFrame() was run for.
    const int p = stationPort().currentPass();
    if (!validPass(p)) return;
    if (positioningOn(p) && holdsFrame(view->registeredFrame) && holdsFrame(view->positionedFrame)) {
        const int w = view->imageWidth, h = view->imageHeight;
        const cv::Mat registered(h, w, CV_8UC1, view->registeredFrame.data);
        cv::Mat positioned(h, w, CV_8UC1, view->positionedFrame.data);
        if (positionOnto(p, registered, positioned)) return;
    }
    // Reached when positioning is off, a buffer does not fit or the target was not found. Without
    // the copy detectPass() would judge the previous picture.
    view->registeredFrame.copyTo(view->positionedFrame);
}

// ---------------------------------------------------------------------------------------------
// The pass

void DetectionEngine::thresholdMask(const cv::Mat& image, cv::Mat& out, int low, int high)
{
    // Both bounds belong to the window. With low 40, a pixel of 40 inverts to 215, which is not
    // above 255 - 40, and stays; 39 inverts to 216 and drops out. A low above high gives an empty
    // mask.
    cv::Mat inverted, below, above;
    cv::bitwise_not(image, inverted);
    cv::threshold(inverted, above, 255 - low, 255, cv::THRESH_BINARY_INV);  // pixel >= low
    cv::threshold(image, below, high, 255, cv::THRESH_BINARY_INV);          // pixel <= high
    cv::bitwise_and(above, below, out);
}

// The returned reference is to lastPass, which the next call clears and fills again.
const PassResult& DetectionEngine::detectPass(int p)
{
    lastPass.clear(view ? view->cameraIndex : 0, -1);
    if (!validPass(p)) return lastPass;
    lastPass.pass = p;
    const SystemParams& sp = params();
    CammerSingleton& set = *roiSet;
    CammerViewData& v = *view;
    const int w = v.imageWidth, h = v.imageHeight;
    const int count = std::clamp(set.roiCount[p], 0, kRoisPerPass);

    // Starts as good and is only ever lowered below, so a single failing ROI decides the pass.
    v.resultOk = 1;
    v.unjudgedReason.clear();
    for (int i = 0; i < count; ++i) v.roiOk[p][i] = 1;
    int unjudgedCode = 0;
    QStringList unjudgedAreas;
    const DetectionReportRecord blank{v.cameraIndex, p, -1, -1, -1, -1, -1, 0};

    // A missing or short frame buffer (no camera picture yet) cannot be cut: every ROI then
    // reports that it does not lie in the frame.
    const bool haveFrame = holdsFrame(v.positionedFrame);
    cv::Mat frame = haveFrame ? frameGrey(v.positionedFrame) : cv::Mat();
    if (sp.matchBrightness && haveFrame) {
        cv::Mat normalised;
        // Scales the frame until its L2 norm equals the template's: norm 5000 against 10000
        // doubles each pixel. The result goes to a new Mat because a grey frame points into
        // positionedFrame, which must not change.
        cv::normalize(frame, normalised, templateNorm[p], 0, cv::NORM_L2, -1);
        frame = normalised;
    }
    if (v.defectOverlay.total() != size_t(w) * size_t(h) || v.defectOverlay.type() != CV_8UC1 || !v.defectOverlay.isContinuous())
        v.defectOverlay = cv::Mat::zeros(h, w, CV_8UC1);
    // The headers cut from this one write straight into the view's overlay.
    cv::Mat overlay(h, w, CV_8UC1, v.defectOverlay.data);
    overlay.setTo(0);
    // An ignore mask of another size was trained for another image size: the pass is not
    // trained for this one.
    const bool trained = ignoreMask[p].rows == h && ignoreMask[p].cols == w && ignoreMask[p].type() == CV_8UC1;

    for (int i = 0; i < count; ++i) {
        const int f = set.function[p][i];
        int(*boxes)[4] = v.alarmBoxes[p][i];
        // These ROIs only prepare the picture or the mask. They get no verdict and no report, and
        // their old value and boxes are reset.
        if (f == FuncIgnore || f == FuncPosition || f == FuncAngleCorrection) {
            v.measuredValue[p][i] = 0;
            boxes[0][0] = 0;
            continue;
        }
        const cv::Rect rect = set.roiRect(p, i);
        const cv::Mat& roiMask = v.roiMasks[p][i];
        const RoiCrop c = clipRoiToImage(rect, roiMask, w, h);
        int error = 0;
        // A mask that does not fit its ROI's rectangle, is not one 8-bit channel, or encloses no
        // area (a polygon of two vertices or with all vertices on one line) cannot be used: the
        // ROI would be blind.
        if (roiMask.rows < 1 || roiMask.cols < 1 || roiMask.type() != CV_8UC1 || (!c.empty() && c.mask.empty()) ||
            cv::countNonZero(roiMask) == 0)
            error = -1;
        else if (!trained) error = -2;
        else if (c.empty() || !haveFrame) error = -3;
        // An ROI that cannot be examined makes the pass NG, so a part never passes unseen. The
        // code tells an unusable mask (-1), an untrained pass (-2) and an ROI or picture that is
        // not there (-3) apart.
        if (error) {
            v.resultOk = 0;
            stationPort().insertRecord(QStringLiteral("REG RUN ERROR = %1, %2, %3").arg(v.cameraIndex).arg(p).arg(error));
            continue;
        }

        const cv::Mat crop = frame(c.rect);
        cv::Mat overlayCrop = overlay(c.rect);
        cv::Mat mask;
        cv::bitwise_and(c.mask, ignoreMask[p](c.rect), mask);
        cv::Mat d = cv::Mat::zeros(c.rect.height, c.rect.width, CV_8UC1);
        int k = 1, score = 0, unjudged = 0;
        const int a = set.paramA[p][i], b = set.paramB[p][i], cLimit = set.paramC[p][i];
        DetectionReportRecord rec = blank;
        rec.roiIndex = i;
        rec.function = f;
        bool ng = false;

        if (f == FuncTemperature) {
            // Bits 8 to 15 of paramA hold a signed offset: bytes up to 100 count as they are,
            // larger ones as byte - 256, so 250 means -6.
            const int byte = (a >> 8) & 255;
            temperatureOffset = byte <= 100 ? byte : byte - 256;
            // Values are in hundredths: a reading of 3650 with offset -6 becomes 3050, that is
            // 30.5.
            const int t = v.queryTemperature(p, i) + temperatureOffset * 100;
            v.measuredValue[p][i] = t;
            // Only these plug-ins' readings go into the temperature list; the limits below apply
            // to every camera.
            if (v.pluginId == QLatin1String("HKHotCamera_IID") || v.pluginId == QLatin1String("simulateCamera_IID")) {
                lastPass.temperatures.append(TemperatureReading{i, temperatureColumnName(p, i), clock(), t / 100.0});
            }
            rec.value = t;
            // The division drops the fraction, so with an upper limit of 36 a value of 3699 still
            // passes and 3700 is NG. Only the low byte of paramC is the upper limit.
            ng = t / 100 < b || t / 100 > (cLimit & 255);
            rec.lowLimit = b;
            rec.highLimit = cLimit;
        } else {
            if (f == FuncDefect) {
                k = kernelSize(sp.displayAllParameters ? a : sp.filterSize);
                if (grayMatch[p][i].IsValid()) {
                    unjudged = grayMatch[p][i].Match(crop, d);
                    // A result of another type or size would not fit the overlay crop, so it is
                    // replaced by a black one.
                    if (d.type() != CV_8UC1 || d.size() != crop.size()) d = cv::Mat::zeros(crop.size(), CV_8UC1);
                    // Every other code counts as judged; only these two keep the picture from
                    // being compared.
                    if (unjudged != GrayMatch::MatchBrightnessOff && unjudged != GrayMatch::MatchNoDetail) unjudged = 0;
                    // Not a defect of the ROI: the picture. Nothing of it is marked or measured.
                    if (unjudged) d.setTo(0);
                }
            } else if (isWindowFunction(f)) {
                k = kernelSize(sp.minSpot);
                int low = 0, high = 255;
                greyWindow(f, a, b & 255, &low, &high);
                thresholdMask(crop.clone(), d, low, high);
                // Applied after the threshold, since a dark window would also accept pixels that
                // had been blacked out beforehand.
                cv::bitwise_and(d, mask, d);
                if (f == FuncWhiteNumber) {
                    // Closing joins pieces lying close together, so they count as one. The opening
                    // below then uses this size too, instead of minSpot.
                    k = kernelSize(std::max(a, 1));
                    morph(d.clone(), d, cv::MORPH_CLOSE, k);
                }
            } else if (f == FuncSimilarity) {
                // Similarity yields a score and no defect picture: d stays black, and the area of
                // 0 measured below is replaced by the score.
                k = 1;
                if (surf[p][i].IsValid()) {
                    cv::Mat copy = crop.clone(), out;
                    score = int(surf[p][i].Match(copy, out));
                }
            }
            cv::Mat r;
            // Opening removes whatever the ellipse of size k does not fit into, so specks reach
            // neither the overlay nor the measurement.
            morph(d, r, cv::MORPH_OPEN, k);
            r.copyTo(overlayCrop);
            int value = 0, boxCount = 0;
            // One slot fewer than the array holds, because slot 0 carries the count.
            measureContours(r, c.rect.tl(), &value, boxes, kAlarmBoxSlots - 1, &boxCount);
            v.measuredValue[p][i] = value;
            boxes[0][0] = boxCount;
            rec.value = value;
            // Sets the verdict and the reported limits together for the area, count and score
            // rules.
            auto rule = [&](bool isNg, int low, int high) {
                ng = isNg;
                rec.lowLimit = low;
                rec.highLimit = high;
            };
            switch (f) {
            // A spot must be present but not too large: with limits 10 and 500, areas of 10 to 500
            // pass while 9 and 501 are NG.
            case FuncSpot: rule(value < b || value > cLimit, b, cLimit); break;
            case FuncBlackArea:
            case FuncWhiteArea: rule(value > cLimit, 0, cLimit); break;
            case FuncWhiteNumber:
                v.measuredValue[p][i] = boxCount;
                rule(boxCount > cLimit, 0, cLimit);
                break;
            case FuncSimilarity:
                v.measuredValue[p][i] = score;
                rule(score < b, b, -1);
                break;
            default: {  // defect, 8 and unknown codes: the limit is the ROI's own only when shown
                const int limit = sp.displayAllParameters ? cLimit : sp.maxArea;
                rule(sp.areaTestInvert ? value < limit : value > limit, 0, cLimit);
                break;
            }
            }
            // A picture that cannot be compared with the templates is never a good part; it is no
            // defect of the ROI either: the pass is NG with its reason, the ROI stays unmarked.
            if (unjudged) {
                // The first such ROI picks the reason shown to the user; the log line lists all
                // the areas.
                if (!unjudgedCode) unjudgedCode = unjudged;
                unjudgedAreas << QString::number(i + 1);
                v.resultOk = 0;
                rec.ok = 0;
                lastPass.reports.append(rec);
                continue;
            }
        }
        if (ng) {
            v.resultOk = 0;
            v.roiOk[p][i] = 0;
            // The cast is needed because ROI numbers go up to 49, beyond the width of an int.
            lastPass.roiNg |= quint64(1) << i;
            rec.ok = 0;
        } else {
            rec.ok = v.resultOk;
        }
        lastPass.reports.append(rec);
    }
    if (unjudgedCode) {
        const bool unsharp = unjudgedCode == GrayMatch::MatchNoDetail;
        // The table is flat, with one entry per language in each row: with 3 languages, row 10 and
        // language 2 it reads entry 32.
        v.unjudgedReason = LanguageTable[(unsharp ? kRowPictureTooUnsharp : kRowPictureBrightnessOff) * kLanguageCount + languageIndex];
        qWarning().noquote() << QStringLiteral("Camera %1 pass %2: the picture cannot be judged, %3 (area %4)")
                                    .arg(v.cameraIndex + 1)
                                    .arg(p + 1)
                                    .arg(unsharp ? QStringLiteral("too unsharp or without detail (blur, fogged lens, uniform picture)")
                                                 : QStringLiteral("brightness far from the templates' (lamp, exposure)"))
                                    .arg(unjudgedAreas.join(QStringLiteral(", ")));
    }
    // May be false with no bit set in roiNg, when an ROI could not be examined or the picture
    // could not be judged.
    lastPass.ok = v.resultOk == 1;
    return lastPass;
}

// Runs a grey-window ROI's parameters on a still picture and shows the outcome in the overlay. It
// sets the measured value but leaves roiOk, resultOk and the reports alone.
void DetectionEngine::detectSpots(int p, int i)
{
    if (!validPass(p) || i < 0 || i >= kRoisPerPass) return;
    CammerSingleton& set = *roiSet;
    CammerViewData& v = *view;
    const int w = v.imageWidth, h = v.imageHeight;
    cv::Mat source;
    if (colour()) {
        // Nothing is converted here: in colour mode the source is whatever picture frameGrey()
        // last left in the work buffer.
        const cv::Mat& work = v.greyWorkBuffer;
        if (!work.empty() && work.isContinuous() && work.total() * work.elemSize() >= size_t(w) * size_t(h))
            source = cv::Mat(h, w, CV_8UC1, work.data);
    }
    else source = templateGrey(p, v.shownTemplate[p]);
    cv::Mat overlay(h, w, CV_8UC1, v.defectOverlay.data);
    overlay.setTo(0);
    v.measuredValue[p][i] = 0;
    v.alarmBoxes[p][i][0][0] = 0;

    // The overlay and the old value are already cleared here, so an ROI beyond the count leaves no
    // stale marks.
    if (i >= std::clamp(set.roiCount[p], 0, kRoisPerPass)) return;
    const int f = set.function[p][i];
    // No grey window applies to these functions, so the view is only redrawn with the empty
    // overlay.
    if (f == FuncDefect || f == FuncIgnore || f == FuncPosition || f == FuncSimilarity || f == FuncAngleCorrection) {
        v.update();
        return;
    }
    // Uses the edit masks, not the roiMasks that detectPass() judges with.
    const RoiCrop c = clipRoiToImage(set.roiRect(p, i), v.roiEditMasks[p][i], w, h);
    if (c.empty() || c.mask.empty() || source.empty() || ignoreMask[p].size() != cv::Size(w, h)) return;
    cv::Mat mask;
    cv::bitwise_and(c.mask, ignoreMask[p](c.rect), mask);
    const int a = set.paramA[p][i], b = set.paramB[p][i];
    cv::Mat r = cv::Mat::zeros(c.rect.height, c.rect.width, CV_8UC1);
    if (isWindowFunction(f)) {
        int low = 0, high = 255;
        greyWindow(f, a, b, &low, &high);
        cv::Mat d;
        thresholdMask(source(c.rect).clone(), d, low, high);
        cv::bitwise_and(d, mask, d);
        int k = kernelSize(params().minSpot);
        // Same closing and opening as in detectPass(); change both together, or the preview will
        // differ from the live result.
        if (f == FuncWhiteNumber) {
            k = kernelSize(std::max(a, 1));
            morph(d.clone(), d, cv::MORPH_CLOSE, k);
        }
        morph(d, r, cv::MORPH_OPEN, k);
        r.copyTo(overlay(c.rect));
    }
    // A template picture carries no temperature, so that value stays 0. A function without a
    // window leaves r black and measures 0 as well.
    if (f != FuncTemperature) {
        int value = 0;
        const int contours = measureContours(r, c.rect.tl(), &value, nullptr, 0, nullptr);
        v.measuredValue[p][i] = f == FuncWhiteNumber ? contours : value;
    }
    // Set only when the preview ran to its end; the early returns above leave it untouched.
    v.previewShown = 1;
    v.update();
}
