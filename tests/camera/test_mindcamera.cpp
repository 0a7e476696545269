// The MindVision back-end over the scriptable camera library: the calls it makes and in which
// order, the station-unit scaling, frames through its grab thread, unplugging and reconnecting.
#include "app/systemparams.h"
#include "camera/cameraregistry.h"
#include "camera/mind/mindcamera.h"
#include "camera/subnetfixseam.h"

#include "tests/support/eventwait.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <memory>

namespace {

// The ranges make every scaled setting one library unit per station unit: gain 64 / 64, sharpness
// 100 / 100, contrast 200 / 200, gamma 250 / 250. A test that needs another step overrides them. A
// 4 x 2 frame takes 8 bytes in grey and 32 with four bytes per pixel.
MvSdkStandIn::Device device(const std::string& serial, bool mono = false)
{
    MvSdkStandIn::Device d;
    d.serial = serial;
    d.capability.monochromeSensor = mono;
    d.capability.maxWidth = 4;
    d.capability.maxHeight = 2;
    d.capability.sharpnessMin = 0;
    d.capability.sharpnessMax = 100;
    d.capability.contrastMin = 0;
    d.capability.contrastMax = 200;
    d.capability.gammaMin = 0;
    d.capability.gammaMax = 250;
    d.analogGainMin = 0;
    d.analogGainMax = 64;
    return d;
}

class MindCameraTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setMvSdk(&sdk);
        // The requested wait is recorded in milliseconds instead of slept, so a test can check its
        // length without taking that long.
        MindCamera::setSettleWait([this](int ms) { settled.push_back(ms); });
        setSubnetFixer({});
    }
    void TearDown() override
    {
        cameras.clear();
        setMvSdk(nullptr);
        setSubnetFixer({});
    }

    // Enumerates and creates the driver of position `index`, unopened.
    MindCamera* create(int index)
    {
        MindCamera prototype;
        const auto records = prototype.enumerateDevices();
        if (index >= records.size()) return nullptr;
        // The fixture owns the camera and the caller gets a bare pointer, valid until TearDown.
        // The prototype only enumerates and creates, and ends with this function.
        cameras.emplace_back(static_cast<MindCamera*>(prototype.createCamera(records[index])));
        return cameras.back().get();
    }

    // The calls after `from`, without the argument-free reads the test does not care about.
    std::vector<std::string> callsSince(size_t from)
    {
        auto all = sdk.calls();
        // `from` is an earlier size of the same call list. Clearing the calls in between could put
        // it past the end.
        return std::vector<std::string>(all.begin() + long(from), all.end());
    }

    // Waits (event-driven: the library blocks the grab thread until a frame is queued) until the
    // driver hands out a frame; bounded so a broken grab loop fails instead of hanging (longer
    // on a busy machine).
    bool grabWithin(MindCamera* camera, uchar* dst, int ms)
    {
        // Polls grabFrame until it reports a frame, so `dst` must hold a whole frame in the
        // camera's chosen output format.
        return waitFor([&] { return camera->grabFrame(dst); }, ms);
    }

    MvSdkStandIn sdk;
    std::vector<int> settled;
    std::vector<std::unique_ptr<MindCamera>> cameras;
};

