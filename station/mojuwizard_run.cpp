// Main window, section 3: the run cycle. The cycle's logic lives in RunCycle; the window gives it
// its timers, the IO board, the camera views, the record and the agent, and forwards its slots.
#include "station/mojuwizard.h"
#include "view/roiedit.h"

#include "app/reentryguard.h"
#include "app/systemparams.h"
#include "camera/framearrival.h"
#include "remote/kdz_netmn.h"
#include "station/controlport.h"
#include "station/cycleclock.h"
#include "station/indexbutton.h"
#include "station/passhandon.h"
#include "station/passworkers.h"
#include "station/runcycle.h"
#include "stats/statisticsstore.h"
#include "settings/screens.h"
#include "view/cammerwidget.h"
#include "view/drawroiwidget.h"
#include "view/viewglobals.h"
#include "inspection/passresult.h"
#include "widgets/kitlook.h"
#include "widgets/messageboxes.h"

#include "app/systemutils.h"
#include "inspection/cammersingleton.h"
#include "inspection/detectionengine.h"
#include "station/indexbutton.h"
#include "view/failimagequeue.h"
#include "view/viewbuffers.h"
#include "widgets/valuewidgets.h"
#include "widgets/logindialogs.h"

#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QSaveFile>
#include <QDialog>
#include <QJsonObject>
#include <QTimer>

#include <atomic>
#include <cstring>

namespace {

// Kept while the station stands in an NG alarm stop, in the working directory.
constexpr char kAlarmStopFile[] = "ngstop.json";

class WindowCycleHost : public RunCycleHost {
public:
    explicit WindowCycleHost(MoJuWizard& w) : w_(w)
    {
        // A grab thread says a picture landed; while a pass waits for one, the window's thread is
        // woken once (not once per camera) to let the pass look.
        frameArrival::setListener([this] {
            if (!awaiting_.load() || woken_.exchange(true)) return;
            QMetaObject::invokeMethod(
                &w_,
                [this] {
                    woken_ = false;
                    w_.framesArrived();
                },
                Qt::QueuedConnection);
        });
    }
    ~WindowCycleHost() override { frameArrival::setListener({}); }

    qint64 nowMs() const override { return w_.cycleClock().nowMs(); }
    void startTimer(int t, int ms) override
    {
        if (QTimer* q = timerOf(t)) w_.cycleClock().start(q, ms);
    }
    void stopTimer(int t) override
    {
        if (QTimer* q = timerOf(t)) w_.cycleClock().stop(q);
    }
    bool timerActive(int t) const override
    {
        QTimer* q = timerOf(t);
        return q && w_.cycleClock().active(q);
    }
    void setOutput(int bit, bool on) override
    {
        if (ControlPort* io = w_.controlPort()) io->setOutput(bit, on);
    }
    void clearOutputs() override
    {
        if (ControlPort* io = w_.controlPort()) io->clearOutputs();
    }
    void applyOutputs() override
    {
        if (ControlPort* io = w_.controlPort()) io->applyOutputs();
    }
    bool readInputEdge(int i) override { return w_.controlPort() && w_.controlPort()->readInputEdge(i); }
    bool readDoorOpening() override { return w_.controlPort() && w_.controlPort()->readDoorOpening(); }
    void watchClampInputs(int inputs) override
    {
        if (ControlPort* io = w_.controlPort()) io->watchClampInputs(inputs);
    }
    qint64 inputEdgeMs() const override { return w_.controlPort() ? w_.controlPort()->inputChangeMs() : 0; }
    int readInput(int i) override { return w_.controlPort() ? w_.controlPort()->readBit(false, i) : 0; }
    bool inputsReported() const override { return w_.controlPort() && w_.controlPort()->inputsReported(); }
    int inputLasted(int i, int ms, qint64* leftMs) override
    {
        return w_.controlPort() ? w_.controlPort()->inputLasted(i, ms, leftMs) : 0;
    }
    void setLamp(int bit, bool on) override { setOutputBit(bit, on); }

