#pragma once
// The settings window: System, Camera, IO, Advanced and Record pages over the camera views,
// selected by a row of tabs. Its controls edit only the editing copy the window keeps (StationPort::settingsEditCopy); Confirm
// (accept) makes it live. The pages are built from the one table of settings/settingsfields.h.
//
// Contents, each with the file that holds it:
//   1. Construction, pages, load and page display   settings/wizardparawidget.cpp
//   2. Confirm                                      settings/wizardparawidget.cpp
//   3. Camera tuning, counters, password            settings/wizardparawidget_tuning.cpp
//   4. Painting                                     settings/wizardparawidget_paint.cpp
//   6. The layout of a small screen                 settings/wizardparawidget_compact.cpp
//   5. Maintenance buttons, record page, groups     settings/wizardparawidget_maintenance.cpp
#include "settings/settingsfields.h"

#include <QDir>
#include <QFont>
#include <QPair>
#include <QSqlDatabase>
#include <QVector>
#include <QWidget>

class CheckBox;
class ColorButton;
class ComboBox;
class Edit;
class EditBox;
struct SystemParams;
class IOWidget;
class ModifyTimeWidget;
class QListWidget;
class QListWidgetItem;
class PageFlow;
class QLabel;
class QScrollArea;
class QSqlTableModel;
class QProcess;
class QTableView;
class QTimer;

class WizardParaWidget : public QWidget {
    Q_OBJECT
public:
    // ---- 1. Construction, pages, load and page display ------------------------------------------
    explicit WizardParaWidget(QWidget* parent);
    ~WizardParaWidget() override;

    int page = 0;         // 0 System, 1 Camera, 3 IO, 4 Advanced, 5 Record
    int cameraIndex = 0;  // camera shown on the Camera page
    int simpleDisplay = 0;

    // The control of a table entry (EditBox, CheckBox or ComboBox), null for an unknown key.
    QWidget* control(const char* key) const;
    // The Camera page's tuning boxes, in the order of cameraTunings().
    EditBox* tuningBox(int i) const { return tuning_[i]; }
    CheckBox* saveAllBox() const { return saveAll_; }
    Edit* passwordEdit(int i) const { return password_[i]; }
    ColorButton* tabButton(int i) const { return tabs_[i]; }
    QTimer* autoExposureTimer() const { return autoExposure_; }
    // Every control of every page that page display handles.
    QVector<QWidget*> pageControls() const;
    // Text drawn in the title bar: the serial text and the version label.
    QString serialText() const { return serial_; }
    QString versionLabel() const;
    // The caption of the System page's sync box, chosen at construction from the live kind.
    QString syncCaption() const;

    // Reads every control into the editing copy (Confirm's step 2). A control the operator has not
    // changed since the window loaded gives the value it loaded, even one it cannot show.
    void readControls(SystemParams& edit) const;
    // True while `box` (a value box of this window) shows a stored value outside its range: the
    // value is shown as stored and kept until the operator changes it, and its caption is red.
    static bool showsOutOfRange(const EditBox* box);

    // ---- 5. Maintenance ----------------------------------------------------------------------------
    IOWidget* ioWidget() const { return ioWidget_; }
    ComboBox* languageCombo() const { return language_; }
    ComboBox* paraGroupCombo() const { return paraGroups_; }
    Edit* paraGroupNameEdit() const { return paraGroupName_; }
    QListWidget* recordList() const { return recordList_; }
    QTableView* recordTable() const { return recordTable_; }
    QSqlTableModel* recordModel() const { return recordModel_; }
    // The maintenance buttons by the caption row of their text (e.g. 615 the version button).
    ColorButton* button(int captionRow) const;
    // True on a screen that cannot hold 1800 x 950: the window fills the screen and every page
    // flows its controls, at their own sizes, into a scrolling area (section 6).
    bool compact() const { return compact_; }
    // The scrolling area of a page in the compact layout; null otherwise and for the Record page.
    QScrollArea* pageArea(int page) const;
    // Flags of the temperature-alarm box (nothing else reads them) and of color_mode_actived.
    int highTempArmed = 0;
    int highTempLatched = 0;
    int colorMode = 0;

signals:
    void test_Sendimage();

public slots:
    // ---- 2. Confirm ------------------------------------------------------------------------------
    void accept();

