#pragma once
// What the ROI page, the main window and the camera views share while ROIs are edited: the pass
// being edited, the armed drawing tool, the copy armed for the next touch, the probed pixel and
// the spot preview size, the page's picture source and the shown template's time, and the few things a view asks of the page and the main window when the
// operator touches it. view/ owns the state; the ROI page (view/) writes the tools, the main
// window (station/) fills the hooks and reads the state for its paint state and status line.
// GUI thread only.
#include <QPoint>
#include <QString>

#include <functional>

struct RoiEditState {
    int editPass = 0;             // the pass the ROI page edits or browses
    int drawMode = 0;             // armed tool: 0 none, 1 rectangle, 2 polygon, 4 circle
    bool copyAreaArmed = false;   // the next press in a view copies the selected ROI there
    bool gestureDrawing = false;  // the polygon is drawn freehand (press, move, release)
    int spotPreviewSize = 0;      // size of the spot preview painted after a slider change
    int probeX = 0;               // image pixel under the finger in the selected view
    int probeY = 0;
    unsigned probeValue = 0;      // its grey byte, or its 32-bit pixel in colour mode
    QPoint lastPress;             // the main window's last press point (panning)
    // The ROI page's picture source: -1 page closed, 0 Template, 1 Live Image, 2 Recent NG,
    // 3 OK Record, 4 NG Record. The views copy live frames to their display only at -1 and 1.
    int pageSource = -1;
    // Time of the template on screen, "yyyy-MM-dd hh.mm.ss"; painted by the views on the Template source.
    QString templateTime;
};

// Between the ROI page and the views it edits, both here in view/ (what either asks of the main
// window goes through the station port).
struct RoiEditHooks {
    // The ROI page's polygon button (DrawROIWidget::SlotDrawPloygn): ends the polygon.
    std::function<void()> endPolygon;
};

RoiEditState& roiEditState();
RoiEditHooks& roiEditHooks();
// Puts the state and every hook back to their defaults (no page, no main window).
void resetRoiEdit();
