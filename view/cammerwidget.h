#pragma once
// The view of one camera: its live image or a template, the ROIs of the selected pass, the ROI
// editor and the result of the last detection. The main window makes one per camera in use and
// keeps it for the life of the process.
//
// The view owns everything of its camera, each concern in a helper of its own that the view
// forwards to:
//   camera     CameraControl  driver object, set-up wrappers, watchdog      (view/cameracontrol.h)
//   buffers    ViewBuffers    frames, templates, ignore masks, NG frames   (view/viewbuffers.h)
//   data       CammerViewData what the ROI sets and the engine read/write  (view/cammerviewdata.h)
//   results    result images for the image writer                          (view/resultimages.h)
//
// Contents of this header, in order:
//   1. Construction
//   2. Camera control
//   3. Camera order, serial numbers and per-view files   (view/cameraorder.cpp)
//   4. Frame intake, detection chain and result images   (view/cammerwidget_frames.cpp)
//   5. Watchdog and NG blink
//   6. ROI sets, engine, detection results
//   7. State the ROI page and the run cycle share with the view
//   8. Painting                                          (view/cammerwidget_paint.cpp, view/viewpaint.h)
//   9. ROI parameter panel                               (view/cammerwidget_panel.cpp, view/roipanel.h)
//  10. ROI geometry editing, copying and deletion        (view/cammerwidget_geometry.cpp)
//  11. Mouse drawing and editing                         (view/cammerwidget_mouse.cpp)
// What the ROI page and the main window share with the editor (edit pass, draw mode, armed copy,
// probe) is in view/roiedit.h.
#include "app/stationport.h"
#include "camera/camerainterface.h"
#include "inspection/cammersingleton.h"
#include "inspection/passresult.h"
#include "inspection/roishapes.h"
#include "view/cameracontrol.h"
#include "view/cammerviewdata.h"
#include "view/viewpaint.h"
#include "view/viewbuffers.h"

#include <QByteArray>
#include <QImage>
#include <QJsonObject>
#include <QPoint>
#include <QVector>
#include <QWidget>

#include <bitset>
#include <memory>

class CammerSingleton;
class ColorButton;
class ComboBox;
class DetectionEngine;
class FailImageQueue;
class QLabel;
class QTimer;
class Slider;

class CammerWidget : public QWidget {
    Q_OBJECT
    // Read by the screen probe: whether this view shows an NG result (the alarmed view of an NG stop).
    Q_PROPERTY(bool alarmed READ alarmed)
public:
    // ---- 1. Construction ----------------------------------------------------------------------
    // Makes the camera from `record` and opens it. Only a view whose camera opened gets buffers,
    // templates, ignore masks, ROI sets, an engine and timers (isOpened()); the main window drops
    // the others. Reads the live settings, passCount, templateMax, colourMode, gShowW/gShowH and
    // the parameter database (stationHooks().paramQuery).
    CammerWidget(QWidget* parent, int cameraIndex, const CameraDeviceRecord& record);
    ~CammerWidget() override;
    bool isOpened() const { return control.opened; }
    // The camera of a saved camera position did not open at start: the view keeps its place,
    // counts as a lost camera and looks for it every second; once found it is made whole.
    void awaitCamera();
    bool awaitingCamera() const { return awaitingCamera_; }
    // Why the ROI set could not be loaded (its table missing or unreadable); empty when it was.
    QString roiLoadFault;
    // Stored ROI rows that lack values of their shape or hold no numbers: loaded as read, named
    // to the operator at start.
    QVector<RoiRowFault> damagedRois;

    // ---- 2. Camera control (each does nothing unless the camera opened) ------------------------
    void openCamera();
    int startCapture();
    void stopCapture();
    void restartCapture();
    void setExposureTime();
    void setGain();
    void setSharpness();
    void setContrast();
    void setGamma();
    void setAutoWdr();
    void whiteBalanceOnce();
    void setTriggerMode(bool hardware);
    void restoreDefaults();
    void attachRoiSetToCamera();
    int queryFuncNo(int pass, int region);
    CameraInterface* camera() const { return control.camera; }

    // ---- 3. Camera order, serial numbers and per-view files ------------------------------------
    // Every position of the stored camera order cleared ("0"), then the serial of view k
    // (`serials[k]`, null where there is no view) put at position order[k]. Written to "SN.db" (all or nothing, then one record
    // row for each of the first `cameras` positions) and to cameraSerialNumbers. False when SN.db
    // did not keep them: the station is told.
    static bool saveSerialNumbers(int cameras, const QVector<QByteArray>& serials = {}, const int* order = nullptr);
    // The camera's serial (the device record's name; empty, never null, when it has none).
    QByteArray serial() const;
    void loadIgnoreMask();
    void saveIgnoreMask(int pass);

