// Camera view: construction, camera control, watchdog, NG blink and resize.
#include "view/cammerwidget.h"
#include "app/stationport.h"

#include "app/systemparams.h"
#include "inspection/cammersingleton.h"
#include "inspection/detectionengine.h"
#include "platform/tavv.h"
#include "view/viewglobals.h"

#include <QDebug>
#include <QResizeEvent>
#include <QTimer>

#include <cstring>

namespace {
float ratio(float a, int b) { return b > 0 ? a / float(b) : 1.0f; }
} // namespace

// ---- 1. Construction ------------------------------------------------------------------------------

CammerWidget::CammerWidget(QWidget* parent, int index, const CameraDeviceRecord& record)
    : QWidget(parent), control(index), cameraIndex(index), pluginId(record.pluginId)
{
    std::memcpy(deviceName, record.name, sizeof(deviceName));
    deviceName[sizeof(deviceName) - 1] = '\0';
    data.cameraIndex = index;
    data.pluginId = pluginId;
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    hide();
    // The stored setting holds from the start, not only after the settings screen's next Confirm.
    frameChangeTrigger_ = systemParams && systemParams->frameChangeTrigger;

    if (control.create(this, record)) openCamera();
    // A camera that did not open leaves a bare view: no buffers, sets, engine or timers.
    setUpOpenedCamera();
}

bool CammerWidget::setUpOpenedCamera()
{
    if (control.opened && (imageWidth < 1 || imageHeight < 1)) {
        qWarning().noquote() << "camera" << cameraIndex << "reports no picture size:" << imageWidth << "x" << imageHeight;
        control.opened = false;
        frameBytes = 0;
    }
    if (!control.opened) return false;
    thermal_ = control.camera->isThermal();

    if (!buffers.allocate(data, imageWidth, imageHeight, colourMode != 0, passCount, templateMax)) {
        control.opened = false;
        frameBytes = 0;
        return false;
    }
    data.resultOk = 1;
    loadTemplates(data, buffers, cameraIndex);
    loadIgnoreMask();

    // The sets keep display coordinates of the full screen; the engine reads image pixels.
    data.viewScaleX = fullScaleX;
    data.viewScaleY = fullScaleY;
    data.cameraQuery = [this](const QJsonObject& request) {
        return QVariant(queryFuncNo(request.value(QStringLiteral("detect")).toInt(),
                                    request.value(QStringLiteral("funcNO")).toInt()));
    };
    data.repaint = [this] { update(); };
    roiSet = new CammerSingleton(cameraIndex);
    roiLoadFault = roiSet->load(&data, &damagedRois);
    editRoiSet = new CammerSingleton(cameraIndex);
    // The editor starts from the saved set, so that discarding edits puts back only what changed.
    copySavedToEdit();
    resetEditMasks();
    buildEditPanel();
    engine = new DetectionEngine(roiSet, &data);

    attachRoiSetToCamera();
    startCapture();

    alarmTimer = new QTimer(this);
    alarmTimer->setInterval(1000);
    connect(alarmTimer, &QTimer::timeout, this, &CammerWidget::TimerShowAlarm);
    if (!watchdogTimer) {
        watchdogTimer = new QTimer(this);
        connect(watchdogTimer, &QTimer::timeout, this, &CammerWidget::TimerFPS);
    }
    watchdogTimer->start(1000);
    return true;
}

void CammerWidget::awaitCamera()
{
    if (hasBuffers() || !control.camera) return;
    // Not alive until it is found: the run cycle keeps the clamp blocked and shows the camera as
    // lost meanwhile, and the watchdog looks for it every second, as for a camera lost later.
    awaitingCamera_ = true;
    control.cameraAlive = false;
    qCritical().noquote() << "camera" << cameraIndex + 1 << QString::fromLatin1(deviceName)
                          << "did not open at start: clamp blocked while it is looked for";
    if (!watchdogTimer) {
        watchdogTimer = new QTimer(this);
        connect(watchdogTimer, &QTimer::timeout, this, &CammerWidget::TimerFPS);
    }
    watchdogTimer->start(1000);
}

CammerWidget::~CammerWidget()
{
    // The station never destroys a view; the main window drops views whose camera did not open,
    // and tests make many.
    if (watchdogTimer) watchdogTimer->stop();
    if (alarmTimer) alarmTimer->stop();
    control.stopCapture();
    delete engine;
    delete roiSet;
    delete editRoiSet;
}

// ---- 2. Camera control -------------------------------------------------------------------------

void CammerWidget::openCamera()
{
    control.openCamera();
    if (control.opened) takeResolution();
}

