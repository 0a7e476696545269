#include "station/mojuwizard.h"

#include "app/systemutils.h"
#include "station/controlport.h"

#include <QTimer>

MoJuWizard* mainWindow = nullptr;
int cameraCount = 0;
int noCameraFound = 0;

MoJuWizard::MoJuWizard(QWidget* parent) : QWidget(parent)
{
    mainWindow = this;
    setObjectName(QStringLiteral("MoJuWizard"));
    setStyleSheet(QStringLiteral("#MoJuWizard { background-color: rgb(50, 50, 50); }"));
    setAttribute(Qt::WA_StyledBackground);

    controlPort = new ControlPort;

    // No camera drivers yet: the station runs as it does without a camera, on the simulated one.
    cameraCount = 1;
    noCameraFound = 1;

    logoutTimer = new QTimer(this);
    screenOffTimer = new QTimer(this);
    connect(screenOffTimer, &QTimer::timeout, this, &MoJuWizard::SlotScreenOff);
}

void MoJuWizard::Run() {}

void MoJuWizard::SlotScreenOff()
{
    screenOffTimer->stop();
    setBacklight(false);
}
