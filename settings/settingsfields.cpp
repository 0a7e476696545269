#include "settings/settingsfields.h"

#include "app/languagetable.h"

#include <cstring>

namespace {

QString text(int row) { return LanguageTable[row * kLanguageCount + languageIndex]; }

#define FIELD(member) [](SystemParams& p) -> int* { return reinterpret_cast<int*>(&p.member); }
#define CAMERA(member) [](SystemParams& p, int c) -> int* { return &p.member[c]; }

using K = ControlKind;
using P = SettingsPage;
using S = Shown;
using W = Wording;

// Rows of the combo items.
const QVector<int> kSpareInput{455, 404, 405, 406};
const QVector<int> kSpareOutput{455, 407, 408, 409};
const QVector<int> kBreakClose{204, 211};
const QVector<int> kMachineKinds{384, 385, 386};
const QVector<int> kSides{376, 377, 383};
const QStringList kComPorts{"  COM1", "  COM2", "  COM3", "  COM4", "  COM5", "  COM6", "  COM7", "  COM8"};

QVector<SettingsField> buildFields()
{
    // page, kind, caption, field, min, max, divisor, unit, items, literal items, shown, wording,
    // wording caption, change order, key
    return {
        {P::System, K::Edit, 161, FIELD(trigInDelay[0]), 0, 10000, 10, 540, {}, {}, S::Always, W::Delay, 263, 1, "prodDelay"},
        {P::System, K::Edit, 162, FIELD(trigInDelay[1]), 0, 10000, 10, 540, {}, {}, S::Always, W::Delay, 264, 2, "moldDelay"},
        {P::System, K::Edit, 167, FIELD(redetectTimes), 0, 10, 1, -1, {}, {}, S::Always, W::Recheck, 264, 3, "moldRecheckCount"},
        {P::System, K::Edit, 22, FIELD(filterSize), 1, 10, 1, -1, {}, {}, S::DetailsOff, W::Value, -1, 4, "filterSize"},
        {P::System, K::Edit, 24, FIELD(maxArea), 0, 1000, 1, -1, {}, {}, S::DetailsOff, W::Value, -1, 5, "alarmArea"},
        {P::System, K::Check, 174, FIELD(semiAuto), 0, 1, 1, -1, {}, {}, S::Always, W::OnOff, -1, 6, "semiAuto"},
        {P::System, K::Check, 400, FIELD(templateAutoUpdate), 0, 1, 1, -1, {}, {}, S::Always, W::OnOff, -1, 10, "templateAutoUpdate"},
        {P::System, K::Check, 175, FIELD(enableDetectionProd), 0, 1, 1, -1, {}, {}, S::Always, W::OnOff, -1, 7, "prodDetectEnabled"},
        {P::System, K::Check, 177, FIELD(twoSameParameters), 0, 1, 1, -1, {}, {}, S::Always, W::OnOff, 177, 9, "syncPassParams"},
        {P::System, K::Check, 176, FIELD(motionCorrection), -1, 0, 1, -1, {}, {}, S::Always, W::OnAtZero, -1, 8, "motionCorrection"},
        {P::System, K::Check, 170, FIELD(isPswUsed), 0, 1, 1, -1, {}, {}, S::Always, W::OnOff, -1, 61, "isPswUsed"},
        {P::Camera, K::Edit, 244, FIELD(speed), 0, 32, 1, -1, {}, {}, S::FactoryOnly, W::Value, -1, 12, "frameSpeed"},
        {P::Camera, K::Check, 270, FIELD(colourCamera), 0, 1, 1, -1, {}, {}, S::FactoryOnly, W::OnOff, -1, 13, "colorCamera"},
        {P::Camera, K::Check, 271, FIELD(grayChannel), 0, 1, 1, -1, {}, {}, S::FactoryOnly, W::OnOff, -1, 14, "grayChannel"},
        {P::Camera, K::Check, 519, FIELD(externalTrigger), 0, 1, 1, -1, {}, {}, S::FactoryOnly, W::OnOff, -1, 18, "externalTrigger"},
        {P::Camera, K::Check, 388, FIELD(automaticShading), 0, 1, 1, -1, {}, {}, S::FactoryOnly, W::OnOff, -1, 16, "autoShading"},
        {P::Camera, K::Check, 337, FIELD(noLensOptimization), 0, 1, 1, -1, {}, {}, S::FactoryOnly, W::OnOff, -1, 17, "noLensOptimize"},
        {P::Camera, K::Check, 196, FIELD(enableDefect), 0, 1, 1, -1, {}, {}, S::FactoryOnly, W::OnOff, -1, 19, "enableDefectAlgo"},
        {P::Camera, K::Check, 197, FIELD(enableSpot), 0, 1, 1, -1, {}, {}, S::FactoryOnly, W::OnOff, -1, 20, "enableSpotAlgo"},
        {P::Camera, K::Check, 198, FIELD(enableIgnoreArea), 0, 1, 1, -1, {}, {}, S::FactoryOnly, W::OnOff, -1, 21, "enableIgnoreArea"},
        {P::Camera, K::Check, 199, FIELD(enableManualLocate), 0, 1, 1, -1, {}, {}, S::FactoryOnly, W::OnOff, -1, 22, "enableManualLocate"},
        {P::Camera, K::Check, 391, FIELD(enableWhiteArea), 0, 1, 1, -1, {}, {}, S::FactoryOnly, W::OnOff, -1, 26, "enableWhiteArea"},
        {P::Camera, K::Check, 390, FIELD(enableBlackArea), 0, 1, 1, -1, {}, {}, S::FactoryOnly, W::OnOff, -1, 25, "enableBlackArea"},
        {P::Camera, K::Check, 520, FIELD(enableWhiteNumber), 0, 1, 1, -1, {}, {}, S::FactoryOnly, W::OnOff, -1, 27, "enableWhiteCount"},
        {P::Camera, K::Check, 570, FIELD(temperatureAlarm), 0, 1, 1, -1, {}, {}, S::FactoryOnly, W::OnOff, -1, 29, "tempAlarm"},
        {P::Camera, K::Check, 397, FIELD(enableSimilarity), 0, 1, 1, -1, {}, {}, S::FactoryOnly, W::OnOff, -1, 28, "enableSimilarity"},
        {P::Camera, K::Check, 582, FIELD(matchBrightness), 0, 1, 1, -1, {}, {}, S::FactoryOnly, W::OnOff, -1, 15, "matchBrightness"},
        {P::Camera, K::Check, 583, FIELD(angleCorrection), 0, 1, 1, -1, {}, {}, S::FactoryOnly, W::OnOff, -1, 23, "angleCorrection"},
        {P::Camera, K::Check, 200, FIELD(displayAllParameters), 0, 1, 1, -1, {}, {}, S::FactoryOnly, W::OnOff, -1, 24, "showAlgoDetails"},
        {P::IO, K::Combo, 269, FIELD(ioPort), 0, 7, 1, -1, {}, kComPorts, S::FactoryOnly, W::Value, -1, 30, "ioPort"},
        {P::IO, K::Edit, 336, FIELD(inCheckSeconds), 0, 10000, 1, 540, {}, {}, S::Always, W::Value, -1, 31, "inputTimeout"},
        {P::IO, K::Edit, 166, FIELD(preCut), 0, 100, 10, 540, {}, {}, S::Always, W::Value, -1, 32, "preCutTime"},
        {P::IO, K::Edit, 168, FIELD(ejectorPulse), 0, 1000, 10, 540, {}, {}, S::Always, W::Value, -1, 33, "ejectorPulse"},
        {P::IO, K::Edit, 169, FIELD(clampPulse), 0, 1000, 10, 540, {}, {}, S::Always, W::Value, -1, 34, "clampPulse"},
        {P::IO, K::Edit, 524, FIELD(inputCheckInterval), 0, 100, 10, 540, {}, {}, S::Always, W::None, -1, -1, "debounceTime"},
        {P::IO, K::Combo, 203, FIELD(input4Function), 0, 3, 1, -1, kSpareInput, {}, S::Always, W::Value, -1, 35, "input4Function"},
        {P::IO, K::Combo, 334, FIELD(output4Function), 0, 3, 1, -1, kSpareOutput, {}, S::Always, W::Value, -1, 36, "output4Function"},
        {P::IO, K::Combo, 273, FIELD(outputInitialState[0]), 0, 1, 1, -1, kBreakClose, {}, S::FactoryOnly, W::Value, -1, 37, "outInitState0"},
        {P::IO, K::Combo, 274, FIELD(outputInitialState[1]), 0, 1, 1, -1, kBreakClose, {}, S::FactoryOnly, W::Value, -1, 38, "outInitState1"},
        {P::IO, K::Combo, 275, FIELD(outputInitialState[2]), 0, 1, 1, -1, kBreakClose, {}, S::FactoryOnly, W::Value, -1, 39, "outInitState2"},
        {P::IO, K::Combo, 281, FIELD(outputInitialState[3]), 0, 1, 1, -1, kBreakClose, {}, S::FactoryOnly, W::Value, -1, 40, "outInitState3"},
        {P::IO, K::Check, 178, FIELD(cutEjectorWhenClamping), 0, 1, 1, -1, {}, {}, S::Always, W::OnOff, -1, 42, "cutEjectorOnClamp"},
        {P::IO, K::Check, 179, FIELD(stopClampOnStop), 0, 1, 1, -1, {}, {}, S::Always, W::Clamp, -1, 43, "clampOffWhenStopped"},
        {P::IO, K::Check, 192, FIELD(noEjectorControl), 0, 1, 1, -1, {}, {}, S::Always, W::OnOff, -1, 44, "prodNoEjectorControl"},
        {P::IO, K::Check, 190, FIELD(ejectorPulseOnNg), 0, 1, 1, -1, {}, {}, S::Always, W::OnOff, -1, 45, "prodNgEjectorPulse"},
        {P::IO, K::Check, 193, FIELD(cutClampAfterOk), 0, 1, 1, -1, {}, {}, S::Always, W::OnOff, -1, 46, "moldOkTimedClampCut"},
        {P::IO, K::Check, 513, FIELD(ejectorPulseOnOk), 0, 1, 1, -1, {}, {}, S::Always, W::None, -1, -1, "prodOkTimedEjectorCut"},
        {P::IO, K::Check, 195, FIELD(safetyDoorLiftsAlarm), 0, 1, 1, -1, {}, {}, S::Always, W::OnOff, -1, 47, "doorClearsAlarm"},
        {P::IO, K::Check, 265, FIELD(safetyDoorTrigger), 0, 1, 1, -1, {}, {}, S::Always, W::OnOff, -1, 48, "doorTriggersDetect"},
        {P::IO, K::Check, 202, FIELD(okNgOutputPulses), 0, 1, 1, -1, {}, {}, S::Always, W::OnOff, -1, 49, "okNgPulses"},
        {P::IO, K::Check, 515, FIELD(prodAlarmCutsEjector), 0, 1, 1, -1, {}, {}, S::Always, W::None, -1, -1, "prodAlarmCutsEjector"},
        {P::IO, K::Check, 562, FIELD(moldAlarmCutsClamp), 0, 1, 1, -1, {}, {}, S::Always, W::None, -1, -1, "moldAlarmCutsClamp"},
        {P::IO, K::Combo, -1, FIELD(pendingMachineKind), 0, 2, 1, -1, kMachineKinds, {}, S::Always, W::None, -1, -1, "machineKindChoice"},
        // The side's change names the two-sided machine's mould choice by its "All molds" item.
        {P::IO, K::Combo, -1, FIELD(sideMode), 0, 2, 1, -1, kSides, {}, S::TwoSidedKind, W::Value, 383, 41, "sideMode"},
        {P::Advanced, K::Edit, 213, FIELD(searchOffset), 1, 8000, 1, -1, {}, {}, S::Always, W::Value, -1, 55, "maxOffset"},
        {P::Advanced, K::Edit, 185, FIELD(templateCount), 1, 100, 1, -1, {}, {}, S::Always, W::Value, -1, 50, "templateCount"},
        {P::Advanced, K::Edit, 186, FIELD(ngRecordCount), 0, 500, 1, -1, {}, {}, S::Always, W::Value, -1, 51, "ngImageCount"},
        {P::Advanced, K::Edit, 187, FIELD(okRecordCount), 0, 500, 1, -1, {}, {}, S::Always, W::Value, -1, 52, "okImageCount"},
        {P::Advanced, K::Edit, 243, FIELD(screenOffSeconds), 30, 9999, 1, 540, {}, {}, S::Always, W::Value, -1, 56, "screenOffSeconds"},
        {P::Advanced, K::Edit, 188, FIELD(amplify), 0, 4, 1, -1, {}, {}, S::Always, W::Value, -1, 53, "diffFactor"},
        {P::Advanced, K::Edit, 189, FIELD(logoutSeconds), 0, 1000, 1, 540, {}, {}, S::Always, W::Value, -1, 54, "autoLogoutSeconds"},
        {P::Advanced, K::Edit, 181, FIELD(minSpot), 1, 20, 1, -1, {}, {}, S::Always, W::Value, -1, 57, "minSpot"},
        {P::Advanced, K::Edit, 403, FIELD(angleRange), 0, 180, 1, -1, {}, {}, S::Always, W::Value, -1, 58, "rotateAngle"},
        {P::Advanced, K::Check, 254, FIELD(showFactoryParams), 0, 1, 1, -1, {}, {}, S::Always, W::None, -1, -1, "showFactoryParams"},
        {P::Advanced, K::Check, 272, FIELD(manualTriggerButtons), 0, 1, 1, -1, {}, {}, S::Always, W::None, -1, -1, "showSnapshotButton"},
        {P::Advanced, K::Check, 579, FIELD(temperatureButton), 0, 1, 1, -1, {}, {}, S::Always, W::None, -1, -1, "showTempChart"},
        {P::Advanced, K::Check, 194, FIELD(noDetectPassword), 0, 1, 1, -1, {}, {}, S::Always, W::OnOff, -1, 59, "pswNoDetect"},
        {P::Advanced, K::Check, 341, FIELD(addTemplatePassword), 0, 1, 1, -1, {}, {}, S::Always, W::OnOff, -1, 60, "pswAddTemplate"},
        {P::Advanced, K::Check, 556, FIELD(stopNeedsPassword), 0, 1, 1, -1, {}, {}, S::Always, W::None, -1, -1, "pswStopDetect"},
        {P::Advanced, K::Check, 554, FIELD(statisticsEnabled), 0, 1, 1, -1, {}, {}, S::Always, W::None, -1, -1, "enableStatistics"},
        {P::Advanced, K::Check, 457, FIELD(templateAsNgImage), 0, 1, 1, -1, {}, {}, S::Always, W::None, -1, -1, "templateAsNgImage"},
        {P::Advanced, K::Check, 470, FIELD(showLiveResult), 0, 1, 1, -1, {}, {}, S::Always, W::None, -1, -1, "showRoiLive"},
        {P::Advanced, K::Check, 558, FIELD(enableLog), 0, 1, 1, -1, {}, {}, S::Always, W::None, -1, -1, "enableLog"},
    };
}

QVector<CameraTuning> buildTunings()
{
    return {
        {CAMERA(exposeTime), 164, 1, 100, 237, "exposure"},
        {CAMERA(adjustPlus), 165, 0, 64, 238, "gain"},
        {CAMERA(sharp), 241, 0, 100, 246, "sharpness"},
        {CAMERA(contrast), 242, 0, 200, 247, "contrast"},
        {CAMERA(gamma), 364, 0, 250, 365, "gamma"},
        {CAMERA(distance), 575, 0, 300, 576, "distance"},
        {CAMERA(temperature), 581, 0, 2, 577, "temperatureRange"},
    };
}

int get(const SettingsField& f, const SystemParams& p)
{
    return *f.field(const_cast<SystemParams&>(p));
}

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
    case Wording::None: break;
    }
    return QString();
}

}  // namespace

