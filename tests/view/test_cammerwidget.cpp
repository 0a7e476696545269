// The camera view over the scripted camera: what construction asks of the driver and leaves
// behind, the watchdog, the NG blink, the scales and the polled frame intake.
#include "tests/view/viewfixture.h"
#include "view/roiedit.h"

#include "inspection/cammersingleton.h"
#include "inspection/detectionengine.h"
#include "platform/stationclock.h"
#include "tests/support/logcapture.h"

#include <QTimer>

#include <cstring>

namespace {

class CameraView : public ViewFixture {};

TEST_F(CameraView, OpeningSetsTheCameraUpInTheDriversOrder)
{
    params->exposeTime[1] = 7;
    params->adjustPlus[1] = 12;
    params->contrast[1] = 100;
    params->sharp[1] = 50;
    params->gamma[1] = 120;
    params->autoWdr = 1;
    const QStringList grey = {"setRgbaOutput 0", "openCamera",  "setTriggerMode 0", "setGain 12",
                              "setExposureTime 7", "setContrast 100", "setSharpness 50", "setGamma 120",
                              "setAutoWdr 1", "setExtension 0", "startCapture"};
    CammerWidget* v = makeView(1);
    ASSERT_TRUE(v->isOpened());
    EXPECT_EQ(cam(v)->calls, grey);

    // Colour cameras also balance white after gain, exposure and at the end.
    colourMode = 1;
    CammerWidget* c = makeView(1, "SN-1");
    const QStringList colour = {"setRgbaOutput 1", "openCamera", "setTriggerMode 0", "setGain 12", "whiteBalanceOnce",
                                "setExposureTime 7", "whiteBalanceOnce", "setContrast 100", "setSharpness 50",
                                "setGamma 120", "setAutoWdr 1", "whiteBalanceOnce", "setExtension 0", "startCapture"};
    EXPECT_EQ(cam(c)->calls, colour);
    EXPECT_EQ(c->frameBytes, c->pixelCount * 4);
    EXPECT_EQ(v->frameBytes, v->pixelCount);
    // The camera keeps the active ROI set.
    EXPECT_EQ(cam(c)->extension.value<CammerSingleton*>(), c->roiSet);
}

TEST_F(CameraView, WhileTheSettingsScreenIsShownItsEditingCopyReachesTheCamera)
{
    CammerWidget* v = makeView(0);
    params->exposeTime[0] = 10;
    edit->exposeTime[0] = 33;
    bool& visible = window.settingsShown;
    visible = true;
    cam(v)->calls.clear();
    v->setExposureTime();
    visible = false;
    v->setExposureTime();
    EXPECT_EQ(cam(v)->calls, QStringList({"setExposureTime 33", "setExposureTime 10"}));
    edit->speed = 4;
    visible = true;
    cam(v)->calls.clear();
    v->restartCapture();
    EXPECT_EQ(cam(v)->calls, QStringList({"stopCapture", "setFrameSpeed 4", "startCapture"}));
}

TEST_F(CameraView, AViewWhoseCameraDidNotOpenIsBareAndNeverTouchesTheCamera)
{
    CammerWidget* unknown = makeView(0, "X", QStringLiteral("nobody_IID"));
    EXPECT_FALSE(unknown->isOpened());
    EXPECT_EQ(unknown->camera(), nullptr);
    EXPECT_EQ(unknown->watchdogTimer, nullptr);
    EXPECT_FALSE(unknown->grabFrame());

    prototype->opens = false;
    CammerWidget* closed = makeView(1);
    EXPECT_FALSE(closed->isOpened());
    EXPECT_EQ(closed->roiSet, nullptr);
    EXPECT_EQ(closed->engine, nullptr);
    EXPECT_EQ(closed->watchdogTimer, nullptr);
    EXPECT_EQ(cam(closed)->calls, QStringList({"setRgbaOutput 0", "openCamera"}));
    cam(closed)->calls.clear();
    EXPECT_FALSE(closed->grabFrame());
    closed->setGain();
    closed->restoreDefaults();
    closed->TimerFPS();
    EXPECT_EQ(closed->queryFuncNo(0, 1), 0);
    EXPECT_TRUE(cam(closed)->calls.isEmpty()) << cam(closed)->calls.join(", ").toStdString();

    // A camera that opens but reports no picture size is of no use either.
    useCamera(0, 48);
    CammerWidget* sizeless = makeView(2);
    EXPECT_FALSE(sizeless->isOpened());
    EXPECT_EQ(sizeless->roiSet, nullptr);
    EXPECT_FALSE(sizeless->grabFrame());
}

TEST_F(CameraView, ConstructionLeavesTheWatchdogRunningAndTheBlinkIdle)
{
    CammerWidget* v = makeView(0);
    ASSERT_NE(v->watchdogTimer, nullptr);
    EXPECT_TRUE(v->watchdogTimer->isActive());
    EXPECT_EQ(v->watchdogTimer->interval(), 1000);
    EXPECT_FALSE(v->alarmTimer->isActive());
    EXPECT_TRUE(v->data.resultOk);
    EXPECT_FALSE(v->isVisible());
    EXPECT_NE(v->engine, nullptr);
    EXPECT_NE(v->editRoiSet, nullptr);
    EXPECT_EQ(v->data.newestFrame.data, v->buffers.detected->data());
    // Only the passes in use get templates and ignore masks, and only templateMax slots.
    EXPECT_EQ(v->data.templateImages[1].size(), 5u);
    EXPECT_TRUE(v->data.templateImages[2].empty());
    EXPECT_TRUE(v->data.ignorePointImages[2].empty());
    // The temperature query goes to the camera.
    cam(v)->queryAnswer = 2315;
    EXPECT_EQ(v->data.queryTemperature(1, 3), 2315);
}

// One watchdog second from a given state: what the camera is asked, what the view concludes.
struct WatchdogCase {
    const char* name;
    bool alive;
    bool frames;
    bool online;
    bool reconnects;
    QStringList calls;
    bool aliveAfter;
    bool waitShown;
};

TEST_F(CameraView, WatchdogTruthTable)
{
    const QStringList reconnect = {"reconnectCamera", "openCamera", "startCapture"};
    const QStringList release = {"isOnline", "releaseCamera", "stopCapture", "closeCamera"};
    const WatchdogCase cases[] = {
        {"frames came", true, true, true, true, {}, true, false},
        {"no frames, online", true, false, true, true, {"isOnline"}, true, false},
        {"no frames, offline, back", true, false, false, true, release + reconnect, true, true},
        {"no frames, offline, gone", true, false, false, false, release + QStringList{"reconnectCamera"}, false, true},
        {"lost, frames came", false, true, true, true, reconnect, true, false},
        {"lost, still gone", false, false, false, false, {"reconnectCamera"}, false, false},
    };
    for (const WatchdogCase& c : cases) {
        SCOPED_TRACE(c.name);
        views.clear();
        CammerWidget* v = makeView(0);
        v->watchdogTimer->stop();
        cam(v)->online = c.online;
        cam(v)->reconnectSucceeds = c.reconnects;
        int dummy = 0;
        cam(v)->framesSinceLastCall(dummy);
        if (c.frames) deliver(v, flat(v, 9));
        v->control.cameraAlive = c.alive;
        window.calls.clear();
        cam(v)->calls.clear();
        LogCapture log;
        v->TimerFPS();
        // A second without pictures is the camera's business: the log hears of it only when the
        // view concludes something (a bare line every second buried what mattered).
        EXPECT_FALSE(log.text().split(QLatin1Char('\n')).contains(QStringLiteral("1"))) << log.text().toStdString();
        EXPECT_EQ(cam(v)->calls, c.calls) << cam(v)->calls.join(", ").toStdString();
        EXPECT_EQ(v->control.cameraAlive, c.aliveAfter);
        EXPECT_EQ(window.calls.count(QStringLiteral("cameraWait 0")), c.waitShown ? 1 : 0) << window.calls.join(", ").toStdString();
        // Back after a loss (an old one or this second's): the window is told.
        EXPECT_EQ(window.calls.count(QStringLiteral("cameraFound 0")), (!c.alive || c.waitShown) && c.aliveAfter ? 1 : 0);
        EXPECT_EQ(v->control.fps, c.frames ? 1 : 0);
    }
}

// The watchdog's timer fires late while the window's thread is busy, and the next tick can follow
// at once. The Tav camera never says it is still there, so a camera judged on a few milliseconds
// without a picture was taken for lost and reconnected, though it delivered 20 pictures a second.
TEST_F(CameraView, WatchdogJudgesAFullSecondOfPicturesAndStillFindsACameraThatStopped)
{
    qint64 now = 500000;
    stationClock::setSource([&now] { return now; });
    struct ClockBack {
        ~ClockBack() { stationClock::setSource({}); }
    } clockBack;
    const QStringList release = {"isOnline", "releaseCamera", "stopCapture", "closeCamera"};
    const QStringList reconnect = {"reconnectCamera", "openCamera", "startCapture"};
    CammerWidget* v = makeView(0);
    v->watchdogTimer->stop();
    cam(v)->online = false;
    cam(v)->reconnectSucceeds = true;
    auto waits = [this] { return window.calls.count(QStringLiteral("cameraWait 0")); };
    auto tick = [&](qint64 after) {
        now += after;
        cam(v)->calls.clear();
        v->TimerFPS();
        return cam(v)->calls;
    };

    deliver(v, flat(v, 9));
    EXPECT_EQ(tick(1000), QStringList());
    EXPECT_EQ(v->control.fps, 1);
    // Held up, then the next tick at once (20 ms, 400 ms): too little time to judge, nothing done.
    for (const qint64 after : {20, 400}) {
        SCOPED_TRACE(after);
        EXPECT_EQ(tick(after), QStringList());
        EXPECT_TRUE(v->control.cameraAlive);
        EXPECT_EQ(waits(), 0);
    }
    // The pictures of the stretch not judged count in the next full one; a tick a little early
    // is judged.
    deliver(v, flat(v, 9));
    EXPECT_EQ(tick(400), QStringList());
    EXPECT_EQ(v->control.fps, 1);
    // A camera that really stopped is still taken for lost a second on, and reconnected.
    EXPECT_EQ(tick(950), release + reconnect);
    EXPECT_EQ(waits(), 1);
    // Lost, it is looked for at every tick, however soon.
    v->control.cameraAlive = false;
    cam(v)->reconnectSucceeds = false;
    EXPECT_EQ(tick(20), QStringList{"reconnectCamera"});
    EXPECT_EQ(tick(20), QStringList{"reconnectCamera"});
}

TEST_F(CameraView, NgBlinkTogglesEverySecondUntilTheResultIsOk)
{
    CammerWidget* v = makeView(0);
    v->data.resultOk = 0;
    v->alarmTimer->start();
    QList<int> phases;
    for (int i = 0; i < 3; ++i) {
        v->TimerShowAlarm();
        phases << v->blinkOn;
    }
    EXPECT_EQ(phases, QList<int>({1, 0, 1}));
    EXPECT_TRUE(v->alarmTimer->isActive());
    v->data.resultOk = 1;
    v->TimerShowAlarm();
    EXPECT_EQ(v->blinkOn, 0);
    EXPECT_FALSE(v->alarmTimer->isActive());
}

TEST_F(CameraView, ScalesFollowTheScreenAndTheWidget)
{
    CammerWidget* v = makeView(0);  // 64 x 48 on a 1024 x 768 screen
    EXPECT_FLOAT_EQ(v->fullScaleX, 16.0f);
    EXPECT_FLOAT_EQ(v->fullScaleY, 16.0f);
    EXPECT_FLOAT_EQ(v->data.viewScaleX, 16.0f);
    v->resize(512, 240);
    v->show();
    QCoreApplication::processEvents();
    EXPECT_FLOAT_EQ(v->screenFractionX, 0.5f);
    EXPECT_FLOAT_EQ(v->screenFractionY, 0.3125f);
    EXPECT_FLOAT_EQ(v->viewScaleX, 8.0f);
    EXPECT_FLOAT_EQ(v->viewScaleY, 5.0f);
    EXPECT_FLOAT_EQ(v->fullScaleX, 16.0f);  // the ROI scale does not follow the widget
}

TEST_F(CameraView, GrabbedFramesReachTheDisplayOnlyWhileLivePicturesAreShown)
{
    CammerWidget* v = makeView(0);
    auto display = [v] { return QByteArray(reinterpret_cast<const char*>(v->buffers.shownFrame()), v->frameBytes); };

    deliver(v, flat(v, 10));
    EXPECT_TRUE(v->grabFrame());
    EXPECT_EQ(v->grabCount, 1);
    EXPECT_EQ(display(), flat(v, 10));
    EXPECT_GT(v->displayStampMs, 0);

    // No new frame: the grab fails, the last frame is shown again.
    EXPECT_FALSE(v->grabFrame());
    EXPECT_EQ(v->grabCount, 1);
    EXPECT_EQ(display(), flat(v, 10));
    EXPECT_GT(v->displayStampMs, 0);

    for (int source : {0, 2, 3, 4}) {
        SCOPED_TRACE(source);
        roiEditState().pageSource = source;
        deliver(v, flat(v, char(20 + source)));
        EXPECT_TRUE(v->grabFrame());
        EXPECT_EQ(display(), flat(v, 10));
        EXPECT_EQ(v->displayStampMs, 0);
    }
    roiEditState().pageSource = 1;
    deliver(v, flat(v, 30));
    EXPECT_TRUE(v->grabFrame());
    EXPECT_EQ(display(), flat(v, 30));

    roiEditState().pageSource = -1;
    params->frameChangeTrigger = 1;
    deliver(v, flat(v, 40));
    EXPECT_TRUE(v->grabFrame());
    EXPECT_EQ(display(), flat(v, 30));
    EXPECT_EQ(v->displayStampMs, 0);
    EXPECT_EQ(v->grabCount, 7);
}

TEST_F(CameraView, DetectionWorksOnTheNewestGrabbedFrame)
{
    CammerWidget* v = makeView(0);
    deliver(v, flat(v, 77));
    ASSERT_TRUE(v->grabFrame());
    v->detectNewestFrame(1);
    const cv::Mat& registered = v->data.registeredFrame;
    EXPECT_EQ(cv::countNonZero(registered != 77), 0);
    EXPECT_EQ(cv::countNonZero(v->data.positionedFrame != 77), 0);
    EXPECT_TRUE(v->data.resultOk);
}

// Frames are handed on by reference: the camera keeps sending after a pass, and none of its
// pictures may land in the frame the pass judged or in the one the screen still shows.
TEST_F(CameraView, LaterGrabsLeaveTheJudgedAndTheShownFrameAsTheyWere)
{
    CammerWidget* v = makeView(0);
    deliver(v, flat(v, 77));
    ASSERT_TRUE(v->grabFrame());
    v->detectNewestFrame(1);
    const uchar* judged = v->data.newestFrame.data;
    roiEditState().pageSource = 0;  // the screen keeps the live picture it has while templates are browsed
    for (char value = 1; value <= 12; ++value) {
        deliver(v, flat(v, value));
        ASSERT_TRUE(v->grabFrame());
        ASSERT_EQ(v->data.newestFrame.data, judged);
        ASSERT_EQ(cv::countNonZero(v->data.newestFrame != 77), 0) << "a grab wrote into the judged frame";
        ASSERT_EQ(QByteArray(reinterpret_cast<const char*>(v->buffers.shownFrame()), v->frameBytes), flat(v, 77))
            << "a grab wrote into the frame on screen";
    }
    roiEditState().pageSource = -1;
    v->detectNewestFrame(1);
    EXPECT_EQ(cv::countNonZero(v->data.newestFrame != 12), 0) << "the next pass judges the newest frame";
    EXPECT_EQ(cv::countNonZero(v->data.registeredFrame != 12), 0);
}

// A camera with frames of its own hands them over and leaves the view's pool its one blank frame;
// one that copies into the view's frames gets its working set at the first grab and no more
// however long it runs, and still never writes into the frame a pass judged.
TEST_F(CameraView, TheViewMakesFrameBuffersOnlyForACameraThatWritesIntoThem)
{
    for (const bool copies : {false, true}) {
        SCOPED_TRACE(copies ? "copying camera" : "camera with its own frames");
        prototype->writesViewFrames = copies;
        CammerWidget* v = makeView(0);
        EXPECT_EQ(v->buffers.framePool.buffersMade(), 1);
        deliver(v, flat(v, 77));
        ASSERT_TRUE(v->grabFrame());
        const int made = v->buffers.framePool.buffersMade();
        EXPECT_EQ(made, copies ? 4 : 1);
        v->detectNewestFrame(1);
        for (char value = 1; value <= 12; ++value) {
            deliver(v, flat(v, value));
            ASSERT_TRUE(v->grabFrame());
            if (value % 4 == 0) v->detectNewestFrame(1);
        }
        EXPECT_EQ(v->buffers.framePool.buffersMade(), made) << "frames made while the camera ran";
        EXPECT_EQ(cv::countNonZero(v->data.newestFrame != 12), 0);
        views.clear();
    }
}

} // namespace

// The painted picture is made once per new frame: a repaint without one keeps it, a new frame
// renews it.
TEST_F(CameraView, PaintConvertsTheFrameOncePerNewFrame)
{
    CammerWidget* v = makeView();
    ASSERT_TRUE(v->isOpened());
    v->resize(64, 48);
    deliver(v, flat(v, 10));
    v->grabFrame();
    QImage target(64, 48, QImage::Format_RGB32);
    v->render(&target);
    EXPECT_EQ(target.pixelColor(1, 47), QColor(10, 10, 10));
    std::memset(v->buffers.showOwnFrame(), 99, std::size_t(v->frameBytes));  // no new frame said
    v->render(&target);
    EXPECT_EQ(target.pixelColor(1, 47), QColor(10, 10, 10));
    deliver(v, flat(v, 70));
    v->grabFrame();
    v->render(&target);
    EXPECT_EQ(target.pixelColor(1, 47), QColor(70, 70, 70));
}
