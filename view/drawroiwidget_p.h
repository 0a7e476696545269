#pragma once
// What the ROI page's files share: the few view operations the page runs, and short helpers.
#include "view/cammerwidget.h"

// The view's editing operations the page runs on every view, null-safe.
void viewClearSelection(CammerWidget* v);
void viewRefreshEditPanel(CammerWidget* v);
// Unsaved edits dropped: editRoiSet := roiSet, edit masks := masks.
void viewDropEdits(CammerWidget* v);

// The machine mirrors leading passes onto others (same-parameters switch and machine kind).
bool mirrorsPasses();
