/*
 * Turns the settings table into two lists, the controls placed on pages and the per-camera
 * tunings, and works from them. changeText compares the live and the edited record through these
 * lists and words the differences for the operation record. applyMachineKind then derives passes,
 * trigger inputs and outputs from the chosen kind and side; applySettings calls it after
 * changeText, on a copy, so the derived values do not appear in the text as edits. fieldShown
 * decides whether a control is visible on the current page.
 */
#include "settings/settingsfields.h"

#include "app/languagetable.h"

#include <cstring>

namespace {

// The table is flat, one block of kLanguageCount texts per row: with three languages, row 2 in
// language 1 is entry 7.
QString text(int row) { return LanguageTable[row * kLanguageCount + languageIndex]; }

// The combo items of each item list, as language rows or literal texts.
QVector<int> itemRows(ItemSet items)
{
    switch (items) {
    case ItemSet::SpareInput: return {455, 404, 405, 406};
    case ItemSet::SpareOutput: return {455, 407, 408, 409};
    case ItemSet::BreakClose: return {204, 211};
    case ItemSet::MachineKinds: return {384, 385, 386};
    case ItemSet::Sides: return {376, 377, 383};
    case ItemSet::ComPorts:
    case ItemSet::None: break;
    }
    return {};
}

QStringList itemTexts(ItemSet items)
{
    if (items != ItemSet::ComPorts) return {};
    return {"  COM1", "  COM2", "  COM3", "  COM4", "  COM5", "  COM6", "  COM7", "  COM8"};
}

QVector<SettingsField> buildFields()
{
    QVector<SettingsField> fields;
    for (const Setting& s : settingTable())
        for (int i = 0; i < s.controlCount; ++i) {
            const SettingControl& c = s.controls[i];
            if (c.place != Placement::Page) continue;
            // The field keeps the address of its table entry, so the entries must stay where they
            // are while the list is in use. A setting with several page controls yields one field
            // for each.
            fields.append({c.page, c.kind, c.captionRow, FieldRef{&s, c.entry}, c.minimum, c.maximum, c.divisor,
                           c.unitRow, itemRows(c.items), itemTexts(c.items), c.shown, c.zeroAllowed, c.wording,
                           c.wordingRow, c.changeOrder, c.key});
        }
    return fields;
}

QVector<CameraTuning> buildTunings()
{
    QVector<CameraTuning> tunings;
    for (const Setting& s : settingTable())
        for (int i = 0; i < s.controlCount; ++i) {
            const SettingControl& c = s.controls[i];
            if (c.place == Placement::Tuning)
                tunings.append({{&s}, c.captionRow, c.minimum, c.maximum, c.wordingRow, c.key});
        }
    return tunings;
}

int get(const SettingsField& f, const SystemParams& p)
{
    return *f.field(const_cast<SystemParams&>(p));
}

// Words one changed field. OnAtZero reverses OnOff: a change from 1 to 0 takes row 250 there, but
// row 251 under OnOff. The last three wordings give an empty string, which adds nothing to the
// record.
QString fragment(const SettingsField& f, int oldValue, int newValue)
{
    const QString caption = text(f.wordingRow >= 0 ? f.wordingRow : f.captionRow);
    switch (f.wording) {
    case Wording::Delay: return text(236).arg(caption).arg(oldValue).arg(newValue);
    case Wording::Recheck: return text(239).arg(caption).arg(oldValue).arg(newValue);
    case Wording::Value: return text(245).arg(caption).arg(oldValue).arg(newValue);
    case Wording::OnOff: return text(240).arg(caption) + text(newValue ? 250 : 251);
    case Wording::OnAtZero: return text(240).arg(caption) + text(newValue == 0 ? 250 : 251);
    case Wording::Clamp: return text(240).arg(caption) + text(newValue ? 252 : 253);
    case Wording::Camera:
    case Wording::Changed:
    case Wording::None: break;
    }
    return QString();
}

}  // namespace

const QVector<SettingsField>& settingsFields()
{
    // Built on the first call and kept for the run, so pointers from settingsField stay valid.
    // Captions are stored as row numbers, so a later language change needs no rebuild.
    static const QVector<SettingsField> fields = buildFields();
    return fields;
}

const SettingsField* settingsField(const char* key)
{
    for (const SettingsField& f : settingsFields())
        if (std::strcmp(f.key, key) == 0) return &f;
    return nullptr;
}

const QVector<CameraTuning>& cameraTunings()
{
    static const QVector<CameraTuning> tunings = buildTunings();
    return tunings;
}

