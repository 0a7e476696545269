#pragma once
// The statistics screen: a list of days (today first, then the archived days, newest first) and
// one tab per camera (tab 0 all cameras) holding one tab per pass (tab 0 all passes). Made once,
// without parent, by the first of the main window's statistics button, a counted result and a
// new day; never destroyed.
#include <QSqlDatabase>
#include <QVector>
#include <QWidget>

class CamereaTabWidget;
class QListWidget;
class QListWidgetItem;
class QTabWidget;

class StatisticsWidget : public QWidget {
    Q_OBJECT
public:
    explicit StatisticsWidget(QWidget* parent);
    ~StatisticsWidget() override;

    // Lists today and the archived days again and shows today.
    void fillDayList();
    // While today is selected: renews the page on show.
    void refreshIfToday();
    // Today's entry is selected (a list never filled selects nothing).
    bool showsToday() const;

    QTabWidget* cameraTabs = nullptr;
    QVector<CamereaTabWidget*> cameraTabWidgets;
    QListWidget* dayList = nullptr;
    QSqlDatabase dayDb;

public slots:
    void SlotConfirm();
    void UpdateRecord(QListWidgetItem* item);
    void SlotExportData();

protected:
    void showEvent(QShowEvent* e) override;
};

extern StatisticsWidget* statisticsWidget;

// The export's table: for every camera (8 = all) and pass (8 = all) of the shown day the hourly
// OK and NG counts, tab-separated with a header line.
QString statisticsExportTable();
// What the operator is told when the export could not write its table or move it to the stick.
QString statisticsExportFailedText();
