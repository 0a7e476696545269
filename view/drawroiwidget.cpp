// The ROI and template page: construction, opening and closing, picture source, camera and pass,
// the control sets and the drawing slots.
#include "view/drawroiwidget.h"

#include "app/languagetable.h"
#include "app/systemparams.h"
#include "inspection/cammersingleton.h"
#include "inspection/imagehelpers.h"
#include "platform/tavv.h"
#include "view/drawroiwidget_p.h"
#include "view/roiedit.h"
#include "app/stationport.h"
#include "view/viewglobals.h"
#include "widgets/kitlook.h"
#include "widgets/messageboxes.h"
#include "widgets/valuewidgets.h"

#include <QListView>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>


namespace {
// Sizes in pixels. The page is one column of fixed width; the control height is the preferred one,
// and SlotChangePage lowers it on screens too low for the column, though not below the least
// height.
constexpr int kPageWidth = 240;
constexpr int kControlHeight = 81;
constexpr int kLeastControlHeight = 40;  // a finger's width
// The notes of the same-parameters switch are shown at most once per program run.
bool sameParameterNoteDue = true;

// These machines have four passes, two for each side: pass & 1 tells which of the two it is, and
// pass >= 2 means the second side.
bool twoSidedKind(int kind) { return kind == MachineTwoColor || kind == MachineTurntable; }
} // namespace

QString DrawROIWidget::text(int row) const { return kitText(row); }

