// Templates beyond the first, as the ROI page's "Add As Temp" brings them: each teaches its ROIs in
// the pose of template 0, one that differs from template 0 over most of a ROI is kept apart from
// it (and logged), and the check that refuses such a picture before it is stored.
#include "tests/inspection/enginefixture.h"
#include "tests/support/logcapture.h"
#include "tools/scenes/mouldscene.h"

#include <functional>
#include <vector>

namespace {

const cv::Size kSize(320, 240);
const cv::Point2f kCentre(160, 120);
const cv::Rect kPositioning(70, 50, 180, 140);
const cv::Rect kWhole(10, 10, 300, 220);

class Templates : public EngineFixture {
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        face = mouldscene::face(kSize, mouldscene::kCoarse, 17);
        params->searchOffset = 20;
        params->angleRange = 0;
    }
    void positioning(bool on) { params->motionCorrection = on ? 0 : -1; }
    // A camera shot of `f` (float face), the mould moved by `shift`.
    static cv::Mat shot(const cv::Mat& f, cv::Point2f shift, unsigned seed, double drift = 0)
    {
        mouldscene::Shot s;
        s.shift = shift;
        s.drift = drift;
        return mouldscene::shoot(f, kCentre, s, seed);
    }
    // The face with a stuck part of 15 px, `contrast` levels off the surface it covers.
    cv::Mat withPart(cv::Point at, int contrast) const
    {
        cv::Mat f = face.clone();
        cv::RNG rng(unsigned(at.x * 1000 + at.y));
        mouldscene::stuckPart(f, at, 15, contrast, rng);
        return f;
    }
    // Pass 1's templates, all enabled.
    void useTemplates(const std::vector<cv::Mat>& shots)
    {
        allocate(kSize.width, kSize.height, false, int(shots.size()));
        for (size_t t = 0; t < shots.size(); ++t) {
            shots[t].copyTo(templ(1, int(t)));
            view->templateEnabled[1][t] = 1;
        }
        view->passTemplateCount[1] = int(shots.size());
        params->templateCount = int(shots.size());
    }
    // The pass as the station runs it: registration, positioning, detection. True = NG.
    bool ng(const cv::Mat& frame)
    {
        frame.copyTo(newest());
        engine->alignFrame(1);
        engine->locateTarget();
        engine->detectPass(1);
        return view->resultOk == 0;
    }

    cv::Mat face;
};

// A pin that stands out on some cycles is taught by the template that shows it, taken while the
// mould sat 6 px over: put back into the pose of template 0, it teaches the pin where it belongs,
// so a frame with the pin is good wherever the mould sits, and a stuck part is still NG.
TEST_F(Templates, TeachInThePoseOfTheFirst)
{
    positioning(true);
    cv::Mat pin = face.clone();
    pin(cv::Rect(200, 150, 12, 12)) += 45;
    useTemplates({shot(face, {0, 0}, 1), shot(pin, {6, -4}, 2)});
    addRect(1, FuncPosition, kPositioning, 3);
    addRect(1, FuncDefect, kWhole, 3, 25, 100);
    LogCapture log;
    makeEngine();
    EXPECT_FALSE(log.has(QStringLiteral("not learnt"))) << log.text().toStdString();
    EXPECT_FALSE(ng(shot(pin, {0, 0}, 3))) << "the pin where the second template showed it";
    EXPECT_FALSE(ng(shot(pin, {-5, 3}, 4))) << "the pin, the mould elsewhere";
    EXPECT_FALSE(ng(shot(face, {2, 2}, 5))) << "no pin";
    EXPECT_TRUE(ng(shot(withPart({100, 80}, 30), {3, -2}, 6)));
    EXPECT_TRUE(ng(shot(withPart({220, 170}, -30), {-2, 1}, 7)));
}

