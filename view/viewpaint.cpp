// Painting of a camera view: record images, the last NG frames, or the live/template view with its
// ROIs, results and status texts.
#include "view/viewpaint.h"
#include "view/roiedit.h"

#include "app/languagetable.h"
#include "app/stationport.h"
#include "app/stationfont.h"
#include "app/systemparams.h"
#include "inspection/cammersingleton.h"
#include "view/cammerviewdata.h"
#include "view/fittedtext.h"
#include "view/viewglobals.h"

#include <QPainter>
#include <QRegion>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

QString text(int row) { return LanguageTable[row * 4 + languageIndex]; }

// Between the last status text and the view's right edge, so that the texts of two views side by
// side do not run together.
constexpr int kRightMargin = 30;
constexpr float kOutlineWidth = 3.0f;  // the ROI shapes' pen, in display pixels

void setFontPixels(QPainter& painter, int pixels) { setStationFont(painter, pixels); }

// Where the status texts must end, in widget pixels: before what stands over the view's right part.
int textRight(const ViewPaintInput& in)
{
    const int right = in.textRight > 0 ? std::min(in.textRight, in.widgetSize.width()) : in.widgetSize.width();
    return right - kRightMargin;
}

// The image scaled to the whole widget, aspect ratio ignored; drawImage scales while it draws, so
// no scaled copy is made. (Record images only: they are not painted on every run tick.)
void drawScaled(QPainter& painter, const QImage& image, QSize size)
{
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(QRect(QPoint(0, 0), size), image);
}

// A line drawn `width` screen pixels wide. Outlines (3 display pixels) in a grid cell of a quarter
// of the screen, and alarm boxes (1 image pixel) on a smaller view, come out under one pixel, and
// the aliased raster then drops whole edges; smoothed, a thin edge stays visible.
void smoothWhenThin(QPainter& painter, float width)
{
    if (width < 1.5f) painter.setRenderHint(QPainter::Antialiasing, true);
}

bool zoomed(const ViewPaintInput& in) { return in.window.selectedView == in.cameraIndex; }

void applyZoom(QPainter& painter, const ViewPaintInput& in)
{
    painter.save();
    if (!zoomed(in)) return;
    painter.translate(in.window.zoomX, in.window.zoomY);
    painter.scale(in.window.zoomScale, in.window.zoomScale);
}

// The zoomed view shows a part of the frame enlarged: it is drawn from the full-size copy. Every
// other view draws the picture made at its own size.
bool zoomedIn(const ViewPaintInput& in)
{
    return zoomed(in) && (in.window.zoomScale != 1.0 || in.window.zoomX != 0.0 || in.window.zoomY != 0.0);
}

// The frame scaled to the widget (under the zoom the painter holds), with `tints` over it.
void drawFrame(QPainter& painter, const ViewPaintInput& in, ViewPicture& picture, const QVector<PictureTint>& tints)
{
    const PictureSource src{in.displayFrame, in.imageWidth, in.imageHeight, in.colour};
    if (!src.valid() || in.widgetSize.isEmpty()) return;
    if (!zoomedIn(in)) {
        const QImage& screen = screenPicture(picture, src, in.widgetSize);
        if (screen.isNull()) return;
        painter.drawImage(QPoint(0, 0), screen);
        drawPictureTints(painter, screen, picture.mapX, picture.mapY, in.imageWidth, tints);
        return;
    }
    if (!in.overlayImage || in.overlayImage->size() != QSize(in.imageWidth, in.imageHeight)) return;
    if (!picture.fullValid) {
        convertPicture(src, *in.overlayImage);
        picture.fullValid = true;
    }
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.scale(double(in.widgetSize.width()) / in.imageWidth, double(in.widgetSize.height()) / in.imageHeight);
    painter.drawImage(QPoint(0, 0), *in.overlayImage);
    QVector<int> mapX, mapY;
    identityMaps(in.imageWidth, in.imageHeight, mapX, mapY);
    drawPictureTints(painter, *in.overlayImage, mapX, mapY, in.imageWidth, tints);
    painter.restore();
}

// The ROI's image bounding box cut to the image.
QRect imageBox(const ViewPaintInput& in, const CammerSingleton& set, int pass, int roi)
{
    const cv::Rect r = set.roiRect(pass, roi) & cv::Rect(0, 0, in.imageWidth, in.imageHeight);
    return QRect(r.x, r.y, r.width, r.height);
}

