// Main window, section 3: the run cycle. The cycle's logic lives in RunCycle; the window gives it
// its timers, the IO board, the camera views, the record and the agent, and forwards its slots.
#include "station/mojuwizard.h"

#include "app/systemparams.h"
#include "remote/kdz_netmn.h"
#include "station/controlport.h"
#include "station/indexbutton.h"
#include "station/passhandon.h"
#include "station/reentryguard.h"
#include "station/runcycle.h"
#include "stats/statisticsstore.h"
#include "settings/screens.h"
#include "view/cammerwidget.h"
#include "view/drawroiwidget.h"
#include "view/viewglobals.h"
#include "inspection/passresult.h"
#include "widgets/kitlook.h"
#include "widgets/messageboxes.h"

#include <QDateTime>
#include <QTimer>

#include <thread>
#include <vector>

namespace {

class WindowCycleHost : public RunCycleHost {
public:
    explicit WindowCycleHost(MoJuWizard& w) : w_(w) {}

    qint64 nowMs() const override { return QDateTime::currentMSecsSinceEpoch(); }
    void startTimer(int t, int ms) override
    {
        if (QTimer* q = timerOf(t)) q->start(ms);
    }
    void stopTimer(int t) override
    {
        if (QTimer* q = timerOf(t)) q->stop();
    }
    bool timerActive(int t) const override
    {
        QTimer* q = timerOf(t);
        return q && q->isActive();
    }
    void setOutput(int bit, bool on) override
    {
        if (controlPort) controlPort->setOutput(bit, on);
    }
    void clearOutputs() override
    {
        if (controlPort) controlPort->clearOutputs();
    }
    void applyOutputs() override
    {
        if (controlPort) controlPort->applyOutputs();
    }
    bool readInputEdge(int i) override { return controlPort && controlPort->readInputEdge(i); }
    int readInput(int i) override { return controlPort ? controlPort->readBit(false, i) : 0; }
    void setLamp(int bit, bool on) override { setOutputBit(bit, on); }