// Builds all controls of the page once; SlotChangePage later decides which of them show. The views
// are copied as pointers and stay the property of others. The page starts hidden and is opened by
// refresh.
DrawROIWidget::DrawROIWidget(QWidget* parent, CammerWidget* const (&views)[8]) : QWidget(parent)
{
    std::copy(views, views + 8, views_);
    // Clamped to 1..8 because views_ has eight entries and the loops over the cameras index it
    // with this count.
    cameras_ = qBound(1, stationPort().cameraCount(), 8);
    machineKind_ = systemParams ? systemParams->machineKind : 0;

    auto button = [this](int row) {
        auto* b = new ColorButton(kitText(row), this, 4);
        b->setFixedSize(kPageWidth, kControlHeight);
        return b;
    };
    auto combo = [this] {
        auto* c = new ComboBox(this);
        c->setFixedSize(kPageWidth, kControlHeight);
        c->setFont(kitFont(languageIndex == kLangJapanese ? 21 : 33));
        // The style sheet's minimum item height takes effect with a plain QListView as the popup,
        // which makes the entries as tall as the buttons for touch use.
        c->setView(new QListView(c));
        c->setStyleSheet(QStringLiteral("QComboBox QAbstractItemView::item { min-height: %1px; }").arg(kControlHeight));
        return c;
    };

    showHideButton = button(41);
    sourceCombo = combo();
    // The position in this list is the page source number used throughout: 0 edits the template, 1
    // shows the live views, 2 the view's own stored frames, 3 and 4 recorded pictures. Reordering
    // the rows would change what SlotChangeSource does.
    const int sourceRows[5] = {223, 224, 60, 207, 208};
    for (int i = 0; i < 5; ++i) sourceCombo->addItem(kitText(sourceRows[i]), i);
    cameraCombo = combo();
    for (int c = 0; c < cameras_; ++c) cameraCombo->addItem(kitText(43).arg(c + 1), c);
    // With several cameras there is one entry past the last of them. SlotChangeCamera accepts it
    // for source 1 and otherwise falls back to the last camera.
    if (cameras_ >= 2) cameraCombo->addItem(kitText(44), cameras_);
    detectCombo = combo();
    // List positions equal pass numbers: two on a standard machine, four on a two-sided one. For
    // other machine kinds the list stays empty.
    if (machineKind_ == MachineStandard) {
        for (int p = 0; p < 2; ++p) detectCombo->addItem(kitText(46).arg(kitText(263 + p)), p);
    } else if (twoSidedKind(machineKind_)) {
        for (int p = 0; p < 4; ++p) detectCombo->addItem(kitText(46).arg(kitText(372 + p)), p);
    }
    endSetButton = button(42);
    opButton = button(50);
    drawRectButton = button(49);
    drawCircleButton = button(51);
    drawPolygonButton = button(53);
    drawGestureButton = button(104);
    copyAreaButton = button(9);
    deleteRoiButton = button(55);
    deleteAllRoiButton = button(57);
    skipButton = button(47);
    recheckButton = button(61);
    helpButton = button(111);
    liveTempButton = button(212);
    previousButton = button(59);
    nextButton = button(62);
    deleteTemplateButton = button(63);
    addTemplateButton = button(48);

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(1);
    layout->setContentsMargins(0, 0, 0, 0);
    // The page follows the size its layout asks for, so it shrinks and grows as SlotChangePage
    // hides and shows controls.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    for (QWidget* w : std::initializer_list<QWidget*>{
             showHideButton, sourceCombo, cameraCombo, detectCombo, endSetButton, opButton, drawRectButton,
             drawCircleButton, drawPolygonButton, drawGestureButton, copyAreaButton, deleteRoiButton,
             deleteAllRoiButton, skipButton, recheckButton, helpButton, liveTempButton, previousButton, nextButton,
             deleteTemplateButton, addTemplateButton})
        layout->addWidget(w);

    // The lists are connected after they have been filled, otherwise adding the first item would
    // already run their slots on a half-built page.
    connect(showHideButton, &QPushButton::clicked, this, &DrawROIWidget::SlotShowHide);
    connect(sourceCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &DrawROIWidget::SlotChangeSource);
    connect(cameraCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &DrawROIWidget::SlotChangeCamera);
    connect(detectCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &DrawROIWidget::SlotChangeDetect);
    const std::pair<ColorButton*, void (DrawROIWidget::*)()> clicks[] = {
        {endSetButton, &DrawROIWidget::SlotReturn},        {opButton, &DrawROIWidget::SlotChangeOp},
        {drawRectButton, &DrawROIWidget::SlotDrawRect},    {drawCircleButton, &DrawROIWidget::SlotDrawCircle},
        {drawPolygonButton, &DrawROIWidget::SlotDrawPloygn}, {drawGestureButton, &DrawROIWidget::SlotDrawHand},
        {copyAreaButton, &DrawROIWidget::SlotCopyArea},    {deleteRoiButton, &DrawROIWidget::SlotDeleteROI},
        {deleteAllRoiButton, &DrawROIWidget::SlotDeleteAllROI}, {skipButton, &DrawROIWidget::SlotNoCheckCur},
        {recheckButton, &DrawROIWidget::SlotReCheck},      {helpButton, &DrawROIWidget::SlotHelp},
        {liveTempButton, &DrawROIWidget::SlotAutoChange},  {previousButton, &DrawROIWidget::SlotTempLast},
        {nextButton, &DrawROIWidget::SlotTempNext},        {deleteTemplateButton, &DrawROIWidget::SlotTempDeleteCur},
        {addTemplateButton, &DrawROIWidget::SlotAddTemp},
    };
    for (const auto& c : clicks) connect(c.first, &QPushButton::clicked, this, c.second);
    // A view's double tap ends the polygon as the page's button does.
    roiEditHooks().endPolygon = [this] { SlotDrawPloygn(); };
    hide();
}

DrawROIWidget::~DrawROIWidget()
{
    // The hook's function captured this page, so it must not outlive it. An empty function is
    // stored in its place, so a double tap in a view can still call the hook.
    roiEditHooks().endPolygon = [] {};
}

// Returns null when the selection is negative or lies past the last camera, as it does when the
// extra camera entry is chosen; callers have to check.
CammerWidget* DrawROIWidget::selected() const
{
    const int v = stationPort().selectedView();
    return v >= 0 && v < cameras_ ? pageView(v) : nullptr;
}

