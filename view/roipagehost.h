#pragma once
// What the ROI and template page asks of the main window. The page lives in view/, below the main
// window, so it reaches the window's run state, its record, its outputs and the agent through this
// host: the main window installs its own when it is built; until then (and in tests that install a
// fake) the default answers as if there were no window: one camera, nothing running, no login.
// The editing state the page sets for the views lives in view/roiedit.h.
#include <QJsonObject>
#include <QString>

class RoiPageHost {
public:
    virtual ~RoiPageHost() = default;

    // The main window and its run cycle, as the page reads them.
    virtual int selectedView() const { return selected_; }
    virtual void setSelectedView(int v) { selected_ = v; }
    virtual void changeCammer() {}  // lays the views out for the selected view
    // 0 live, 1 result shown, 2 NG alarm stop, 3 area page.
    virtual int screenMode() const { return 0; }
    virtual int currentPass() const { return 0; }
    virtual int resultState(int camera, int pass) const { (void)camera; (void)pass; return 0; }
    virtual bool lastNg() const { return false; }
    // The camera's last verdict (false: NG, the camera holds the alarm).
    virtual bool cameraOk(int camera) const { (void)camera; return true; }
    virtual bool cameraSkipped(int camera, int pass) const { (void)camera; (void)pass; return false; }
    virtual bool safetyDoorOpened() const { return false; }

    // What the page asks the run cycle to do; the cycle decides the outputs.
    // The page closed: the screen is live again (an NG alarm stop stays).
    virtual void areaPageClosed() {}
    // Back from the area page the area check opened after re-sampling: the cycle frees the clamp
    // and combines the result again.
    virtual void resumeAfterAreaPage() {}
    // The operator lets `camera` (-1 every camera in alarm) go for `pass`: 4 "Don't Detect",
    // 5 "Add As Temp"; a single camera sits the pass out for the rest of the moulding cycle.
    virtual void letGo(int camera, int pass, int why) { (void)camera; (void)pass; (void)why; }
    // "Re-detected": the cameras of the pass judged again on new pictures.
    virtual void recheck(int pass) { (void)pass; }
    // The alarm's live pictures left: the alarm output goes off.
    virtual void silenceAlarm() {}

    // Run control.
    virtual int checkLogin() { return 0; }  // MoJuWizard::CheckLogin: 0 refused
    virtual void resetRun() {}
    virtual void checkNg() {}

    // Screens around the page.
    virtual void showStatusStrip(bool on) { (void)on; }
    virtual void showLogoMenu() {}
    virtual void showHelp(int page) { (void)page; }
    virtual void repaintMain() {}

    // Record, agent, stored pictures.
    virtual void insertRecord(const QString& text);
    virtual void syncTemplateList(const QJsonObject& sel) { (void)sel; }
    // Folder of the stored OK (kind 1) or NG (kind 0) pictures of a camera and pass.
    virtual QString recordFolder(int camera, int pass, int kind) const;
    // The page's own password for "Don't Detect" / "Add As Temp": true when granted.
    virtual bool pagePasswordGranted();

private:
    int selected_ = 0;
};

// The installed host (a default one until the main window installs its own). Not owned.
RoiPageHost& roiPageHost();
void installRoiPageHost(RoiPageHost* host);  // null puts the default back
