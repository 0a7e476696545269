#pragma once
// One statistics page (a camera, or all, and a pass, or all): OK and NG totals of the morning and
// night shift and of the day, the NG rate, and one histogram of the hourly counts per shift. The
// numbers come from the statistics store's shown day.
#include <QTabWidget>
#include <QVector>
#include <QWidget>

class Histogram;
class QLabel;

class CameraStatisticsWidget : public QWidget {
    Q_OBJECT
public:
    CameraStatisticsWidget(int camera, int pass, QWidget* parent);

    // Renews every number and both histograms from the store's shown day.
    void refresh();

    Histogram* morningHistogram = nullptr;
    Histogram* nightHistogram = nullptr;
    QLabel* morningOkLabel = nullptr;
    QLabel* morningNgLabel = nullptr;
    QLabel* nightOkLabel = nullptr;
    QLabel* nightNgLabel = nullptr;
    QLabel* totalLabel = nullptr;
    QLabel* ngTotalLabel = nullptr;
    QLabel* ngRateLabel = nullptr;
    const int pass;
    const int camera;

protected:
    void showEvent(QShowEvent* e) override;
};

// The pass tabs of one camera tab: tab 0 all passes, tab k pass k - 1.
class CamereaTabWidget : public QTabWidget {
    Q_OBJECT
public:
    CamereaTabWidget(int camera, QWidget* parent);

    void refreshCurrent();

    QVector<CameraStatisticsWidget*> passPages;
};

// The NG rate text: ng * 100 / (ok + ng) with at most 4 significant digits and "%"; "0%" for a
// day without results.
QString ngRateText(int ok, int ng);