QString statusText(const ViewPaintInput& in, bool withPhase, QColor& pen)
{
    switch (in.window.runState) {
    case RunState::Resampling: pen = Qt::cyan; return text(310);
    case RunState::Stopped: pen = Qt::red; return text(311);
    default: break;
    }
    pen = Qt::green;
    if (!withPhase) return text(312);
    switch (in.window.cyclePhase) {
    case 1: return text(312);
    case 2: return text(528);
    case 3: return text(529);
    default: return QString();
    }
}

// Picture 1: a stored OK or NG record image.
void paintRecord(QPainter& painter, const ViewPaintInput& in)
{
    const ViewPaintState& w = in.window;
    const QString title = roiEditState().pageSource == 3 ? text(216) : text(217);
    setFontPixels(painter, 45);
    painter.setPen(Qt::green);
    if (w.recordCount > 0 && w.recordImage && !w.recordImage->isNull()) {
        applyZoom(painter, in);
        drawScaled(painter, *w.recordImage, in.widgetSize);
        painter.restore();
    }
    const bool japanese = languageIndex == kLangJapanese;
    const QString line = text(218)
                             .arg(w.recordCamera + 1)
                             .arg(passName(w.editPass, in.params), title)
                             .arg(w.recordCount)
                             .arg(w.recordIndex + 1)
                             .arg(japanese ? QString() : w.recordFile);
    QVector<PlacedText> texts{{QPoint(5, 40), 45, Qt::green, line}};
    if (japanese) texts.push_back({QPoint(655, 85), 45, Qt::green, w.recordFile});
    wrapTexts(texts, textRight(in), 5, 45);
    drawFittedTexts(painter, texts, textRight(in), QPointF(), in.drawnTexts);
}

// Picture 2: one of the last NG frames.
void paintNgFrame(QPainter& painter, const ViewPaintInput& in, ViewPicture& picture)
{
    applyZoom(painter, in);
    drawFrame(painter, in, picture, {});
    painter.restore();
    QColor pen;
    const QString status = statusText(in, false, pen);
    const QString pass = passName(in.window.editPass, in.params);
    const int p = std::clamp(in.window.editPass, 0, kViewPasses - 1);
    const int held = in.sourceFrameCount ? std::min(in.sourceFrameCount[p], 3) : 0;
    QVector<PlacedText> texts{{QPoint(5, 40), 45, pen, text(313).arg(in.cameraIndex + 1).arg(pass, status)},
                              {QPoint(600, 40), 45, Qt::green, text(314).arg(pass).arg(in.sourceFrameIndex + 1).arg(held)}};
    wrapTexts(texts, textRight(in), 5, 45);
    drawFittedTexts(painter, texts, textRight(in), QPointF(), in.drawnTexts);
}

QString parameterText(const ViewPaintInput& in, const CammerSingleton& set, int p, int r)
{
    const int b = set.paramB[p][r], c = set.paramC[p][r];
    switch (set.function[p][r]) {
    case FuncDefect:
        if (in.params && in.params->displayAllParameters == 0) return QString::number(in.params->maxArea);
        return QString::number(c);
    case FuncSimilarity: return QString::number(b);
    case FuncSpot:
    case FuncTemperature: return QStringLiteral("%1--%2").arg(b).arg(c);
    default: return QString::number(c);
    }
}

QString valueText(const CammerViewData& d, const CammerSingleton& set, int p, int r)
{
    const int v = d.measuredValue[p][r];
    if (set.function[p][r] == FuncTemperature) return QString::number(v / 100.0, 'g');
    return QString::number(v);
}

// Draws the ROI's shape in display coordinates; returns the label anchor.
QPoint drawShape(QPainter& painter, const CammerSingleton& set, int p, int r)
{
    switch (set.shapeKind[p][r]) {
    case ShapeRect:
        set.rects[p][r].draw(painter);
        return set.rects[p][r].displayRect.topLeft();
    case ShapePolygon: {
        const RoiPolygon& poly = set.polygons[p][r];
        poly.draw(painter);
        if (poly.pointCount > 0) return poly.displayPoints[0];
        return poly.displayBounds.topLeft();
    }
    case ShapeRing:
        set.rings[p][r].draw(painter);
        return set.rings[p][r].displayBounds.topLeft();
    default: return QPoint();
    }
}

