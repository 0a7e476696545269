#include "stats/histogram.h"

#include "stats/statstext.h"

#include <QPainter>
#include <QVariant>

#include <algorithm>
#include <cmath>

namespace {
const QColor kOkColour(0, 255, 0, 200);
const QColor kNgColour(255, 0, 0, 200);
} // namespace

Histogram::Histogram(QWidget* parent, const QList<int>& hourLabels, const QList<int>& okValues,
                     const QList<int>& ngValues)
    : QWidget(parent), okValues_(okValues), ngValues_(ngValues), hourLabels_(hourLabels)
{
    measure();
}

void Histogram::setData(const QList<int>& okValues, const QList<int>& ngValues)
{
    okValues_ = okValues;
    ngValues_ = ngValues;
    measure();
    update();
}

void Histogram::measure()
{
    barCount_ = std::min({okValues_.size(), ngValues_.size(), hourLabels_.size()});
    maxValue_ = 0;
    for (int v : okValues_ + ngValues_) maxValue_ = std::max(maxValue_, v);
}

namespace {
// A count as short as the room needs: whole when it fits, else with k or M and three figures at
// most ("149k" for 149 248, "4.3k" for 4 272). Never a part of the digits.
QString shortCount(int value)
{
    const double v = std::abs(double(value));
    const QString sign = value < 0 ? QStringLiteral("-") : QString();
    auto scaled = [&](double unit, const char* suffix) {
        const double x = v / unit;
        return sign + QString::number(x, 'f', x < 9.95 ? 1 : 0) + QLatin1String(suffix);
    };
    if (v >= 999500) return scaled(1e6, "M");
    if (v >= 1000) return scaled(1e3, "k");
    return QString::number(value);
}

constexpr int kValuePixels = 15;  // the chart's type
constexpr int kLeastPixels = 10;  // smaller is not read from the machine
constexpr int kLeastShortPixels = 9;  // a shortened count: fewer figures
} // namespace

void Histogram::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Each text drawn and where, for the screen probe: a chart cut by the page that holds it, or
    // texts run into each other, are seen there. A bar's value keeps to its bar's column (`room`).
    QVariantList drawn;
    auto rectMap = [](const QRect& r) {
        return QVariantMap{{QStringLiteral("x"), r.x()}, {QStringLiteral("y"), r.y()}, {QStringLiteral("w"), r.width()},
                           {QStringLiteral("h"), r.height()}};
    };
    auto drawText = [&](const QRectF& room, const QString& text, bool keepToRoom = false) {
        QRectF box;
        painter.drawText(room, Qt::AlignCenter, text, &box);
        const QRect ink = painter.fontMetrics().tightBoundingRect(text).translated(0, painter.fontMetrics().ascent())
                              .translated(box.topLeft().toPoint());
        QVariantMap m = rectMap(ink);
        m.insert(QStringLiteral("text"), text);
        if (keepToRoom) m.insert(QStringLiteral("room"), rectMap(QRect(int(room.left()), 0, int(room.width()), height())));
        drawn << m;
    };
    painter.setPen(Qt::black);
    painter.setFont(statsFont(0, kValuePixels));
    const int w = width();
    const int h = height();
    painter.drawLine(0, h - 20, w, h - 20);
    painter.drawLine(20, 40, 20, h);

    // The tallest bar reaches y = 40; a value sits in the top 20 pixels of its bar, or just above
    // the axis when the bar is lower than that.
    const float scale = maxValue_ != 0 ? float(h - 60) / float(maxValue_) : 0.0f;
    const float slot = float((w - 40) / (barCount_ + 1));
    const float half = slot / 2;
    for (int i = 0; i < barCount_; ++i) {
        const float x = 20 + (i + 1) * slot;
        painter.drawLine(QPointF(x, h - 30), QPointF(x, h - 20));
        drawText(QRectF(x - half, h - 20, slot, 20), QStringLiteral("%1").arg(hourLabels_.at(i)));
        const struct {
            int value;
            float left;
            QColor colour;
        } bars[2] = {{okValues_.at(i), x - half, kOkColour}, {ngValues_.at(i), x, kNgColour}};
        for (const auto& bar : bars) {
            const float bh = bar.value * scale;
            painter.fillRect(QRect(int(bar.left), int(h - bh - 20), int(half), int(bh)), bar.colour);
        }
    }
    // The values after every bar, so that no bar is drawn over one; each within its bar's
    // column, or, when a count is too long for that even written smaller and shortened with k or
    // M, within its hour's column with the hour's other count on the line above it. Never cut into
    // a neighbour's (a column of 21 pixels showed "92" of 149 248).
    struct Fitted {
        QString text;
        int pixels;
        bool fits;
    };
    auto fit = [](int value, int room) {
        auto width = [](const QString& t, int px) { return QFontMetrics(statsFont(0, px)).tightBoundingRect(t).width(); };
        const QString whole = QString::number(value);
        for (const QString& t : {whole, shortCount(value)})
            for (int px = kValuePixels; px >= (t == whole ? kLeastPixels : kLeastShortPixels); --px)
                if (width(t, px) <= room - 2) return Fitted{t, px, true};
        return Fitted{shortCount(value), kLeastShortPixels, false};
    };
    for (int i = 0; i < barCount_; ++i) {
        const float x = 20 + (i + 1) * slot;
        const int values[2] = {okValues_.at(i), ngValues_.at(i)};
        float tops[2];
        for (int k = 0; k < 2; ++k) tops[k] = std::min(float(h - 40), h - values[k] * scale - 20);
        const Fitted inHalf[2] = {fit(values[0], int(half)), fit(values[1], int(half))};
        if (inHalf[0].fits && inHalf[1].fits) {
            for (int k = 0; k < 2; ++k) {
                painter.setFont(statsFont(0, inHalf[k].pixels));
                drawText(QRectF(k == 0 ? x - half : x, tops[k], half, 20), inHalf[k].text, true);
            }
            continue;
        }
        const Fitted inSlot[2] = {fit(values[0], int(slot)), fit(values[1], int(slot))};
        // The lower of the two goes on the line above the higher when they would meet.
        const int upper = tops[0] <= tops[1] ? 0 : 1;
        if (std::abs(tops[0] - tops[1]) < 20) tops[1 - upper] = tops[upper] - 20;
        for (int k = 0; k < 2; ++k) {
            painter.setFont(statsFont(0, inSlot[k].pixels));
            drawText(QRectF(x - half, tops[k], slot, 20), inSlot[k].text, true);
        }
    }
    painter.setFont(statsFont(0, kValuePixels));

    // The legend's texts keep to their 100-pixel boxes: a longer text of another language is
    // written smaller instead of running under the colour boxes.
    QFont legend = painter.font();
    legend.setPointSize(10);
    for (int row : {589, 590}) {
        while (legend.pointSize() > 6 && QFontMetrics(legend).horizontalAdvance(statsText(row)) > 100)
            legend.setPointSize(legend.pointSize() - 1);
    }
    painter.setFont(legend);
    const int boxWidth = int(half);
    const int okBox = int(w - 140 - 5 - half);
    drawText(QRect(w - 140, 5, 100, 30), statsText(589));
    painter.fillRect(QRect(okBox, 5, boxWidth, 30), kOkColour);
    drawText(QRect(okBox - 105, 5, 100, 30), statsText(590));
    painter.fillRect(QRect(int((okBox - 105) - 5 - half), 5, boxWidth, 30), kNgColour);
    setProperty("paintedTexts", drawn);
}
