// Main window, section 4: the views' layout, zoom and pan, menus and housekeeping timers.
#include "station/mojuwizard.h"

#include "app/languagetable.h"
#include "app/systemparams.h"
#include "app/systemutils.h"
#include "platform/tavv.h"
#include "settings/screens.h"
#include "station/controlport.h"
#include "station/indexbutton.h"
#include "station/iostatuswidget.h"
#include "station/runcycle.h"
#include "stats/statisticswidget.h"
#include "view/cammerwidget.h"
#include "view/drawroiwidget.h"
#include "view/roiedit.h"
#include "view/viewglobals.h"
#include "widgets/keypads.h"
#include "widgets/kithost.h"
#include "widgets/logindialogs.h"
#include "widgets/messageboxes.h"
#include "widgets/valuewidgets.h"

#include <QEvent>
#include <QMouseEvent>
#include <QTimer>

#include <algorithm>
#include <limits>


namespace {
constexpr int kZoomButtonsMs = 30000;
constexpr double kZoomStep = 1.2;
constexpr double kZoomMax = 32.0;

bool isOpen(const QWidget* w) { return w && w->isVisible(); }
} // namespace

// ---- Layout ---------------------------------------------------------------------------------------

void MoJuWizard::ChangeCammer()
{
    viewZoom = 1.0;
    panX = panY = 0;
    // The screen, less the ROI page's column while the views make room for it.
    const QRect area = drawRoiWidget ? drawRoiWidget->viewArea() : QRect(0, 0, gShowW, gShowH);
    const int w = area.width(), h = area.height(), n = cameraCount;
    // The grid of five or six views runs up to 3 pixels past the screen's right edge; beside the
    // column those pixels would lie under it.
    const int lastX = area.width() < gShowW ? w - 1 : std::numeric_limits<int>::max();
    auto place = [this, area, lastX](int i, int left, int top, int right, int bottom) {
        if (i >= 0 && i < 8 && cammerViews[i]) {
            right = std::min(right, lastX);
            cammerViews[i]->setGeometry(area.x() + left, area.y() + top, right - left + 1, bottom - top + 1);
            cammerViews[i]->show();
        }
    };
    for (CammerWidget* v : cammerViews)
        if (v) v->hide();
    // The zoom buttons stand at the left edge of the enlarged view. Named for the screen tour,
    // which finds them by name: they show pictures, not texts.
    static const char* const kViewButtonNames[7] = {"zoomIn", "zoomReset", "zoomOut", "panUp", "panDown", "panLeft", "panRight"};
    for (int i = 0; i < 7; ++i)
        if (viewButtons[i]) {
            viewButtons[i]->setGeometry(viewButtonGeometry(i).translated(area.topLeft()));
            viewButtons[i]->setObjectName(QLatin1String(kViewButtonNames[i]));
        }
    int cellW = w, cellH = h;
    if (n <= 1) {
        selectedView = 0;
        place(0, 0, 0, w - 1, h - 1);
        MShowHide(1);
    } else if (selectedView != n) {
        // An index outside the views (a stale one) shows the grid rather than nothing.
        if (selectedView < 0 || selectedView >= n || !cammerViews[selectedView]) {
            selectedView = n;
            ChangeCammer();
            return;
        }
        place(selectedView, 0, 0, w - 1, h - 1);
        MShowHide(1);
    } else {
        const int h2 = h / 2;
        if (n == 2) {
            const int w2 = w / 2;
            place(0, 0, 0, w2 - 1, h - 1);
            place(1, w2, 0, 2 * w2 - 1, h - 1);
            cellW = w2;
        } else if (n <= 4) {
            const int w2 = w / 2;
            for (int i = 0; i < n; ++i)
                place(i, (i % 2) * w2, (i / 2) * h2, (i % 2 + 1) * w2 - 1, (i / 2 + 1) * h2 - 1);
            cellW = w2;
            cellH = h2;
        } else {
            const int columns = n <= 6 ? 3 : 4;
            const int c = n <= 6 ? w / 3 + 1 : w / 4;
            for (int i = 0; i < n; ++i)
                place(i, (i % columns) * c, (i / columns) * h2, (i % columns + 1) * c - 1, (i / columns + 1) * h2 - 1);
            cellW = c;
            cellH = h2;
        }
        MShowHide(0);
    }
    viewScale[0] = gImageW > 0 ? float(cellW) / gImageW : 1.0f;
    viewScale[1] = gImageH > 0 ? float(cellH) / gImageH : 1.0f;
    // ROIs are kept in whole-screen coordinates: a view's share is of the whole screen.
    viewScale[2] = gShowW > 0 ? float(cellW) / float(gShowW) : 1.0f;
    viewScale[3] = gShowH > 0 ? float(cellH) / float(gShowH) : 1.0f;
    for (CammerWidget* v : cammerViews) {
        if (!v) continue;
        v->screenFractionX = viewScale[2];
        v->screenFractionY = viewScale[3];
        if (v->imageWidth > 0) v->viewScaleX = float(cellW) / v->imageWidth;
        if (v->imageHeight > 0) v->viewScaleY = float(cellH) / v->imageHeight;
    }
}

