#include "station/stationfill.h"

#include "app/languagetable.h"
#include "inspection/stationhooks.h"
#include "station/controlport.h"
#include "remote/kdz_netmn.h"
#include "settings/screens.h"
#include "station/indexbutton.h"
#include "station/mojuwizard.h"
#include "view/roiedit.h"
#include "station/runcycle.h"
#include "view/viewglobals.h"
#include "view/viewpaint.h"
#include "widgets/keypads.h"
#include "widgets/messageboxes.h"

#include <QPointer>
#include <QTimer>

void installStationHooks(MoJuWizard* window)
{
    QPointer<MoJuWizard> w(window);
    StationHooks& s = stationHooks();
    s.warnModal = [](const QString& text) {
        if (!warnBox) warnBox = new WarnBox(nullptr);
        warnBox->setText(text);
        warnBox->exec();
    };
    s.paramQuery = [w]() -> QSqlQuery* { return w ? &w->paramQuery : nullptr; };
    s.insertRecord = [w](const QString& text) {
        if (w) w->InsertRecord(text);
    };
    s.currentPass = [w] { return w ? w->runCycle().currentPass() : 0; };

    ViewHooks& v = viewHooks();
    v.settingsVisible = [w] { return w && w->wizardParaWidget && w->wizardParaWidget->isVisible(); };
    v.showCameraWait = [w](int camera) {
        if (w) w->showCameraWait(camera);
    };
    v.cameraFound = [w](int camera) {
        if (w) w->cameraFound(camera);
    };
    v.resultState = [w](int camera, int pass) {
        return w ? w->runCycle().resultState(camera, pass) : 0;
    };
    v.resultImageStamped = [w](int camera, int pass, int next) {
        if (w) w->runCycle().resultImageStamped(camera, pass, next);
    };
    v.safetyDoorPass = [w] { return w && w->runCycle().safetyDoorPass(); };
    v.paintState = [w](ViewPaintState& state) {
        if (w) w->fillPaintState(state);
    };
    v.reportAlarmPicture = [](const QJsonObject& info, const QString& path) {
        KDZ_NETMN::instance()->reportAlarmPicture(info, path);
    };

    // What a touch on a camera view asks of the window.
    RoiEditHooks& r = roiEditHooks();
    r.touched = [w] {
        if (!w || !w->indexButton) return;
        IndexButton* logo = w->indexButton;
        if (logo->hideTimer) logo->hideTimer->start(IndexButton::kHideMs);
        const RunCycle::ScreenMode mode = w->runCycle().screenMode();
        if (mode != RunCycle::ScreenMode::Live && mode != RunCycle::ScreenMode::ResultShown) return;
        const bool settingsShown = w->wizardParaWidget && w->wizardParaWidget->isVisible();
        if (logo->isHidden() && !settingsShown) {
            logo->show();
            if (numberKeypad) numberKeypad->hide();
        } else if (!logo->isHidden()) {
            logo->openMenu();
        }
    };
    r.selectView = [w](int camera) {
        if (!w) return;
        w->selectedView = camera;
        w->ChangeCammer();
    };
    r.pan = [w](double dx, double dy) {
        if (!w) return;
        w->panX += dx;
        w->panY += dy;
    };
}
