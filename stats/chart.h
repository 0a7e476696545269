#pragma once
// The temperature chart of one camera: one series on show, a time axis at the bottom and a value
// axis at the left. Live mode (today): the window spans the chosen time up to 10 s after now and
// follows the clock once a second, keeping only the points it can show. Day mode (an archived
// day): the axis covers the day's points.
#include <QMap>
#include <QTimer>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>

namespace QtCharts {
class QDateTimeAxis;
class QLineSeries;
class QValueAxis;
} // namespace QtCharts
class QGraphicsSimpleTextItem;

class Chart : public QtCharts::QChart {
public:
    Chart(int camera, QGraphicsItem* parent = nullptr, Qt::WindowFlags flags = {});
    ~Chart() override;

    // Adds a live reading to the series on show when it is `name`.
    void appendPoint(const QString& name, double x, double y);
    // Shows series `name` of the store's day on show (live or day mode, as the store shows).
    void showSeries(const QString& name);
    // One tick of the live window: it ends 10 s after now and keeps its length.
    void scrollToNow();

    QTimer scrollTimer;
    QMap<QString, QtCharts::QLineSeries*> seriesByName;
    QtCharts::QDateTimeAxis* timeAxis = nullptr;
    QtCharts::QValueAxis* valueAxis = nullptr;
    const int cameraIndex;

private:
    void dropHiddenPoints();
};

// A chart view that writes the time and temperature under the mouse.
class ChartView : public QtCharts::QChartView {
public:
    ChartView(QtCharts::QChart* chart, QWidget* parent);

    QGraphicsSimpleTextItem* tooltip = nullptr;

protected:
    void mouseMoveEvent(QMouseEvent* e) override;
};

// Where the tooltip goes for pointer `p` in a view `viewWidth` wide: 40 px above the pointer,
// moved left so that the whole text (textWidth) stays 50 px inside the right edge; a pointer left
// of the view keeps the previous place.
QPointF tooltipPosition(const QPoint& p, int viewWidth, qreal textWidth, const QPointF& previous);

// The live window ahead of now, and the margin put around a day with a single reading.
constexpr qint64 kLiveLeadMs = 10000;
constexpr qint64 kSinglePointPadMs = 60000;