QRect MoJuWizard::viewButtonGeometry(int i)
{
    // 70-pixel buttons from y 300 in steps of 75; a screen too low for them (1024 x 768) takes
    // smaller ones that end above the status strip and start below the view's result mark.
    constexpr int kStripHeight = 180, kBelowMark = 95;
    const int room = gShowH - kStripHeight;
    if (300 + 6 * 75 + 70 <= room) return QRect(5, 300 + 75 * i, 70, 70);
    const int side = 60, step = 64;
    const int top = std::max(kBelowMark, room - 6 * step - side - 4);
    return QRect(5, top + step * i, side, side);
}

void MoJuWizard::SlotReturn()
{
    if (isOpen(wizardParaWidget) || isOpen(drawRoiWidget)) return;
    if (cameraCount > 1) {
        selectedView = cameraCount;
        ChangeCammer();
    } else {
        selectedView = 0;
        viewZoom = 1.0;
        panX = panY = 0;
        update();
        for (CammerWidget* v : cammerViews)
            if (v) v->update();
    }
}

// ---- Zoom and pan ---------------------------------------------------------------------------------

void MoJuWizard::SlotMove(int dx, int dy)
{
    if (viewZoom <= 1.0) return;
    panX += dx * viewZoom;
    panY += dy * viewZoom;
    if (selectedView >= 0 && selectedView < 8 && cammerViews[selectedView]) cammerViews[selectedView]->update();
}

void MoJuWizard::SlotMoveT() { timer("MTimerScale")->start(kZoomButtonsMs); SlotMove(0, -1); }
void MoJuWizard::SlotMoveB() { timer("MTimerScale")->start(kZoomButtonsMs); SlotMove(0, 1); }
void MoJuWizard::SlotMoveL() { timer("MTimerScale")->start(kZoomButtonsMs); SlotMove(-1, 0); }
void MoJuWizard::SlotMoveR() { timer("MTimerScale")->start(kZoomButtonsMs); SlotMove(1, 0); }

void MoJuWizard::MShowHide(int mode)
{
    if (mode < 0 || mode > 2) return;
    zoomButtonsMode = mode;
    // Alone, the button shown is the one that enlarges: its first tap (MEnlargeScale in mode 1)
    // shows the others. "Move down" in its place did nothing at scale 1.0, and the view could
    // not be zoomed at all.
    constexpr int kEnlarge = 0;
    for (int i = 0; i < 7; ++i)
        if (viewButtons[i]) viewButtons[i]->setVisible(mode == 2 || (mode == 1 && i == kEnlarge));
}

void MoJuWizard::MHideAll()
{
    if (zoomButtonsMode == 2) MShowHide(1);
}

void MoJuWizard::MScale(int dir)
{
    const double cx = zoomCentreX, cy = zoomCentreY;
    const double fx = (cx - panX) / viewZoom, fy = (cy - panY) / viewZoom;
    if (dir == 0) {
        panX = panY = 0;
        viewZoom = 1.0;
    } else {
        double scale = viewZoom;
        if (dir < 0) {
            scale /= kZoomStep;
            if (scale < 1.1) scale = 1.0;
        } else {
            scale = std::min(scale * kZoomStep, kZoomMax);
        }
        viewZoom = scale;
        panX = cx - fx * scale;
        panY = cy - fy * scale;
        if (scale == 1.0) panX = panY = 0;
    }
    if (selectedView >= 0 && selectedView < 8 && cammerViews[selectedView]) cammerViews[selectedView]->update();
}

