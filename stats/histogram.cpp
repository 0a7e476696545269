#include "stats/histogram.h"

#include "stats/statstext.h"

#include <QPainter>
#include <QVariant>

#include <algorithm>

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

void Histogram::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Each text drawn and where, for the screen probe: a chart cut by the page that holds it, or
    // texts run into each other, are seen there.
    QVariantList drawn;
    auto drawText = [&](const QRectF& room, const QString& text) {
        QRectF box;
        painter.drawText(room, Qt::AlignCenter, text, &box);
        const QRect ink = painter.fontMetrics().tightBoundingRect(text).translated(0, painter.fontMetrics().ascent())
                              .translated(box.topLeft().toPoint());
        drawn << QVariantMap{{QStringLiteral("text"), text}, {QStringLiteral("x"), ink.x()}, {QStringLiteral("y"), ink.y()},
                             {QStringLiteral("w"), ink.width()}, {QStringLiteral("h"), ink.height()}};
    };
    painter.setPen(Qt::black);
    painter.setFont(statsFont(0, 15));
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
            drawText(QRectF(bar.left, std::min(float(h - 40), h - bh - 20), half, 20), QStringLiteral("%1").arg(bar.value));
        }
    }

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
