#pragma once
// The ROI and template page: a narrow column of buttons (240 px) over the camera views through
// which the operator edits a camera's ROIs, browses and manages the templates of a pass, looks at
// the recent NG frames and the stored OK and NG pictures, and decides what ends an NG alarm stop
// (add the frame as a template, do not detect this mould, detect again). The page has no picture
// of its own: the views show it and take the strokes; the page sets the state they read
// (roiEditState(): its picture source, tools and edit pass) and reaches the main window through stationPort().
//
// Files: drawroiwidget.cpp (construction, sources, camera and pass, control sets, drawing slots),
// drawroiwidget_alarm.cpp (End Set, Don't Detect, Re-detected, Live<->Temp), roisave.cpp (saving
// the edits), templatestore.cpp (templates, NG frames and stored pictures).
#include <QImage>
#include <QRect>
#include <QString>
#include <QWidget>

class ColorButton;
class ComboBox;
class CammerWidget;

class DrawROIWidget : public QWidget {
    Q_OBJECT
public:
    // The page works on the window's views (`views`, by camera; null where there is none) of the
    // cameras in use (the station port's camera count).
    DrawROIWidget(QWidget* parent, CammerWidget* const (&views)[8]);
    ~DrawROIWidget() override;

    // Opens the page (discarding unsaved edits); `areaEditingNow` turns the ROI drawing controls on.
    void refresh(bool areaEditingNow);
    void setCameraIndex(int index);
    // Leaves the page: drawing state cleared, logo menu shown, page hidden.
    void closeEditing();
    // Where the camera views are laid out (the main window's ChangeCammer): the whole screen, but
    // beside the column while the page is open, so that it hides no view the operator judges or
    // draws on.
    QRect viewArea() const;

    // Controls, in the order of the column.
    ColorButton* showHideButton;
    ComboBox* sourceCombo;
    ComboBox* cameraCombo;
    ComboBox* detectCombo;
    ColorButton* endSetButton;
    ColorButton* opButton;
    ColorButton* drawRectButton;
    ColorButton* drawCircleButton;
    ColorButton* drawPolygonButton;
    ColorButton* drawGestureButton;
    ColorButton* copyAreaButton;
    ColorButton* deleteRoiButton;
    ColorButton* deleteAllRoiButton;
    ColorButton* skipButton;
    ColorButton* recheckButton;
    ColorButton* helpButton;
    ColorButton* liveTempButton;
    ColorButton* previousButton;
    ColorButton* nextButton;
    ColorButton* deleteTemplateButton;
    ColorButton* addTemplateButton;

    bool areaEditing = false;
    bool pageAtLeft = false;
    // The operator moved the column with "Disp Switching": the page keeps that side.
    bool sideChosen = false;
    bool restoreOnTemplate = false;
    bool trainPending[8] = {};
    // The last SlotSaveData refused the edits (a polygon without area), or PARAM.db did not keep
    // them: "End Set" keeps the page open with them, so that the operator can mend what the
    // message names, or try again once the store can be written (answering No leaves).
    bool saveRefused = false;
    // Where the polygon without area that refused the save is (camera, pass, ROI): the page
    // selects it, so that "Del This ROI " or the step buttons reach it at once. -1: none (the
    // store refused the save).
    int refusedCamera = -1;
    int refusedPass = 0;
    int refusedRoi = 0;
    // Record browsing (sources 3 and 4).
    int recordCamera = 0;
    int recordPass = 0;
    int recordKind = 1;  // 1 OK pictures, 0 NG pictures
    int recordCount = 0;
    int recordIndex = 0;
    QString recordName;
    QImage recordPicture;

public slots:
    void SlotShowHide();
    void SlotReturn();
    void SlotChangeSource(int source);
    void SlotChangeCamera(int index);
    void SlotChangeDetect(int pass);
    void SlotChangeOp();
    void SlotCopyArea();
    void SlotDrawHand();
    void SlotDrawRect();
    void SlotDrawCircle();
    void SlotDrawPloygn();
    void SlotDeleteROI();
    void SlotDeleteAllROI();
    void SlotTempLast();
    void SlotTempNext();
    void SlotTempDeleteCur();
    void SlotTempDeleteAll();
    void SlotNoCheckCur();
    void SlotAddTemp();
    void SlotReCheck();
    void SlotHelp();
    void SlotAutoChange();
    void SlotTimerAutoC() {}
    void SlotChangePage();
    void SlotSaveData();
    void LoadPic();
    void GetTempTIme(int camera, int pass, int slot);

private:
    // The selected view when one camera is selected and the source is Template; else null.
    CammerWidget* editView() const;
    CammerWidget* selected() const;  // the selected single camera's view, or null
    void startDrawing(int mode, bool gesture);
    void showTemplate(CammerWidget* v);
    void stepTemplates(int direction);
    bool grantAlarmAction(int needsPassword);
    int choosePass() const;
    QString text(int row) const;
    // Brings the polygon that refused the save into view, selected.
    void showRefusedPolygon();

    // The column's side the views make room for: 0 none, -1 left, 1 right.
    void makeRoom(int side);
    // Whether the shown views are laid out in `area` and take all of it.
    bool viewsFill(const QRect& area) const;

    // The view of camera c, or null.
    CammerWidget* pageView(int c) const { return c >= 0 && c < 8 ? views_[c] : nullptr; }

    CammerWidget* views_[8] = {};
    int cameras_ = 1;  // 1..8
    int machineKind_ = 0;
    int roomSide_ = 0;
};
