// Main window, section 1: construction. The constructor is the list of steps below; each step is a
// function of its own, and the order is the station's: databases before the parameters, the
// parameters before the cameras, the views before the screens that show them, the image writer
// after the views whose images it writes, and the run tick last.
#include "station/mojuwizard.h"
#include "station/passworkers.h"
#include "station/windowport.h"
#include "station/runcycle.h"
#include "app/stationport.h"

#include "app/languagetable.h"
#include "app/paramorigin.h"
#include "app/stationstores.h"
#include "app/storefiles.h"
#include "app/systemparams.h"
#include "camera/cameraregistry.h"
#include "inspection/stationhooks.h"
#include "platform/shellrunner.h"
#include "platform/tavv.h"
#include "remote/kdz_netmn.h"
#include "remote/updatepackage.h"
#include "settings/screens.h"
#include "station/controlport.h"
#include "station/indexbutton.h"
#include "station/iostatuswidget.h"
#include "station/stationfill.h"
#include "stats/statisticsstore.h"
#include "stats/statsclock.h"
#include "stats/temperaturechartdata.h"
#include "view/cammerwidget.h"
#include "view/viewpaint.h"
#include "view/drawroiwidget.h"
#include "view/failimagequeue.h"
#include "view/savefialimagethread.h"
#include "view/viewglobals.h"
#include "widgets/keypads.h"
#include "widgets/kithost.h"
#include "widgets/logindialogs.h"
#include "widgets/messageboxes.h"
#include "widgets/valuewidgets.h"

extern "C" {
#include <libavdevice/avdevice.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QSqlDatabase>
#include <QSqlError>
#include <QTimer>
#include <QtDebug>

MoJuWizard* mainWindow = nullptr;

namespace {

QString text(int row) { return LanguageTable[row * kLanguageCount + languageIndex]; }

constexpr int kRowSettingsUnreadable = 617;
constexpr int kRowRoiSetUnreadable = 618;
constexpr int kRowRoiRowDamaged = 671;
constexpr int kRowBoardNotDriven = 620;
constexpr int kRowNotThisMachines = 641;
constexpr int kRowCopyOlder = 642;

}  // namespace

MoJuWizard::MoJuWizard(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("MoJuWizard"));
    setStyleSheet(QStringLiteral("#MoJuWizard { background-color: rgb(50, 50, 50); }"));
    setAttribute(Qt::WA_StyledBackground);
    initFfmpeg();
    initScreen();
    runPendingUpdate();
    createEarlyTimers();
    openDatabases();
    loadParameters();
    takeStartOnlySettings();
    enumerateCameras();
    showInitializing();
    createKit();
    createControlPort();
    createViews();
    checkSerialNumbers();
    createChildScreens();
    createViewButtons();
    createImageFolders();
    createImageWriter();
    createRecordArchive();
    createStatistics();
    startRunning();
}

MoJuWizard::~MoJuWizard()
{
    if (saveFailImageThread) saveFailImageThread->stop();
    delete saveFailImageThread;
    saveFailImageThread = nullptr;
    for (CammerWidget* view : cammerViews)
        if (view) view->setResultQueue(nullptr);
    delete failImageQueue;
    failImageQueue = nullptr;
    if (warnBox && warnBox->parent() == this) warnBox = nullptr;
    if (chooseBox && chooseBox->parent() == this) chooseBox = nullptr;
    if (passwordBox && passwordBox->parent() == this) passwordBox = nullptr;
    if (mainWindow == this) mainWindow = nullptr;
    installStationPort(nullptr);
    windowLead().lower();
}

void MoJuWizard::initFfmpeg()
{
    // FFmpeg 5 registers its formats and filters by itself; the network and devices still need this.
    avformat_network_init();
    avdevice_register_all();
    av_log_set_level(AV_LOG_QUIET);
}

