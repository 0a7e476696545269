// The thermal back-end over the scriptable network and play libraries: scan and login, the
// configuration records byte for byte, the stream to frames, temperatures and thermometry rules.
#include "app/systemparams.h"
#include "camera/cameraregistry.h"
#include "camera/thermal/hkhotcamera.h"
#include "inspection/cammersingleton.h"
#include "tests/support/eventwait.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QJsonObject>
#include <QThread>

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

// Record fields sit at fixed byte offsets with no alignment promise, so the bytes are copied out
// instead of casting a pointer. There is no bounds check here: tests assert the record's size
// before they read from it.
float f32(const std::vector<uchar>& rec, size_t at)
{
    float v = 0;
    std::memcpy(&v, rec.data() + at, 4);
    return v;
}
int i32(const std::vector<uchar>& rec, size_t at)
{
    int v = 0;
    std::memcpy(&v, rec.data() + at, 4);
    return v;
}
// Two bytes are read unsigned and then widened, so a stored value above 32767 stays positive in
// the comparison.
int u16(const std::vector<uchar>& rec, size_t at)
{
    quint16 v = 0;
    std::memcpy(&v, rec.data() + at, 2);
    return v;
}

// Each test runs against its own scripted library and its own parameter block. Both are reached
// through globals, so SetUp installs them and TearDown puts the globals back; otherwise the next
// test would use objects that no longer exist.
class ThermalTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The user count is static and outlives a test. It is cleared before and after, so that a
        // test which stopped halfway cannot change when the next one initialises or cleans up the
        // library.
        HKHotCamera::forgetLibraryUsers();
        setHcNetSdk(&sdk);
        // The camera added below shares its third address byte, 7, with the second interface only,
        // so a scan must get past a failed login on the first.
        sdk.setLocalAddresses({"10.0.3.5", "192.168.7.20"});
        HcNetSdkStandIn::Camera cam;
        cam.serial = "DS-2TD2117-0123456789012345678901234567890123456789";  // longer than 48
        sdk.addCamera("192.168.7.64", cam);
        params = SystemParams{};
        saved = systemParams;
        systemParams = &params;
    }
    void TearDown() override
    {
        // The cameras go while the library they were opened on is still installed; the steps after
        // this take it away.
        cameras.clear();
        setHcNetSdk(nullptr);
        systemParams = saved;
        HKHotCamera::forgetLibraryUsers();
    }
    // Scans, creates a camera from the first record and opens it. Null means that nothing was
    // found or the open failed. The fixture keeps ownership, and a second call adds another camera
    // while the earlier ones stay alive until TearDown.
    HKHotCamera* openFirst(bool rgba = false)
    {
        HKHotCamera prototype;
        const auto records = prototype.enumerateDevices();
        if (records.isEmpty()) return nullptr;
        cameras.emplace_back(static_cast<HKHotCamera*>(prototype.createCamera(records[0])));
        HKHotCamera* cam = cameras.back().get();
        cam->setRgbaOutput(rgba);
        return cam->openCamera() ? cam : nullptr;
    }
    // Frames arrive asynchronously, so the grab is repeated until one succeeds or the time is up.
    // The buffer must fit the output mode chosen in openFirst: four bytes per pixel with rgba,
    // otherwise one.
    bool grabWithin(HKHotCamera* cam, uchar* dst, int ms)
    {
        return waitFor([&] { return cam->grabFrame(dst); }, ms);
    }

    HcNetSdkStandIn sdk;
    SystemParams params;
    SystemParams* saved = nullptr;
    std::vector<std::unique_ptr<HKHotCamera>> cameras;
};

TEST_F(ThermalTest, ScanTriesEachInterfacesFixedAddress)
{
    HKHotCamera prototype;
    const auto records = prototype.enumerateDevices();
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0].index, 0);
    EXPECT_EQ(records[0].pluginId, QString("HKHotCamera_IID"));
    EXPECT_STREQ(records[0].address, "192.168.7.64");
    EXPECT_EQ(std::strlen(records[0].name), 48u);  // 48 bytes of the serial
    const auto calls = sdk.calls();
    // The whole list is compared, so order and count matter too. Only the third byte of each local
    // address goes into the address tried: interface byte 3 gives a login that fails, byte 7 one
    // that succeeds and is logged out again at once.
    const std::vector<std::string> expected = {
        "init", "getLocalIp", "setValidIp(0,0)", "login(192.168.3.64:8000,admin,wxyz9062)", "setValidIp(1,0)",
        "login(192.168.7.64:8000,admin,wxyz9062)", "logout(0)", "setLogToFile(3,./sdkLog1,0)", "setLogPrint(1)"};
    EXPECT_EQ(calls, expected);
    EXPECT_EQ(prototype.deviceCount(), 1);
}

