// Painting of a camera view into an offscreen image, checked by pixel probes: ROI outlines and
// their colours, alarm boxes at their image positions, the result mark, the NG blink phases, the
// labels of 11 ROIs, the delay count-down, the status line and the positioning ROI.
#include "app/languagetable.h"
#include "view/roiedit.h"
#include "app/stationport.h"
#include "app/systemparams.h"
#include "inspection/cammersingleton.h"
#include "inspection/detectionengine.h"
#include "view/cammerviewdata.h"
#include "view/viewglobals.h"
#include "view/viewpaint.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr int kImgW = 320, kImgH = 240;  // camera picture
constexpr int kWidW = 640, kWidH = 480;  // widget = the whole (test) screen: display = widget pixels

class ViewPaint : public testing::Test {
protected:
    void SetUp() override
    {
        fillLanguageTable();
        languageIndex = kLangEnglish;
        roiEditState().pageSource = 1;
        set.reset(new CammerSingleton(0));
        edit.reset(new CammerSingleton(0));
        data.allocate(kImgW, kImgH, false, 1);
        frame.assign(std::size_t(kImgW) * kImgH, 40);
        scratch.assign(frame.size(), 0);
        ignore.assign(frame.size(), 0);
        rgb = QImage(kImgW, kImgH, QImage::Format_RGB32);
        masks[0] = ignore.data();
        in.widgetSize = QSize(kWidW, kWidH);
        in.window.cameraCount = 1;
        in.data = &data;
        in.roiSet = set.get();
        in.editRoiSet = edit.get();
        in.params = &params;
        in.imageWidth = kImgW;
        in.imageHeight = kImgH;
        in.displayFrame = frame.data();
        in.overlayImage = &rgb;
        in.picture = &picture;
        in.scratchBuffer = scratch.data();
        in.ignoreMasks = masks;
        in.viewScaleX = in.viewScaleY = 2.0f;
        in.fullScaleX = in.fullScaleY = 2.0f;
        in.window.runState = RunState::Detecting;
        in.window.cyclePhase = 3;
        params.maxArea = 500;
        params.filterSize = 10;
    }
    void TearDown() override
    {
        roiEditState().pageSource = -1;
        resetViewHooks();
    }

    // ROI r of pass 0: a rectangle in display pixels (= widget pixels here).
    static void addRect(CammerSingleton& s, int r, QRect display, int function = FuncDefect)
    {
        s.rects[0][r].init();
        s.rects[0][r].displayRect = display;
        s.rects[0][r].imageRect = QRect(display.left() / 2, display.top() / 2, display.width() / 2, display.height() / 2);
        s.shapeKind[0][r] = ShapeRect;
        s.function[0][r] = function;
        s.roiCount[0] = std::max(s.roiCount[0], r + 1);
    }

    QImage paint()
    {
        QImage out(in.widgetSize, QImage::Format_RGB32);
        out.fill(Qt::black);
        QPainter painter(&out);
        paintCameraView(painter, in);
        return out;
    }

    static int count(const QImage& img, QRect area, QColor colour)
    {
        int n = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if (img.pixelColor(x, y) == colour) ++n;
        return n;
    }
    // Rightmost column in `area` holding a pixel of `colour`; -1 when none.
    static int rightmost(const QImage& img, QRect area, QColor colour)
    {
        for (int x = area.right(); x >= area.left(); --x)
            for (int y = area.top(); y <= area.bottom(); ++y)
                if (img.pixelColor(x, y) == colour) return x;
        return -1;
    }

    std::unique_ptr<CammerSingleton> set, edit;
    CammerViewData data;
    SystemParams params;
    std::vector<unsigned char> frame, scratch, ignore;
    const unsigned char* masks[8] = {};
    QImage rgb;
    ViewPicture picture;
    ViewPaintInput in;
};

const QColor kGreen(Qt::green), kRed(Qt::red), kCyan(Qt::cyan), kDarkBlue(Qt::darkBlue);

