// The settings window's maintenance buttons: export, record page, power off, language, exit,
// clock, calibration, display mode, parameter groups, factory restore, USB update and the version
// library. The actions themselves live in settings/maintenance.cpp; this file connects the
// window's controls to them and keeps the window's own state (record view, group list).
#include "settings/wizardparawidget.h"

#include "app/languagetable.h"
#include "app/stationport.h"
#include "app/systemparams.h"
#include "platform/tavv.h"
#include "settings/customionamewidget.h"
#include "settings/iowidget.h"
#include "settings/maintenance.h"
#include "settings/paragroups.h"
#include "widgets/edit.h"
#include "widgets/keypads.h"
#include "widgets/kithost.h"
#include "widgets/messageboxes.h"
#include "widgets/valuewidgets.h"

#include <QDate>
#include <QHeaderView>
#include <QListWidget>
#include <QSqlTableModel>
#include <QTableView>

namespace {

// The table is one flat run of strings, kLanguageCount for each row. The language is read at the
// moment of the call, so a caption already handed to a button or a header keeps the language it
// was fetched in.
QString text(int row) { return LanguageTable[row * kLanguageCount + languageIndex]; }

// The camera count is held to 1..8 before it reaches the maintenance actions: a reported 0 becomes
// 1, a 12 becomes 8. passes() does the same for passCount.
int cameras() { return qBound(1, stationPort().cameraCount(), 8); }
int passes() { return qBound(1, passCount, 8); }

// The check boxes that the simple display hides, by caption row (with the frame-speed box).
const int kSimpleHiddenChecks[] = {388, 337, 270, 271, 519, 200, 196, 197, 198, 199, 391, 390, 520, 397, 570, 582, 583};

}  // namespace

// The button goes into two lists. extras_[slot] makes it one of its page's own controls, and
// buttons_ lets button() find it by `row`. That key stays fixed when the text changes later: the
// display-mode button answers to 300 even while it shows text 299.
ColorButton* WizardParaWidget::makeButton(int row, int slot, int x, int y, int w, int h)
{
    auto* b = new ColorButton(text(row), this, 3);
    b->setGeometry(x, y, w, h);
    extras_[slot].append(b);
    buttons_.append({row, b});
    return b;
}

// Linear search in the order the buttons were made. An unknown row gives null, so callers test the
// result before they use it.
ColorButton* WizardParaWidget::button(int captionRow) const
{
    for (const auto& entry : buttons_)
        if (entry.first == captionRow) return entry.second;
    return nullptr;
}

// Runs after the pages are built, because it looks up controls that must exist by then. A button
// that was not made is passed over by `on`; the combos, the alarm box and the record list are
// connected without a test.
void WizardParaWidget::connectMaintenance()
{
    auto on = [this](int row, void (WizardParaWidget::*slot)()) {
        if (ColorButton* b = button(row)) connect(b, &QPushButton::clicked, this, slot);
    };
    on(209, &WizardParaWidget::SlotShutDown);
    on(300, &WizardParaWidget::SlotChangeShowMode);
    on(182, &WizardParaWidget::SlotParaGroupBackup);
    on(183, &WizardParaWidget::SlotParaGroupRestore);
    on(184, &WizardParaWidget::SlotParaGroupDelete);
    on(326, &WizardParaWidget::SlotExportData);
    on(325, &WizardParaWidget::SlotUpdateApp);
    on(551, &WizardParaWidget::SlotRestoreFactorySet);
    on(615, &WizardParaWidget::SlotToVerion);
    on(206, &WizardParaWidget::SlotToRecord);
    on(210, &WizardParaWidget::SlotExit);
    on(401, &WizardParaWidget::SlotModifyTime);
    on(458, &WizardParaWidget::SlotCalibration);
    // currentIndexChanged also fires when code moves the index, not just on the operator's choice,
    // so code that sets one of these combos has to block its signals if the slot must not run.
    connect(language_, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &WizardParaWidget::SlotChangeLan);
    connect(static_cast<ComboBox*>(control("machineKindChoice")), QOverload<int>::of(&QComboBox::currentIndexChanged),
            this, &WizardParaWidget::SlotChangeSysFun);
    connect(paraGroups_, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &WizardParaWidget::SlotParaGroupChange);
    // toggled fires for a change made by code as well as for a tap, despite the slot's name, so a
    // setChecked that changes the box sets the alarm flags too.
    connect(static_cast<CheckBox*>(control("tempAlarm")), &QCheckBox::toggled, this,
            &WizardParaWidget::on_checkBox_high_warm_clicked);
    connect(recordList_, &QListWidget::itemClicked, this, &WizardParaWidget::UpdateRecord);
}

