#pragma once
// The main window: the station's one full-screen window. It owns the camera views, the child
// screens, every timer of the detection cycle and the three database connections, and lives until
// the process ends.
//
// Contents of this header, each section with the file that holds it:
//   1. Construction                         station/mojuwizard_construct.cpp
//   2. Operation record, counters, archive  station/mojuwizard_record.cpp
//   3. Run cycle                            station/mojuwizard_run.cpp
//   4. View, menus, housekeeping            station/mojuwizard_view.cpp
//   5. Timers                               station/mojuwizard_timers.cpp
#include "app/systemparams.h"
#include "station/operationrecord.h"
#include "view/viewglobals.h"

#include <QDir>
#include <QSqlQuery>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <functional>

class CammerWidget;
class ColorButton;
class ControlPort;
class CustomIONameWidget;
class DrawROIWidget;
class HardwareConfigurationWidget;
class HelpWidget;
class IOStatusWidget;
class IndexButton;
class QTimer;
class CycleClock;
class RunCycle;
class RunCycleHost;
class WidgetChangeCamera;
class WizardParaWidget;
struct ViewPaintState;

class MoJuWizard : public QWidget {
    Q_OBJECT
public:
    // ---- 1. Construction ------------------------------------------------------------------------
    // Builds the whole running station, one named step after the other, and returns with
    // the first run tick 5 ms away. Start-up then creates the agent client and the IO thread.
    explicit MoJuWizard(QWidget* parent = nullptr);
    // The station never destroys its window; tests do. The writer thread is stopped and the shared
    // dialogs the window adopted go with it, their globals cleared.
    ~MoJuWizard() override;

    // The camera views in camera order (null where there is none); cameraCount of them are set.
    CammerWidget* cammerViews[8] = {};
    int cameraCount = 0;   // cameras in use (1..8), set when the views are made
    int selectedView = 0;  // == cameraCount: all views in a grid

    QSqlQuery paramQuery;   // on "PARAM.db" ("dbIn"): the settings and the ROI tables
    QSqlQuery serialQuery;  // on "SN.db" ("dbT"): the camera serial numbers
    bool saveAllAsTestImages = false;  // the settings' "Save all as test images" box, set on Confirm
    bool usingSimulatedCamera = false;  // no camera could be used: the station runs on the simulated one
    // Copies of settings taken once at start (a change in the settings takes effect at the next
    // start): the statistics store and its logo-menu button exist.
    bool statisticsAtStart = false;
    int foundCameraCount = 0;  // cameras the drivers found at start (without the places kept for absent ones)
    // What keeps this station from running the machine since start-up, as the operator reads it:
    // settings or a camera's ROI set that could not be read. They hold the clamp blocked
    // (RunCycle::holdClamp) until the station is started again with its stores whole.
    QStringList startFaults;
    QStringList startFaultCauses;  // the same, as the log names them
    class WarnBox* startFaultBox = nullptr;
    // The IO board's loss notice ("IO initialization failed!"), shown until the operator confirms
    // it: a box of its own, so that the run cycle's camera-lost notice, which comes and goes in
    // the shared box every tick, neither covers nor hides it.
    class WarnBox* boardLostBox = nullptr;
    void showBoardLost();
    // The start-up faults', the board's and the stores' notices, when shown, over any box shown since.
    void raiseOwnNotices();
    // A notice in a box of its own (made on first use), over every screen until the operator confirms it.
    void showOwnNotice(class WarnBox*& box, const QString& message);

    // Child screens, made hidden by the constructor and owned by the window.
    IOStatusWidget* ioStatusWidget = nullptr;
    IndexButton* indexButton = nullptr;
    DrawROIWidget* drawRoiWidget = nullptr;
    WizardParaWidget* wizardParaWidget = nullptr;
    HelpWidget* helpWidget = nullptr;
    WidgetChangeCamera* widgetChangeCamera = nullptr;
    CustomIONameWidget* customIoNameWidget = nullptr;
    HardwareConfigurationWidget* hardwareConfigurationWidget = nullptr;

    // Zoom and pan of the enlarged view: the seven view buttons, top to bottom.
    ColorButton* viewButtons[7] = {};
    double viewZoom = 1.0;  // 1.0 (no zoom) to 32.0
    double panX = 0;        // pan of the zoomed picture in screen pixels
    double panY = 0;
    float scaleX = 1.0f;  // gShowW / gImageW
    float scaleY = 1.0f;

    // Per camera and pass, the folders of the OK and NG images.
    QDir okImageDir[8][8];
    QDir ngImageDir[8][8];

