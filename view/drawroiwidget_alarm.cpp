// The ROI page's decisions: End Set, Don't Detect, Re-detected, Live<->Temp and Help.
#include "view/drawroiwidget.h"

#include "app/systemparams.h"
#include "view/drawroiwidget_p.h"
#include "view/roiedit.h"
#include "app/stationport.h"
#include "view/viewglobals.h"
#include "widgets/keypads.h"
#include "widgets/kitlook.h"
#include "widgets/messageboxes.h"
#include "widgets/valuewidgets.h"

#include <QTimer>

namespace {
// Falls back to one zero-filled record while systemParams is null, so callers need no null test
// and read each switch as off.
const SystemParams& params()
{
    static const SystemParams zero{};
    return systemParams ? *systemParams : zero;
}

} // namespace

// needsPassword is the parameter guarding one action. With it set and isPswUsed off, the page's
// own password decides; in the other cases, including needsPassword 0, a nonzero checkLogin()
// does.
bool DrawROIWidget::grantAlarmAction(int needsPassword)
{
    StationPort& h = stationPort();
    if (needsPassword && !params().isPswUsed) return h.pagePasswordGranted();
    return h.checkLogin() != 0;
}

// The views are reset first and the edits saved after, because the outcome of SlotSaveData decides
// whether the page may close at all.
void DrawROIWidget::SlotReturn()
{
    StationPort& h = stationPort();
    if (numberKeypad) numberKeypad->hide();
    if (charKeypad) charKeypad->hide();
    for (int c = 0; c < cameras_; ++c)
        if (CammerWidget* v = pageView(c)) {
            v->templateIndex = 0;
            viewClearSelection(v);
            viewRefreshEditPanel(v);
            v->attachRoiSetToCamera();
        }
    h.showStatusStrip(true);
    SlotSaveData();
    if (saveRefused) {
        // Refused: the page stays as it was, its edits kept for mending, and the polygon the
        // message names is selected. It has no inside to tap, and unselected it could be neither
        // deleted nor stepped (only "Del All ROI " or leaving without saving would help).
        h.showStatusStrip(roiEditState().pageSource != 0);
        showRefusedPolygon();
        return;
    }
    // An alarm stop keeps the page open: End Set then only goes back to source 1, and the clean-up
    // below waits until the stop is over.
    if (h.screenMode() == ScreenMode::AlarmStop) {
        sourceCombo->setCurrentIndex(1);
        return;
    }
    pageAtLeft = false;
    sideChosen = false;
    roiEditState().copyAreaArmed = false;
    roiEditState().pageSource = -1;
    closeEditing();
    h.resumeAfterAreaPage();
}

// Camera, then pass, then ROI: selectRoi comes last so that it acts on the view and pass already
// switched to. Nothing happens outside source 0 or when refusedCamera is -1.
void DrawROIWidget::showRefusedPolygon()
{
    if (roiEditState().pageSource != 0 || refusedCamera < 0 || refusedCamera >= cameras_) return;
    if (stationPort().selectedView() != refusedCamera) setCameraIndex(refusedCamera);
    if (roiEditState().editPass != refusedPass && refusedPass < detectCombo->count()) detectCombo->setCurrentIndex(refusedPass);
    if (CammerWidget* v = pageView(refusedCamera)) v->selectRoi(refusedRoi);
}

void DrawROIWidget::SlotHelp() { stationPort().showHelp(6); }

// Toggles between sources 0 and 1, only during an alarm stop and with a single camera selected.
void DrawROIWidget::SlotAutoChange()
{
    StationPort& h = stationPort();
    if (h.screenMode() != ScreenMode::AlarmStop || !(roiEditState().pageSource == 0 || roiEditState().pageSource == 1) || !selected()) return;
    if (roiEditState().pageSource == 1) {
        sourceCombo->setCurrentIndex(0);
        return;
    }
    sourceCombo->setCurrentIndex(1);
    // Back on source 1, the alarm timer of each camera that is not OK starts again with a full
    // 1000 ms interval.
    for (int c = 0; c < cameras_; ++c)
        if (CammerWidget* v = pageView(c); v && !h.cameraOk(c) && v->alarmTimer) v->alarmTimer->start(1000);
}

// Permission, safety door and the operator's answer are passed in that order before letGo is
// called, so a refusal at any of them leaves the result untouched.
void DrawROIWidget::SlotNoCheckCur()
{
    StationPort& h = stationPort();
    if (!grantAlarmAction(params().noDetectPassword)) return;
    if (params().safetyDoorLiftsAlarm && !h.safetyDoorOpened()) {
        if (warnBox) {
            warnBox->setText(kitText(195));
            warnBox->show();
        }
        return;
    }
    const int p = h.currentPass();
    if (!chooseBox) return;
    // A selected view at or beyond the camera count means no single camera, so letGo gets -1 in
    // place of a camera index.
    if (h.selectedView() >= cameras_) {
        chooseBox->setText(kitText(102));
        if (chooseBox->exec() != 1) return;
        SlotSaveData();
        roiEditState().pageSource = -1;
        h.letGo(-1, p, ResultState::ClearedNotDetected);
        h.checkNg();
        h.insertRecord(kitText(103));
        return;
    }
    CammerWidget* v = selected();
    if (!v) return;
    if (h.cameraOk(v->cameraIndex) && h.lastNg()) {
        if (warnBox) {
            warnBox->setText(kitText(107));
            warnBox->show();
        }
        return;
    }
    const int c = v->cameraIndex;
    chooseBox->setText(kitText(105).arg(c + 1));
    if (chooseBox->exec() != 1) return;
    h.letGo(c, p, ResultState::ClearedNotDetected);
    h.insertRecord(kitText(106).arg(c + 1));
    // Other cameras may still be NG, so the re-check moves on to the next one or leaves the page.
    SlotReCheck();
}

void DrawROIWidget::SlotReCheck()
{
    StationPort& h = stationPort();
    // View and pass are read before saving and re-checking, so the steps below work from the
    // operator's selection at the moment of the press.
    const int v = h.selectedView();
    const int p = h.currentPass();
    SlotSaveData();
    h.recheck(p);
    h.checkNg();
    if (v >= cameras_) {
        if (h.screenMode() != ScreenMode::AlarmStop) roiEditState().pageSource = -1;
        return;
    }
    if (h.screenMode() == ScreenMode::AlarmStop) {
        if (roiEditState().pageSource != 1) return;
        int next = v;
        // The search starts at the current camera and wraps: with 4 cameras and v = 2 it tries 2,
        // 3, 0, 1. If each is OK or has no view, next stays v.
        for (int n = 0; n < cameras_; ++n) {
            const int c = (v + n) % cameras_;
            if (pageView(c) && !h.cameraOk(c)) {
                next = c;
                break;
            }
        }
        h.showView(next);
        // showView has already switched the view; the blocker keeps the combo's change signal from
        // starting a second camera change.
        const QSignalBlocker block(cameraCombo);
        cameraCombo->setCurrentIndex(next);
        if (h.screenMode() == ScreenMode::AlarmStop) return;
    }
    roiEditState().pageSource = -1;
}
