#pragma once
// Whether a picture may teach a ROI what the good mould looks like. A template widens the grey
// band its ROI accepts wherever it differs from the others, so one that differs over most of the
// ROI (a mould that moved and was not put back in place, another insert, a lens that was knocked)
// would teach the ROI to accept almost anything there: stuck parts go unseen. One that differs in
// spots (a glint that flickered, a part the operator chose to accept) teaches only those spots.
#include <opencv2/core.hpp>

// What stands against a picture becoming a template of a pass.
struct TemplateFit {
    enum Verdict {
        Fits,
        DiffersOverRoi,  // differs from template 0 over most of ROI `roi`
        CannotBeJudged,  // ROI `roi` could not be judged on it (too unsharp, too bright or dark)
    };
    Verdict verdict = Fits;
    int roi = -1;  // index of the ROI in its pass
    bool fits() const { return verdict == Fits; }
};

// Whether `candidate` differs from `reference` (two grey crops of one ROI, both in the pose of
// template 0) over most of the ROI rather than in spots: in more than half of the cells of the
// ROI (inside `mask`, 255 = inspect; empty = all) that tell anything (those with texture, and
// flat ones whose brightness moved), the candidate does not follow the reference's texture, or
// their brightness differs by far more than the lamp's drift, once the drift of the whole ROI is
// taken out. Blur, noise, drift and highlights that flicker do not count.
bool differsOverMostOfRoi(const cv::Mat& reference, const cv::Mat& candidate, const cv::Mat& mask);