// The view that may be drawn on, or null unless the page source is 0. The drawing and deleting
// slots use it as their gate.
CammerWidget* DrawROIWidget::editView() const { return roiEditState().pageSource == 0 ? selected() : nullptr; }

// ---- Opening and closing --------------------------------------------------------------------------

int DrawROIWidget::choosePass() const
{
    // Picks the pass the page opens with. The alarm stop keeps the current pass. Without system
    // parameters zeros are used, which count as pass 0 switched off, so a standard machine then
    // opens with pass 1.
    StationPort& h = stationPort();
    const SystemParams zero{};
    const SystemParams& s = systemParams ? *systemParams : zero;
    const int p = h.currentPass();
    const bool prodOn = s.passEnable[0] != 0;
    if (h.screenMode() == ScreenMode::AlarmStop) return p;
    if (machineKind_ == MachineStandard) return !prodOn ? 1 : s.twoSameParameters ? 0 : p;
    if (!twoSidedKind(machineKind_)) return p;
    int e;
    // On a two-sided machine a pass of the second side may be edited through the first side's.
    // With the same parameters for both and a side mode other than 1, pass 3 becomes 3 - 2 = 1;
    // with separate parameters that happens in side mode 0 alone.
    if (p >= 2) {
        if (s.twoSameParameters) e = s.sideMode == 1 ? 2 : p - 2;
        else e = s.sideMode == 0 ? p - 2 : p;
    } else {
        e = s.sideMode == 1 ? 2 : p;
    }
    // Even passes depend on the first pass switch. If it is off, the odd pass of the same side is
    // taken: 2 becomes 3. A result outside the pass range ends as 0.
    if (e % 2 == 0 && !prodOn) ++e;
    if (e < 0 || e >= passCount) e = 0;
    return e;
}

// Opens the page from a clean state. Pending edits of the views are dropped and the edit pass is
// set before the source changes, because SlotChangeSource reads the pass to pick its picture.
void DrawROIWidget::refresh(bool areaEditingNow)
{
    pageAtLeft = false;
    sideChosen = false;
    restoreOnTemplate = true;
    areaEditing = false;
    roiEditState().spotPreviewSize = 0;
    for (int c = 0; c < cameras_; ++c) viewDropEdits(pageView(c));
    roiEditState().editPass = choosePass();
    {
        // Blocked because SlotChangeDetect would show its message boxes and load the source
        // already here. A pass the list does not have leaves it without a selection.
        const QSignalBlocker block(detectCombo);
        detectCombo->setCurrentIndex(roiEditState().editPass < detectCombo->count() ? roiEditState().editPass : -1);
    }
    const int wanted = stationPort().screenMode() == ScreenMode::AlarmStop ? 1 : 0;
    // A combo box signals only a real change of index. If the wanted source is already selected
    // the slot is called directly, so in both cases it runs exactly once.
    if (sourceCombo->currentIndex() == wanted) SlotChangeSource(wanted);
    else sourceCombo->setCurrentIndex(wanted);
    // The flag was cleared above, so this toggle switches area editing on.
    if (areaEditingNow) SlotChangeOp();
    show();
    raise();
}

void DrawROIWidget::setCameraIndex(int index) { cameraCombo->setCurrentIndex(index); }

// Closes the page and gives its room back to the views. The edit panels are refreshed after
// makeRoom, since their controls are placed by the width of the view.
void DrawROIWidget::closeEditing()
{
    StationPort& h = stationPort();
    h.areaPageClosed();
    for (int c = 0; c < cameras_; ++c) viewClearSelection(pageView(c));
    h.showLogoMenu();
    hide();
    makeRoom(0);
    for (int c = 0; c < cameras_; ++c)
        if (CammerWidget* v = pageView(c)) {
            viewRefreshEditPanel(v);
            v->update();
        }
}