TEST_F(ThermalTest, NoCameraCleansUpOnlyWhenNobodyElseHoldsTheLibrary)
{
    // With only the interface whose third byte is 3, the one address tried has no camera behind
    // it. The scan must then give back its own hold on the library, which leaves the count at 0.
    sdk.setLocalAddresses({"10.0.3.5"});
    HKHotCamera prototype;
    EXPECT_TRUE(prototype.enumerateDevices().isEmpty());
    EXPECT_FALSE(sdk.initialised());
    EXPECT_EQ(HKHotCamera::libraryUsers(), 0);
}

TEST_F(ThermalTest, AFailedLoginLeavesOtherCamerasWorking)
{
    HKHotCamera* good = openFirst();
    ASSERT_NE(good, nullptr);
    sdk.camera("192.168.7.64").temperatures[1] = {40.f, 20.f, 30.5f};
    CameraDeviceRecord stray;
    stray.pluginId = kHKHotCameraId;
    stray.setAddress("192.168.9.64");
    HKHotCamera prototype;
    std::unique_ptr<CameraInterface> bad(prototype.createCamera(stray));
    // The failed open must release only its own hold. Were the library shut down here, the query
    // on the good camera below would fail; its average of 30.5 is cut to 30 and reads as 3000.
    EXPECT_FALSE(bad->openCamera());
    EXPECT_TRUE(sdk.initialised());
    EXPECT_EQ(good->queryTemperature(1), 3000);
}

TEST_F(ThermalTest, ResolutionCodes)
{
    const struct { int code, w, h; } cases[] = {{1, 352, 288}, {3, 704, 576}, {12, 384, 288}, {19, 1280, 720},
                                                 {76, 640, 512}, {300, 384, 288}, {5, 384, 288}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        // The code is set before the open, and each pass opens a new camera, so no size is carried
        // over from the row before. Codes 300 and 5 are expected to give the same 384 × 288 as
        // code 12.
        sdk.camera("192.168.7.64").resolutionCode = c.code;
        HKHotCamera* cam = openFirst();
        ASSERT_NE(cam, nullptr);
        int w = 0, h = 0;
        cam->getResolution(w, h);
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(h, c.h);
    }
}

TEST_F(ThermalTest, ConfigurationRecordsByteForByte)
{
    HKHotCamera* cam = openFirst();
    ASSERT_NE(cam, nullptr);
    auto& rec = sdk.camera("192.168.7.64").records;
    const auto& mode = rec[6766];
    ASSERT_EQ(mode.size(), 68u);
    EXPECT_EQ(i32(mode, 0), 68);
    EXPECT_EQ(mode[4], 1);
    const auto& basic = rec[3622];
    ASSERT_EQ(basic.size(), 136u);
    // Starting from zeros and comparing the full record also catches a byte written where none
    // belongs, which checks on single fields would miss.
    std::vector<uchar> expected(136, 0);
    expected[4] = expected[5] = expected[7] = 1;
    const float emissivityStep = 0.2f, reference = 26.0f;
    std::memcpy(&expected[12], &emissivityStep, 4);
    expected[16] = 2;
    expected[40] = 28;
    expected[49] = 1;
    expected[50] = 1;
    std::memcpy(&expected[52], &reference, 4);
    // Four separate bytes of 1, at 72 to 75, not one 32-bit integer of value 1.
    std::fill(expected.begin() + 72, expected.begin() + 76, 1);
    expected[84] = 0xFF;
    EXPECT_EQ(basic, expected);
    const auto& r3306 = rec[3306];
    ASSERT_EQ(r3306.size(), 76u);
    EXPECT_EQ(u16(r3306, 4), 2);

    // Both setters write the same record, so the 70 checked below also proves that setting the
    // sharpness kept the contrast set before it.
    cam->setContrast(70);
    cam->setSharpness(33);
    const auto& image = rec[3369];
    ASSERT_EQ(image.size(), 492u);
    EXPECT_EQ(image[5], 70);
    EXPECT_EQ(image[6], 33);
    EXPECT_EQ(image[11], 1);
}

