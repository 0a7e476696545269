#pragma once
// What the ROI page's files share: the few view operations the page runs, and short helpers.
#include "view/cammerwidget.h"

class CammerSingleton;

// The view's editing operations the page runs (drawing state, edit panel, edit masks).
void viewClearSelection(CammerWidget* v);
void viewRefreshEditPanel(CammerWidget* v);
void viewResetEditMasks(CammerWidget* v);
void viewApplyEditMasks(CammerWidget* v);
void viewCopyPara(CammerWidget* v);
void viewDeleteRoi(CammerWidget* v, int roi);
void viewSavePolygon(CammerWidget* v);

// The view of camera c, or null.
CammerWidget* pageView(int c);
// Cameras the page works on (cameraCount, 1..8).
int pageCameras();
// The machine mirrors leading passes onto others (same-parameters switch and machine kind).
bool mirrorsPasses();