void MoJuWizard::initScreen()
{
    mainWindow = this;
    installStationHooks(this);
    port_ = makeWindowPort(*this);
    installStationPort(port_.get());
    setWindowFlags(Qt::CustomizeWindowHint);
    // The station's screen has no window manager to honour a full-screen request: the window itself
    // takes the whole desktop.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        gShowW = screen->geometry().width();
        gShowH = screen->geometry().height();
    }
    setFixedSize(gShowW, gShowH);
    move(0, 0);
}

void MoJuWizard::runPendingUpdate()
{
    // A package download or copy that a kill or a power loss cut short left its partial file in
    // the installation (the working directory), on the disk that holds the stores.
    updatepackage::removePartialPackages(QStringLiteral("."));
    if (!QFile::exists(QStringLiteral("update.sh"))) return;
    const QString param = QStringLiteral("PARAM.db");
    auto fileState = [&] {
        const QFileInfo info(param);
        return QStringLiteral("%1 %2 %3").arg(info.size()).arg(info.lastModified().toMSecsSinceEpoch()).arg(storeChangeCount(param));
    };
    const QString before = fileState();
    ShellRunner& shell = ShellRunner::instance();
    shell.run(QStringLiteral("./update.sh"));
    shell.run(QStringLiteral("sync"));
    shell.run(QStringLiteral("rm -f update.sh"));
    // An update that brought a PARAM.db of its own: the last good copy follows it, so that it is
    // never older than the file it stands in for.
    if (fileState() != before && storeDamage(param, QStringLiteral("sysparam")).isEmpty() &&
        !copyStoreAtomically(param, lastGoodName(param)))
        QFile::remove(lastGoodName(param));
}

void MoJuWizard::createEarlyTimers()
{
    EnabledCameraTypes = 0xBC;
    makeTimers();
}

void MoJuWizard::openDatabases()
{
    if (!warnBox) warnBox = new WarnBox(nullptr);
    // A missing or damaged store is kept aside and put back before anything reads it; the operator
    // confirms the message, then the station restarts (app/stationstores.h).
    if (!openStationStores(languageIndex, [](const QString& message) {
            warnBox->setText(message);
            warnBox->exec();
        }))
        qCritical() << "station: a store could not be opened or put back";
    paramQuery = QSqlQuery(QSqlDatabase::database(QStringLiteral("dbIn"), false));
    serialQuery = QSqlQuery(QSqlDatabase::database(QStringLiteral("dbT"), false));
}

void MoJuWizard::loadParameters()
{
    // The live record is loaded once; the editing copy starts from the defaults and is filled by
    // the settings screens.
    systemParams = new SystemParams;
    int side = 1;
    SystemParams::LoadReport report;
    const QString param = QStringLiteral("PARAM.db");
    // A row PARAM.db lacks is what this machine had there, as its last good copy tells when that
    // is as new as the file; the factory's value may be the opposite.
    const QHash<QString, QString> copyRows =
        lastGoodCopyStale(param).isEmpty() ? storedRows(lastGoodName(param), kStoreBusyTimeoutMs) : QHash<QString, QString>();
    const QString fault = systemParams->loadAll(paramQuery, serialQuery, &side, &report, &copyRows);
    // The copy stays what this machine last ran with until a start has read PARAM.db whole.
    if (!report.takenFromCopy.isEmpty()) copyKeptAtStart_ = false;
    if (report.boardDefaulted)
        markNotThisMachines(param, QStringLiteral("%1 lacked the rows %2 of the IO board's polarities, and no good copy held them")
                                       .arg(param, report.defaulted.join(QStringLiteral(", "))));
    bool toldBoardNotDriven = false;
    if (!report.settingsRead) {
        // The notices speak the station's language, also when no settings can be read for the
        // machine: the language as the file (or else its copy) lies is good enough for texts.
        for (const QString& file : {param, lastGoodName(param)})
            if (const int language = storedLanguage(file); language >= 0) {
                languageIndex = language;
                break;
            }
        toldBoardNotDriven = takeLastGoodSettings(&side, report.boardRead);
    }
    // Settings the station could not read whole are no settings of this machine: it shows the
    // fault (in the language the copy gave, if any) and never frees the clamp for this run.
    // (Said once: the board's notice says the file cannot be read already.)
    if (!fault.isEmpty())
        addStartFault(text(kRowSettingsUnreadable), QStringLiteral("settings: ") + fault, !toldBoardNotDriven);
    // The factory's settings, or polarities made up: the board is not driven until the operator
    // has vouched for the IO page or restored a group of his own.
    const QString notMine = notThisMachines(param);
    if (!notMine.isEmpty()) {
        refuseToDriveBoard(notMine);
        addStartFault(text(kRowNotThisMachines), QStringLiteral("settings: ") + notMine);
    }
    // The cycle reads the live settings from here on.
    runCycle().chooseSide(side);
}