// The part of the screen left for the views. On a 1920 pixel screen it is 1680 wide and starts at
// x 240 with the page at the left, or at 0 with the page at the right. A screen no wider than the
// page is not divided.
QRect DrawROIWidget::viewArea() const
{
    if (roomSide_ == 0 || gShowW <= kPageWidth) return QRect(0, 0, gShowW, gShowH);
    return QRect(roomSide_ < 0 ? kPageWidth : 0, 0, gShowW - kPageWidth, gShowH);
}

void DrawROIWidget::makeRoom(int side)
{
    // Laid out again also when the side stays but the views were laid out for the whole screen in
    // between (the NG alarm stop shows every view before the page opens); views that already take
    // the room are left as they are, and so is a zoomed picture in them.
    const bool changed = side != roomSide_;
    // Must be stored before viewsFill is asked, because viewArea reads it.
    roomSide_ = side;
    if (changed || (side != 0 && !viewsFill(viewArea()))) stationPort().showView(stationPort().selectedView());
}

// Compares the united rectangle of the shown views with the area. The top left corner must match
// exactly, while the far edges have the tolerance: if the area ends at x 1679, views ending at
// 1676 still fill it and views ending at 1675 do not.
bool DrawROIWidget::viewsFill(const QRect& area) const
{
    QRect shown;
    for (int c = 0; c < cameras_; ++c)
        if (CammerWidget* v = pageView(c); v && !v->isHidden()) shown |= v->geometry();
    // A grid of 2, 3 or 4 columns may leave up to 3 pixels of the area's right and bottom edges.
    return !shown.isEmpty() && area.contains(shown) && shown.topLeft() == area.topLeft() &&
           shown.right() >= area.right() - 3 && shown.bottom() >= area.bottom() - 3;
}

// ---- Source, camera and pass ------------------------------------------------------------------------

void DrawROIWidget::SlotChangeSource(int source)
{
    // Central step for every change of source, camera or pass: it checks the login, resets the
    // views, makes sure a suitable view is selected, loads the first picture of the source and
    // ends in SlotChangePage. The page also returns to the right-hand side here.
    StationPort& h = stationPort();
    const int previousSource = roiEditState().pageSource;
    pageAtLeft = false;
    sideChosen = false;
    roiEditState().pageSource = source;
    roiEditState().copyAreaArmed = false;
    if (source == 0 && h.screenMode() == ScreenMode::AlarmStop && h.checkLogin() == 0) {
        // Refused: back to the source the page had, so nothing can be edited without a login.
        roiEditState().pageSource = previousSource;
        const QSignalBlocker block(sourceCombo);
        // The combo already shows the refused entry, so it is set back with signals blocked. If
        // the page had no valid source before, entry 1 is shown.
        sourceCombo->setCurrentIndex(previousSource >= 0 && previousSource < sourceCombo->count() ? previousSource : 1);
        return;
    }
    // Leaving the live pictures during an alarm stop silences the alarm; staying on source 1 does
    // not.
    if (h.screenMode() == ScreenMode::AlarmStop && source != 1) h.silenceAlarm();
    for (int c = 0; c < cameras_; ++c)
        if (CammerWidget* v = pageView(c)) {
            v->templateIndex = 0;
            viewClearSelection(v);
            viewRefreshEditPanel(v);
        }
    // Source 1 may also have the entry past the last camera selected; the other sources need a
    // single camera. A selection that does not fit is replaced by view 0.
    const int limit = source == 1 ? cameras_ : cameras_ - 1;
    int sel = h.selectedView();
    if (sel < 0 || sel > limit) {
        h.showView(0);
        sel = 0;
    }
    {
        // Without the blocker the new index would call SlotChangeCamera, which calls this slot
        // again.
        const QSignalBlocker block(cameraCombo);
        cameraCombo->setCurrentIndex(qMin(sel, cameraCombo->count() - 1));
    }
    h.showStatusStrip(source != 0);
    previousButton->setText(text(59));
    nextButton->setText(text(62));

    CammerWidget* v = sel < cameras_ ? pageView(sel) : nullptr;
    const int p = qBound(0, roiEditState().editPass, kViewPasses - 1);
    if (source == 2) {
        // A view without frame memory, or whose buffers lack this pass, keeps its picture;
        // otherwise the copy would read frames that do not exist.
        if (v && v->frameBytes > 0 && p < v->buffers.passes) {
            v->sourceFrameIndex = 0;
            std::memcpy(v->buffers.showOwnFrame(), v->buffers.sourceFrames[p][0].data(), std::size_t(v->frameBytes));
            v->displayChanged();
            v->update();
        }
    } else if (source == 3 || source == 4) {
        recordIndex = 0;
        recordKind = source == 3 ? 1 : 0;
        LoadPic();
        if (v) v->update();
    } else if (source == 0) {
        drawPolygonButton->setText(text(53));
        previousButton->setText(text(559));
        nextButton->setText(text(560));
        roiEditState().drawMode = 0;
        // Pending edits are dropped at the first visit to the template after the page was opened.
        // Later visits keep them, so a look at another source does not lose the work.
        if (restoreOnTemplate) {
            restoreOnTemplate = false;
            for (int c = 0; c < cameras_; ++c) viewDropEdits(pageView(c));
        }
        if (v) showTemplate(v);
    } else if (source == 1 && h.screenMode() == ScreenMode::AlarmStop) {
        for (int c = 0; c < cameras_; ++c)
            if (CammerWidget* w = pageView(c)) w->blinkOn = 0;
    }
    SlotChangePage();
}

