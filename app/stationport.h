#pragma once
// The one way up from everything below the main window (views, the ROI page, the engine, the
// settings screens) to the window: what they read of its run cycle and what they ask it to decide.
// Only plain values cross it, so a page cannot keep a widget of the window or write its state.
// The window installs its own port once when it is built and takes it back when it goes; until
// then, and after, the null port answers as if there were no window: one camera, nothing running,
// nothing granted, no stop, the door never opened, no run state to tell. A test installs the one fake of tests/support;
// the contract table there runs the same cases against that fake and the real window.
#include "app/cyclestate.h"

#include <QJsonObject>
#include <QString>

class StationPort {
public:
    virtual ~StationPort() = default;

    // --- What the run cycle shows (GUI thread) ---
    // The camera the window shows alone (and the ROI page edits).
    virtual int selectedView() const = 0;
    // Whether the station detects, and what the screen stands in (the agent's heartbeat tells both).
    virtual RunState runState() const = 0;
    virtual ScreenMode screenMode() const = 0;
    virtual int currentPass() const = 0;
    // The cycle's result state of a camera and pass, and the state a result picture's stamp moves
    // it on to (the cycle takes only that step).
    virtual ResultState resultState(int camera, int pass) const = 0;
    virtual void resultImageStamped(int camera, int pass, ResultState next) = 0;
    virtual bool lastNg() const = 0;
    // The camera's verdict in the last pass (false: NG, the camera holds the alarm).
    virtual bool cameraOk(int camera) const = 0;
    virtual bool cameraSkipped(int camera, int pass) const = 0;
    // The safety door was opened since the NG alarm stop began (the IO link saw it open; a stop
    // beginning and a cycle start forget it): where the machine asks for it, an NG stop is lifted
    // by hand only then.
    virtual bool safetyDoorOpened() const = 0;
    // The pass now running is the one the safety door started.
    virtual bool safetyDoorPass() const = 0;

    // --- What a page asks the run cycle to decide (the cycle drives the outputs) ---
    // The ROI page closed: the screen is live again (an NG alarm stop stays).
    virtual void areaPageClosed() = 0;
    // Back from the area page the area check opened after re-sampling.
    virtual void resumeAfterAreaPage() = 0;
    // The operator lets `camera` (-1 every camera in alarm) go for `pass` (ClearedNotDetected:
    // "Don't Detect", ClearedAsTemplate: "Add As Temp"); a single camera sits the pass out for the
    // rest of the moulding cycle.
    virtual void letGo(int camera, int pass, ResultState why) = 0;
    // "Re-detected": the cameras of the pass judged again on new pictures.
    virtual void recheck(int pass) = 0;
    // The alarm's live pictures left: the alarm output goes off.
    virtual void silenceAlarm() = 0;
    virtual int checkLogin() = 0;  // 0 refused, else the level granted
    virtual void resetRun() = 0;
    virtual void checkNg() = 0;
    // The ROI page's own password for "Don't Detect" / "Add As Temp": true when granted.
    virtual bool pagePasswordGranted() = 0;

    // --- Touches on the views and the screens around them ---
    // A tap on a view of the grid: the window shows that camera alone (an open ROI page follows).
    virtual void selectView(int camera) = 0;
    // The ROI page switched camera: the window's selection follows and the views are laid out.
    virtual void showView(int camera) = 0;
    // A press on any view: the logo button shows or its menu opens (live and result screens).
    virtual void viewTouched() = 0;
    virtual void restartPreviewTimer() = 0;  // the window's spot-preview timer
    virtual void pan(double dx, double dy) = 0;  // adds to the zoom translation
    virtual void showStatusStrip(bool on) = 0;
    virtual void showLogoMenu() = 0;
    virtual void showHelp(int page) = 0;
    virtual void repaintMain() = 0;
    virtual bool settingsVisible() const = 0;  // views then take the settings' editing copy
    virtual void showCameraWait(int camera) = 0;  // camera lost: the warning, clamp held
    virtual void cameraFound(int camera) = 0;

    // --- Record, agent and stored pictures ---
    virtual void insertRecord(const QString& text) = 0;
    virtual void syncTemplateList(const QJsonObject& selection) = 0;
    // Folder of the stored OK (kind 1) or NG (kind 0) pictures of a camera and pass.
    virtual QString recordFolder(int camera, int pass, int kind) const = 0;
    // A store file the station cannot keep (`cause` says why; KeepWatch in app/storefiles.h calls
    // it once per failure, from any thread), or keeps again (empty `cause`): the operator is told
    // over every screen and the operation record gets a row. Without a window only the log hears.
    virtual void storeFault(const QString& file, const QString& cause) = 0;

    // --- The window itself, for the application object, the settings and the utilities ---
    virtual bool windowExists() const = 0;
    virtual bool screenOff() const = 0;  // the backlight is off
    virtual void setScreenOff(bool off) = 0;
    // An operator's touch: the logout and backlight-off times start again.
    virtual void operatorTouched() = 0;
    virtual void flushAll() = 0;  // closes the databases before a restart
    // Plug-in id of the first camera view's driver; empty without a window.
    virtual QString firstCameraPluginId() const = 0;
    // Shows `text` in the station's one non-waiting message box.
    virtual void showMessage(const QString& text) = 0;
    // The administrator's password asked for (the settings' protected pages and actions).
    virtual bool checkAdminLogin() = 0;
};

// The installed port, or the null port. Not owned.
StationPort& stationPort();
// The window's one port; null puts the null port back. The port must stay until it is taken back.
void installStationPort(StationPort* port);
// The folder pictures of a camera and pass are stored in when no window says otherwise.
QString defaultRecordFolder(int camera, int pass, int kind);

// Cameras in use (1..8), and 1 when no camera could be used and the station runs on the simulated
// one. The main window sets both when it builds its camera views; start-up, the agent
// configuration and the application object read them.
extern int cameraCount;
extern int noCameraFound;