bool MoJuWizard::takeLastGoodSettings(int* side, bool boardRead)
{
    // Run on defaults, "clamp blocked" may reach a machine whose outputs are inverted as "allowed",
    // and an alarm stop taken up again be lifted by ROI sets that hold nothing. The last good copy
    // is what this machine last ran with, when nothing changed PARAM.db since it was made: its
    // polarities drive the board and its ROI sets judge the mould (the clamp stays held all the
    // same). Without one the board is not driven at all.
    const QString param = QStringLiteral("PARAM.db");
    const QString copy = lastGoodName(param);
    const QString stale = lastGoodCopyStale(param);
    QString why = stale;
    if (why.isEmpty()) {
        auto store = std::make_unique<StoreConnection>(readOnlyStoreUri(copy));
        QSqlDatabase db = store->db();
        if (db.open()) {
            QSqlQuery query(db);
            SystemParams fromCopy;
            int copySide = *side;
            SystemParams::LoadReport copyReport;
            // Its language stays even when its polarities do not count: it is this station's.
            fromCopy.loadAll(query, serialQuery, &copySide, &copyReport);
            query.finish();
            if (copyReport.settingsRead && !copyReport.boardDefaulted) {
                *systemParams = fromCopy;
                *side = copySide;
                lastGoodStore_ = std::move(store);
                qWarning().noquote() << "settings: running on the last good copy" << copy;
                return false;
            }
            why = copy + QStringLiteral(" cannot be read either");
        } else {
            why = copy + QStringLiteral(": ") + db.lastError().text();
        }
    }
    // The rows that say what each output's level means were read: the board is driven by them.
    if (boardRead) {
        qWarning().noquote() << "settings: no good copy (" + why + "); the board's own rows were read";
        return false;
    }
    refuseToDriveBoard(QStringLiteral("the settings cannot be read, nor their last good copy (%1)").arg(why));
    // A copy that is there but older than the file says so: the operator may think it was used.
    addStartFault(text(stale.isEmpty() || !QFileInfo::exists(copy) ? kRowBoardNotDriven : kRowCopyOlder),
                  QStringLiteral("IO board not driven: ") + why);
    return true;
}

void MoJuWizard::takeStartOnlySettings()
{
    const SystemParams& p = *systemParams;
    statisticsAtStart = p.statisticsEnabled != 0;
    templateMax = p.templateCount < 1 ? 1 : p.templateCount > 100 ? 100 : p.templateCount;
    greyChannelMode = p.grayChannel;
    colourMode = p.colourCamera;
}

namespace {

// The serial saved for camera position `slot`, or empty when none is (a valid one has 9..99 characters).
QByteArray savedSerial(int slot)
{
    const QByteArray s(cameraSerialNumbers[slot], int(strnlen(cameraSerialNumbers[slot], sizeof cameraSerialNumbers[slot])));
    return s.size() >= 9 && s.size() <= 99 ? s : QByteArray();
}

bool isSavedSerial(const char* name, std::size_t size)
{
    const QByteArray n(name, int(strnlen(name, size)));
    for (int slot = 0; slot < 8; ++slot)
        if (!n.isEmpty() && savedSerial(slot) == n) return true;
    return false;
}

}  // namespace

