/*
 * Connects the inspection and view code to the main window and the remote reporter by filling two
 * shared hook tables.
 */
#include "station/stationfill.h"

#include "inspection/stationhooks.h"
#include "remote/kdz_netmn.h"
#include "station/mojuwizard.h"
#include "view/viewglobals.h"
#include "view/viewpaint.h"
#include "widgets/messageboxes.h"

#include <QPointer>

void installStationHooks(MoJuWizard* window)
{
    // Captured by value, this becomes null once the window is destroyed: paramQuery then answers
    // null and paintState leaves the state untouched.
    QPointer<MoJuWizard> w(window);
    StationHooks& s = stationHooks();
    s.warnModal = [](const QString& text) {
        if (!warnBox) warnBox = new WarnBox(nullptr);
        warnBox->setText(text);
        warnBox->exec();
    };
    s.paramQuery = [w]() -> QSqlQuery* { return w ? &w->paramQuery : nullptr; };

    ViewHooks& v = viewHooks();
    v.paintState = [w](ViewPaintState& state) {
        if (w) w->fillPaintState(state);
    };
    v.reportAlarmPicture = [](const QJsonObject& info, const QString& path) {
        KDZ_NETMN::instance()->reportAlarmPicture(info, path);
    };
}
