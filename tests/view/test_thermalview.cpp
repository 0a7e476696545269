// A camera position with a thermal camera: the view's camera control hands its ROI set to the
// camera and reads each temperature ROI's value back (what the temperature display shows).
#include "app/systemparams.h"
#include "camera/cameraregistry.h"
#include "camera/thermal/hkhotcamera.h"
#include "inspection/cammersingleton.h"
#include "view/cameracontrol.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(ThermalView, TemperatureRoisReadTheirRules)
{
    HcNetSdkStandIn sdk;
    HKHotCamera::forgetLibraryUsers();
    setHcNetSdk(&sdk);
    sdk.setLocalAddresses({"192.168.1.10"});
    HcNetSdkStandIn::Camera thermal;
    thermal.serial = "TH-1";
    thermal.temperatures[3] = {80.f, 20.f, 41.9f};   // pass 0, ROI 2
    thermal.temperatures[12] = {60.f, 30.f, 55.2f};  // pass 1, ROI 1
    sdk.addCamera("192.168.1.64", thermal);
    SystemParams params{};
    SystemParams* saved = systemParams;
    systemParams = &params;

    resetCameraRegistry();
    registerThermalCameraBackend();
    EnabledCameraTypes = kThermalCameraBit;
    enumerateCameraDrivers();
    ASSERT_EQ(CameraDeviceList.size(), 1);
    {
        CameraControl control(0);
        ASSERT_TRUE(control.create(nullptr, CameraDeviceList[0]));
        control.openCamera();
        std::unique_ptr<CammerSingleton> rois(new CammerSingleton(0));
        rois->roiCount[0] = 3;
        rois->function[0][2] = FuncTemperature;
        rois->shapeKind[0][2] = ShapeRect;
        rois->rects[0][2].imageRect = QRect(10, 10, 20, 20);
        rois->roiCount[1] = 2;
        rois->function[1][1] = FuncTemperature;
        rois->shapeKind[1][1] = ShapeRect;
        rois->rects[1][1].imageRect = QRect(30, 30, 20, 20);
        control.attachRoiSet(rois.get());
        EXPECT_EQ(control.queryFuncNo(0, 2), 4100);
        EXPECT_EQ(control.queryFuncNo(1, 1), 5500);
        EXPECT_EQ(control.queryFuncNo(0, 0), 0);
        const auto& preset = sdk.camera("192.168.1.64").records[3625];
        ASSERT_EQ(preset.size(), 8168u);
        EXPECT_EQ(preset[8 + 2 * 204 + 1], 3);   // the rule of pass 0, ROI 2
        EXPECT_EQ(preset[8 + 11 * 204 + 1], 12); // the rule of pass 1, ROI 1
    }
    resetCameraRegistry();
    setCameraBackend(kThermalCameraBit, {});
    systemParams = saved;
    setHcNetSdk(nullptr);
    HKHotCamera::forgetLibraryUsers();
}

}