void MoJuWizard::enumerateCameras()
{
    useSavedSerialsForCameraOrder();
    enumerateCameraDrivers();
    keepPlacesOfAbsentCameras();
}

void MoJuWizard::keepPlacesOfAbsentCameras()
{
    // A camera that is off at start keeps its position by its saved serial, so that its view
    // waits for it (and blocks the clamp meanwhile) instead of the station running without it.
    // Its driver is of the kind the station found, else the network camera's.
    foundCameraCount = CameraDeviceList.size();
    QString plugin = CameraDeviceList.isEmpty() ? QString::fromLatin1(kTavCameraId) : CameraDeviceList.first().pluginId;
    if (!CameraDriverPrototypes.contains(plugin)) return;
    for (int slot = 0; slot < 8; ++slot) {
        const QByteArray serial = savedSerial(slot);
        if (serial.isEmpty()) continue;
        bool found = false;
        for (const CameraDeviceRecord& r : qAsConst(CameraDeviceList))
            found = found || QByteArray(r.name, int(strnlen(r.name, sizeof r.name))) == serial;
        if (found) continue;
        CameraDeviceRecord absent;
        absent.index = -1;
        absent.pluginId = plugin;
        absent.setName(serial);
        CameraDeviceList.insert(std::min(slot, int(CameraDeviceList.size())), absent);
        qCritical().noquote() << "station: camera" << slot + 1 << serial << "not found at start";
    }
}

void MoJuWizard::showInitializing()
{
    if (gImageW > 0 && gImageH > 0) {
        scaleX = float(gShowW) / float(gImageW);
        scaleY = float(gShowH) / float(gImageH);
    }
    warnBox->confirmButton()->setText(text(121));
    warnBox->setText(text(133));
    warnBox->show();
}

void MoJuWizard::createKit()
{
    // The shared boxes and keypads, all without parent and before any edit field sees an event;
    // a keypad destroyed once is made again (ensureKeypads).
    if (!chooseBox) chooseBox = new ChooseBox(nullptr, 750, 370);
    ensureKeypads();
}

void MoJuWizard::createControlPort()
{
    controlPort_ = new ControlPort(this);
    // The clamp stays blocked until a cycle's result allows it.
    controlPort_->setOutput(0, true);
    controlPort_->applyOutputs();
}

void MoJuWizard::addStartFault(const QString& shown, const QString& cause, bool tell)
{
    qCritical().noquote() << "station: the clamp stays blocked:" << cause;
    if (tell && !startFaults.contains(shown)) startFaults << shown;
    startFaultCauses << cause;
}

// A notice in a box of its own, over every screen: the run cycle's warnings come and go in the
// shared box, this one stays until the operator confirms it. A window of its own, as the shared
// box is: a box inside the main window would lie under every screen opened over the window.
void MoJuWizard::showOwnNotice(WarnBox*& box, const QString& message)
{
    if (!box) {
        box = new WarnBox(this);
        box->setWindowFlags(box->windowFlags() | Qt::Window | Qt::WindowStaysOnTopHint);
    }
    box->confirmButton()->setText(text(121));
    box->setText(message);
    box->show();
    box->raise();
}

void MoJuWizard::showStartFaults()
{
    if (startFaults.isEmpty()) return;
    showOwnNotice(startFaultBox, startFaults.join(QStringLiteral("\r\n")));
}

void MoJuWizard::showBoardLost()
{
    constexpr int kRowIoLost = 40;  // "IO initialization failed!"
    showOwnNotice(boardLostBox, text(kRowIoLost));
}

void MoJuWizard::raiseOwnNotices()
{
    for (WarnBox* box : {startFaultBox, boardLostBox, storeFaultBox})
        if (box && box->isVisible()) box->raise();
}