    // ---- 3. Camera tuning, counters, password -----------------------------------------------------
    void SetExposeTime(int v);
    void SetAdjust(int v);
    void SetSharp(int v);
    void SetContrast(int v);
    void SetGamma(int v);
    void SetAutoWDR(int state);
    void SetDistance(int v);
    void SetTemperature(int v);
    void ResetTotal();
    void ChangePwd();
    void SlotTuneCamera();
    void SlotRestoreDefaultSettings();
    void SlotChangeCamera();
    void SlotAutoExposeTime();
    void SlotAutoExposeTimeTimeout();

    // ---- 1. Page display and tabs ------------------------------------------------------------------
    void DoChangePage();
    void SlotToCommon();
    void SlotToCamera();
    void SlotToNetwork();
    void SlotToIO();
    void SlotToAdvance();

    // ---- 5. Maintenance ----------------------------------------------------------------------------
    void SlotUpdateApp();
    void SlotExportData();
    void SlotChangeShowMode();
    void SlotToRecord();
    void SlotShutDown();
    void SlotChangeLan(int index);
    void SlotExit();
    void UpdateRecord(QListWidgetItem* item);
    void SlotParaGroupBackup();
    void SlotParaGroupRestore();
    void SlotParaGroupDelete();
    void SlotParaGroupChange(int index);
    void ParaGroupUpdateList();
    void SlotClearRecord();
    void SlotModifyTime();
    void SlotCalibration();
    void SlotChangeSysFun(int index);
    void SlotShowIOWidget();
    void SlotShowCustomIONameWidget();
    void SlotRestoreFactorySet();
    void SlotToVerion();
    int GetoutSet();
    void color_mode_actived(int mode);
    void on_checkBox_high_warm_clicked(bool checked);

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    // The editing copy the controls edit (the window keeps it; null without a window).
    static SystemParams* editing();
    void buildPages();
    void buildTabs();
    // The large panel's System page: each group's heading over the boxes it names.
    void arrangeSystemGroups();
    void load();
    void setTuningBoxes(bool withSpeed);
    // The Camera page's boxes show the current camera's stored values, as they are: no clamp, no
    // signal, nothing sent to a camera.
    void showTuningBoxes();
    void tune(int field, int v);
    // What a control shows of its field now (the value, checked or not, the combo's index).
    int controlState(int field) const;
    // Shows `stored` in `box` as it is, marked when it lies outside minimum..maximum.
    static void showStored(EditBox* box, int stored, int minimum, int maximum, bool zeroAllowed);
    ShownState shownState() const;
    void paintCaptions(QPainter& p);
    ColorButton* makeButton(int row, int slot, int x, int y, int w = 200, int h = 70);
    void connectMaintenance();
    // ---- 6. The layout of a small screen -----------------------------------------------------------
    void arrangeCompact();
    void placeCompactPages();
    // Flows the current page again after the page display or the simple display changed it.
    void reflow();
    void showCameraCaption();

    QSqlDatabase recordDb_;
    QDir paraGroupDir_;
    QString serial_;
    QProcess* process_ = nullptr;
    QTimer* autoExposure_ = nullptr;
    QFont captionFont_;
    bool lensOptimizedAtStart_ = true;
    int syncRow_ = 177;

    QVector<QWidget*> fieldControls_;  // parallel to settingsFields()
    // Parallel to fieldControls_: the value load() found and the state it left the control in.
    // Opening the window changes nothing: Confirm keeps the loaded value where the state is still
    // the same (a stored 2 in a check box, a combo index past its items, a box's value past its
    // range).
    QVector<QPair<int, int>> loaded_;
    // The IO page was shown since the window opened: a Confirm then vouches for its polarities.
    bool ioPageShown_ = false;
    EditBox* tuning_[7] = {};
    CheckBox* saveAll_ = nullptr;
    Edit* password_[2] = {};
    ColorButton* tabs_[6] = {};
    // Controls that are not table fields, by page (buttons, the language combo, the record view).
    QVector<QWidget*> extras_[6];
    ComboBox* language_ = nullptr;
    ComboBox* paraGroups_ = nullptr;
    Edit* paraGroupName_ = nullptr;
    QListWidget* recordList_ = nullptr;
    QTableView* recordTable_ = nullptr;
    QSqlTableModel* recordModel_ = nullptr;
    IOWidget* ioWidget_ = nullptr;
    ModifyTimeWidget* modifyTime_ = nullptr;  // no parent: a dialog of its own, deleted with the window
    QVector<QPair<int, ColorButton*>> buttons_;  // caption row, button
    bool compact_ = false;
    PageFlow* flows_[6] = {};
    QLabel* cameraCaption_ = nullptr;  // "Param C%1" of the compact Camera page
};
