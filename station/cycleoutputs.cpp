// The outputs the run cycle switches, its clamp holds and the NG output marks.
#include "station/cycleoutputs.h"

#include <QDebug>
#include <QStringList>

// The setters only prepare bits; this sends them. The clamp is forced on last, so an earlier
// set(Clamp, false) in the same moment cannot get past a hold. Nothing here turns it off again:
// after a hold ends, the bit stays on until some later moment clears it.
void CycleOutputs::send(bool blockClamp, int watchInputs)
{
    if (held() || blockClamp) set(Clamp, true);
    host_.watchClampInputs(watchInputs);
    host_.applyOutputs();
}

// ---- Holds ----------------------------------------------------------------------------------

void CycleOutputs::hold(const QString& reason)
{
    // An empty hold_ means no hold, so a blank reason gets a text; otherwise the hold would not
    // exist. A second call replaces the first reason, and a single release ends both.
    hold_ = reason.isEmpty() ? QStringLiteral("held") : reason;
    logHold();
}

bool CycleOutputs::release()
{
    // Lifts this hold alone. A lost camera or the Mold hold can keep held() true, and logHold then
    // logs what remains instead of a lift.
    if (hold_.isEmpty()) return false;
    hold_.clear();
    logHold();
    return true;
}

void CycleOutputs::requireMoldPass(const QString& reason)
{
    moldHold_ = reason.isEmpty() ? QStringLiteral("waiting for a clean Mold pass") : reason;
    logHold();
}

bool CycleOutputs::moldPassSeen()
{
    if (moldHold_.isEmpty()) return false;
    moldHold_.clear();
    logHold();
    return true;
}

bool CycleOutputs::lose(int camera)
{
    // Camera c is bit c: losing cameras 0 and 2 makes lost_ 1 + 4 = 5. A repeated or out-of-range
    // camera returns false, so true marks a real change.
    if (camera < 0 || camera >= 8 || (lost_ & (1 << camera))) return false;
    lost_ |= 1 << camera;
    return true;
}

bool CycleOutputs::find(int camera)
{
    if (camera < 0 || camera >= 8 || !(lost_ & (1 << camera))) return false;
    lost_ &= ~(1 << camera);
    return true;
}

QString CycleOutputs::reason() const
{
    QStringList why;
    if (!hold_.isEmpty()) why << hold_;
    // The text counts cameras from 1: lost_ = 5 reads "camera 1 lost; camera 3 lost".
    for (int c = 0; c < 8; ++c)
        if (lost_ & (1 << c)) why << QStringLiteral("camera %1 lost").arg(c + 1);
    if (!moldHold_.isEmpty()) why << moldHold_;
    return why.join(QStringLiteral("; "));
}

void CycleOutputs::logHold() const
{
    if (held()) qWarning().noquote() << "clamp held:" << reason();
    else qInfo() << "clamp hold lifted";
}

// ---- The cycle's moments --------------------------------------------------------------------

bool CycleOutputs::cycleStart(bool prodCameras)
{
    const SystemParams& p = params_;
    if (p.okNgOutputPulses) return false;
    if (!p.preCut && !p.noClampBlockAtStart) set(Clamp, true);
    if (!prodCameras) return true;
    // Either the ejector is blocked until prodOk frees it, or it starts free and the NG outputs 4
    // to 7 of the previous part are lowered.
    if (!p.ejectorPulseOnNg && !p.ejectorFreeAtStart) {
        if (!p.noEjectorControl) set(Ejector, true);
    } else {
        set(Ejector, false);
        for (int o = FirstNgOutput; o < 8; ++o) set(o, false);
    }
    return true;
}

bool CycleOutputs::secondSideStart()
{
    if (params_.okNgOutputPulses) return false;
    if (params_.preCut == 0) set(Clamp, true);
    return true;
}

bool CycleOutputs::blockClampAhead()
{
    if (params_.okNgOutputPulses) return false;
    set(Clamp, true);
    return true;
}

// On side 0 every NG may block the ejector, but the alarm waits for the last re-check: with
// rechecksLeft 1 it stays off, with 0 it goes on. Other sides than 0 and 1 only ever raise the
// alarm, also at 0.
void CycleOutputs::cameraNg(int side, int rechecksLeft)
{
    const SystemParams& p = params_;
    if (p.okNgOutputPulses) return;
    if (side == 0) {
        if (!p.ejectorPulseOnNg && !p.noEjectorControl) {
            set(Ejector, true);
            if (!p.preCut && !p.noClampBlockAtStart) set(Clamp, true);
        }
        if (!p.ejectorPulseOnNg && rechecksLeft == 0) set(Alarm, true);
    } else if (side == 1) {
        // With the pre-cut the clamp waits for the last re-check's verdict.
        if (!(p.preCut && rechecksLeft != 0)) {
            set(Clamp, true);
            if (rechecksLeft == 0) set(Alarm, true);
        }
    } else if (rechecksLeft == 0) {
        set(Alarm, true);
    }
}

void CycleOutputs::resultSignals(bool ng)
{
    set(Clamp, ng);
    set(Ejector, !ng);
    set(Alarm, ng);
}

