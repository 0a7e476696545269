#include "station/stationfill.h"

#include "inspection/stationhooks.h"
#include "remote/kdz_netmn.h"
#include "settings/screens.h"
#include "station/mojuwizard.h"
#include "station/runcycle.h"
#include "view/viewglobals.h"
#include "view/viewpaint.h"
#include "widgets/messageboxes.h"

#include <QPointer>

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
    s.currentPass = [w] { return w ? w->currentPass : 0; };

    ViewHooks& v = viewHooks();
    v.settingsVisible = [w] { return w && w->wizardParaWidget && w->wizardParaWidget->isVisible(); };
    v.resultState = [w](int camera, int pass) {
        return w && unsigned(camera) < 8u && unsigned(pass) < 8u ? w->runCycle().resultState[camera][pass] : 0;
    };
    v.setResultState = [w](int camera, int pass, int state) {
        if (w && unsigned(camera) < 8u && unsigned(pass) < 8u) w->runCycle().resultState[camera][pass] = state;
    };
    v.safetyDoorPass = [w] { return w && w->runCycle().safetyDoorPass; };
    v.paintState = [w](ViewPaintState& state) {
        if (w) w->fillPaintState(state);
    };
    v.reportAlarmPicture = [](const QJsonObject& info, const QString& path) {
        KDZ_NETMN::instance()->reportAlarmPicture(info, path);
    };
}
