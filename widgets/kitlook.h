#pragma once
// The kit's shared look: its font family and the push-button picture pair.
#include "app/stationfont.h"

#include <QFont>
#include <QPixmap>

// The station's font family ("wqy-microhei", mapped to the installed font at start-up) at a
// fixed pixel size.
QFont kitFont(int pixelSize, const char* family = kStationFontFamily);

// The released and pressed button pictures: those start-up loaded, or, before start-up loaded
// them (tests, tools), "./images/buttonu.png" and "./images/buttond.png" read once on first use.
// A missing file gives a null picture and the button is drawn without it.
const QPixmap& kitButtonPixmap(bool pressed);
