/*
 * Supplies the host's larger default answers and picks the host that replies: the installed one,
 * else a static default that keeps its own selected view.
 */
#include "view/roipagehost.h"

#include "inspection/stationhooks.h"
#include "view/viewglobals.h"
#include "widgets/logindialogs.h"

#include <QDebug>

namespace {
RoiPageHost* installed = nullptr;
} // namespace

void RoiPageHost::insertRecord(const QString& text)
{
    if (stationHooks().insertRecord) stationHooks().insertRecord(text);
}

QString RoiPageHost::recordFolder(int camera, int pass, int kind) const
{
    // Indices count from 0 and folders from 1: camera 0, pass 1, kind 0 gives camera1, detect2,
    // NG.
    return QStringLiteral("./alarmimage//camera%1//detect%2//%3").arg(camera + 1).arg(pass + 1).arg(kind ? "OK" : "NG");
}

bool RoiPageHost::pagePasswordGranted()
{
    // Made on first use and kept, as the login box is.
    static PasswordDialog* dialog = nullptr;
    if (!dialog) dialog = new PasswordDialog(nullptr);
    // Accepting the dialog is not enough: its level must also be above 0.
    return dialog->exec() == QDialog::Accepted && dialog->level() > 0;
}

RoiPageHost& roiPageHost()
{
    static RoiPageHost fallback;
    return installed ? *installed : fallback;
}

void installRoiPageHost(RoiPageHost* host) { installed = host; }