TEST_F(MindCameraTest, OpenOrderForTheThreeOutputCases)
{
    struct Case {
        bool mono, rgba;
        std::vector<std::string> format;
    };
    // A monochrome sensor gets no setMediaType call, and although four-byte output is asked for it
    // is given the same ISP format as the case without it.
    const Case cases[] = {
        {false, true, {"setMediaType(0)", "setIspOutFormat(0x02180014)"}},
        {false, false, {"setMediaType(1)", "setIspOutFormat(0x01080001)"}},
        {true, true, {"setIspOutFormat(0x01080001)", "setMonochrome(0)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mono " << c.mono << " rgba " << c.rgba);
        MvSdkStandIn fresh;
        setMvSdk(&fresh);
        fresh.addDevice(device("SN-A", c.mono));
        MindCamera prototype;
        auto records = prototype.enumerateDevices();
        ASSERT_EQ(records.size(), 1);
        EXPECT_STREQ(records[0].name, "SN-A");
        EXPECT_EQ(records[0].pluginId, QString("mindCamera_IID"));
        std::unique_ptr<MindCamera> cam(static_cast<MindCamera*>(prototype.createCamera(records[0])));
        cam->setRgbaOutput(c.rgba);
        // Drops the calls made by enumeration and creation, so the expected list can begin at
        // init.
        fresh.clearCalls();
        ASSERT_TRUE(cam->openCamera());
        std::vector<std::string> expected = {"init(SN-A,-1,-1)", "getCapability", "getImageResolution",
                                             "setImageResolution(255,4x2)"};
        expected.insert(expected.end(), c.format.begin(), c.format.end());
        expected.insert(expected.end(), {"setAeState(0)", "setConnectionStatusCallback",
                                         "commonCall(set_online_detect_interval(500))"});
        // Compares the whole list, so an extra, missing or reordered call fails as well.
        EXPECT_EQ(fresh.calls(), expected);
        int w = 0, h = 0;
        cam->getResolution(w, h);
        EXPECT_EQ(w, 4);
        EXPECT_EQ(h, 2);
        cam.reset();
        setMvSdk(&sdk);
    }
}

TEST_F(MindCameraTest, OpenFailureAndStartBeforeOpen)
{
    sdk.addDevice(device("SN-A"));
    MindCamera* cam = create(0);
    ASSERT_NE(cam, nullptr);
    EXPECT_FALSE(cam->startCapture());
    sdk.failNext("init", -5);
    sdk.clearCalls();
    EXPECT_FALSE(cam->openCamera());
    // The list ends at the failed init: nothing more is asked of a camera that did not open, and
    // the next check shows that capture still cannot start.
    EXPECT_EQ(sdk.calls(), std::vector<std::string>{"init(SN-A,-1,-1)"});
    EXPECT_FALSE(cam->startCapture());
}

TEST_F(MindCameraTest, SetterScaling)
{
    MvSdkStandIn::Device d = device("SN-A");
    d.analogGainMin = 100;
    d.analogGainMax = 356;  // step 4 per station unit
    d.capability.sharpnessMin = 10;
    d.capability.sharpnessMax = 311;  // step 3
    d.capability.contrastMin = 0;
    d.capability.contrastMax = 499;  // step 2
    d.capability.gammaMin = 5;
    d.capability.gammaMax = 200;  // narrower than 250: no step
    sdk.addDevice(d);
    MindCamera* cam = create(0);
    cam->setRgbaOutput(true);
    ASSERT_TRUE(cam->openCamera());
    struct Case {
        std::function<void()> call;
        std::string expected;
    };
    // A setting becomes minimum + value x step, with the step cut to a whole number. Gain 10 gives
    // 100 + 10 x 4 = 140. Sharpness has 301 / 100, so step 3, and 100 gives 310 rather than the
    // maximum 311. Contrast has 499 / 200, so step 2, and 200 gives 400. Gamma has 195 / 250, so
    // step 0, and any value lands on the minimum 5.
    const Case cases[] = {
        {[&] { cam->setGain(0); }, "setAnalogGain(100)"},
        {[&] { cam->setGain(64); }, "setAnalogGain(356)"},
        {[&] { cam->setGain(10); }, "setAnalogGain(140)"},
        {[&] { cam->setSharpness(100); }, "setSharpness(310)"},
        {[&] { cam->setContrast(200); }, "setContrast(400)"},
        {[&] { cam->setGamma(250); }, "setGamma(5)"},
        {[&] { cam->setExposureTime(12); }, "setExposureTime(12000)"},
        {[&] { cam->setFrameSpeed(0); }, "setFrameSpeed(1)"},
        {[&] { cam->setTriggerMode(true); }, "setTriggerMode(2)"},
        {[&] { cam->setTriggerMode(false); }, "setTriggerMode(0)"},
        {[&] { cam->setAutoWdr(true); }, "commonCall(set_awdr_enable(true))"},
        {[&] { cam->whiteBalanceOnce(); }, "setOnceWb"},
    };
    for (const Case& c : cases) {
        const size_t from = sdk.calls().size();
        c.call();
        const auto after = callsSince(from);
        ASSERT_FALSE(after.empty());
        // Only the last call is compared, since a setter may read from the library before it
        // writes.
        EXPECT_EQ(after.back(), c.expected);
    }
}

TEST_F(MindCameraTest, AutoExposureOffGivesStationUnits)
{
    MvSdkStandIn::Device d = device("SN-A");
    d.analogGainMin = 100;
    d.analogGainMax = 356;
    d.analogGain = 228;  // (228 - 100) / 4 = 32 station units
    d.exposureUs = 15500;
    sdk.addDevice(d);
    MindCamera* cam = create(0);
    ASSERT_TRUE(cam->openCamera());
    EXPECT_TRUE(cam->setAutoExposure(true).isEmpty());
    const QJsonObject off = cam->setAutoExposure(false);
    // Exposure comes back in microseconds just as the library holds it, unlike the gain, which is
    // converted to station units.
    EXPECT_DOUBLE_EQ(off.value("ExposureTime").toDouble(), 15500.0);
    EXPECT_EQ(off.value("Gain").toInt(), 32);
    const auto calls = sdk.calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "setAeExposureRange(0,100000)"), calls.end());
}

