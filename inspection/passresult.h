#pragma once
// What one detection pass found, for whoever keeps or sends it on: one report record per evaluated
// ROI (in ROI order) and one reading per temperature ROI of a thermal or simulated camera. The
// engine only fills it; the station hands it to the temperature records, the chart and the agent
// client (station/passhandon.h). Plain values, so a test compares it directly.
#include "inspection/detectionreport.h"

#include <QString>
#include <QVector>

struct TemperatureReading {
    int roi = 0;
    QString column;       // "D<pass>_T<roi>"
    qint64 timeMs = 0;    // stamped by the engine's clock
    double temperature = 0;  // degrees (the measured value / 100)

    bool operator==(const TemperatureReading& o) const
    {
        return roi == o.roi && column == o.column && timeMs == o.timeMs && temperature == o.temperature;
    }
};

struct PassResult {
    int cameraIndex = 0;
    int pass = -1;  // -1: no pass ran (invalid pass or view)
    // The verdict: every ROI of the pass judged within its limits. False for an NG and when no
    // pass ran: nothing judged is never an OK.
    bool ok = false;
    // Each ROI's verdict: bit r set when ROI r of the pass was judged NG. What the station does
    // with a failing ROI (its NG output, its red outline) is drawn from here, not from the view.
    quint64 roiNg = 0;
    QVector<DetectionReportRecord> reports;
    QVector<TemperatureReading> temperatures;

    void clear(int camera, int p)
    {
        cameraIndex = camera;
        pass = p;
        ok = false;
        roiNg = 0;
        reports.clear();
        temperatures.clear();
    }
};

inline bool operator==(const DetectionReportRecord& a, const DetectionReportRecord& b)
{
    return a.cameraIndex == b.cameraIndex && a.pass == b.pass && a.roiIndex == b.roiIndex && a.function == b.function &&
           a.value == b.value && a.lowLimit == b.lowLimit && a.highLimit == b.highLimit && a.ok == b.ok;
}
