#pragma once
// The temperature chart page: camera, pass, ROI and window selectors, the list of days (today
// first, then the archived days, newest first) and one chart per camera. Made once (by the main
// window's temperature button, or by the first live reading, then without parent) and only ever
// hidden.
#include <QList>
#include <QWidget>

class Chart;
class ComboBox;
class QListWidget;
class QStackedWidget;

class TemperatureChartWidget : public QWidget {
public:
    explicit TemperatureChartWidget(QWidget* parent);
    ~TemperatureChartWidget() override;

    // Lists today and the archived days again and chooses today.
    void refreshDays();
    // Shows the chosen pass and ROI on the chart of the page on show.
    void refreshChart();

    QList<Chart*> charts;
    QStackedWidget* chartStack = nullptr;
    ComboBox* cameraBox = nullptr;
    ComboBox* passBox = nullptr;
    ComboBox* roiBox = nullptr;
    ComboBox* spanBox = nullptr;
    QListWidget* dayList = nullptr;
    int currentCamera = 0;
    int currentPass = 0;
    int currentRoi = 0;
    int spanSeconds = 1800;

protected:
    void paintEvent(QPaintEvent* e) override;
    void showEvent(QShowEvent* e) override;
};

extern TemperatureChartWidget* temperatureChartWidget;
// The page, made without parent on first use.
TemperatureChartWidget* temperatureChartWidgetInstance();

// The live window of span entry `index`: 30 min, 1, 2, 4, 8 hours, else one day.
int temperatureSpanSeconds(int index);
