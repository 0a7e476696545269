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
            if (end + kGap > t.at.x()) t.at.setX(end + kGap);
        }
        right = std::max(right, t.at.x() + stationTextWidth(t.text, t.pixels));
    }
    return right;
}

void wrapTexts(QVector<PlacedText>& texts, double width, int left, int step, int nextLeft)
{
    if (texts.isEmpty()) return;
    const int first = texts.front().at.y();
    for (;;) {
        QVector<PlacedText> flowed = texts;
        if (flowTexts(flowed) <= width) return;
        int last = -1, lines = 0, lowest = first;
        for (int i = 0; i < texts.size(); ++i) {
            if (texts[i].text.isEmpty()) continue;
            lowest = std::max(lowest, texts[i].at.y());
            if (texts[i].at.y() != first) continue;
            ++lines;
            last = i;
        }
        if (lines < 2) return;
        texts[last].at = QPoint(lowest == first ? left : nextLeft, lowest + step);
    }
}

double drawFittedTexts(QPainter& painter, QVector<PlacedText> texts, double width, QPointF origin, QVector<DrawnText>* drawn)
{
    const int right = flowTexts(texts);
    double factor = 1.0;
    if (right > width && right > origin.x()) factor = std::max(0.05, (width - origin.x()) / (right - origin.x()));
    painter.save();
    painter.translate(origin);
    painter.scale(factor, factor);
    painter.translate(-origin);
    for (const PlacedText& t : texts) {
        if (t.text.isEmpty()) continue;
        setStationFont(painter, t.pixels);
        painter.setPen(t.pen);
        painter.drawText(t.at, t.text);
        if (drawn) {
            // The ink of the text, not its line box: two lines 45 pixels apart share line space.
            const QRectF box = QFontMetricsF(painter.font()).tightBoundingRect(t.text).translated(t.at);
            drawn->push_back({t.text, painter.transform().mapRect(box).toAlignedRect()});
        }
    }
    painter.restore();
    return factor;
}
