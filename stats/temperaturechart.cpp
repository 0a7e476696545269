/*
 * Collects temperature points into line series, one chart per camera and one series per column
 * name. Adding a point makes the widget and the series when they do not exist yet. Counting makes
 * neither and gives 0 instead.
 */
#include "stats/temperaturechart.h"

#include <QHash>
#include <QWidget>
#include <QtCharts/QChart>
#include <QtCharts/QLineSeries>

using namespace QtCharts;

namespace {

constexpr int kCameras = 8;

class TemperatureChart : public QWidget {
public:
    TemperatureChart()
    {
        for (int c = 0; c < kCameras; ++c) charts_[c] = new QChart;
    }
    ~TemperatureChart() override
    {
        // Each chart deletes its series too, so series_ needs no clean-up.
        for (QChart* c : charts_) delete c;
    }
    QLineSeries* series(int camera, const QString& column, bool create)
    {
        // A reference into the hash: an unknown column gets a null entry here, and the new series
        // assigned below fills it.
        QLineSeries*& s = series_[camera][column];
        if (!s && create) {
            s = new QLineSeries;
            s->setName(column);
            charts_[camera]->addSeries(s);  // the chart owns it
        }
        return s;
    }

private:
    QChart* charts_[kCameras] = {};
    QHash<QString, QLineSeries*> series_[kCameras];
};

TemperatureChart* chart = nullptr;

TemperatureChart* instance()
{
    if (!chart) chart = new TemperatureChart;
    return chart;
}

} // namespace

void addTemperatureChartPoint(int camera, const QString& column, double timeMs, double temperature)
{
    if (camera < 0 || camera >= kCameras) return;
    instance()->series(camera, column, true)->append(timeMs, temperature);
}

int temperatureChartPointCount(int camera, const QString& column)
{
    if (camera < 0 || camera >= kCameras || !chart) return 0;
    QLineSeries* s = chart->series(camera, column, false);
    return s ? s->count() : 0;
}
