#pragma once
// The kit's shared look: its font family and the push-button picture pair.
#include "app/stationfont.h"

#include <QFont>
#include <QPixmap>
#include <QRect>

class QLabel;
class QPainter;
class QWidget;

// The station's font family ("wqy-microhei", mapped to the installed font at start-up) at a
// fixed pixel size.
QFont kitFont(int pixelSize, const char* family = kStationFontFamily);

// Gives a fixed-size caption its text whole: at `pixelSize` on one line when it fits, else
// wrapped at word breaks, the type made smaller (down to 14 px) until the whole text fits.
void kitFitCaption(QLabel* label, const QString& text, int pixelSize);
// The same choice for a text drawn into `room` with `align`: its pixel size and whether it wraps.
struct FittedText {
    int pixelSize;
    bool wrap;
};
FittedText kitFitText(const QString& text, const QRect& room, int align, int pixelSize);

// The interface text of `row` in the current language (the language table, read directly).
const QString& kitText(int row);

// The released and pressed button pictures: those start-up loaded, or, before start-up loaded
// them (tests, tools), "./images/buttonu.png" and "./images/buttond.png" read once on first use.
// A missing file gives a null picture and the button is drawn without it.
const QPixmap& kitButtonPixmap(bool pressed);
// A button's face: its picture stretched over `rect`, or without the picture a dark blue one.
void kitPaintButtonFace(QPainter& painter, const QRect& rect, bool pressed);

// The interface background ("./images/background.png"): the one start-up loaded, or read once on
// first use before that. A missing file gives a null picture and nothing is drawn.
const QPixmap& kitBackgroundPixmap();

// The face of the kit's dialogs: the background picture over the whole widget (without it, a
// dark fill)...
void kitPaintBackground(QPainter& painter, const QWidget* dialog);
// ...and the white frame of pen width 5 around it.
void kitPaintFrame(QPainter& painter, const QWidget* dialog);
