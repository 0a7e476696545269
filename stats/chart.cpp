/*
 * Draws one camera's temperature curve and the text under the mouse. showSeries() replaces the
 * curve with the store's points and picks the mode: for today it starts a one-second timer that
 * moves the time window along and drops points left behind, for an archived day it stops the timer
 * and fits the axis to the data. Live readings arrive through appendPoint(). X values are
 * milliseconds since the epoch throughout, as the time axis expects.
 */
#include "stats/chart.h"

#include "app/systemparams.h"
#include "stats/statsclock.h"
#include "stats/statstext.h"
#include "stats/temperaturechartdata.h"
#include "stats/temperaturechartwidget.h"

#include <QGraphicsSimpleTextItem>
#include <QMouseEvent>
#include <QtCharts/QDateTimeAxis>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>

#include <limits>

using namespace QtCharts;

namespace {
// The page's window length; the half hour it starts with while there is no page.
int liveSpanSeconds() { return temperatureChartWidget ? temperatureChartWidget->spanSeconds : 1800; }
} // namespace

Chart::Chart(int camera, QGraphicsItem* parent, Qt::WindowFlags flags)
    : QChart(QChart::ChartTypeCartesian, parent, flags), cameraIndex(camera)
{
    timeAxis = new QDateTimeAxis;
    valueAxis = new QValueAxis;
    addAxis(timeAxis, Qt::AlignBottom);
    addAxis(valueAxis, Qt::AlignLeft);
    timeAxis->setTickCount(5);
    timeAxis->setFormat(QStringLiteral("hh:mm:ss"));
    const QDateTime now = statsNow();
    // A provisional half hour; showSeries() sets the real range. The scroll timer is likewise only
    // set up here and started there.
    timeAxis->setRange(now.addSecs(-1800), now.addSecs(10));
    // The index is checked before it is used on the settings array; without settings, or for a
    // camera outside 0 to 7, the wide range applies.
    const bool narrow = systemParams && camera >= 0 && camera < 8 && systemParams->temperature[camera] == 1;
    if (narrow)
        valueAxis->setRange(-50, 180);
    else
        valueAxis->setRange(-20, 580);
    scrollTimer.setInterval(1000);
    QObject::connect(&scrollTimer, &QTimer::timeout, this, [this] { scrollToNow(); });
    setAnimationDuration(0);
}

Chart::~Chart() = default;

void Chart::appendPoint(const QString& name, double x, double y)
{
    // value() gives null for a name that is not on show, and the reading is then ignored here;
    // showSeries() takes its points from the store.
    QLineSeries* s = seriesByName.value(name);
    if (s) s->append(x, y);
}

void Chart::scrollToNow()
{
    // The window is moved by its time range, not by pixels: it then follows the clock exactly,
    // whether or not the chart is on screen.
    const qint64 target = statsNow().toMSecsSinceEpoch() + kLiveLeadMs;
    // The length is read back from the axis, so a window chosen earlier survives: with 1800 s of
    // history and 10 s of lead it stays 1810 s on each tick.
    const qint64 length = timeAxis->min().msecsTo(timeAxis->max());
    timeAxis->setRange(QDateTime::fromMSecsSinceEpoch(target - length), QDateTime::fromMSecsSinceEpoch(target));
    dropHiddenPoints();
}

void Chart::dropHiddenPoints()
{
    // Readings that scrolled out of the live window are never shown again: choosing a series or
    // a wider window reloads them from the store.
    const double start = double(timeAxis->min().toMSecsSinceEpoch());
    for (QLineSeries* s : qAsConst(seriesByName)) {
        // Taken as a copy, so the count is finished before the series is changed. The count stops
        // at the first visible point and therefore relies on points in ascending time order.
        const QVector<QPointF> points = s->pointsVector();
        int old = 0;
        while (old < points.size() && points.at(old).x() < start) ++old;
        if (old > 0) s->removePoints(0, old);
    }
}

void Chart::showSeries(const QString& name)
{
    // removeAllSeries() also deletes the series, which leaves the map with dead pointers; it has
    // to be cleared before anything looks a name up.
    removeAllSeries();
    seriesByName.clear();
    auto* series = new QLineSeries;
    addSeries(series);
    TemperatureChartData* store = temperatureStoreInstance();
    const QList<QPointF> points = store->points(cameraIndex, name);
    if (store->showingToday) {
        const QDateTime now = statsNow();
        timeAxis->setRange(now.addSecs(-liveSpanSeconds()), now.addMSecs(kLiveLeadMs));
        scrollTimer.start();
    } else {
        scrollTimer.stop();
        // The start values are deliberately the wrong way round. A day without points leaves min
        // above max, so both tests below fail and the axis keeps its earlier range.
        qint64 min = std::numeric_limits<qint64>::max();
        qint64 max = 0;
        for (const QPointF& p : points) {
            min = std::min(min, qint64(p.x()));
            max = std::max(max, qint64(p.x()));
        }
        // A day of one reading would give an empty range: the point is shown with a margin.
        if (min == max) {
            min -= kSinglePointPadMs;
            max += kSinglePointPadMs;
        }
        if (min < max) timeAxis->setRange(QDateTime::fromMSecsSinceEpoch(min), QDateTime::fromMSecsSinceEpoch(max));
    }
    // A series can be attached only to axes of the chart it is in, so this has to follow
    // addSeries().
    series->attachAxis(timeAxis);
    series->attachAxis(valueAxis);
    series->append(points);
    series->setPointsVisible(true);
    seriesByName.insert(name, series);
    // Needs the live range set above, since the start of the axis decides which points go.
    if (store->showingToday) dropHiddenPoints();
}

QPointF tooltipPosition(const QPoint& p, int viewWidth, qreal textWidth, const QPointF& previous)
{
    // Largest x at which the text still fits. With a view 800 wide and text 200 wide it is 550: a
    // pointer at 300 puts the text at 300, one at 700 puts it at 550.
    const qreal limit = viewWidth - (50 + textWidth);
    if (p.x() >= 0 && p.x() <= limit) return QPointF(p.x(), p.y() - 40);
    if (p.x() > limit) return QPointF(limit, p.y() - 40);
    return previous;
}

ChartView::ChartView(QChart* chart, QWidget* parent) : QChartView(chart, parent) {}

void ChartView::mouseMoveEvent(QMouseEvent* e)
{
    if (!tooltip) {
        // Made at the first mouse move and owned by the chart as its child item; later moves reuse
        // it.
        tooltip = new QGraphicsSimpleTextItem(chart());
        tooltip->setZValue(5);
        tooltip->setFont(statsFont(0, 26));
    }
    tooltip->show();
    const QPoint p = e->localPos().toPoint();
    const QPointF value = chart()->mapToValue(p);
    tooltip->setText(QStringLiteral("%1：%2\n%3：%4")
                         .arg(statsText(596),
                              QDateTime::fromMSecsSinceEpoch(qint64(value.x())).toString(QStringLiteral("hh:mm:ss")),
                              statsText(597))
                         .arg(value.y(), 0, 'g', 6));
    tooltip->setPos(tooltipPosition(p, width(), tooltip->boundingRect().width(), tooltip->pos()));
    QChartView::mouseMoveEvent(e);
}