// The ROI's outline box in display coordinates.
QRect shapeBox(const CammerSingleton& set, int p, int r)
{
    switch (set.shapeKind[p][r]) {
    case ShapeRect: return set.rects[p][r].displayRect;
    case ShapePolygon: return set.polygons[p][r].displayBounds;
    case ShapeRing: return set.rings[p][r].displayBounds;
    default: return QRect();
    }
}

// Where an ROI's label is anchored, in display coordinates (as drawShape returns it).
QPoint labelAnchor(const CammerSingleton& set, int p, int r)
{
    switch (set.shapeKind[p][r]) {
    case ShapeRect: return set.rects[p][r].displayRect.topLeft();
    case ShapePolygon: {
        const RoiPolygon& poly = set.polygons[p][r];
        return poly.pointCount > 0 ? poly.displayPoints[0] : poly.displayBounds.topLeft();
    }
    case ShapeRing: return set.rings[p][r].displayBounds.topLeft();
    default: return QPoint();
    }
}

void drawCentredSquare(QPainter& painter, double cx, double cy, int side, const QColor& colour)
{
    painter.setPen(colour);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRectF(cx - side / 2.0, cy - side / 2.0, side, side));
}

// An ROI's label, drawn after every outline and the status texts are placed: it must stand clear
// of them. `transform` maps the ROI's display coordinates into the widget (zoom and share of the
// screen); `baseline` is where the label's text starts, in display coordinates.
struct RoiLabel {
    QString text;
    QColor pen;
    QTransform transform;
    QPointF baseline;
    QRect roi;  // the ROI's outline in the widget
};

constexpr int kLabelPixels = 30;
// How far an outline stays from a text it would run through.
constexpr int kOutlineClear = 4;
// A camera that sent no picture taken after its pass fell due: the reason stands beside its NG.
constexpr int kRowNoFreshPicture = 670;

// Moves the label to the free place nearest to where it belongs: inside the widget, its ink over
// none of `taken` (the status texts, the reason line, the result mark, the legend, the window's
// controls and the status strip's lamps and texts over the view, the labels placed before). The
// places tried are where it stands and every combination of a column and a row beside the
// obstacles near it (right, left, below, above) and the widget's edges; the nearest free one
// wins, so that a label at the bottom edge goes above the strip's lamps, not off the view, and
// no label wanders off to stand by another ROI. With no place free it stays inside the widget.
// Returns the ink's place; `label.baseline` follows it.
// The gap between two rectangles: 0 when they touch or overlap.
int gapBetween(const QRect& a, const QRect& b)
{
    const int dx = std::max({0, a.left() - b.right() - 1, b.left() - a.right() - 1});
    const int dy = std::max({0, a.top() - b.bottom() - 1, b.top() - a.bottom() - 1});
    return std::max(dx, dy);
}

// A place where a label would read as another ROI's: on or right by another outline and nearer
// to it than to its own.
constexpr int kBesideOther = 10;
bool besideAnother(const QRect& place, const QRect& own, const QVector<QRect>& outlines)
{
    const int mine = gapBetween(place, own);
    for (const QRect& o : outlines) {
        if (o == own) continue;
        const int gap = gapBetween(place, o);
        if (gap <= kBesideOther && gap < mine) return true;
    }
    return false;
}

