// Camera view, section 9: the ROI parameter panel. The rules (defaults, slider set-up, layout,
// byte packing) are plain functions in view/roipanel.cpp; this file applies them to the controls
// and to the selected ROI of editRoiSet.
#include "view/cammerwidget.h"
#include "app/stationport.h"

#include "app/languagetable.h"
#include "app/systemparams.h"
#include "inspection/cammersingleton.h"
#include "inspection/detectionengine.h"
#include "platform/tavv.h"
#include "view/roiedit.h"
#include "view/roipanel.h"
#include "view/viewpaint.h"
#include "widgets/kitlook.h"
#include "widgets/slider.h"
#include "widgets/valuewidgets.h"

#include <QLabel>
#include <QSignalBlocker>

#include <cmath>

namespace {
// The table is flat with four entries per row, one for each language column, so row 12 in language
// 1 is entry 12 * 4 + 1 = 49.
QString text(int row) { return LanguageTable[row * 4 + languageIndex]; }

// Both ends of a Span belong to it, hence the + 1: a span from 400 to 1384 gives a widget 985
// pixels wide.
void place(QWidget* w, Span x, int top, int height) { w->setGeometry(x.left, top, x.right - x.left + 1, height); }

void setSlider(Slider* s, const SliderSetup& setup)
{
    // Filling the panel must not write the ROI back through the slots.
    const QSignalBlocker block(s);
    s->init(setup.minimum, setup.maximum, 1, setup.value, text(setup.captionRow));
}

// Turns an area into the side of a square for the preview, rounded down: 200 gives 14. Zero and
// negative input give 0, so std::sqrt never sees a negative number.
int isqrt(int v) { return v > 0 ? int(std::sqrt(double(v))) : 0; }
} // namespace

// The results come back in the order b, c, a, not alphabetically; keep it in step with the
// callers. Without system parameters the filter size and the maximum area are passed on as 0.
bool CammerWidget::defaultRoiParameters(int function, int& b, int& c, int& a)
{
    const SystemParams* p = systemParams;
    return roiDefaults(function, p ? p->filterSize : 0, p ? p->maxArea : 0, b, c, a);
}

// An edit pass outside the range falls back to pass 0, so the result can index the per-pass arrays
// without another check.
int CammerWidget::editPassIndex() const
{
    const int p = roiEditState().editPass;
    return p >= 0 && p < kPasses ? p : 0;
}

// Guards the slots of the panel before they index editRoiSet. Checking against kRoisPerPass comes
// first, so a count larger than the array cannot let an index past its end; with a count of 3 the
// indexes 0 to 2 pass.
bool CammerWidget::validCurrentRoi() const
{
    if (!editRoiSet || currentRoi < 0 || currentRoi >= kRoisPerPass) return false;
    return currentRoi < editRoiSet->roiCount[editPassIndex()];
}