TEST_F(MindCameraTest, RestoreDefaultsWritesStationUnitsAndZeroForStepless)
{
    MvSdkStandIn::Device d = device("SN-A");
    d.analogGainMin = 0;
    d.analogGainMax = 128;  // step 2
    d.analogGain = 20;
    d.exposureUs = 33999;
    d.capability.sharpnessMax = 100;
    d.sharpness = 40;
    d.capability.contrastMax = 400;
    d.contrast = 100;
    d.capability.gammaMin = 0;
    d.capability.gammaMax = 100;  // narrower than 250
    d.gamma = 50;
    sdk.addDevice(d);
    MindCamera* cam = create(0);
    ASSERT_TRUE(cam->openCamera());
    SystemParams p{};
    // 77 marks entries that must stay untouched; only those of position 2 may change.
    for (int i = 0; i < 8; ++i) p.exposeTime[i] = p.adjustPlus[i] = p.sharp[i] = p.contrast[i] = p.gamma[i] = 77;
    p.speed = 2;
    cam->restoreDefaults(p, 2);
    // Whole milliseconds, cut and not rounded: 33999 / 1000 gives 33. Gain is 20 / 2 = 10 and
    // contrast 100 / 2 = 50. Gamma has 100 / 250, so step 0, and is stored as 0, since there is no
    // step to divide by.
    EXPECT_EQ(p.exposeTime[2], 33);
    EXPECT_EQ(p.adjustPlus[2], 10);
    EXPECT_EQ(p.sharp[2], 40);
    EXPECT_EQ(p.contrast[2], 50);
    EXPECT_EQ(p.gamma[2], 0);
    EXPECT_EQ(p.gamma[1], 77);
    EXPECT_EQ(p.exposeTime[3], 77);
    const auto calls = sdk.calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "loadParameter(0x000000FF)"), calls.end());
    EXPECT_EQ(calls.back(), "play");
    cam->releaseCamera();
}

TEST_F(MindCameraTest, FramesThroughTheGrabThreadInStationOrder)
{
    sdk.addDevice(device("SN-A"));
    MindCamera* cam = create(0);
    cam->setRgbaOutput(true);
    ASSERT_TRUE(cam->openCamera());
    ASSERT_TRUE(cam->startCapture());
    // 4 × 2 RGB8 as the library's processing gives it: red, green, blue per pixel.
    std::vector<uchar> rgb(4 * 2 * 3);
    // The bytes run from 1 to 24, all different, so any swapped channel or shifted pixel shows.
    // The first pixel 1, 2, 3 must arrive as 3, 2, 1, 0.
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = uchar(i + 1);
    sdk.pushFrame(0, rgb);
    // The filler is not 0, so the check on the fourth byte proves that the driver writes it.
    std::vector<uchar> out(4 * 2 * 4, 0xEE);
    ASSERT_TRUE(grabWithin(cam, out.data(), 3000));
    for (int p = 0; p < 8; ++p) {
        EXPECT_EQ(out[p * 4 + 0], rgb[p * 3 + 2]);  // blue first
        EXPECT_EQ(out[p * 4 + 1], rgb[p * 3 + 1]);
        EXPECT_EQ(out[p * 4 + 2], rgb[p * 3 + 0]);
        EXPECT_EQ(out[p * 4 + 3], 0);
    }
    int count = -1;
    EXPECT_TRUE(cam->framesSinceLastCall(count));
    EXPECT_EQ(count, 1);
    // Reading the count also resets it, so a second call without a new frame gives false and 0.
    EXPECT_FALSE(cam->framesSinceLastCall(count));
    EXPECT_EQ(count, 0);
    std::fill(out.begin(), out.end(), 0xEE);
    // A frame is handed out once. Without a new one the call returns false and leaves the buffer
    // alone.
    EXPECT_FALSE(cam->grabFrame(out.data()));
    EXPECT_EQ(out[0], 0xEE);
    cam->releaseCamera();
}