    int cameraCount() const override { return qBound(0, w_.cameraCount, 8); }
    bool cameraAlive(int c) const override { return !w_.cammerViews[c] || w_.cammerViews[c]->control.cameraAlive; }
    bool grabFrame(int c) override { return w_.cammerViews[c] && w_.cammerViews[c]->grabFrame(); }
    qint64 grabbedCaptureMs(int c) const override
    {
        return w_.cammerViews[c] ? w_.cammerViews[c]->control.grabbedCaptureMs : 0;
    }
    void awaitFrames(bool on) override { awaiting_ = on; }
    bool frameChangeFlag(int c) const override
    {
        return c >= 0 && c < cameraCount() && w_.cammerViews[c] && w_.cammerViews[c]->frameChangeTrigger();
    }
    void whiteBalance() override
    {
        for (int c = 0; c < cameraCount(); ++c)
            if (w_.cammerViews[c]) w_.cammerViews[c]->whiteBalanceOnce();
    }
    void detectAll(int pass, CameraPass* out) override
    {
        // Each view owns its frames and its engine: the cameras of a pass run side by side and
        // are joined here, so the pass takes as long as its slowest camera. The GUI thread waits,
        // so nothing paints a view while its worker runs.
        const int n = cameraCount();
        const PassResult* results[8] = {};
        workers_.run(n, [this, pass, &results](int c) {
            if (CammerWidget* v = w_.cammerViews[c]) results[c] = &v->detectNewestFrame(pass);
        });
        const int link = KDZ_NETMN::instance() ? KDZ_NETMN::instance()->linkState() : 0;
        for (int c = 0; c < n; ++c) {
            CammerWidget* v = w_.cammerViews[c];
            out[c] = factsOf(v, results[c], pass);
            if (v) {
                if (results[c]) handOnPass(*results[c], link);
                v->update();
            }
        }
    }
    CameraPass detectCamera(int c, int pass) override
    {
        CammerWidget* v = c >= 0 && c < 8 ? w_.cammerViews[c] : nullptr;
        if (!v) return {};
        const CameraPass facts = factsOf(v, &v->detectNewestFrame(pass), pass);
        v->update();
        return facts;
    }
    void keepAlarmStop(bool on, int pass, int cameras) override
    {
        // All or nothing: a station killed while writing finds the old file or the new one.
        if (!on) {
            stopRoiCameras_ = 0;
            QFile::remove(QString::fromLatin1(kAlarmStopFile));
            return;
        }
        // The cameras that had ROIs in the stop, also those that had them before a restart.
        stopRoiCameras_ |= camerasWithRois();
        QSaveFile f(QString::fromLatin1(kAlarmStopFile));
        if (!f.open(QIODevice::WriteOnly)) return;
        f.write(QJsonDocument(QJsonObject{{QStringLiteral("pass"), pass},
                                          {QStringLiteral("cameras"), cameras},
                                          {QStringLiteral("rois"), stopRoiCameras_}})
                    .toJson(QJsonDocument::Compact));
        if (!f.commit()) qWarning() << "NG alarm stop could not be kept in" << kAlarmStopFile;
    }
    bool storedAlarmStop(int& pass, int& cameras) override
    {
        QFile f(QString::fromLatin1(kAlarmStopFile));
        if (!f.exists()) return false;
        // A file that cannot be read still says the station went down in an alarm stop, with ROIs
        // on every camera.
        pass = 1;
        cameras = 0xFF;
        stopRoiCameras_ = 0xFF;
        if (f.open(QIODevice::ReadOnly)) {
            const QJsonObject o = QJsonDocument::fromJson(f.read(4096)).object();
            if (o.contains(QStringLiteral("pass"))) pass = qBound(0, o.value(QStringLiteral("pass")).toInt(1), 7);
            if (o.contains(QStringLiteral("cameras"))) cameras = o.value(QStringLiteral("cameras")).toInt(0xFF) & 0xFF;
            if (o.contains(QStringLiteral("rois"))) stopRoiCameras_ = o.value(QStringLiteral("rois")).toInt(0xFF) & 0xFF;
        }
        if (cameras == 0) cameras = 0xFF;
        for (int c = 0; c < cameraCount(); ++c)
            if (withoutItsRois(c))
                qWarning() << "camera" << c + 1 << "has no ROI now, but had in the NG alarm stop: it cannot lift the stop";
        return true;
    }
    void storeTemplate(int c, int pass) override
    {
        CammerWidget* v = w_.cammerViews[c];
        if (!v) return;
        v->SaveReTrainImage(pass);
    }
    void reportTemplate(int c, int pass) override
    {
        CammerWidget* v = w_.cammerViews[c];
        if (v && KDZ_NETMN::instance())
            KDZ_NETMN::instance()->syncTemplateList(QJsonObject{{QStringLiteral("camera"), v->cameraIndex},
                                                                {QStringLiteral("detect"), pass}});
    }
    void saveFrame(int c, int pass) override
    {
        CammerWidget* v = w_.cammerViews[c];
        if (!v || !v->buffers.grabbed) return;
        const QString path = QStringLiteral("./originalimage/cammer%1%2/template%3.bmp")
                                 .arg(c + 1)
                                 .arg(pass + 1)
                                 .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss-zzz")));
        saveFrameImage(path, v->buffers.grabbed->data(), v->imageWidth, v->imageHeight, v->buffers.colour);
    }
    void keepNgFrame(int c, int pass) override
    {
        CammerWidget* v = w_.cammerViews[c];
        if (!v || pass < 0 || pass >= 8) return;
        uchar* slot = v->buffers.sourceFrames[pass][v->sourceFrameCount[pass] % 3].data();
        if (!slot || !v->buffers.grabbed) return;
        std::memcpy(slot, v->buffers.grabbed->data(), std::size_t(v->frameBytes));
        ++v->sourceFrameCount[pass];
    }
    void startNgBlink(int c) override
    {
        if (w_.cammerViews[c] && w_.cammerViews[c]->alarmTimer) w_.cammerViews[c]->alarmTimer->start(1000);
    }
    void wakeScreen() override
    {
        if (!w_.screenOff) return;
        setBacklight(true);
        if (systemParams && systemParams->alarmScreenSeconds > 0 && w_.screenOffTimer)
            w_.screenOffTimer->start(systemParams->alarmScreenSeconds * 1000);
    }
    void clearingAction(int c, int pass, int code) override
    {
        if (KDZ_NETMN::instance()) KDZ_NETMN::instance()->operationLogText(c, code);
        if (w_.cammerViews[c]) w_.cammerViews[c]->UpdateFailImage(pass, 0);
    }
    void redetectedImage(int c, int pass) override
    {
        CammerWidget* v = w_.cammerViews[c];
        if (!v) return;
        v->UpdateFailImage(pass, 0);
        v->SaveFailImage(pass, 1);
        v->UpdateFailImage(pass, 1);
    }
    void requestSave(int c, int pass, bool ng, bool ok) override
    {
        if (!w_.failImageQueue || !systemParams) return;
        const ImageLimits limits{systemParams->ngRecordCount, systemParams->okRecordCount};
        if (ng) w_.failImageQueue->markPending(c, pass, 0, limits);
        if (ok) w_.failImageQueue->markPending(c, pass, 1, limits);
    }
    bool openAreaPage() override
    {
        if (w_.CheckLogin() == 0) return false;
        w_.CheckArea();
        return true;
    }
    void alarmCleared() override
    {
        if (KDZ_NETMN::instance()) KDZ_NETMN::instance()->alarmState = 2;
        roiEditState().pageSource = -1;
        if (w_.drawRoiWidget) w_.drawRoiWidget->closeEditing();
    }
    void resetRun() override
    {
        for (CammerWidget* v : w_.cammerViews) {
            if (!v) continue;
            v->data.resultOk = 1;
            std::memset(v->data.roiOk, 1, sizeof v->data.roiOk);
            std::memset(v->data.alarmBoxes, 0, sizeof v->data.alarmBoxes);
        }
    }
    void countWrite() override { w_.CountWrite(); }
    void retrainTemplates(bool onlyPass1) override
    {
        for (CammerWidget* v : w_.cammerViews) {
            if (!v || !v->engine || !systemParams) continue;
            for (int p = 0; p < passCount && p < 8; ++p) {
                if ((onlyPass1 && p != 1) || !systemParams->passEnable[p]) continue;
                v->engine->buildShapeModel(p);
                v->engine->initPassReference(p);
                v->engine->trainTemplates(p);
            }
        }
    }
    void countResult(int c, int pass, bool ok) override
    {
        if (c < 0 || c >= 8) return;
        ++w_.productionCounters.totalCount[c];
        if (!ok) ++w_.productionCounters.ngCount[c];
        if (statisticsStore) statisticsStore->countResult(c, pass, ok);
        // Counted and not kept would be lost at a power cut.
        w_.CountWrite();
    }
    void cameraFinal(int c, int pass, bool ok) override
    {
        if (w_.cammerViews[c]) w_.cammerViews[c]->SaveFailImage(pass, ok ? 1 : 0);
    }
    bool roiPageRecheck() override
    {
        if (!w_.drawRoiWidget) return false;
        w_.drawRoiWidget->SlotReCheck();
        return true;
    }
    QString text(int row) const override { return kitText(row); }
    void insertRecord(const QString& t) override { w_.InsertRecord(t); }
    void reportDetectOnce(bool ok) override
    {
        if (KDZ_NETMN::instance()) KDZ_NETMN::instance()->reportDetectOnce(ok);
    }
    void reportAlarmStart(int pass) override
    {
        if (KDZ_NETMN::instance()) KDZ_NETMN::instance()->reportAlarmStart(pass);
    }
    void reportAlarmFinish() override
    {
        if (KDZ_NETMN::instance()) KDZ_NETMN::instance()->reportAlarmFinish();
    }
    void showWarning(int row, bool modal) override
    {
        if (!warnBox) return;
        warnBox->setText(kitText(row));
        if (modal) {
            warnBox->exec();
            return;
        }
        warnBox->show();
        // Shown again every tick while a camera is missing, and raised with it: the notices that
        // wait for the operator's Confirm must not end up beneath it.
        w_.raiseOwnNotices();
    }
    void hideWarning() override
    {
        if (warnBox) warnBox->hide();
    }
    void repaint() override { w_.update(); }
    void showAllViews() override
    {
        w_.selectedView = w_.cameraCount;
        w_.ChangeCammer();
        // The NG alarm stop: the page opens on the live pictures with the alarm decisions.
        if (w_.indexButton) w_.indexButton->hide();
        if (w_.drawRoiWidget) w_.drawRoiWidget->refresh(false);
    }

private:
    PassWorkers workers_;

