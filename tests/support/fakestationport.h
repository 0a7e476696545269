#pragma once
// The one stand-in for the main window's station port. Whatever the run cycle decides (run state,
// screen, pass, results, verdicts, skips, the operator's decisions) it answers from the station's
// own RunCycle on the run cycle's fake host (tests/support/runcyclefakehost.h), so it cannot mean
// another rule than the window's; a test drives that cycle as the window would (cycle()), and
// scripts what its cameras find (host()). The window's own answers (the selected view, the login,
// the cameras, the settings' flags, the backlight) are fields a test sets, and what was asked of
// the window is written down. It is installed while it lives.
// tests/station/test_stationport_contract.cpp runs one table of cases against it and against the
// real window; an entry added here needs its rows there.
#include "app/stationport.h"
#include "app/systemparams.h"
#include "station/runcycle.h"
#include "tests/support/runcyclefakehost.h"
#include "view/resultimages.h"

#include <QImage>
#include <QJsonDocument>
#include <QStringList>

#include <functional>

class FakeStationPort : public StationPort {
public:
    // The fake host as the window's host behaves where a page can see it: the views' re-detections
    // judged as scripted, the result pictures stamped by the views' own rule when the cycle hands
    // them on, the ROI page closed when the alarm is cleared (onAlarmCleared).
    class Host : public runcyclefake::FakeHost {
    public:
        // Every take finds a new picture; false: the cameras deliver none (a test's scripted
        // cameras between two deliveries).
        bool newPictures = true;
        std::function<void()> onAlarmCleared;
        bool grabFrame(int c) override { return newPictures && runcyclefake::FakeHost::grabFrame(c); }
        CameraPass detectCamera(int c, int pass) override
        {
            return passFacts ? passFacts(c, pass) : CameraPass{true, detectOk(c, pass), !alive};
        }
        void alarmCleared() override
        {
            runcyclefake::FakeHost::alarmCleared();
            if (onAlarmCleared) onAlarmCleared();
        }
        // The window's host has the view stamp its NG picture with the clearing, and both pictures
        // of a re-detection.
        void clearingAction(int c, int pass, int code) override
        {
            runcyclefake::FakeHost::clearingAction(c, pass, code);
            stampPicture(c, pass);
        }
        void redetectedImage(int c, int pass) override
        {
            runcyclefake::FakeHost::redetectedImage(c, pass);
            stampPicture(c, pass);
            stampPicture(c, pass);
        }

    private:
        void stampPicture(int c, int pass)
        {
            QImage picture(320, 240, QImage::Format_RGB32);
            const int state = int(cycle->resultState(c, pass));
            const int next = stampClearMethod(picture, state);
            if (next != state) cycle->resultImageStamped(c, pass, ResultState(next));
        }
    };

    FakeStationPort()
    {
        runcyclefake::rigSettings(params);
        host_.cycle = &cycle_;
        host_.cams = 2;
        // As the window's: detecting, the clamp blocked until a clean Mold pass looked.
        cycle_.startUp();
        installStationPort(this);
    }
    ~FakeStationPort() override
    {
        if (&stationPort() == this) installStationPort(nullptr);
    }
    FakeStationPort(const FakeStationPort&) = delete;
    FakeStationPort& operator=(const FakeStationPort&) = delete;

    // --- The run cycle the run-state answers come from ---
    SystemParams params{};  // the cycle's settings
    int passes = 2;
    RunCycle& cycle() { return cycle_; }
    Host& host() { return host_; }
    // The cameras in use: the cycle's and the port's camera count.
    void setCameras(int n) { host_.cams = n; }
    // The cycle judges pass `p` once, on the host's pictures (the logo menu's snapshot of that
    // pass): currentPass() is then p.
    void judgePass(int p)
    {
        cycle_.manualTrigger(p);
        cycle_.run();
    }

