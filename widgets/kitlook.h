#pragma once
// The kit's shared look: its font family and the push-button picture pair.
#include <QFont>
#include <QPixmap>

// "wqy-microhei" (and the older name "wenquanyi") are the names the screens use for the
// installed WenQuanYi Micro Hei; fontconfig knows neither, so the kit maps both to the real
// family once, when the application object is built. Safe to call again.
void installKitFontAliases();

// The kit's font family at a fixed pixel size.
QFont kitFont(int pixelSize, const char* family = "wqy-microhei");

// The released and pressed button pictures: those start-up loaded, or, before start-up loaded
// them (tests, tools), "./images/buttonu.png" and "./images/buttond.png" read once on first use.
// A missing file gives a null picture and the button is drawn without it.
const QPixmap& kitButtonPixmap(bool pressed);