    // Cameras that had at least one ROI when the NG alarm stop they are in was kept (0: no stop).
    int stopRoiCameras_ = 0;

    int camerasWithRois() const
    {
        int mask = 0;
        for (int c = 0; c < cameraCount(); ++c) {
            const CammerWidget* v = w_.cammerViews[c];
            for (int p = 0; v && v->roiSet && p < 8; ++p)
                if (v->roiSet->roiCount[p] > 0) mask |= 1 << c;
        }
        return mask;
    }
    // Camera c had ROIs in the NG alarm stop and has none now (its settings were put back from
    // the factory's): looking at nothing, it cannot tell the part is gone.
    bool withoutItsRois(int c) const { return (stopRoiCameras_ & ~camerasWithRois() & (1 << c)) != 0; }

    // What the camera's pass came to: whether the engine ran, its verdict, whether the camera is
    // there at all. The cycle decides what that means.
    CameraPass factsOf(const CammerWidget* v, const PassResult* r, int pass) const
    {
        CameraPass facts;
        // A camera whose ROI set could not be loaded has nothing to judge with: no ROI is no OK.
        facts.judged = v && r && r->pass >= 0 && v->roiLoadFault.isEmpty() && !withoutItsRois(v->cameraIndex);
        facts.engineOk = facts.judged && r->ok;
        facts.lost = !v || !v->isOpened() || !v->control.cameraAlive;
        facts.roiNg = facts.judged ? r->roiNg : 0;
        facts.ngOutputs = facts.judged ? ngOutputsOf(*v, r->pass, r->roiNg) : 0;
        facts.ngOutputsUnjudged = v ? ngOutputsOf(*v, pass, ~quint64(0)) : 0;
        // A pass without a single ROI marks no output: the part goes out through the first.
        if (facts.ngOutputsUnjudged == 0) facts.ngOutputsUnjudged = 1;
        return facts;
    }
    // The NG outputs configured for the ROIs the pass judged NG.
    static int ngOutputsOf(const CammerWidget& v, int pass, quint64 roiNg)
    {
        if (!v.roiSet || pass < 0 || pass >= 8) return 0;
        int mask = 0;
        const int rois = qBound(0, v.roiSet->roiCount[pass], 50);
        for (int r = 0; r < rois; ++r)
            if (roiNg & (quint64(1) << r)) {
                const int o = v.roiSet->ngOutput[r];
                if (o >= 0 && o < 4) mask |= 1 << o;
            }
        return mask;
    }
    std::atomic<bool> awaiting_{false};
    std::atomic<bool> woken_{false};