int MoJuWizard::createViewsFrom(int maxRecords)
{
    cameraCount = 0;
    const int records = std::min(maxRecords, int(CameraDeviceList.size()));
    for (int i = 0; i < records && cameraCount < 8; ++i) {
        // A camera that does not open leaves no gap: the next one that opens takes its place.
        const CameraDeviceRecord& record = CameraDeviceList.at(i);
        auto* view = new CammerWidget(this, cameraCount, record);
        if (!view->isOpened() && !usingSimulatedCamera && isSavedSerial(record.name, sizeof record.name) && view->camera()) {
            // A camera this station had keeps its place: the view waits for it.
            view->awaitCamera();
        } else if (!view->isOpened()) {
            delete view;
            continue;
        }
        cammerViews[cameraCount] = view;
        ++cameraCount;
    }
    return cameraCount;
}

void MoJuWizard::createViews()
{
    for (CammerWidget*& view : cammerViews) view = nullptr;
    // The ROI sets come from where the settings came from; every later save goes to PARAM.db.
    const QSqlQuery store = paramQuery;
    if (lastGoodStore_) paramQuery = QSqlQuery(lastGoodStore_->db());
    if (createViewsFrom(8) == 0) {
        useSimulatedCameras();
        usingSimulatedCamera = true;
        createViewsFrom(8);
    }
    if (lastGoodStore_) {
        paramQuery = store;
        lastGoodStore_.reset();
    }
    // ROI sets that could not be read from a store that gave no settings either: the operator
    // was told of the store; a notice per camera would only push it off the screen.
    const bool storeTold = !startFaults.isEmpty();
    bool roiRowsDamaged = false;
    for (int c = 0; c < 8; ++c) {
        const CammerWidget* view = cammerViews[c];
        if (view && !view->roiLoadFault.isEmpty())
            addStartFault(text(kRowRoiSetUnreadable).arg(c + 1),
                          QStringLiteral("ROI set of camera %1 (table cammer%2): %3").arg(c + 1).arg(c).arg(view->roiLoadFault), !storeTold);
        // A damaged area is named to the operator: its passes fail, and without a word the
        // station started into an alarm stop nobody could explain. Only shown: those passes keep
        // the clamp blocked themselves until the area is drawn again.
        if (view)
            for (const RoiRowFault& f : view->damagedRois) {
                const QString shown = text(kRowRoiRowDamaged).arg(c + 1).arg(passName(f.pass, systemParams)).arg(f.roi + 1);
                qCritical().noquote() << QStringLiteral("ROI set of camera %1 (table cammer%2): row ROI%3-%4 is incomplete")
                                             .arg(c + 1).arg(c).arg(f.pass).arg(f.roi);
                if (!startFaults.contains(shown)) startFaults << shown;
                roiRowsDamaged = true;
            }
    }
    // A start that read every setting and ROI set keeps them as the last good copy: the copy a
    // later start falls back on holds what this machine last ran with (a damaged area row is not
    // copied over the copy's whole one).
    if (startFaultCauses.isEmpty() && !roiRowsDamaged && copyKeptAtStart_) keepLastGoodCopy(paramQuery);
    if (cammerViews[0]) firstCameraPluginId = cammerViews[0]->pluginId;
    // Without any camera the station still runs (and shows), as one empty position.
    if (cameraCount == 0) cameraCount = 1;
}

void MoJuWizard::checkSerialNumbers()
{
    if (usingSimulatedCamera) {
        // Asked full screen: nothing else of the station is usable until the operator answers.
        ChooseBox question(nullptr, gShowW, gShowH);
        question.setText(text(134));
        if (question.exec() == QDialog::Accepted) CammerWidget::saveSerialNumbers(cameraCount);
        return;
    }
    // The cameras found, not the places kept for absent ones.
    const int expected = systemParams->validSerialCount;
    if (expected > 0 && expected != foundCameraCount) {
        chooseBox->setText(text(360));
        if (chooseBox->exec() == QDialog::Accepted) {
            CammerWidget::saveSerialNumbers(cameraCount);
            FLushAll();
            ShellRunner::instance().run(QStringLiteral("reboot"));
        }
    }
}

