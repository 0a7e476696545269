#pragma once
// The controls of the settings window as the table of settings (app/settingslist.h) declares
// them: the page and control that show each setting, its caption row, range and display scale, the
// field it feeds, and how its change is worded in the operation record. Page building, loading from
// the editing copy, reading the controls back and the record text of Confirm all walk this list.
#include "app/settingstable.h"

#include <QString>
#include <QStringList>
#include <QVector>

// The value a control edits: an entry of a setting of the table.
struct FieldRef {
    const Setting* setting;
    int entry;
    int* operator()(SystemParams& p) const { return setting->value(p, entry); }
};

struct SettingsField {
    SettingsPage page;
    ControlKind kind;
    int captionRow;         // language row of the control's caption; -1: see items / no caption
    FieldRef field;
    int minimum;
    int maximum;
    int divisor;            // 10: stored in tenths, shown in seconds
    int unitRow;            // language row of the unit, -1 none
    QVector<int> itemRows;  // combo items as language rows
    QStringList itemTexts;  // combo items given literally (the IO port)
    Shown shown;
    bool zeroAllowed;       // the box takes 0 below its minimum
    Wording wording;
    int wordingRow;         // caption row inside the change text, -1: the control's caption
    int changeOrder;        // position of its fragment in the change text, -1 never
    const char* key;        // a short name for tests and logs
};

// Every control-fed field, in the order Confirm reads them.
const QVector<SettingsField>& settingsFields();
// The entry of `key`, null when there is none.
const SettingsField* settingsField(const char* key);

// The per-camera values the Camera page tunes, in the order of their change fragments.
struct CameraTuning {
    struct Ref {
        const Setting* setting;
        int* operator()(SystemParams& p, int camera) const { return setting->value(p, camera); }
    } field;
    int captionRow;
    int minimum;
    int maximum;
    int changeRow;  // "，%1号相机…从%2改为%3"
    const char* key;
};
const QVector<CameraTuning>& cameraTunings();

// The change text of Confirm in the current language: "修改了系统参数" followed by one fragment
// per field that differs between live and edit, in the record's order. Empty when nothing of the
// table, the cameras or the password differs.
QString changeText(const SystemParams& live, const SystemParams& edit);

// The pass enables and trigger inputs that follow from the machine kind chosen on the IO page.
// *leftSide becomes 1 or 0 for a two-sided machine's left or right mould and is untouched else.
void applyMachineKind(SystemParams& p, int* leftSide);

// True when all six detection switches are off, whatever the temperature alarm (Confirm then
// refuses, as the load would switch defect detection on).
bool noAlgorithmEnabled(const SystemParams& p);

// What the page display decides on besides the page: the states of the controls it depends on.
struct ShownState {
    bool factory = false;  // "Display factory param" checked
    bool details = false;  // "Display all the parameters" checked
    int kindChoice = 0;    // the machine-kind combo's index
};
// True when the field's control shows on `current`.
bool fieldShown(const SettingsField& f, SettingsPage current, const ShownState& s);