    QTimer* timerOf(int t) const
    {
        if (t >= CyclePass0) return t - CyclePass0 < 8 ? w_.passTimers[t - CyclePass0] : nullptr;
        if (t >= CycleDebounce0) return t - CycleDebounce0 < 8 ? w_.debounceTimers[t - CycleDebounce0] : nullptr;
        switch (t) {
        case CycleRunTimer: return w_.runTimer;
        case CycleTimeoutTimer: return w_.timer("InCheck");
        case CycleShowTimer: return w_.timer("TimerShow");
        case CycleNgPulse: return w_.timer("OutTimerOutNG");
        case CycleClampPulse: return w_.timer("OutTimerNotAllowClose");
        case CycleEjectorPulse: return w_.timer("OutTimerNotAllowThimble");
        case CycleDelayOutput4: return w_.timer("SlotTimerDelayOutput3");
        case CycleResetAlarm: return w_.timer("SlotResetAlarm");
        default: return nullptr;
        }
    }

    MoJuWizard& w_;
};

const SystemParams& liveParams()
{
    static const SystemParams zero{};
    return systemParams ? *systemParams : zero;
}

}  // namespace

CycleClock& MoJuWizard::cycleClock() const
{
    static CycleClock systemClock;
    return clock_ ? *clock_ : systemClock;
}