void MoJuWizard::createChildScreens()
{
    selectedView = cameraCount == 1 ? 0 : cameraCount;
    ioStatusWidget = new IOStatusWidget(this);
    // The strip shows this window's last cycle time, and nothing once the window went.
    stripSource().cycleTenths = [window = QPointer<MoJuWizard>(this)] {
        return window ? window->runCycle().cycleTime() : qint64(0);
    };
    stripSource().readBit = [window = QPointer<MoJuWizard>(this)](bool output, int bit) {
        return window && window->controlPort() ? window->controlPort()->readBit(output, bit) : 0;
    };
    indexButton = new IndexButton(this, statisticsAtStart);
    drawRoiWidget = new DrawROIWidget(this, cammerViews);
    wizardParaWidget = new WizardParaWidget(this);
    helpWidget = new HelpWidget(this);
    widgetChangeCamera = new WidgetChangeCamera(this);
    customIoNameWidget = new CustomIONameWidget(this);
    connect(controlPort_, &ControlPort::sigIOChange, ioStatusWidget, qOverload<>(&QWidget::update));
}

void MoJuWizard::createViewButtons()
{
    struct ViewButton {
        const char* picture;
        void (MoJuWizard::*slot)();
    };
    static const ViewButton kButtons[7] = {
        {"EnlargeScale.png", &MoJuWizard::MEnlargeScale}, {"Origin.png", &MoJuWizard::MRecovery},
        {"ReductionScale.png", &MoJuWizard::MReductionScale}, {"MoveUp.png", &MoJuWizard::SlotMoveT},
        {"MoveDown.png", &MoJuWizard::SlotMoveB}, {"MoveLeft.png", &MoJuWizard::SlotMoveL},
        {"MoveRight.png", &MoJuWizard::SlotMoveR},
    };
    for (int i = 0; i < 7; ++i) {
        auto* b = new ColorButton(QPixmap(QStringLiteral("./images/") + QString::fromLatin1(kButtons[i].picture)), this);
        b->setGeometry(viewButtonGeometry(i));
        b->hide();
        if (kButtons[i].slot != &MoJuWizard::MRecovery) {
            b->setAutoRepeat(true);
            b->setAutoRepeatDelay(300);
            b->setAutoRepeatInterval(50);
        }
        connect(b, &QAbstractButton::clicked, this, kButtons[i].slot);
        viewButtons[i] = b;
    }
    viewZoom = 1.0;
    panX = panY = 0;

    customIoNameWidget->loadAssignments();
    customIoNameWidget->hide();
    hardwareConfigurationWidget = new HardwareConfigurationWidget(this);
    hardwareConfigurationWidget->hide();
    // Both dialogs go back to the settings window; the names caption its IO page.
    customIoNameWidget->setSettingsWindow(wizardParaWidget, wizardParaWidget->ioWidget());
    hardwareConfigurationWidget->setSettingsWindow(wizardParaWidget);
    if (!passwordBox) passwordBox = new PasswordBox(nullptr);
    kitHost().loginBox = passwordBox;
    for (QWidget* w : std::initializer_list<QWidget*>{helpWidget, wizardParaWidget, drawRoiWidget, widgetChangeCamera})
        w->hide();
    ChangeCammer();
}

void MoJuWizard::createImageFolders()
{
    // Cameras and passes count from 1 in folder names.
    for (int c = 1; c <= cameraCount; ++c) {
        for (int p = 1; p <= 8; ++p) {
            const QString ok = QStringLiteral("%1//camera%2//detect%3//OK").arg(QStringLiteral("./alarmimage")).arg(c).arg(p);
            const QString templates = QStringLiteral("./cammer%1%2").arg(c).arg(p);
            const QString original = QStringLiteral("%1//cammer%2%3").arg(QStringLiteral("./originalimage")).arg(c).arg(p);
            const QString ng = QStringLiteral("%1//camera%2//detect%3//NG").arg(QStringLiteral("./alarmimage")).arg(c).arg(p);
            for (const QString& folder : {ok, templates, original, ng}) QDir().mkpath(folder);
            okImageDir[c - 1][p - 1] = QDir(ok);
            ngImageDir[c - 1][p - 1] = QDir(ng);
        }
    }
}

