#pragma once
// The one stand-in for the main window's station port: its answers are fields a test sets, and
// what was asked of it is written down. It is installed while it lives. What it means must be what
// the window means: tests/station/test_stationport_contract.cpp runs the same cases against it and
// against the real window; a field added here needs its rows there.
#include "app/stationport.h"

#include <QJsonDocument>
#include <QStringList>

#include <functional>

class FakeStationPort : public StationPort {
public:
    FakeStationPort() { installStationPort(this); }
    ~FakeStationPort() override
    {
        if (&stationPort() == this) installStationPort(nullptr);
    }
    FakeStationPort(const FakeStationPort&) = delete;
    FakeStationPort& operator=(const FakeStationPort&) = delete;

    // --- The window's state, as a test sets it ---
    int selected = 0;
    RunState run = RunState::Detecting;
    int mode = 0;  // a ScreenMode's number: 0 live, 1 result shown, 2 NG alarm stop, 3 area page
    int pass = 0;
    int login = 2;
    bool ng = false;
    bool cameraNg[8] = {};
    bool skipped[8][8] = {};
    ResultState results[8][8] = {};
    bool doorOpened = false;  // opened since the stop began
    bool doorPass = false;
    bool settingsShown = false;
    double panX = 0, panY = 0;
    QString cameraPlugin;
    bool admin = false;
    bool window = true;  // windowExists()
    bool dark = false;   // the backlight is off

    // --- What was asked of it ---
    QStringList records;
    QStringList syncs;  // JSON of each template-list report
    QStringList calls;  // decisions and screen requests, in order
    // What the window's result combination and run reset do; by default nothing more.
    std::function<void()> onCheckNg;
    std::function<void()> onResetRun;
    std::function<void(const QString&)> onRecord;  // besides writing it down
    std::function<void(const QString& file, const QString& cause)> onStoreFault;

    int selectedView() const override { return selected; }
    RunState runState() const override { return run; }
    ScreenMode screenMode() const override { return ScreenMode(mode); }
    int currentPass() const override { return pass; }
    ResultState resultState(int c, int p) const override { return inRange(c, p) ? results[c][p] : ResultState::Settled; }
    // As the window's run cycle: a stamp moves the state on only by the step it leads to.
    void resultImageStamped(int c, int p, ResultState next) override
    {
        if (!inRange(c, p)) return;
        ResultState step = results[c][p];
        if (isClearing(step)) step = ResultState::NgImageDue;
        else if (step == ResultState::Redetect) step = ResultState::RedetectStamped;
        else if (step == ResultState::RedetectStamped) step = ResultState::BothImagesDue;
        if (next == step) results[c][p] = step;
    }
    bool lastNg() const override { return ng; }
    bool cameraOk(int c) const override { return c < 0 || c >= 8 || !cameraNg[c]; }
    bool cameraSkipped(int c, int p) const override { return inRange(c, p) && skipped[c][p]; }
    bool safetyDoorOpened() const override { return doorOpened; }
    bool safetyDoorPass() const override { return doorPass; }

    void areaPageClosed() override
    {
        calls << QStringLiteral("closed");
        if (mode != 2) mode = 0;
    }
    void resumeAfterAreaPage() override { calls << QStringLiteral("resume"); }
    // As the window's run cycle: a single camera sits the pass out, -1 lets every camera in alarm
    // go (through the run reset); the camera's alarm state becomes the decision.
    void letGo(int c, int p, ResultState why) override
    {
        calls << QStringLiteral("letGo %1 %2 %3").arg(c).arg(p).arg(int(why));
        if (p < 0 || p >= 8) return;
        if (c < 0) {
            if (onResetRun) onResetRun();
            for (auto& camera : results)
                if (camera[p] == ResultState::AlarmNg) camera[p] = why;
            return;
        }
        if (!inRange(c, p)) return;
        skipped[c][p] = true;
        if (results[c][p] == ResultState::AlarmNg) results[c][p] = why;
    }
    void recheck(int p) override
    {
        calls << QStringLiteral("recheck %1").arg(p);
        if (onResetRun) onResetRun();
    }
    void silenceAlarm() override { calls << QStringLiteral("silenceAlarm"); }
    int checkLogin() override
    {
        calls << QStringLiteral("login");
        return login;
    }
    void resetRun() override
    {
        calls << QStringLiteral("resetRun");
        if (onResetRun) onResetRun();
    }
    // The window's result combination: the stop ends once no camera holds the alarm in the pass;
    // the result is shown and the operator's decisions are taken up (a test may put its own in
    // place).
    void checkNg() override
    {
        calls << QStringLiteral("checkNg");
        if (onCheckNg) {
            onCheckNg();
            return;
        }
        if (mode != 2 || pass < 0 || pass >= 8) return;
        for (const auto& camera : results)
            if (camera[pass] == ResultState::AlarmNg) return;
        mode = 1;
        ng = false;
        for (bool& n : cameraNg) n = false;
        for (auto& camera : results)
            if (isClearing(camera[pass])) camera[pass] = ResultState::Settled;
    }
    bool pagePasswordGranted() override { return login != 0; }

    void selectView(int c) override
    {
        calls << QStringLiteral("selectView %1").arg(c);
        selected = c;
    }
    void showView(int c) override { selected = c; }
    void viewTouched() override { calls << QStringLiteral("touched"); }
    void restartPreviewTimer() override { calls << QStringLiteral("previewTimer"); }
    void pan(double dx, double dy) override
    {
        panX += dx;
        panY += dy;
    }
    void showStatusStrip(bool on) override { calls << QStringLiteral("statusStrip %1").arg(on); }
    void showLogoMenu() override { calls << QStringLiteral("logoMenu"); }
    void showHelp(int page) override { calls << QStringLiteral("help %1").arg(page); }
    void repaintMain() override {}
    bool settingsVisible() const override { return settingsShown; }
    void showCameraWait(int c) override { calls << QStringLiteral("cameraWait %1").arg(c); }
    void cameraFound(int c) override { calls << QStringLiteral("cameraFound %1").arg(c); }

    void insertRecord(const QString& t) override
    {
        records << t;
        if (onRecord) onRecord(t);
    }
    void syncTemplateList(const QJsonObject& sel) override
    {
        syncs << QString::fromUtf8(QJsonDocument(sel).toJson(QJsonDocument::Compact));
    }
    QString recordFolder(int c, int p, int kind) const override { return defaultRecordFolder(c, p, kind); }
    void storeFault(const QString& file, const QString& cause) override
    {
        calls << QStringLiteral("storeFault %1|%2").arg(file, cause);
        if (onStoreFault) onStoreFault(file, cause);
    }

    bool windowExists() const override { return window; }
    bool screenOff() const override { return dark; }
    void setScreenOff(bool off) override { dark = off; }
    void operatorTouched() override { calls << QStringLiteral("touchedScreen"); }
    void flushAll() override { calls << QStringLiteral("flushAll"); }
    QString firstCameraPluginId() const override { return cameraPlugin; }
    void showMessage(const QString& text) override { calls << QStringLiteral("message ") + text; }
    bool checkAdminLogin() override { return admin; }

private:
    static bool inRange(int c, int p) { return c >= 0 && c < 8 && p >= 0 && p < 8; }
};
