/*
 * Turns the setting list into one constant table that loads, saves, the settings pages and the
 * change text can walk. Small constexpr functions serve as the vocabulary of the list: each builds
 * a store position, a load rule or a control, and setting() joins them into a row when ME_SETTINGS
 * is expanded. Readers then take a row from settingTable() or findSetting() and reach the field
 * behind it through value(), loaded(), load() or saved(). The database rows and their save order
 * are separate tables, tied to the settings only by row name.
 */
#include "app/settingstable.h"

#include "app/languagetable.h"
#include "app/settingslist.h"

#include <cstring>

namespace {

using P = SystemParams;

// ---- the words of app/settingslist.h -------------------------------------------------------------

struct Runs {
    // Room for three runs. Joining a fourth would write past the array, which the compiler rejects
    // because the table is a constant expression.
    StoreRun run[3];
    int count;
    bool free;
};

constexpr Runs at(const char* row, int position, int first = 0, int count = 1)
{
    return {{{row, position, first, count}, {nullptr, 0, 0, 0}, {nullptr, 0, 0, 0}}, 1, false};
}

// Takes only the first run of b, so the right operand must be a single at(). A chain at() + at() +
// at() works because it groups from the left.
constexpr Runs operator+(Runs a, const Runs& b)
{
    a.run[a.count] = b.run[0];
    ++a.count;
    return a;
}

constexpr Runs freePositions{{{nullptr, 0, 0, 0}, {nullptr, 0, 0, 0}, {nullptr, 0, 0, 0}}, 0, true};

constexpr LoadRule none{RuleTest::None, 0, 0, 0};
// The comparison is unsigned, so above(3, 0) also catches negatives: -1 becomes a huge number and
// fails like 4 does.
constexpr LoadRule above(int hi, int repair) { return {RuleTest::Above, 0, hi, repair}; }
constexpr LoadRule within(int lo, int hi, int repair) { return {RuleTest::Outside, lo, hi, repair}; }
constexpr LoadRule withinOrZero(int lo, int hi, int repair) { return {RuleTest::OutsideUnlessZero, lo, hi, repair}; }
constexpr LoadRule offOrOn(int repair) { return {RuleTest::NotOffOrOn, -1, 0, repair}; }
constexpr LoadRule kindInForce(int hi, int repair) { return {RuleTest::KindInForce, 0, hi, repair}; }
constexpr LoadRule aboveWhenTwoSided(int hi, int repair) { return {RuleTest::AboveWhenTwoSided, 0, hi, repair}; }
constexpr LoadRule anyDetection(int repair) { return {RuleTest::NoDetection, 0, 1, repair}; }
constexpr LoadRule always(int value) { return {RuleTest::Always, value, value, value}; }

constexpr SettingsPage System = SettingsPage::System;
constexpr SettingsPage Camera = SettingsPage::Camera;
constexpr SettingsPage IO = SettingsPage::IO;
constexpr SettingsPage Advanced = SettingsPage::Advanced;

constexpr Shown FactoryOnly = Shown::FactoryOnly;
constexpr Shown DetailsOff = Shown::DetailsOff;
constexpr Shown TwoSidedKind = Shown::TwoSidedKind;

constexpr Wording Delay = Wording::Delay;
constexpr Wording Recheck = Wording::Recheck;
constexpr Wording Value = Wording::Value;
constexpr Wording OnOff = Wording::OnOff;
constexpr Wording OnAtZero = Wording::OnAtZero;
constexpr Wording Clamp = Wording::Clamp;

constexpr ItemSet SpareInput = ItemSet::SpareInput;
constexpr ItemSet SpareOutput = ItemSet::SpareOutput;
constexpr ItemSet BreakClose = ItemSet::BreakClose;
constexpr ItemSet MachineKinds = ItemSet::MachineKinds;
constexpr ItemSet Sides = ItemSet::Sides;
constexpr ItemSet ComPorts = ItemSet::ComPorts;

// Adds functions but no fields, so copying a Control into a SettingControl array loses nothing.
// Each word returns a changed copy, which lets the list chain them in one expression.
struct Control : SettingControl {
    constexpr Control tenths() const { Control c = *this; c.divisor = 10; return c; }
    constexpr Control unit(int row) const { Control c = *this; c.unitRow = row; return c; }
    constexpr Control zeroToo() const { Control c = *this; c.zeroAllowed = true; return c; }
    constexpr Control offIsMinusOne() const
    {
        Control c = *this;
        // The qualified name is needed because the function of the same name hides the field.
        c.SettingControl::offIsMinusOne = true;
        // Replaces the 0 to 1 range of check(), since the stored values are -1 and 0.
        c.minimum = -1;
        c.maximum = 0;
        return c;
    }
    constexpr Control shown(Shown when) const { Control c = *this; c.SettingControl::shown = when; return c; }
    constexpr Control entry(int n) const { Control c = *this; c.SettingControl::entry = n; return c; }
    constexpr Control says(Wording w, int order, int row = -1) const
    {
        Control c = *this;
        c.wording = w;
        c.changeOrder = order;
        c.wordingRow = row;
        return c;
    }
};

// The values follow the field order of SettingControl, with the inner braces filling the base. A
// field added there needs its default at the same place here.
constexpr Control control(Placement place, const char* key, SettingsPage page, ControlKind kind, int caption, int lo,
                          int hi, ItemSet items = ItemSet::None)
{
    return {{place, key, page, kind, caption, lo, hi, 1, -1, items, Shown::Always, false, false, Wording::None, -1, -1,
             0}};
}

constexpr Control edit(const char* key, SettingsPage page, int caption, int lo, int hi)
{
    return control(Placement::Page, key, page, ControlKind::Edit, caption, lo, hi);
}

constexpr Control check(const char* key, SettingsPage page, int caption)
{
    return control(Placement::Page, key, page, ControlKind::Check, caption, 0, 1);
}

// `last` is the highest index, not the number of items: a list of three passes 2.
constexpr Control combo(const char* key, SettingsPage page, int caption, ItemSet items, int last)
{
    return control(Placement::Page, key, page, ControlKind::Combo, caption, 0, last, items);
}

// A Camera-page box of the shown camera; its change reads with `changeRow`, once per position.
constexpr Control tuning(const char* key, int caption, int lo, int hi, int changeRow)
{
    // The wording is spelled out in full because plain Camera means the settings page here. Boxes
    // built this way share place 11 in the change text.
    return control(Placement::Tuning, key, Camera, ControlKind::Edit, caption, lo, hi).says(Wording::Camera, 11, changeRow);
}

constexpr Control changeOnly(const char* key, int order, int row)
{
    return control(Placement::TextOnly, key, Advanced, ControlKind::Edit, -1, 0, 0).says(Wording::Changed, order, row);
}

// Unused slots stay zeroed with a null key, so readers must stop at count.
struct Controls {
    SettingControl c[4];
    int count;
};

constexpr Controls noControl{};

constexpr Controls controls(Control a) { return {{a}, 1}; }
constexpr Controls controls(Control a, Control b) { return {{a, b}, 2}; }
constexpr Controls controls(Control a, Control b, Control c, Control d) { return {{a, b, c, d}, 4}; }

// The type of the member pointer picks the overload, and with it the kind and the number of
// entries. A field of a type not listed here does not compile.
constexpr SettingRef refTo(int P::*m) { return {SettingRef::Int, m, nullptr, nullptr, 1}; }
constexpr SettingRef refTo(int (P::*m)[8]) { return {SettingRef::Array8, nullptr, m, nullptr, 8}; }
constexpr SettingRef refTo(int (P::*m)[9]) { return {SettingRef::Array9, nullptr, nullptr, m, 9}; }
// The pointer is dropped because the accessors name the two machine-kind fields themselves.
constexpr SettingRef refTo(MachineKind P::*) { return {SettingRef::Kind_, nullptr, nullptr, nullptr, 1}; }
constexpr SettingRef refTo(char (P::*)[100]) { return {SettingRef::Text, nullptr, nullptr, nullptr, 1}; }
constexpr SettingRef globalLanguage() { return {SettingRef::Language, nullptr, nullptr, nullptr, 1}; }

#define ME_REF_FIELD(name) refTo(&P::name)
#define ME_REF_GLOBAL(name) globalLanguage()

// Arrays cannot be initialised from other arrays, so the elements are listed one by one. Changing
// the size of the run or control arrays means changing this too.
constexpr Setting setting(const char* name, SettingRef ref, Runs runs, LoadRule rule, Controls c)
{
    return {name,
            ref,
            {runs.run[0], runs.run[1], runs.run[2]},
            runs.count,
            runs.free,
            rule,
            {c.c[0], c.c[1], c.c[2], c.c[3]},
            c.count};
}

// The first column selects ME_REF_FIELD or ME_REF_GLOBAL, and the name also becomes the string
// that findSetting() compares. The type and dims columns are not used here.
#define ME_SETTING_ROW(where, type, name, dims, store, rule, ctl) setting(#name, ME_REF_##where(name), store, rule, ctl),

constexpr Setting kSettings[] = {ME_SETTINGS(ME_SETTING_ROW)};

#undef ME_SETTING_ROW

constexpr const char* kTwentyZeros = "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0";

// A text to insert must hold as many numbers as its row has positions, 20 for those below.
constexpr StoreRow kStoreRows[] = {
    {"trigInDelay", 8, nullptr},
    {"exposeTime", 4, nullptr},
    {"adjustPlus", 4, nullptr},
    {"numFailDetect", 8, nullptr},
    {"numAllDetect", 8, nullptr},
    {"isPswUsed", 1, nullptr},
    {"password", 0, nullptr},
    {"system1", 9, nullptr},
    {"system2", 18, nullptr},
    {"system3", 11, nullptr},
    {"system4", 3, nullptr},
    {"sharp", 4, nullptr},
    {"contrast", 4, nullptr},
    {"system5", 13, nullptr},
    {"system6", 12, nullptr},
    // The alarm output (position 7) is on while idle.
    {"system7", 20, "0 0 0 0 0 0 1 0 0 0 0 0 0 0 0 0 0 0 0 0"},
    {"system8", 20, kTwentyZeros},
    {"system9", 20, kTwentyZeros},
    {"system10", 20, kTwentyZeros},
    {"system11", 20, kTwentyZeros},
    {"system12", 20, kTwentyZeros},
};

// Holds the same keys as kStoreRows, but with sharp and contrast moved up behind exposeTime. A new
// row belongs in both lists.
const char* const kSaveOrder[] = {"trigInDelay", "exposeTime", "sharp",   "contrast", "adjustPlus", "numFailDetect",
                                  "numAllDetect", "isPswUsed", "password", "system1", "system2",   "system3",
                                  "system4",      "system5",   "system6",  "system7", "system8",   "system9",
                                  "system10",     "system11",  "system12"};

}  // namespace