    // --- The window's own state, as a test sets it ---
    int selected = 0;
    // The logins as the window keeps them: the level logged in (0 nobody, 1 station password,
    // 2 administrator), whether the settings ask for passwords, and the level a password asked
    // for gives (0: the operator gives none).
    int level = 0;
    bool passwordProtection = false;
    int typed = 0;
    bool settingsShown = false;
    double panX = 0, panY = 0;
    QString cameraPlugin;
    bool simulated = false;  // noCameraFound()
    QByteArray serials[8];
    bool window = true;  // windowExists()
    bool dark = false;   // the backlight is off
    bool saveAll = false;
    int side = 1;

    // --- What was asked of it ---
    QStringList records;
    QStringList syncs;  // JSON of each template-list report
    QStringList calls;  // decisions, camera and screen requests, in order
    std::function<void(const QString& call)> onCall;  // each as it is written down
    QJsonObject autoExposure;  // what a camera's automatic exposure settles on
    std::function<void(const QString&)> onRecord;  // besides writing it down
    std::function<void(const QString& file, const QString& cause)> onStoreFault;

    int selectedView() const override { return selected; }
    RunState runState() const override { return cycle_.runState(); }
    ScreenMode screenMode() const override { return cycle_.screenMode(); }
    int currentPass() const override { return cycle_.currentPass(); }
    ResultState resultState(int c, int p) const override { return cycle_.resultState(c, p); }
    void resultImageStamped(int c, int p, ResultState next) override { cycle_.resultImageStamped(c, p, next); }
    bool lastNg() const override { return cycle_.lastNg(); }
    bool cameraOk(int c) const override { return cycle_.verdict(c); }
    bool cameraSkipped(int c, int p) const override { return cycle_.cameraSkipped(c, p); }
    bool safetyDoorOpened() const override { return cycle_.doorOpened(); }
    bool safetyDoorPass() const override { return cycle_.safetyDoorPass(); }

    void areaPageClosed() override
    {
        note(QStringLiteral("closed"));
        cycle_.areaPageClosed();
    }
    void resumeAfterAreaPage() override
    {
        note(QStringLiteral("resume"));
        cycle_.leaveLockedAreaPage();
    }
    void letGo(int c, int p, ResultState why) override
    {
        note(QStringLiteral("letGo %1 %2 %3").arg(c).arg(p).arg(int(why)));
        cycle_.letGo(c, p, why);
    }
    void recheck(int p) override
    {
        note(QStringLiteral("recheck %1").arg(p));
        cycle_.operatorRecheck(p);
    }
    void silenceAlarm() override
    {
        note(QStringLiteral("silenceAlarm"));
        cycle_.silenceAlarm();
    }
    void resetRun() override
    {
        note(QStringLiteral("resetRun"));
        cycle_.resetRun();
    }
    void checkNg() override
    {
        note(QStringLiteral("checkNg"));
        cycle_.combine();
    }

    // Without password protection everything is granted; a level logged in stays until it ends.
    int checkLogin() override
    {
        note(QStringLiteral("login"));
        if (!passwordProtection) return 2;
        if (level == 0 && typed > 0) level = typed;
        return level;
    }
    bool checkAdminLogin() override
    {
        note(QStringLiteral("adminLogin"));
        if (level != 2 && typed > 0) level = typed;
        return level == 2;
    }
    // The ROI page's own password: one action, the logged-in level left alone.
    bool pagePasswordGranted() override { return typed > 0; }
    void endAdminLogin() override
    {
        note(QStringLiteral("endAdminLogin"));
        if (level == 2) level = passwordProtection ? 1 : 0;
    }

