#include "station/mojuwizard.h"

#include "app/systemparams.h"
#include "app/systemutils.h"
#include "platform/shellrunner.h"
#include "station/controlport.h"
#include "station/reentryguard.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QThread>
#include <QTimer>
#include <QtDebug>

MoJuWizard* mainWindow = nullptr;
int cameraCount = 0;
int noCameraFound = 0;

MoJuWizard::MoJuWizard(QWidget* parent) : QWidget(parent)
{
    mainWindow = this;
    setObjectName(QStringLiteral("MoJuWizard"));
    setStyleSheet(QStringLiteral("#MoJuWizard { background-color: rgb(50, 50, 50); }"));
    setAttribute(Qt::WA_StyledBackground);

    openDatabases();
    // The live record is loaded once; the editing copy starts from the defaults and is filled by
    // the settings screens.
    systemParams = new SystemParams;
    systemParams->loadAll(paramQuery, serialQuery, &sideSelect);
    systemParamsEdit = new SystemParams;

    controlPort = new ControlPort;
    // Queued: an output change made inside the run tick must not call the tick again from within.
    connect(controlPort, &ControlPort::sigIOChange, this, &MoJuWizard::Run, Qt::QueuedConnection);

    // No camera drivers yet: the station runs as it does without a camera, on the simulated one.
    cameraCount = 1;
    noCameraFound = 1;

    logoutTimer = new QTimer(this);
    screenOffTimer = new QTimer(this);
    connect(screenOffTimer, &QTimer::timeout, this, &MoJuWizard::SlotScreenOff);
}

void MoJuWizard::Run()
{
    ReentryGuard guard(runActive_);
    if (!guard.entered()) return;
    ++runTicks;
}

void MoJuWizard::SlotScreenOff()
{
    screenOffTimer->stop();
    setBacklight(false);
}