void MoJuWizard::createImageWriter()
{
    // Only the passes in use get result images: nothing reads beyond the pass count.
    failImageQueue = new FailImageQueue;
    for (int c = 0; c < cameraCount; ++c) {
        if (!cammerViews[c]) continue;
        failImageQueue->allocateCamera(c, cammerViews[c]->imageWidth, cammerViews[c]->imageHeight, passCount);
    }
    for (CammerWidget* view : cammerViews)
        if (view) view->setResultQueue(failImageQueue);
    saveFailImageThread = new SaveFialImageThread(failImageQueue, cameraCount);
    saveFailImageThread->writer.report = [](const QJsonObject& info, const QString& path) {
        // The writer's thread must not touch the agent client: the report goes through the GUI thread.
        QMetaObject::invokeMethod(KDZ_NETMN::instance(), [info, path] {
            KDZ_NETMN::instance()->reportAlarmPicture(info, path);
        });
    };
    saveFailImageThread->start(QThread::TimeCriticalPriority);
    startTableTimers();
}

void MoJuWizard::createRecordArchive()
{
    QDir().mkpath(QStringLiteral("./RECORD"));
    QDir().mkpath(QStringLiteral("./ResStatistics"));
    record.loginLevel = [] { return kitHost().loginLevel; };
    // One clock for every day the station keeps: record, statistics and temperatures.
    record.now = [] { return statsNow(); };
    record.report = [](const QJsonObject& row) { KDZ_NETMN::instance()->reportRecordOperate(row); };
    // The one store the inspection and the charts use: a second one would take its connection.
    record.archiveTemperatures = [](const QString& day) { return temperatureStoreInstance()->archiveDay(day); };
    record.loadRecordDate();
    SlotCheckDate();
}

void MoJuWizard::createStatistics()
{
    if (!statisticsAtStart) return;
    statisticsStore = new StatisticsStore;
    statisticsStore->checkNewDay();
}

void MoJuWizard::startRunning()
{
    // The counters first: every finished moulding cycle writes them to "count.txt", and one
    // written before they were read would replace the totals with this run's counts alone.
    CountRead();
    // Detecting, the clamp blocked until a clean Mold pass has looked at the mould (an NG alarm
    // stop the station went down in is taken up again).
    startUpCycle();
    // What could not be read keeps the clamp blocked for this run; the cycle names it in the log.
    if (!startFaultCauses.isEmpty()) runCycle().holdClamp(startFaultCauses.join(QStringLiteral("; ")));
    // A camera of this station that is not there yet counts as lost until it is found.
    for (int c = 0; c < 8; ++c)
        if (cammerViews[c] && cammerViews[c]->awaitingCamera()) runCycle().cameraLost(c);
    lastPassCount = passCount;
    passNgBits = 0;
    passCountChanged = false;
    installEventFilter(this);
    warnBox->hide();

    runTimer->start(5);
    // Queued: an output change made inside the run tick must not call the tick again from within.
    connect(controlPort_, &ControlPort::sigIOChange, this, &MoJuWizard::Run, Qt::QueuedConnection);
    timer("SlotCheckDate")->start(60000);

    InsertRecord(text(150).arg(cameraCount));

    timer("SlotFPS")->start(1000);
    resetAllCameras();
    if (systemParams->screenOffSeconds > 0) screenOffTimer->start(systemParams->screenOffSeconds * 1000);

    for (QWidget* w : std::initializer_list<QWidget*>{warnBox, chooseBox, numberKeypad, charKeypad, passwordBox}) {
        if (!w) continue;
        const Qt::WindowFlags flags = w->windowFlags();
        w->setParent(this, flags);
    }
    chooseBox->setWindowFlags(chooseBox->windowFlags() | Qt::CustomizeWindowHint | Qt::WindowStaysOnTopHint);
    showStartFaults();
}