    int cameraCount() const override { return host_.cams; }
    bool noCameraFound() const override { return simulated; }
    QString firstCameraPluginId() const override { return cameraPlugin; }
    QByteArray cameraSerial(int c) const override { return c >= 0 && c < host_.cams ? serials[c] : QByteArray(); }
    void selectView(int c) override
    {
        note(QStringLiteral("selectView %1").arg(c));
        if (c >= 0 && c < host_.cams) selected = c;  // a tap on a view that is none changes nothing
    }
    void showView(int c) override
    {
        note(QStringLiteral("showView %1").arg(c));
        selected = c;
    }
    void viewTouched() override { note(QStringLiteral("touched")); }
    void restartPreviewTimer() override { note(QStringLiteral("previewTimer")); }
    void pan(double dx, double dy) override
    {
        panX += dx;
        panY += dy;
    }
    void repaint(int c) override { note(QStringLiteral("repaint %1").arg(c)); }
    void restartCameras() override { note(QStringLiteral("restartCameras")); }
    void sendCameraSetting(int c, CameraSetting what) override
    {
        static const char* const names[] = {"exposure", "gain", "sharpness", "contrast", "gamma", "autoWdr", "triggerOff"};
        note(QStringLiteral("%1 %2").arg(QLatin1String(names[int(what)])).arg(c));
    }
    void restoreCameraDefaults(int c) override { note(QStringLiteral("defaults %1").arg(c)); }
    QJsonObject setAutoExposure(int c, bool on) override
    {
        note(QStringLiteral("autoExposure %1 %2").arg(c).arg(on));
        return on ? QJsonObject() : autoExposure;
    }
    void relearnPass(int c, int p, PassStep step) override
    {
        static const char* const names[] = {"shape", "reference", "train"};
        note(QStringLiteral("%1 %2 %3").arg(QLatin1String(names[int(step)])).arg(c).arg(p));
    }
    void storeRoiSet(int c) override { note(QStringLiteral("storeRoiSet %1").arg(c)); }
    void setFrameChangeTrigger(int c, bool on) override { note(QStringLiteral("frameChange %1 %2").arg(c).arg(on)); }
    void showCameraWait(int c) override
    {
        note(QStringLiteral("cameraWait %1").arg(c));
        cycle_.cameraLost(c);
    }
    void cameraFound(int c) override
    {
        note(QStringLiteral("cameraFound %1").arg(c));
        cycle_.cameraFound(c);
    }

    void showStatusStrip(bool on) override { note(QStringLiteral("statusStrip %1").arg(on)); }
    void showLogoMenu() override { note(QStringLiteral("logoMenu")); }
    void setLogoButtons(int mode) override { note(QStringLiteral("logoButtons %1").arg(mode)); }
    void showHelp(int page) override { note(QStringLiteral("help %1").arg(page)); }
    void showCameraOrder() override { note(QStringLiteral("cameraOrder")); }
    bool settingsVisible() const override { return settingsShown; }
    // The settings' editing copy: the fake's own, or one a test points it to.
    SystemParams ownEditCopy{};
    SystemParams* editCopy = &ownEditCopy;
    SystemParams* settingsEditCopy() override { return editCopy; }
    void showMessage(const QString& text) override { note(QStringLiteral("message ") + text); }

    bool saveAllAsTestImages() const override { return saveAll; }
    void setSaveAllAsTestImages(bool on) override { saveAll = on; }
    void chooseSide(int s) override
    {
        side = s;
        cycle_.chooseSide(s);
    }
    void liveSettingsChanged(const SystemParams&) override { note(QStringLiteral("liveSettingsChanged")); }
    void confirmSettings() override { note(QStringLiteral("confirmSettings")); }

    void insertRecord(const QString& t) override
    {
        records << t;
        if (onRecord) onRecord(t);
    }
    void clearRecord() override
    {
        note(QStringLiteral("clearRecord"));
        records.clear();
    }
    void resetCounters() override { note(QStringLiteral("resetCounters")); }
    void syncTemplateList(const QJsonObject& sel) override
    {
        syncs << QString::fromUtf8(QJsonDocument(sel).toJson(QJsonDocument::Compact));
    }
    QString recordFolder(int c, int p, int kind) const override { return defaultRecordFolder(c, p, kind); }
    void storeFault(const QString& file, const QString& cause) override
    {
        note(QStringLiteral("storeFault %1|%2").arg(file, cause));
        if (onStoreFault) onStoreFault(file, cause);
    }

    bool windowExists() const override { return window; }
    bool screenOff() const override { return dark; }
    void setScreenOff(bool off) override { dark = off; }
    void operatorTouched() override { note(QStringLiteral("touchedScreen")); }
    void flushAll() override { note(QStringLiteral("flushAll")); }

private:
    void note(const QString& call)
    {
        calls << call;
        if (onCall) onCall(call);
    }

    Host host_;
    RunCycle cycle_{host_, params, passes};
};
