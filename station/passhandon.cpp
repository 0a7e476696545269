#include "station/passhandon.h"

#include "inspection/passresult.h"
#include "remote/kdz_netmn.h"
#include "stats/temperaturechart.h"
#include "stats/temperaturestore.h"

void handOnPass(const PassResult& result)
{
    handOnPass(result, KDZ_NETMN::instance()->linkState());
}

void handOnPass(const PassResult& result, int agentLinkState)
{
    if (result.pass < 0) return;
    for (const TemperatureReading& t : result.temperatures) {
        temperatureStoreInstance()->recordReading(result.cameraIndex, t.column, double(t.timeMs), t.temperature);
        addTemperatureChartPoint(result.cameraIndex, t.column, double(t.timeMs), t.temperature);
    }
    if (agentLinkState >= 1) {
        KDZ_NETMN* agent = KDZ_NETMN::instance();
        for (const DetectionReportRecord& r : result.reports) agent->detectionReports.append(r);
    }
    if (result.temperatures.isEmpty()) return;
    QVector<int> rois;
    QVector<qint64> times;
    QVector<double> values;
    for (const TemperatureReading& t : result.temperatures) {
        rois.append(t.roi);
        times.append(t.timeMs);
        values.append(t.temperature);
    }
    temperatureStoreInstance()->recordPass(result.cameraIndex, result.pass, rois, times, values);
}
