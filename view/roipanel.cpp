// The ROI panel's rules as plain functions; see view/roipanel.h.
#include "view/roipanel.h"

#include "app/systemparams.h"
#include "inspection/roishapes.h"

#include <algorithm>
#include <cmath>
#include <vector>

FunctionSwitches functionSwitches(const SystemParams* p, bool thermal)
{
    FunctionSwitches s;
    if (!p) return s;
    s.enabled[0] = p->enableDefect != 0;
    s.enabled[1] = p->enableSpot != 0;
    s.enabled[2] = p->enableIgnoreArea != 0;
    s.enabled[3] = p->enableManualLocate != 0;
    s.enabled[4] = p->enableBlackArea != 0;
    s.enabled[5] = p->enableWhiteArea != 0;
    s.enabled[6] = p->enableSimilarity != 0;
    s.enabled[7] = p->enableWhiteNumber != 0;
    s.enabled[9] = p->temperatureAlarm != 0 && thermal;
    s.enabled[10] = p->angleCorrection != 0;
    return s;
}

int nextEnabledFunction(int current, const FunctionSwitches& on)
{
    int f = current + 1;
    if (f < 0 || f > 10) f = 0;
    // Ten functions can be offered (8 never is): after checking each once the search ends, so a
    // station with every function switched off does not spin here.
    for (int checked = 0; checked < 11; ++checked) {
        if (f == 8) f = 9;
        if (on.enabled[f]) return f;
        f = f == 10 ? 0 : f + 1;
    }
    return -1;
}

int firstRoiFunction(const FunctionSwitches& on)
{
    for (int f : {1, 4, 5, 6, 7, 9})
        if (on.enabled[f]) return f;
    return 0;
}

bool roiDefaults(int function, int filterSize, int alarmArea, int& b, int& c, int& a)
{
    switch (function) {
    case 0: b = 45; c = alarmArea; a = filterSize; return true;
    case 1: b = 80; c = 500; a = 50 << 8; return true;  // grey window 0..50
    case 2: b = 0; c = 0; a = 30; return true;
    case 3: b = 10; c = 10; a = 10; return true;
    case 4: b = 50; c = 100; return true;
    case 5: b = 200; c = 100; return true;
    case 6: b = 80; return true;
    case 7: b = 128; c = 100; a = 1; return true;
    case 9: b = 20; c = 65; a = 20; return true;
    case 10: b = 1; c = 1; a = 1; return true;
    default: b = 45; c = alarmArea; a = filterSize; return false;
    }
}

namespace {
// The largest high-temperature alarm a thermal ROI can keep (one byte, read unsigned).
constexpr int kHighAlarmMax = 255;

SliderSetup slider(int minimum, int maximum, int value, int row) { return SliderSetup{minimum, maximum, value, row}; }
} // namespace

PanelSetup panelSetup(int f, int a, int b, int c)
{
    PanelSetup s;
    switch (f) {
    case 1:
        s = {slider(0, 99999, b, 13), slider(0, 99999, c, 14), slider(0, 255, lowByte(a), 10), 15};
        break;
    case 2: s = {slider(0, 255, b, 16), slider(0, 255, c, 16), slider(0, 255, a, 16), 17}; break;
    case 3: s = {slider(1, 32, b, 16), slider(1, 100, c, 16), slider(1, 100, a, 20), 21}; break;
    case 4: s = {slider(0, 255, b, 11), slider(0, 50000, c, 24), slider(0, 255, a, 16), 392}; break;
    case 5: s = {slider(0, 255, b, 10), slider(0, 50000, c, 24), slider(0, 255, a, 16), 393}; break;
    case 6: s = {slider(0, 100, b, 362), slider(0, 50000, c, 24), slider(0, 255, a, 16), 398}; break;
    case 7: s = {slider(0, 255, b, 10), slider(0, 100, c, 522), slider(1, 100, a, 22), 521}; break;
    case 9:
        // The high alarm is kept in C's low byte (the engine compares against C & 255): offered as
        // far as that byte holds it, so that 300 is never shown and then judged as 44.
        s = {slider(-40, 600, b, 569), slider(0, kHighAlarmMax, lowByte(c), 568), slider(0, 100, lowByte(a), 571), 570};
        break;
    case 10: s = {slider(1, 2, b, 16), slider(1, 2, c, 16), slider(1, 2, a, 16), 583}; break;
    default: s = {slider(0, 255, b, 23), slider(0, 1000, c, 24), slider(1, 10, a, 22), 25}; break;
    }
    return s;
}

ParaSwitchSetup paraSwitchSetup(int f, bool on, int a, int c)
{
    ParaSwitchSetup s;
    if (f == 1) {
        s.changed = s.setA = true;
        s.a = on ? slider(0, 255, byte1(a), 11) : slider(0, 255, lowByte(a), 10);
    } else if (f == 9) {
        s.changed = s.setA = s.setC = true;
        if (on) {
            s.a = slider(-100, 100, signedByte(byte1(a)), 573);
            s.c = slider(-100, 100, signedByte(byte1(c)), 574);
        } else {
            s.a = slider(0, 100, lowByte(a), 571);
            s.c = slider(0, kHighAlarmMax, lowByte(c), 568);
        }
    }
    return s;
}

SliderVisibility sliderVisibility(int f)
{
    SliderVisibility v;
    v.sensitivity = !(f == 2 || f == 3);
    v.area = !(f == 2 || f == 3 || f == 6);
    v.minWh = !(f == 2 || f == 4 || f == 5 || f == 6 || f == 9);
    return v;
}

int panelHeight(bool perRoiParameters) { return perRoiParameters ? 204 : 102; }

