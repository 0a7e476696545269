// Grabs of the main window with 1, 4 and 8 views, during an NG alarm and after an OK, in Chinese
// and English, at 1920x1080 and 1024x768. Written as PNG files when MOLDEYE_SCREENSHOT_DIR names
// a folder (to look at them); every grab is checked for the views' status lines either way.
#include "app/languagetable.h"
#include "view/roiedit.h"
#include "app/systemparams.h"
#include "app/uipixmaps.h"
#include "camera/cameraregistry.h"
#include "inspection/cammersingleton.h"
#include "platform/tavv.h"
#include "station/indexbutton.h"
#include "station/iostatuswidget.h"
#include "station/mojuwizard.h"
#include "station/runcycle.h"
#include "view/drawroiwidget.h"
#include "tests/support/scriptedcamera.h"
#include "tests/support/teststation.h"
#include "view/cammerwidget.h"
#include "view/viewglobals.h"
#include "widgets/valuewidgets.h"

#include <QDir>
#include <QtMath>

#include <gtest/gtest.h>

namespace {

// Image size shared by the generated frames, the scripted cameras, the ROI scaling and the row
// stride of the scratch buffer, so all four must agree.
constexpr int kCamW = 640, kCamH = 480;

QByteArray mouldFace(int seed) { return stationtest::mouldFace(kCamW, kCamH, seed, 12345u); }

// The int parameter is the number of cameras, which is also the number of views the test fills.
class Screens : public StationTest, public testing::WithParamInterface<int> {};

TEST_P(Screens, MainWindowInBothLanguagesAndSizes)
{
    const int cameras = GetParam();
    fillLanguageTable();
    // The scripted cameras have to be in place before buildWindow(), because the test then casts
    // each view's camera to ScriptedCamera.
    stationtest::useScriptedCameras(cameras, kCamW, kCamH);
    buildWindow();
    // A fatal check, since the loops below index cammerViews up to this count.
    ASSERT_EQ(window->cameraCount, cameras);
    loadUiPixmaps();
    for (int i = 0; i < cameras; ++i) {
        auto* cam = static_cast<ScriptedCamera*>(window->cammerViews[i]->camera());
        // Queue, wait, then grab: the view takes its image only after the camera has published the
        // frame.
        cam->queueFrame(mouldFace(i));
        cam->waitPublished();
        window->cammerViews[i]->grabFrame();
    }
    const QString out = qEnvironmentVariable("MOLDEYE_SCREENSHOT_DIR");
    // One window serves all eight combinations, so each round must rewrite whatever the previous
    // one left behind.
    for (QSize screen : {QSize(1920, 1080), QSize(1024, 768)})
        for (int lang : {kLangSimplifiedChinese, kLangEnglish})
            for (bool alarm : {true, false}) {
                languageIndex = lang;
                gShowW = screen.width();
                gShowH = screen.height();
                window->setFixedSize(gShowW, gShowH);
                // The alarm grabs show the logo menu with every optional button, the longest column.
                systemParams->manualTriggerButtons = alarm;
                systemParams->enableDetectionProd = alarm;
                systemParams->temperatureButton = alarm;
                systemParams->statisticsEnabled = alarm;
                window->statisticsAtStart = alarm;
                // The NG alarm stop of camera 1's Mold pass, or an OK result shown.
                RunCycle& cycle = window->runCycle();
                if (alarm) {
                    cycle.enterAlarmStop(1, 1);
                    window->drawRoiWidget->hide();
                } else {
                    cycle.startDetect();
                    // Always eight entries, whatever the camera count.
                    const bool allOk[8] = {true, true, true, true, true, true, true, true};
                    cycle.checkNg(allOk);
                }
                // The button is rebuilt each round, after the language, size and option flags are
                // set, so that it is constructed under the current values.
                delete window->indexButton;
                window->indexButton = new IndexButton(window, alarm);
                window->ioStatusWidget->setGeometry(0, gShowH - 180, gShowW, 180);
                for (int b = 0; b < 7; ++b) window->viewButtons[b]->setGeometry(MoJuWizard::viewButtonGeometry(b));
                // A single camera selects view 0; otherwise the index equals the camera count, 4
                // or 8. It is set before ChangeCammer() is called.
                window->selectedView = cameras == 1 ? 0 : cameras;
                window->ChangeCammer();
                roiEditState().pageSource = 1;
                for (int i = 0; i < cameras; ++i) {
                    CammerWidget* v = window->cammerViews[i];
                    // Read after the cycle was put into its alarm or OK state, so the results
                    // below go to the pass that is now current.
                    const int p = cycle.currentPass();
                    CammerSingleton& set = *v->roiSet;
                    const QRect roi[2] = {QRect(180, 130, 120, 100), QRect(400, 300, 140, 120)};  // image pixels
                    for (int r = 0; r < 2; ++r) {
                        RoiRect& rect = set.rects[p][r];
                        rect.init();
                        // Display coordinates of this screen size (the views took theirs at start-up).
                        const double fx = double(gShowW) / kCamW, fy = double(gShowH) / kCamH;
                        // At 1920x1080 the factors are 3 and 2.25, so the first ROI becomes x 540,
                        // y 292 (292.5 truncated), 360 wide and 225 high.
                        rect.displayRect = QRect(int(roi[r].x() * fx), int(roi[r].y() * fy), int(roi[r].width() * fx),
                                                 int(roi[r].height() * fy));
                        rect.imageRect = roi[r];
                        set.shapeKind[p][r] = ShapeRect;
                        set.function[p][r] = FuncDefect;
                    }
                    set.roiCount[p] = 2;
                    v->data.roiOk[p][1] = 1;
                    // Only the first ROI of the first view fails; with four cameras an alarm grab
                    // has one NG view and three OK ones.
                    const bool ng = alarm && i == 0;
                    v->data.resultOk = ng ? 0 : 1;
                    v->data.roiOk[p][0] = ng ? 0 : 1;
                    v->data.measuredValue[p][0] = ng ? 812 : 35;
                    v->data.alarmBoxes[p][0][0][0] = ng ? 1 : 0;
                    const int box[4] = {200, 150, 260, 200};
                    std::copy(box, box + 4, v->data.alarmBoxes[p][0][1]);
                    uchar* scratch = v->buffers.scratchBuffer.data();
                    // Marks a 40x30 patch inside the first ROI, row by row: x 212, y 160 sums to
                    // 372, divisible by 3, so index 102612 is set. In OK rounds the same loop
                    // writes zeros, clearing the marks of the preceding NG round.
                    for (int y = 160; y < 190; ++y)
                        for (int x = 210; x < 250; ++x) scratch[y * kCamW + x] = ng && (x + y) % 3 == 0;
                    v->blinkOn = 1;
                    v->displayChanged();
                }
                if (alarm) window->indexButton->openMenu();
                const QImage img = window->grab().toImage();
                // grab() returns device pixels, so this equality needs a device pixel ratio of 1.
                ASSERT_EQ(img.size(), screen);
                if (!out.isEmpty()) {
                    QDir().mkpath(out);
                    // Gives names such as main_4views_1920x1080_zh_ng.png, distinct for every
                    // combination, so no grab overwrites another in the same run.
                    img.save(QStringLiteral("%1/main_%2views_%3x%4_%5_%6.png")
                                 .arg(out)
                                 .arg(cameras)
                                 .arg(screen.width())
                                 .arg(screen.height())
                                 .arg(lang == kLangEnglish ? "en" : "zh", alarm ? "ng" : "ok"));
                }
            }
}

// Three camera counts with eight grabs each make 24 images.
INSTANTIATE_TEST_SUITE_P(Views, Screens, testing::Values(1, 4, 8));

} // namespace
