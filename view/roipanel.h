#pragma once
// The rules of the ROI editing panel as plain functions, so that they can be checked without a
// screen: which function the function button offers next, each function's default parameters,
// how the sliders are set up and which are shown, where the panel goes, and how the two-part
// parameters of the spot and temperature functions are packed into bytes. The camera view
// (view/cammerwidget_panel.cpp) applies them to its controls.
#include <QPoint>

struct SystemParams;
struct RoiPolygon;

// Which detection functions the station offers (the function switches of the settings; the
// temperature alarm only on a thermal camera). Index = function 0..10; 8 is never offered.
struct FunctionSwitches {
    bool enabled[11] = {};
};
FunctionSwitches functionSwitches(const SystemParams* params, bool thermal);

// The function the function button gives an ROI that has `current`: the next enabled one in the
// order 0, 1, .., 7, 9, 10 and round to 0. -1 when no function is enabled at all (every function
// is checked once, then the search stops).
int nextEnabledFunction(int current, const FunctionSwitches& on);
// The function of the first ROI of a pass: the first enabled of 1, 4, 5, 6, 7, then 9; else 0.
int firstRoiFunction(const FunctionSwitches& on);

// Default B, C and A of `function`; false for 8 and for values above 10 (the defect defaults are
// given then). filterSize and alarmArea are the global defaults of the defect function.
bool roiDefaults(int function, int filterSize, int alarmArea, int& b, int& c, int& a);

// Two-part parameters. Spot (1): A holds the grey window, low byte minimum grey, byte 1 maximum
// grey. Temperature alarm (9): A low byte emissivity, byte 1 temperature compensation; C low
// byte high-temperature alarm, byte 1 reflection temperature.
inline int lowByte(int word) { return word & 0xFF; }
inline int byte1(int word) { return (word >> 8) & 0xFF; }
inline int withLowByte(int word, int value) { return (word & ~0xFF) | (value & 0xFF); }
inline int withByte1(int word, int value) { return (word & ~0xFF00) | ((value & 0xFF) << 8); }
// A byte that holds a signed -100..100 value: above 100 it reads as value - 256.
inline int signedByte(int b) { return b > 100 ? b - 256 : b; }

// One slider of the panel: range, value and caption row of the language table.
struct SliderSetup {
    int minimum = 0;
    int maximum = 0;
    int value = 0;
    int captionRow = 0;
};
// The three sliders (B sensitivity, C area, A minWH) and the function button's text row, for an
// ROI with this function and these parameters, with paraSwitch off.
struct PanelSetup {
    SliderSetup b;
    SliderSetup c;
    SliderSetup a;
    int functionRow = 25;
};
PanelSetup panelSetup(int function, int a, int b, int c);
// The sliders after the parameter switch toggled to `paraSwitch` (spot and temperature only;
// `changed` false for other functions). Only the sliders that change are set.
struct ParaSwitchSetup {
    bool changed = false;
    bool setA = false;
    bool setC = false;
    SliderSetup a;
    SliderSetup c;
};
ParaSwitchSetup paraSwitchSetup(int function, bool paraSwitch, int a, int c);

// Which sliders show for a function while per-ROI parameters are on.
struct SliderVisibility {
    bool sensitivity = true;
    bool area = true;
    bool minWh = true;
};
SliderVisibility sliderVisibility(int function);
// The parameter switch button shows for the spot and temperature functions.
inline bool paraSwitchShown(int function) { return function == 1 || function == 9; }

// Top of the panel for an ROI whose image box spans rows top..bottom: below the ROI, else above
// it, else as low as it goes clear of the move row (screenH - 74 - height). Height 204 with
// per-ROI parameters, else 102. Never over the view's status texts, which end at row
// `textsBottom` (0: none): below the ROI and them, or above the ROI where that leaves them clear.
int panelTop(int top, int bottom, float fullScaleY, bool perRoiParameters, int screenH, int textsBottom = 0);
int panelHeight(bool perRoiParameters);

// Left and right (both included) of the controls of the button row: 0 funcLabel, 1 funcButton,
// 2 paraSwitchButton, 3 outNCombo, 4 nextRoiButton, 5 changeObjectButton, 6 add10, 7 add1,
// 8 sub1, 9 sub10. Japanese texts need wider buttons from index 2 on.
constexpr int kPanelRowControls = 10;
struct Span {
    int left;
    int right;
};
Span buttonRowSpan(int index, bool japanese);
// The five move buttons: up, down, left, right, all.
Span moveButtonSpan(int index);
// Where the panel's controls may lie in a view `viewW` wide: the view (which stands beside the ROI
// page's column while the page edits) right of the main window's zoom buttons at its left edge. A row laid out for 1920 pixels (`design`) that runs
// past this room is shrunk into it as a whole, keeping each control's share: `span` as it lies in
// the room.
Span panelRoom(int viewW);
// The room of the move row: the panel's room less the editing legend at the view's lower left.
Span moveRowRoom(int viewW);
Span fittedSpan(Span span, Span design, Span room);
// A whole row of `n` controls laid out for 1920 pixels (`spans`, left to right) fitted into
// `room` as fittedSpan does, except that no control comes out narrower than its `minWidths`
// entry (a finger's width, or what its text needs): the others give up the difference. Gaps stay
// at least 2 pixels.
void fittedRow(const Span* spans, const int* minWidths, int n, Span room, Span* out);
// The narrowest each control of the panel's button row may be (see buttonRowSpan): a finger's
// width, the NG output list also room for "N1" beside its arrow.
const int* buttonRowMinWidths();

// A polygon can be stored only when it encloses an area: at least 3 vertices, not all on one line.
bool polygonEnclosesArea(int count, const QPoint* points);
bool polygonEnclosesArea(const RoiPolygon& polygon);