void CammerWidget::takeResolution()
{
    imageWidth = control.imageWidth;
    imageHeight = control.imageHeight;
    pixelCount = imageWidth * imageHeight;
    frameBytes = pixelCount * (colourMode ? 4 : 1);
    fullScaleX = gShowW > 0 ? ratio(float(gShowW), imageWidth) : 1.0f;
    fullScaleY = gShowH > 0 ? ratio(float(gShowH), imageHeight) : 1.0f;
    viewScaleX = fullScaleX;
    viewScaleY = fullScaleY;
}

int CammerWidget::startCapture() { return control.startCapture(); }
void CammerWidget::stopCapture() { control.stopCapture(); }
void CammerWidget::restartCapture() { control.restartCapture(); }
void CammerWidget::setExposureTime() { control.setExposureTime(); }
void CammerWidget::setGain() { control.setGain(); }
void CammerWidget::setSharpness() { control.setSharpness(); }
void CammerWidget::setContrast() { control.setContrast(); }
void CammerWidget::setGamma() { control.setGamma(); }
void CammerWidget::setAutoWdr() { control.setAutoWdr(); }
void CammerWidget::whiteBalanceOnce() { control.whiteBalanceOnce(); }
void CammerWidget::setTriggerMode(bool hardware) { control.setTriggerMode(hardware); }

void CammerWidget::restoreDefaults()
{
    if (SystemParams* edit = stationPort().settingsEditCopy()) control.restoreDefaults(*edit);
}

void CammerWidget::attachRoiSetToCamera()
{
    if (hasBuffers()) control.attachRoiSet(roiSet);
}

int CammerWidget::queryFuncNo(int pass, int region) { return hasBuffers() ? control.queryFuncNo(pass, region) : 0; }

// ---- What the window asks of a view -------------------------------------------------------------

void CammerWidget::sendSetting(CameraSetting what)
{
    switch (what) {
    case CameraSetting::Exposure: setExposureTime(); break;
    case CameraSetting::Gain: setGain(); break;
    case CameraSetting::Sharpness: setSharpness(); break;
    case CameraSetting::Contrast: setContrast(); break;
    case CameraSetting::Gamma: setGamma(); break;
    case CameraSetting::AutoWdr: setAutoWdr(); break;
    case CameraSetting::TriggerOff: setTriggerMode(false); break;
    }
}

QJsonObject CammerWidget::setAutoExposure(bool on)
{
    if (!isOpened() || !camera()) return QJsonObject();
    return camera()->setAutoExposure(on);
}

void CammerWidget::relearn(int pass, PassStep step)
{
    if (!engine) return;
    switch (step) {
    case PassStep::ShapeModel: engine->buildShapeModel(pass); break;
    case PassStep::Reference: engine->initPassReference(pass); break;
    case PassStep::Templates: engine->trainTemplates(pass); break;
    }
}

void CammerWidget::storeEditedRoiSet()
{
    if (!roiSet || !editRoiSet) return;
    // Stored before it is used: a set PARAM.db did not keep leaves the one in use as stored, and
    // the operator is told as of every store that cannot be kept.
    const std::unique_ptr<CammerSingleton> next = setToSave(false);
    QString cause;
    if (!next || !next->save(&cause)) {
        stationPort().storeFault(QStringLiteral("PARAM.db"), cause.isEmpty() ? QStringLiteral("not saved") : cause);
        return;
    }
    stationPort().storeFault(QStringLiteral("PARAM.db"), QString());
    copyEditToSaved();
}

// ---- 5. Watchdog and NG blink -------------------------------------------------------------------

void CammerWidget::TimerFPS()
{
    if (awaitingCamera_) {
        if (!control.openAbsentCamera()) return;
        takeResolution();
        if (!setUpOpenedCamera()) {
            // Found, but no view can be made of it (no picture size, no memory): keep looking.
            control.cameraAlive = false;
            return;
        }
        awaitingCamera_ = false;
        qInfo().noquote() << "camera" << cameraIndex + 1 << QString::fromLatin1(deviceName) << "found:" << imageWidth << "x"
                          << imageHeight;
        stationPort().cameraFound(cameraIndex);
        update();
        return;
    }
    if (!hasBuffers()) return;
    if (control.watchdogTick() == CameraControl::Watchdog::WentOffline) update();
}

void CammerWidget::TimerShowAlarm()
{
    if (data.resultOk) {
        blinkOn = 0;
        if (alarmTimer) alarmTimer->stop();
    } else {
        blinkOn = blinkOn ? 0 : 1;
    }
    update();
}

// ---- Resize -------------------------------------------------------------------------------------

void CammerWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    updateScales();
}

void CammerWidget::updateScales()
{
    const float w = float(geometry().width()), h = float(geometry().height());
    screenFractionX = ratio(w, gShowW);
    screenFractionY = ratio(h, gShowH);
    viewScaleX = ratio(w, imageWidth);
    viewScaleY = ratio(h, imageHeight);
}
