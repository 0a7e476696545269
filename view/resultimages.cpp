/*
 * Composes and annotates the picture kept of one detection pass. resultCanvas lends a reused pixel
 * buffer, paintResultImage draws the verdict and then the pass's ROIs with outline, alarm boxes
 * and label, and stampClearMethod adds how the alarm was cleared. Verdicts, boxes and measured
 * values come from the view data, shapes and limits from the ROI set, both indexed by pass first.
 * The verdict and the stamp share the baseline y 80, at x 5 and x 55, so they read as one line.
 */
#include "view/resultimages.h"

#include "app/languagetable.h"
#include "app/stationfont.h"
#include "app/systemparams.h"
#include "inspection/cammersingleton.h"
#include "view/cammerviewdata.h"

#include <QPainter>

#include <vector>

namespace {

// The table is flat with four languages to a row: row 47 with languageIndex 1 reads entry 189. An
// index outside 0..3 would read from another row.
QString text(int row) { return LanguageTable[row * 4 + languageIndex]; }

QFont stationFont(int pixels)
{
    QFont f(QString::fromLatin1(kStationFontFamily));
    f.setPixelSize(pixels);
    return f;
}

// The limit part of an ROI's label, by its function.
QString limitText(const ResultImageInput& in, int roi)
{
    const CammerSingleton& set = *in.roiSet;
    const int p = in.pass, b = set.paramB[p][roi], c = set.paramC[p][roi];
    switch (set.function[p][roi]) {
    case FuncDefect:
        if (in.params->displayAllParameters == 0) return QString::number(in.params->maxArea);
        return QString::number(c);
    case FuncSimilarity: return QString::number(b);
    case FuncSpot: return QStringLiteral("%1--%2").arg(b).arg(c);
    case FuncTemperature:
        // C packs two values here and its low byte is the limit. The measured temperature is kept
        // in hundredths: 6550 prints as 65.5.
        return QStringLiteral("%1--%2 / %3 ").arg(b).arg(c & 255).arg(in.data->measuredValue[p][roi] / 100.0);
    default: return QString::number(c);
    }
}

} // namespace

QImage resultCanvas(int width, int height)
{
    static std::vector<uchar> store;
    if (width < 1 || height < 1) return QImage();
    // Widened before multiplying, so that a large size does not overflow int; 1920 x 1080 needs
    // 8294400 bytes.
    const std::size_t bytes = std::size_t(width) * std::size_t(height) * 4;
    if (store.size() < bytes) {
        // Replaced, not grown in place: the old contents need no copy.
        store = std::vector<uchar>();
        store.resize(bytes);
    }
    // The image wraps the store without owning it. Four-byte pixels leave the rows without
    // padding, hence width * 4.
    return QImage(store.data(), width, height, width * 4, QImage::Format_RGB32);
}

int paintResultImage(QImage& image, const ResultImageInput& in)
{
    const CammerViewData& d = *in.data;
    const CammerSingleton& set = *in.roiSet;
    const int p = in.pass;
    const QColor colour = in.ok ? Qt::green : Qt::red;
    QPainter painter(&image);
    painter.setFont(stationFont(26));
    painter.setPen(colour);
    painter.drawText(QPoint(5, 80), in.ok ? QStringLiteral("OK") : QStringLiteral("NG"));
    painter.drawText(QPoint(5, 110), in.safetyDoor ? text(265) : QString());

    painter.setFont(stationFont(16));
    int firstNg = 0;
    // Where a label goes when its shape sets no anchor. It is not reset per ROI: a polygon without
    // points keeps the anchor of the ROI before it.
    QPoint anchor(5, 80);
    const int count = std::clamp(set.roiCount[p], 0, kRoisPerPass);
    for (int i = 1; i <= count; ++i) {
        const int r = i - 1;
        const bool roiNg = d.roiOk[p][r] == 0;
        if (roiNg) {
            if (firstNg == 0) firstNg = i;
            painter.setPen(Qt::red);
            // Slot 0 holds the number of boxes and the boxes start at slot 1, so the clamp stops
            // at the last slot.
            const int boxes = std::clamp(d.alarmBoxes[p][r][0][0], 0, kAlarmBoxSlots - 1);
            for (int k = 1; k <= boxes; ++k) {
                const int* b = d.alarmBoxes[p][r][k];
                // The stored right and bottom lie one past the box, while QRect counts both
                // corners in: 10..30 becomes columns 10 to 29.
                painter.drawRect(QRect(QPoint(b[0], b[1]), QPoint(b[2] - 1, b[3] - 1)));
            }
        } else {
            painter.setPen(Qt::green);
        }
        switch (set.shapeKind[p][r]) {
        case ShapeRect:
            painter.drawRect(set.rects[p][r].imageRect);
            anchor = set.rects[p][r].imageRect.topLeft();
            break;
        case ShapePolygon: {
            const RoiPolygon& poly = set.polygons[p][r];
            const int n = std::clamp(poly.pointCount, 0, kMaxPolygonPoints);
            painter.drawPolygon(poly.imagePoints, n);
            if (n > 0) anchor = poly.imagePoints[0];
            break;
        }
        case ShapeRing:
            // The ring draws its display geometry; the painter scale brings it to image pixels.
            painter.save();
            // With fullScaleX 0.5 a display x of 100 lands on image x 200. The save and restore
            // around it keep this scale off the label and the next ROIs.
            painter.scale(1.0 / in.fullScaleX, 1.0 / in.fullScaleY);
            set.rings[p][r].draw(painter);
            painter.restore();
            anchor = set.rings[p][r].imageBounds.topLeft();
            break;
        default: break;
        }
        painter.setPen(roiNg ? Qt::red : Qt::green);
        const QString value = QString::number(d.measuredValue[p][r]);
        // From 11 ROIs on the limit is left out, which keeps the labels short.
        const QString label = count < 11 ? QStringLiteral("%1: %2 / %3 ").arg(i).arg(limitText(in, r), value)
                                         : QStringLiteral("%1: %2").arg(i).arg(value);
        // A box 400 pixels wide and 25 high that ends 2 pixels above the anchor.
        painter.drawText(QRect(QPoint(anchor.x(), anchor.y() - 26), QPoint(anchor.x() + 399, anchor.y() - 2)),
                         Qt::AlignLeft | Qt::AlignVCenter, label);
    }
    return firstNg;
}

int stampClearMethod(QImage& image, int state)
{
    QString method, prefix;
    int next = state;
    switch (state) {
    case 4: method = text(47); prefix = text(120); next = 9; break;
    case 5: method = text(48); prefix = text(120); next = 9; break;
    case 6: method = text(338); prefix = text(120); next = 9; break;
    // This state takes two steps: 7 leads to 8, and a stamp at 8 leads to 10, while 4, 5 and 6 go
    // straight to 9.
    case 7: method = text(61); prefix = text(120); next = 8; break;
    case 8: prefix = text(143); next = 10; break;
    default: break;
    }
    QPainter painter(&image);
    painter.setFont(stationFont(26));
    painter.setPen(Qt::red);
    painter.drawText(QPoint(55, 80), prefix + method);
    return next;
}
