// The view operations the ROI page runs, each safe on a missing view (a camera that did not open).
#include "view/drawroiwidget_p.h"

#include "app/stationport.h"
#include "app/systemparams.h"

void viewClearSelection(CammerWidget* v)
{
    if (v) v->clearSelection();
}

void viewRefreshEditPanel(CammerWidget* v)
{
    if (v) v->refreshEditPanel();
}

void viewDropEdits(CammerWidget* v)
{
    if (!v) return;
    v->copySavedToEdit();
    v->resetEditMasks();
}

bool mirrorsPasses()
{
    const SystemParams* s = systemParams;
    if (!s || !s->twoSameParameters) return false;
    return s->machineKind == MachineTwoColor || s->machineKind == MachineTurntable ||
           (s->machineKind == MachineStandard && s->passEnable[0]);
}
