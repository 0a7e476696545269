#pragma once
// The settings of app/settingslist.h as data: for each setting, the field, its positions in the
// parameter database, the repair of every load, and the controls of the settings window that edit
// it. The store (app/systemparams.cpp), the load rules, the settings pages and the change text of
// Confirm (settings/settingsfields.cpp) are all read from here.
#include "app/systemparams.h"

// ---- the control columns -----------------------------------------------------------------------

enum class SettingsPage { System = 0, Camera = 1, IO = 3, Advanced = 4, Record = 5 };

enum class ControlKind {
    Edit,   // EditBox: integer in [minimum, maximum], shown / divisor when divisor > 1
    Check,  // CheckBox: 1 checked, 0 not
    Combo,  // ComboBox: 0-based index
};

// Where a control sits.
enum class Placement {
    None,      // no control
    Page,      // a table control of its page (settings/settingsfields.h)
    Tuning,    // a Camera-page box that edits the shown camera's entry of a per-camera array
    TextOnly,  // edited by an action of its own, only reported in the change text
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
    Camera,    // "，%1号相机…从%2改为%3", one per camera position (the wording row holds it)
    Changed,   // the wording row alone, without values (the password)
};

// The item lists of the combo boxes.
enum class ItemSet { None, SpareInput, SpareOutput, BreakClose, MachineKinds, Sides, ComPorts };

struct SettingControl {
    Placement place;
    const char* key;  // the control's short name, for the window, tests and logs
    SettingsPage page;
    ControlKind kind;
    int captionRow;   // language row of the caption; -1 none
    int minimum;
    int maximum;
    int divisor;      // 10: stored in tenths, shown in seconds
    int unitRow;      // language row of the unit, -1 none
    ItemSet items;
    Shown shown;
    bool zeroAllowed;  // the box takes 0 below its minimum
    bool offIsMinusOne;  // a check box stored as checked - 1 (0 on, -1 off)
    Wording wording;
    int changeOrder;  // place of its fragment in the change text, -1 none
    int wordingRow;   // caption row inside the change text, -1: the caption
    int entry;        // the array entry it edits (Page and TextOnly controls)
};

// ---- the store and load-rule columns -----------------------------------------------------------

// A run of positions in one row of table sysparam: entries first .. first + count - 1 of the field
// at positions position .. (counted from 1).
struct StoreRun {
    const char* row;
    int position;
    int firstEntry;
    int count;
};

enum class RuleTest {
    None,
    Above,              // unsigned value > hi
    Outside,            // unsigned value outside lo..hi
    OutsideUnlessZero,  // not 0 and unsigned value outside lo..hi
    NotOffOrOn,         // anything but -1 or 0
    KindInForce,        // the stored kind: above hi is repaired; the chosen kind follows it
    AboveWhenTwoSided,  // unsigned value > hi on a Two-color or Turntable machine (kind in force)
    NoDetection,        // all six detection switches off: this one is switched on
    Always,             // always set
};

struct LoadRule {
    RuleTest test;
    int lo;
    int hi;
    int repair;
};

// How a setting is reached.
struct SettingRef {
    enum Kind { Int, Array8, Array9, Kind_, Language, Text };
    Kind kind;
    int SystemParams::*scalar;
    int (SystemParams::*array8)[8];
    int (SystemParams::*array9)[9];
    int entries;
};

struct Setting {
    const char* name;  // as declared in app/settingslist.h
    SettingRef ref;
    StoreRun store[3];
    int runs;
    bool freePositions;  // takes every position that no other setting claims
    LoadRule rule;
    SettingControl controls[4];
    int controlCount;

    // The value a control shows and Confirm writes, which is also what a save stores: the kind
    // chosen in the settings for the machine kind. Text settings have no number (nullptr).
    int* value(SystemParams& p, int entry = 0) const;
    // The value as a load reads it: the kind in force for the machine kind.
    int loaded(const SystemParams& p, int entry, int language) const;
    void load(SystemParams& p, int entry, int value, int& language) const;
    int saved(const SystemParams& p, int entry, int language) const;
};

// Every setting, in the order of app/settingslist.h.
struct SettingTable {
    const Setting* begin() const;
    const Setting* end() const;
    int size() const { return int(end() - begin()); }
    const Setting& operator[](int i) const { return begin()[i]; }
};
SettingTable settingTable();
// The setting declared as `name`, null when there is none.
const Setting* findSetting(const char* name);

// True when the load rule keeps `value` as it is (the rule of the detection switches counts each
// switch on its own: it keeps 0 and 1).
bool loadRuleKeeps(const LoadRule& rule, int value);

// The rows of table sysparam in "PARAM.db", in the order a load reads them (several positions feed
// the scratch field, and the last one read stays). positions 0: the row is plain text.
struct StoreRow {
    const char* key;
    int positions;
    const char* insertWhenMissing;  // inserted by a load that finds no such row, or nullptr
};
const StoreRow* storeRows(int* count);
// The order a save writes the rows.
const char* const* saveOrder(int* count);