TEST_F(MindCameraTest, StopEndsTheGrabThreadAndRestartWaitsForIt)
{
    sdk.addDevice(device("SN-A"));
    MindCamera* cam = create(0);
    ASSERT_TRUE(cam->openCamera());
    ASSERT_TRUE(cam->startCapture());
    QThread::msleep(350);  // most likely past the thread's start-up pause, into its frame wait
    cam->stopCapture();
    // The stop alone ends the thread: neither its frame wait nor its pauses outlast it. The bound
    // only stands for "never"; a busy machine may take its time.
    ASSERT_TRUE(waitInSlices([&](int ms) { return cam->waitForGrabThread(ms); }, 10000)) << "the grab thread went on after the stop";
    // Restart while the old run is still finishing: the new run must really be there and deliver.
    ASSERT_TRUE(cam->startCapture());
    // Atomic because the hook sets it from the ending run while this thread polls it.
    std::atomic<bool> ending{false};
    // Holds the old run open for 100 ms, so that the startCapture below surely arrives before it
    // has finished.
    GrabThread::setRunEndingHook([&] {
        ending = true;
        QThread::msleep(100);
    });
    cam->stopCapture();
    while (!ending) QThread::msleep(1);
    ASSERT_TRUE(cam->startCapture());
    // The hook refers to the local `ending`, so it has to be removed before this test returns.
    GrabThread::setRunEndingHook({});
    EXPECT_TRUE(cam->grabThreadRunning());
    sdk.pushFrame(0, std::vector<uchar>(8, 42));
    std::vector<uchar> out(8, 0);
    ASSERT_TRUE(grabWithin(cam, out.data(), 3000));
    EXPECT_EQ(out[7], 42);
    cam->releaseCamera();
}

TEST_F(MindCameraTest, UnplugGoesOfflineAndReconnectFindsTheSerialAtANewIndex)
{
    sdk.addDevice(device("SN-A"));
    const int b = sdk.addDevice(device("SN-B"));
    MindCamera* cam = create(1);
    ASSERT_TRUE(cam->openCamera());
    ASSERT_TRUE(cam->startCapture());
    EXPECT_TRUE(cam->isOnline());
    sdk.setPresent(b, false);
    EXPECT_FALSE(cam->isOnline());
    cam->releaseCamera();
    EXPECT_FALSE(cam->reconnectCamera());
    // Back, plugged into the first port.
    sdk.moveDevice(b, 0);
    // `b` keeps naming SN-B after the move, although the camera now stands at position 0.
    sdk.setPresent(b, true);
    sdk.clearCalls();
    ASSERT_TRUE(cam->reconnectCamera());
    EXPECT_TRUE(cam->isOnline());
    // The reopening goes by serial, so the changed position does not matter.
    EXPECT_EQ(sdk.calls().at(1), "init(SN-B,-1,-1)");
    sdk.pushFrame(b, std::vector<uchar>(8, 9));
    std::vector<uchar> out(8, 0);
    // Frames arrive without another startCapture: reconnecting resumes the capture too.
    ASSERT_TRUE(grabWithin(cam, out.data(), 3000));
    EXPECT_EQ(out[0], 9);
    cam->releaseCamera();
}

TEST_F(MindCameraTest, SubnetFixWaitsOnlyWhenACameraMoved)
{
    sdk.addDevice(device("SN-A"));
    MindCamera prototype;
    int fixes = 0;
    // Reports one moved camera on the first call and none afterwards, so two enumerations must
    // leave a single wait in `settled`.
    setSubnetFixer([&] { return fixes++ == 0 ? 1 : 0; });
    EXPECT_EQ(prototype.enumerateDevices().size(), 1);
    EXPECT_EQ(prototype.enumerateDevices().size(), 1);
    EXPECT_EQ(settled, std::vector<int>{6000});
    EXPECT_EQ(prototype.deviceCount(), 1);
}

TEST_F(MindCameraTest, RegistryMakesMindCameras)
{
    sdk.addDevice(device("SN-A"));
    // The registry is shared by the whole process, so entries from earlier tests are cleared
    // before the device list is counted.
    resetCameraRegistry();
    registerMindCameraBackend();
    EnabledCameraTypes = kMindCameraBit;
    enumerateCameraDrivers();
    ASSERT_EQ(CameraDeviceList.size(), 1);
    std::unique_ptr<CameraInterface> cam(createCameraFromRecord(nullptr, CameraDeviceList[0]));
    ASSERT_NE(cam, nullptr);
    EXPECT_EQ(cam->pluginId(), QString("mindCamera_IID"));
    EXPECT_FALSE(cam->isThermal());
    resetCameraRegistry();
    // Puts an empty back-end in place of the registered one, so that it does not carry over into
    // later tests.
    setCameraBackend(kMindCameraBit, {});
}

}