    int cameraCount() const override { return qBound(0, ::cameraCount, 8); }
    bool cameraAlive(int c) const override { return !w_.cammerViews[c] || w_.cammerViews[c]->control.cameraAlive; }
    bool grabFrame(int c) override { return w_.cammerViews[c] && w_.cammerViews[c]->grabFrame(); }
    void whiteBalance() override
    {
        for (int c = 0; c < cameraCount(); ++c)
            if (w_.cammerViews[c]) w_.cammerViews[c]->whiteBalanceOnce();
    }
    void detectAll(int pass, bool* ok) override
    {
        // Each view owns its frames and its engine: the cameras of a pass run side by side and
        // are joined here, so the pass takes as long as its slowest camera. The GUI thread waits,
        // so nothing paints a view while its worker runs.
        const int n = cameraCount();
        const PassResult* results[8] = {};
        std::vector<std::thread> workers;
        for (int c = 1; c < n; ++c)
            if (CammerWidget* v = w_.cammerViews[c])
                workers.emplace_back([v, pass, &results, c] { results[c] = &v->detectNewestFrame(pass); });
        if (n > 0 && w_.cammerViews[0]) results[0] = &w_.cammerViews[0]->detectNewestFrame(pass);
        for (std::thread& t : workers) t.join();
        const int link = KDZ_NETMN::instance() ? KDZ_NETMN::instance()->linkState() : 0;
        for (int c = 0; c < n; ++c) {
            CammerWidget* v = w_.cammerViews[c];
            ok[c] = !v || v->data.resultOk == 1;
            if (v) {
                if (results[c]) handOnPass(*results[c], link);
                v->update();
            }
        }
    }
    void storeTemplate(int c, int pass) override
    {
        if (w_.cammerViews[c]) w_.cammerViews[c]->SaveReTrainImage(pass);
    }
    void cameraFinal(int c, int pass, bool ok) override
    {
        if (w_.cammerViews[c]) w_.cammerViews[c]->SaveFailImage(pass, ok ? 1 : 0);
        if (systemParams && systemParams->statisticsEnabled && statisticsStore)
            statisticsStore->countResult(c, pass, ok);
    }
    void roiPageRecheck() override
    {
        if (w_.drawRoiWidget) w_.drawRoiWidget->SlotReCheck();
    }
    void alarmStopEnded() override
    {
        if (KDZ_NETMN::instance()) KDZ_NETMN::instance()->alarmState = 2;
        roiPageSource = -1;
        if (w_.drawRoiWidget) w_.drawRoiWidget->closeEditing();
    }
    void operatorAction(int c, int pass, int code) override
    {
        if (KDZ_NETMN::instance()) KDZ_NETMN::instance()->operationLogText(c, code);
        if (w_.cammerViews[c]) w_.cammerViews[c]->UpdateFailImage(pass, 0);
    }
    void recheckedOk(int c, int pass) override
    {
        if (CammerWidget* v = w_.cammerViews[c]) {
            v->UpdateFailImage(pass, 0);
            v->SaveFailImage(pass, 1);
            v->UpdateFailImage(pass, 1);
        }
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
        if (modal) warnBox->exec();
        else warnBox->show();
    }
    void hideWarning() override
    {
        if (warnBox) warnBox->hide();
    }
    void repaint() override { w_.update(); }
    void showAllViews() override
    {
        w_.selectedView = ::cameraCount;
        w_.ChangeCammer();
        // The NG alarm stop: the page opens on the live pictures with the alarm decisions.
        if (w_.indexButton) w_.indexButton->hide();
        if (w_.drawRoiWidget) w_.drawRoiWidget->refresh(false);
    }

private:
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

RunCycle& MoJuWizard::runCycle()
{
    if (!cycle_) {
        cycleHost_ = std::make_shared<WindowCycleHost>(*this);
        cycle_ = std::make_shared<RunCycle>(*cycleHost_, liveParams(), passCount);
        cycle_->lastCycleStart = lastCycleStart;
        for (int input = 0; input < 8; ++input) {
            // After the window's own latch: the cycle takes the input's level at the end of the
            // debounce time, so an input that fell again during it does not count.
            if (debounceTimers[input])
                connect(debounceTimers[input], &QTimer::timeout, this, [this, input] {
                    pendingInputs &= quint8(~(1u << input));
                    cycle_->latchInput(input);
                });
        }
    }
    return *cycle_;
}

void MoJuWizard::Run()
{
    ReentryGuard guard(runActive_);
    if (!guard.entered()) return;
    ++runTicks;
    RunCycle& c = runCycle();
    c.run();
    // The views paint the window's run state and screen mode: detecting, re-sampling or stopped,
    // live, result shown or NG alarm stop, as the cycle is (an open area page keeps its own mode).
    runState = c.runState;
    if (screenMode != 3) screenMode = c.screenMode;
    currentPass = c.currentPass;
    sideSelect = c.sideFlag;
    cycleTime = c.cycleTime;
    lastCycleStart = c.lastCycleStart;
    for (int cam = 0; cam < 8; ++cam)
        for (int p = 0; p < 8; ++p) resultState[cam][p] = c.resultState[cam][p];
}

void MoJuWizard::resetAllCameras()
{
    for (CammerWidget* view : cammerViews)
        if (view) view->restartCapture();
}

void MoJuWizard::StartDetect()
{
    runCycle().startDetect();
    for (CammerWidget* v : cammerViews)
        if (v) v->data.resultOk = 1;
}

void MoJuWizard::StopDetect() { runCycle().stopDetect(); }
void MoJuWizard::SetStopDetect() { runCycle().setStopDetect(); }
void MoJuWizard::InCheck() { runCycle().inCheck(); }
void MoJuWizard::TimerShow() { runCycle().timerShow(); }
void MoJuWizard::OutTimerOutNG() { runCycle().outTimerOutNg(); }
void MoJuWizard::OutTimerNotAllowClose() { runCycle().outTimerNotAllowClose(); }
void MoJuWizard::OutTimerReserveOutput() { runCycle().outTimerReserveOutput(); }
void MoJuWizard::OutTimerNotAllowThimble() { runCycle().outTimerNotAllowThimble(); }
void MoJuWizard::SlotResetAlarm() { runCycle().slotResetAlarm(); }
void MoJuWizard::SlotTimerDelayOutput3() { runCycle().slotTimerDelayOutput3(); }
void MoJuWizard::TimerUp(int pass) { runCycle().timerUp(pass); }
void MoJuWizard::ReCheck() { runCycle().reCheck(); }
void MoJuWizard::SlotManualTrig(int pass)
{
    if ((wizardParaWidget && wizardParaWidget->isVisible()) || (drawRoiWidget && drawRoiWidget->isVisible())) return;
    runCycle().manualTrigger(pass);
}
void MoJuWizard::SlotReTrainConfirmed() { runCycle().reTrain(); }

void MoJuWizard::CheckNG()
{
    bool ok[8];
    for (int c = 0; c < 8; ++c) ok[c] = !cammerViews[c] || cammerViews[c]->data.resultOk == 1;
    runCycle().checkNg(ok);
}

// No part of the station sets the temperature alarm yet: the poll has nothing to switch.
void MoJuWizard::CheckTemp() {}
