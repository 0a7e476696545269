#pragma once
// The main window. For now it holds what start-up, the application object and the system utilities
// use of it; the run control, camera views and screens join it as they are built.
#include "app/mainwindowhooks.h"  // cameraCount, noCameraFound: set here, read by start-up and the agent

#include <QSqlQuery>
#include <QWidget>

class QTimer;

class MoJuWizard : public QWidget {
    Q_OBJECT
public:
    explicit MoJuWizard(QWidget* parent = nullptr);

    // Closes the parameter, record and serial-number databases, then gives the disk 500 ms.
    // Every restart calls it before "reboot".
    void FLushAll();

    QSqlQuery paramQuery;   // on "PARAM.db": the settings and the ROI tables
    QSqlQuery serialQuery;  // on "SN.db": the camera serial numbers
    int sideSelect = 1;     // 1: passes 0 and 1 of a two-sided machine in use, 0: passes 2 and 3

    int screenOff = 0;                 // non-zero while the backlight is off
    QTimer* logoutTimer = nullptr;     // operator logout after logoutSeconds without a touch
    QTimer* screenOffTimer = nullptr;  // backlight off after screenOffSeconds without a touch

    // Plug-in id of the first camera view's driver, e.g. "simulateCamera_IID"; the long press
    // offers touch calibration only on the simulated camera.
    QString firstCameraPluginId;

public slots:
    void Run();  // the detection cycle tick; a nested call is dropped

public:
    int runTicks = 0;  // ticks that ran (not the dropped nested ones)

private slots:
    void SlotScreenOff();

private:
    void openDatabases();
    void createKit();
    bool runActive_ = false;
};

extern MoJuWizard* mainWindow;