TEST_F(ViewPaint, FrameIsScaledToTheWidgetAndRoiOutlineFollowsScreenModeAndResult)
{
    frame.assign(frame.size(), 90);
    addRect(*set, 0, QRect(200, 200, 100, 100));
    // The outline follows the cycle's verdict and the ROIs its pass judged NG; what the engine left
    // in the view (here: OK, as on the old picture of a camera that sent no new one) counts for
    // nothing. A camera without a fresh picture says why instead of marking ROIs that found nothing.
    data.resultOk = 1;
    data.roiOk[0][0] = 1;
    struct Case {
        int screenMode;
        CameraVerdict verdict;
        quint64 roiNg;
        QColor pen;
    } cases[] = {{0, CameraVerdict::Ok, 0, kDarkBlue},     {1, CameraVerdict::Ok, 0, kGreen},
                 {1, CameraVerdict::Ng, 0b10, kGreen},     {1, CameraVerdict::Ng, 0b01, kRed},
                 {1, CameraVerdict::Ng, 0, kRed},          {1, CameraVerdict::NoPicture, 0, kGreen}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.screenMode * 100 + int(c.verdict) * 10 + int(c.roiNg));
        in.window.screenMode = ScreenMode(c.screenMode);
        in.window.verdict[0] = c.verdict;
        in.window.roiNg[0] = c.roiNg;
        const QImage img = paint();
        EXPECT_EQ(img.pixelColor(200, 250), c.pen);           // left edge of the outline
        EXPECT_EQ(img.pixelColor(299, 250), c.pen);           // right edge
        EXPECT_EQ(img.pixelColor(250, 250), QColor(90, 90, 90));  // inside: the frame
        EXPECT_EQ(img.pixelColor(kWidW - 1, kWidH - 1), QColor(90, 90, 90));  // scaled to the widget's corner
    }
}

TEST_F(ViewPaint, AlarmBoxesAtTheirImagePositionsOnlyWhileStoppedOnTheAlarm)
{
    addRect(*set, 0, QRect(200, 200, 200, 200));
    in.window.verdict[0] = CameraVerdict::Ng;
    in.window.roiNg[0] = 1;
    data.alarmBoxes[0][0][0][0] = 1;
    const int box[4] = {110, 120, 130, 140};  // image pixels: display 220..260, 240..280
    std::copy(box, box + 4, data.alarmBoxes[0][0][1]);
    in.window.screenMode = ScreenMode::AlarmStop;
    QImage img = paint();
    EXPECT_EQ(img.pixelColor(220, 260), kRed);  // left edge of the box, scaled by 2
    EXPECT_EQ(img.pixelColor(240, 240), kRed);  // top edge
    EXPECT_NE(img.pixelColor(240, 260), kRed);  // inside
    in.window.screenMode = ScreenMode::ResultShown;                   // result shown, not the alarm stop: no boxes
    img = paint();
    EXPECT_NE(img.pixelColor(220, 260), kRed);
}

