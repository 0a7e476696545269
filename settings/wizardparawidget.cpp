#include "settings/wizardparawidget.h"

#include "app/languagetable.h"
#include "app/stationport.h"
#include "platform/tavv.h"
#include "settings/iowidget.h"
#include "settings/pageflow.h"
#include "settings/settingsapply.h"
#include "settings/settingshooks.h"
#include "widgets/edit.h"
#include "widgets/keypads.h"
#include "widgets/messageboxes.h"
#include "widgets/valuewidgets.h"

#include <QFile>
#include <QAbstractItemView>
#include <QHeaderView>
#include <QLayout>
#include <QLabel>
#include <QListWidget>
#include <QProcess>
#include <QScrollBar>
#include <QTableView>
#include <QTextStream>
#include <QTimer>

namespace {

QString text(int row) { return LanguageTable[row * kLanguageCount + languageIndex]; }

int pageSlot(SettingsPage p) { return static_cast<int>(p); }

// A stored value that a box cannot show in its range: the caption turns red, and the box keeps
// the value until the operator changes it (then its own clamp decides, and the mark goes).
const char* const kOutOfRange = "storedOutOfRange";

void markRange(EditBox* box, bool outside)
{
    box->setProperty(kOutOfRange, outside);
    box->setLabelColor(outside ? QColor(255, 70, 70) : QColor(Qt::yellow));
}

// Wide enough for a finger, as every control of the window.
const char* const kScrollStyle = "QScrollBar:vertical{width:48px;}";

// First word of "serialNB.txt"; empty when the file cannot be read.
QString readSerialText()
{
    QFile file(QStringLiteral("serialNB.txt"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return QString();
    QTextStream in(&file);
    QString word;
    in >> word;
    return word;
}

}  // namespace

WizardParaWidget::WizardParaWidget(QWidget* parent) : QWidget(parent)
{
    process_ = new QProcess(this);
    setGeometry(gShowW / 2 - 900, gShowH / 2 - 475, 1800, 950);
    captionFont_.setFamily(QStringLiteral("wqy-microhei"));
    captionFont_.setPixelSize(25);
    // The sync caption and the version letter take the state at program start: both change only
    // with the restart that a change of either needs.
    if (systemParams) {
        syncRow_ = systemParams->machineKind == MachineStandard ? 177 : 514;
        lensOptimizedAtStart_ = !systemParams->noLensOptimization;
    }
    buildPages();
    buildTabs();
    autoExposure_ = new QTimer(this);
    autoExposure_->setSingleShot(true);
    connect(autoExposure_, &QTimer::timeout, this, &WizardParaWidget::SlotAutoExposeTimeTimeout);
    recordDb_ = QSqlDatabase::contains(QStringLiteral("dbList"))
                    ? QSqlDatabase::database(QStringLiteral("dbList"), false)
                    : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("dbList"));
    // The IO page is redrawn when the multiple-detection page is confirmed.
    ioWidget_ = new IOWidget(this, [this] { DoChangePage(); });
    modifyTime_ = new ModifyTimeWidget(nullptr);
    connectMaintenance();
    page = 0;
    cameraIndex = 0;
    simpleDisplay = 0;
    serial_ = readSerialText();
    paraGroupDir_ = QDir(QStringLiteral("./paraGroup"));
    if (!paraGroupDir_.exists()) paraGroupDir_.mkpath(QStringLiteral("."));
    ParaGroupUpdateList();
    // The value boxes fill their rows exactly (880 x 50): no layout margin reaching into the next.
    for (EditBox* box : findChildren<EditBox*>())
        if (box->layout()) box->layout()->setContentsMargins(0, 0, 0, 0);
    // The lists that drop down read as large as their boxes.
    for (QComboBox* box : findChildren<QComboBox*>())
        if (box->testAttribute(Qt::WA_SetFont)) box->view()->setFont(box->font());
    compact_ = gShowW > 0 && gShowH > 0 && (gShowW < 1800 || gShowH < 950);
    if (compact_) arrangeCompact();
    else arrangeSystemGroups();
    hide();
}

WizardParaWidget::~WizardParaWidget()
{
    delete modifyTime_;
    for (PageFlow* flow : flows_) delete flow;
}

QString WizardParaWidget::syncCaption() const { return text(syncRow_); }

QString WizardParaWidget::versionLabel() const
{
    return QStringLiteral("%1%2").arg(QStringLiteral("17.0.4.12"), lensOptimizedAtStart_ ? "Q" : "V");
}

void WizardParaWidget::buildPages()
{
    // Table controls flow down two columns of value boxes, then three columns of check boxes.
    int editAt[6] = {};
    int checkAt[6] = {};
    int comboAt[6] = {};
    const QVector<SettingsField>& fields = settingsFields();
    for (const SettingsField& f : fields) {
        const int slot = pageSlot(f.page);
        QWidget* w = nullptr;
        const QString caption = f.captionRow >= 0 ? text(f.captionRow) : QString();
        if (f.kind == ControlKind::Edit) {
            // Type 2 shows value / divisor, type 0 the plain integer (type 1 would show nothing).
            auto* box = new EditBox(f.minimum, f.maximum, this, caption, f.unitRow >= 0 ? text(f.unitRow) : QString(),
                                    f.divisor > 1 ? 2 : 0, f.divisor);
            if (f.zeroAllowed) box->setZeroAllowed(1);
            connect(box, &EditBox::valueChanged, this, [box] { markRange(box, false); });
            // The IO page keeps its upper right for the combo boxes: one column there.
            const int i = editAt[slot]++;
            const int columns = slot == pageSlot(SettingsPage::IO) ? 1 : 2;
            box->setGeometry(20 + (i % columns) * 890, 60 + (i / columns) * 62, 880, 56);
            w = box;
        } else if (f.kind == ControlKind::Check) {
            const bool sync = std::strcmp(f.key, "syncPassParams") == 0;
            auto* box = new CheckBox(this, sync ? text(syncRow_) : caption);
            w = box;
        } else {
            auto* combo = new ComboBox(this);
            for (int row : f.itemRows) combo->addItem(text(row));
            for (const QString& item : f.itemTexts) combo->addItem(item);
            setComboItemHeight(combo, 50);
            combo->setFont(captionFont_);
            // Two columns of caption and combo beside the value boxes, so that the check boxes
            // below can take the page's whole width for their long captions.
            const int i = comboAt[slot]++;
            const int x = 910 + (i % 2) * 445;
            const int y = 60 + (i / 2) * 62;
            combo->setGeometry(x + 230, y, 205, 56);
            if (f.captionRow >= 0) {
                auto* label = new QLabel(caption, this);
                label->setGeometry(x, y, 225, 56);
                label->setStyleSheet(QStringLiteral("color:white;font-size:24px"));
                label->setProperty("captionOf", QVariant::fromValue<QObject*>(combo));
                extras_[slot].append(label);
            }
            w = combo;
        }
        fieldControls_.append(w);
    }
    // Check boxes below the value boxes of their page.
    for (int k = 0; k < fields.size(); ++k) {
        if (fields[k].kind != ControlKind::Check) continue;
        const int slot = pageSlot(fields[k].page);
        // Below the value boxes: the IO page's single column, the Camera page's four rows of
        // tuning boxes, or two columns elsewhere.
        int top = 80 + ((editAt[slot] + 1) / 2) * 62;
        if (slot == pageSlot(SettingsPage::IO)) top = 80 + editAt[slot] * 62;
        if (slot == pageSlot(SettingsPage::Camera)) top = 120 + 4 * 62 + 20;
        if (slot == pageSlot(SettingsPage::Advanced)) top = 380;
        const int i = checkAt[slot]++;
        // The IO page's captions are the longest: two columns over the whole width there.
        const bool io = slot == pageSlot(SettingsPage::IO);
        const int columns = io ? 2 : 3;
        const int pitch = io ? 890 : 590;
        fieldControls_[k]->setGeometry(30 + (i % columns) * pitch, top + (i / columns) * 50, pitch - 10, 46);
    }
    connect(static_cast<CheckBox*>(control("autoShading")), &QCheckBox::stateChanged, this,
            &WizardParaWidget::SetAutoWDR);

    auto button = [this](int row, int slot, int x, int y) { return makeButton(row, slot, x, y); };
    // System page.
    const int system = pageSlot(SettingsPage::System);
    connect(button(172, system, 1560, 690), &QPushButton::clicked, this, &WizardParaWidget::ResetTotal);
    button(209, system, 1560, 768);
    language_ = new ComboBox(this);
    const char* const languages[] = {"简体中文", "English", "繁體中文", "日文"};
    for (int i = 0; i < 4; ++i) language_->addItem(QString::fromUtf8(languages[i]), i);
    setComboItemHeight(language_, 50);
    language_->setFont(captionFont_);
    language_->setGeometry(1300, 700, 240, 60);
    extras_[system].append(language_);

    // Camera page: the seven tuning boxes beside the page's table boxes.
    const int camera = pageSlot(SettingsPage::Camera);
    for (int i = 0; i < cameraTunings().size(); ++i) {
        const CameraTuning& t = cameraTunings()[i];
        tuning_[i] = new EditBox(t.minimum, t.maximum, this, text(t.captionRow), QString(), 0, 1);
        EditBox* box = tuning_[i];
        connect(box, &EditBox::valueChanged, this, [box] { markRange(box, false); });
        tuning_[i]->setGeometry(20 + ((i + 1) % 2) * 890, 120 + ((i + 1) / 2) * 62, 880, 56);
        extras_[camera].append(tuning_[i]);
    }
    // The speed box is a table field; it sits at the first place of the page.
    static_cast<QWidget*>(control("frameSpeed"))->move(20, 120);
    connect(tuning_[0], &EditBox::valueChanged, this, &WizardParaWidget::SetExposeTime);
    connect(tuning_[1], &EditBox::valueChanged, this, &WizardParaWidget::SetAdjust);
    connect(tuning_[2], &EditBox::valueChanged, this, &WizardParaWidget::SetSharp);
    connect(tuning_[3], &EditBox::valueChanged, this, &WizardParaWidget::SetContrast);
    connect(tuning_[4], &EditBox::valueChanged, this, &WizardParaWidget::SetGamma);
    connect(tuning_[5], &EditBox::valueChanged, this, &WizardParaWidget::SetDistance);
    connect(tuning_[6], &EditBox::valueChanged, this, &WizardParaWidget::SetTemperature);
    button(300, camera, 40, 770);
    connect(button(163, camera, 290, 770), &QPushButton::clicked, this, &WizardParaWidget::SlotChangeCamera);
    connect(button(500, camera, 540, 770), &QPushButton::clicked, this, &WizardParaWidget::SlotAutoExposeTime);
    connect(button(526, camera, 790, 770), &QPushButton::clicked, this,
            &WizardParaWidget::SlotRestoreDefaultSettings);
    connect(button(396, camera, 1040, 770), &QPushButton::clicked, this, &WizardParaWidget::SlotTuneCamera);

    // Advanced page, below its value boxes and check boxes (which end at y 576): the parameter
    // groups at the left, the password at the right, and one row of maintenance buttons over the
    // tabs. The save-all box is the last of the page's check boxes.
    const int adv = pageSlot(SettingsPage::Advanced);
    saveAll_ = new CheckBox(this, text(201));
    const int saveAllAt = checkAt[adv];
    saveAll_->setGeometry(30 + (saveAllAt % 3) * 590, 380 + (saveAllAt / 3) * 50, 580, 46);
    extras_[adv].append(saveAll_);
    paraGroupName_ = new Edit(6, this, 1);
    paraGroupName_->setFont(captionFont_);
    paraGroupName_->setGeometry(30, 628, 250, 55);
    extras_[adv].append(paraGroupName_);
    paraGroups_ = new ComboBox(this);
    setComboItemHeight(paraGroups_, 60);
    paraGroups_->setFont(captionFont_);
    paraGroups_->setGeometry(290, 628, 250, 55);
    extras_[adv].append(paraGroups_);
    makeButton(182, adv, 30, 692, 200, 65);
    makeButton(183, adv, 240, 692, 200, 65);
    makeButton(184, adv, 450, 692, 200, 65);
    const bool japanese = languageIndex == kLangJapanese;
    for (int i = 0; i < 2; ++i) {
        password_[i] = new Edit(5, this, 1);
        password_[i]->setEchoMode(QLineEdit::Password);
        password_[i]->setFont(captionFont_);
        const int width = japanese ? 195 : 250;
        const int x = japanese ? 1130 : 1020;
        password_[i]->setGeometry(x + i * (width + 100), 668, width, 50);
        extras_[adv].append(password_[i]);
    }
    connect(makeButton(171, adv, 1630, 655, 160, 70), &QPushButton::clicked, this, &WizardParaWidget::ChangePwd);
    const int lower[] = {326, 325, 551, 615, 206, 210, 401, 458};
    for (int i = 0; i < 8; ++i) makeButton(lower[i], adv, 30 + i * 220, 768, 200, 70);

    // Record page.
    const int rec = pageSlot(SettingsPage::Record);
    recordList_ = new QListWidget(this);
    recordList_->setGeometry(0, 50, 200, 795);
    recordList_->verticalScrollBar()->setStyleSheet(QString::fromLatin1(kScrollStyle));
    recordTable_ = new QTableView(this);
    recordTable_->setGeometry(200, 50, 1600, 795);
    recordTable_->verticalScrollBar()->setStyleSheet(QString::fromLatin1(kScrollStyle));
    // A day and a row are touched with a finger: a finger high each, not the font's 16 px.
    setListRowHeight(recordList_, 48);
    setListRowHeight(recordTable_, 44);
    extras_[rec] << recordList_ << recordTable_;
}

void WizardParaWidget::arrangeSystemGroups()
{
    // Painted apart at the page's right, the headings read as headings of nothing: each stands
    // over its group instead (the compact pages flow them the same way), with its line below.
    const int system = pageSlot(SettingsPage::System);
    auto heading = [this, system](int row, const char* of, int x, int y, int width) {
        auto* label = new QLabel(text(row), this);
        label->setStyleSheet(QStringLiteral("color:white;font-size:28px"));
        label->setGeometry(x, y, width, 40);
        label->setProperty("captionOf", QVariant::fromValue<QObject*>(control(of)));
        label->setProperty("heading", true);
        label->hide();
        extras_[system].append(label);
    };
    constexpr int kLeft = 20, kRight = 910, kHalf = 880, kHeading = 46, kRow = 62;
    int y = 56;
    heading(219, "prodDelay", kLeft, y, 1760);
    y += kHeading;
    control("prodDelay")->move(kLeft, y);
    control("moldDelay")->move(kRight, y);
    y += kRow;
    heading(222, "moldRecheckCount", kLeft, y, kHalf);
    heading(333, "filterSize", kRight, y, kHalf);
    y += kHeading;
    control("moldRecheckCount")->move(kLeft, y);
    control("filterSize")->move(kRight, y);
    control("alarmArea")->move(kRight, y + kRow);
    y += 2 * kRow + 10;
    const QVector<SettingsField>& fields = settingsFields();
    int checks = 0;
    for (int i = 0; i < fields.size(); ++i) {
        if (fields[i].page != SettingsPage::System || fields[i].kind != ControlKind::Check) continue;
        if (checks == 0) {
            heading(228, fields[i].key, kLeft, y, 1760);
            y += kHeading;
        }
        fieldControls_[i]->move(30 + (checks % 3) * 590, y + (checks / 3) * 50);
        ++checks;
    }
}

void WizardParaWidget::buildTabs()
{
    const int rows[6] = {267, 128, 262, 266, 205, 121};
    for (int i = 0; i < 6; ++i) {
        tabs_[i] = new ColorButton(text(rows[i]), this, 3);
        tabs_[i]->setGeometry(45 + i * 300, 845, 210, 90);
    }
    connect(tabs_[0], &QPushButton::clicked, this, &WizardParaWidget::SlotToCommon);
    connect(tabs_[1], &QPushButton::clicked, this, &WizardParaWidget::SlotToCamera);
    connect(tabs_[2], &QPushButton::clicked, this, &WizardParaWidget::SlotToNetwork);
    connect(tabs_[3], &QPushButton::clicked, this, &WizardParaWidget::SlotToIO);
    connect(tabs_[4], &QPushButton::clicked, this, &WizardParaWidget::SlotToAdvance);
    connect(tabs_[5], &QPushButton::clicked, this, &WizardParaWidget::accept);
}

QWidget* WizardParaWidget::control(const char* key) const
{
    const QVector<SettingsField>& fields = settingsFields();
    for (int i = 0; i < fields.size(); ++i)
        if (std::strcmp(fields[i].key, key) == 0) return fieldControls_.value(i);
    return nullptr;
}

QVector<QWidget*> WizardParaWidget::pageControls() const
{
    QVector<QWidget*> all = fieldControls_;
    for (const QVector<QWidget*>& extra : extras_) all += extra;
    return all;
}

ShownState WizardParaWidget::shownState() const
{
    ShownState s;
    s.factory = static_cast<CheckBox*>(control("showFactoryParams"))->isChecked();
    s.details = static_cast<CheckBox*>(control("showAlgoDetails"))->isChecked();
    s.kindChoice = static_cast<ComboBox*>(control("machineKindChoice"))->currentIndex();
    return s;
}

void WizardParaWidget::DoChangePage()
{
    if (numberKeypad) numberKeypad->HideUpdate();
    if (charKeypad) charKeypad->HideUpdate();
    for (QWidget* w : pageControls()) w->hide();
    for (ColorButton* tab : tabs_) tab->show();
    const ShownState s = shownState();
    const SettingsPage current = static_cast<SettingsPage>(page);
    const QVector<SettingsField>& fields = settingsFields();
    for (int i = 0; i < fields.size(); ++i)
        if (fieldShown(fields[i], current, s)) fieldControls_[i]->show();
    if (page >= 0 && page < 6)
        for (QWidget* w : extras_[page]) {
            // A combo's caption follows its combo; the tuning boxes past gain are factory ones.
            if (QObject* of = w->property("captionOf").value<QObject*>()) {
                w->setVisible(!static_cast<QWidget*>(of)->isHidden());
                continue;
            }
            bool shown = true;
            for (int t = 2; t < 7; ++t)
                if (w == tuning_[t]) shown = s.factory;
            w->setVisible(shown);
        }
    showCameraCaption();
    reflow();
    update();
}

void WizardParaWidget::SlotToCommon()
{
    if (page == 0) return;
    page = 0;
    DoChangePage();
}

void WizardParaWidget::SlotToCamera()
{
    if (page == 1) return;
    page = 1;
    DoChangePage();
}

void WizardParaWidget::SlotToIO()
{
    if (page == 3 || !stationPort().checkAdminLogin()) return;
    page = 3;
    ioPageShown_ = true;
    DoChangePage();
}

void WizardParaWidget::SlotToAdvance()
{
    if (page == 4 || !stationPort().checkAdminLogin()) return;
    page = 4;
    DoChangePage();
}

void WizardParaWidget::SlotToNetwork() { settingsHooks().runNetworkDialog(); }

SystemParams* WizardParaWidget::editing() { return stationPort().settingsEditCopy(); }

void WizardParaWidget::load()
{
    ioPageShown_ = false;
    cameraIndex = 0;
    simpleDisplay = 0;
    SystemParams* copy = editing();
    if (!copy) return;
    SystemParams& edit = *copy;
    const QVector<SettingsField>& fields = settingsFields();
    loaded_.resize(fields.size());
    for (int i = 0; i < fields.size(); ++i) {
        const SettingsField& f = fields[i];
        const int v = *f.field(edit);
        QWidget* w = fieldControls_[i];
        // Showing a value is no change of it: the controls' signals (automatic shading to every
        // camera, the machine kind) wait for the operator.
        const bool blocked = w->blockSignals(true);
        switch (f.kind) {
        case ControlKind::Edit: showStored(static_cast<EditBox*>(w), v, f.minimum, f.maximum, f.zeroAllowed); break;
        case ControlKind::Check:
            // Motion correction is stored as 0 on, -1 off.
            static_cast<CheckBox*>(w)->setChecked(f.minimum < 0 ? v + 1 : v);
            break;
        case ControlKind::Combo: static_cast<ComboBox*>(w)->setCurrentIndex(v); break;
        }
        w->blockSignals(blocked);
        loaded_[i] = qMakePair(v, controlState(i));
    }
    saveAll_->setChecked(stationPort().saveAllAsTestImages());
    language_->blockSignals(true);
    language_->setCurrentIndex(languageIndex);
    language_->blockSignals(false);
    paraGroupName_->clear();
    password_[0]->clear();
    password_[1]->clear();
    paraGroups_->setCurrentIndex(0);
    if (systemParams && systemParams->parameterGroup < paraGroups_->count())
        paraGroups_->setCurrentIndex(systemParams->parameterGroup);
    showTuningBoxes();
    DoChangePage();
}

int WizardParaWidget::controlState(int i) const
{
    QWidget* w = fieldControls_[i];
    switch (settingsFields()[i].kind) {
    case ControlKind::Edit: return static_cast<EditBox*>(w)->value();
    case ControlKind::Check: return static_cast<CheckBox*>(w)->isChecked() ? 1 : 0;
    case ControlKind::Combo: return static_cast<ComboBox*>(w)->currentIndex();
    }
    return 0;
}

// No clamp, no valueChanged: no slot writes a field or sends anything to a camera because the
// window was opened.
void WizardParaWidget::showStored(EditBox* box, int stored, int minimum, int maximum, bool zeroAllowed)
{
    box->setInputValue(stored);
    box->setValue();
    markRange(box, (stored < minimum || stored > maximum) && !(stored == 0 && zeroAllowed));
}

bool WizardParaWidget::showsOutOfRange(const EditBox* box) { return box && box->property(kOutOfRange).toBool(); }

void WizardParaWidget::readControls(SystemParams& edit) const
{
    const QVector<SettingsField>& fields = settingsFields();
    for (int i = 0; i < fields.size(); ++i) {
        QWidget* w = fieldControls_[i];
        int* field = fields[i].field(edit);
        // The detail parameters are needed by the spot and area algorithms: switching one of
        // them on shows them in the same Confirm.
        if (std::strcmp(fields[i].key, "showAlgoDetails") == 0 && (edit.enableSpot || edit.enableBlackArea || edit.enableWhiteNumber))
            static_cast<CheckBox*>(w)->setChecked(1);
        if (i < loaded_.size() && controlState(i) == loaded_[i].second) {
            *field = loaded_[i].first;
            continue;
        }
        switch (fields[i].kind) {
        case ControlKind::Edit: *field = static_cast<EditBox*>(w)->value(); break;
        case ControlKind::Check:
            *field = (static_cast<CheckBox*>(w)->isChecked() ? 1 : 0) + (fields[i].minimum < 0 ? -1 : 0);
            break;
        case ControlKind::Combo: *field = static_cast<ComboBox*>(w)->currentIndex(); break;
        }
    }
}

void WizardParaWidget::accept()
{
    StationPort& station = stationPort();
    station.endAdminLogin();
    SystemParams* edit = editing();
    if (!systemParams || !edit) return;
    readControls(*edit);
    const ApplyOutcome outcome = applySettings(*systemParams, *edit, saveAll_->isChecked());
    if (outcome == ApplyOutcome::Refused || outcome == ApplyOutcome::SaveFailed) return;
    // Settings that are not this machine's own become so once the operator has seen the IO page
    // and confirmed it, changed or not.
    if (ioPageShown_ && outcome != ApplyOutcome::Discarded) confirmWiring(*systemParams);
    hide();
    for (int c = 0; c < station.cameraCount() && c < 8; ++c) station.repaint(c);
}

void WizardParaWidget::showEvent(QShowEvent* e)
{
    load();
    QWidget::showEvent(e);
}

void WizardParaWidget::hideEvent(QHideEvent* e)
{
    if (numberKeypad) numberKeypad->HideUpdate();
    if (charKeypad) charKeypad->HideUpdate();
    page = 0;
    DoChangePage();
    QWidget::hideEvent(e);
}

void WizardParaWidget::mouseReleaseEvent(QMouseEvent* e) { QWidget::mouseReleaseEvent(e); }