const QVector<SettingsField>& settingsFields()
{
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
    QVector<QString> byOrder(63);
    for (const SettingsField& f : settingsFields()) {
        if (f.changeOrder < 0) continue;
        const int before = get(f, live);
        const int after = get(f, edit);
        if (before != after) byOrder[f.changeOrder] = fragment(f, before, after);
    }
    QString cameras;
    for (int c = 0; c < 8; ++c)  // all eight slots, whatever the cameras in use
        for (const CameraTuning& t : cameraTunings()) {
            const int before = *t.field(const_cast<SystemParams&>(live), c);
            const int after = *t.field(const_cast<SystemParams&>(edit), c);
            if (before != after) cameras += text(t.changeRow).arg(c + 1).arg(before).arg(after);
        }
    byOrder[11] = cameras;
    if (std::strncmp(live.password, edit.password, sizeof live.password) != 0) byOrder[62] = text(249);

    QString body;
    for (const QString& part : byOrder) body += part;
    return body.isEmpty() ? QString() : text(235) + body;
}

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
    switch (p.sideMode) {
    case 0:
        p.passEnable[1] = 1;
        p.passEnable[2] = 0;
        p.passEnable[3] = 0;
        p.passEnable[0] = prod;
        if (leftSide) *leftSide = 1;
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
    b = p.semiAuto ? 2 : a;
}

bool noAlgorithmEnabled(const SystemParams& p)
{
    return !p.enableDefect && !p.enableSpot && !p.enableWhiteArea && !p.enableWhiteNumber &&
           !p.enableBlackArea && !p.enableSimilarity && !p.temperatureAlarm;
}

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
