#pragma once
// Texts placed for the station's full-size screen (1920 pixels wide) that must still be read on a
// smaller one (1024 x 768) and in every language, whose texts differ in length.
#include <QColor>
#include <QPoint>
#include <QRect>
#include <QTransform>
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

// Where a text came out on the paint device (after every scaling), for the screen probe.
struct DrawnText {
    QString text;
    QRect rect;
    // What the text names (an ROI's outline for its label), where it must stand by; empty: nothing.
    QRect names = QRect();
};

// Draws texts after flowTexts; when they end beyond `width`, all of them shrink together about
// `origin` (never grow) so that they end at `width`. Returns the factor used. `drawn`, when
// given, receives each text drawn and its place.
double drawFittedTexts(QPainter& painter, QVector<PlacedText> texts, double width, QPointF origin = QPointF(),
                       QVector<DrawnText>* drawn = nullptr);
// Where drawFittedTexts on a painter holding `transform` would put each text's ink, without
// drawing: what is painted later must keep clear of them.
QVector<DrawnText> fittedTextPlaces(const QTransform& transform, QVector<PlacedText> texts, double width,
                                    QPointF origin = QPointF());
// The ink of `text` drawn at `pixels` with its baseline starting at `at`, on a painter holding
// `transform`, in the painter's device pixels.
QRect inkRect(const QString& text, int pixels, QPointF at, const QTransform& transform);

// Texts on the baseline of the first that would have to shrink to end at `width` go, the last
// first, onto new lines below the lowest one (`step` apart; the first new line begins at `left`,
// any further one at `nextLeft`), as long as one stays.
void wrapTexts(QVector<PlacedText>& texts, double width, int left, int step, int nextLeft = 5);
