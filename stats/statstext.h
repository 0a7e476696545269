#pragma once
// The texts and type of the statistics and temperature screens: the current language's row of
// the language table, in the station's font.
#include <QFont>
#include <QString>

QString statsText(int row);
// "wqy-microhei" at `points` points, or at `pixels` pixels when points is 0.
QFont statsFont(int points, int pixels = 0);