QRect placeLabel(RoiLabel& label, const QVector<QRect>& taken, QSize widget, const QVector<QRect>& outlines = {})
{
    const double sx = label.transform.m11() > 0 ? label.transform.m11() : 1.0;
    const double sy = label.transform.m22() > 0 ? label.transform.m22() : 1.0;
    const QRect ink = inkRect(label.text, kLabelPixels, label.baseline, label.transform);
    constexpr int kClear = 2;
    const QRect inside(QPoint(kClear, kClear), QPoint(widget.width() - 1 - kClear, widget.height() - 1 - kClear));
    auto isFree = [&](const QRect& r) {
        if (!inside.contains(r)) return false;
        for (const QRect& t : taken)
            if (t.adjusted(-kClear, -kClear, kClear, kClear).intersects(r)) return false;
        return true;
    };
    QRect place = ink;
    if (!isFree(ink)) {
        QVector<int> xs{ink.left(), inside.left(), inside.right() + 1 - ink.width()};
        QVector<int> ys{ink.top(), inside.top(), inside.bottom() + 1 - ink.height()};
        // Only what stands near the label offers it a place: the nearest free one is among them.
        const QRect near = ink.adjusted(-3 * ink.width(), -4 * ink.height() - 200, 3 * ink.width(), 4 * ink.height() + 200);
        for (const QRect& t : taken) {
            if (!t.intersects(near)) continue;
            xs << t.right() + kClear + 1 << t.left() - kClear - ink.width();
            ys << t.bottom() + kClear + 1 << t.top() - kClear - ink.height();
        }
        struct Spot {
            int distance;
            QPoint at;
        };
        std::vector<Spot> spots;
        spots.reserve(size_t(xs.size() * ys.size()));
        for (int x : xs)
            for (int y : ys) spots.push_back({std::abs(x - ink.left()) + std::abs(y - ink.top()), QPoint(x, y)});
        std::stable_sort(spots.begin(), spots.end(), [](const Spot& a, const Spot& b) { return a.distance < b.distance; });
        // The nearest free place where it does not read as another ROI's label; else the
        // nearest free place.
        place = QRect();
        QRect firstFree;
        for (const Spot& s : spots) {
            const QRect r(s.at, ink.size());
            if (!isFree(r)) continue;
            if (firstFree.isNull()) firstFree = r;
            if (!besideAnother(r, label.roi, outlines)) {
                place = r;
                break;
            }
        }
        if (place.isNull()) place = firstFree;
        if (place.isNull()) {
            // Nowhere free: at least inside the widget.
            place = ink;
            if (place.right() > inside.right()) place.moveRight(inside.right());
            if (place.left() < inside.left()) place.moveLeft(inside.left());
            if (place.bottom() > inside.bottom()) place.moveBottom(inside.bottom());
            if (place.top() < inside.top()) place.moveTop(inside.top());
        }
    }
    label.baseline += QPointF((place.left() - ink.left()) / sx, (place.top() - ink.top()) / sy);
    return place;
}

QString roiLabelText(const ViewPaintInput& in, const CammerSingleton& set, int p, int r, int count)
{
    const CammerViewData& d = *in.data;
    return count < 11 ? QStringLiteral("%1: %2 / %3 ").arg(r + 1).arg(parameterText(in, set, p, r), valueText(d, set, p, r))
                      : QStringLiteral("%1: %2").arg(r + 1).arg(valueText(d, set, p, r));
}

// The status texts of the live or template view (caption and state, delay count-down, counters
// or the template line, the template time), and the reason line of a camera NG without an NG
// ROI: their places for the full screen, the room they have in those units and where their ink
// comes out in the widget.
struct StatusLayout {
    QVector<PlacedText> texts;
    QVector<PlacedText> reasonLine;
    double room = 0;
    QVector<QRect> inks;
};