void CycleOutputs::prodOk()
{
    // With ejectorPulseOnNg the cycle start already left the ejector free, so an OK has no block
    // to lift.
    if (!params_.noEjectorControl && !params_.ejectorPulseOnNg) set(Ejector, false);
}

void CycleOutputs::alarmStopLeftOnProd()
{
    set(Alarm, false);
    set(Ejector, false);
}

void CycleOutputs::sortNgPart()
{
    // Marks 0b0101 raise outputs 4 and 6. The marks themselves stay until clearNgMarks.
    for (int o = 0; o < 4; ++o)
        if (ngMarks_ & (1 << o)) set(FirstNgOutput + o, true);
    if (!params_.noEjectorControl) set(Ejector, true);
}

bool CycleOutputs::ejectorWaitsForProd()
{
    const SystemParams& p = params_;
    // The last two conditions are those under which prodOk leaves the ejector alone, so a block
    // set here would not be lifted by the next Prod OK.
    if (!p.passEnable[0] || !p.cutEjectorWhenClamping || p.noEjectorControl || p.ejectorPulseOnNg) return false;
    set(Ejector, true);
    return true;
}

void CycleOutputs::alarmStopBlocks(int side)
{
    set(Clamp, true);
    set(Alarm, true);
    // Every block the stop had: a Prod pass's NG holds the ejector too (the cycle start raised it
    // and only a clean Prod pass lets it go), and the part may still be on it.
    if (side == 0 && !params_.noEjectorControl) set(Ejector, true);
}

void CycleOutputs::manualInAlarmStop(int pass)
{
    const SystemParams& p = params_;
    if (p.okNgOutputPulses) return;
    set(Clamp, true);
    if (pass == 0 && !p.noEjectorControl && !p.ejectorPulseOnNg) set(Ejector, true);
}

void CycleOutputs::operatorRecheck(int side)
{
    const SystemParams& p = params_;
    if (side == 1 && !p.noClampBlockAtStart) set(Clamp, true);
    if (side == 0 && !(p.noEjectorControl || p.ejectorPulseOnNg || p.ejectorFreeAtStart)) set(Ejector, true);
}

void CycleOutputs::noPictures()
{
    set(Clamp, true);
    set(Alarm, true);
}

void CycleOutputs::startDetecting()
{
    // Clearing has to come first, or it would wipe the ejector block set next.
    host_.clearOutputs();
    if (params_.cutEjectorWhenClamping) set(Ejector, true);
}

void CycleOutputs::stopDetecting()
{
    host_.clearOutputs();
    // Only the value 1 blocks the clamp after a stop; whatever is chosen here, send still blocks
    // it while a hold is set.
    if (params_.stopClampOnStop == 1) set(Clamp, true);
}

void CycleOutputs::backFromAreaPage()
{
    const SystemParams& p = params_;
    if (p.okNgOutputPulses) return;
    set(Clamp, false);
    if (p.cutEjectorWhenClamping && p.passEnable[0] && !p.noEjectorControl && !p.ejectorPulseOnNg &&
        p.machineKind == MachineStandard)
        set(Ejector, true);
}

void CycleOutputs::ngPulseEnded()
{
    // Lowers all four NG outputs, not just the marked ones, so marks changed since sortNgPart
    // cannot leave one on.
    if (!params_.noEjectorControl) set(Ejector, false);
    for (int o = FirstNgOutput; o < 8; ++o) set(o, false);
}

bool CycleOutputs::clampPulseEnded(bool stopped)
{
    // A pulse's end means opposite things. In the result signal mode the signals drop; otherwise
    // the clamp was free during the pulse and is blocked again now. After a stop the bits stay as
    // the stop left them, and false says there is nothing to send.
    if (params_.okNgOutputPulses) {
        set(Clamp, false);
        set(Ejector, false);
        set(Alarm, false);
        return true;
    }
    if (stopped) return false;
    set(Clamp, true);
    return true;
}

bool CycleOutputs::ejectorPulseEnded(bool stopped)
{
    if (params_.okNgOutputPulses) {
        set(Clamp, false);
        set(Ejector, false);
        return true;
    }
    if (stopped) return false;
    set(Ejector, true);
    return true;
}

void CycleOutputs::alarmResetEnded(bool inAlarmStop)
{
    // A reset running out during the NG alarm stop must not switch off the alarm that
    // alarmStopBlocks raised.
    if (!inAlarmStop) set(Alarm, false);
}

void CycleOutputs::resultLamps(bool ok)
{
    host_.setLamp(6, ok);
    host_.setLamp(7, !ok);
}

void CycleOutputs::idleLamps()
{
    host_.setLamp(6, true);
    host_.setLamp(7, true);
}

void CycleOutputs::clearNgMarks() { ngMarks_ = 0; }

// Marks add up over calls: 0b0001, then 0b0100, gives 0b0101. The mask drops bits that have no NG
// output behind them.
void CycleOutputs::markNgOutputs(int outputs) { ngMarks_ |= outputs & 0xF; }