// The entry is not checked against ref.entries, so the caller must keep it in range. It matters
// only for the array kinds.
int* Setting::value(SystemParams& p, int entry) const
{
    switch (ref.kind) {
    case SettingRef::Int: return &(p.*(ref.scalar));
    case SettingRef::Array8: return &(p.*(ref.array8))[entry];
    case SettingRef::Array9: return &(p.*(ref.array9))[entry];
    case SettingRef::Kind_:
        // Writing through the int pointer would overrun a narrower enum.
        static_assert(sizeof(MachineKind) == sizeof(int), "the machine kind is edited as an int");
        // Points at the pending kind, so an edit leaves machineKind as it is.
        return reinterpret_cast<int*>(&p.pendingMachineKind);
    case SettingRef::Language: return &languageIndex;
    case SettingRef::Text: return nullptr;
    }
    return nullptr;
}

// The language comes from the caller and is handed back, so the global languageIndex is not
// consulted.
int Setting::loaded(const SystemParams& p, int entry, int language) const
{
    switch (ref.kind) {
    case SettingRef::Kind_: return p.machineKind;
    case SettingRef::Language: return language;
    case SettingRef::Text: return 0;
    // Casting const away is harmless here because the pointer is only read.
    default: return *value(const_cast<SystemParams&>(p), entry);
    }
}

