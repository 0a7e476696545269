#pragma once
// The ROI page over real camera views (scripted camera, default databases in a fresh working
// directory), with a host that stands in for the main window and a scripted operator.
#include "inspection/cammersingleton.h"
#include "tests/support/scripteddialogs.h"
#include "tests/support/sqlitecli.h"
#include "tests/view/viewfixture.h"
#include "view/drawroiwidget.h"
#include "view/roiedit.h"
#include "view/roipagehost.h"
#include "widgets/messageboxes.h"
#include "widgets/valuewidgets.h"

#include <QJsonDocument>

// The main window as the page sees it: its fields, and what the page asked of it.
class FakeWindow : public RoiPageHost {
public:
    int selected = 0;
    int mode = 0;
    int pass = 0;
    int login = 2;
    bool doorOpened = false;
    bool ng = false;
    QStringList records;
    QStringList syncs;  // JSON of each template-list report
    QStringList calls;  // run-control calls in order
    // What the window's result combination does; by default nothing.
    std::function<void()> onCheckNg;
    std::function<void()> onResetRun;

    int selectedView() const override { return selected; }
    void setSelectedView(int v) override { selected = v; }
    int screenMode() const override { return mode; }
    void areaPageClosed() override
    {
        calls << QStringLiteral("closed");
        if (mode != 2) mode = 0;
    }
    int currentPass() const override { return pass; }
    bool lastNg() const override { return ng; }
    // The window's verdicts: here what the test put into the views.
    bool cameraOk(int c) const override { return c < 0 || c >= 8 || !cammerViews[c] || cammerViews[c]->data.resultOk; }
    bool safetyDoorOpened() const override { return doorOpened; }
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
    // The decisions the page asks of the run cycle (which decides outputs and states itself).
    void letGo(int c, int p, int why) override
    {
        calls << QStringLiteral("letGo %1 %2 %3").arg(c).arg(p).arg(why);
        if (c >= 0 && c < 8 && p >= 0 && p < 8) skipped[c][p] = true;
        if (onResetRun && c < 0) onResetRun();
    }
    bool cameraSkipped(int c, int p) const override { return c >= 0 && c < 8 && p >= 0 && p < 8 && skipped[c][p]; }
    void recheck(int p) override
    {
        calls << QStringLiteral("recheck %1").arg(p);
        if (onResetRun) onResetRun();
    }
    void silenceAlarm() override { calls << QStringLiteral("silenceAlarm"); }
    bool skipped[8][8] = {};
    void checkNg() override
    {
        calls << QStringLiteral("checkNg");
        if (onCheckNg) onCheckNg();
    }
    void insertRecord(const QString& t) override { records << t; }
    void syncTemplateList(const QJsonObject& sel) override
    {
        syncs << QString::fromUtf8(QJsonDocument(sel).toJson(QJsonDocument::Compact));
    }
    bool pagePasswordGranted() override { return login != 0; }
};

class RoiPageFixture : public ViewFixture {
protected:
    void SetUp() override
    {
        ViewFixture::SetUp();
        installRoiPageHost(&window);
        warnBox = new WarnBox(nullptr);
        chooseBox = new ChooseBox(nullptr, 600, 300);
        resetRoiEdit();
    }
    void TearDown() override
    {
        delete page;
        page = nullptr;
        delete warnBox;
        warnBox = nullptr;
        delete chooseBox;
        chooseBox = nullptr;
        installRoiPageHost(nullptr);
        ViewFixture::TearDown();
    }
    // Views of `n` cameras in cammerViews, then the page (it takes the camera count when made).
    void build(int n = 1)
    {
        cameraCount = n;
        for (int c = 0; c < n; ++c) {
            cammerViews[c] = makeView(c, "SN-" + QByteArray::number(c));
            for (int p = 1; p <= 2; ++p) QDir().mkpath(QStringLiteral("cammer%1%2").arg(c + 1).arg(p));
        }
        page = new DrawROIWidget(nullptr);
    }
    // One query's rows of PARAM.db, as the sqlite3 program prints them.
    QString sql(const QString& statement) const
    {
        return sqlite(work->file(QStringLiteral("PARAM.db")), statement);
    }

    FakeWindow window;
    ScriptedDialogs dialogs;
    DrawROIWidget* page = nullptr;
};

// A rectangle ROI (display coordinates) appended to pass p of `set`.
inline int addRectRoi(CammerSingleton& set, int p, int function, QRect r, int a, int b, int c)
{
    const int i = set.roiCount[p]++;
    set.function[p][i] = function;
    set.shapeKind[p][i] = ShapeRect;
    set.paramA[p][i] = a;
    set.paramB[p][i] = b;
    set.paramC[p][i] = c;
    set.rects[p][i].init();
    set.rects[p][i].displayRect = r;
    set.rects[p][i].updateImageRect();
    return i;
}