// Templates of a mould that moved, with nothing to put them back (positioning off), differ from
// template 0 over the whole face: they are kept apart and logged, and parts are still caught.
TEST_F(Templates, MovedOnesAreKeptApartFromTheAreasTheyDoNotFit)
{
    positioning(false);
    useTemplates({shot(face, {0, 0}, 1), shot(face, {4, 0}, 2), shot(face, {0, -4}, 3), shot(face, {-3, 3}, 4),
                  shot(face, {5, 5}, 5)});
    addRect(1, FuncDefect, kWhole, 3, 25, 100);
    LogCapture log;
    makeEngine();
    for (int t = 2; t <= 5; ++t)
        EXPECT_TRUE(log.has(QStringLiteral("Camera 1 pass 2: template %1 differs from the first template over most of area 1 "
                                           "and is not learnt there")
                                .arg(t)))
            << t << "\n" << log.text().toStdString();
    EXPECT_FALSE(ng(shot(face, {0.3f, -0.2f}, 9)));
    const cv::Point places[] = {{60, 60}, {160, 120}, {250, 90}, {90, 190}, {260, 200}};
    for (const cv::Point& at : places)
        for (int contrast : {30, -30}) {
            EXPECT_TRUE(ng(shot(withPart(at, contrast), {0.2f, 0.3f}, unsigned(at.x + contrast))))
                << at.x << "," << at.y << " contrast " << contrast;
        }
}

// What "Add As Temp" asks before it stores a picture: whether it fits every ROI, posed as the
// pass poses its frames. Flicker, noise, drift and spots fit; a mould that moved and was not put
// back, another mould, a picture too bright or too unsharp to judge do not, and the first ROI
// that says so is named.
TEST_F(Templates, CheckBeforeAPictureIsStored)
{
    cv::Mat other = mouldscene::face(kSize, mouldscene::kCoarse, 99);
    // Only the second area shows the mould 5 px over (a loose insert).
    const cv::Rect second(170, 20, 130, 200);
    auto insertMoved = [&] {
        cv::Mat f = shot(face, {0.2f, 0}, 12);
        shot(face, {5, 0}, 13)(second).copyTo(f(second));
        return f;
    };
    auto fogged = [&] {
        cv::Mat f;
        cv::GaussianBlur(shot(face, {0, 0}, 14), f, cv::Size(0, 0), 3.0);
        return f;
    };
    struct Case {
        const char* what;
        bool positioning;
        std::function<cv::Mat()> frame;
        TemplateFit::Verdict verdict;
        int area;  // the ROI named, counted as the operator does (1 = the first defect ROI)
    } cases[] = {
        {"a good shot", false, [&] { return shot(face, {0.3f, 0}, 10); }, TemplateFit::Fits, 0},
        {"a good shot, the lamp 20 levels brighter, with a spot", false,
         [&] {
             cv::Mat f = shot(face, {0, 0.3f}, 11, 20);
             f(cv::Rect(60, 60, 10, 10)) += 60;
             return f;
         },
         TemplateFit::Fits, 0},
        {"the mould 5 px over, nothing puts it back", false, [&] { return shot(face, {5, -2}, 15); },
         TemplateFit::DiffersOverRoi, 1},
        {"the mould 5 px over, positioned", true, [&] { return shot(face, {5, -2}, 15); }, TemplateFit::Fits, 0},
        {"the second area's insert moved", false, insertMoved, TemplateFit::DiffersOverRoi, 2},
        {"another mould", true, [&] { return shot(other, {0, 0}, 16); }, TemplateFit::DiffersOverRoi, 1},
        {"70 levels brighter", false, [&] { return cv::Mat(shot(face, {0, 0}, 17) + cv::Scalar(70)); },
         TemplateFit::CannotBeJudged, 1},
        {"a fogged lens", false, fogged, TemplateFit::CannotBeJudged, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        set.reset(new CammerSingleton(0));
        positioning(c.positioning);
        useTemplates({shot(face, {0, 0}, 1)});
        if (c.positioning) addRect(1, FuncPosition, kPositioning, 3);
        const int first = set->roiCount[1];
        addRect(1, FuncDefect, {10, 20, 150, 200}, 3, 25, 100);
        addRect(1, FuncDefect, second, 3, 25, 100);
        makeEngine();
        const TemplateFit fit = engine->checkTemplate(1, c.frame());
        EXPECT_EQ(fit.verdict, c.verdict);
        if (c.verdict != TemplateFit::Fits) {
            EXPECT_EQ(fit.roi, first + c.area - 1);
        }
        EXPECT_EQ(fit.fits(), c.verdict == TemplateFit::Fits);
    }
}

} // namespace