// Selects the view, then runs SlotChangeSource again with the same source so that the new view
// loads its picture. With four cameras, index 4 shows view 4 for source 1 and view 3 for the
// others.
void DrawROIWidget::SlotChangeCamera(int index)
{
    // A combo with no item (or a caller's stale index) reports -1: keep the camera then.
    if (index < 0) return;
    StationPort& h = stationPort();
    if (index >= cameras_) h.showView(roiEditState().pageSource == 1 ? cameras_ : cameras_ - 1);
    else h.showView(index);
    SlotChangeSource(roiEditState().pageSource);
}

void DrawROIWidget::SlotChangeDetect(int pass)
{
    if (!selected() || !(roiEditState().pageSource == 0 || (roiEditState().pageSource >= 2 && roiEditState().pageSource <= 4))) return;
    if (pass < 0) return;
    const SystemParams zero{};
    const SystemParams& s = systemParams ? *systemParams : zero;
    roiEditState().copyAreaArmed = false;
    // Both sides share the switches of their two passes, so pass 2 is checked like pass 0.
    const int q = twoSidedKind(machineKind_) ? (pass & 1) : pass;
    if (q == 0 && !s.enableDetectionProd) {
        if (warnBox) {
            warnBox->setText(text(118));
            warnBox->exec();
        }
        // The combo's own signal then switches to the Mold pass.
        detectCombo->setCurrentIndex(qMin(1, detectCombo->count() - 1));
        return;
    }
    if (s.twoSameParameters && roiEditState().pageSource == 0 && sameParameterNoteDue) {
        // The note explains that both passes use the same parameters; it is chosen for the second
        // pass of a standard machine or for the second side of a two-sided one.
        int row = 0;
        if (machineKind_ == MachineStandard && q != 0 && s.passEnable[0]) row = 119;
        else if (twoSidedKind(machineKind_) && pass >= 2) row = 371;
        if (row && warnBox) {
            // Cleared before the box opens, because exec runs an event loop in which the pass
            // could be changed again.
            sameParameterNoteDue = false;
            warnBox->setText(text(row));
            warnBox->exec();
        }
    }
    // The selected ROI is an index within the old pass, so it is dropped before the pass changes.
    viewClearSelection(selected());
    roiEditState().editPass = pass;
    SlotChangeSource(roiEditState().pageSource);
}