TEST_F(ViewPaint, ResultMarkAndStatusLineColours)
{
    constexpr CameraVerdict OK = CameraVerdict::Ok, NG = CameraVerdict::Ng, NoPicture = CameraVerdict::NoPicture;
    struct Case {
        int runState, screenMode, source;
        CameraVerdict verdict;
        int showLive;
        QColor status;
        int markColour;  // 0 none, 1 green, 2 red
    } cases[] = {
        {1, 1, 1, OK, 0, kGreen, 1}, {3, 1, 0, NG, 0, kRed, 2},   {2, 0, 1, OK, 0, kCyan, 0},
        {1, 0, 1, NG, 1, kGreen, 2}, {1, 0, -1, NG, 1, kGreen, 0}, {3, 2, 1, NG, 0, kRed, 2},
        // NG for want of a fresh picture: the engine's OK on the old one is not shown.
        {3, 2, 1, NoPicture, 0, kRed, 2}, {1, 1, 1, NoPicture, 0, kGreen, 2},
    };
    data.resultOk = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("run %1 screen %2 source %3").arg(c.runState).arg(c.screenMode).arg(c.source).toStdString());
        in.window.runState = RunState(c.runState);
        in.window.screenMode = ScreenMode(c.screenMode);
        roiEditState().pageSource = c.source;
        in.window.verdict[0] = c.verdict;
        params.showLiveResult = c.showLive;
        const QImage img = paint();
        EXPECT_GT(count(img, QRect(5, 5, 300, 38), c.status), 20);
        const QRect mark(5, 48, 90, 38);
        EXPECT_EQ(count(img, mark, kGreen) > 20, c.markColour == 1);
        EXPECT_EQ(count(img, mark, kRed) > 20, c.markColour == 2);
    }
}

TEST_F(ViewPaint, BlinkPhasesPaintDefectPixelsRedAndIgnoreMasksCyanInsideTheRoiOnly)
{
    addRect(*set, 0, QRect(200, 200, 100, 100));  // image 100..149
    addRect(*set, 1, QRect(400, 100, 60, 60));     // image 200..229 x 50..79, passed
    in.window.verdict[0] = CameraVerdict::Ng;
    in.window.roiNg[0] = 0b01;  // ROI 2 passed
    auto at = [](int x, int y) { return std::size_t(y) * kImgW + std::size_t(x); };
    scratch[at(120, 120)] = 1;  // defect pixel in the NG ROI
    scratch[at(210, 60)] = 1;   // in the passed ROI: not red
    scratch[at(10, 10)] = 1;    // outside every ROI
    ignore[at(130, 130)] = 255;
    ignore[at(215, 65)] = 255;  // every ROI of the pass shows its mask
    ignore[at(20, 20)] = 255;
    // Image pixel (x, y) shows at widget pixels (2x, 2y) and (2x + 1, 2y + 1).
    auto shown = [](const QImage& img, int x, int y) {
        EXPECT_EQ(img.pixelColor(2 * x, 2 * y), img.pixelColor(2 * x + 1, 2 * y + 1)) << x << "," << y;
        return img.pixelColor(2 * x, 2 * y);
    };
    const QColor grey(40, 40, 40);
    in.window.screenMode = ScreenMode::AlarmStop;
    in.blinkOn = 1;
    QImage img = paint();
    EXPECT_EQ(shown(img, 120, 120), kRed);
    EXPECT_EQ(shown(img, 121, 120), grey);
    EXPECT_EQ(shown(img, 210, 60), grey);
    EXPECT_NE(shown(img, 10, 10), kRed);  // (under the status line)
    EXPECT_EQ(shown(img, 130, 130), grey);
    // The next phase without a new frame: the red is gone (the picture itself was never tinted),
    // the masks come.
    in.convertFrame = false;
    in.blinkOn = 0;
    img = paint();
    EXPECT_EQ(shown(img, 120, 120), grey);
    EXPECT_EQ(shown(img, 130, 130), kCyan);
    EXPECT_EQ(shown(img, 215, 65), kCyan);
    EXPECT_NE(shown(img, 20, 20), kCyan);
    in.window.screenMode = ScreenMode::ResultShown;  // no alarm stop: no blink
    img = paint();
    EXPECT_EQ(shown(img, 130, 130), grey);
    EXPECT_EQ(shown(img, 120, 120), grey);
    // The zoomed view draws from the full-size copy: the same overlays there.
    in.window.screenMode = ScreenMode::AlarmStop;
    in.blinkOn = 1;
    in.window.selectedView = 0;
    in.window.zoomScale = 2.0;
    in.window.zoomX = in.window.zoomY = -200;
    img = paint();
    EXPECT_EQ(img.pixelColor(280, 280), kRed);  // image (120, 120) x 2 x 2 - 200
    EXPECT_EQ(img.pixelColor(284, 280), grey);
    EXPECT_EQ(rgb.pixelColor(120, 120), grey);  // the copy stays as the frame is
}

