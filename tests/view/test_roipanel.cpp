// The ROI panel's rules as tables: function cycling, defaults, slider set-up and visibility per
// function, the panel's place and button row, the byte packing of the two-part parameters, and
// the rule that a polygon must enclose an area.
#include "app/systemparams.h"
#include "view/roipanel.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <vector>

namespace {

FunctionSwitches only(std::initializer_list<int> functions)
{
    FunctionSwitches s;
    for (int f : functions) s.enabled[f] = true;
    return s;
}

TEST(RoiPanelRules, FunctionCyclingSkipsDisabledFunctionsAndEndsWhenNoneIsEnabled)
{
    const FunctionSwitches all = only({0, 1, 2, 3, 4, 5, 6, 7, 9, 10});
    struct Case {
        int current;
        FunctionSwitches on;
        int next;
    };
    const std::vector<Case> cases = {
        {0, all, 1},
        {7, all, 9},                  // 8 is never offered
        {8, all, 9},
        {10, all, 0},                 // wraps to 0 when defect is enabled
        {10, only({1, 4}), 1},        // else to the first enabled from 1
        {1, only({4}), 4},
        {4, only({4}), 4},            // the only enabled function stays
        {-1, only({3}), 3},
        {42, only({2}), 2},           // a stored value out of range starts the search at 0
        {3, FunctionSwitches(), -1},  // nothing enabled: the search ends
        {8, FunctionSwitches(), -1},
    };
    for (const Case& c : cases) EXPECT_EQ(nextEnabledFunction(c.current, c.on), c.next) << "from " << c.current;
}

TEST(RoiPanelRules, SwitchesComeFromTheSettingsAndTheTemperatureAlarmOnlyOnAThermalCamera)
{
    SystemParams p;
    p.enableDefect = 1;
    p.enableSpot = 1;
    p.enableIgnoreArea = 1;
    p.enableManualLocate = 1;
    p.enableBlackArea = 1;
    p.enableWhiteArea = 1;
    p.enableSimilarity = 1;
    p.enableWhiteNumber = 1;
    p.temperatureAlarm = 1;
    p.angleCorrection = 1;
    const FunctionSwitches plain = functionSwitches(&p, false), thermal = functionSwitches(&p, true);
    for (int f = 0; f <= 10; ++f) {
        EXPECT_EQ(plain.enabled[f], f != 8 && f != 9) << f;
        EXPECT_EQ(thermal.enabled[f], f != 8) << f;
    }
    EXPECT_EQ(nextEnabledFunction(7, plain), 10);
    EXPECT_EQ(nextEnabledFunction(7, thermal), 9);
    // The first ROI of a pass.
    EXPECT_EQ(firstRoiFunction(only({0, 2, 3, 10})), 0);
    EXPECT_EQ(firstRoiFunction(only({7, 5})), 5);
    EXPECT_EQ(firstRoiFunction(only({9, 0})), 9);
}

TEST(RoiPanelRules, DefaultParametersPerFunction)
{
    struct Case {
        int function;
        int b, c, a;
        bool known;
    };
    // Outputs start at -1 here to show which ones a function leaves alone.
    const std::vector<Case> cases = {
        {0, 45, 700, 6, true},   {1, 80, 500, 12800, true}, {2, 0, 0, 30, true},   {3, 10, 10, 10, true},
        {4, 50, 100, -1, true},  {5, 200, 100, -1, true},   {6, 80, -1, -1, true}, {7, 128, 100, 1, true},
        {8, 45, 700, 6, false},  {9, 20, 65, 20, true},     {10, 1, 1, 1, true},   {11, 45, 700, 6, false},
    };
    for (const Case& k : cases) {
        int b = -1, c = -1, a = -1;
        EXPECT_EQ(roiDefaults(k.function, 6, 700, b, c, a), k.known) << k.function;
        EXPECT_EQ(b, k.b) << k.function;
        EXPECT_EQ(c, k.c) << k.function;
        EXPECT_EQ(a, k.a) << k.function;
    }
    // The spot default: minimum grey 0 in the low byte, maximum grey 50 in byte 1.
    EXPECT_EQ(lowByte(12800), 0);
    EXPECT_EQ(byte1(12800), 50);
}

TEST(RoiPanelRules, SliderRangesCaptionsAndFunctionTextPerFunction)
{
    struct Case {
        int function;
        SliderSetup b, c, a;
        int functionRow;
    };
    const int A = 0x1234, B = 77, C = 0x2A05;
    const std::vector<Case> cases = {
        {0, {0, 255, B, 23}, {0, 1000, C, 24}, {1, 10, A, 22}, 25},
        {8, {0, 255, B, 23}, {0, 1000, C, 24}, {1, 10, A, 22}, 25},
        {1, {0, 99999, B, 13}, {0, 99999, C, 14}, {0, 255, 0x34, 10}, 15},
        {2, {0, 255, B, 16}, {0, 255, C, 16}, {0, 255, A, 16}, 17},
        {3, {1, 32, B, 16}, {1, 100, C, 16}, {1, 100, A, 20}, 21},
        {4, {0, 255, B, 11}, {0, 50000, C, 24}, {0, 255, A, 16}, 392},
        {5, {0, 255, B, 10}, {0, 50000, C, 24}, {0, 255, A, 16}, 393},
        {6, {0, 100, B, 362}, {0, 50000, C, 24}, {0, 255, A, 16}, 398},
        {7, {0, 255, B, 10}, {0, 100, C, 522}, {1, 100, A, 22}, 521},
        // The high alarm only as far as C's low byte holds it (the engine reads C & 255).
        {9, {-40, 600, B, 569}, {0, 255, 0x05, 568}, {0, 100, 0x34, 571}, 570},
        {10, {1, 2, B, 16}, {1, 2, C, 16}, {1, 2, A, 16}, 583},
    };
    auto same = [](const SliderSetup& x, const SliderSetup& y) {
        return x.minimum == y.minimum && x.maximum == y.maximum && x.value == y.value && x.captionRow == y.captionRow;
    };
    for (const Case& k : cases) {
        const PanelSetup s = panelSetup(k.function, A, B, C);
        EXPECT_TRUE(same(s.b, k.b)) << k.function;
        EXPECT_TRUE(same(s.c, k.c)) << k.function;
        EXPECT_TRUE(same(s.a, k.a)) << k.function;
        EXPECT_EQ(s.functionRow, k.functionRow) << k.function;
    }
}

TEST(RoiPanelRules, TheParameterSwitchShowsTheOtherHalfOfTwoPartParameters)
{
    // Spot A = 12800: minimum grey 0, after the switch maximum grey 50.
    ParaSwitchSetup s = paraSwitchSetup(1, false, 12800, 0);
    EXPECT_TRUE(s.setA && !s.setC);
    EXPECT_EQ(s.a.value, 0);
    EXPECT_EQ(s.a.captionRow, 10);
    s = paraSwitchSetup(1, true, 12800, 0);
    EXPECT_EQ(s.a.value, 50);
    EXPECT_EQ(s.a.captionRow, 11);
    // Temperature: byte 1 signed -100..100 (200 reads as -56), low bytes as they are.
    s = paraSwitchSetup(9, true, (200 << 8) | 90, (30 << 8) | 150);
    EXPECT_TRUE(s.setA && s.setC);
    EXPECT_EQ(s.a.value, -56);
    EXPECT_EQ(s.a.minimum, -100);
    EXPECT_EQ(s.a.captionRow, 573);
    EXPECT_EQ(s.c.value, 30);
    EXPECT_EQ(s.c.captionRow, 574);
    s = paraSwitchSetup(9, false, (200 << 8) | 90, (30 << 8) | 150);
    EXPECT_EQ(s.a.value, 90);
    EXPECT_EQ(s.a.captionRow, 571);
    EXPECT_EQ(s.c.value, 150);
    EXPECT_EQ(s.c.minimum, 0);
    EXPECT_EQ(s.c.maximum, 255) << "a high alarm above 255 would be stored as its low byte";
    EXPECT_FALSE(paraSwitchSetup(0, true, 5, 5).changed);
}

TEST(RoiPanelRules, BytePacking)
{
    EXPECT_EQ(withLowByte(12800, 7), 12807);
    EXPECT_EQ(withByte1(12807, 60), (60 << 8) | 7);
    EXPECT_EQ(withLowByte(0x12345678, 0x1FF), 0x123456FF);  // the low 8 bits of the value only
    EXPECT_EQ(withByte1(0x12345678, -56), 0x1234C878);       // -56 is stored as 200
    EXPECT_EQ(signedByte(200), -56);
    EXPECT_EQ(signedByte(100), 100);
    EXPECT_EQ(signedByte(101), -155);
}

TEST(RoiPanelRules, SliderVisibilityPerFunction)
{
    struct Case {
        int function;
        bool sensitivity, area, minWh;
    };
    const std::vector<Case> cases = {
        {0, true, true, true},    {1, true, true, true},   {2, false, false, false}, {3, false, false, true},
        {4, true, true, false},   {5, true, true, false},  {6, true, false, false},  {7, true, true, true},
        {8, true, true, true},    {9, true, true, false},  {10, true, true, true},
    };
    for (const Case& k : cases) {
        const SliderVisibility v = sliderVisibility(k.function);
        EXPECT_EQ(v.sensitivity, k.sensitivity) << k.function;
        EXPECT_EQ(v.area, k.area) << k.function;
        EXPECT_EQ(v.minWh, k.minWh) << k.function;
        EXPECT_EQ(paraSwitchShown(k.function), k.function == 1 || k.function == 9) << k.function;
    }
}

TEST(RoiPanelRules, ThePanelGoesBelowTheRoiElseAboveElseAtTheBottom)
{
    struct Case {
        int top, bottom;
        float scale;
        bool perRoi;
        int y;
    };
    const std::vector<Case> cases = {
        {10, 99, 2.0f, true, 205},    // (99 + 1) x 2 + 5
        {200, 279, 2.0f, true, 196},  // 560 + 5 > 768 - 74 - 204: above, 400 - 204
        {50, 279, 2.0f, true, 490},   // no room above either: as low as the move row lets it
        {200, 279, 2.0f, false, 565}, // 560 + 5 <= 768 - 74 - 102: below
        {10, 99, 1.5f, false, 155},   // products are truncated
        {10, 242, 2.0f, true, 490},   // 486 + 5 would put its last row on the move row (688)
        {10, 241, 2.0f, true, 489},
    };
    for (const Case& k : cases) EXPECT_EQ(panelTop(k.top, k.bottom, k.scale, k.perRoi, 768), k.y) << k.top;
    // Below the view's status texts too (they end at row 130 here): an ROI at the top edge put its
    // sliders over the template line; above the ROI only where that leaves the texts clear.
    const struct {
        int top, bottom, textsBottom, y;
    } texts[] = {{3, 40, 130, 135}, {3, 70, 130, 147}, {150, 279, 130, 490}, {150, 279, 20, 96}};
    for (const auto& k : texts) EXPECT_EQ(panelTop(k.top, k.bottom, 2.0f, true, 768, k.textsBottom), k.y) << k.top << " " << k.textsBottom;
}

TEST(RoiPanelRules, JapaneseButtonsAreWiderAndStartFurtherRight)
{
    EXPECT_EQ(buttonRowSpan(0, true).left, buttonRowSpan(0, false).left);
    EXPECT_EQ(buttonRowSpan(1, true).right, 602);
    EXPECT_EQ(buttonRowSpan(2, false).right, 725);
    EXPECT_EQ(buttonRowSpan(2, true).right, 785);
    EXPECT_EQ(buttonRowSpan(9, false).right, 1386);
    EXPECT_EQ(buttonRowSpan(9, true).right, 1506);
    for (int i = 0; i + 1 < kPanelRowControls; ++i) {
        EXPECT_LT(buttonRowSpan(i, false).right, buttonRowSpan(i + 1, false).left);
        EXPECT_LT(buttonRowSpan(i, true).right, buttonRowSpan(i + 1, true).left);
    }
    EXPECT_EQ(moveButtonSpan(0).left, 300);
    EXPECT_EQ(moveButtonSpan(4).right, 1359);
}

// The button row fitted into the view beside the ROI page's column (784 pixels at 1024 x 768, the
// zoom buttons at its left): every control keeps a finger's width, none overlaps the next, the row
// stays in its room; a room wide enough keeps the row as designed.
TEST(RoiPanelRules, AFittedRowKeepsEveryControlAFingerWide)
{
    for (bool japanese : {false, true})
        for (int viewW : {784, 1024, 1680}) {
            Span design[kPanelRowControls], row[kPanelRowControls];
            for (int i = 0; i < kPanelRowControls; ++i) design[i] = buttonRowSpan(i, japanese);
            const Span room = panelRoom(viewW);
            fittedRow(design, buttonRowMinWidths(), kPanelRowControls, room, row);
            const bool asDesigned = design[kPanelRowControls - 1].right <= room.right;
            for (int i = 0; i < kPanelRowControls; ++i) {
                const int least = asDesigned ? design[i].right - design[i].left + 1 : std::max(48, buttonRowMinWidths()[i]);
                EXPECT_GE(row[i].right - row[i].left + 1, least) << viewW << " " << i;
                if (i > 0) {
                    EXPECT_GE(row[i].left - row[i - 1].right, 2) << viewW << " " << i;
                }
            }
            EXPECT_GE(row[0].left, room.left) << viewW;
            EXPECT_LE(row[kPanelRowControls - 1].right, room.right) << viewW;
            if (asDesigned) {
                for (int i = 0; i < kPanelRowControls; ++i) EXPECT_EQ(row[i].left, design[i].left) << viewW << " " << i;
            }
        }
}

TEST(RoiPanelRules, APolygonMustEncloseAnArea)
{
    const std::vector<QPoint> triangle = {{10, 10}, {50, 10}, {30, 40}};
    const std::vector<QPoint> two = {{10, 10}, {50, 10}};
    const std::vector<QPoint> line = {{10, 10}, {20, 20}, {30, 30}, {15, 15}};
    const std::vector<QPoint> repeated = {{10, 10}, {10, 10}, {10, 10}, {10, 10}};
    const std::vector<QPoint> repeatedThenTurn = {{10, 10}, {10, 10}, {40, 10}, {40, 12}};
    EXPECT_TRUE(polygonEnclosesArea(int(triangle.size()), triangle.data()));
    EXPECT_FALSE(polygonEnclosesArea(int(two.size()), two.data()));
    EXPECT_FALSE(polygonEnclosesArea(int(line.size()), line.data()));
    EXPECT_FALSE(polygonEnclosesArea(int(repeated.size()), repeated.data()));
    EXPECT_TRUE(polygonEnclosesArea(int(repeatedThenTurn.size()), repeatedThenTurn.data()));
    EXPECT_FALSE(polygonEnclosesArea(0, nullptr));
}

} // namespace
