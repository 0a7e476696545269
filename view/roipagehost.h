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

    // Main window fields.
    virtual int selectedView() const { return selected_; }
    virtual void setSelectedView(int v) { selected_ = v; }
    virtual void changeCammer() {}  // lays the views out for the selected view
    virtual int screenMode() const { return screenMode_; }
    virtual void setScreenMode(int m) { screenMode_ = m; }
    virtual int currentPass() const { return 0; }
    virtual int resultState(int camera, int pass) const;
    virtual void setResultState(int camera, int pass, int state);
    virtual int cameraMask(int side) const;
    virtual void setCameraMask(int side, int mask);
    virtual bool lastNg() const { return false; }
    // The camera sits out the pass for the rest of the moulding cycle (the run cycle takes it
    // back at the next cycle start).
    virtual void skipCamera(int camera, int pass);
    virtual bool cameraSkipped(int camera, int pass) const;
    virtual void setOperatorRecheck() {}
    virtual bool safetyDoorOpened() const { return false; }
    // When the area check locked detection to open the page: unlock and run BackTrain.
    virtual void releaseDetectionLock() {}

    // Run control.
    virtual int checkLogin() { return 0; }  // MoJuWizard::CheckLogin: 0 refused
    virtual void resetRun() {}
    virtual void runAlgorithm(int camera, int pass) { (void)camera; (void)pass; }
    virtual void checkNg() {}
    virtual void setOutput(int bit, bool on) { (void)bit; (void)on; }
    virtual void applyOutputs() {}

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
    int screenMode_ = 0;
    int resultState_[8][8] = {};
    int cameraMask_[8] = {};
    bool skipped_[8][8] = {};
};

// The installed host (a default one until the main window installs its own). Not owned.
RoiPageHost& roiPageHost();
void installRoiPageHost(RoiPageHost* host);  // null puts the default back
