// The view operations the ROI page runs, in one place so that the page reaches the views' editing
// through these few calls.
#include "view/drawroiwidget_p.h"

#include "app/mainwindowhooks.h"
#include "app/systemparams.h"
#include "inspection/cammersingleton.h"
#include "view/roipagehost.h"

void viewClearSelection(CammerWidget* v)
{
    if (!v) return;
    v->drawState = 0;
    v->polygonPoints.clear();
    roiEdit.drawMode = 0;
    if (v->editRoiSet && v->currentRoi >= 0 && v->currentRoi < kRoisPerPass) {
        const int p = qBound(0, roiEdit.editPass, kPasses - 1);
        v->editRoiSet->rects[p][v->currentRoi].setSelected(false);
        v->editRoiSet->rings[p][v->currentRoi].setSelected(false);
        v->editRoiSet->polygons[p][v->currentRoi].setSelected(false);
    }
    v->currentRoi = -1;
}

void viewRefreshEditPanel(CammerWidget* v)
{
    if (v) v->update();
}

void viewResetEditMasks(CammerWidget* v)
{
    if (!v) return;
    for (int p = 0; p < passCount && p < kViewPasses; ++p)
        for (int i = 0; i < kViewRois; ++i) v->data.roiEditMasks[p][i] = v->data.roiMasks[p][i].clone();
}

void viewApplyEditMasks(CammerWidget* v)
{
    if (!v) return;
    const SystemParams* s = systemParams;
    for (int p = 0; p < passCount && p < kViewPasses; ++p) {
        if (s && s->twoSameParameters) {
            if (s->machineKind == MachineStandard && s->passEnable[0] && (p & 1)) continue;
            if (s->machineKind != MachineStandard && p >= 2) continue;
        }
        for (int i = 0; i < kViewRois; ++i) v->data.roiMasks[p][i] = v->data.roiEditMasks[p][i].clone();
    }
}

void viewCopyPara(CammerWidget* v) { (void)v; }

void viewDeleteRoi(CammerWidget* v, int roi)
{
    if (!v || !v->editRoiSet) return;
    CammerSingleton& s = *v->editRoiSet;
    const int p = qBound(0, roiEdit.editPass, kPasses - 1);
    const int n = s.roiCount[p];
    if (roi < 0 || roi >= n) return;
    // Later ROIs move up one place.
    for (int i = roi; i < n - 1; ++i) {
        s.paramA[p][i] = s.paramA[p][i + 1];
        s.paramB[p][i] = s.paramB[p][i + 1];
        s.paramC[p][i] = s.paramC[p][i + 1];
        s.function[p][i] = s.function[p][i + 1];
        s.shapeKind[p][i] = s.shapeKind[p][i + 1];
        s.rects[p][i] = s.rects[p][i + 1];
        s.rings[p][i] = s.rings[p][i + 1];
        s.polygons[p][i].setPoints(s.polygons[p][i + 1].pointCount, s.polygons[p][i + 1].displayPoints);
        s.polygons[p][i].updateImagePoints();
    }
    s.roiCount[p] = n - 1;
}

void viewSavePolygon(CammerWidget* v)
{
    if (!v) return;
    v->drawState = 0;
    roiEdit.drawMode = 0;
}

CammerWidget* pageView(int c) { return c >= 0 && c < 8 ? cammerViews[c] : nullptr; }

int pageCameras() { return qBound(1, cameraCount, 8); }

bool mirrorsPasses()
{
    const SystemParams* s = systemParams;
    if (!s || !s->twoSameParameters) return false;
    return s->machineKind == MachineTwoColor || s->machineKind == MachineTurntable ||
           (s->machineKind == MachineStandard && s->passEnable[0]);
}