    // ---- 4. Frame intake, detection chain and result images -----------------------------------
    // The run tick's poll: the camera's newest frame into buffers.grabbed, and onto the display
    // while the ROI page shows live pictures (or is closed) and the image-change trigger is off.
    // Frames are handed on by reference, never copied here.
    bool grabFrame();
    // One pass on the newest grabbed frame: grabbed -> detected (held) -> alignFrame ->
    // locateTarget -> detectPass. The result fields of `data` hold the outcome.
    const PassResult& detectNewestFrame(int pass);

    // ---- What the window asks of a view (its station port and its run cycle) ------------------
    // The settings' value sent to the camera (the editing copy while the settings are visible).
    void sendSetting(CameraSetting what);
    // The camera's automatic exposure; off answers what it settled on (empty: camera not open).
    QJsonObject setAutoExposure(bool on);
    // The pass learns `step` again from its stored ROIs and templates (nothing without an engine).
    void relearn(int pass, PassStep step);
    // The edited ROI set stored, and used once PARAM.db kept it (else the operator is told).
    void storeEditedRoiSet();
    // Whether this view takes part in the frame-change trigger (the settings' Confirm sets it;
    // one view without it disables the trigger).
    // The image writer's queue the result images go to (none: they go nowhere).
    void setResultQueue(FailImageQueue* queue) { resultQueue_ = queue; }
    bool frameChangeTrigger() const { return frameChangeTrigger_; }
    void setFrameChangeTrigger(bool on) { frameChangeTrigger_ = on; }

public slots:
    void SaveReTrainImage(int pass);
    void SaveFailImage(int pass, int ok);
    void UpdateFailImage(int pass, int slot);
    // ---- 5. Watchdog and NG blink ---------------------------------------------------------------
    void TimerShowAlarm();
    void TimerFPS();

    // ---- 9. ROI parameter panel (slots) ---------------------------------------------------------
    // Each does nothing without a selected ROI (currentRoi of roiEditState().editPass).
    // The next enabled function, with that function's default parameters. When no function is
    // enabled at all the ROI keeps its function and parameters.
    void SlotChangeFunc();
    // Toggles paraSwitch: the sliders edit the other half of a two-part parameter (spot, temperature).
    void SlotChangeParaShow();
    void SlotMinWH(int value);        // parameter A, or one byte of it
    void SlotSensitivity(int value);  // parameter B
    void SlotArea(int value);         // parameter C, or one byte of it
    void SlotOutN(int index);         // NG output of the ROI number; pass 0 only
    void SlotAdd10() { SlotSize(0); }
    void SlotAdd1() { SlotSize(1); }
    void SlotSub1() { SlotSize(2); }
    void SlotSub10() { SlotSize(3); }
    void SlotMoveT() { SlotMove(0, -1); }
    void SlotMoveB() { SlotMove(0, 1); }
    void SlotMoveL() { SlotMove(-1, 0); }
    void SlotMoveR() { SlotMove(1, 0); }

    // ---- 10. ROI geometry editing, copying and deletion (slots) ---------------------------------
    void SlotChangeObject();            // next point of the selected ROI for the step buttons
    void SlotSize(int direction);       // 0..3: step the point editPoint selects
    void SlotMove(int dx, int dy);      // the selected ROI, or every ROI of the pass in moveMode 2
    void SlotMoveAll();                 // moveMode 0 -> 1 -> 2 -> 0
    void SlotNextROI();                 // the next ROI under pressPoint
    void SavePolygon();                 // ends a polygon drawn by taps or by gesture
    void SlotCopyArea(QPoint at);       // a copy of the selected (or last) ROI centred on `at`

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    // ---- 11. Mouse drawing and editing ----------------------------------------------------------
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

public:
    // ---- 6. ROI sets, engine, detection results ----------------------------------------------
    CammerSingleton* roiSet = nullptr;      // active set: loaded at construction, used by the engine
    CammerSingleton* editRoiSet = nullptr;  // the editor's set (the ROI page fills it)
    DetectionEngine* engine = nullptr;
    // Image size, frames, templates, ignore masks, ROI masks and the result fields (resultOk,
    // roiOk, measuredValue, alarmBoxes). data.viewScaleX/Y hold the full-screen scale at which ROI
    // geometry is stored (fullScaleX/Y here); data.newestFrame is this view's buffers.detected.
    CammerViewData data;
    bool alarmed() const { return !data.resultOk; }
    ViewBuffers buffers;
    CameraControl control;