TEST_F(ViewPaint, FrameIsConvertedOnlyWhenTold)
{
    const QPoint probe(kWidW - 1, kWidH - 1);
    EXPECT_EQ(paint().pixelColor(probe), QColor(40, 40, 40));
    frame.assign(frame.size(), 77);
    in.convertFrame = false;
    EXPECT_EQ(paint().pixelColor(probe), QColor(40, 40, 40));
    in.widgetSize = QSize(kWidW / 2, kWidH / 2);  // a new size makes the picture again
    EXPECT_EQ(paint().pixelColor(kWidW / 2 - 1, kWidH / 2 - 1), QColor(77, 77, 77));
    in.widgetSize = QSize(kWidW, kWidH);
    frame.assign(frame.size(), 99);
    in.convertFrame = true;
    EXPECT_EQ(paint().pixelColor(probe), QColor(99, 99, 99));
}

// In a grid cell of a quarter of the screen's width the 3-pixel outline, and at half size the
// 1-pixel alarm box, are under one pixel wide: all four edges must still show.
TEST_F(ViewPaint, OutlinesAndAlarmBoxesKeepAllFourEdgesInASmallGridCell)
{
    in.widgetSize = QSize(kWidW / 4, kWidH / 2);
    in.screenFractionX = 0.25f;
    in.screenFractionY = 0.5f;
    in.viewScaleX = float(kWidW / 4) / kImgW;
    in.viewScaleY = float(kWidH / 2) / kImgH;
    in.window.screenMode = ScreenMode::ResultShown;
    data.resultOk = 1;
    addRect(*set, 0, QRect(200, 200, 200, 200));  // cell pixels 50..100 x 100..200
    const QImage img = paint();
    auto edge = [&img](QRect area) {
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if (img.pixelColor(x, y).green() > 80) return true;
        return false;
    };
    EXPECT_TRUE(edge(QRect(48, 150, 5, 1))) << "left";
    EXPECT_TRUE(edge(QRect(98, 150, 5, 1))) << "right";
    EXPECT_TRUE(edge(QRect(96, 98, 1, 5))) << "top (right of its label, which the line leaves clear)";
    EXPECT_TRUE(edge(QRect(75, 198, 1, 5))) << "bottom";
    EXPECT_FALSE(edge(QRect(60, 150, 30, 1))) << "inside: the frame";

    // Alarm boxes of the NG alarm, 1 image pixel wide, in a cell of 480 x 540 of a 640 x 480
    // picture: at every position their upright edges show too.
    in.widgetSize = QSize(240, 270);
    in.viewScaleX = 0.75f;
    in.viewScaleY = 1.125f;
    in.window.screenMode = ScreenMode::AlarmStop;
    in.window.verdict[0] = CameraVerdict::Ng;
    in.window.roiNg[0] = 1;
    data.alarmBoxes[0][0][0][0] = 4;
    for (int k = 0; k < 4; ++k) {
        int* b = data.alarmBoxes[0][0][k + 1];
        b[0] = 104 + 21 * k;  // four phases of the 0.75 scale
        b[1] = 110;
        b[2] = b[0] + 13;
        b[3] = 130;
    }
    const QImage alarm = paint();
    auto red = [&alarm](int x, int y) {
        for (int dx = -1; dx <= 1; ++dx) {
            const QColor c = alarm.pixelColor(x + dx, y);
            if (c.red() > 80 && c.green() < 40) return true;
        }
        return false;
    };
    for (int k = 0; k < 4; ++k) {
        const int* b = data.alarmBoxes[0][0][k + 1];
        EXPECT_TRUE(red(int(b[0] * 0.75), 135)) << "alarm box " << k << " left";
        EXPECT_TRUE(red(int((b[2] - 1) * 0.75), 135)) << "alarm box " << k << " right";
    }
}

