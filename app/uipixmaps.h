#pragma once
// The interface pictures, loaded once at start-up from "./images/" and kept for the whole run.
// A missing file leaves a null picture; the widgets that draw it then show nothing.
#include <QPixmap>
#include <QStringList>

struct UiPixmaps {
    QPixmap* logo = nullptr;          // logo.bmp
    QPixmap* background = nullptr;    // dialog and page background
    QPixmap* title = nullptr;         // title bar
    QPixmap* line = nullptr;          // separator line
    QPixmap* edit = nullptr;          // value box of the slider
    QPixmap* sliderFill = nullptr;    // slideru.png
    QPixmap* sliderGroove = nullptr;  // sliderd.png
    QPixmap* sliderThumb = nullptr;   // slidert.png
    QPixmap* button[2] = {};          // push button: 0 released, 1 pressed
    QPixmap* lamp[2] = {};            // IO lamp: 0 on, 1 off
    QPixmap* imageTools[7] = {};      // origin, move up, down, left, right, enlarge, reduce
};

extern UiPixmaps uiPixmaps;

// The 19 files below "./images/", in the order they are loaded.
QStringList uiPixmapFiles();

// Loads the 19 pictures from `dir` in that order.
void loadUiPixmaps(const QString& dir = QStringLiteral("./images/"));