// Creates the controls once, hidden and as children of the view, which therefore owns them.
// Positions, slider ranges and the captions left empty here are filled in by refreshEditPanel,
// which takes a null funcButton as the sign that this method has not run.
void CammerWidget::buildEditPanel()
{
    // Buttons that step a value or move the ROI ask for auto-repeat. Those that switch to another
    // state do not, since holding them would run through several states.
    auto button = [this](const QString& caption, int fontClass, void (CammerWidget::*slot)(), bool repeat) {
        auto* b = new ColorButton(caption, this, fontClass);
        if (repeat) setButtonAutoRepeat(b);
        connect(b, &QPushButton::clicked, this, slot);
        b->hide();
        return b;
    };
    minWhSlider = new Slider(0, 10, 1, 25, this, QString());
    sensitivitySlider = new Slider(0, 255, 1, 25, this, QString());
    areaSlider = new Slider(0, 1000, 1, 50, this, QString());
    connect(minWhSlider, &QAbstractSlider::valueChanged, this, &CammerWidget::SlotMinWH);
    connect(sensitivitySlider, &QAbstractSlider::valueChanged, this, &CammerWidget::SlotSensitivity);
    connect(areaSlider, &QAbstractSlider::valueChanged, this, &CammerWidget::SlotArea);
    for (Slider* s : {minWhSlider, sensitivitySlider, areaSlider}) s->hide();

    funcLabel = new QLabel(text(2), this);
    QFont labelFont(QStringLiteral("wqy-microhei"));
    labelFont.setPixelSize(30);
    funcLabel->setFont(labelFont);
    QPalette green = funcLabel->palette();
    // The colour is set for all three groups, otherwise the label would change colour when the
    // window loses focus or the label is disabled.
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        green.setColor(group, QPalette::WindowText, Qt::green);
    funcLabel->setPalette(green);
    funcLabel->hide();

    funcButton = button(QString(), 3, &CammerWidget::SlotChangeFunc, false);
    paraSwitchButton = button(text(3), 3, &CammerWidget::SlotChangeParaShow, false);
    // Named for the screen tour, which taps them by name: their texts change with the function.
    funcButton->setObjectName(QStringLiteral("funcButton"));
    paraSwitchButton->setObjectName(QStringLiteral("paraSwitchButton"));
    outNCombo = new ComboBox(this);
    for (int i = 0; i < 4; ++i) outNCombo->addItem(QStringLiteral("N%1").arg(i + 1), i);
    QFont comboFont(QStringLiteral("wqy-microhei"));
    comboFont.setPixelSize(20);
    outNCombo->setFont(comboFont);
    setComboItemHeight(outNCombo, 50);
    // Connected after the items are in: adding the first item moves the current index from -1 to
    // 0, which would otherwise call SlotOutN. The index itself is what gets stored, so "N3" is
    // kept as 2.
    connect(outNCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &CammerWidget::SlotOutN);
    outNCombo->hide();
    nextRoiButton = button(text(4), 3, &CammerWidget::SlotNextROI, false);
    changeObjectButton = button(QString(), 3, &CammerWidget::SlotChangeObject, false);
    add10Button = button(QString(), 3, &CammerWidget::SlotAdd10, true);
    add1Button = button(QString(), 3, &CammerWidget::SlotAdd1, true);
    sub1Button = button(QString(), 3, &CammerWidget::SlotSub1, true);
    sub10Button = button(QString(), 3, &CammerWidget::SlotSub10, true);
    moveUpButton = button(text(5), 4, &CammerWidget::SlotMoveT, true);
    moveDownButton = button(text(6), 4, &CammerWidget::SlotMoveB, true);
    moveLeftButton = button(text(7), 4, &CammerWidget::SlotMoveL, true);
    moveRightButton = button(text(8), 4, &CammerWidget::SlotMoveR, true);
    moveAllButton = button(QString(), 4, &CammerWidget::SlotMoveAll, false);
}