// The status texts are placed for a 1920-pixel screen. On a 1024-pixel screen, alone or in a grid
// cell, with the longest status, pass name and counters, they stay inside the view in every
// language, clear of each other and of what stands over the view's right part (the logo menu),
// and are still read (a text that does not fit goes onto the next line rather than shrinking all).
TEST_F(ViewPaint, StatusTextsStayInsideANarrowViewInEveryLanguage)
{
    params.machineKind = MachineTwoColor;  // "Left prod"
    in.window.runState = RunState::Resampling;                 // "resampling"
    in.window.passDelayRunning[0] = true;
    in.window.passDelayLeft[0] = 12.5;
    in.ngCount = 123456;
    in.totalCount = 9876543;
    in.fps = 25;
    struct Cell {
        QSize size;
        float fractionX, fractionY;
        int textRight;  // where the logo menu begins over the view; 0 none
    } cells[] = {{QSize(1024, 768), 1.0f, 1.0f, 0},   {QSize(1024, 768), 1.0f, 1.0f, 774},
                 {QSize(512, 768), 0.5f, 1.0f, 262},  {QSize(256, 384), 0.25f, 0.5f, 0},
                 {QSize(1920, 1080), 1.0f, 1.0f, 1670}};
    for (const Cell& cell : cells)
        for (int lang = 0; lang < 4; ++lang) {
            SCOPED_TRACE(QStringLiteral("%1 wide, room %2, language %3").arg(cell.size.width()).arg(cell.textRight).arg(lang).toStdString());
            languageIndex = lang;
            in.widgetSize = cell.size;
            in.screenFractionX = cell.fractionX;
            in.screenFractionY = cell.fractionY;
            in.textRight = cell.textRight;
            QVector<DrawnText> drawn;
            in.drawnTexts = &drawn;
            paint();
            in.drawnTexts = nullptr;
            ASSERT_EQ(drawn.size(), 3) << "status, delay and counters";
            const int right = (cell.textRight ? cell.textRight : cell.size.width()) - 4;
            for (int i = 0; i < drawn.size(); ++i) {
                const QRect& r = drawn[i].rect;
                EXPECT_GE(r.left(), 0) << drawn[i].text.toStdString();
                EXPECT_LE(r.right(), right) << drawn[i].text.toStdString();
                // Not shrunk out of reading (the ink of a 45-pixel line is about 32 pixels high;
                // a half-screen cell under the menu with seven-digit counters keeps half of it).
                EXPECT_GE(r.height(), int(16 * cell.fractionY)) << drawn[i].text.toStdString();
                for (int j = 0; j < i; ++j)
                    EXPECT_FALSE(r.intersects(drawn[j].rect)) << drawn[i].text.toStdString() << " over " << drawn[j].text.toStdString();
            }
        }
    in.textRight = 0;
    languageIndex = kLangEnglish;
}

