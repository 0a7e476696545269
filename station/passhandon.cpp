/*
 * Spreads one finished pass over the live temperature store, the camera's chart, the agent's
 * report list and the stored temperature record. The one-argument call only looks up the link
 * state; the other does the work. Live points go out one reading at a time, while the record is
 * written once, after the loop.
 */
#include "station/passhandon.h"

#include "inspection/passresult.h"
#include "remote/kdz_netmn.h"
#include "stats/chart.h"
#include "stats/temperaturechartdata.h"
#include "stats/temperaturechartwidget.h"

namespace {
// The live chart of the camera; a camera without a chart (more cameras than when the page was
// built) shows nothing.
void addChartPoint(int camera, const TemperatureReading& t)
{
    const QList<Chart*>& charts = temperatureChartWidgetInstance()->charts;
    if (camera >= 0 && camera < charts.size()) charts.at(camera)->appendPoint(t.column, double(t.timeMs), t.temperature);
}
} // namespace

void handOnPass(const PassResult& result)
{
    handOnPass(result, KDZ_NETMN::instance()->linkState());
}

void handOnPass(const PassResult& result, int agentLinkState)
{
    if (result.pass < 0) return;
    for (const TemperatureReading& t : result.temperatures) {
        temperatureStoreInstance()->appendPoint(result.cameraIndex, t.column, double(t.timeMs), t.temperature);
        addChartPoint(result.cameraIndex, t);
    }
    if (agentLinkState >= 1) {
        KDZ_NETMN* agent = KDZ_NETMN::instance();
        for (const DetectionReportRecord& r : result.reports) agent->detectionReports.append(r);
    }
    // Tested only after the reports, so a pass without readings still hands those on and just
    // writes no record.
    if (result.temperatures.isEmpty()) return;
    // Entry i of all three lists belongs to the same reading, so they must grow together.
    QVector<int> rois;
    QVector<qint64> times;
    QVector<double> values;
    for (const TemperatureReading& t : result.temperatures) {
        rois.append(t.roi);
        times.append(t.timeMs);
        values.append(t.temperature);
    }
    temperatureStoreInstance()->insertTemperatureRecord(result.cameraIndex, result.pass, rois, times, values);
}