void WizardParaWidget::SlotExportData() { maintenance::exportData(cameras(), passes()); }

void WizardParaWidget::SlotShutDown() { maintenance::shutDown(); }

void WizardParaWidget::SlotChangeLan(int index) { maintenance::changeLanguage(index, language_->count()); }

void WizardParaWidget::SlotExit() { maintenance::exitProgram(); }

void WizardParaWidget::SlotClearRecord() { maintenance::clearRecord(); }

void WizardParaWidget::SlotModifyTime() { maintenance::modifyTime(modifyTime_); }

void WizardParaWidget::SlotCalibration() { maintenance::calibrate(); }

void WizardParaWidget::SlotRestoreFactorySet() { maintenance::restoreFactory(); }

void WizardParaWidget::SlotToVerion() { maintenance::openVersionPage(button(615), parentWidget()); }

int WizardParaWidget::GetoutSet() { return cameraIndex; }

void WizardParaWidget::color_mode_actived(int mode) { colorMode = mode; }

// Ticking arms the alarm and drops an earlier latch. Unticking just disarms: the latch keeps its
// value until the box is ticked again.
void WizardParaWidget::on_checkBox_high_warm_clicked(bool checked)
{
    highTempArmed = checked ? 1 : 0;
    if (checked) highTempLatched = 0;
}

