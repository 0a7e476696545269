// Main window, section 3: the run cycle. The tick re-arms itself; the cycle's input triggering,
// pass delays, result combination and run states join here with the run control.
#include "station/mojuwizard.h"

#include "station/reentryguard.h"
#include "view/cammerwidget.h"

#include <QTimer>

void MoJuWizard::Run()
{
    ReentryGuard guard(runActive_);
    if (!guard.entered()) return;
    ++runTicks;
    runTimer->start(100);
}

void MoJuWizard::resetAllCameras()
{
    for (CammerWidget* view : cammerViews)
        if (view) view->restartCapture();
}

// Not yet driven: the run control gives these their work.
void MoJuWizard::StartDetect() {}
void MoJuWizard::InCheck() {}
void MoJuWizard::TimerShow() {}
void MoJuWizard::OutTimerOutNG() {}
void MoJuWizard::OutTimerNotAllowClose() {}
void MoJuWizard::OutTimerReserveOutput() {}
void MoJuWizard::OutTimerNotAllowThimble() {}
void MoJuWizard::CheckTemp() {}
void MoJuWizard::SlotResetAlarm() {}
void MoJuWizard::SlotTimerDelayOutput3() {}
void MoJuWizard::TimerUp(int) {}