// A picture the pass could not judge (too unsharp, too bright or dark) is NG with its reason on
// the view, in red beside the mark, while its ROIs stay green; in every language and cell the
// reason stays inside the view, clear of the mark and the status texts. Nothing of it shows once
// a pass judged, or where the result is not shown.
TEST_F(ViewPaint, AnUnjudgedPictureShowsItsReasonNotARedRoi)
{
    addRect(*set, 0, QRect(300, 200, 200, 200));
    in.window.screenMode = ScreenMode::ResultShown;
    in.window.verdict[0] = CameraVerdict::Ng;
    data.resultOk = 0;
    data.roiOk[0][0] = 1;
    struct Cell {
        QSize size;
        float fractionX, fractionY;
    } cells[] = {{QSize(1920, 1080), 1.0f, 1.0f}, {QSize(1024, 768), 1.0f, 1.0f}, {QSize(256, 384), 0.25f, 0.5f}};
    for (const Cell& cell : cells)
        for (int lang = 0; lang < 4; ++lang) {
            SCOPED_TRACE(QStringLiteral("%1 wide, language %2").arg(cell.size.width()).arg(lang).toStdString());
            languageIndex = lang;
            data.unjudgedReason = LanguageTable[kRowPictureTooUnsharp * kLanguageCount + lang];
            in.widgetSize = cell.size;
            in.screenFractionX = cell.fractionX;
            in.screenFractionY = cell.fractionY;
            QVector<DrawnText> drawn;
            in.drawnTexts = &drawn;
            const QImage img = paint();
            in.drawnTexts = nullptr;
            ASSERT_FALSE(drawn.isEmpty());
            ASSERT_EQ(drawn.last().text, data.unjudgedReason);
            const QRect& r = drawn.last().rect;
            EXPECT_GE(r.left(), 90) << "right of the mark";
            EXPECT_LE(r.right(), cell.size.width() - 1);
            EXPECT_GE(r.height(), int(14 * cell.fractionY)) << "still read";
            for (int j = 0; j + 1 < drawn.size(); ++j) EXPECT_FALSE(r.intersects(drawn[j].rect)) << drawn[j].text.toStdString();
            int reddish = 0;  // a shrunk text is smoothed: its ink is red, not pure red
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x <= r.right(); ++x) {
                    const QColor c = img.pixelColor(x, y);
                    reddish += c.red() > 120 && c.green() < c.red() / 3 && c.blue() < c.red() / 3;
                }
            EXPECT_GT(reddish, 20);
            if (cell.fractionX == 1.0f) {
                EXPECT_EQ(count(img, QRect(300, 250, 2, 100), kRed), 0) << "the ROI is not marked";
                EXPECT_GT(count(img, QRect(300, 250, 2, 100), kGreen), 50);
            }
        }
    in.widgetSize = QSize(kWidW, kWidH);
    in.screenFractionX = in.screenFractionY = 1.0f;
    languageIndex = kLangEnglish;
    data.unjudgedReason = LanguageTable[kRowPictureTooUnsharp * kLanguageCount + kLangEnglish];
    for (int shown : {0, 1}) {
        SCOPED_TRACE(shown ? "judged OK" : "result not shown");
        in.window.screenMode = shown ? ScreenMode::ResultShown : ScreenMode::Live;
        in.window.verdict[0] = shown ? CameraVerdict::Ok : CameraVerdict::Ng;
        roiEditState().pageSource = shown ? 1 : -1;
        data.resultOk = shown;
        QVector<DrawnText> drawn;
        in.drawnTexts = &drawn;
        paint();
        in.drawnTexts = nullptr;
        for (const DrawnText& t : drawn) EXPECT_NE(t.text, data.unjudgedReason);
    }
    roiEditState().pageSource = 1;
}

