// The ROI page during an NG alarm stop and its guards: "Don't Detect", "Re-detected" and
// "Add As Temp" each end the stop through the window's result combination (the station's own run
// cycle behind the fake port, its cameras judging as the test scripts); a refused login keeps the
// source; a negative camera index changes nothing.
#include "tests/view/roipagefixture.h"
#include "view/roiedit.h"

namespace {

class RoiAlarm : public RoiPageFixture {
protected:
    // Camera 1 of 2 stopped the machine on pass 1 (Mold); every view is shown with the page.
    void stopOnNg(int cameras = 1 << 1)
    {
        params->enableDetectionProd = 1;
        build(2);
        // As the window's cycle host: a cleared alarm closes the page.
        window.host().onAlarmCleared = [this] {
            roiEditState().pageSource = -1;
            page->closeEditing();
        };
        window.cycle().enterAlarmStop(1, cameras);
        window.selected = 2;
        page->refresh(false);
        ASSERT_EQ(roiEditState().pageSource, 1);
        ASSERT_TRUE(page->skipButton->isVisibleTo(page));
        window.calls.clear();
    }
};

TEST_F(RoiAlarm, DontDetectEndsTheStop)
{
    stopOnNg();
    // On the camera that is OK while another is in alarm: only a tip.
    window.selected = 0;
    page->SlotNoCheckCur();
    EXPECT_EQ(dialogs.messages.value(0), "Tip: Please switch to the alarm \r\n camera before proceeding!");

    page->setCameraIndex(1);
    ASSERT_EQ(window.selected, 1);
    dialogs.queueAnswers({1});
    page->SlotNoCheckCur();
    EXPECT_EQ(dialogs.questions.value(0), "Be sure not to detect this mold \r\n for camera 2?");
    EXPECT_TRUE(window.cameraSkipped(1, 1));
    EXPECT_EQ(window.records, QStringList{"Camera 2 do not detect the mold"});
    // Camera 1 is let go ("Don't Detect") and sits the pass out; the pass is detected again and
    // combined (which cameras the re-check judges is the run cycle's decision).
    const int letGo = window.calls.indexOf("letGo 1 1 4"), recheck = window.calls.indexOf("recheck 1");
    EXPECT_GE(letGo, 0);
    EXPECT_GT(recheck, letGo);
    EXPECT_GT(window.calls.indexOf("checkNg"), recheck);
    EXPECT_EQ(window.screenMode(), ScreenMode::ResultShown) << "the stop ended: the result is shown";
    EXPECT_FALSE(page->isVisible());
    EXPECT_EQ(roiEditState().pageSource, -1);
}

TEST_F(RoiAlarm, DontDetectForAllCamerasAndTheSafetyDoor)
{
    stopOnNg();
    params->safetyDoorLiftsAlarm = 1;
    page->SlotNoCheckCur();
    EXPECT_EQ(dialogs.messages.value(0), "Open the safety door to lift the alarm");
    EXPECT_EQ(window.screenMode(), ScreenMode::AlarmStop);
    window.host().doorOpens = true;  // the IO link sees the door open at the next tick
    window.cycle().run();
    dialogs.queueAnswers({1});
    page->SlotNoCheckCur();
    EXPECT_EQ(dialogs.questions.value(0), "Be sure not to detect this mold \r\n for all cameras?");
    EXPECT_EQ(window.records, QStringList{"All cameras do not detect this mold"});
    EXPECT_TRUE(window.calls.contains("letGo -1 1 4")) << "every camera in alarm let go";
    EXPECT_EQ(window.calls.filter("checkNg").size(), 1);
    EXPECT_EQ(window.screenMode(), ScreenMode::ResultShown);
}

TEST_F(RoiAlarm, RedetectedMovesToTheNextCameraInAlarmOrEnds)
{
    stopOnNg(0b11);  // both cameras in alarm
    page->setCameraIndex(0);
    // The re-detection finds camera 1 still NG: the page stays and selects it.
    window.host().detectOk = [](int c, int) { return c != 1; };
    page->SlotReCheck();
    EXPECT_TRUE(window.calls.contains("recheck 1")) << "the Mold pass detected again";
    EXPECT_EQ(window.screenMode(), ScreenMode::AlarmStop);
    EXPECT_EQ(window.selected, 1);
    EXPECT_EQ(page->cameraCombo->currentIndex(), 1);
    EXPECT_EQ(roiEditState().pageSource, 1);

    // Now every camera is OK: the stop ends.
    window.host().detectOk = [](int, int) { return true; };
    page->SlotReCheck();
    EXPECT_NE(window.screenMode(), ScreenMode::AlarmStop);
    EXPECT_EQ(roiEditState().pageSource, -1);
}

TEST_F(RoiAlarm, AddAsTempTrainsAtOnceAndRedetects)
{
    stopOnNg();
    window.selected = 2;
    page->SlotAddTemp();
    EXPECT_EQ(dialogs.messages.value(0), "Tip: Please switch to the alarm \r\n camera before proceeding!");
    page->setCameraIndex(1);
    CammerWidget* v = cammerViews[1];
    {
        WritableFrame judged = v->buffers.framePool.acquire();
        std::memset(judged->data(), 99, judged->size());
        v->buffers.detect(v->data, judged);
    }
    dialogs.queueAnswers({1});
    page->SlotAddTemp();
    EXPECT_EQ(dialogs.questions.value(0), "Be sure to add to the template \r\n library?");
    EXPECT_EQ(v->buffers.templateBuffer(1, 1)[0], 99);
    EXPECT_TRUE(QFile::exists("cammer22/template1.bmp"));
    EXPECT_TRUE(window.calls.contains("letGo 1 1 5")) << "let go as a template added";
    EXPECT_TRUE(window.cameraSkipped(1, 1));
    EXPECT_EQ(window.records, QStringList{"Camerar 2 added a template"});
    EXPECT_EQ(window.syncs, QStringList{R"({"camera":1,"detect":1})"});
    EXPECT_EQ(window.screenMode(), ScreenMode::ResultShown);
    EXPECT_FALSE(page->trainPending[1]) << "trained at once";
}

// A refused login on the Template source during the stop leaves the page on the Live source.
TEST_F(RoiAlarm, RefusedLoginKeepsTheLiveSource)
{
    stopOnNg();
    window.passwordProtection = true;  // nobody logged in, no password given
    page->sourceCombo->setCurrentIndex(0);
    EXPECT_EQ(roiEditState().pageSource, 1);
    EXPECT_EQ(page->sourceCombo->currentIndex(), 1);
    EXPECT_TRUE(page->skipButton->isVisibleTo(page));
    window.typed = 2;  // the password is given
    page->sourceCombo->setCurrentIndex(0);
    EXPECT_EQ(roiEditState().pageSource, 0);
    EXPECT_TRUE(window.calls.contains("silenceAlarm")) << "the alarm output goes off";
}

TEST_F(RoiAlarm, CameraIndexGuardAndAllCamerasOnlyLive)
{
    stopOnNg();
    window.selected = 1;
    page->SlotChangeCamera(-1);
    EXPECT_EQ(window.selected, 1);
    page->SlotChangeCamera(2);
    EXPECT_EQ(window.selected, 2) << "all cameras on the Live source";
    window.cycle().startDetect();
    window.cycle().areaPageOpened();
    page->sourceCombo->setCurrentIndex(0);
    page->SlotChangeCamera(2);
    EXPECT_EQ(window.selected, 1) << "the last camera on the other sources";
}

} // namespace
