#pragma once
// The maintenance actions of the settings window: export to a USB stick, power off, language
// change, exit, clock, touch calibration, and the parameter-group, factory-restore and update
// buttons. The settings window calls these from its slots; they ask and tell through the shared
// chooseBox / warnBox, reach the main window through the station port (the settings' Confirm, the
// record, the administrator's login, the stores closed before a restart), and every shell command
// goes through ShellRunner.
#include <QDateTime>
#include <QString>

#include <functional>

class QAbstractButton;
class QWidget;
class ModifyTimeWidget;

// What the actions need of the machine and of the dialogs around them, which tests replace (what
// they need of the main window goes through the station port). Defaults: the station's own.
struct MaintenanceHooks {
    // stopWorkers() of app/systemutils.h.
    std::function<void()> stopWorkers;
    // quitProgram(status).
    std::function<void(int)> quit;
    // Free bytes on the file system of `path` (QStorageInfo).
    std::function<qint64(const QString& path)> freeBytes;
    // Plain waits between commands (tests make them instant).
    std::function<void(int ms)> pause;
    // The local clock (stamps of the export folder).
    std::function<QDateTime()> now;
    // Mounts the USB stick; its mount point, or empty without a stick (mountUsbStickByType).
    std::function<QString()> mountStick;
    // The package file chosen on the stick (a file dialog over /mnt); empty when cancelled or when
    // the path is too short to be a file.
    std::function<QString(QWidget* parent)> chooseUpdateFile;
};

MaintenanceHooks& maintenanceHooks();
void resetMaintenanceHooks();

namespace maintenance {

// The working directory of the station ("." in the station; tests point it at a temporary tree).
QString workDir();
void setWorkDir(const QString& dir);

// Each returns true when the action went through to its end (for the restarting ones: when the
// restart command was given).
bool exportData(int cameras, int passes);
bool shutDown();
bool changeLanguage(int index, int choices);
bool exitProgram();
bool clearRecord();
bool modifyTime(ModifyTimeWidget* dialog);
bool calibrate();

// Parameter groups. `existing`: the combo holds an item of that name. A backup returns the new
// group's position in the name-ordered list (now the active group), -1 when nothing was saved.
int backupGroup(const QString& name, bool existing, int cameras, int passes);
// `index`: the combo position of the group, which becomes the active one.
bool restoreGroup(const QString& name, int index, int cameras, int passes);
bool deleteGroup(const QString& name);
bool restoreFactory();
// The update from a USB stick once the package file is chosen on the mounted stick.
bool updateFromFile(const QString& path);
// The mount of the stick with the retry question; false when the operator gave up.
bool mountStickAsking();

// The version page: the button is disabled while the update download dialog (child of
// `mainWindow`) runs and enabled again however the dialog ends (unreachable server, cancelled or
// accepted).
void openVersionPage(QAbstractButton* button, QWidget* mainWindow);

// Texts of the failures the actions report, in the current language.
QString exportFailedText();
QString unsafeNameText();
QString groupFailedText();
QString packageRefusedText();
QString packageCancelledText();

}  // namespace maintenance