    int cameraIndex;
    char deviceName[96] = {};  // the device record's name: the camera serial, NUL-terminated
    QString pluginId;
    int imageWidth = 0;
    int imageHeight = 0;
    int pixelCount = 0;
    int frameBytes = 0;
    float viewScaleX = 1.0f;        // widget width / imageWidth (renewed on resize)
    float viewScaleY = 1.0f;
    float fullScaleX = 1.0f;        // gShowW / imageWidth: display coordinates per image pixel
    float fullScaleY = 1.0f;
    float screenFractionX = 1.0f;   // widget width / gShowW (renewed on resize)
    float screenFractionY = 1.0f;
    QImage overlayImage;            // used by painting

    // ---- 5. Watchdog and NG blink (state) -------------------------------------------------------
    QTimer* alarmTimer = nullptr;     // drives TimerShowAlarm, 1000 ms; started by the result logic
    QTimer* watchdogTimer = nullptr;  // drives TimerFPS, 1000 ms
    int blinkOn = 0;                  // NG blink phase
    int grabCount = 0;                // frames grabbed since start
    qint64 displayStampMs = 0;        // time of the last copy onto the display; 0 when not shown

    // ---- 7. Shared with the ROI page and the run cycle ------------------------------------------
    bool retrainPending[8] = {};   // the pass's templates must be trained again
    int templateIndex = 0;         // template slot the ROI page shows
    int sourceFrameIndex = 0;      // which held NG frame the ROI page shows
    int sourceFrameCount[8] = {};  // NG frames written into buffers.sourceFrames per pass
    int currentRoi = -1;
    int lastRoi = -1;

    // ---- 8. Painting ------------------------------------------------------------------------------
    // Whoever writes buffers.displayFrame or buffers.displayRgb calls this: the next paint then
    // converts the frame again (once per new frame, not once per paint).
    void displayChanged() { ++displayVersion; }
    // What a paint would read now (also used by the benchmark and tests to paint into an image).
    ViewPaintInput paintInput();
    int editPoint = -1;          // the selected polygon vertex
    int moveMode = 0;            // 2: every ROI stays drawn while one is edited
    int drawState = 0;           // 1 while a shape is being drawn
    QVector<QPoint> polygonPoints;
    ViewPicture picture;         // the frame at the size it is painted

    // ---- 9. ROI parameter panel ----------------------------------------------------------------
    // Lays out and fills the panel for currentRoi, or hides it when none is selected.
    void refreshEditPanel();
    // Default B, C and A of a function; false (with the defect defaults) for 8 and above 10.
    static bool defaultRoiParameters(int function, int& b, int& c, int& a);
    // The panel's controls, Qt children of the view, built hidden with the buffers (null on a view
    // whose camera did not open).
    Slider* minWhSlider = nullptr;
    Slider* sensitivitySlider = nullptr;
    Slider* areaSlider = nullptr;
    QLabel* funcLabel = nullptr;
    ColorButton* funcButton = nullptr;
    ColorButton* paraSwitchButton = nullptr;
    ComboBox* outNCombo = nullptr;
    ColorButton* nextRoiButton = nullptr;
    ColorButton* changeObjectButton = nullptr;
    ColorButton* add10Button = nullptr;
    ColorButton* sub10Button = nullptr;
    ColorButton* moveUpButton = nullptr;
    ColorButton* moveAllButton = nullptr;
    bool paraSwitch = false;            // the sliders edit the second half of a two-part parameter
    int tempCompensation[8][50] = {};   // temperature compensation last set per pass and ROI

