#include "station/mojuwizard.h"

#include "app/languagetable.h"
#include "app/stationstores.h"
#include "app/systemparams.h"
#include "app/systemutils.h"
#include "camera/camerainterface.h"
#include "inspection/stationhooks.h"
#include "platform/shellrunner.h"
#include "platform/tavv.h"
#include "station/controlport.h"
#include "station/mainwindowhooksfill.h"
#include "station/reentryguard.h"
#include "widgets/keypads.h"
#include "widgets/kithost.h"
#include "widgets/logindialogs.h"
#include "widgets/messageboxes.h"
#include "widgets/valuewidgets.h"

#include <QFile>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QSqlDatabase>
#include <QSqlError>
#include <QThread>
#include <QTimer>
#include <QtDebug>

MoJuWizard* mainWindow = nullptr;

MoJuWizard::MoJuWizard(QWidget* parent) : QWidget(parent)
{
    mainWindow = this;
    installMainWindowHooks();
    setObjectName(QStringLiteral("MoJuWizard"));
    setStyleSheet(QStringLiteral("#MoJuWizard { background-color: rgb(50, 50, 50); }"));
    setAttribute(Qt::WA_StyledBackground);

    // The station's screen has no window manager to honour a full-screen request: the window itself
    // takes the whole desktop.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) setGeometry(screen->geometry());

    openDatabases();
    // The ROI sets load and save through this window's parameter query.
    stationHooks().paramQuery = [window = QPointer<MoJuWizard>(this)]() -> QSqlQuery* {
        return window ? &window->paramQuery : nullptr;
    };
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
    firstCameraPluginId = QString::fromLatin1(kSimulateCameraId);

    createKit();
}

void MoJuWizard::createKit()
{
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        gShowW = screen->geometry().width();
        gShowH = screen->geometry().height();
    }
    // What the touch kit reads of the main window.
    KitHost& host = kitHost();
    host.mainWindow = this;
    host.screenOff = [this] { return screenOff; };
    host.screenOffTimer = screenOffTimer;

    // The shared boxes and keypads, all without parent and before any edit field sees an event.
    if (!warnBox) {
        warnBox = new WarnBox(nullptr);
        warnBox->confirmButton()->setText(LanguageTable[121 * 4 + languageIndex]);
    }
    if (!chooseBox) chooseBox = new ChooseBox(nullptr, 750, 370);
    ensureKeypads();
    if (!passwordBox) passwordBox = new PasswordBox(nullptr);
    host.loginBox = passwordBox;
}

namespace {

const char* const kParamConnection = "dbIn";
const char* const kRecordConnection = "dbRecord";
const char* const kSerialConnection = "dbT";

}  // namespace

void MoJuWizard::openDatabases()
{
    // A missing or damaged store is kept aside and put back before anything reads it; the operator
    // confirms the message, then the station restarts (app/stationstores.h).
    openStationStores(languageIndex, [](const QString& text) {
        if (!warnBox) warnBox = new WarnBox(nullptr);
        warnBox->setText(text);
        warnBox->exec();
    });
    paramQuery = QSqlQuery(QSqlDatabase::database(QString::fromLatin1(kParamConnection), false));
    serialQuery = QSqlQuery(QSqlDatabase::database(QString::fromLatin1(kSerialConnection), false));
}

void MoJuWizard::FLushAll()
{
    paramQuery.finish();
    serialQuery.finish();
    for (const char* name : {kParamConnection, kRecordConnection, kSerialConnection})
        QSqlDatabase::database(QString::fromLatin1(name), false).close();
    QThread::msleep(500);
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