StatusLayout statusLayout(const ViewPaintInput& in, int p, bool markShown, const QString& reason)
{
    const ViewPaintState& w = in.window;
    const CammerViewData& d = *in.data;
    const bool editing = roiEditState().pageSource == 0;
    const CammerSingleton* setPtr = editing ? in.editRoiSet : in.roiSet;
    const int count = setPtr ? std::clamp(setPtr->roiCount[p], 0, kRoisPerPass) : 0;
    StatusLayout out;
    QString currentLabel;
    if (setPtr && editing && in.currentRoi >= 0 && in.currentRoi < count)
        currentLabel = roiLabelText(in, *setPtr, p, in.currentRoi, count);

    // The status texts are placed for the full screen; on a narrower screen, or with longer texts
    // of another language, they move apart and shrink together rather than run off the view.
    QColor pen;
    const QString status = statusText(in, true, pen);
    QVector<PlacedText>& texts = out.texts;
    texts.push_back({QPoint(5, 40), 45, pen, text(313).arg(in.cameraIndex + 1).arg(passName(p, in.params), status)});
    for (int k = 0; k < kViewPasses; ++k) {
        if (!w.passDelayRunning[k]) continue;
        if (w.passDelayLeft[k] > 0.02) texts.push_back({QPoint(525, 40), 45, pen, QString::number(w.passDelayLeft[k], 'g', 3)});
        break;
    }
    if (editing) {
        texts.push_back({QPoint(850, 40), 40, Qt::green, text(315).arg(in.templateIndex + 1).arg(d.passTemplateCount[p]).arg(currentLabel)});
        texts.push_back({QPoint(5, 85), 40, Qt::green, w.templateTimeText});
    } else {
        texts.push_back({QPoint(750, 40), 40, Qt::green, text(316).arg(in.ngCount).arg(in.totalCount).arg(in.fps)});
    }
    QTransform screenShare;
    screenShare.scale(in.screenFractionX, in.screenFractionY);
    // The texts are placed for the whole screen: the room is measured in the same units.
    out.room = in.screenFractionX > 0 ? textRight(in) / in.screenFractionX : textRight(in);
    // A text that does not fit goes onto the next line, right of the result mark ("OK"/"NG",
    // drawn unscaled at the view's left edge, about 70 pixels wide).
    const int beside = int(std::ceil(100.0 / std::max(0.05f, in.screenFractionX)));
    wrapTexts(texts, out.room, beside, 45);
    for (const DrawnText& t : fittedTextPlaces(screenShare, texts, out.room)) out.inks.push_back(t.rect);
    // The reason stands on the line below the status texts, right of the mark, and shrinks alone
    // when the view is narrow.
    if (markShown && !reason.isEmpty()) {
        int lowest = 0;
        for (const PlacedText& t : texts) lowest = std::max(lowest, t.at.y());
        const QPoint at(beside, lowest + 45);
        out.reasonLine.push_back({at, 40, Qt::red, reason});
        for (const DrawnText& t : fittedTextPlaces(screenShare, out.reasonLine, out.room, at)) out.inks.push_back(t.rect);
    }
    return out;
}

