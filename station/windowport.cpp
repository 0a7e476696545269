// Every answer comes from the run cycle or the window's own fields at the moment it is asked; the
// port keeps no copy of the run state. What it asks of a camera view goes through the view's few
// operations for the window (view/cammerwidget.h), never into its fields.
#include "station/windowport.h"

#include "app/stationport.h"
#include "app/systemparams.h"
#include "remote/kdz_netmn.h"
#include "settings/screens.h"
#include "station/controlport.h"
#include "station/indexbutton.h"
#include "station/iostatuswidget.h"
#include "station/mojuwizard.h"
#include "station/runcycle.h"
#include "station/stationmessage.h"
#include "view/cammerwidget.h"
#include "view/drawroiwidget.h"
#include "view/roiedit.h"
#include "widgets/keypads.h"
#include "widgets/logindialogs.h"

#include <QTimer>

namespace {

// Adapter between the station port interface and the window: a call is forwarded to the run cycle,
// to a window member or to one camera view. Calls aimed at a camera view look it up through
// view(), so an index without a view does nothing or yields an empty value. Run-cycle queries pass
// camera and pass numbers on unchanged, without a range check here.
class WindowPort final : public StationPort {
public:
    // Only the reference is kept and the preview timer prepared; no window member is read until a
    // call comes in or the timer fires.
    explicit WindowPort(MoJuWizard& w) : w_(w)
    {
        // The spot preview a slider change paints stays 3 s after the last change.
        previewTimer_.setSingleShot(true);
        previewTimer_.setInterval(3000);
        // The lambda uses this without a context object. That holds because the timer is a member:
        // it goes with the port, and its connection goes with it. Clearing the size alone would
        // leave the painted spot on screen, hence the update of the views.
        QObject::connect(&previewTimer_, &QTimer::timeout, [this] {
            roiEditState().spotPreviewSize = 0;
            for (CammerWidget* v : w_.cammerViews)
                if (v) v->update();
        });
    }

    int selectedView() const override { return w_.selectedView; }
    RunState runState() const override { return w_.runCycle().runState(); }
    ScreenMode screenMode() const override { return w_.runCycle().screenMode(); }
    int currentPass() const override { return w_.runCycle().currentPass(); }
    ResultState resultState(int c, int p) const override { return w_.runCycle().resultState(c, p); }
    void resultImageStamped(int c, int p, ResultState next) override { w_.runCycle().resultImageStamped(c, p, next); }
    bool lastNg() const override { return w_.runCycle().lastNg(); }
    bool cameraOk(int c) const override { return w_.runCycle().verdict(c); }
    bool cameraSkipped(int c, int p) const override { return w_.runCycle().cameraSkipped(c, p); }
    bool safetyDoorOpened() const override { return w_.runCycle().doorOpened(); }
    bool safetyDoorPass() const override { return w_.runCycle().safetyDoorPass(); }

    void areaPageClosed() override { w_.runCycle().areaPageClosed(); }
    void resumeAfterAreaPage() override { w_.runCycle().leaveLockedAreaPage(); }
    void letGo(int c, int p, ResultState why) override { w_.runCycle().letGo(c, p, why); }
    void recheck(int p) override { w_.runCycle().operatorRecheck(p); }
    void silenceAlarm() override { w_.runCycle().silenceAlarm(); }
    void resetRun() override { w_.runCycle().resetRun(); }
    void checkNg() override { w_.CheckNG(); }

    int checkLogin() override { return w_.CheckLogin(); }
    bool checkAdminLogin() override { return w_.CheckAdminLogin(); }
    // exec() blocks in its own event loop until the box closes. Two conditions must both hold: the
    // box was accepted and the level it reports is above 0, so an accepted box with level 0 still
    // counts as refused.
    bool pagePasswordGranted() override
    {
        // Made on first use and kept, as the login box is.
        if (!pagePassword_) pagePassword_ = std::make_unique<PasswordDialog>(nullptr);
        return pagePassword_->exec() == QDialog::Accepted && pagePassword_->level() > 0;
    }
    void endAdminLogin() override { w_.endAdminLogin(); }