TEST_F(ThermalTest, StreamBecomesFramesAndMismatchedFramesAreSkipped)
{
    HKHotCamera* cam = openFirst(true);
    ASSERT_NE(cam, nullptr);
    ASSERT_TRUE(cam->startCapture());
    EXPECT_TRUE(cam->grabThreadRunning());
    const int w = 384, h = 288;
    std::vector<uchar> yv12(w * h * 3 / 2, 128);
    std::fill(yv12.begin(), yv12.begin() + w * h, 16);
    // A frame of another size, longer than the decoded buffer, comes first and must be dropped.
    std::vector<uchar> big(1280 * 720 * 4 + 64, 200);
    sdk.stream(0, {big}, 1280, 720);
    std::vector<uchar> out(w * h * 4, 0xEE);
    // The wait gives the grab loop time to take the oversized frame. Without it the failed grab
    // below could simply mean that nothing had arrived yet.
    QThread::msleep(400);
    EXPECT_FALSE(cam->grabFrame(out.data()));
    sdk.stream(0, {yv12}, w, h);
    ASSERT_TRUE(grabWithin(cam, out.data(), 3000));
    // Neutral chroma of 128 adds nothing to any channel, so luma 16 comes out as 16, 16, 16 with a
    // fourth byte of 0.
    EXPECT_EQ(out[0], 16);
    EXPECT_EQ(out[1], 16);
    EXPECT_EQ(out[2], 16);
    EXPECT_EQ(out[3], 0);
    int count = 0;
    EXPECT_TRUE(cam->framesSinceLastCall(count));
    // Two frames were streamed but one is counted: the dropped one must not show up in the frame
    // rate.
    EXPECT_EQ(count, 1);
    const auto calls = sdk.calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "playOpenStream(0,40,46086480)"), calls.end());
    cam->stopCapture();
    // Restart at once: the grab loop must run again.
    ASSERT_TRUE(cam->startCapture());
    EXPECT_TRUE(cam->grabThreadRunning());
    cam->stopCapture();
    cam->closeCamera();
}

TEST_F(ThermalTest, TemperatureQueryIsTruncatedAverageTimesHundred)
{
    HKHotCamera* cam = openFirst();
    ASSERT_NE(cam, nullptr);
    // Rules are numbered from 1 with ten per pass: detect 1 and funcNO 3 give 1 × 10 + 3 + 1 = 14.
    // The average 36.7 is cut to 36 before the multiplication, hence 3600 and not 3670.
    sdk.camera("192.168.7.64").temperatures[14] = {50.f, 10.f, 36.7f};
    QVariant result = 0;
    QJsonObject request{{"detect", 1}, {"funcNO", 3}};
    cam->queryExtension(request, result, 0);
    EXPECT_EQ(result.toInt(), 3600);
    // The result still holds 3600 from the query before, so reading 0 proves that a missing rule
    // overwrites it.
    cam->queryExtension(QJsonObject{{"detect", 0}, {"funcNO", 5}}, result, 0);
    EXPECT_EQ(result.toInt(), 0);  // no such rule: 0
    QVariant untouched = 0;
    cam->queryExtension(request, untouched, 1);
    EXPECT_EQ(untouched.toInt(), 0);
}