// Picture 3: the live or template view.
void paintView(QPainter& painter, const ViewPaintInput& in, ViewPicture& picture)
{
    if (!in.data || in.cameraIndex >= in.window.cameraCount) return;
    const ViewPaintState& w = in.window;
    const CammerViewData& d = *in.data;
    const bool editing = roiEditState().pageSource == 0;
    const CammerSingleton* setPtr = editing ? in.editRoiSet : in.roiSet;
    const int p = std::clamp(editing ? w.editPass : w.currentPass, 0, kViewPasses - 1);
    const int count = setPtr ? std::clamp(setPtr->roiCount[p], 0, kRoisPerPass) : 0;

    const bool alarmShown = w.screenMode == ScreenMode::AlarmStop && roiEditState().pageSource == 1;
    // The cycle's verdict on this camera, not the engine's on whatever picture the view holds.
    const bool inCycle = in.cameraIndex >= 0 && in.cameraIndex < 8;
    const CameraVerdict verdict = inCycle ? w.verdict[in.cameraIndex] : CameraVerdict::Ok;
    const quint64 roiNg = inCycle ? w.roiNg[in.cameraIndex] : 0;
    const bool cameraOk = verdict == CameraVerdict::Ok;
    const bool markShown = w.screenMode == ScreenMode::ResultShown || alarmShown ||
                           (w.screenMode == ScreenMode::Live && roiEditState().pageSource == 1 && in.params && in.params->showLiveResult);
    // Why the camera is NG when no ROI of it is: no picture taken after the pass fell due, or a
    // picture the pass could not judge. Its ROIs found nothing and are not marked.
    QString reason;
    if (verdict == CameraVerdict::NoPicture) reason = text(kRowNoFreshPicture);
    else if (verdict == CameraVerdict::Ng && roiNg == 0 && !d.resultOk) reason = d.unjudgedReason;
    // Judged NG by this pass: its defect pixels and alarm boxes are of the picture judged.
    auto judgedNg = [&](int r) { return verdict == CameraVerdict::Ng && (roiNg >> r & 1u); };
    // Outlined red: judged NG, or the camera is NG with nothing saying which ROI nor why (a lost
    // camera, a stop taken up after a restart).
    auto failed = [&](int r) { return !cameraOk && ((roiNg >> r & 1u) || (roiNg == 0 && reason.isEmpty())); };

    applyZoom(painter, in);
    // Blink and preview overlays: only inside the ROIs' boxes, over the picture, never in it.
    QVector<PictureTint> tints;
    if (setPtr) {
        const CammerSingleton& set = *setPtr;
        if (alarmShown) {
            for (int r = 0; r < count; ++r) {
                if (in.blinkOn == 1) {
                    if (judgedNg(r)) tints.push_back({imageBox(in, set, p, r), in.scratchBuffer, qRgb(255, 0, 0)});
                } else {
                    tints.push_back({imageBox(in, set, p, r), in.ignoreMasks ? in.ignoreMasks[p] : nullptr, qRgb(0, 255, 255)});
                }
            }
        }
        if (in.editHighlight && in.currentRoi >= 0 && in.currentRoi < kRoisPerPass)
            tints.push_back({imageBox(in, set, p, in.currentRoi), in.scratchBuffer, qRgb(0, 255, 255)});
    }
    drawFrame(painter, in, picture, tints);
    painter.restore();  // the zoom

    // The texts first, so that the outlines can leave them clear and the labels keep off them:
    // the result mark and the window's controls over the view (zoom buttons, the logo menu, the
    // status strip's lamps and texts), the legend, the status texts and the reason line.
    QVector<QRect> taken = in.covered;
    QVector<QRect> texts;  // what the outlines are not drawn through
    const QString mark = cameraOk ? QStringLiteral("OK") : QStringLiteral("NG");
    if (markShown) {
        taken.push_back(inkRect(mark, 45, QPointF(5, 85), painter.transform()));
        texts.push_back(taken.back());
    }
    const int b = in.widgetSize.height() - 1;
    const QColor salmon(QStringLiteral("#E9967A"));
    const struct {
        int row;
        int top;
        QColor colour;
    } legend[2] = {{22, b - 79, Qt::blue}, {24, b - 39, salmon}};
    if (editing)
        for (const auto& l : legend) {
            taken.push_back(QRect(QPoint(10, l.top), QPoint(184, l.top + 24)));
            texts.push_back(taken.back());
        }

    const StatusLayout status = statusLayout(in, p, markShown, cameraOk ? QString() : reason);
    for (const QRect& t : status.inks) {
        taken.push_back(t);
        texts.push_back(t);
    }
    const double room = status.room;
    const bool reasonShown = !status.reasonLine.isEmpty();

    // The labels are placed before the outlines are drawn: each clear of the texts, the mark, the
    // legend, what stands over the view and the labels before it; a label whose ROI lies outside
    // the (zoomed) view is not drawn. While editing with a current ROI its label is the template
    // line's.
    QTransform roiTransform;  // display coordinates into the widget: the zoom, then the share
    if (zoomed(in)) {
        roiTransform.translate(in.window.zoomX, in.window.zoomY);
        roiTransform.scale(in.window.zoomScale, in.window.zoomScale);
    }
    roiTransform.scale(in.screenFractionX, in.screenFractionY);
    const QRect widget(QPoint(0, 0), in.widgetSize);
    const bool oneShown = editing && in.currentRoi >= 0 && in.moveMode != 2;
    auto shown = [&](const CammerSingleton& set, int r) {
        return !(set.function[p][r] == FuncPosition && !editing) && !(oneShown && r != in.currentRoi);
    };
    auto roiPenOf = [&](int r) { return w.screenMode == ScreenMode::Live ? QColor(Qt::darkBlue) : (failed(r) ? Qt::red : Qt::green); };
    QVector<RoiLabel> labels;
    QVector<QRect> labelInks;
    if (setPtr && !(editing && in.currentRoi >= 0)) {
        const CammerSingleton& set = *setPtr;
        QVector<QRect> outlines;
        for (int r = 0; r < count; ++r)
            if (shown(set, r)) outlines.push_back(roiTransform.mapRect(QRectF(shapeBox(set, p, r))).toAlignedRect());
        QFont labelFont(QString::fromLatin1(kStationFontFamily));
        labelFont.setPixelSize(kLabelPixels);
        labelFont.setWeight(QFont::Normal);
        const QFontMetricsF fm(labelFont);
        for (int r = 0; r < count; ++r) {
            if (!shown(set, r)) continue;
            const QRect outline = roiTransform.mapRect(QRectF(shapeBox(set, p, r))).toAlignedRect();
            if (!outline.intersects(widget)) continue;
            // Left-aligned and vertically centred in the 25 lines above the anchor.
            const QPoint anchor = labelAnchor(set, p, r);
            const double top = anchor.y() - 26 + (25 - fm.height()) / 2;
            RoiLabel label{roiLabelText(in, set, p, r, count), roiPenOf(r), roiTransform, QPointF(anchor.x(), top + fm.ascent()), outline};
            const QRect ink = placeLabel(label, taken, in.widgetSize, outlines);
            taken.push_back(ink);
            labelInks.push_back(ink);
            labels.push_back(label);
        }
    }

    // The outlines (and alarm boxes) leave the texts and labels clear: a line through a caption,
    // a count or a label makes it hard to read.
    QRegion outlineClip(widget);
    for (const QRect& t : texts + labelInks) outlineClip -= t.adjusted(-kOutlineClear, -kOutlineClear, kOutlineClear, kOutlineClear);

    applyZoom(painter, in);
    if (setPtr) {
        const CammerSingleton& set = *setPtr;
        for (int r = 0; r < count; ++r) {
            if (!shown(set, r)) continue;
            painter.save();
            painter.setClipRegion(painter.transform().inverted().map(outlineClip));
            painter.scale(in.viewScaleX, in.viewScaleY);
            if (judgedNg(r) && alarmShown) {
                painter.setPen(Qt::red);
                painter.setBrush(Qt::NoBrush);
                smoothWhenThin(painter, std::min(in.viewScaleX, in.viewScaleY));
                const int boxes = std::clamp(d.alarmBoxes[p][r][0][0], 0, kAlarmBoxSlots - 1);
                for (int k = 1; k <= boxes; ++k) {
                    const int* bx = d.alarmBoxes[p][r][k];
                    painter.drawRect(QRect(QPoint(bx[0], bx[1]), QPoint(bx[2] - 1, bx[3] - 1)));
                }
                painter.setRenderHint(QPainter::Antialiasing, false);
            }
            painter.scale(in.screenFractionX / in.viewScaleX, in.screenFractionY / in.viewScaleY);
            // Size squares, in display coordinates beside the ROI's centre.
            if (editing && set.function[p][r] == FuncDefect && (in.currentRoi < 0 || in.currentRoi == r)) {
                const cv::Rect box = set.roiRect(p, r);
                const int q = box.width / 4;
                const double cx = box.x + box.width / 2.0, cy = box.y + box.height / 2.0;
                const bool global = !in.params || in.params->displayAllParameters == 0;
                const int f = global ? (in.params ? in.params->filterSize : 0) : set.paramA[p][r];
                const int sq = int(std::sqrt(double(global ? (in.params ? in.params->maxArea : 0) : set.paramC[p][r])));
                drawCentredSquare(painter, (cx - q) * in.fullScaleX, cy * in.fullScaleY, f, Qt::blue);
                drawCentredSquare(painter, (cx + q) * in.fullScaleX, cy * in.fullScaleY, sq, salmon);
            }
            const QColor roiPen = roiPenOf(r);
            painter.setPen(roiPen);
            painter.setBrush(Qt::NoBrush);
            smoothWhenThin(painter, std::min(in.screenFractionX, in.screenFractionY) * kOutlineWidth);
            drawShape(painter, set, p, r);
            painter.setRenderHint(QPainter::Antialiasing, false);
            const QRect outline = painter.transform().mapRect(QRectF(shapeBox(set, p, r))).toAlignedRect();
            if (in.drawnOutlines && set.shapeKind[p][r] == ShapeRect) in.drawnOutlines->append({outline, roiPen});
            if (editing && r == in.currentRoi && set.shapeKind[p][r] == ShapePolygon && in.editPoint >= 0 &&
                in.editPoint < set.polygons[p][r].pointCount) {
                const QPoint v = set.polygons[p][r].displayPoints[in.editPoint];
                QPen ring(Qt::cyan);
                ring.setWidth(2);
                painter.setPen(ring);
                painter.drawEllipse(QRect(QPoint(v.x() - 5, v.y() - 5), QPoint(v.x() + 4, v.y() + 4)));
            }
            painter.restore();
        }
    }
    painter.restore();  // the zoom

    if (markShown) {
        setFontPixels(painter, 45);
        painter.setPen(cameraOk ? Qt::green : Qt::red);
        painter.drawText(QPoint(5, 85), mark);
        if (in.drawnTexts) in.drawnTexts->append({mark, inkRect(mark, 45, QPointF(5, 85), painter.transform()), QRect()});
    }
    if (editing) {
        setFontPixels(painter, 30);
        for (const auto& l : legend) {
            const QRect place(QPoint(10, l.top), QPoint(159, l.top + 24));
            const QString caption = QStringLiteral("%1 :").arg(text(l.row));
            painter.setPen(l.colour);
            QRect drawnAt;
            painter.drawText(place, Qt::AlignLeft | Qt::AlignVCenter, caption, &drawnAt);
            painter.fillRect(QRect(QPoint(160, l.top), QPoint(184, l.top + 24)), l.colour);
            if (in.drawnTexts) in.drawnTexts->append({caption, drawnAt, QRect()});
        }
    }

    for (int k = 0; k < labels.size(); ++k) {
        const RoiLabel& label = labels[k];
        const QRect& ink = labelInks[k];
        painter.save();
        painter.setTransform(label.transform);
        setFontPixels(painter, kLabelPixels);
        painter.setPen(label.pen);
        painter.drawText(label.baseline, label.text);
        painter.restore();
        if (in.drawnTexts) in.drawnTexts->append({label.text, ink, label.roi & widget});
    }

    painter.save();
    painter.scale(in.screenFractionX, in.screenFractionY);
    drawFittedTexts(painter, status.texts, room, QPointF(), in.drawnTexts);
    if (reasonShown) drawFittedTexts(painter, status.reasonLine, room, status.reasonLine.front().at, in.drawnTexts);
    painter.restore();

    if (in.drawState == 1) {
        applyZoom(painter, in);
        // The shape being drawn is in display coordinates, like the ROIs.
        painter.scale(in.screenFractionX, in.screenFractionY);
        painter.setPen(Qt::green);
        painter.setBrush(Qt::NoBrush);
        if (w.drawMode == 2 && in.polygonPoints && !in.polygonPoints->isEmpty()) {
            QPen line(Qt::green);
            line.setWidth(2);
            painter.setPen(line);
            const QVector<QPoint>& pts = *in.polygonPoints;
            for (int k = 1; k < pts.size(); ++k) painter.drawLine(pts[k - 1], pts[k]);
            QPen ring(Qt::cyan);
            ring.setWidth(2);
            painter.setPen(ring);
            painter.drawEllipse(QRect(pts[0] - QPoint(5, 5), pts[0] + QPoint(4, 4)));
        } else if (w.drawMode == 4 && in.newCircle) {
            in.newCircle->draw(painter);
        } else if (w.drawMode == 1 && in.newRect) {
            in.newRect->draw(painter);
        }
        painter.restore();
    }
}

} // namespace

int statusTextsBottom(const ViewPaintInput& in)
{
    if (!in.data || roiEditState().pageSource == 3 || roiEditState().pageSource == 4 || roiEditState().pageSource == 2) return 0;
    const int p = std::clamp(roiEditState().pageSource == 0 ? in.window.editPass : in.window.currentPass, 0, kViewPasses - 1);
    int bottom = 0;
    for (const QRect& r : statusLayout(in, p, false, QString()).inks) bottom = std::max(bottom, r.bottom() + 1);
    return bottom;
}

QString passName(int pass, const SystemParams* params)
{
    const bool twoSided = params && params->machineKind != MachineStandard;
    return text((twoSided ? 372 : 263) + std::clamp(pass, 0, kViewPasses - 1));
}

void paintCameraView(QPainter& painter, const ViewPaintInput& in)
{
    ViewPicture local;
    ViewPicture& picture = in.picture ? *in.picture : local;
    if (in.convertFrame) picture.invalidate();
    switch (roiEditState().pageSource) {
    case 3:
    case 4: paintRecord(painter, in); break;
    case 2: paintNgFrame(painter, in, picture); break;
    default: paintView(painter, in, picture); break;
    }
}