void WizardParaWidget::SlotToRecord()
{
    // A second tap while the record page is shown leaves the list and the chosen day as they are.
    if (page == 5) return;
    recordList_->clear();
    // Row 0 is today. UpdateRecord tells it from the stored days by this position, not by its
    // text, so it has to stay first.
    recordList_->addItem(QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
    const QStringList days = QDir(QStringLiteral("./RECORD"))
                                 .entryList({QStringLiteral("*.db")}, QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
    // The names come sorted ascending, so walking backwards puts the newest date-named file right
    // below today.
    for (int i = days.size() - 1; i >= 0; --i) {
        QString day = days[i];
        // Drops the ".db" ending, so "2024-05-01.db" is listed as "2024-05-01"; UpdateRecord adds
        // the ending again to open the file.
        day.chop(3);
        recordList_->addItem(day);
    }
    recordList_->setCurrentRow(0);
    // setCurrentRow does not emit itemClicked, so the first day is loaded by a direct call.
    UpdateRecord(recordList_->item(0));
    page = 5;
    DoChangePage();
}

// Shows one day's records. The old model goes first, before the connection it reads from is closed
// or renamed; with no item, or a file that does not open, the table is left without a model.
void WizardParaWidget::UpdateRecord(QListWidgetItem* item)
{
    delete recordModel_;
    recordModel_ = nullptr;
    if (!item) return;
    QSqlDatabase db;
    if (recordList_->row(item) == 0) {
        // Today's records come from the connection registered as "dbRecord". The false asks for
        // its handle without opening it here.
        db = QSqlDatabase::database(QStringLiteral("dbRecord"), false);
    } else {
        // One connection serves all the past days. It is closed before it is renamed, since a new
        // database name has no effect on a connection that is already open.
        recordDb_.close();
        recordDb_.setDatabaseName(QStringLiteral("%1//%2.db").arg(QDir(QStringLiteral("./RECORD")).absolutePath(), item->text()));
        if (!recordDb_.open()) return;
        db = recordDb_;
    }
    recordModel_ = new QSqlTableModel(this, db);
    // Edits made in the view stay in the model's cache and are not written by themselves.
    recordModel_->setEditStrategy(QSqlTableModel::OnManualSubmit);
    recordModel_->setTable(QStringLiteral("RECORD"));
    // The sort order is set before select(), which builds the query from it; column 0 descending
    // puts the highest value on top.
    recordModel_->setSort(0, Qt::DescendingOrder);
    recordModel_->select();
    const int headers[3] = {288, 289, 290};
    for (int c = 0; c < 3; ++c) recordModel_->setHeaderData(c, Qt::Horizontal, text(headers[c]));
    recordTable_->setModel(recordModel_);
    recordTable_->verticalHeader()->hide();
    // The text column takes what the table has left beside the two time columns and the bar.
    const int widths[3] = {120, 125, recordTable_->width() - 300};
    // Widths are set after setModel, because the columns exist from then on. A table 900 wide
    // gives 120, 125 and 600, which leaves 55 for the scroll bar.
    for (int c = 0; c < 3; ++c) recordTable_->setColumnWidth(c, widths[c]);
}

// Switches between full and simple display. The tabs and button 396 follow the mode alone, while
// the frame-speed box and the listed check boxes also need showFactoryParams ticked, so leaving
// the simple display does not reveal them by itself.
void WizardParaWidget::SlotChangeShowMode()
{
    simpleDisplay = simpleDisplay ? 0 : 1;
    ColorButton* mode = button(300);
    if (mode) mode->setText(text(simpleDisplay ? 299 : 300));
    QVector<QWidget*> toggled;
    for (ColorButton* tab : tabs_) toggled << tab;
    toggled << button(396);
    QVector<QWidget*> factory{control("frameSpeed")};
    const QVector<SettingsField>& fields = settingsFields();
    // Caption rows are matched among check boxes alone, so another kind of field with the same row
    // is not hidden. A row without a matching field adds nothing.
    for (int row : kSimpleHiddenChecks)
        for (int i = 0; i < fields.size(); ++i)
            if (fields[i].kind == ControlKind::Check && fields[i].captionRow == row) factory << fieldControls_[i];
    const bool factoryShown = static_cast<CheckBox*>(control("showFactoryParams"))->isChecked();
    for (QWidget* w : toggled)
        if (w) w->setVisible(!simpleDisplay);
    for (QWidget* w : factory)
        if (w) w->setVisible(!simpleDisplay && factoryShown);
    if (simpleDisplay) stationPort().showView(cameraIndex);
    // Comes after the visibility changes, so that the compact page is arranged from the new state.
    // On the large panel it returns at once.
    reflow();
    update();
    stationPort().repaint(-1);
}

void WizardParaWidget::SlotChangeSysFun(int index)
{
    // The side combo belongs to the two-sided kinds; page display decides from the combo's index.
    Q_UNUSED(index);
    // A change of the combo while the window is hidden does not touch the page display.
    if (isVisible()) DoChangePage();
}

void WizardParaWidget::SlotShowIOWidget()
{
    ioWidget_->show();
    ioWidget_->raise();
}

void WizardParaWidget::SlotShowCustomIONameWidget()
{
    // The names dialog is the main window's, beside this window.
    QWidget* main = parentWidget();
    CustomIONameWidget* names = main ? main->findChild<CustomIONameWidget*>() : nullptr;
    // Tested before hide(), so without a names dialog this window stays on screen.
    if (!names) return;
    hide();
    names->show();
    names->raise();
}

// ---- parameter groups ------------------------------------------------------------------------------

void WizardParaWidget::ParaGroupUpdateList()
{
    // Clearing and refilling move the current index. Unblocked, that would run SlotParaGroupChange
    // and overwrite the name in the edit box.
    paraGroups_->blockSignals(true);
    paraGroups_->clear();
    const QStringList groups = paragroups::list(maintenance::workDir());
    for (int i = 0; i < groups.size(); ++i) paraGroups_->addItem(groups[i], i);
    paraGroups_->blockSignals(false);
}

void WizardParaWidget::SlotParaGroupChange(int) { paraGroupName_->setText(paraGroups_->currentText()); }

void WizardParaWidget::SlotParaGroupBackup()
{
    const QString name = paraGroupName_->text();
    if (charKeypad) charKeypad->HideUpdate();
    // The match is exact and case-sensitive, so "Line1" and "line1" count as two groups.
    const bool existing = paraGroups_->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive) >= 0;
    const int position = maintenance::backupGroup(name, existing, cameras(), passes());
    // A negative position means there is no group to select: the list and the selection stay as
    // they were.
    if (position < 0) return;
    // A new name needs the list rebuilt before its position can be selected; for an existing one
    // the items are already right.
    if (!existing) ParaGroupUpdateList();
    paraGroups_->blockSignals(true);
    paraGroups_->setCurrentIndex(position);
    paraGroups_->blockSignals(false);
}

void WizardParaWidget::SlotParaGroupRestore()
{
    // The index is -1 when the list is empty or nothing is selected.
    if (paraGroups_->currentIndex() < 0) return;
    maintenance::restoreGroup(paraGroups_->currentText(), paraGroups_->currentIndex(), cameras(), passes());
}

void WizardParaWidget::SlotParaGroupDelete()
{
    const int index = paraGroups_->currentIndex();
    // The item leaves the list after deleteGroup has reported success; otherwise the group stays
    // listed.
    if (index < 0 || !maintenance::deleteGroup(paraGroups_->currentText())) return;
    // Signals are left on here, so when the removal moves the index, the name box takes the text
    // of the group now selected.
    paraGroups_->removeItem(index);
}

// ---- USB update ------------------------------------------------------------------------------------

void WizardParaWidget::SlotUpdateApp()
{
    // The stick has to be mounted before a file can be chosen from it. An empty path ends the
    // update before updateFromFile is called.
    if (!maintenance::mountStickAsking()) return;
    const QString path = maintenanceHooks().chooseUpdateFile(this);
    if (path.isEmpty()) return;
    maintenance::updateFromFile(path);
}
