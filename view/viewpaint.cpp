// Painting of a camera view: record images, the last NG frames, or the live/template view with its
// ROIs, results and status texts.
#include "view/viewpaint.h"

#include "app/languagetable.h"
#include "app/mainwindowhooks.h"
#include "app/stationfont.h"
#include "app/systemparams.h"
#include "inspection/cammersingleton.h"
#include "inspection/imagehelpers.h"
#include "view/cammerviewdata.h"
#include "view/viewglobals.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

QString text(int row) { return LanguageTable[row * 4 + languageIndex]; }

void setFontPixels(QPainter& painter, int pixels)
{
    QFont f(QString::fromLatin1(kStationFontFamily));
    f.setPixelSize(pixels);
    f.setWeight(QFont::Normal);
    painter.setFont(f);
}

// The image scaled to the whole widget, aspect ratio ignored; drawImage scales while it draws, so
// no scaled copy is made.
void drawScaled(QPainter& painter, const QImage& image, QSize size)
{
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(QRect(QPoint(0, 0), size), image);
}

bool zoomed(const ViewPaintInput& in) { return in.window.selectedView == in.cameraIndex; }

void applyZoom(QPainter& painter, const ViewPaintInput& in)
{
    painter.save();
    if (!zoomed(in)) return;
    painter.translate(in.window.zoomX, in.window.zoomY);
    painter.scale(in.window.zoomScale, in.window.zoomScale);
}

void convertFrame(const ViewPaintInput& in)
{
    if (!in.convertFrame || !in.displayFrame || !in.overlayImage || in.overlayImage->isNull()) return;
    uchar* rgb = in.overlayImage->bits();
    const std::size_t pixels = std::size_t(in.imageWidth) * std::size_t(in.imageHeight);
    if (in.colour) std::memcpy(rgb, in.displayFrame, pixels * 4);
    else Gray2RGBA(const_cast<uchar*>(in.displayFrame), reinterpret_cast<int*>(rgb), in.imageWidth, in.imageHeight);
}

// The ROI's image bounding box cut to the image.
cv::Rect imageBox(const ViewPaintInput& in, const CammerSingleton& set, int pass, int roi)
{
    return set.roiRect(pass, roi) & cv::Rect(0, 0, in.imageWidth, in.imageHeight);
}

// Pixels of `box` whose `mask` byte is non-zero take `colour`. Only the box is touched.
void tintBox(const ViewPaintInput& in, const cv::Rect& box, const uchar* mask, QRgb colour)
{
    if (!mask || box.width <= 0 || box.height <= 0) return;
    for (int y = box.y; y < box.y + box.height; ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(in.overlayImage->scanLine(y));
        const uchar* m = mask + std::size_t(y) * std::size_t(in.imageWidth);
        for (int x = box.x; x < box.x + box.width; ++x)
            if (m[x]) row[x] = colour;
    }
}