QString changeText(const SystemParams& live, const SystemParams& edit)
{
    // Fragments by their place in the record: the table's own order differs (it follows the pages).
    QVector<QString> byOrder;
    // Grows the list on demand: order 7 on an empty list makes eight slots, and slots left empty
    // add nothing to the text. Fragments sharing an order are joined in the order they arrive. A
    // negative order must not get here.
    auto put = [&byOrder](int order, const QString& fragment) {
        if (order >= byOrder.size()) byOrder.resize(order + 1);
        byOrder[order] += fragment;
    };
    for (const SettingsField& f : settingsFields()) {
        if (f.changeOrder < 0) continue;
        const int before = get(f, live);
        const int after = get(f, edit);
        if (before != after) put(f.changeOrder, fragment(f, before, after));
    }
    int cameraOrder = -1;
    for (const Setting& s : settingTable())
        for (int i = 0; i < s.controlCount; ++i) {
            const SettingControl& c = s.controls[i];
            // The tunings share one place in the record; the last tuning control in the table sets
            // it.
            if (c.place == Placement::Tuning) cameraOrder = c.changeOrder;
            // Edited by an action of its own (the password): only that it changed is told.
            if (c.place == Placement::TextOnly && s.ref.kind == SettingRef::Text &&
                std::strncmp(live.password, edit.password, sizeof live.password) != 0)
                put(c.changeOrder, text(c.wordingRow));
        }
    QString cameras;
    for (int c = 0; c < 8; ++c)  // all eight slots, whatever the cameras in use
        for (const CameraTuning& t : cameraTunings()) {
            const int before = *t.field(const_cast<SystemParams&>(live), c);
            const int after = *t.field(const_cast<SystemParams&>(edit), c);
            // Cameras are numbered from 1 in the text: slot 0 going from 10 to 12 fills the row
            // with 1, 10 and 12.
            if (before != after) cameras += text(t.changeRow).arg(c + 1).arg(before).arg(after);
        }
    if (cameraOrder >= 0) put(cameraOrder, cameras);

    QString body;
    for (const QString& part : byOrder) body += part;
    return body.isEmpty() ? QString() : text(235) + body;
}

// Writes leftSide only for a kind other than standard with side 0 (gives 1) or side 1 (gives 0).
// The caller must preset it, as applySettings does with -1, to tell that no side was chosen.
void applyMachineKind(SystemParams& p, int* leftSide)
{
    p.machineKind = p.pendingMachineKind;
    p.applyMark = 4;
    int& a = p.triggerInput[0];
    int& b = p.triggerInput[1];
    const int prod = p.enableDetectionProd ? 1 : 0;
    if (p.machineKind == MachineStandard) {
        p.passEnable[1] = 1;
        p.passEnable[0] = p.enableDetectionProd;
        a = 0;
        b = p.semiAuto ? 2 : 0;
        for (int i = 4; i < 8; ++i) p.outputInitialState[i] = p.ejectorPulseOnNg ? 0 : 1;
        return;
    }
    const bool twoColor = p.machineKind == MachineTwoColor;
    // Passes 0 and 1 belong to side 0, passes 2 and 3 to side 1. The odd pass of a side in use is
    // on, the even one follows enableDetectionProd: side 1 with it on gives 0, 0, 1, 1, and with
    // it off 0, 0, 0, 1.
    switch (p.sideMode) {
    case 0:
        p.passEnable[1] = 1;
        p.passEnable[2] = 0;
        p.passEnable[3] = 0;
        p.passEnable[0] = prod;
        if (leftSide) *leftSide = 1;
        // The two-colour kind returns early in each case, so semiAuto has no influence on its
        // second trigger input.
        if (twoColor) {
            b = 2;
            a = 0;
            return;
        }
        a = 0;
        break;
    case 1:
        p.passEnable[3] = 1;
        p.passEnable[0] = 0;
        p.passEnable[1] = 0;
        p.passEnable[2] = prod;
        if (leftSide) *leftSide = 0;
        if (twoColor) {
            b = 3;
            a = 0;
            return;
        }
        a = 3;
        break;
    case 2:
        p.passEnable[0] = prod;
        p.passEnable[2] = prod;
        p.passEnable[1] = 1;
        p.passEnable[3] = 1;
        if (twoColor) {
            b = 255;
            a = 0;
            return;
        }
        a = 255;
        break;
    default:
        // A side the combo cannot show changes nothing.
        if (twoColor) return;
        break;
    }
    // Without semiAuto both inputs are equal: side 1 gives 3 and 3, with semiAuto 3 and 2.
    b = p.semiAuto ? 2 : a;
}

bool noAlgorithmEnabled(const SystemParams& p)
{
    // The temperature alarm alone does not count: every load switches defect detection on when
    // none of the six detection switches is on, so a record confirmed that way would come back
    // from the next start with a detection the operator never chose.
    return !p.enableDefect && !p.enableSpot && !p.enableWhiteArea && !p.enableWhiteNumber &&
           !p.enableBlackArea && !p.enableSimilarity;
}

// The page is checked first, so the other conditions matter only on the field's own page. A value
// outside the enum falls through the switch and hides the field.
bool fieldShown(const SettingsField& f, SettingsPage current, const ShownState& s)
{
    if (f.page != current) return false;
    switch (f.shown) {
    case Shown::Always: return true;
    case Shown::FactoryOnly: return s.factory;
    case Shown::DetailsOff: return !s.details;
    case Shown::TwoSidedKind: return s.kindChoice == 1 || s.kindChoice == 2;
    }
    return false;
}