// An NG without an NG ROI says why beside the mark (no fresh picture; a picture the pass could not
// judge), and the labels and outlines keep clear of that line, of the status texts and of what
// stands over the view (the status strip's lamps at the bottom): a label goes to the nearest free
// place, staying by its ROI, and an outline is not drawn through a text.
TEST_F(ViewPaint, ReasonsLabelsAndOutlinesKeepClearOfEachOtherAndOfTheStrip)
{
    languageIndex = kLangEnglish;
    in.window.screenMode = ScreenMode::ResultShown;
    addRect(*set, 0, QRect(20, 6, 300, 200));    // under the caption and the reason line
    addRect(*set, 1, QRect(100, 425, 200, 51));  // along the bottom edge, over the lamps
    const QRect lamps(90, 400, 250, 80);
    in.covered = {lamps};
    struct Case {
        CameraVerdict verdict;
        QString reason;
    } cases[] = {{CameraVerdict::NoPicture, LanguageTable[670 * kLanguageCount + kLangEnglish]},
                 {CameraVerdict::Ng, LanguageTable[kRowPictureTooUnsharp * kLanguageCount + kLangEnglish]}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason.toStdString());
        in.window.verdict[0] = c.verdict;
        in.window.roiNg[0] = 0;
        data.resultOk = 0;
        data.unjudgedReason = c.verdict == CameraVerdict::Ng ? c.reason : QString();
        QVector<DrawnText> drawn;
        QVector<DrawnOutline> outlines;
        in.drawnTexts = &drawn;
        in.drawnOutlines = &outlines;
        const QImage img = paint();
        in.drawnTexts = nullptr;
        in.drawnOutlines = nullptr;
        ASSERT_FALSE(drawn.isEmpty());
        EXPECT_EQ(drawn.last().text, c.reason);
        for (int i = 0; i < drawn.size(); ++i) {
            for (int j = i + 1; j < drawn.size(); ++j)
                EXPECT_FALSE(drawn[i].rect.intersects(drawn[j].rect)) << drawn[i].text.toStdString() << " / " << drawn[j].text.toStdString();
            if (drawn[i].names.isEmpty()) continue;  // a label:
            EXPECT_FALSE(drawn[i].rect.intersects(lamps)) << drawn[i].text.toStdString();
            EXPECT_TRUE(QRect(0, 0, kWidW, kWidH).contains(drawn[i].rect)) << drawn[i].text.toStdString();
            const QRect near = drawn[i].names.adjusted(-30, -30, 30, 30);
            EXPECT_TRUE(near.intersects(drawn[i].rect)) << drawn[i].text.toStdString() << " stands by its ROI " << drawn[i].rect.x() << ","
                                                        << drawn[i].rect.y() << " " << drawn[i].names.x() << "," << drawn[i].names.y() << " "
                                                        << drawn[i].names.width() << "x" << drawn[i].names.height();
        }
        // No ROI found anything: none is red.
        ASSERT_EQ(outlines.size(), 2);
        for (const DrawnOutline& o : outlines) EXPECT_EQ(o.pen, kGreen);
    }
    // Live, the outlines are dark blue: none of it inside a text.
    in.window.screenMode = ScreenMode::Live;
    QVector<DrawnText> drawn;
    in.drawnTexts = &drawn;
    const QImage img = paint();
    in.drawnTexts = nullptr;
    ASSERT_GE(drawn.size(), 3);
    for (const DrawnText& t : drawn) {
        if (!t.names.isEmpty()) continue;  // a label is dark blue itself
        EXPECT_EQ(count(img, t.rect, kDarkBlue), 0) << t.text.toStdString();
    }
    EXPECT_GT(count(img, QRect(20, 150, 1, 50), kDarkBlue), 40);  // the outline below the texts
    in.covered.clear();
}

// The ROI page's other pictures: one of the last NG frames with its status and "Lately" line, and
// a stored record image with its title line (the file name on a line of its own in Japanese).
TEST_F(ViewPaint, NgFrameAndRecordPicturesWithTheirLines)
{
    in.widgetSize = QSize(1920, kWidH);
    const QRect statusBand(5, 5, 400, 38), latelyBand(600, 5, 400, 38), fileBand(655, 50, 300, 38);
    roiEditState().pageSource = 2;
    in.window.runState = RunState::Stopped;
    int held[8] = {5};
    in.sourceFrameCount = held;
    QImage img = paint();
    EXPECT_EQ(img.pixelColor(1919, kWidH - 1), QColor(40, 40, 40));  // the frame, scaled
    EXPECT_GT(count(img, statusBand, kRed), 20);
    EXPECT_GT(count(img, latelyBand, kGreen), 20);

    QImage record(16, 12, QImage::Format_RGB32);
    record.fill(Qt::blue);
    in.window.recordImage = &record;
    in.window.recordCount = 2;
    in.window.recordFile = QStringLiteral("20261212-160000.jpg");
    for (int source : {3, 4})
        for (int lang : {kLangEnglish, kLangJapanese}) {
            SCOPED_TRACE(source * 10 + lang);
            roiEditState().pageSource = source;
            languageIndex = lang;
            img = paint();
            EXPECT_EQ(img.pixelColor(1919, kWidH - 1), QColor(Qt::blue));
            EXPECT_GT(count(img, statusBand, kGreen), 20);
            EXPECT_EQ(count(img, fileBand, kGreen) > 20, lang == kLangJapanese);
        }
    in.window.recordCount = 0;  // nothing browsed: no picture, the title still
    img = paint();
    EXPECT_EQ(img.pixelColor(1919, kWidH - 1), QColor(Qt::black));
    EXPECT_GT(count(img, statusBand, kGreen), 20);
    languageIndex = kLangEnglish;
}