    int cameraCount() const override { return w_.cameraCount; }
    // Answered from the simulated-camera flag alone; cameraCount plays no part in it.
    bool noCameraFound() const override { return w_.usingSimulatedCamera; }
    QString firstCameraPluginId() const override { return w_.firstCameraPluginId; }
    QByteArray cameraSerial(int camera) const override
    {
        // An empty array means that there is no view for this index.
        const CammerWidget* v = view(camera);
        return v ? v->serial() : QByteArray();
    }
    // A choice of camera has two possible targets. While the ROI page is visible it alone gets the
    // new index and selectedView stays as it was; otherwise the window itself switches through
    // showView(). An index without a view is dropped before either.
    void selectView(int camera) override
    {
        if (!view(camera)) return;
        if (w_.drawRoiWidget && w_.drawRoiWidget->isVisible()) {
            w_.drawRoiWidget->setCameraIndex(camera);
            return;
        }
        showView(camera);
    }
    void showView(int camera) override
    {
        // The index is set first because ChangeCammer() takes no argument: called earlier, it
        // would run with the previous selection.
        w_.selectedView = camera;
        w_.ChangeCammer();
    }
    // Brings up the logo in two steps: a touch while it is hidden shows it, and a further touch
    // while it is still shown opens its menu. Outside the Live and ResultShown modes a touch does
    // no more than restart the hide timer.
    void viewTouched() override
    {
        IndexButton* logo = w_.indexButton;
        if (!logo) return;
        // Restarted before the mode is looked at, so a touch prolongs the logo's time in the other
        // modes too.
        if (logo->hideTimer) logo->hideTimer->start(IndexButton::kHideMs);
        const RunCycle::ScreenMode mode = w_.runCycle().screenMode();
        if (mode != RunCycle::ScreenMode::Live && mode != RunCycle::ScreenMode::ResultShown) return;
        // With the logo hidden and the settings page open neither branch runs, so the logo does
        // not come up over the settings. The number keypad gives way when the logo appears.
        if (logo->isHidden() && !settingsVisible()) {
            logo->show();
            if (numberKeypad) numberKeypad->hide();
        } else if (!logo->isHidden()) {
            logo->openMenu();
        }
    }
    // Starting a running timer restarts it: changes at 0, 1 and 2 s clear the preview once, at 5
    // s.
    void restartPreviewTimer() override { previewTimer_.start(); }
    void pan(double dx, double dy) override
    {
        // Offsets add up over calls, so the caller passes the movement since its last call, not an
        // absolute position. No repaint is requested here.
        w_.panX += dx;
        w_.panY += dy;
    }
    void repaint(int camera) override
    {
        // A negative index means the window itself, 0 to 7 a single view; an index of 8 or more,
        // or an empty slot, repaints nothing.
        if (camera < 0) w_.update();
        else if (CammerWidget* v = view(camera)) v->update();
    }
    void restartCameras() override { w_.resetAllCameras(); }
    void sendCameraSetting(int camera, CameraSetting what) override
    {
        if (CammerWidget* v = view(camera)) v->sendSetting(what);
    }
    void restoreCameraDefaults(int camera) override
    {
        if (CammerWidget* v = view(camera)) v->restoreDefaults();
    }
    QJsonObject setAutoExposure(int camera, bool on) override
    {
        CammerWidget* v = view(camera);
        // Without a view the result is an empty object, not an error.
        return v ? v->setAutoExposure(on) : QJsonObject();
    }
    void relearnPass(int camera, int pass, PassStep step) override
    {
        if (CammerWidget* v = view(camera)) v->relearn(pass, step);
    }
    void storeRoiSet(int camera) override
    {
        if (CammerWidget* v = view(camera)) v->storeEditedRoiSet();
    }
    void setFrameChangeTrigger(int camera, bool on) override
    {
        if (CammerWidget* v = view(camera)) v->setFrameChangeTrigger(on);
    }
    void showCameraWait(int camera) override { w_.showCameraWait(camera); }
    void cameraFound(int camera) override { w_.cameraFound(camera); }

    void showStatusStrip(bool on) override
    {
        if (w_.ioStatusWidget) w_.ioStatusWidget->setVisible(on);
    }
    void showLogoMenu() override
    {
        if (w_.indexButton) w_.indexButton->show();
    }
    void setLogoButtons(int mode) override
    {
        if (w_.indexButton) w_.indexButton->setButtonsVisible(mode);
    }
    void showHelp(int) override
    {
        // The help screen's alarm page is the only one a page asks for.
        if (!w_.helpWidget) return;
        // The page is chosen before the widget is shown, so that another page does not appear
        // first.
        w_.helpWidget->SlotAlarm();
        w_.helpWidget->show();
        w_.helpWidget->raise();
    }
    void showCameraOrder() override
    {
        if (!w_.widgetChangeCamera) return;
        w_.widgetChangeCamera->show();
        w_.widgetChangeCamera->raise();
    }
    bool settingsVisible() const override { return w_.wizardParaWidget && w_.wizardParaWidget->isVisible(); }
    // The pointer leads to the window's own member: edits land there directly, the caller must not
    // delete it, and it is valid only as long as the window.
    SystemParams* settingsEditCopy() override { return &w_.settingsEdit; }
    void showMessage(const QString& text) override { showStationMessage(text); }

