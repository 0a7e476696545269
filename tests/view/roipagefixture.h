#pragma once
// The ROI page over real camera views (scripted camera, default databases in a fresh working
// directory), with the fake station port for the main window (the views' fixture holds it) and a
// scripted operator.
#include "inspection/cammersingleton.h"
#include "tests/support/scripteddialogs.h"
#include "tests/support/sqlitecli.h"
#include "tests/view/viewfixture.h"
#include "view/drawroiwidget.h"
#include "view/roiedit.h"
#include "widgets/messageboxes.h"
#include "widgets/valuewidgets.h"

class RoiPageFixture : public ViewFixture {
protected:
    void SetUp() override
    {
        ViewFixture::SetUp();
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
        ViewFixture::TearDown();
    }
    // Views of `n` cameras in cammerViews, then the page (it takes the camera count when made).
    void build(int n = 1)
    {
        window.setCameras(n);
        for (int c = 0; c < n; ++c) {
            cammerViews[c] = makeView(c, "SN-" + QByteArray::number(c));
            for (int p = 1; p <= 2; ++p) QDir().mkpath(QStringLiteral("cammer%1%2").arg(c + 1).arg(p));
        }
        page = new DrawROIWidget(nullptr, cammerViews);
    }
    // One query's rows of PARAM.db, as the sqlite3 program prints them.
    QString sql(const QString& statement) const
    {
        return sqlite(work->file(QStringLiteral("PARAM.db")), statement);
    }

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