    // ---- 2. Operation record, counters and daily archive ----------------------------------------
    // Closes the parameter, record and serial-number databases, then gives the disk 500 ms.
    // Every restart calls it before "reboot".
    void FLushAll();
    OperationRecord record{QStringLiteral("dbRecord")};
    // Each camera's results and NG results, kept in "count.txt" and painted by the views.
    ProductionCounters productionCounters;
    // The settings screens' editing copy: the live settings when the settings window opens, made
    // live by its Confirm.
    SystemParams settingsEdit{};
    // The result images of every camera and pass, and the thread that writes them (made once the
    // views exist; stopped and deleted with the window).
    class FailImageQueue* failImageQueue = nullptr;
    class SaveFialImageThread* saveFailImageThread = nullptr;
    // A store file the station cannot keep (`cause`), or keeps again (empty `cause`): the first
    // failure of each file is told in a notice of its own, over every screen, naming every file
    // not kept at that moment, and written as a record row (the station port's storeFault). The
    // notice follows the files kept again, and goes with the last. From any thread: the window's
    // thread owns the list and the notice.
    void storeFault(const QString& file, const QString& cause);
    QStringList unkeptFiles;  // the store files not kept now (window thread)
    class WarnBox* storeFaultBox = nullptr;

public slots:
    // One record row, from any thread: a row made on another thread (a pass worker) is written on
    // the window's thread, which owns the record's connection and its held rows, with the time it
    // was made.
    void InsertRecord(QString remarks);
    void ClearRecord();
    void SlotCheckDate();
    void CountRead();
    void CountWrite();

    // ---- 3. Run cycle ---------------------------------------------------------------------------
public slots:
    void Run();  // the detection cycle tick; a nested call is dropped
    void StartDetect();
    void InCheck();
    void TimerShow();
    void OutTimerOutNG();
    void OutTimerNotAllowClose();
    void OutTimerReserveOutput();
    void OutTimerNotAllowThimble();
    void CheckTemp();
    void SlotResetAlarm();
    void SlotTimerDelayOutput3();
    void TimerUp(int pass);
    // Restarts capture on every camera view.
    void resetAllCameras();
    // A view's watchdog found its camera offline: the clamp is blocked at once and the camera-lost
    // warning shows without waiting for a tap (RunCycle::cameraLost).
    void showCameraWait(int camera);
    // A lost camera, or one that was not there at start, is back: its result images get their
    // room, the views are laid out again, and the clamp waits for a clean Mold pass.
    void cameraFound(int camera);
    void ReCheck();
    void CheckNG();
    void StopDetect();
    void SetStopDetect();
    void SlotManualTrig(int pass);
    void SlotManualTrig0() { SlotManualTrig(0); }
    void SlotManualTrig1() { SlotManualTrig(1); }
    void SlotReTrainConfirmed();  // re-sampling after the operator said yes
    void SlotStartStop();         // the logo menu's start/stop button
    void SlotReTrain();           // the logo menu's re-sample button
    void BackTrain();             // the area page opened after re-sampling closed
    void ResetRun();
    // Debounce timer i expired: input i counts when it is still active.
    void TimerCheckInput(int input);
    void TimerCheckInput0() { TimerCheckInput(0); }
    void TimerCheckInput1() { TimerCheckInput(1); }
    void TimerCheckInput2() { TimerCheckInput(2); }
    void TimerCheckInput3() { TimerCheckInput(3); }
    void TimerCheckInput4() { TimerCheckInput(4); }
    void TimerCheckInput5() { TimerCheckInput(5); }
    void TimerCheckInput6() { TimerCheckInput(6); }
    void TimerCheckInput7() { TimerCheckInput(7); }

public:
    // The detection cycle itself (station/runcycle.h), made once the settings are loaded; it owns
    // the run state, screen mode, pass and result states that the views and menus read.
    RunCycle& runCycle();
    const RunCycle& runCycle() const { return const_cast<MoJuWizard*>(this)->runCycle(); }
    // The cycle's clock and timers: the system's, or a test's fake one (not owned; null: the system's).
    CycleClock& cycleClock() const;
    void setCycleClock(CycleClock* clock);
    // Runs the slot a timer of the window drives, as its time-out would (a fake clock's firing).
    void fireTimer(QTimer* timer);
    // A camera delivered a picture that a waiting pass may need (posted by the camera intake).
    void framesArrived();
    // Gives the window's thread its ordinary priority back once no pass is pending (ThreadLead).
    void endLead();
    // The window's side of the IO board link: made with the window, gone with it.
    ControlPort* controlPort() const { return controlPort_; }
    int runTicks = 0;  // ticks that ran (not the dropped nested ones)
    int lastPassCount = 0;
    quint8 passNgBits = 0;
    bool passCountChanged = false;

private:
    ControlPort* controlPort_ = nullptr;
    // shared_ptr: deleted where the types are complete, wherever the window is destroyed.
    std::shared_ptr<RunCycleHost> cycleHost_;
    std::shared_ptr<RunCycle> cycle_;
    CycleClock* clock_ = nullptr;
    void startUpCycle();
    void showStartStop(bool started);  // the start/stop button's text