TEST_F(ViewPaint, ElevenRoisShowNumberAndValueOnly)
{
    frame.assign(frame.size(), 0);
    in.window.screenMode = ScreenMode::ResultShown;
    data.resultOk = 1;
    addRect(*set, 0, QRect(20, 300, 40, 40));
    data.measuredValue[0][0] = 7;
    const QRect band(20, 274, 420, 24);
    const int longLabel = rightmost(paint(), band, kGreen);
    for (int r = 1; r < 11; ++r) addRect(*set, r, QRect(500, 20 + r * 2, 4, 4));
    const int shortLabel = rightmost(paint(), band, kGreen);
    EXPECT_GT(shortLabel, 20);
    EXPECT_GT(longLabel, shortLabel + 20);  // "1: 500 / 7 " against "1: 7"
}

TEST_F(ViewPaint, CountDownOfTheFirstRunningPassDelay)
{
    const QRect area(525, 5, 110, 38);
    in.widgetSize = QSize(1920, kWidH);  // a full-HD screen: the texts stand where they are placed
    in.window.runState = RunState::Detecting;
    EXPECT_EQ(count(paint(), area, kGreen), 0);
    in.window.passDelayRunning[1] = true;
    in.window.passDelayLeft[1] = 1.25;
    EXPECT_GT(count(paint(), area, kGreen), 20);
    in.window.passDelayLeft[1] = 0.01;  // almost run out: nothing shown
    in.window.passDelayRunning[3] = true;
    in.window.passDelayLeft[3] = 2.0;   // a later pass does not stand in
    EXPECT_EQ(count(paint(), area, kGreen), 0);
}

TEST_F(ViewPaint, PositioningRoiOnlyWhileEditingOnTheTemplate)
{
    addRect(*set, 0, QRect(200, 200, 100, 100), FuncPosition);
    addRect(*edit, 0, QRect(200, 200, 100, 100), FuncPosition);
    in.window.screenMode = ScreenMode::Live;
    EXPECT_NE(paint().pixelColor(200, 250), kDarkBlue);
    roiEditState().pageSource = 0;
    EXPECT_EQ(paint().pixelColor(200, 250), kDarkBlue);
}

TEST_F(ViewPaint, ViewBeyondTheCameraCountPaintsNothing)
{
    in.cameraIndex = 1;
    const QImage img = paint();
    EXPECT_EQ(count(img, img.rect(), QColor(Qt::black)), kWidW * kWidH);
}

TEST_F(ViewPaint, ZoomAppliesToTheSelectedViewOnly)
{
    addRect(*set, 0, QRect(100, 100, 50, 50));
    in.window.selectedView = 0;
    in.window.zoomScale = 2.0;
    in.window.zoomX = -50;
    in.window.zoomY = -50;
    QImage img = paint();
    EXPECT_EQ(img.pixelColor(150, 200), kDarkBlue);  // (100, 125) x 2 - 50
    in.window.selectedView = 1;
    img = paint();
    EXPECT_EQ(img.pixelColor(100, 125), kDarkBlue);
}

} // namespace