    // ---- 10. ROI geometry editing, copying and deletion ----------------------------------------
    void clearSelection();
    // Makes ROI `roi` of the edit pass the selected one, its panel shown (nothing when there is
    // no such ROI).
    void selectRoi(int roi);
    // Removes ROI `roi` of the edit pass: its image box is cleared in that pass's ignore mask
    // (saved at once) and the later ROIs move down one place. currentRoi is the caller's.
    void deleteRoi(int roi);
    // Copies the leading passes' ROIs onto their paired passes in roiSet, by machine kind.
    void CopyPara();
    void resetEditMasks();   // editRoiMasks := roiMasks, every pass
    void applyEditMasks();   // roiMasks := editRoiMasks, except the passes CopyPara fills
    // Hit tests on the edit pass, point in view coordinates.
    bool hitCurrentRoi(QPoint pt);
    bool selectRoiAt(QPoint pt);
    bool anyRoiAt(QPoint pt);
    bool selectMarkedRoi();
    // The image pixel under a view point into roiEditState().probeX/probeY/probeValue.
    void probePixel(int x, int y);
    // Puts back, from roiSet, every ROI that editing touched since the last save or discard
    // (shape, parameters, count and NG output), and its edit mask. Copies only those ROIs.
    void discardEdits();
    // editRoiSet := roiSet (the ROI page opens: unsaved edits are dropped), and
    // roiSet := editRoiSet (a save). Slot by slot, copying only the polygon vertices in use; the
    // edit masks follow with resetEditMasks / applyEditMasks. Both forget what editing touched.
    void copySavedToEdit();
    void copyEditToSaved();
    // The set a save of the edits stores: editRoiSet, and with `mirror` the leading passes' ROIs
    // copied onto their paired passes as CopyPara does. Made apart, so that roiSet stays the set
    // as stored until the save is kept.
    std::unique_ptr<CammerSingleton> setToSave(bool mirror) const;
    // Forgets what editing touched: the edits became the saved set (after a save).
    void editsSaved() { touchedRois.reset(); touchedNgOutput = false; }
    bool roiTouched(int pass, int roi) const;
    QPoint pressPoint;
    int labelX = 0;
    int labelY = 0;

    // ---- 11. Mouse drawing and editing (state) -------------------------------------------------
    int dragHandle = -1;     // handle or vertex of the last hit test

private:
    // What only the view's own editing, painting and panel use.
    bool thermal_ = false;          // the camera measures temperatures (its ROI functions differ)
    bool editHighlight = false;     // the editing sliders' spot preview is in scratchBuffer
    RoiRect newRect{};              // the shape being drawn
    RoiCircle newCircle{};
    quint64 displayVersion = 1;
    quint64 paintedVersion = 0;     // displayVersion the RGB copy was made from
    int polygonState = 0;
    int shapeDragging = 0;          // a rectangle or circle is drawn, moved or resized
    int pressActive = 0;            // a press in edit mode, until its release
    QPoint dragStart;               // last applied touch point, display coordinates
    QPoint dragPoint;               // latest touch point, display coordinates
    // The panel's step buttons no caller looks at (the others are public for the page's tests).
    ColorButton* add1Button = nullptr;
    ColorButton* sub1Button = nullptr;
    ColorButton* moveDownButton = nullptr;
    ColorButton* moveLeftButton = nullptr;
    ColorButton* moveRightButton = nullptr;

    void buildEditPanel();
    // The limit messages of editing and drawing (the station's message box).
    void showEditWarning(int row);
    // Sets scale, image geometry and edit mask of an ROI of editRoiSet after its shape changed.
    void refreshShape(int pass, int roi);
    void setCaptionPlace(int pass, int roi);
    void touchRoi(int pass, int roi);
    void touchRoisFrom(int pass, int roi);
    void spotPreview(int pass, int roi);
    // Gives ROI n of the pass the parameters a new ROI takes: the previous ROI's, or the first
    // enabled function's defaults for the first ROI.
    void initNewRoiParameters(int pass, int n);
    int editPassIndex() const;
    bool validCurrentRoi() const;
    QPoint toDisplay(const QPointF& p) const;
    // The screen-sized display space the ROIs are kept in, as this view shows it: the whole
    // screen, also while the view is narrower than the screen (beside the ROI page's column).
    QSize displaySize() const;
    std::bitset<8 * 50> touchedRois;
    bool touchedNgOutput = false;

    bool hasBuffers() const { return control.opened && frameBytes > 0; }
    // Everything a view holds once its camera is open: buffers, templates, masks, ROI sets,
    // engine, panel, timers. False (a bare view) when the camera is not open or gives no picture.
    bool setUpOpenedCamera();
    void takeResolution();
    bool awaitingCamera_ = false;
    bool frameChangeTrigger_ = false;
    FailImageQueue* resultQueue_ = nullptr;
    const unsigned char* masks_[8] = {};
    void updateScales();
};

// Makes the registry order found cameras by the serials saved for the camera positions
// (cameraSerialNumbers). The main window calls it before it enumerates the cameras.
void useSavedSerialsForCameraOrder();