void MoJuWizard::MEnlargeScale()
{
    timer("MTimerScale")->start(kZoomButtonsMs);
    if (zoomButtonsMode == 1) MShowHide(2);
    else if (zoomButtonsMode == 2) MScale(1);
}

void MoJuWizard::MRecovery()
{
    timer("MTimerScale")->start(kZoomButtonsMs);
    MScale(0);
}

void MoJuWizard::MReductionScale()
{
    timer("MTimerScale")->start(kZoomButtonsMs);
    MScale(-1);
}

void MoJuWizard::MTimerScale()
{
    timer("MTimerScale")->stop();
    MHideAll();
}

// ---- Screens and logins ---------------------------------------------------------------------------

int MoJuWizard::CheckLogin()
{
    if (!systemParams || !systemParams->isPswUsed) return 2;
    if (kitHost().loginLevel != 0) return kitHost().loginLevel;
    if (askPassword) askPassword();
    else if (passwordBox) passwordBox->exec();
    return kitHost().loginLevel;
}

bool MoJuWizard::CheckAdminLogin()
{
    if (kitHost().loginLevel == 2) return true;
    if (askPassword) askPassword();
    else if (passwordBox) passwordBox->exec();
    return kitHost().loginLevel == 2;
}

void MoJuWizard::endAdminLogin()
{
    if (kitHost().loginLevel == 2) kitHost().loginLevel = systemParams && systemParams->isPswUsed ? 1 : 0;
}

void MoJuWizard::SlotSystemPara()
{
    if (isOpen(wizardParaWidget) || isOpen(drawRoiWidget) || isOpen(widgetChangeCamera) || isOpen(customIoNameWidget))
        return;
    endAdminLogin();
    if (CheckLogin() == 0 || runCycle().inAlarmStop()) return;
    if (systemParams) settingsEdit = *systemParams;
    if (indexButton) indexButton->SlotShowHideTimeout();
    if (wizardParaWidget) {
        wizardParaWidget->show();
        wizardParaWidget->raise();
    }
}

namespace {
// The ROI page over the window for camera 0 with picture source `source` (-1 keeps the page's own).
void openRoiPage(MoJuWizard* w, int source)
{
    w->runCycle().areaPageOpened();
    if (w->indexButton) w->indexButton->hide();
    if (w->ioStatusWidget) w->ioStatusWidget->hide();
    if (!w->drawRoiWidget) return;
    w->drawRoiWidget->refresh(false);
    // The combo's entry is the picture source (the alarm-image button's NG Record).
    if (source >= 0) w->drawRoiWidget->sourceCombo->setCurrentIndex(source);
}
} // namespace

void MoJuWizard::SlotAdjustArea()
{
    if (isOpen(wizardParaWidget) || isOpen(drawRoiWidget) || isOpen(widgetChangeCamera) || isOpen(customIoNameWidget))
        return;
    if (runCycle().inAlarmStop() || CheckLogin() == 0) return;
    openRoiPage(this, -1);
}

void MoJuWizard::SlotShowAlarmImgae()
{
    if (isOpen(wizardParaWidget) || isOpen(drawRoiWidget) || isOpen(widgetChangeCamera) || isOpen(customIoNameWidget))
        return;
    if (runCycle().inAlarmStop()) return;
    // Entry 4 of the page's picture-source combo ("NG Record"), never of the camera combo: with
    // fewer than five cameras that entry does not exist.
    openRoiPage(this, 4);
}

void MoJuWizard::CheckArea(int) { CheckArea(); }

void MoJuWizard::CheckArea()
{
    if (isOpen(wizardParaWidget)) wizardParaWidget->hide();
    if (CheckLogin() != 0) {
        openRoiPage(this, -1);
        if (ioStatusWidget) ioStatusWidget->show();  // only the logo menu goes here
        runCycle().lockDetectionForAreaPage();
    } else {
        runCycle().areaPageRefused();
    }
}

void MoJuWizard::SlotHelp()
{
    if (helpWidget) {
        helpWidget->show();
        helpWidget->raise();
    }
}

void MoJuWizard::SlotShowStatisticsWidget()
{
    if (!systemParams || !systemParams->statisticsEnabled) return;
    // The program's one statistics screen: a counted result or a new day may have made it
    // already, hidden and without parent. It is shown as a part of the full-screen window (a
    // window of its own would open underneath it), and never a second time: a second screen would
    // be the one shown while results renewed the hidden first.
    if (!statisticsWidget) statisticsWidget = new StatisticsWidget(this);
    else if (statisticsWidget->parentWidget() != this) statisticsWidget->setParent(this);
    statisticsWidget->show();
    statisticsWidget->raise();
}

