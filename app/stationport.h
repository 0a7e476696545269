#pragma once
// The one way up from everything below the main window (views, the ROI page, the engine, the
// settings screens, the agent client, the application object) to the window: what they read of its
// run cycle and cameras, and what they ask it to decide or to do. Only plain values cross it, so a
// page cannot keep a widget of the window or write its state; one entry per capability (one way to
// ask for a login, to select a camera, to write a record row, to repaint, to switch the screen off,
// to close the stores).
// The window installs its own port once when it is built and takes it back when it goes; until
// then, and after, the null port answers as if there were no window: no camera, nothing running,
// nothing granted, no stop, the door never opened, no run state to tell. A test installs the one
// fake of tests/support; the contract table there runs the same cases against that fake and the
// real window.
#include "app/cyclestate.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

struct SystemParams;

// What the settings send to a camera of a view (the value is the record's: the editing copy while
// the settings window is visible, the live one otherwise).
enum class CameraSetting { Exposure, Gain, Sharpness, Contrast, Gamma, AutoWdr, TriggerOff };

// What a camera's pass learns again after a setting it depends on changed.
enum class PassStep { ShapeModel, Reference, Templates };

class StationPort {
public:
    virtual ~StationPort() = default;

    // --- What the run cycle shows (GUI thread) ---
    // The camera the window shows alone (and the ROI page edits); cameraCount(): all in a grid.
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
    virtual void resetRun() = 0;
    // The cameras' verdicts combined: an NG stop whose cameras are all let go or OK ends.
    virtual void checkNg() = 0;

    // --- Logins ---
    virtual int checkLogin() = 0;  // 0 refused, else the level granted (2 without password protection)
    // The administrator's password asked for (the settings' protected pages and actions).
    virtual bool checkAdminLogin() = 0;
    // The ROI page's own password for "Don't Detect" / "Add As Temp": true when granted.
    virtual bool pagePasswordGranted() = 0;
    // An administrator's login ends (the settings are opened or confirmed): the station password's
    // level remains with password protection on, none without.
    virtual void endAdminLogin() = 0;

    // --- The cameras and their views ---
    // Cameras in use (1..8; 0 without a window). Set when the window builds its views.
    virtual int cameraCount() const = 0;
    // No camera could be used and the station runs on the simulated one (the long press then
    // offers touch calibration).
    virtual bool noCameraFound() const = 0;
    // Plug-in id of the first camera view's driver; empty without a window.
    virtual QString firstCameraPluginId() const = 0;
    // The serial of the camera of view `camera` (empty when there is none).
    virtual QByteArray cameraSerial(int camera) const = 0;
    // A tap on a view of the grid: the window shows that camera alone (an open ROI page follows).
    virtual void selectView(int camera) = 0;
    // The window shows `camera` alone (cameraCount(): all in the grid), the views laid out again
    // (the ROI page and the settings switch camera).
    virtual void showView(int camera) = 0;
    // A press on any view: the logo button shows or its menu opens (live and result screens).
    virtual void viewTouched() = 0;
    virtual void restartPreviewTimer() = 0;  // the window's spot-preview timer
    virtual void pan(double dx, double dy) = 0;  // adds to the zoom translation
    // Painted again: the view of `camera`, or the window itself for -1.
    virtual void repaint(int camera) = 0;
    // Every camera captures again at the frame speed of the live settings.
    virtual void restartCameras() = 0;
    // The settings' value of `what` is sent to the camera of view `camera`.
    virtual void sendCameraSetting(int camera, CameraSetting what) = 0;
    // The camera's defaults are written into the editing copy of the settings.
    virtual void restoreCameraDefaults(int camera) = 0;
    // The camera's automatic exposure switched; off answers what it settled on (exposure in
    // microseconds, gain), empty when the camera is not open.
    virtual QJsonObject setAutoExposure(int camera, bool on) = 0;
    // The camera's pass learns `step` again from its stored ROIs and templates.
    virtual void relearnPass(int camera, int pass, PassStep step) = 0;
    // The camera's edited ROI set stored, and used once PARAM.db kept it (else the operator is
    // told): the settings' Confirm after a change of the passes' pairing.
    virtual void storeRoiSet(int camera) = 0;
    // The view takes part in the frame-change trigger (the settings' Confirm).
    virtual void setFrameChangeTrigger(int camera, bool on) = 0;
    virtual void showCameraWait(int camera) = 0;  // camera lost: the warning, clamp held
    virtual void cameraFound(int camera) = 0;

    // --- The screens around the views ---
    virtual void showStatusStrip(bool on) = 0;
    virtual void showLogoMenu() = 0;
    // The logo menu's buttons (IndexButton::setButtonsVisible: 0 closes the menu).
    virtual void setLogoButtons(int mode) = 0;
    virtual void showHelp(int page) = 0;
    // The camera order dialog.
    virtual void showCameraOrder() = 0;
    virtual bool settingsVisible() const = 0;  // views then take the settings' editing copy
    // The settings screens' editing copy, kept by the window: loaded from the live settings when
    // the settings window opens, made live by its Confirm (null: no window).
    virtual SystemParams* settingsEditCopy() = 0;
    // Shows `text` in the station's one non-waiting message box.
    virtual void showMessage(const QString& text) = 0;

    // --- What the settings hand the window ---
    // The settings' "Save all as test images", as the window keeps it.
    virtual bool saveAllAsTestImages() const = 0;
    virtual void setSaveAllAsTestImages(bool on) = 0;
    // Side of a two-sided machine in use: 1 left mould, 0 right.
    virtual void chooseSide(int side) = 0;
    // The live record was replaced by a Confirm; `before` is what it held (the IO link follows
    // changed output polarities at once).
    virtual void liveSettingsChanged(const SystemParams& before) = 0;
    // The settings on screen are applied (the settings window's Confirm) and the live record stored,
    // before a maintenance action ends the program.
    virtual void confirmSettings() = 0;

    // --- Record, counters, agent and stored pictures ---
    // One row of the operation record (any thread); it is also reported to the agent.
    virtual void insertRecord(const QString& text) = 0;
    virtual void clearRecord() = 0;  // today's operation record emptied
    // The production counters back to 0, and kept ("count.txt").
    virtual void resetCounters() = 0;
    virtual void syncTemplateList(const QJsonObject& selection) = 0;
    // Folder of the stored OK (kind 1) or NG (kind 0) pictures of a camera and pass.
    virtual QString recordFolder(int camera, int pass, int kind) const = 0;
    // A store file the station cannot keep (`cause` says why; KeepWatch in app/storefiles.h calls
    // it once per failure, from any thread), or keeps again (empty `cause`): the operator is told
    // over every screen and the operation record gets a row. Without a window only the log hears.
    virtual void storeFault(const QString& file, const QString& cause) = 0;

    // --- The window itself, for the application object, the kit and the utilities ---
    virtual bool windowExists() const = 0;
    virtual bool screenOff() const = 0;  // the backlight is off
    // The backlight went off, or on again: then the screen has its full screen-off time again.
    virtual void setScreenOff(bool off) = 0;
    // An operator's touch: the logout and backlight-off times start again.
    virtual void operatorTouched() = 0;
    virtual void flushAll() = 0;  // closes the databases before a restart
};

// The installed port, or the null port. Not owned.
StationPort& stationPort();
// The window's one port; null puts the null port back. The port must stay until it is taken back.
void installStationPort(StationPort* port);
// The folder pictures of a camera and pass are stored in when no window says otherwise.
QString defaultRecordFolder(int camera, int pass, int kind);