    // ---- 4. View, menus and housekeeping ----------------------------------------------------------
public slots:
    void SlotScreenOff();  // TimerLCD
    void TimerLogout();
    void TSClibrate();
    void SlotDrawHint();
    void TimerTempe();
    void TimerTempe1();
    void SlotFPS();
    void MTimerScale();
    void MEnlargeScale();
    void MRecovery();
    void MReductionScale();
    void SlotMoveT();
    void SlotMoveB();
    void SlotMoveL();
    void SlotMoveR();
    // Lays the views out for the selected view (one enlarged, or all in a grid).
    void ChangeCammer();
    void SlotReturn();
    void SlotMove(int dx, int dy);
    void MShowHide(int mode);
    void MHideAll();
    void MScale(int dir);
    void SlotSystemPara();
    void SlotAdjustArea();
    void SlotShowAlarmImgae();
    void CheckArea(int unused);
    void CheckArea();
    void SlotHelp();
    void SlotShowStatisticsWidget();
    void SlotNewUser();
    void SlotNewUserLastStep();

public:
    // 2 without password protection; else the login level, asking for the password when nobody
    // is logged in.
    int CheckLogin();
    // True at the Advanced level, asking for the password once when it is not given.
    bool CheckAdminLogin();
    // An administrator's login ends: the station password's level with password protection on,
    // nobody's without.
    void endAdminLogin();
    // Runs the station's login box modally (tests put a scripted login here).
    std::function<void()> askPassword;
    // Where view button i (0..6, top to bottom) stands on a screen of gShowH pixels.
    static QRect viewButtonGeometry(int i);
    // Fills what the camera views paint from the window's state (viewHooks().paintState).
    void fillPaintState(ViewPaintState& state) const;

    int zoomCentreX = 0;  // the point the zoom keeps fixed (set by the views' touch handling)
    int zoomCentreY = 0;
    int zoomButtonsMode = 0;  // 0 all seven view buttons hidden, 1 only the fifth, 2 all
    float viewScale[4] = {1, 1, 1, 1};  // cell / gImageW, cell / gImageH, cell / gShowW, cell / gShowH
    int fpsBlink = 0;     // the run lamp's blink flag
    int tempeCalls = 0;   // TimerTempe's calls
    int screenOff = 0;  // non-zero while the backlight is off
    int drawHintFlag = 0;  // a hint is drawn over the window (SlotDrawHint clears it)
    // Plug-in id of the first camera view's driver, e.g. "simulateCamera_IID"; the long press
    // offers touch calibration only on the simulated camera.
    QString firstCameraPluginId;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

    // ---- 5. Timers --------------------------------------------------------------------------------
public:
    // Every timer the constructor makes, by its slot's name (kTimerTable in mojuwizard_timers.cpp).
    QTimer* timer(const char* slotName) const;
    QTimer* logoutTimer = nullptr;     // TimerLogout: operator logout after the logout seconds
    QTimer* screenOffTimer = nullptr;  // TimerLCD: backlight off after the screen-off seconds
    QTimer* runTimer = nullptr;        // Run: single-shot, re-armed by every tick
    QTimer* debounceTimers[8] = {};    // one per input; their time-out latches the input
    QTimer* passTimers[8] = {};        // TimerUp0..TimerUp7

private:
    // Construction steps, in the order the constructor calls them.
    void initFfmpeg();
    void initScreen();
    void runPendingUpdate();
    void createEarlyTimers();
    void openDatabases();
    void loadParameters();
    void takeStartOnlySettings();
    void enumerateCameras();
    void keepPlacesOfAbsentCameras();
    void showInitializing();
    void createKit();
    void createControlPort();
    void createViews();
    void checkSerialNumbers();
    void createChildScreens();
    void createViewButtons();
    void createImageFolders();
    void createImageWriter();
    void createRecordArchive();
    void createStatistics();
    void startRunning();
    // PARAM.db gave no whole settings: the last good copy's, else, unless the board's own rows
    // were read (`boardRead`), none, and the board is not driven. True when that was made a notice.
    bool takeLastGoodSettings(int* side, bool boardRead);
    // Records a start-up fault: `shown` for the operator (unless `tell` is false: another notice
    // says it), `cause` for the log.
    void addStartFault(const QString& shown, const QString& cause, bool tell = true);
    void showStartFaults();

    int createViewsFrom(int maxRecords);
    void makeTimers();
    void startTableTimers();

    bool runActive_ = false;
    // The last good copy of "PARAM.db", read-only, while start-up reads its settings and ROI sets
    // from it in place of a store it could not read.
    std::unique_ptr<class StoreConnection> lastGoodStore_;
    // A start that took rows PARAM.db lacked from the last good copy leaves the copy as it was.
    bool copyKeptAtStart_ = true;
    // The window's one station port: installed while the window stands.
    std::unique_ptr<class StationPort> port_;
    struct TimerSlot {
        const char* name;
        QTimer* timer;
    };
    QVector<TimerSlot> timers_;
};

// The one main window while it stands (start-up makes it; the IO board's link is wired to it).
extern MoJuWizard* mainWindow;
