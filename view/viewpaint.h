#pragma once
// Painting of one camera view as a function of what it shows: the view's own fields, the main
// window's run state and zoom, and the ROI page's browsing state. No widget in here, so a paint
// can be made into a QImage and probed pixel by pixel.
#include <QColor>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QVector>

#include "app/cyclestate.h"
#include "view/fittedtext.h"
#include "view/viewpicture.h"

class CammerSingleton;
class QPainter;
struct CammerViewData;
struct RoiCircle;
struct RoiRect;
struct SystemParams;

// An ROI's outline as drawn: its box in the widget and the pen's colour.
struct DrawnOutline {
    QRect box;
    QColor pen;
};

// What the main window and the ROI page tell every view (the main window fills it through
// viewHooks().paintState; without a main window these defaults hold: stopped, live, no zoom).
struct ViewPaintState {
    RunState runState = RunState::Stopped;
    ScreenMode screenMode = ScreenMode::Live;
    int cyclePhase = 0;    // 1 detecting, 2 detected, 3 waiting
    int currentPass = 0;
    int editPass = 0;      // the pass the ROI page shows
    int selectedView = -1; // the zoom applies to this view only
    int cameraCount = 0;   // views in use: a view beyond them paints no picture
    double zoomScale = 1.0;
    double zoomX = 0.0;    // pan in screen pixels
    double zoomY = 0.0;
    int drawMode = 1;      // 1 rectangle, 2 polygon, 4 circle
    // Each camera's verdict in the cycle and the ROIs its last pass judged NG (bit r; 0 when
    // nothing says which): the OK/NG mark, the outlines and the alarm boxes are drawn from these,
    // never from what the engine left in the view (a camera without a fresh picture holds its
    // verdict on an old one).
    CameraVerdict verdict[8] = {CameraVerdict::Ok, CameraVerdict::Ok, CameraVerdict::Ok, CameraVerdict::Ok,
                                CameraVerdict::Ok, CameraVerdict::Ok, CameraVerdict::Ok, CameraVerdict::Ok};
    quint64 roiNg[8] = {};
    bool passDelayRunning[8] = {};
    double passDelayLeft[8] = {};  // seconds
    // The ROI page's record browsing (sources 3 and 4).
    const QImage* recordImage = nullptr;
    int recordCamera = 0;
    int recordCount = 0;
    int recordIndex = 0;
    QString recordFile;
    QString templateTimeText;
    // The production counters of each camera.
    int ngCount[8] = {};
    int totalCount[8] = {};
    // The main window's own controls over the views (the zoom buttons), in its coordinates: the
    // views' labels keep clear of them.
    QVector<QRect> overViews;
};

// Everything one paint reads of the view. Pointers are the view's own; none is kept.
struct ViewPaintInput {
    QSize widgetSize;
    int cameraIndex = 0;
    const CammerViewData* data = nullptr;
    const CammerSingleton* roiSet = nullptr;
    const CammerSingleton* editRoiSet = nullptr;
    const SystemParams* params = nullptr;
    int imageWidth = 0;
    int imageHeight = 0;
    bool colour = false;
    const unsigned char* displayFrame = nullptr;  // the frame on screen (1 or 4 bytes a pixel)
    QImage* overlayImage = nullptr;               // RGB32, imageWidth x imageHeight: the zoomed view's copy
    ViewPicture* picture = nullptr;               // the view's picture between paints; null: made per paint
    bool convertFrame = true;  // displayFrame (or the RGB copy) changed since the last paint
    const unsigned char* scratchBuffer = nullptr; // one byte a pixel
    const unsigned char* const* ignoreMasks = nullptr;  // per pass, one byte a pixel; may hold nulls
    float viewScaleX = 1, viewScaleY = 1, fullScaleX = 1, fullScaleY = 1, screenFractionX = 1, screenFractionY = 1;
    int blinkOn = 0;       // 0 ignore masks in cyan, 1 defect pixels in red
    int currentRoi = -1;
    int editPoint = -1;
    bool editHighlight = false;
    int moveMode = 0;
    int fps = 0;
    int templateIndex = 0;
    int sourceFrameIndex = 0;
    const int* sourceFrameCount = nullptr;  // per pass
    int ngCount = 0;
    int totalCount = 0;
    // Drawing in progress (ROI page).
    int drawState = 0;
    const RoiRect* newRect = nullptr;
    const RoiCircle* newCircle = nullptr;
    const QVector<QPoint>* polygonPoints = nullptr;
    ViewPaintState window;
    // Widget x where the status texts must end: the logo menu and the ROI page's column stand
    // over the right edge of the screen. 0: the view's own right edge.
    int textRight = 0;
    // Where the window's controls stand over this view (widget coordinates).
    QVector<QRect> covered;
    // Filled with each status text drawn and its place (for the screen probe); may be null.
    QVector<DrawnText>* drawnTexts = nullptr;
    // Filled with each ROI outline drawn as a rectangle and its pen (for the screen probe); may be null.
    QVector<DrawnOutline>* drawnOutlines = nullptr;
};

// Paints the view on `painter` (widget coordinates). The frame is converted only when
// `convertFrame` says it changed; the blink and preview overlays leave the picture as it was.
void paintCameraView(QPainter& painter, const ViewPaintInput& in);

// The lowest widget row the status texts of the live or template view take (0 for none): what
// the view lays over its picture (the ROI panel) goes below.
int statusTextsBottom(const ViewPaintInput& in);

// The name of pass `pass` in the interface language, by machine kind.
QString passName(int pass, const SystemParams* params);
