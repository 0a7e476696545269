#include "view/roipagehost.h"

#include "inspection/stationhooks.h"
#include "view/viewglobals.h"
#include "widgets/logindialogs.h"

#include <QDebug>

namespace {
bool inRange(int camera, int pass) { return camera >= 0 && camera < 8 && pass >= 0 && pass < 8; }
RoiPageHost* installed = nullptr;
} // namespace

int RoiPageHost::resultState(int camera, int pass) const
{
    return inRange(camera, pass) ? resultState_[camera][pass] : 0;
}

void RoiPageHost::setResultState(int camera, int pass, int state)
{
    if (inRange(camera, pass)) resultState_[camera][pass] = state;
}

void RoiPageHost::skipCamera(int camera, int pass)
{
    if (inRange(camera, pass)) skipped_[camera][pass] = true;
}

bool RoiPageHost::cameraSkipped(int camera, int pass) const { return inRange(camera, pass) && skipped_[camera][pass]; }

int RoiPageHost::cameraMask(int side) const { return side >= 0 && side < 8 ? cameraMask_[side] : 0; }

void RoiPageHost::setCameraMask(int side, int mask)
{
    if (side >= 0 && side < 8) cameraMask_[side] = mask;
}

void RoiPageHost::insertRecord(const QString& text)
{
    if (stationHooks().insertRecord) stationHooks().insertRecord(text);
}

QString RoiPageHost::recordFolder(int camera, int pass, int kind) const
{
    return QStringLiteral("./alarmimage//camera%1//detect%2//%3").arg(camera + 1).arg(pass + 1).arg(kind ? "OK" : "NG");
}

bool RoiPageHost::pagePasswordGranted()
{
    // Made on first use and kept, as the login box is.
    static PasswordDialog* dialog = nullptr;
    if (!dialog) dialog = new PasswordDialog(nullptr);
    return dialog->exec() == QDialog::Accepted && dialog->level() > 0;
}

RoiPageHost& roiPageHost()
{
    static RoiPageHost fallback;
    return installed ? *installed : fallback;
}

void installRoiPageHost(RoiPageHost* host) { installed = host; }