void MoJuWizard::setCycleClock(CycleClock* clock) { clock_ = clock; }

RunCycle& MoJuWizard::runCycle()
{
    if (!cycle_) {
        cycleHost_ = std::make_shared<WindowCycleHost>(*this);
        cycle_ = std::make_shared<RunCycle>(*cycleHost_, liveParams(), passCount);
    }
    return *cycle_;
}

void MoJuWizard::Run()
{
    {
        ReentryGuard guard(runActive_);
        if (!guard.entered()) return;
        ++runTicks;
        runCycle().run();
    }
    endLead();
}

void MoJuWizard::framesArrived()
{
    runCycle().framesArrived();
    endLead();
}

void MoJuWizard::endLead()
{
    if (runActive_) return;  // inside a tick: the outer one decides
    // A debounced input, a delay or the wait for fresh pictures still runs.
    for (QTimer* t : debounceTimers)
        if (t && cycleClock().active(t)) return;
    for (QTimer* t : passTimers)
        if (t && cycleClock().active(t)) return;
    windowLead().lower();
}

void MoJuWizard::TimerCheckInput(int input) { runCycle().latchInput(input); }

void MoJuWizard::resetAllCameras()
{
    for (CammerWidget* view : cammerViews)
        if (view) view->restartCapture();
}

void MoJuWizard::showCameraWait(int camera) { runCycle().cameraLost(camera); }

void MoJuWizard::cameraFound(int camera)
{
    if (camera < 0 || camera >= 8 || !cammerViews[camera]) return;
    CammerWidget* v = cammerViews[camera];
    if (failImageQueue && failImageQueue->passes(camera) == 0)
        failImageQueue->allocateCamera(camera, v->imageWidth, v->imageHeight, passCount);
    v->setResultQueue(failImageQueue);
    ChangeCammer();
    runCycle().cameraFound(camera);
}

void MoJuWizard::showStartStop(bool started)
{
    if (indexButton && indexButton->buttons[IndexButton::StartStop])
        indexButton->buttons[IndexButton::StartStop]->setText(kitText(started ? 127 : 136));
}

void MoJuWizard::StartDetect()
{
    runCycle().startDetect();
    showStartStop(true);
}

void MoJuWizard::startUpCycle()
{
    runCycle().startUp();
    showStartStop(true);
}

void MoJuWizard::StopDetect()
{
    runCycle().stopDetect();
    showStartStop(false);
}

