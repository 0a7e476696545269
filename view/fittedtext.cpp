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

double drawFittedTexts(QPainter& painter, QVector<PlacedText> texts, double width, QPointF origin)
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
    }
    painter.restore();
    return factor;
}
