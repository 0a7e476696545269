#pragma once
// The temperature chart: one chart per camera, one line per column ("D<pass>_T<roi>").
// The widget is made on first use and shown by the logo menu's temperature button.
#include <QString>

// Appends one point to the line of `column` in the chart of `camera` (made on first use).
void addTemperatureChartPoint(int camera, const QString& column, double timeMs, double temperature);
// Points in the line of `column` of `camera`'s chart; 0 when there is none.
int temperatureChartPointCount(int camera, const QString& column);