QString statusText(const ViewPaintInput& in, bool withPhase, QColor& pen)
{
    switch (in.window.runState) {
    case 2: pen = Qt::cyan; return text(310);
    case 3: pen = Qt::red; return text(311);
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
    const QString title = roiPageSource == 3 ? text(216) : text(217);
    setFontPixels(painter, 45);
    painter.setPen(Qt::green);
    if (w.recordCount > 0 && w.recordImage && !w.recordImage->isNull()) {
        applyZoom(painter, in);
        drawScaled(painter, *w.recordImage, in.widgetSize);
        painter.restore();
    }
    const bool japanese = languageIndex == kLangJapanese;
    painter.drawText(QPoint(5, 40), text(218)
                                        .arg(w.recordCamera + 1)
                                        .arg(passName(w.editPass, in.params), title)
                                        .arg(w.recordCount)
                                        .arg(w.recordIndex + 1)
                                        .arg(japanese ? QString() : w.recordFile));
    if (japanese) painter.drawText(QPoint(655, 85), w.recordFile);
}

// Picture 2: one of the last NG frames.
void paintNgFrame(QPainter& painter, const ViewPaintInput& in)
{
    convertFrame(in);
    if (in.overlayImage) {
        applyZoom(painter, in);
        drawScaled(painter, *in.overlayImage, in.widgetSize);
        painter.restore();
    }
    QColor pen;
    const QString status = statusText(in, false, pen);
    const QString pass = passName(in.window.editPass, in.params);
    setFontPixels(painter, 45);
    painter.setPen(pen);
    painter.drawText(QPoint(5, 40), text(313).arg(in.cameraIndex + 1).arg(pass, status));
    const int p = std::clamp(in.window.editPass, 0, kViewPasses - 1);
    const int held = in.sourceFrameCount ? std::min(in.sourceFrameCount[p], 3) : 0;
    painter.setPen(Qt::green);
    painter.drawText(QPoint(600, 40), text(314).arg(pass).arg(in.sourceFrameIndex + 1).arg(held));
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

void drawCentredSquare(QPainter& painter, double cx, double cy, int side, const QColor& colour)
{
    painter.setPen(colour);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRectF(cx - side / 2.0, cy - side / 2.0, side, side));
}

// Picture 3: the live or template view.
bool paintView(QPainter& painter, const ViewPaintInput& in)
{
    if (!in.data || in.cameraIndex >= cameraCount) return false;
    const ViewPaintState& w = in.window;
    const CammerViewData& d = *in.data;
    const bool editing = roiPageSource == 0;
    const CammerSingleton* setPtr = editing ? in.editRoiSet : in.roiSet;
    const int p = std::clamp(editing ? w.editPass : w.currentPass, 0, kViewPasses - 1);

    convertFrame(in);
    applyZoom(painter, in);
    bool touched = false;
    const bool alarmShown = w.screenMode == 2 && roiPageSource == 1;
    if (setPtr && in.overlayImage && !in.overlayImage->isNull()) {
        const CammerSingleton& set = *setPtr;
        const int count = std::clamp(set.roiCount[p], 0, kRoisPerPass);
        if (alarmShown) {
            for (int r = 0; r < count; ++r) {
                const cv::Rect box = imageBox(in, set, p, r);
                if (in.blinkOn == 1) {
                    if (d.roiOk[p][r] == 0) tintBox(in, box, in.scratchBuffer, qRgb(255, 0, 0));
                } else {
                    tintBox(in, box, in.ignoreMasks ? in.ignoreMasks[p] : nullptr, qRgb(0, 255, 255));
                }
            }
            touched = true;
        }
        if (in.editHighlight && in.currentRoi >= 0 && in.currentRoi < kRoisPerPass) {
            tintBox(in, imageBox(in, set, p, in.currentRoi), in.scratchBuffer, qRgb(0, 255, 255));
            touched = true;
        }
    }
    if (in.overlayImage) drawScaled(painter, *in.overlayImage, in.widgetSize);

    setFontPixels(painter, 45);
    const bool markShown = w.screenMode == 1 || alarmShown ||
                           (w.screenMode == 0 && roiPageSource == 1 && in.params && in.params->showLiveResult);
    if (markShown) {
        painter.setPen(d.resultOk ? Qt::green : Qt::red);
        painter.drawText(QPoint(5, 85), d.resultOk ? QStringLiteral("OK") : QStringLiteral("NG"));
    }

    setFontPixels(painter, 30);
    if (editing) {
        const int b = in.widgetSize.height() - 1;
        const QColor salmon(QStringLiteral("#E9967A"));
        painter.setPen(Qt::blue);
        painter.drawText(QRect(QPoint(10, b - 79), QPoint(159, b - 55)), Qt::AlignLeft | Qt::AlignVCenter,
                         QStringLiteral("%1 :").arg(text(22)));
        painter.fillRect(QRect(QPoint(160, b - 79), QPoint(184, b - 55)), Qt::blue);
        painter.setPen(salmon);
        painter.drawText(QRect(QPoint(10, b - 39), QPoint(159, b - 15)), Qt::AlignLeft | Qt::AlignVCenter,
                         QStringLiteral("%1 :").arg(text(24)));
        painter.fillRect(QRect(QPoint(160, b - 39), QPoint(184, b - 15)), salmon);
    }

    QString currentLabel;
    if (setPtr) {
        const CammerSingleton& set = *setPtr;
        const int count = std::clamp(set.roiCount[p], 0, kRoisPerPass);
        const bool oneShown = editing && in.currentRoi >= 0 && in.moveMode != 2;
        for (int r = 0; r < count; ++r) {
            if (set.function[p][r] == FuncPosition && !editing) continue;
            if (oneShown && r != in.currentRoi) continue;
            const bool roiPassed = d.roiOk[p][r] != 0;
            painter.save();
            painter.scale(in.viewScaleX, in.viewScaleY);
            if (!d.resultOk && !roiPassed && alarmShown) {
                painter.setPen(Qt::red);
                painter.setBrush(Qt::NoBrush);
                const int boxes = std::clamp(d.alarmBoxes[p][r][0][0], 0, kAlarmBoxSlots - 1);
                for (int k = 1; k <= boxes; ++k) {
                    const int* b = d.alarmBoxes[p][r][k];
                    painter.drawRect(QRect(QPoint(b[0], b[1]), QPoint(b[2] - 1, b[3] - 1)));
                }
            }
            painter.scale(in.screenFractionX / in.viewScaleX, in.screenFractionY / in.viewScaleY);
            // Size squares, in display coordinates beside the ROI's centre.
            if (editing && set.function[p][r] == FuncDefect && (in.currentRoi < 0 || in.currentRoi == r)) {
                const cv::Rect box = set.roiRect(p, r);
                const int q = box.width / 4;
                const double cx = box.x + box.width / 2.0, cy = box.y + box.height / 2.0;
                const bool global = !in.params || in.params->displayAllParameters == 0;
                const int f = global ? (in.params ? in.params->filterSize : 0) : set.paramA[p][r];
                const int s = int(std::sqrt(double(global ? (in.params ? in.params->maxArea : 0) : set.paramC[p][r])));
                drawCentredSquare(painter, (cx - q) * in.fullScaleX, cy * in.fullScaleY, f, Qt::blue);
                drawCentredSquare(painter, (cx + q) * in.fullScaleX, cy * in.fullScaleY, s, QColor(QStringLiteral("#E9967A")));
            }
            const QColor pen = w.screenMode == 0 ? QColor(Qt::darkBlue) : (d.resultOk || roiPassed ? Qt::green : Qt::red);
            painter.setPen(pen);
            painter.setBrush(Qt::NoBrush);
            const QPoint anchor = drawShape(painter, set, p, r);
            if (editing && r == in.currentRoi && set.shapeKind[p][r] == ShapePolygon && in.editPoint >= 0 &&
                in.editPoint < set.polygons[p][r].pointCount) {
                const QPoint v = set.polygons[p][r].displayPoints[in.editPoint];
                QPen ring(Qt::cyan);
                ring.setWidth(2);
                painter.setPen(ring);
                painter.drawEllipse(QRect(QPoint(v.x() - 5, v.y() - 5), QPoint(v.x() + 4, v.y() + 4)));
            }
            const QString label = count < 11 ? QStringLiteral("%1: %2 / %3 ").arg(r + 1).arg(parameterText(in, set, p, r),
                                                                                         valueText(d, set, p, r))
                                             : QStringLiteral("%1: %2").arg(r + 1).arg(valueText(d, set, p, r));
            if (editing && in.currentRoi >= 0) {
                if (r == in.currentRoi) currentLabel = label;
            } else {
                painter.setPen(pen);
                painter.drawText(QRect(QPoint(anchor.x(), anchor.y() - 26), QPoint(anchor.x() + 399, anchor.y() - 2)),
                                 Qt::AlignLeft | Qt::AlignVCenter, label);
            }
            painter.restore();
        }
    }
    painter.restore();  // the zoom

    painter.save();
    painter.scale(in.screenFractionX, in.screenFractionY);
    QColor pen;
    const QString status = statusText(in, true, pen);
    setFontPixels(painter, 45);
    painter.setPen(pen);
    painter.drawText(QPoint(5, 40), text(313).arg(in.cameraIndex + 1).arg(passName(p, in.params), status));
    for (int k = 0; k < kViewPasses; ++k) {
        if (!w.passDelayRunning[k]) continue;
        if (w.passDelayLeft[k] > 0.02) painter.drawText(QPoint(525, 40), QString::number(w.passDelayLeft[k], 'g', 3));
        break;
    }
    setFontPixels(painter, 40);
    painter.setPen(Qt::green);
    if (editing) {
        painter.drawText(QPoint(850, 40), text(315).arg(in.templateIndex + 1).arg(d.passTemplateCount[p]).arg(currentLabel));
        painter.drawText(QPoint(5, 85), w.templateTimeText);
    } else {
        painter.drawText(QPoint(750, 40), text(316).arg(in.ngCount).arg(in.totalCount).arg(in.fps));
    }
    painter.restore();

    if (in.drawState == 1) {
        applyZoom(painter, in);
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
    return touched;
}

} // namespace

QString passName(int pass, const SystemParams* params)
{
    const bool twoSided = params && params->machineKind != MachineStandard;
    return text((twoSided ? 372 : 263) + std::clamp(pass, 0, kViewPasses - 1));
}

bool paintCameraView(QPainter& painter, const ViewPaintInput& in)
{
    switch (roiPageSource) {
    case 3:
    case 4: paintRecord(painter, in); return false;
    case 2: paintNgFrame(painter, in); return false;
    default: return paintView(painter, in);
    }
}