TEST_F(ThermalTest, RulesFromARoiSet)
{
    HKHotCamera* cam = openFirst();
    ASSERT_NE(cam, nullptr);
    // The 3 given here selects the distance entry: the rule below must carry distance[3], which is
    // 7.
    std::unique_ptr<CammerSingleton> rois(new CammerSingleton(3));
    params.distance[3] = 7;
    params.distance[0] = 99;  // the back-end's own enumeration index: must not be used
    struct Roi {
        int pass, roi, function;
        QRect rect;
    };
    const Roi table[] = {
        {0, 0, FuncTemperature, QRect(QPoint(100, 50), QPoint(201, 151))},
        {0, 1, FuncDefect, QRect(QPoint(0, 0), QPoint(10, 10))},         // not function 9: no rule
        {1, 2, FuncTemperature, QRect(QPoint(38, 28), QPoint(76, 56))},
        {2, 0, FuncTemperature, QRect(QPoint(0, 0), QPoint(10, 10))},    // pass 2: no rule
        {0, 12, FuncTemperature, QRect(QPoint(0, 0), QPoint(10, 10))},   // ROI 12: no room, logged
    };
    for (const Roi& r : table) {
        // The count has to reach past the highest ROI used, so pass 0 ends up with 13 and ROI 12
        // is really visited, not merely left out of the loop.
        rois->roiCount[r.pass] = std::max(rois->roiCount[r.pass], r.roi + 1);
        rois->function[r.pass][r.roi] = r.function;
        rois->shapeKind[r.pass][r.roi] = ShapeRect;
        rois->rects[r.pass][r.roi].imageRect = r.rect;
        rois->paramA[r.pass][r.roi] = 0x1260;  // emissivity 0x60 = 96
        rois->paramC[r.pass][r.roi] = 0x0A00;  // bits 8-15: 10
    }
    cam->setExtension(QVariant::fromValue(rois.get()), 0);
    const auto& preset = sdk.camera("192.168.7.64").records[3625];
    ASSERT_EQ(preset.size(), 8168u);
    EXPECT_EQ(i32(preset, 0), 8168);
    EXPECT_EQ(preset[4], 1);
    // An 8-byte header is followed by 40 entries of 204 bytes, 8168 in all. The entry index is
    // pass × 10 + ROI, so pass 1, ROI 2 is entry 12 and carries rule number 13.
    auto entry = [&](int index) { return std::vector<uchar>(preset.begin() + 8 + index * 204, preset.begin() + 8 + (index + 1) * 204); };
    const auto e0 = entry(0);
    EXPECT_EQ(e0[0], 1);
    EXPECT_EQ(e0[1], 1);
    EXPECT_EQ(u16(e0, 2), 7);
    EXPECT_FLOAT_EQ(f32(e0, 4), 0.96f);
    EXPECT_EQ(e0[8], 2);
    EXPECT_EQ(e0[11], 1);
    EXPECT_FLOAT_EQ(f32(e0, 12), 10.f);
    EXPECT_STREQ(reinterpret_cast<const char*>(&e0[16]), "0");
    EXPECT_EQ(e0[111], 0);
    // A pass 0 rule is a single point at the centre of the rectangle, in whole pixels and then as
    // a fraction of the frame: (100 + 201) / 2 is cut to 150, and (50 + 151) / 2 to 100.
    EXPECT_FLOAT_EQ(f32(e0, 112), 150.f / 384);
    EXPECT_FLOAT_EQ(f32(e0, 116), 100.f / 288);
    EXPECT_EQ(entry(1), std::vector<uchar>(204, 0));
    const auto e12 = entry(12);
    EXPECT_EQ(e12[1], 13);
    EXPECT_EQ(e12[111], 1);
    EXPECT_STREQ(reinterpret_cast<const char*>(&e12[16]), "2");
    EXPECT_EQ(i32(e12, 120), 4);
    // A pass 1 rule is a box of four corners, clockwise from the top left. Right and bottom are
    // the last pixels inside, 76 and 56, not one past them. The remaining six of the ten point
    // slots stay zero.
    const float expectedPoints[8] = {38.f / 384, 28.f / 288, 76.f / 384, 28.f / 288, 76.f / 384, 56.f / 288, 38.f / 384, 56.f / 288};
    for (int k = 0; k < 8; ++k) EXPECT_FLOAT_EQ(f32(e12, 124 + k * 4), expectedPoints[k]) << k;
    for (int k = 8; k < 20; ++k) EXPECT_EQ(f32(e12, 124 + k * 4), 0.f);
    // ROI 12 of pass 0 would be rule 13 (entry 12): it must not overwrite pass 1's rule there.
    EXPECT_EQ(e12[111], 1);
    // Entries 2, 10 and 11 belong to ROIs below their pass's count that were never set up, and
    // entry 20 is where pass 2 would begin.
    for (int index : {2, 10, 11, 20, 39}) EXPECT_EQ(entry(index)[0], 0) << index;
}

TEST_F(ThermalTest, OnlineMissesAndReconnect)
{
    HKHotCamera* cam = openFirst();
    ASSERT_NE(cam, nullptr);
    EXPECT_FALSE(cam->reconnectCamera());  // no frame yet
    EXPECT_FALSE(cam->isOnline());
    ASSERT_TRUE(cam->startCapture());
    const int w = 384, h = 288;
    std::vector<uchar> grey(w * h * 3 / 2, 128);
    std::fill(grey.begin(), grey.begin() + w * h, 100);
    sdk.stream(0, {grey}, w, h);
    std::vector<uchar> out(w * h);
    ASSERT_TRUE(grabWithin(cam, out.data(), 3000));
    EXPECT_EQ(out[0], 100);
    EXPECT_TRUE(cam->reconnectCamera());
    // No frame is streamed between these calls, and each call itself counts as a miss: two are
    // tolerated and the third reports offline. An extra isOnline call anywhere here would shift
    // the result.
    EXPECT_TRUE(cam->isOnline());
    EXPECT_TRUE(cam->isOnline());
    EXPECT_FALSE(cam->isOnline());  // the third miss
    EXPECT_FALSE(cam->reconnectCamera());
    cam->stopCapture();
}

TEST_F(ThermalTest, RegistryMakesThermalCameras)
{
    resetCameraRegistry();
    registerThermalCameraBackend();
    EnabledCameraTypes = kThermalCameraBit;
    enumerateCameraDrivers();
    ASSERT_EQ(CameraDeviceList.size(), 1);
    std::unique_ptr<CameraInterface> cam(createCameraFromRecord(nullptr, CameraDeviceList[0]));
    ASSERT_NE(cam, nullptr);
    EXPECT_TRUE(cam->isThermal());
    resetCameraRegistry();
    // The registry is global, so the thermal back-end is taken out again for the tests that
    // follow.
    setCameraBackend(kThermalCameraBit, {});
}

}