void MoJuWizard::SlotNewUser() {}
void MoJuWizard::SlotNewUserLastStep() {}

void MoJuWizard::fillPaintState(ViewPaintState& s) const
{
    const RunCycle& cycle = runCycle();
    s.runState = cycle.runState();
    s.screenMode = cycle.screenMode();
    s.cyclePhase = int(cycle.phase());
    s.currentPass = cycle.currentPass();
    s.selectedView = selectedView;
    s.cameraCount = cameraCount;
    s.zoomScale = viewZoom;
    s.zoomX = panX;
    s.zoomY = panY;
    for (int p = 0; p < 8; ++p) s.passDelayRunning[p] = passTimers[p] && passTimers[p]->isActive();
    for (int c = 0; c < 8; ++c) {
        s.verdict[c] = cycle.cameraVerdict(c);
        s.roiNg[c] = cycle.roiNg(c);
        s.ngCount[c] = productionCounters.ngCount[c].load();
        s.totalCount[c] = productionCounters.totalCount[c].load();
    }
    // What the ROI page edits and browses.
    s.editPass = roiEditState().editPass;
    s.drawMode = roiEditState().drawMode;
    s.templateTimeText = roiEditState().templateTime;
    for (const ColorButton* b : viewButtons)
        if (b && b->isVisible()) s.overViews.push_back(b->geometry());
    // The open logo menu stands over the views' right edge; the status strip lets them show
    // through except where its lamps and texts are.
    if (indexButton && indexButton->isVisible() && indexButton->parentWidget() == this) s.overViews.push_back(indexButton->geometry());
    if (ioStatusWidget && ioStatusWidget->isVisible())
        for (const QRect& r : ioStatusWidget->paintedParts()) s.overViews.push_back(r.translated(ioStatusWidget->pos()));
    if (drawRoiWidget) {
        s.recordImage = &drawRoiWidget->recordPicture;
        s.recordCamera = drawRoiWidget->recordCamera;
        s.recordCount = drawRoiWidget->recordCount;
        s.recordIndex = drawRoiWidget->recordIndex;
        s.recordFile = drawRoiWidget->recordName;
    }
}

// ---- Housekeeping ---------------------------------------------------------------------------------

void MoJuWizard::SlotScreenOff()
{
    screenOffTimer->stop();
    setBacklight(false);
}

void MoJuWizard::TimerLogout()
{
    logoutTimer->stop();
    kitHost().loginLevel = 0;
}

void MoJuWizard::TimerTempe()
{
    if (++tempeCalls == 3) timer("TimerTempe")->start(3600000);
}

void MoJuWizard::TimerTempe1() { timer("TimerTempe1")->stop(); }

void MoJuWizard::SlotFPS()
{
    if (runCycle().runState() != RunCycle::RunState::Stopped) {
        // 0 -> 1 writes bit 5 := 0, 1 -> 0 writes bit 5 := 1.
        fpsBlink = fpsBlink ? 0 : 1;
        setOutputBit(5, fpsBlink == 0);
    } else {
        setOutputBit(5, true);
    }
}

void MoJuWizard::SlotDrawHint()
{
    timer("SlotDrawHint")->stop();
    drawHintFlag = 0;
    update();
}

void MoJuWizard::TSClibrate()
{
    timer("TSClibrate")->stop();
    if (usingSimulatedCamera && warnBox) {
        warnBox->setText(LanguageTable[370 * 4 + languageIndex]);
        warnBox->show();
    }
}

void MoJuWizard::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The window is raised once more after it is mapped (widgets/windowstack.h): the notices that
    // wait for the operator's Confirm are raised after that, or they would lie under it unseen.
    QTimer::singleShot(0, this, [this] { raiseOwnNotices(); });
}

bool MoJuWizard::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress) {
        auto* pressed = qobject_cast<QWidget*>(watched);
        auto within = [pressed](QWidget* pad) { return pressed && (pressed == pad || pad->isAncestorOf(pressed)); };
        if (numberKeypad && numberKeypad->isVisible() && !within(numberKeypad)) numberKeypad->hide();
        if (charKeypad && charKeypad->isVisible() && !within(charKeypad)) charKeypad->hide();
    }
    return QWidget::eventFilter(watched, event);
}
