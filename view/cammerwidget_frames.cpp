// Camera view: frame intake, the detection chain and the result images.
#include "view/cammerwidget.h"
#include "view/roiedit.h"
#include "app/stationport.h"

#include "app/systemparams.h"
#include "inspection/cammersingleton.h"
#include "inspection/detectionengine.h"
#include "inspection/imagehelpers.h"
#include "view/failimagequeue.h"
#include "view/resultimages.h"
#include "view/viewglobals.h"

#include <QDateTime>

#include <cstring>

bool CammerWidget::grabFrame()
{
    if (!hasBuffers()) return false;
    // By reference: the frame the last pass judged and the one on screen stay as they are.
    const bool grabbed = control.grabFrame(buffers.framePool, buffers.grabbed);
    if (grabbed) ++grabCount;
    displayStampMs = 0;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const bool pageShowsOther = roiEditState().pageSource != -1 && roiEditState().pageSource != 1;
    if (pageShowsOther || (systemParams && systemParams->frameChangeTrigger)) return grabbed;
    // Also after a failed grab: the display then shows the previous frame again.
    displayStampMs = now;
    if (buffers.shown != buffers.grabbed) {
        buffers.shown = buffers.grabbed;
        displayChanged();
    }
    update();
    return grabbed;
}

const PassResult& CammerWidget::detectNewestFrame(int pass)
{
    static const PassResult none;
    if (!hasBuffers() || !engine) return none;
    // The engine's input is taken before registration, so every step sees the same frame; it is
    // held, not copied, and no grab writes into a frame that is held.
    buffers.detect(data, buffers.grabbed);
    engine->alignFrame(pass);
    engine->locateTarget();
    return engine->detectPass(pass);
}

void CammerWidget::SaveFailImage(int pass, int ok)
{
    if (!hasBuffers() || pass < 0 || pass >= kViewPasses) return;
    const uchar* detect = buffers.detected->data();
    QImage image = resultCanvas(imageWidth, imageHeight);
    if (colourMode) std::memcpy(image.bits(), detect, std::size_t(frameBytes));
    else Gray2RGBA(const_cast<uchar*>(detect), reinterpret_cast<int*>(image.bits()), imageWidth, imageHeight);

    ResultImageInput in;
    in.data = &data;
    in.roiSet = roiSet;
    static const SystemParams defaults;
    in.params = systemParams ? systemParams : &defaults;
    in.pass = pass;
    in.ok = ok == 1;
    in.safetyDoor = stationPort().safetyDoorPass();
    in.fullScaleX = fullScaleX;
    in.fullScaleY = fullScaleY;
    const int firstNg = paintResultImage(image, in);
    if (!resultQueue_) return;
    if (firstNg > 0) resultQueue_->noteNgRoi(cameraIndex, pass, firstNg);
    resultQueue_->putImage(cameraIndex, pass, ok == 1 ? 1 : 0, image);
}

void CammerWidget::UpdateFailImage(int pass, int slot)
{
    if (!hasBuffers() || !resultQueue_) return;
    QImage image = resultCanvas(imageWidth, imageHeight);
    if (!resultQueue_->copyImage(cameraIndex, pass, slot, image)) return;
    const int state = int(stationPort().resultState(cameraIndex, pass));
    const int next = stampClearMethod(image, state);
    if (next != state) stationPort().resultImageStamped(cameraIndex, pass, ResultState(next));
    resultQueue_->putImage(cameraIndex, pass, slot, image);
}

void CammerWidget::SaveReTrainImage(int pass)
{
    uchar* templ = buffers.templateBuffer(pass, 0);
    if (!hasBuffers() || !templ) return;
    const std::size_t bytes = std::size_t(frameBytes);
    buffers.detect(data, buffers.grabbed);
    buffers.shown = buffers.detected;
    displayChanged();
    std::memcpy(templ, buffers.detected->data(), bytes);
    // The re-sampling removed the old template files before: the pass judges with the frame just
    // taken, and a file that could not be kept (the next start would not find it) is told.
    const QString path = viewFilePath(cameraIndex, pass, QStringLiteral("template0.bmp"));
    QString cause;
    saveFrameImage(path, templ, imageWidth, imageHeight, colourMode != 0, &cause);
    reportStoredPicture(path, cause);
}