void DrawROIWidget::SlotChangeOp()
{
    areaEditing = !areaEditing;
    SlotChangePage();
}

void DrawROIWidget::SlotShowHide()
{
    pageAtLeft = !pageAtLeft;
    // The chosen side holds until the source, camera or pass changes, since SlotChangeSource
    // resets both flags.
    sideChosen = true;
    SlotChangePage();
}

// Hides everything and then shows what the current source needs. The order matters: the heights
// depend on the number of controls shown, so they are set after the visibility is settled.
void DrawROIWidget::SlotChangePage()
{
    QWidget* const all[] = {sourceCombo, cameraCombo, detectCombo, endSetButton, opButton, drawRectButton,
                            drawCircleButton, drawPolygonButton, drawGestureButton, copyAreaButton, deleteRoiButton,
                            deleteAllRoiButton, skipButton, recheckButton, helpButton, liveTempButton, previousButton,
                            nextButton, deleteTemplateButton, addTemplateButton};
    for (QWidget* w : all) w->hide();
    showHideButton->show();
    const bool alarm = stationPort().screenMode() == ScreenMode::AlarmStop;
    const bool manyCameras = cameras_ >= 2;
    auto show = [](std::initializer_list<QWidget*> ws) {
        for (QWidget* w : ws) w->show();
    };
    switch (roiEditState().pageSource) {
    case 1:
        sourceCombo->show();
        cameraCombo->setVisible(manyCameras);
        // During an alarm stop the template, skip, help and recheck controls take the place of the
        // end button.
        if (alarm) show({addTemplateButton, skipButton, helpButton, liveTempButton, recheckButton});
        else endSetButton->show();
        break;
    case 2:
    case 3:
    case 4:
        show({sourceCombo, detectCombo, endSetButton, previousButton, nextButton});
        cameraCombo->setVisible(manyCameras);
        addTemplateButton->setVisible(roiEditState().pageSource == 2);
        break;
    case 0:
        cameraCombo->setVisible(manyCameras);
        show({detectCombo, endSetButton, sourceCombo, opButton});
        if (areaEditing) {
            opButton->setText(text(52));
            show({drawRectButton, drawCircleButton, drawPolygonButton, drawGestureButton, copyAreaButton,
                  deleteRoiButton, deleteAllRoiButton});
        } else {
            opButton->setText(text(50));
            show({previousButton, nextButton, deleteTemplateButton});
            liveTempButton->setVisible(alarm);
        }
        break;
    default:
        break;
    }
    // The column is laid out with 81-pixel controls; a screen too low for all that are shown
    // (1024 x 768: 14 of them while areas are edited) gets lower controls instead of losing the
    // last ones past its edge.
    int shown = 0;
    // Asks isHidden instead of isVisible because refresh runs this before the page itself is
    // shown, when isVisible would be false for all controls.
    for (QWidget* w : all) shown += !w->isHidden();
    ++shown;  // showHideButton
    // The one-pixel gaps are taken off first: 14 controls on a 768 pixel screen get (768 - 13) /
    // 14 = 53 pixels each. The result is kept between 40 and 81.
    const int height =
        gShowH > 0 ? qMax(kLeastControlHeight, qMin(kControlHeight, (gShowH - (shown - 1)) / shown)) : kControlHeight;
    for (QWidget* w : all) w->setFixedHeight(height);
    showHideButton->setFixedHeight(height);
    // While the page is open the views make room beside the column, on whichever side it stands:
    // in the NG alarm stop the operator judges the live pictures of the alarmed cameras, wherever
    // they are (two alarmed views may stand at both edges), and while editing areas he draws on
    // the whole picture, its edges too.
    makeRoom(roiEditState().pageSource != -1 ? (pageAtLeft ? -1 : 1) : 0);
    move(pageAtLeft ? 0 : gShowW - kPageWidth, 0);
    update();
}

// ---- Drawing ----------------------------------------------------------------------------------------

