// The ROI panel and geometry editing on a real camera view: what the panel shows per function,
// what its slots write into the editor's set, every step and move with its limits, selection,
// copying, deletion with the ignore mask, copying between passes and putting back edits.
#include "tests/view/roieditfixture.h"

#include "app/languagetable.h"
#include "inspection/detectionengine.h"
#include "view/roipanel.h"
#include "widgets/slider.h"
#include "widgets/valuewidgets.h"

#include <QImage>
#include <QLabel>

namespace {

// The string table is flat, four entries to a row and one per language, so row(12) picks one of
// entries 48 to 51. The language index is read on each call, which lets an expected text follow a
// language change made inside a test.
QString row(int r) { return LanguageTable[r * 4 + languageIndex]; }
// Asks for the widget's own hidden flag. isVisible() would also be false when a parent window is
// not on screen, and then every "shown" check would depend on the view being displayed.
bool shown(QWidget* w) { return !w->isHidden(); }

// Adds one helper to the ROI fixture. The tests follow a common pattern: shapes are put into the
// editor's set, select() makes one current and fills the panel, slots are called directly, and the
// set, the masks or the widgets are read back.
class RoiEditing : public RoiEditFixture {
protected:
    // Sets the switches that decide which functions can be offered. displayAllParameters is left
    // alone, so a test that wants to see the sliders has to set it itself.
    void enableAll()
    {
        params->enableDefect = params->enableSpot = params->enableIgnoreArea = params->enableManualLocate = 1;
        params->enableBlackArea = params->enableWhiteArea = params->enableSimilarity = params->enableWhiteNumber = 1;
        params->temperatureAlarm = params->angleCorrection = 1;
    }
};

TEST_F(RoiEditing, WithoutASelectionThePanelIsHiddenAndItsModesReset)
{
    params->displayAllParameters = 1;
    putRect(0, 0, QRect(100, 100, 200, 100));
    select(0);
    EXPECT_TRUE(shown(view->sensitivitySlider));
    // Both modes are set to non-zero values by hand, so the zeros expected below can only come
    // from refreshEditPanel() handling a missing selection.
    view->moveMode = 2;
    view->editPoint = 1;
    view->currentRoi = -1;
    view->refreshEditPanel();
    // Only direct children are examined. A widget nested inside a slider disappears with its
    // parent while its own hidden flag stays clear, so a recursive search would fail on it.
    for (QWidget* w : view->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) EXPECT_FALSE(shown(w));
    EXPECT_EQ(view->moveMode, 0);
    EXPECT_EQ(view->editPoint, 0);
    EXPECT_EQ(view->moveAllButton->text(), row(12));
}

TEST_F(RoiEditing, PanelControlsShownPerFunction)
{
    enableAll();
    params->displayAllParameters = 1;
    // One line per function number: which of the three sliders and the byte switch are visible,
    // and the text row the function button must show. Functions 0 and 8 share row 25, and only 1
    // and 9 offer the switch.
    struct Case {
        int function;
        bool sensitivity, area, minWh, paraSwitch;
        int functionRow;
    };
    const std::vector<Case> cases = {
        {0, true, true, true, false, 25},    {1, true, true, true, true, 15},    {2, false, false, false, false, 17},
        {3, false, false, true, false, 21},  {4, true, true, false, false, 392}, {5, true, true, false, false, 393},
        {6, true, false, false, false, 398}, {7, true, true, true, false, 521},  {9, true, true, false, true, 570},
        {10, true, true, true, false, 583},  {8, true, true, true, false, 25},
    };
    putRect(0, 0, QRect(100, 100, 200, 100));
    for (const Case& k : cases) {
        // The function is written straight into the set, behind the panel's back, so the ROI has
        // to be selected again before the controls can reflect it.
        set->function[0][0] = k.function;
        select(0);
        EXPECT_EQ(shown(view->sensitivitySlider), k.sensitivity) << k.function;
        EXPECT_EQ(shown(view->areaSlider), k.area) << k.function;
        EXPECT_EQ(shown(view->minWhSlider), k.minWh) << k.function;
        EXPECT_EQ(shown(view->paraSwitchButton), k.paraSwitch) << k.function;
        EXPECT_EQ(view->funcButton->text(), row(k.functionRow)) << k.function;
        for (QWidget* w : {static_cast<QWidget*>(view->funcButton), static_cast<QWidget*>(view->funcLabel),
                           static_cast<QWidget*>(view->nextRoiButton), static_cast<QWidget*>(view->changeObjectButton),
                           static_cast<QWidget*>(view->add10Button), static_cast<QWidget*>(view->moveAllButton)})
            EXPECT_TRUE(shown(w)) << k.function;
    }
    // Per-ROI parameters off: the sliders stay hidden (the global defaults apply), the buttons
    // move up into a panel half as high.
    params->displayAllParameters = 0;
    set->function[0][0] = 0;
    // Clearing the selection first hides every control, so whatever is visible after select(0) was
    // shown by that selection and is not left over from the loop above.
    view->currentRoi = -1;
    view->refreshEditPanel();
    select(0);
    EXPECT_FALSE(shown(view->sensitivitySlider));
    EXPECT_FALSE(shown(view->areaSlider));
    EXPECT_FALSE(shown(view->minWhSlider));
    // The hidden slider still receives its position and serves as the reference. With the sliders
    // in use the button row lies 150 below it (205 and 355 in the next test); without them it is
    // 50.
    EXPECT_EQ(view->funcButton->y(), view->sensitivitySlider->y() + 50);
    // Only defect and ignore enabled: no function button.
    *params = SystemParams();
    params->enableDefect = params->enableIgnoreArea = 1;
    view->currentRoi = -1;
    view->refreshEditPanel();
    select(0);
    EXPECT_FALSE(shown(view->funcButton));
    EXPECT_FALSE(shown(view->funcLabel));
}

TEST_F(RoiEditing, PanelPlaceAndButtonRowFollowTheRoiAndTheLanguage)
{
    // The panel follows the ROI up and down; every control of it stays on the 1024 x 768 screen
    // (its row of buttons once ran past the right edge), in either language.
    const QRect screen(0, 0, gShowW, gShowH);
    // Compares geometry and not visibility, so a button that is hidden for the current function is
    // measured too. contains() wants the whole rectangle inside, so a control that is cut off by a
    // single pixel fails.
    auto onScreen = [&](const char* what) {
        for (QWidget* w : {static_cast<QWidget*>(view->sensitivitySlider), static_cast<QWidget*>(view->areaSlider),
                           static_cast<QWidget*>(view->minWhSlider), static_cast<QWidget*>(view->funcButton),
                           static_cast<QWidget*>(view->sub10Button), static_cast<QWidget*>(view->moveAllButton),
                           static_cast<QWidget*>(view->paraSwitchButton)})
            EXPECT_TRUE(screen.contains(w->geometry())) << what << ": " << w->metaObject()->className() << " at "
                                                        << w->geometry().x() << "," << w->geometry().y() << " "
                                                        << w->width() << "x" << w->height();
    };
    params->displayAllParameters = 1;
    putRect(0, 0, QRect(100, 100, 200, 100));  // image rows 50..99
    select(0);
    // The ROI covers display rows 100 to 199, so the first control starts 6 pixels under its last
    // row. The rows then follow at a distance of 50: 205, 255, 305 and 355 for the buttons.
    EXPECT_EQ(view->sensitivitySlider->y(), 205);  // below the ROI
    EXPECT_EQ(view->areaSlider->y(), 255);
    EXPECT_EQ(view->minWhSlider->y(), 305);
    EXPECT_EQ(view->funcButton->y(), 355);
    EXPECT_EQ(view->sub10Button->y(), 355);
    onScreen("ROI at the top");
    // Near the bottom: above the ROI.
    putRect(0, 0, QRect(100, 600, 200, 100));
    select(0);
    // Below this ROI the panel would start at 705 and its button row at 855, past the 768 rows of
    // the screen. It is therefore placed above, with rows at 396, 446, 496 and 546, the last one
    // 54 pixels over the ROI's top edge.
    EXPECT_EQ(view->sensitivitySlider->y(), 600 - 204);
    onScreen("ROI at the bottom");
    languageIndex = kLangJapanese;
    select(0);
    EXPECT_EQ(view->sub10Button->y(), 600 - 204 + 150);
    onScreen("Japanese");
}

TEST_F(RoiEditing, PanelTextsByShapeAndPoint)
{
    putRect(0, 0, QRect(100, 100, 200, 100));
    putCircle(0, 1, QPoint(500, 300), 60, 20);
    putPolygon(0, 2, {{600, 100}, {700, 100}, {650, 200}});
    // What a point number means depends on the shape: for a rectangle 0 is the top left corner and
    // 1 the bottom right; for a circle 0 is the inner radius, 1 the outer radius and 2 the centre;
    // for a polygon it is the vertex index, displayed counting from one, so point 1 reads as 2.
    // Radii step by ten, hence "+10"; positions step by one, hence "Y -1".
    struct Case {
        int roi, point;
        QString stepText, objectText;
    };
    const std::vector<Case> cases = {
        {0, 0, "Y -1", row(30)}, {0, 1, "Y -1", row(29)}, {1, 0, "+10", row(28)},
        {1, 1, "+10", row(26)},  {1, 2, "Y -1", row(27)}, {2, 1, "Y -1", row(31).arg(2)},
    };
    for (const Case& k : cases) {
        view->currentRoi = k.roi;
        view->editPoint = k.point;
        view->refreshEditPanel();
        EXPECT_EQ(view->add10Button->text(), k.stepText) << k.roi << " " << k.point;
        EXPECT_EQ(view->changeObjectButton->text(), k.objectText) << k.roi << " " << k.point;
    }
    // The object button steps through the points and wraps.
    view->currentRoi = 1;
    view->editPoint = 0;
    // A circle has three points, so three presses lead from 0 over 1 and 2 back to 0.
    for (int expected : {1, 2, 0}) {
        view->SlotChangeObject();
        EXPECT_EQ(view->editPoint, expected);
    }
    // moveMode 1 and 2: only the move buttons stay.
    view->SlotMoveAll();
    EXPECT_EQ(view->moveMode, 1);
    EXPECT_EQ(view->moveAllButton->text(), row(32));
    EXPECT_FALSE(shown(view->sensitivitySlider));
    EXPECT_FALSE(shown(view->funcButton));
    EXPECT_TRUE(shown(view->moveUpButton));
    view->SlotMoveAll();
    EXPECT_EQ(view->moveAllButton->text(), row(34));
    view->SlotMoveAll();
    EXPECT_EQ(view->moveMode, 0);
    EXPECT_EQ(view->moveAllButton->text(), row(12));
}

TEST_F(RoiEditing, FunctionButtonCyclesWithDefaultsAndStopsWhenNothingIsEnabled)
{
    params->enableSpot = 1;
    params->enableBlackArea = 1;
    params->filterSize = 4;
    params->maxArea = 300;
    putRect(0, 0, QRect(100, 100, 200, 100));
    // 999 is a marker that matches no expected default, so a parameter the function change failed
    // to write would stand out.
    set->paramA[0][0] = set->paramB[0][0] = set->paramC[0][0] = 999;
    select(0);
    view->SlotChangeFunc();
    EXPECT_EQ(set->function[0][0], FuncSpot);
    // 12800 is 50 << 8, a packed grey window with maximum 50 in the high byte and minimum 0 in the
    // low byte.
    EXPECT_EQ(set->paramA[0][0], 12800);
    EXPECT_EQ(set->paramB[0][0], 80);
    EXPECT_EQ(set->paramC[0][0], 500);
    view->SlotChangeFunc();
    EXPECT_EQ(set->function[0][0], FuncBlackArea);
    // The spot function had left 12800 here. The zero shows that the old parameters are cleared on
    // a change of function; otherwise a grey window packed for spots would live on under a
    // function that reads A differently.
    EXPECT_EQ(set->paramA[0][0], 0);  // not set by the black-area defaults
    view->SlotChangeFunc();
    EXPECT_EQ(set->function[0][0], FuncSpot);
    // The temperature alarm needs a thermal camera.
    params->temperatureAlarm = 1;
    // Starts from a function that is not enabled itself: the search still moves on to an enabled
    // one. The alarm's own flag is set but does not suffice, so the cycle ends at the spot
    // function again.
    set->function[0][0] = FuncWhiteNumber;
    view->SlotChangeFunc();
    EXPECT_EQ(set->function[0][0], FuncSpot);
    // Nothing enabled: the slot returns and the ROI keeps what it had.
    *params = SystemParams();
    set->function[0][0] = FuncWhiteArea;
    set->paramB[0][0] = 123;
    view->SlotChangeFunc();
    EXPECT_EQ(set->function[0][0], FuncWhiteArea);
    EXPECT_EQ(set->paramB[0][0], 123);
}

TEST_F(RoiEditing, SlidersWriteParametersAndTheirBytes)
{
    // Counts the entries the fixture's window logged for the preview timer, which shows which
    // slots ask for a delayed preview and which do not.
    auto restarts = [this] { return window.calls.count(QStringLiteral("previewTimer")); };
    putRect(0, 0, QRect(100, 100, 200, 100), FuncSpot);
    set->paramA[0][0] = 12800;
    select(0);
    EXPECT_EQ(view->minWhSlider->value(), 0);  // minimum grey
    view->SlotMinWH(20);
    // For a spot ROI the slider edits one byte of A at a time and has to keep the other. The low
    // byte takes 20 and the maximum 50 stays, giving 12820; after the switch the high byte takes
    // 200 and the 20 stays, giving 51220.
    EXPECT_EQ(set->paramA[0][0], (50 << 8) | 20);
    view->SlotChangeParaShow();
    EXPECT_EQ(view->minWhSlider->value(), 50);  // maximum grey
    view->SlotMinWH(200);
    EXPECT_EQ(set->paramA[0][0], (200 << 8) | 20);
    EXPECT_EQ(restarts(), 0);
    view->SlotSensitivity(144);
    EXPECT_EQ(set->paramB[0][0], 144);
    // The preview size is the side of a square with the chosen area, cut to a whole number: 144
    // gives 12, and 5000 further down gives 70 (the root is about 70.7).
    EXPECT_EQ(roiEditState().spotPreviewSize, 12);
    EXPECT_EQ(restarts(), 1);
    view->SlotArea(5000);
    EXPECT_EQ(set->paramC[0][0], 5000);
    EXPECT_EQ(roiEditState().spotPreviewSize, 70);

    // Temperature alarm: bytes of A and C by the switch; compensation kept per ROI.
    set->function[0][0] = FuncTemperature;
    set->paramA[0][0] = 95;
    set->paramC[0][0] = 80;
    select(0);
    // Selecting the ROI has put the switch back to the low byte, so one press leads to the high
    // byte. Without that reset the press would return to the low byte and -20 would overwrite the
    // 95.
    view->SlotChangeParaShow();
    view->SlotMinWH(-20);
    // A byte cannot hold the sign: -20 is stored as 256 - 20 = 236. The signed value is therefore
    // also kept in tempCompensation, per pass and ROI.
    EXPECT_EQ(set->paramA[0][0], (236 << 8) | 95);
    EXPECT_EQ(view->tempCompensation[0][0], -20);
    view->SlotArea(7);
    EXPECT_EQ(set->paramC[0][0], (7 << 8) | 80);
    view->SlotChangeParaShow();
    view->SlotArea(120);
    EXPECT_EQ(set->paramC[0][0], (7 << 8) | 120);
    // The size 70 left by the spot ROI has to go, as an area changed under the temperature alarm
    // has no spot size to preview.
    EXPECT_EQ(roiEditState().spotPreviewSize, 0);

    // Defect: A whole.
    set->function[0][0] = FuncDefect;
    // The slot goes by the function in the set at the time of the call; no new selection is needed
    // after the change. For a defect ROI A is one number, so 7 replaces both bytes of the
    // temperature value.
    view->SlotMinWH(7);
    EXPECT_EQ(set->paramA[0][0], 7);
    EXPECT_EQ(roiEditState().spotPreviewSize, 7);
    // Filling the panel does not write the ROI back.
    set->paramA[0][0] = 3;
    select(0);
    EXPECT_EQ(set->paramA[0][0], 3);
}

TEST_F(RoiEditing, TheSpotPreviewShowsTheEditedParametersNotTheSavedOnes)
{
    // The template is black; the saved grey window 100..200 finds nothing in it.
    putRect(0, 0, QRect(QPoint(100, 100), QPoint(199, 199)), FuncSpot);
    set->paramA[0][0] = (200 << 8) | 100;
    // The saved set and its mask must be in place before training, so that engine and editor start
    // from the same ROI and only the slider move below separates them.
    view->copyEditToSaved();
    view->data.roiMasks[0][0] = view->data.roiEditMasks[0][0];
    view->engine->trainTemplates(0);
    select(0);
    view->SlotMinWH(0);  // minimum grey 0: the window now takes the black template in
    // The saved window is still 100..200, which leaves out grey 0, while the edited one is 0..200.
    // The marked overlay pixel can thus only come from the edited values. Image pixel (75, 75)
    // lies in the ROI's image box 50..99, and (10, 10) lies outside it.
    EXPECT_EQ(view->roiSet->paramA[0][0], (200 << 8) | 100);
    EXPECT_EQ(view->data.defectOverlay.at<unsigned char>(75, 75), 255);
    EXPECT_EQ(view->data.defectOverlay.at<unsigned char>(10, 10), 0);
}

TEST_F(RoiEditing, NgOutputOnlyOnPassZero)
{
    params->ejectorPulseOnNg = 1;
    putRect(0, 0, QRect(100, 100, 200, 100));
    putRect(1, 0, QRect(100, 100, 200, 100));
    set->ngOutput[0] = 1;
    select(0);
    EXPECT_TRUE(shown(view->outNCombo));
    EXPECT_EQ(view->outNCombo->currentIndex(), 1);
    // Changed through the combo box, so the signal connection is tested along with the slot.
    view->outNCombo->setCurrentIndex(3);
    EXPECT_EQ(set->ngOutput[0], 3);
    // ngOutput has one entry per ROI and none per pass. A write from pass 1 would change the
    // output of the ROI with the same number on pass 0, so the slot has to ignore it.
    roiEditState().editPass = 1;
    view->SlotOutN(2);
    EXPECT_EQ(set->ngOutput[0], 3);
}

TEST_F(RoiEditing, StepButtonsMoveTheChosenPointWithinTheView)
{
    putRect(0, 0, QRect(QPoint(100, 100), QPoint(299, 199)));
    putCircle(0, 1, QPoint(500, 300), 60, 20);
    putPolygon(0, 2, {{600, 100}, {700, 100}, {650, 200}});
    // Directions 0 to 3 are up, left, down and right for a position. For a radius they are
    // amounts: 0 adds ten, 1 adds one and 3 takes ten away. The QRect doubles as a holder of four
    // numbers for circles, where its third and fourth values are the two radii.
    struct Case {
        int roi, point, direction;
        QRect box;  // rectangle corners, or circle centre x, y, radius, inner radius
    };
    const std::vector<Case> cases = {
        {0, 0, 0, QRect(QPoint(100, 99), QPoint(299, 199))},  {0, 0, 1, QRect(QPoint(99, 100), QPoint(299, 199))},
        {0, 0, 2, QRect(QPoint(100, 101), QPoint(299, 199))}, {0, 0, 3, QRect(QPoint(101, 100), QPoint(299, 199))},
        {0, 1, 0, QRect(QPoint(100, 100), QPoint(299, 198))}, {0, 1, 1, QRect(QPoint(100, 100), QPoint(298, 199))},
        {0, 1, 2, QRect(QPoint(100, 100), QPoint(299, 200))}, {0, 1, 3, QRect(QPoint(100, 100), QPoint(300, 199))},
        {1, 1, 0, QRect(500, 300, 70, 20)},                   {1, 1, 3, QRect(500, 300, 50, 20)},
        {1, 0, 1, QRect(500, 300, 60, 21)},                   {1, 0, 3, QRect(500, 300, 60, 10)},
        {1, 2, 0, QRect(500, 299, 60, 20)},                   {1, 2, 3, QRect(501, 300, 60, 20)},
    };
    for (const Case& k : cases) {
        // Both shapes are put back before every case; without this the steps would add up and each
        // expected box would depend on the order of the table.
        putRect(0, 0, QRect(QPoint(100, 100), QPoint(299, 199)));
        putCircle(0, 1, QPoint(500, 300), 60, 20);
        view->currentRoi = k.roi;
        view->editPoint = k.point;
        view->SlotSize(k.direction);
        if (k.roi == 0) {
            EXPECT_EQ(set->rects[0][0].displayRect, k.box) << k.point << " " << k.direction;
        } else {
            const RoiCircle& c = set->rings[0][1];
            EXPECT_EQ(QRect(c.centerX, c.centerY, c.radius, c.innerRadius), k.box) << k.point << " " << k.direction;
        }
    }
    // The image geometry and the edit mask follow.
    view->currentRoi = 0;
    view->editPoint = 1;
    view->SlotSize(3);
    view->SlotSize(3);  // 202 display pixels wide: 101 image pixels
    // The right side went from 299 to 301, so the display box is 202 wide and 100 high. Corner and
    // size are halved separately: column 50 plus 101 columns ends at 150, and row 50 plus 50 rows
    // at 99. The mask must be redrawn to the same width, as it is laid over this box.
    EXPECT_EQ(set->rects[0][0].imageRect, QRect(QPoint(50, 50), QPoint(150, 99)));
    EXPECT_EQ(view->data.roiEditMasks[0][0].cols, 101);
    // The inner radius never exceeds the outer one.
    putCircle(0, 1, QPoint(500, 300), 30, 25);
    view->currentRoi = 1;
    view->editPoint = 0;
    // A full step would lead from 25 to 35; the outer radius stops it at 30, and the image radius
    // follows with 15.
    view->SlotSize(0);
    EXPECT_EQ(set->rings[0][1].innerRadius, 30);
    EXPECT_EQ(set->rings[0][1].imageInnerRadius, 15);
    // A rectangle side at the view's edge stays there.
    putRect(0, 0, QRect(QPoint(3, 3), QPoint(100, 100)));
    view->currentRoi = 0;
    view->editPoint = 0;
    // The view keeps a margin of 3 pixels. The left step and then the up step both meet it, so
    // neither coordinate may change.
    view->SlotSize(1);
    view->SlotSize(0);
    EXPECT_EQ(set->rects[0][0].displayRect.topLeft(), QPoint(3, 3));
    // A polygon vertex, clamped into the view; beyond the vertex count nothing happens.
    view->currentRoi = 2;
    view->editPoint = 2;
    view->SlotSize(3);
    EXPECT_EQ(set->polygons[0][2].displayPoints[2], QPoint(651, 200));
    // Polygon points are halved one by one and rounded: 651 / 2 = 325.5 becomes 326.
    EXPECT_EQ(set->polygons[0][2].imagePoints[2], QPoint(326, 100));
    putPolygon(0, 2, {{3, 100}, {700, 100}, {650, 200}});
    view->editPoint = 0;
    view->SlotSize(1);
    EXPECT_EQ(set->polygons[0][2].displayPoints[0], QPoint(3, 100));
    view->editPoint = 5;
    view->SlotSize(1);
    EXPECT_EQ(set->polygons[0][2].displayPoints[0], QPoint(3, 100));
    EXPECT_EQ(view->labelY, 100 - 26);
}

TEST_F(RoiEditing, MovesKeepShapesInsideAndRefusePolygonsAtTheEdge)
{
    putRect(0, 0, QRect(QPoint(5, 100), QPoint(104, 199)));
    select(0);
    // The first two moves lead from 5 to 3 and the other three have no effect. The right side
    // stops along with the left one (3..102), so the width of 100 survives; pushing on against the
    // edge must not squeeze the shape.
    for (int i = 0; i < 5; ++i) view->SlotMoveL();
    EXPECT_EQ(set->rects[0][0].displayRect, QRect(QPoint(3, 100), QPoint(102, 199)));
    view->SlotMoveB();
    EXPECT_EQ(set->rects[0][0].displayRect.top(), 101);
    EXPECT_EQ(view->labelX, 3);
    EXPECT_EQ(view->labelY, 101 - 26);

    // A triangle moved right stops when a vertex would reach width - 3.
    putPolygon(0, 1, {{1015, 100}, {900, 100}, {950, 200}});
    select(1);
    view->SlotMoveR();
    EXPECT_EQ(set->polygons[0][1].displayPoints[0], QPoint(1016, 100));
    // Only four of these ten moves count: 1016 goes to 1020, since 1021 is width - 3. Vertex 1
    // ends at 905, five steps from 900 like vertex 0 from 1015. A move is taken for all vertices
    // or for none, otherwise the polygon would be deformed at the edge.
    for (int i = 0; i < 10; ++i) view->SlotMoveR();
    EXPECT_EQ(set->polygons[0][1].displayPoints[0], QPoint(1020, 100));
    EXPECT_EQ(set->polygons[0][1].displayPoints[1], QPoint(905, 100));

    // Move all: every ROI of the pass, circles pushed back inside.
    putRect(0, 0, QRect(QPoint(100, 3), QPoint(199, 50)));
    putPolygon(0, 1, {{600, 100}, {700, 100}, {650, 200}});
    putCircle(0, 2, QPoint(500, 300), 60, 10);
    select(2);
    view->moveMode = 2;
    // The rectangle already sits at the top margin and stays, while the polygon and the circle
    // still go up by one. A ROI at its limit does not hold back the others, so their distances can
    // change here.
    view->SlotMoveT();
    EXPECT_EQ(set->rects[0][0].displayRect, QRect(QPoint(100, 3), QPoint(199, 50)));
    EXPECT_EQ(set->polygons[0][1].displayPoints[0], QPoint(600, 99));
    EXPECT_EQ(QPoint(set->rings[0][2].centerX, set->rings[0][2].centerY), QPoint(500, 299));
    EXPECT_EQ(set->rings[0][2].innerRadius, 10);
    EXPECT_EQ(set->rings[0][2].radius, 60);
}

TEST_F(RoiEditing, NextRoiAlternatesBetweenOverlappingRois)
{
    putRect(0, 0, QRect(100, 100, 200, 200));
    putCircle(0, 1, QPoint(200, 200), 50);
    putRect(0, 2, QRect(700, 500, 100, 100));
    // The point lies in the rectangle (100..299) and in the circle but not in ROI 2. The second
    // press therefore goes from 1 back to 0 and passes over ROI 2, and the selection mark has to
    // move with the index.
    view->pressPoint = QPoint(200, 200);
    select(0);
    view->SlotNextROI();
    EXPECT_EQ(view->currentRoi, 1);
    EXPECT_TRUE(set->rings[0][1].isSelected());
    view->SlotNextROI();
    EXPECT_EQ(view->currentRoi, 0);
    EXPECT_FALSE(set->rings[0][1].isSelected());
    // Nothing under the point: nothing changes.
    view->pressPoint = QPoint(10, 700);
    view->SlotNextROI();
    EXPECT_EQ(view->currentRoi, 0);
}

TEST_F(RoiEditing, CopyCentresTheCopyOnTheTouchAndAsksFirst)
{
    putRect(0, 0, QRect(QPoint(100, 100), QPoint(199, 149)), FuncSpot);
    putPolygon(0, 1, {{600, 100}, {700, 100}, {650, 200}}, FuncBlackArea);
    set->paramA[0][0] = 12800;
    set->paramB[0][0] = 33;
    set->ngOutput[0] = 2;
    select(0);
    // Answer 0 declines the question and 1 accepts it. After the refusal the count must still be
    // 2, so nothing may be written before the answer is in.
    dialogs.queueAnswers({0});
    view->SlotCopyArea(QPoint(400, 400));
    EXPECT_EQ(set->roiCount[0], 2);
    EXPECT_EQ(dialogs.questions, QStringList{row(38)});

    dialogs.queueAnswers({1});
    view->SlotCopyArea(QPoint(400, 400));
    ASSERT_EQ(set->roiCount[0], 3);
    EXPECT_EQ(view->currentRoi, 2);
    // The 100 x 50 box keeps its size with (400, 400) as its centre. In the image, 351 / 2 rounds
    // to 176, and 50 columns from there end at 225; 376 / 2 is 188, and 25 rows end at 212.
    EXPECT_EQ(set->rects[0][2].displayRect, QRect(QPoint(351, 376), QPoint(450, 425)));
    EXPECT_EQ(set->rects[0][2].imageRect, QRect(QPoint(176, 188), QPoint(225, 212)));
    EXPECT_TRUE(set->rects[0][2].isSelected());
    EXPECT_FALSE(set->rects[0][0].isSelected());
    EXPECT_EQ(set->function[0][2], FuncSpot);
    EXPECT_EQ(set->paramA[0][2], 12800);
    EXPECT_EQ(set->paramB[0][2], 33);
    EXPECT_EQ(set->ngOutput[2], 2);
    EXPECT_FALSE(view->data.roiEditMasks[0][2].empty());

    // Nothing selected: the last selected ROI, else the pass's last one. A polygon's first vertex
    // lands on the touch.
    view->currentRoi = -1;
    // ROI 1 is the polygon. Its first vertex goes from (600, 100) to the touch at (300, 600), and
    // the same shift of -300 and +500 takes the third from (650, 200) to (350, 700).
    view->lastRoi = 1;
    dialogs.queueAnswers({1});
    view->SlotCopyArea(QPoint(300, 600));
    ASSERT_EQ(set->roiCount[0], 4);
    EXPECT_EQ(set->shapeKind[0][3], ShapePolygon);
    EXPECT_EQ(set->polygons[0][3].displayPoints[0], QPoint(300, 600));
    EXPECT_EQ(set->polygons[0][3].displayPoints[2], QPoint(350, 700));
    view->currentRoi = -1;
    // 17 is beyond the four ROIs present, so the stale index must not be used. The last ROI,
    // number 3, is the polygon just copied, and its copy becomes number 4.
    view->lastRoi = 17;
    dialogs.queueAnswers({1});
    view->SlotCopyArea(QPoint(300, 300));
    EXPECT_EQ(set->shapeKind[0][4], ShapePolygon);

    // The 51st ROI is refused with the limit message.
    for (int r = 5; r < 50; ++r) putRect(0, r, QRect(10, 10, 20, 20));
    dialogs.queueAnswers({1});
    view->SlotCopyArea(QPoint(300, 300));
    EXPECT_EQ(set->roiCount[0], 50);
    EXPECT_EQ(dialogs.messages.value(0), row(36));
}

TEST_F(RoiEditing, DeletingShiftsTheLaterRoisAndClearsTheIgnoreMaskUnderIt)
{
    putRect(0, 0, QRect(QPoint(100, 100), QPoint(199, 149)), FuncSpot);
    putCircle(0, 1, QPoint(500, 300), 60);
    putPolygon(0, 2, {{600, 100}, {700, 100}, {650, 200}}, FuncBlackArea);
    set->ngOutput[1] = 3;
    set->ngOutput[2] = 1;
    unsigned char* mask = view->buffers.ignoreMasks[0].data();
    std::memset(mask, 255, view->buffers.ignoreMasks[0].size());
    // Copying a cv::Mat copies only its header; the pixels are shared. Comparing data pointers
    // after the deletion thus proves that the circle's mask moved down with its ROI instead of
    // staying at the old index.
    const cv::Mat circleMask = view->data.roiEditMasks[0][1];
    view->deleteRoi(0);
    ASSERT_EQ(set->roiCount[0], 2);
    EXPECT_EQ(set->shapeKind[0][0], ShapeRing);
    EXPECT_EQ(set->rings[0][0].centerX, 500);
    EXPECT_EQ(set->shapeKind[0][1], ShapePolygon);
    EXPECT_EQ(set->function[0][1], FuncBlackArea);
    EXPECT_EQ(set->ngOutput[0], 3);
    EXPECT_EQ(set->ngOutput[1], 1);
    EXPECT_EQ(view->data.roiEditMasks[0][0].data, circleMask.data);
    // The rectangle's image box (50..99 x 50..74) is no longer ignored, even for a spot ROI.
    auto at = [&](int x, int y) { return int(mask[y * 512 + x]); };
    EXPECT_EQ(at(50, 50), 0);
    EXPECT_EQ(at(99, 74), 0);
    EXPECT_EQ(at(100, 74), 255);
    EXPECT_EQ(at(99, 75), 255);
    EXPECT_EQ(at(49, 60), 255);
    // ... and the mask is stored at once.
    QImage stored(QStringLiteral("cammer11/ignorepoint.bmp"));
    ASSERT_FALSE(stored.isNull());
    EXPECT_EQ(qGray(stored.pixel(60, 60)), 0);
    EXPECT_EQ(qGray(stored.pixel(200, 200)), 255);
    // A number beyond the count only clears the mask.
    view->deleteRoi(7);
    EXPECT_EQ(set->roiCount[0], 2);
}

TEST_F(RoiEditing, CopyParaFillsThePairedPassesOfTheActiveSet)
{
    CammerSingleton& active = *view->roiSet;
    // CopyPara() works on the active set, not on the editor's, so the ROIs are written there
    // directly. B and the mask width depend on the ROI number, which makes a mix-up of two ROIs
    // visible.
    auto putActive = [&](int p, int r, QRect d, int f) {
        active.rects[p][r].init();
        active.rects[p][r].displayRect = d;
        active.rects[p][r].setSelected(true);
        active.shapeKind[p][r] = ShapeRect;
        active.function[p][r] = f;
        active.paramB[p][r] = 10 + r;
        view->data.roiMasks[p][r] = cv::Mat(5, 5 + r, CV_8UC1, cv::Scalar(255));
    };
    putActive(0, 0, QRect(10, 10, 50, 50), FuncSpot);
    putActive(0, 1, QRect(100, 10, 50, 50), FuncDefect);
    active.roiCount[0] = 2;
    // A stale count on the target pass: it has to be replaced by the source's 2, or three ROIs
    // that were not copied would remain in use.
    active.roiCount[1] = 5;
    params->machineKind = MachineStandard;
    view->CopyPara();
    EXPECT_EQ(active.roiCount[1], 2);
    EXPECT_EQ(active.rects[1][1].displayRect, QRect(100, 10, 50, 50));
    EXPECT_FALSE(active.rects[1][1].isSelected());
    EXPECT_EQ(active.function[1][0], FuncSpot);
    EXPECT_EQ(active.paramB[1][1], 11);
    // Equal data pointers mean both passes share the mask's pixels. Drawing into one of them in
    // place would change the other as well; a new mask has to be assigned instead.
    EXPECT_EQ(view->data.roiMasks[1][1].data, view->data.roiMasks[0][1].data);

    params->machineKind = MachineTwoColor;
    putActive(1, 0, QRect(300, 300, 20, 20), FuncBlackArea);
    active.roiCount[1] = 1;
    // The pairing depends on the machine: the standard one copies pass 0 to pass 1, the two-colour
    // one copies 0 to 2 and 1 to 3.
    view->CopyPara();
    EXPECT_EQ(active.roiCount[3], 1);
    EXPECT_EQ(active.function[3][0], FuncBlackArea);
    EXPECT_EQ(active.roiCount[2], 2);
    EXPECT_EQ(active.function[2][0], FuncSpot);
}

TEST_F(RoiEditing, EditMasksGoToTheActiveSetExceptForMirroredPasses)
{
    // Four passes are needed to tell the two pairings apart. The count is put back to 2 at the
    // end; the checks in between are EXPECTs, which do not leave the test early, so that line is
    // still reached.
    passCount = 4;
    // copied tells per pass whether its edit mask must arrive in the active masks. With shared
    // parameters a standard machine leaves out the odd passes, unless pass 0 is disabled; the
    // two-colour and turntable machines leave out passes 2 and 3, the turntable even with pass 0
    // disabled.
    struct Case {
        int kind, same, pass0;
        std::vector<bool> copied;
    };
    const std::vector<Case> cases = {
        {MachineStandard, 0, 1, {true, true, true, true}},
        {MachineStandard, 1, 1, {true, false, true, false}},
        {MachineStandard, 1, 0, {true, true, true, true}},
        {MachineTwoColor, 1, 1, {true, true, false, false}},
        {MachineTurntable, 1, 0, {true, true, false, false}},
    };
    for (const Case& k : cases) {
        params->machineKind = MachineKind(k.kind);
        params->twoSameParameters = k.same;
        params->passEnable[0] = k.pass0;
        for (int p = 0; p < 4; ++p) {
            view->data.roiMasks[p][3] = cv::Mat();
            view->data.roiEditMasks[p][3] = cv::Mat(2, 2, CV_8UC1);
        }
        view->applyEditMasks();
        for (int p = 0; p < 4; ++p) EXPECT_EQ(!view->data.roiMasks[p][3].empty(), k.copied[size_t(p)]) << k.kind << p;
    }
    view->data.roiMasks[1][3] = cv::Mat(3, 3, CV_8UC1);
    // The opposite direction: the edit mask is taken from the active one again, sharing its
    // pixels.
    view->resetEditMasks();
    EXPECT_EQ(view->data.roiEditMasks[1][3].data, view->data.roiMasks[1][3].data);
    passCount = 2;
}

TEST_F(RoiEditing, DiscardingPutsBackOnlyTheRoisEditingTouched)
{
    putRect(0, 0, QRect(QPoint(100, 100), QPoint(199, 149)));
    putPolygon(0, 1, {{600, 100}, {700, 100}, {650, 200}});
    view->copyEditToSaved();
    view->data.roiMasks[0][0] = view->data.roiEditMasks[0][0];
    // Saving also clears the touched marks, so the ROIs put above count as unchanged from here on.
    EXPECT_FALSE(view->roiTouched(0, 0));

    select(0);
    view->SlotMoveR();
    view->SlotSensitivity(99);
    dialogs.queueAnswers({1});
    view->SlotCopyArea(QPoint(500, 500));
    EXPECT_TRUE(view->roiTouched(0, 0));
    EXPECT_TRUE(view->roiTouched(0, 2));
    EXPECT_FALSE(view->roiTouched(0, 1));
    // A change outside the editor's paths (to show what is not copied back).
    set->polygons[0][1].displayPoints[0] = QPoint(11, 11);

    view->discardEdits();
    EXPECT_EQ(set->roiCount[0], 2);
    EXPECT_EQ(set->rects[0][0].displayRect, QRect(QPoint(100, 100), QPoint(199, 149)));
    EXPECT_EQ(set->paramB[0][0], view->roiSet->paramB[0][0]);
    EXPECT_EQ(view->data.roiEditMasks[0][0].data, view->data.roiMasks[0][0].data);
    // The polygon was not marked, so the value written past the editor survives. Code that changes
    // a ROI without marking it cannot rely on discardEdits() to undo the change.
    EXPECT_EQ(set->polygons[0][1].displayPoints[0], QPoint(11, 11));
    EXPECT_FALSE(view->roiTouched(0, 0));

    // Deleting touches every ROI from the deleted one on.
    view->deleteRoi(0);
    // Deleting ROI 0 moves the polygon to index 0, so index 1 no longer holds what was saved there
    // and has to be marked too. That is why the discard now restores the polygon to (600, 100) and
    // the (11, 11) from above is gone.
    EXPECT_TRUE(view->roiTouched(0, 1));
    view->discardEdits();
    EXPECT_EQ(set->roiCount[0], 2);
    EXPECT_EQ(set->shapeKind[0][0], ShapeRect);
    EXPECT_EQ(set->polygons[0][1].displayPoints[0], QPoint(600, 100));
}

TEST_F(RoiEditing, SavePolygonStoresTapsAsTheNextRoi)
{
    params->enableWhiteArea = 1;
    // Puts the editor in the middle of drawing a polygon, so that it can be seen whether
    // SavePolygon() ends the drawing or leaves it open.
    roiEditState().drawMode = 2;
    view->drawState = 1;
    view->polygonPoints = {{100, 100}, {200, 100}};
    view->SavePolygon();  // two points: the drawing goes on
    EXPECT_EQ(set->roiCount[0], 0);
    EXPECT_EQ(roiEditState().drawMode, 2);
    view->polygonPoints.append(QPoint(150, 180));
    view->SavePolygon();
    ASSERT_EQ(set->roiCount[0], 1);
    EXPECT_EQ(set->shapeKind[0][0], ShapePolygon);
    EXPECT_EQ(set->polygons[0][0].pointCount, 3);
    EXPECT_EQ(set->polygons[0][0].imagePoints[2], QPoint(75, 90));
    // White area is the only function enabled, so the new ROI starts with it and with its default
    // B of 200, not with a function the user could not choose.
    EXPECT_EQ(set->function[0][0], FuncWhiteArea);
    EXPECT_EQ(set->paramB[0][0], 200);
    EXPECT_EQ(view->currentRoi, 0);
    EXPECT_EQ(roiEditState().drawMode, 0);
    EXPECT_EQ(view->drawState, 0);
    EXPECT_TRUE(view->polygonPoints.isEmpty());
    EXPECT_TRUE(polygonEnclosesArea(set->polygons[0][0]));
}

} // namespace
