// Texts that fit the screen they are drawn on.
#include "view/fittedtext.h"

#include "app/stationfont.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace {

QFont stationFont(int pixels)
{
    QFont f(QString::fromLatin1(kStationFontFamily));
    // Qt rejects pixel sizes below 1, so small or negative values become 1.
    f.setPixelSize(std::max(pixels, 1));
    f.setWeight(QFont::Normal);
    return f;
}

constexpr int kGap = 15;  // between two texts pushed together on one baseline

} // namespace

void setStationFont(QPainter& painter, int pixels) { painter.setFont(stationFont(pixels)); }

int stationTextWidth(const QString& text, int pixels)
{
    return QFontMetrics(stationFont(pixels)).horizontalAdvance(text);
}

// Each text is compared with those earlier in the list, whose positions are already final, so one
// push carries on to the next. Texts on a baseline should therefore be listed from left to right;
// an earlier one that starts further right pushes nothing. Without any text the result is 0.
int flowTexts(QVector<PlacedText>& texts)
{
    int right = 0;
    for (int i = 0; i < texts.size(); ++i) {
        PlacedText& t = texts[i];
        if (t.text.isEmpty()) continue;
        for (int j = 0; j < i; ++j) {
            const PlacedText& before = texts[j];
            if (before.text.isEmpty() || before.at.y() != t.at.y() || before.at.x() > t.at.x()) continue;
            const int end = before.at.x() + stationTextWidth(before.text, before.pixels);
            // The gap is kept even without overlap: a text ending at 100 moves one at 110 to 115.
            if (end + kGap > t.at.x()) t.at.setX(end + kGap);
        }
        right = std::max(right, t.at.x() + stationTextWidth(t.text, t.pixels));
    }
    return right;
}

// Each round moves one text off the first baseline, so the loop ends at the latest when a single
// text is left there.
void wrapTexts(QVector<PlacedText>& texts, double width, int left, int step, int nextLeft)
{
    if (texts.isEmpty()) return;
    const int first = texts.front().at.y();
    for (;;) {
        // Measured on a copy: the caller's texts keep their unpushed positions, and those left on
        // the line can return to them once a neighbour has gone.
        QVector<PlacedText> flowed = texts;
        if (flowTexts(flowed) <= width) return;
        int last = -1, lines = 0, lowest = first;
        for (int i = 0; i < texts.size(); ++i) {
            if (texts[i].text.isEmpty()) continue;
            lowest = std::max(lowest, texts[i].at.y());
            if (texts[i].at.y() != first) continue;
            ++lines;
            // The last in list order, not the one furthest right.
            last = i;
        }
        if (lines < 2) return;
        // With the first baseline at 40 and a step of 45, and nothing below it, the first text
        // moved goes to 85 and the next to 130.
        texts[last].at = QPoint(lowest == first ? left : nextLeft, lowest + step);
    }
}

namespace {
// The texts after flowTexts and the factor that makes them end at `width`.
double fitTexts(QVector<PlacedText>& texts, double width, QPointF origin)
{
    const int right = flowTexts(texts);
    // Lengths are measured from the origin, which stays put: right end 1200, width 1000 and origin
    // 200 give 800 / 1000 = 0.8. The floor of 0.05 keeps the factor positive when width lies at or
    // left of the origin.
    if (right > width && right > origin.x()) return std::max(0.05, (width - origin.x()) / (right - origin.x()));
    return 1.0;
}

// Qt applies the last call to a point first: the origin moves to zero, the scale acts, and the
// origin moves back, so it is the fixed point.
QTransform shrunk(QTransform t, double factor, QPointF origin)
{
    t.translate(origin.x(), origin.y());
    t.scale(factor, factor);
    t.translate(-origin.x(), -origin.y());
    return t;
}
} // namespace

QRect inkRect(const QString& text, int pixels, QPointF at, const QTransform& transform)
{
    // The ink of the text, not its line box: two lines 45 pixels apart share line space.
    const QRectF box = QFontMetricsF(stationFont(pixels)).tightBoundingRect(text).translated(at);
    // Rounded outwards to whole pixels, so no ink lies outside the rectangle.
    return transform.mapRect(box).toAlignedRect();
}

// Uses the same fit and transform as drawFittedTexts, so the places agree as long as both get the
// same arguments.
QVector<DrawnText> fittedTextPlaces(const QTransform& transform, QVector<PlacedText> texts, double width, QPointF origin)
{
    const double factor = fitTexts(texts, width, origin);
    const QTransform t = shrunk(transform, factor, origin);
    QVector<DrawnText> places;
    for (const PlacedText& p : texts)
        if (!p.text.isEmpty()) places.push_back({p.text, inkRect(p.text, p.pixels, p.at, t), QRect()});
    return places;
}

double drawFittedTexts(QPainter& painter, QVector<PlacedText> texts, double width, QPointF origin, QVector<DrawnText>* drawn)
{
    const double factor = fitTexts(texts, width, origin);
    painter.save();
    painter.setTransform(shrunk(painter.transform(), factor, origin));
    for (const PlacedText& t : texts) {
        if (t.text.isEmpty()) continue;
        setStationFont(painter, t.pixels);
        painter.setPen(t.pen);
        painter.drawText(t.at, t.text);
        // The painter's transform already includes the shrinking here, so the place is in device
        // pixels. Entries are appended; the caller's list is not cleared.
        if (drawn) drawn->push_back({t.text, inkRect(t.text, t.pixels, t.at, painter.transform()), QRect()});
    }
    painter.restore();
    return factor;
}