int panelTop(int top, int bottom, float fullScaleY, bool perRoiParameters, int screenH, int textsBottom)
{
    // The panel's last row ends 8 pixels above its height; the move row stands from screenH - 80.
    // Kept 2 pixels above that row (a finger at the seam would take either), the panel may begin
    // at most at screenH - 74 - h. (At screenH - 70 - h its last row lay over the move buttons.)
    const int h = panelHeight(perRoiParameters);
    const int lowest = screenH - 74 - h;
    // Below the status texts too: below an ROI near the top its sliders lay over the template
    // line, which carries that ROI's values ("Templ Sensitivity ate 1").
    const int below = std::max(int(float(bottom + 1) * fullScaleY), textsBottom);
    if (below + 5 <= lowest) return below + 5;
    const int t = int(float(top) * fullScaleY);
    const int above = t - h;
    return above > (textsBottom > 0 ? textsBottom + 4 : 0) ? above : lowest;
}

Span buttonRowSpan(int index, bool japanese)
{
    static const Span plain[kPanelRowControls] = {{400, 479},  {483, 602},   {606, 725},   {729, 783},   {787, 906},
                                                  {910, 1002}, {1006, 1098}, {1102, 1194}, {1198, 1290}, {1294, 1386}};
    static const Span wide[kPanelRowControls] = {{400, 479},   {483, 602},   {606, 785},   {789, 843},   {847, 1026},
                                                 {1030, 1122}, {1126, 1218}, {1222, 1314}, {1318, 1410}, {1414, 1506}};
    if (index < 0 || index >= kPanelRowControls) return Span{0, -1};
    return japanese ? wide[index] : plain[index];
}

Span moveButtonSpan(int index)
{
    static const Span spans[5] = {{300, 499}, {510, 709}, {720, 919}, {930, 1129}, {1140, 1359}};
    if (index < 0 || index >= 5) return Span{0, -1};
    return spans[index];
}

// The main window's zoom buttons stand at the left edge of a view shown alone (70 pixels from x 5,
// or 60 on a smaller screen): the panel's rows begin right of them.
constexpr int kZoomButtonsRight = 80;

Span panelRoom(int viewW) { return Span{kZoomButtonsRight, viewW - 10}; }

// The editing legend (filter size and area colours) stands in the view's lower left corner, up to
// x = 184: the move row, fitted to a narrower screen, begins right of it.
Span moveRowRoom(int viewW) { return Span{200, viewW - 10}; }

Span fittedSpan(Span span, Span design, Span room)
{
    if (design.right <= room.right || design.right <= design.left) return span;
    const double f = double(room.right - room.left) / double(design.right - design.left);
    return Span{room.left + int((span.left - design.left) * f), room.left + int((span.right - design.left) * f)};
}

void fittedRow(const Span* spans, const int* minWidths, int n, Span room, Span* out)
{
    if (n < 1) return;
    if (spans[n - 1].right <= room.right) {
        for (int i = 0; i < n; ++i) out[i] = spans[i];
        return;
    }
    constexpr int kMinGap = 2;
    std::vector<int> width(static_cast<size_t>(n), 0), gap(static_cast<size_t>(n), 0);
    for (int i = 0; i < n; ++i) width[size_t(i)] = spans[i].right - spans[i].left + 1;
    for (int i = 0; i + 1 < n; ++i) gap[size_t(i)] = std::max(0, spans[i + 1].left - spans[i].right - 1);
    // Controls held at their least width leave the rest to the others, which shrink by one factor; a
    // control that this makes too narrow is held too, and the factor found again.
    std::vector<bool> held(static_cast<size_t>(n), false);
    double f = 1.0;
    for (int round = 0; round <= n; ++round) {
        int fixedRoom = 0, scaled = 0;
        for (int i = 0; i < n; ++i) {
            if (held[size_t(i)]) fixedRoom += minWidths[i];
            else scaled += width[size_t(i)];
            scaled += gap[size_t(i)];
        }
        f = scaled > 0 ? double(room.right - room.left + 1 - fixedRoom) / scaled : 0.0;
        bool more = false;
        for (int i = 0; i < n; ++i)
            if (!held[size_t(i)] && width[size_t(i)] * f < minWidths[i]) held[size_t(i)] = more = true;
        if (!more) break;
    }
    int x = room.left;
    for (int i = 0; i < n; ++i) {
        const int w = held[size_t(i)] ? minWidths[i] : std::max(1, int(width[size_t(i)] * f));
        out[i] = Span{x, x + w - 1};
        x += w + std::max(kMinGap, int(gap[size_t(i)] * f));
    }
}

const int* buttonRowMinWidths()
{
    static const int widths[kPanelRowControls] = {48, 48, 48, 68, 48, 48, 48, 48, 48, 48};
    return widths;
}

bool polygonEnclosesArea(int count, const QPoint* points)
{
    if (count < 3 || !points) return false;
    // Not all on one line: some vertex lies off the line through the first vertex and the first
    // vertex that differs from it.
    const QPoint p0 = points[0];
    int i = 1;
    while (i < count && points[i] == p0) ++i;
    if (i >= count) return false;
    const qint64 dx = points[i].x() - p0.x(), dy = points[i].y() - p0.y();
    for (int k = i + 1; k < count; ++k) {
        const qint64 ex = points[k].x() - p0.x(), ey = points[k].y() - p0.y();
        if (dx * ey - dy * ex != 0) return true;
    }
    return false;
}

bool polygonEnclosesArea(const RoiPolygon& polygon)
{
    const int n = polygon.pointCount < 0 ? 0 : (polygon.pointCount > kMaxPolygonPoints ? kMaxPolygonPoints : polygon.pointCount);
    return polygonEnclosesArea(n, polygon.displayPoints);
}
