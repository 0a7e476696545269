#pragma once
// Texts placed for the station's full-size screen (1920 pixels wide) that must still be read on a
// smaller one (1024 x 768) and in every language, whose texts differ in length.
#include <QColor>
#include <QPoint>
#include <QString>
#include <QVector>

class QPainter;

struct PlacedText {
    QPoint at;       // baseline start
    int pixels = 0;  // font size in pixels
    QColor pen;
    QString text;
};

// The station's font at `pixels` pixels, normal weight.
void setStationFont(QPainter& painter, int pixels);

// Width of `text` in the station's font at `pixels` pixels.
int stationTextWidth(const QString& text, int pixels);

// Moves each text that would begin inside the one before it on the same baseline to just after
// it, and returns the right end of the widest baseline.
int flowTexts(QVector<PlacedText>& texts);

// Draws texts after flowTexts; when they end beyond `width`, all of them shrink together about
// `origin` (never grow) so that they end at `width`. Returns the factor used.
double drawFittedTexts(QPainter& painter, QVector<PlacedText> texts, double width, QPointF origin = QPointF());