// Brings the whole panel in line with the selected ROI: it places the controls, loads the sliders
// from the three parameters, then decides by moveMode, function and system parameters what is
// visible. Call it after anything that changes the selection, the shape, the function or the
// view's width.
void CammerWidget::refreshEditPanel()
{
    editHighlight = false;
    if (!funcButton) return;  // a view whose camera did not open has no panel
    QWidget* const all[] = {minWhSlider,         sensitivitySlider, areaSlider,     funcLabel,    funcButton,
                            paraSwitchButton,    outNCombo,         nextRoiButton,  changeObjectButton,
                            add10Button,         add1Button,        sub1Button,     sub10Button,  moveUpButton,
                            moveDownButton,      moveLeftButton,    moveRightButton, moveAllButton};
    // With no ROI to edit, the move mode and the edit point go back to 0, so neither carries over
    // to a ROI selected later.
    if (!validCurrentRoi()) {
        for (QWidget* w : all) w->hide();
        moveMode = 0;
        editPoint = 0;
        moveAllButton->setText(text(12));
        update();
        return;
    }
    const int p = editPassIndex(), r = currentRoi;
    const SystemParams* params = systemParams;
    const bool perRoi = params && params->displayAllParameters;
    const int kind = editRoiSet->shapeKind[p][r];
    int top = 0, bottom = 0;
    if (kind == ShapeRect || kind == ShapePolygon || kind == ShapeRing) {
        const cv::Rect box = editRoiSet->roiRect(p, r);
        top = box.y;
        // The bottom is the last row inside the box: y 100 with height 50 gives 149. Other shape
        // kinds leave top and bottom at 0.
        bottom = box.y + box.height - 1;
    }
    const int y = panelTop(top, bottom, fullScaleY, perRoi, gShowH, statusTextsBottom(paintInput()));
    // Laid out for 1920 pixels; on a narrower screen (1024 x 768) every row is fitted into the
    // view, which stands beside the page's column: each control stays reachable.
    const Span room = panelRoom(width());
    // At 1920 pixels this runs from 400 to 960 + 424 = 1384. If its right end lies beyond the
    // room, the row takes the whole room instead.
    Span row{400, gShowW / 2 + 424};
    if (row.right > room.right) row = room;
    place(sensitivitySlider, row, y, 45);
    int buttonsY = y + 50;
    // Rows are 50 pixels apart. With all three sliders the button row moves down to y + 150, with
    // the sensitivity slider alone it sits at y + 50.
    if (perRoi) {
        place(areaSlider, row, y + 50, 45);
        place(minWhSlider, row, y + 100, 45);
        buttonsY = y + 150;
    }
    const bool japanese = languageIndex == kLangJapanese;
    QWidget* const rowControls[kPanelRowControls] = {funcLabel,    funcButton,  paraSwitchButton, outNCombo,  nextRoiButton,
                                                     changeObjectButton, add10Button, add1Button, sub1Button, sub10Button};
    // Fitted into a narrower view no control of the row gets narrower than a finger: the NG
    // output list (55 pixels at 1920) came out 34 pixels wide, its "N1" cut.
    Span designRow[kPanelRowControls], fittedRowSpans[kPanelRowControls];
    for (int i = 0; i < kPanelRowControls; ++i) designRow[i] = buttonRowSpan(i, japanese);
    fittedRow(designRow, buttonRowMinWidths(), kPanelRowControls, room, fittedRowSpans);
    for (int i = 0; i < kPanelRowControls; ++i) place(rowControls[i], fittedRowSpans[i], buttonsY, 45);
    // Fitted into a narrower view the caption's place shrinks with the row: its type follows.
    kitFitCaption(funcLabel, text(2), 30);
    QWidget* const moves[5] = {moveUpButton, moveDownButton, moveLeftButton, moveRightButton, moveAllButton};
    // The five move buttons are fitted against their common extent, from the left end of the first
    // to the right end of the last, so they shrink as one group and keep their order.
    const Span moveDesign{moveButtonSpan(0).left, moveButtonSpan(4).right};
    for (int i = 0; i < 5; ++i) place(moves[i], fittedSpan(moveButtonSpan(i), moveDesign, moveRowRoom(width())), gShowH - 80, 75);

    // panelSetup knows nothing of paraSwitch, so the flag must be cleared together with loading
    // the sliders. Left set, the next slider move would write into the other byte of the
    // parameter.
    paraSwitch = false;
    const int f = editRoiSet->function[p][r];
    const PanelSetup setup = panelSetup(f, editRoiSet->paramA[p][r], editRoiSet->paramB[p][r], editRoiSet->paramC[p][r]);
    setSlider(sensitivitySlider, setup.b);
    setSlider(areaSlider, setup.c);
    setSlider(minWhSlider, setup.a);
    funcButton->setText(text(setup.functionRow));

    for (int i = 0; i < 5; ++i) moves[i]->show();
    // The move-all button names the next step of moveMode; built without text, it would show
    // blank until the first change of mode.
    static const int moveRows[3] = {12, 32, 34};
    moveAllButton->setText(text(moveRows[qBound(0, moveMode, 2)]));
    paraSwitchButton->setVisible(paraSwitchShown(f));
    // While a move mode is active the five move buttons stand alone. Hiding everything first also
    // takes back the visibility just given to the parameter switch.
    if (moveMode != 0) {
        for (QWidget* w : all) w->hide();
        for (int i = 0; i < 5; ++i) moves[i]->show();
    } else {
        if (perRoi) {
            const SliderVisibility v = sliderVisibility(f);
            sensitivitySlider->setVisible(v.sensitivity);
            areaSlider->setVisible(v.area);
            minWhSlider->setVisible(v.minWh);
        } else {
            minWhSlider->hide();
            areaSlider->hide();
        }
        if (params && (params->enableSpot || params->enableManualLocate || params->enableBlackArea ||
                       params->enableWhiteArea || params->enableSimilarity || params->enableWhiteNumber ||
                       params->temperatureAlarm || params->angleCorrection)) {
            funcButton->show();
            funcLabel->show();
        }
        for (QWidget* w : {static_cast<QWidget*>(changeObjectButton), static_cast<QWidget*>(add10Button),
                           static_cast<QWidget*>(add1Button), static_cast<QWidget*>(sub1Button),
                           static_cast<QWidget*>(sub10Button), static_cast<QWidget*>(nextRoiButton)})
            w->show();
        // The NG output is stored per ROI without a pass and is offered in pass 0 alone. The
        // signal is blocked so that showing the stored value does not set touchedNgOutput, and the
        // clamp to 0..3 matches the four items.
        if (p == 0 && params && params->ejectorPulseOnNg) {
            const QSignalBlocker block(outNCombo);
            outNCombo->setCurrentIndex(qBound(0, editRoiSet->ngOutput[r], 3));
            outNCombo->show();
        }
    }

    // The four buttons keep their slots and change only their captions. For the first two edit
    // points of a ring they step a single number; in the other cases they step a coordinate, so
    // the button called add10 then reads "Y -1".
    if (kind == ShapeRing && (editPoint == 0 || editPoint == 1)) {
        add10Button->setText(QStringLiteral("+10"));
        add1Button->setText(QStringLiteral("+1"));
        sub1Button->setText(QStringLiteral("-1"));
        sub10Button->setText(QStringLiteral("-10"));
    } else {
        add10Button->setText(QStringLiteral("Y -1"));
        add1Button->setText(QStringLiteral("X -1"));
        sub1Button->setText(QStringLiteral("Y +1"));
        sub10Button->setText(QStringLiteral("X +1"));
    }
    // Rectangles and rings have a fixed text for each edit point, while other shapes number their
    // points from 1: edit point 0 is shown as 1.
    if (kind == ShapeRect) changeObjectButton->setText(text(editPoint == 1 ? 29 : 30));
    else if (kind == ShapeRing) changeObjectButton->setText(text(editPoint == 1 ? 26 : editPoint == 2 ? 27 : 28));
    else changeObjectButton->setText(text(31).arg(editPoint + 1));
    update();
}