void MoJuWizard::SetStopDetect() { runCycle().enterStopped(); }
void MoJuWizard::ResetRun() { runCycle().resetRun(); }
void MoJuWizard::InCheck() { runCycle().noInputTimedOut(); }
void MoJuWizard::TimerShow() { runCycle().resultShowEnded(); }
void MoJuWizard::OutTimerOutNG() { runCycle().ngPulseEnded(); }
void MoJuWizard::OutTimerNotAllowClose() { runCycle().clampPulseEnded(); }
void MoJuWizard::OutTimerReserveOutput() { runCycle().reserveOutputEnded(); }
void MoJuWizard::OutTimerNotAllowThimble() { runCycle().ejectorPulseEnded(); }
void MoJuWizard::SlotResetAlarm() { runCycle().alarmResetEnded(); }
void MoJuWizard::SlotTimerDelayOutput3() { runCycle().output4DelayEnded(); }
void MoJuWizard::TimerUp(int pass)
{
    runCycle().timerUp(pass);
    endLead();
}
void MoJuWizard::ReCheck() { runCycle().reCheck(); }
void MoJuWizard::BackTrain() { runCycle().resampleAreaPageClosed(); }

void MoJuWizard::SlotManualTrig(int pass)
{
    if ((wizardParaWidget && wizardParaWidget->isVisible()) || (drawRoiWidget && drawRoiWidget->isVisible())) return;
    runCycle().manualTrigger(pass);
}

namespace {
bool shown(const QWidget* w) { return w && w->isVisible(); }
}  // namespace

void MoJuWizard::SlotStartStop()
{
    if (shown(wizardParaWidget) || shown(drawRoiWidget)) return;
    if (runCycle().runState() == RunCycle::RunState::Stopped) {
        runCycle().operatorStart();
        showStartStop(true);
        InsertRecord(kitText(142));
        setOutputBit(4, true);
    } else {
        bool allowed;
        if (systemParams && systemParams->stopNeedsPassword && !systemParams->isPswUsed) {
            static PasswordDialog* dialog = nullptr;
            if (!dialog) dialog = new PasswordDialog(this);
            allowed = dialog->exec() == QDialog::Accepted && dialog->level() != 0;
        } else {
            allowed = CheckLogin() != 0;
        }
        if (!allowed || !chooseBox) return;
        chooseBox->setText(kitText(140));
        if (chooseBox->exec() != QDialog::Accepted || shown(wizardParaWidget) || shown(drawRoiWidget)) return;
        StopDetect();
        InsertRecord(kitText(141));
        setOutputBit(4, false);
    }
    update();
}

void MoJuWizard::SlotReTrain()
{
    if (shown(wizardParaWidget) || shown(drawRoiWidget) || shown(widgetChangeCamera) || shown(customIoNameWidget)) return;
    if (CheckLogin() == 0 || !chooseBox) return;
    chooseBox->setText(kitText(137));
    if (chooseBox->exec() != QDialog::Accepted || shown(wizardParaWidget) || shown(drawRoiWidget) ||
        runCycle().inAlarmStop())
        return;
    ResetRun();
    if (runCycle().runState() == RunCycle::RunState::Stopped) {
        setOutputBit(4, true);
        showStartStop(true);
    }
    // Re-sampling starts a stopped station detecting (RunCycle::resampleConfirmed).
    SlotReTrainConfirmed();
    for (int c = 0; c < cameraCount && c < 8; ++c) {
        CammerWidget* v = cammerViews[c];
        if (!v) continue;
        for (int p = 0; p < passCount && p < 8; ++p) {
            // Every pass's templates go, enabled or not: the new ones are taken from the next frames.
            const QDir dir(QStringLiteral("./cammer%1%2").arg(c + 1).arg(p + 1));
            for (const QString& f : dir.entryList({QStringLiteral("template*")}, QDir::Files)) QFile::remove(dir.filePath(f));
            if (uchar* mask = v->buffers.ignoreMasks[p].data()) std::memset(mask, 0, std::size_t(v->pixelCount));
            v->saveIgnoreMask(p);
        }
    }
    InsertRecord(kitText(139));
    // The serials again, in the order the camera order dialog holds.
    QVector<QByteArray> serials;
    for (int k = 0; k < cameraCount && k < 8; ++k) serials << (cammerViews[k] ? cammerViews[k]->serial() : QByteArray());
    static const int kAsShown[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    CammerWidget::saveSerialNumbers(cameraCount, serials, widgetChangeCamera ? widgetChangeCamera->order() : kAsShown);
    update();
}

void MoJuWizard::SlotReTrainConfirmed() { runCycle().resampleConfirmed(); }

void MoJuWizard::CheckNG() { runCycle().combine(); }

// No part of the station sets the temperature alarm yet: the poll has nothing to switch.
void MoJuWizard::CheckTemp() {}
