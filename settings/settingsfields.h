#pragma once
// Every setting of the settings window described once: the page and control that show it, its
// caption row, range and display scale, the field of SystemParams it feeds, and how its change is
// worded in the operation record. Page building, loading from the editing copy, reading the
// controls back, the changed-field list of Confirm and the record text all walk this one table.
#include "app/systemparams.h"

#include <QString>
#include <QStringList>
#include <QVector>

enum class SettingsPage { System = 0, Camera = 1, IO = 3, Advanced = 4, Record = 5 };

enum class ControlKind {
    Edit,   // EditBox: integer in [minimum, maximum], shown / divisor when divisor > 1
    Check,  // CheckBox: 1 checked, 0 not
    Combo,  // ComboBox: 0-based index
};

// When a control shows on its page (besides being on the current page).
enum class Shown {
    Always,
    FactoryOnly,   // while "Display factory param" is checked
    DetailsOff,    // while "Display all the parameters" is unchecked
    TwoSidedKind,  // while the machine-kind combo shows Two-color or Turntable
};

// How a change of the field reads in the operation record.
enum class Wording {
    None,      // never reported
    Delay,     // "，%1延时从%2改为%3"
    Recheck,   // "，%1检测自动重检次数从%2改为%3"
    Value,     // "，%1从%2改为%3"
    OnOff,     // "，%1 改为" + "启用" / "不用"
    OnAtZero,  // as OnOff, but on when the new value is 0 (motion correction)
    Clamp,     // as OnOff, with "禁止合模" / "允许合模"
};

struct SettingsField {
    SettingsPage page;
    ControlKind kind;
    int captionRow;         // language row of the control's caption; -1: see items / no caption
    int* (*field)(SystemParams&);
    int minimum;
    int maximum;
    int divisor;            // 10: stored in tenths, shown in seconds
    int unitRow;            // language row of the unit, -1 none
    QVector<int> itemRows;  // combo items as language rows
    QStringList itemTexts;  // combo items given literally (the IO port)
    Shown shown;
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
    int* (*field)(SystemParams&, int camera);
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

// True when all seven detection algorithms are off (Confirm then refuses).
bool noAlgorithmEnabled(const SystemParams& p);

// What the page display decides on besides the page: the states of the controls it depends on.
struct ShownState {
    bool factory = false;  // "Display factory param" checked
    bool details = false;  // "Display all the parameters" checked
    int kindChoice = 0;    // the machine-kind combo's index
};
// True when the field's control shows on `current`.
bool fieldShown(const SettingsField& f, SettingsPage current, const ShownState& s);