void DrawROIWidget::startDrawing(int mode, bool gesture)
{
    // Common start of the drawing tools. The old selection goes first, together with its panel,
    // and the polygon button gets its starting caption back in case a polygon was under way.
    CammerWidget* v = editView();
    if (!v) return;
    roiEditState().copyAreaArmed = false;
    viewClearSelection(v);
    viewRefreshEditPanel(v);
    roiEditState().drawMode = mode;
    roiEditState().gestureDrawing = gesture;
    drawPolygonButton->setText(text(53));
}

// The first argument is the draw mode: 1 rectangle, 4 circle, 2 polygon. Drawing by hand shares
// mode 2 with the polygon and differs by the gesture flag.
void DrawROIWidget::SlotDrawRect() { startDrawing(1, false); }
void DrawROIWidget::SlotDrawCircle() { startDrawing(4, false); }
void DrawROIWidget::SlotDrawHand() { startDrawing(2, true); }

void DrawROIWidget::SlotDrawPloygn()
{
    CammerWidget* v = editView();
    if (!v) return;
    roiEditState().copyAreaArmed = false;
    // The button works in two steps. The first press enters polygon mode and changes the caption;
    // the next one, or a double tap in the view, saves the polygon.
    if (roiEditState().drawMode != 2) {
        viewClearSelection(v);
        viewRefreshEditPanel(v);
        roiEditState().drawMode = 2;
        drawPolygonButton->setText(text(33));
    } else {
        v->SavePolygon();
        // The caption changes back only if the draw mode is 0 after saving; while it is not, the
        // polygon is still open and the button keeps offering to end it.
        if (roiEditState().drawMode == 0) drawPolygonButton->setText(text(53));
    }
    v->update();
}

void DrawROIWidget::SlotCopyArea()
{
    if (!editView()) return;
    roiEditState().copyAreaArmed = true;
    roiEditState().drawMode = 0;
    drawPolygonButton->setText(text(53));
}

void DrawROIWidget::SlotDeleteROI()
{
    CammerWidget* v = editView();
    if (!v) return;
    roiEditState().copyAreaArmed = false;
    if (v->currentRoi < 0) {
        if (warnBox) {
            warnBox->setText(text(65));
            warnBox->show();
        }
    } else if (chooseBox) {
        chooseBox->setText(text(66));
        // The box runs an event loop, so the selected view and the source may have changed by the
        // time it is answered; they are checked again before deleting.
        if (chooseBox->exec() == 1 && selected() == v && roiEditState().pageSource != -1 && roiEditState().pageSource != 1) {
            v->deleteRoi(v->currentRoi);
            // After the removal the old index could name a different ROI, so nothing stays
            // selected.
            v->currentRoi = -1;
            viewRefreshEditPanel(v);
        }
    }
    stationPort().repaint(-1);
}

void DrawROIWidget::SlotDeleteAllROI()
{
    CammerWidget* v = editView();
    if (!v || !chooseBox) return;
    roiEditState().copyAreaArmed = false;
    chooseBox->setText(text(67));
    // The answer counts only if the same view is still being edited, as the box lets events
    // through while it is open.
    if (chooseBox->exec() != 1 || editView() != v || !v->editRoiSet) return;
    const int p = qBound(0, roiEditState().editPass, kPasses - 1);
    // Setting the count to 0 is enough: the entries stay in the arrays, but validCurrentRoi
    // rejects any index at or above the count.
    v->editRoiSet->roiCount[p] = 0;
    v->currentRoi = -1;
    viewRefreshEditPanel(v);
    // The ignore mask of the pass is cleared too, one byte per pixel, and saved at once. Passes
    // without a mask buffer are skipped.
    if (p < v->buffers.passes && v->buffers.ignoreMasks[p].data()) {
        std::memset(v->buffers.ignoreMasks[p].data(), 0, std::size_t(v->pixelCount));
        v->saveIgnoreMask(p);
    }
    stationPort().repaint(-1);
}