// Sets the kind in force and leaves pendingMachineKind alone. A text setting is skipped without
// notice.
void Setting::load(SystemParams& p, int entry, int v, int& language) const
{
    switch (ref.kind) {
    case SettingRef::Kind_: p.machineKind = static_cast<MachineKind>(v); break;
    case SettingRef::Language: language = v; break;
    case SettingRef::Text: break;
    default: *value(p, entry) = v; break;
    }
}

// Differs from loaded() only for the machine kind: with 0 in force and 2 pending, loaded() gives 0
// and this gives 2.
int Setting::saved(const SystemParams& p, int entry, int language) const
{
    return ref.kind == SettingRef::Kind_ ? int(p.pendingMachineKind) : loaded(p, entry, language);
}

const Setting* SettingTable::begin() const { return kSettings; }
const Setting* SettingTable::end() const { return kSettings + sizeof kSettings / sizeof kSettings[0]; }

SettingTable settingTable() { return {}; }

// Matches the exact spelling, and `name` must not be null. The result points into the constant
// table, so it stays valid.
const Setting* findSetting(const char* name)
{
    for (const Setting& s : settingTable())
        if (std::strcmp(s.name, name) == 0) return &s;
    return nullptr;
}

bool loadRuleKeeps(const LoadRule& rule, int value)
{
    // As unsigned, -1 turns into the largest value, so the upper bound alone rejects negatives.
    const unsigned u = static_cast<unsigned>(value);
    switch (rule.test) {
    case RuleTest::None: return true;
    case RuleTest::Above:
    case RuleTest::AboveWhenTwoSided:
    // Only the range is judged. Whether the machine is two-sided is not known here, so a caller
    // must test that itself before acting on false.
    case RuleTest::KindInForce: return u <= unsigned(rule.hi);
    case RuleTest::Outside: return u >= unsigned(rule.lo) && u <= unsigned(rule.hi);
    // With lo 5 and hi 100, 0 and 5 are kept while 3 and -1 are not.
    case RuleTest::OutsideUnlessZero: return value == 0 || (u >= unsigned(rule.lo) && u <= unsigned(rule.hi));
    case RuleTest::NotOffOrOn: return value == -1 || value == 0;
    case RuleTest::NoDetection: return value == 0 || value == 1;
    case RuleTest::Always: return value == rule.repair;
    }
    return false;
}

const StoreRow* storeRows(int* count)
{
    *count = int(sizeof kStoreRows / sizeof kStoreRows[0]);
    return kStoreRows;
}

const char* const* saveOrder(int* count)
{
    *count = int(sizeof kSaveOrder / sizeof kSaveOrder[0]);
    return kSaveOrder;
}
