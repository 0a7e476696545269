#include "view/cameracontrol.h"
#include "app/stationport.h"

#include "app/systemparams.h"
#include "camera/cameraregistry.h"
#include "inspection/cammersingleton.h"
#include "platform/stationclock.h"
#include "view/viewglobals.h"

#include <QDebug>
#include <QJsonObject>

CameraControl::CameraControl(int index) : cameraIndex(index) {}

CameraControl::~CameraControl() { delete camera; }

bool CameraControl::create(QObject* view, const CameraDeviceRecord& record)
{
    delete camera;
    camera = createCameraFromRecord(view, record);
    if (!camera) qWarning().noquote() << "camera" << cameraIndex << "no driver for plug-in" << record.pluginId;
    return camera != nullptr;
}

const SystemParams& CameraControl::params()
{
    static const SystemParams defaults;
    StationPort& station = stationPort();
    if (station.settingsVisible() && station.settingsEditCopy()) return *station.settingsEditCopy();
    return systemParams ? *systemParams : defaults;
}

void CameraControl::openCamera()
{
    if (!camera) return;
    camera->setRgbaOutput(colourMode != 0);
    opened = camera->openCamera();
    if (!opened) return;
    camera->getResolution(imageWidth, imageHeight);
    applySettings();
}

bool CameraControl::openAbsentCamera()
{
    if (!camera || opened) return opened;
    camera->setRgbaOutput(colourMode != 0);
    // Found again by its serial (the driver's own search), opened and capturing.
    if (!camera->reconnectCamera()) return false;
    opened = true;
    cameraAlive = true;
    camera->getResolution(imageWidth, imageHeight);
    applySettings();
    return true;
}

void CameraControl::applySettings()
{
    setTriggerMode(false);
    setGain();
    setExposureTime();
    setContrast();
    setSharpness();
    setGamma();
    setAutoWdr();
    whiteBalanceOnce();
}

int CameraControl::startCapture()
{
    if (!opened) return 0;
    camera->startCapture();
    return 1;
}

void CameraControl::stopCapture()
{
    if (opened) camera->stopCapture();
}

void CameraControl::restartCapture()
{
    if (!opened) return;
    camera->stopCapture();
    camera->setFrameSpeed(params().speed);
    camera->startCapture();
}

void CameraControl::setExposureTime()
{
    if (!opened) return;
    camera->setExposureTime(params().exposeTime[cameraIndex]);
    whiteBalanceOnce();
}

void CameraControl::setGain()
{
    if (!opened) return;
    camera->setGain(params().adjustPlus[cameraIndex]);
    whiteBalanceOnce();
}

void CameraControl::setSharpness()
{
    if (opened) camera->setSharpness(params().sharp[cameraIndex]);
}

void CameraControl::setContrast()
{
    if (opened) camera->setContrast(params().contrast[cameraIndex]);
}

void CameraControl::setGamma()
{
    if (opened) camera->setGamma(params().gamma[cameraIndex]);
}

void CameraControl::setAutoWdr()
{
    if (opened) camera->setAutoWdr(params().autoWdr != 0);
}

void CameraControl::whiteBalanceOnce()
{
    if (opened && colourMode) camera->whiteBalanceOnce();
}

void CameraControl::setTriggerMode(bool hardware)
{
    if (opened) camera->setTriggerMode(hardware);
}

void CameraControl::restoreDefaults(SystemParams& editing)
{
    if (opened) camera->restoreDefaults(editing, cameraIndex);
}

void CameraControl::attachRoiSet(CammerSingleton* roiSet)
{
    if (!opened) return;
    // The thermal back-end keeps the set to answer temperature queries per ROI.
    static const int type = qRegisterMetaType<CammerSingleton*>("CammerSingleton *");
    Q_UNUSED(type);
    camera->setExtension(QVariant::fromValue(roiSet), 0);
}

int CameraControl::queryFuncNo(int pass, int region)
{
    if (!opened) return 0;
    QJsonObject request{{QStringLiteral("detect"), pass}, {QStringLiteral("funcNO"), region}};
    QVariant result(0);
    camera->queryExtension(QVariant(request), result, 0);
    return result.toInt();
}

bool CameraControl::grabFrame(FramePool& pool, SharedFrame& out)
{
    if (!opened || !camera->grabSharedFrame(pool, out)) return false;
    grabbedCaptureMs = camera->grabbedCaptureMs();
    return true;
}

CameraControl::Watchdog CameraControl::watchdogTick()
{
    const qint64 now = stationClock::nowMs();
    // The timer's ticks are not always a second apart: one held up while the window's thread was
    // busy (the window being built, a camera command waiting for its answer) fires late, and the
    // next can follow within milliseconds. A camera delivering 20 pictures a second may have none
    // in so short a time; taken for lost, it was released and reconnected in the middle of a
    // start-up look. Only a full window of pictures is judged: a camera that really stopped is
    // still found at the next tick that closes one.
    if (cameraAlive && watchdogJudged && now - watchdogJudgedMs < kShortestJudgedMs) return Watchdog::TooSoon;
    watchdogJudged = true;
    watchdogJudgedMs = now;
    const bool framesCame = camera->framesSinceLastCall(fps);
    if (!cameraAlive) {
        cameraAlive = camera->reconnectCamera();
        if (cameraAlive) stationPort().cameraFound(cameraIndex);
        return Watchdog::ReconnectTried;
    }
    if (framesCame) return Watchdog::FramesCame;
    cameraAlive = camera->isOnline();
    if (cameraAlive) return Watchdog::StillOnline;
    stationPort().showCameraWait(cameraIndex);
    camera->releaseCamera();
    cameraAlive = camera->reconnectCamera();
    if (cameraAlive) stationPort().cameraFound(cameraIndex);
    return Watchdog::WentOffline;
}