// Moves the ROI on to the next enabled function. The parameters are replaced by that function's
// defaults because their meaning depends on the function, so stepping round to the former function
// does not bring its old values back.
void CammerWidget::SlotChangeFunc()
{
    if (!validCurrentRoi()) return;
    const int p = editPassIndex(), r = currentRoi;
    const int f = nextEnabledFunction(editRoiSet->function[p][r], functionSwitches(systemParams, thermal_));
    // With every function switched off the ROI keeps what it has.
    if (f < 0) return;
    int b = 0, c = 0, a = 0;
    defaultRoiParameters(f, b, c, a);
    editRoiSet->paramB[p][r] = b;
    editRoiSet->paramC[p][r] = c;
    editRoiSet->paramA[p][r] = a;
    editRoiSet->function[p][r] = f;
    touchRoi(p, r);
    refreshEditPanel();
    paraSwitch = false;
}

// Lets the same sliders show the second set of values. The sliders are loaded with their signals
// blocked, so switching alone leaves the ROI's parameters as they are; it only decides where the
// next slider move is written.
void CammerWidget::SlotChangeParaShow()
{
    paraSwitch = !paraSwitch;
    if (validCurrentRoi()) {
        const int p = editPassIndex(), r = currentRoi;
        const ParaSwitchSetup s =
            paraSwitchSetup(editRoiSet->function[p][r], paraSwitch, editRoiSet->paramA[p][r], editRoiSet->paramC[p][r]);
        if (s.setA) setSlider(minWhSlider, s.a);
        if (s.setC) setSlider(areaSlider, s.c);
    }
    update();
}

