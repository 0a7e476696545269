#include "settings/settingsapply.h"

#include "app/languagetable.h"
#include "app/paramorigin.h"
#include "app/stationport.h"
#include "settings/settingsfields.h"
#include "widgets/messageboxes.h"

#include <QDebug>

#include <cstring>

namespace {

QString text(int row) { return LanguageTable[row * kLanguageCount + languageIndex]; }

constexpr int kRowWiringConfirmed = 643;

void warn(const QString& message)
{
    if (!warnBox) return;
    warnBox->setText(message);
    warnBox->show();
}

bool ask(const QString& question)
{
    if (!chooseBox) return false;
    chooseBox->setText(question);
    return chooseBox->exec() == 1;
}

const CameraSetting kSentBack[] = {CameraSetting::Exposure, CameraSetting::Gain, CameraSetting::Sharpness,
                                   CameraSetting::Contrast, CameraSetting::Gamma};

// The editing copy goes back to the live record; every camera whose value was tuned gets its live
// value again, and so does the shading that the box sent to all cameras.
void discard(SystemParams& live, SystemParams& edit)
{
    const SystemParams tuned = edit;
    edit = live;
    StationPort& h = stationPort();
    const QVector<CameraTuning>& tunings = cameraTunings();
    for (int c = 0; c < h.cameraCount() && c < 8; ++c) {
        for (int i = 0; i < 5; ++i) {
            const CameraTuning& t = tunings[i];
            if (*t.field(const_cast<SystemParams&>(tuned), c) != *t.field(live, c)) h.sendCameraSetting(c, kSentBack[i]);
        }
        if (tuned.automaticShading != live.automaticShading) h.sendCameraSetting(c, CameraSetting::AutoWdr);
    }
}

struct Changes {
    bool geometry, prod, sync, templates, images, diff, speed, restartNote, snapshot, tempChart, side,
        machineKind, offset, trigger;
};

Changes changesOf(const SystemParams& a, const SystemParams& b)
{
    Changes c;
    c.geometry = a.motionCorrection != b.motionCorrection || a.angleRange != b.angleRange;
    c.prod = a.enableDetectionProd != b.enableDetectionProd;
    c.sync = a.twoSameParameters != b.twoSameParameters;
    c.templates = a.templateCount != b.templateCount;
    c.images = a.ngRecordCount != b.ngRecordCount || a.okRecordCount != b.okRecordCount;
    c.diff = a.amplify != b.amplify;
    c.speed = a.speed != b.speed;
    c.restartNote = a.ioPort != b.ioPort || a.colourCamera != b.colourCamera || a.grayChannel != b.grayChannel ||
                    a.noLensOptimization != b.noLensOptimization;
    c.snapshot = a.manualTriggerButtons != b.manualTriggerButtons;
    c.tempChart = a.temperatureButton != b.temperatureButton;
    c.side = a.sideMode != b.sideMode;
    // The kind in force follows the IO page's choice at this Confirm.
    c.machineKind = a.machineKind != b.pendingMachineKind;
    c.offset = a.searchOffset != b.searchOffset;
    c.trigger = a.externalTrigger != b.externalTrigger;
    return c;
}

void followUps(const SystemParams& live, const Changes& c)
{
    StationPort& h = stationPort();
    const int cameras = qBound(0, h.cameraCount(), 8);
    const int passes = qBound(0, passCount, 8);
    if (c.trigger)
        for (int k = 0; k < cameras; ++k) h.sendCameraSetting(k, CameraSetting::TriggerOff);
    if (c.speed) h.restartCameras();
    if (c.offset || c.side || c.geometry)
        for (int k = 0; k < cameras; ++k)
            for (int p = 0; p < passes; ++p)
                if (live.passEnable[p]) {
                    h.relearnPass(k, p, PassStep::ShapeModel);
                    h.relearnPass(k, p, PassStep::Reference);
                }
    if (c.prod || c.sync || c.side) {
        const bool copy = live.twoSameParameters &&
                          ((live.machineKind == MachineStandard && live.enableDetectionProd) ||
                           live.machineKind == MachineTwoColor || live.machineKind == MachineTurntable);
        for (int k = 0; k < cameras; ++k) {
            if (copy) h.storeRoiSet(k);
            for (int p = 0; p < passes; ++p) {
                if (!live.passEnable[p]) continue;
                if (!c.geometry && !c.offset) h.relearnPass(k, p, PassStep::ShapeModel);
                h.relearnPass(k, p, PassStep::Templates);
            }
        }
    } else if (c.diff) {
        for (int k = 0; k < cameras; ++k)
            for (int p = 0; p < passes; ++p)
                if (live.passEnable[p]) h.relearnPass(k, p, PassStep::Templates);
    }
}

// One note after the other, each until the operator confirms it: a note shown over an earlier one
// in the same box would replace it unread.
void note(const QString& message)
{
    if (!warnBox) return;
    warnBox->setText(message);
    warnBox->exec();
}

void notes(const Changes& c)
{
    StationPort& h = stationPort();
    if (c.templates || c.images) note(text(276));
    if (c.restartNote) note(text(309));
    // Pass count and statistics tabs follow the machine kind only after a restart.
    if (c.machineKind) note(text(277));
    if (c.snapshot || c.prod) h.setLogoButtons(0);
    if (c.tempChart || c.prod) h.setLogoButtons(0);
}

}  // namespace

QString saveFailedText() { return text(632); }

bool confirmWiring(const SystemParams& live)
{
    if (notThisMachines(QStringLiteral("PARAM.db")).isEmpty()) return false;
    if (!confirmSystemParams(live)) {
        qWarning() << "settings: the IO settings could not be confirmed; the IO board stays undriven";
        note(saveFailedText());
        return false;
    }
    stationPort().insertRecord(text(kRowWiringConfirmed));
    // This run keeps the board undriven and the clamp held: the next start drives it.
    note(text(277));
    return true;
}

ApplyOutcome applySettings(SystemParams& live, SystemParams& edit, bool saveAllAsTestImages)
{
    if (noAlgorithmEnabled(edit)) {
        warn(text(232));
        return ApplyOutcome::Refused;
    }
    if (std::memcmp(&live, &edit, sizeof live) == 0) return ApplyOutcome::Unchanged;
    if (!ask(text(234))) {
        discard(live, edit);
        return ApplyOutcome::Discarded;
    }
    const Changes changes = changesOf(live, edit);
    const QString record = changeText(live, edit);
    StationPort& h = stationPort();
    SystemParams next = edit;
    int leftSide = -1;
    applyMachineKind(next, &leftSide);
    // Saved before anything is made live: a refused save leaves the station as it was.
    if (!saveSystemParams(next)) {
        qWarning() << "settings: the system parameters could not be saved; the live record is kept";
        warn(saveFailedText());
        return ApplyOutcome::SaveFailed;
    }
    // PARAM.db kept the settings: a notice that it could not keep an earlier change goes.
    stationPort().storeFault(QStringLiteral("PARAM.db"), QString());
    edit = next;
    if (leftSide >= 0) h.chooseSide(leftSide);
    h.setSaveAllAsTestImages(saveAllAsTestImages);
    for (int c = 0; c < h.cameraCount() && c < 8; ++c) h.setFrameChangeTrigger(c, next.frameChangeTrigger != 0);
    h.insertRecord(record.isEmpty() ? text(235) : record);
    const SystemParams before = live;
    live = edit;
    h.liveSettingsChanged(before);
    followUps(live, changes);
    notes(changes);
    return ApplyOutcome::Applied;
}
