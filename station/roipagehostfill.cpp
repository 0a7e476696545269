// The ROI page's host: the main window's run cycle, record, outputs, screens and agent client.
#include "station/roipagehostfill.h"

#include "app/systemparams.h"
#include "inspection/cammersingleton.h"
#include "remote/kdz_netmn.h"
#include "settings/screens.h"
#include "station/controlport.h"
#include "station/indexbutton.h"
#include "station/iostatuswidget.h"
#include "station/mojuwizard.h"
#include "station/runcycle.h"
#include "view/cammerwidget.h"
#include "view/drawroiwidget.h"
#include "view/roiedit.h"
#include "view/roipagehost.h"
#include "view/viewglobals.h"

#include <algorithm>
#include <cstring>

namespace {

// Passes the ROI page's calls on to the main window and its run cycle. It keeps no state but the
// reference, so the window must outlive it.
class WindowRoiPageHost : public RoiPageHost {
public:
    explicit WindowRoiPageHost(MoJuWizard& w) : w_(w) {}

    int selectedView() const override { return w_.selectedView; }
    void setSelectedView(int v) override { w_.selectedView = v; }
    void changeCammer() override { w_.ChangeCammer(); }
    // Everything the page reads of the run and everything it decides goes through the run cycle.
    int screenMode() const override { return int(w_.runCycle().screenMode()); }
    int currentPass() const override { return w_.runCycle().currentPass(); }
    int resultState(int c, int p) const override { return w_.runCycle().resultState(c, p); }
    bool lastNg() const override { return w_.runCycle().lastNg(); }
    bool cameraOk(int c) const override { return w_.runCycle().verdict(c); }
    bool safetyDoorOpened() const override { return w_.runCycle().safetyDoorPass(); }
    bool cameraSkipped(int c, int p) const override { return w_.runCycle().cameraSkipped(c, p); }
    void areaPageClosed() override { w_.runCycle().areaPageClosed(); }
    void resumeAfterAreaPage() override { w_.runCycle().leaveLockedAreaPage(); }
    // The page gives the reason as a plain int; the cast checks nothing, so it must be a value of
    // RunCycle::Result.
    void letGo(int c, int p, int why) override { w_.runCycle().letGo(c, p, RunCycle::Result(why)); }
    void recheck(int p) override { w_.runCycle().operatorRecheck(p); }
    void silenceAlarm() override { w_.runCycle().silenceAlarm(); }

    int checkLogin() override { return w_.CheckLogin(); }
    void resetRun() override { w_.runCycle().resetRun(); }
    void checkNg() override { w_.CheckNG(); }

    void showStatusStrip(bool on) override
    {
        if (w_.ioStatusWidget) w_.ioStatusWidget->setVisible(on);
    }
    void showLogoMenu() override
    {
        if (w_.indexButton) w_.indexButton->show();
    }
    void showHelp(int page) override
    {
        // Whatever page is asked for, the alarm page opens; raise() brings the help forward when
        // it is already showing.
        if (!w_.helpWidget) return;
        (void)page;  // the help screen's alarm page
        w_.helpWidget->SlotAlarm();
        w_.helpWidget->show();
        w_.helpWidget->raise();
    }
    void repaintMain() override { w_.update(); }
    void insertRecord(const QString& text) override { w_.InsertRecord(text); }
    void syncTemplateList(const QJsonObject& sel) override
    {
        if (KDZ_NETMN* agent = KDZ_NETMN::instance()) agent->syncTemplateList(sel);
    }
    QString recordFolder(int c, int p, int kind) const override
    {
        // Checked before the folder arrays are indexed: camera 8 or pass -1 gives an empty string,
        // not a folder.
        if (!inRange(c, p)) return QString();
        // Kind 0 is the NG folder, any other value the OK folder.
        return (kind ? w_.okImageDir[c][p] : w_.ngImageDir[c][p]).path();
    }

private:
    static bool inRange(int c, int p) { return c >= 0 && c < 8 && p >= 0 && p < 8; }
    MoJuWizard& w_;
};

} // namespace

// One host exists at a time and this function owns it. A second call deletes the earlier host and
// points both the page and the view hook at the new window.
void installWindowRoiPageHost(MoJuWizard& window)
{
    static WindowRoiPageHost* host = nullptr;
    delete host;
    host = new WindowRoiPageHost(window);
    ::installRoiPageHost(host);
    // A tap on a view of the grid enlarges that camera; an open ROI page follows it.
    MoJuWizard* w = &window;
    // The hook keeps a plain pointer to the window, so it must not be called once the window is
    // gone.
    roiEditHooks().selectView = [w](int camera) {
        // Taps on a camera outside 0 to 7, or on one without a view, do nothing.
        if (camera < 0 || camera >= 8 || !w->cammerViews[camera]) return;
        // With the ROI page open only the page changes camera; the window's own selectedView stays
        // as it was.
        if (w->drawRoiWidget && w->drawRoiWidget->isVisible()) {
            w->drawRoiWidget->setCameraIndex(camera);
            return;
        }
        // ChangeCammer() takes no camera, so the selection is stored before the call.
        w->selectedView = camera;
        w->ChangeCammer();
    };
}