    bool saveAllAsTestImages() const override { return w_.saveAllAsTestImages; }
    void setSaveAllAsTestImages(bool on) override { w_.saveAllAsTestImages = on; }
    void chooseSide(int side) override { w_.runCycle().chooseSide(side); }
    void liveSettingsChanged(const SystemParams& before) override
    {
        // The caller hands over the settings as they were before the change. Without a control
        // port the call has no effect.
        if (ControlPort* io = w_.controlPort()) io->followSettings(before);
    }
    void confirmSettings() override
    {
        // The settings on screen are applied (the window's Confirm), then the live record is stored.
        if (!w_.wizardParaWidget) return;
        // Must come before the save: stored first, the file would get the values from before the
        // Confirm.
        w_.wizardParaWidget->accept();
        if (systemParams) saveSystemParams(*systemParams);
    }

    void insertRecord(const QString& text) override { w_.InsertRecord(text); }
    void clearRecord() override { w_.ClearRecord(); }
    void resetCounters() override
    {
        // Reset before CountWrite(), so that the write runs on the cleared counters.
        w_.productionCounters.reset();
        w_.CountWrite();
    }
    void syncTemplateList(const QJsonObject& selection) override
    {
        // With no agent instance the selection is dropped; it is not kept for later.
        if (KDZ_NETMN* agent = KDZ_NETMN::instance()) agent->syncTemplateList(selection);
    }
    QString recordFolder(int c, int p, int kind) const override
    {
        // Both indices must lie in 0 to 7, the range used for the folder tables; anything else
        // gives an empty string, which callers have to expect. Kind 0 picks the NG folder and any
        // other value the OK folder: (2, 1, 0) reads ngImageDir[2][1].
        if (c < 0 || c >= 8 || p < 0 || p >= 8) return QString();
        return (kind ? w_.okImageDir[c][p] : w_.ngImageDir[c][p]).path();
    }
    void storeFault(const QString& file, const QString& cause) override { w_.storeFault(file, cause); }

    // Installed only while the window stands.
    bool windowExists() const override { return true; }
    bool screenOff() const override { return w_.screenOff != 0; }
    void setScreenOff(bool off) override
    {
        // Only the flag changes here. Switching off leaves the timer as it is; switching on
        // restarts it with the setting turned into milliseconds, so 60 s becomes 60000.
        w_.screenOff = off ? 1 : 0;
        // Lit again, the screen has its full screen-off time again (a setting of 0 keeps it on).
        if (!off && systemParams && systemParams->screenOffSeconds > 0 && w_.screenOffTimer)
            w_.screenOffTimer->start(systemParams->screenOffSeconds * 1000);
    }
    void operatorTouched() override
    {
        // Every touch gives the full time again; a setting of 0 leaves the timer alone.
        if (!systemParams) return;
        // The two timers are independent: a logout time of 0 does not keep the screen-off timer
        // from being restarted. The screen-off flag is not touched here.
        if (w_.logoutTimer && systemParams->logoutSeconds > 0) w_.logoutTimer->start(systemParams->logoutSeconds * 1000);
        if (w_.screenOffTimer && systemParams->screenOffSeconds > 0)
            w_.screenOffTimer->start(systemParams->screenOffSeconds * 1000);
    }
    void flushAll() override { w_.FLushAll(); }

private:
    // The one place where a camera index becomes a view. It returns null both for an index outside
    // 0 to 7 and for a slot that holds no view, so callers test the pointer, not the index.
    CammerWidget* view(int camera) const { return camera >= 0 && camera < 8 ? w_.cammerViews[camera] : nullptr; }

    // Not owned: the window must outlive the port.
    MoJuWizard& w_;
    QTimer previewTimer_;
    std::unique_ptr<PasswordDialog> pagePassword_;
};

} // namespace

// The caller owns the new port and has to install it; nothing is registered here. Callers see only
// the interface, which keeps the class private to this unit.
std::unique_ptr<StationPort> makeWindowPort(MoJuWizard& window) { return std::make_unique<WindowPort>(window); }