// Runs the spot detection once on the ROI being edited. The engine's own set is put back right
// after the call, so no early return may be added between the two assignments.
void CammerWidget::spotPreview(int pass, int roi)
{
    if (!engine) return;
    // The preview shows the edited parameters: the engine reads editRoiSet for this one call.
    CammerSingleton* const active = engine->roiSet;
    engine->roiSet = editRoiSet;
    engine->detectSpots(pass, roi);
    engine->roiSet = active;
}

// Writes the slider into paramA. For the spot and temperature functions this integer packs two
// values and paraSwitch picks the byte, leaving the other value alone; other functions use the
// whole integer. The write comes before spotPreview, which reads the parameter from editRoiSet.
void CammerWidget::SlotMinWH(int v)
{
    if (!validCurrentRoi()) return;
    const int p = editPassIndex(), r = currentRoi;
    int& a = editRoiSet->paramA[p][r];
    RoiEditState& s = roiEditState();
    switch (editRoiSet->function[p][r]) {
    case FuncSpot: a = paraSwitch ? withByte1(a, v) : withLowByte(a, v); break;
    case FuncTemperature:
        if (paraSwitch) {
            a = withByte1(a, v);
            tempCompensation[p][r] = v;
        } else {
            a = withLowByte(a, v);
        }
        s.spotPreviewSize = 0;
        break;
    default:
        a = v;
        // Here the value is already a length and is used as the preview size directly, whereas the
        // area and sensitivity slots take a square root first.
        s.spotPreviewSize = v;
        stationPort().restartPreviewTimer();
        break;
    }
    touchRoi(p, r);
    spotPreview(p, r);
}

void CammerWidget::SlotSensitivity(int v)
{
    if (!validCurrentRoi()) return;
    const int p = editPassIndex(), r = currentRoi;
    editRoiSet->paramB[p][r] = v;
    touchRoi(p, r);
    spotPreview(p, r);
    // For the spot function the sensitivity also sets the preview size, by its root: a value of
    // 100 shows a size of 10.
    if (editRoiSet->function[p][r] == FuncSpot) {
        roiEditState().spotPreviewSize = isqrt(v);
        stationPort().restartPreviewTimer();
    }
}

// Writes the slider into paramC. Temperature packs two values there and shows no size preview; the
// other functions treat the number as an area, so 900 gives a preview size of 30.
void CammerWidget::SlotArea(int v)
{
    if (!validCurrentRoi()) return;
    const int p = editPassIndex(), r = currentRoi;
    int& c = editRoiSet->paramC[p][r];
    if (editRoiSet->function[p][r] == FuncTemperature) {
        c = paraSwitch ? withByte1(c, v) : withLowByte(c, v);
        roiEditState().spotPreviewSize = 0;
    } else {
        c = v;
        roiEditState().spotPreviewSize = isqrt(v);
        stationPort().restartPreviewTimer();
    }
    touchRoi(p, r);
    spotPreview(p, r);
}

void CammerWidget::SlotOutN(int index)
{
    // The raw edit pass is tested instead of editPassIndex, which would turn an invalid pass into
    // 0 and let the change through.
    if (roiEditState().editPass != 0 || !validCurrentRoi()) return;
    editRoiSet->ngOutput[currentRoi] = index;
    touchedNgOutput = true;
}
