// Camera view: frame intake, the detection chain and the result images.
#include "view/cammerwidget.h"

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
    const bool grabbed = control.grabFrame(buffers.grabBuffer.data());
    if (grabbed) ++grabCount;
    displayStampMs = 0;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const bool pageShowsOther = roiPageSource != -1 && roiPageSource != 1;
    if (pageShowsOther || (systemParams && systemParams->frameChangeTrigger)) return grabbed;
    // Also after a failed grab: the display then shows the previous frame again.
    displayStampMs = now;
    std::memcpy(buffers.displayFrame.data(), buffers.grabBuffer.data(), std::size_t(frameBytes));
    displayChanged();
    update();
    return grabbed;
}

const PassResult& CammerWidget::detectNewestFrame(int pass)
{
    static const PassResult none;
    if (!hasBuffers() || !engine) return none;
    // The engine's input is taken before registration, so every step sees the same frame.
    std::memcpy(buffers.detectFrame.data(), buffers.grabBuffer.data(), std::size_t(frameBytes));
    engine->alignFrame(pass);
    engine->locateTarget();
    return engine->detectPass(pass);
}

void CammerWidget::SaveFailImage(int pass, int ok)
{
    if (!hasBuffers() || pass < 0 || pass >= kViewPasses) return;
    uchar* detect = buffers.detectFrame.data();
    if (colourMode) std::memcpy(buffers.displayRgb.data(), detect, std::size_t(frameBytes));
    else Gray2RGBA(detect, reinterpret_cast<int*>(buffers.displayRgb.data()), imageWidth, imageHeight);
    displayChanged();

    // displayRgb is scratch here: every paint of the view rebuilds it from displayFrame.
    ResultImageInput in;
    in.data = &data;
    in.roiSet = roiSet;
    static const SystemParams defaults;
    in.params = systemParams ? systemParams : &defaults;
    in.pass = pass;
    in.ok = ok == 1;
    in.safetyDoor = viewHooks().safetyDoorPass();
    in.fullScaleX = fullScaleX;
    in.fullScaleY = fullScaleY;
    const int firstNg = paintResultImage(buffers.displayImage, in);
    if (!failImageQueue) return;
    if (firstNg > 0) failImageQueue->noteNgRoi(cameraIndex, pass, firstNg);
    failImageQueue->putImage(cameraIndex, pass, ok == 1 ? 1 : 0, buffers.displayImage);
}

void CammerWidget::UpdateFailImage(int pass, int slot)
{
    if (!hasBuffers() || !failImageQueue) return;
    QImage image(imageWidth, imageHeight, QImage::Format_RGB32);
    if (!failImageQueue->copyImage(cameraIndex, pass, slot, image)) return;
    const int state = viewHooks().resultState(cameraIndex, pass);
    const int next = stampClearMethod(image, state);
    if (next != state) viewHooks().resultImageStamped(cameraIndex, pass, next);
    failImageQueue->putImage(cameraIndex, pass, slot, image);
}

void CammerWidget::SaveReTrainImage(int pass)
{
    uchar* templ = buffers.templateBuffer(pass, 0);
    if (!hasBuffers() || !templ) return;
    const std::size_t bytes = std::size_t(frameBytes);
    std::memcpy(buffers.detectFrame.data(), buffers.grabBuffer.data(), bytes);
    std::memcpy(buffers.displayFrame.data(), buffers.detectFrame.data(), bytes);
    displayChanged();
    std::memcpy(templ, buffers.detectFrame.data(), bytes);
    // A failed save is only logged: the template in memory already holds the frame.
    saveFrameImage(viewFilePath(cameraIndex, pass, QStringLiteral("template0.bmp")), templ, imageWidth, imageHeight,
                   colourMode != 0);
}
