// Saving the ROI page's edits: the record texts, the set copies and SlotSaveData.
#include "view/roisave.h"

#include "app/languagetable.h"
#include "app/systemparams.h"
#include "inspection/cammersingleton.h"
#include "inspection/detectionengine.h"
#include "view/cammerwidget.h"
#include "view/drawroiwidget_p.h"
#include "view/drawroiwidget.h"
#include "app/stationport.h"
#include "view/roipanel.h"
#include "view/viewglobals.h"
#include "widgets/kitlook.h"
#include "widgets/messageboxes.h"

#include <QDebug>

#include <cstring>
#include <memory>

namespace {

// Names the store in the fault reports; a failure and the later success must pass the same name to
// concern the same store.
const QString kParamFile = QStringLiteral("PARAM.db");

const QString& row(int r) { return kitText(r); }

// A kind that is neither rectangle nor ring counts as a polygon, as it does in shapeMoved and
// firstEmptyPolygon.
QString shapeName(int kind) { return row(kind == ShapeRect ? 74 : kind == ShapeRing ? 75 : 76); }

// A function without a case here gives an empty name, and the record text then simply carries
// none.
QString functionName(int f)
{
    switch (f) {
    case FuncDefect: return row(25);
    case FuncSpot: return row(15);
    case FuncIgnore: return row(17);
    case FuncPosition: return row(21);
    case FuncAngleCorrection: return row(583);
    default: return QString();
    }
}

bool isPositioning(int f) { return f == FuncPosition || f == FuncAngleCorrection; }

// The spot function's parameter A: the low byte is the minimum grey, the next one the maximum.
int spotMin(int a) { return a & 0xFF; }
// With A = 12800, which is 50 << 8, this gives 50 and spotMin gives 0.
int spotMax(int a) { return (a >> 8) & 0xFF; }

// An empty result doubles as the sign for "unchanged": changedValuesText derives its flag from it.
QString clause(int r, int from, int to) { return from == to ? QString() : row(r).arg(from).arg(to); }

// Describes an ROI that the old set did not have, so the values are listed as they are, not as
// from and to.
QString addedFunctionText(const CammerSingleton& s, int p, int i)
{
    const int a = s.paramA[p][i], b = s.paramB[p][i], c = s.paramC[p][i];
    switch (s.function[p][i]) {
    case FuncDefect: return row(78).arg(b).arg(a).arg(c);
    case FuncSpot: return row(77).arg(spotMin(a)).arg(spotMax(a)).arg(b).arg(c);
    case FuncIgnore: return row(17);
    // Search speed, accuracy, least match: the panel edits A as the least match.
    case FuncPosition: return row(79).arg(b).arg(c).arg(a);
    case FuncAngleCorrection: return row(583);
    default: return QString();
    }
}

// Compares the geometry of the new set's shape kind, in display coordinates. A change of kind is
// not looked for here; roiSetsDiffer tests that itself before it calls.
bool shapeMoved(const CammerSingleton& o, const CammerSingleton& n, int p, int i)
{
    switch (n.shapeKind[p][i]) {
    case ShapeRect: return o.rects[p][i].displayRect != n.rects[p][i].displayRect;
    case ShapeRing: {
        const RoiCircle &a = o.rings[p][i], &b = n.rings[p][i];
        return a.centerX != b.centerX || a.centerY != b.centerY || a.radius != b.radius || a.innerRadius != b.innerRadius;
    }
    default: {
        const RoiPolygon &a = o.polygons[p][i], &b = n.polygons[p][i];
        const int count = qBound(0, b.pointCount, kMaxPolygonPoints);
        // Differing counts answer first, so the memcmp runs over equally many points. Points
        // beyond the count are left over from earlier shapes or unset and must not count as a
        // move.
        return a.pointCount != b.pointCount ||
               std::memcmp(a.displayPoints, b.displayPoints, sizeof(QPoint) * std::size_t(count)) != 0;
    }
    }
}

// Row 99's %4: the value clauses of the new function, and whether any of them is non-empty.
QString changedValuesText(const CammerSingleton& o, const CammerSingleton& n, int p, int i, bool* valueChanged)
{
    // The new function decides how both sets' A, B and C are read, so after a change of function
    // the old numbers appear under the new function's captions.
    const int oa = o.paramA[p][i], ob = o.paramB[p][i], oc = o.paramC[p][i];
    const int na = n.paramA[p][i], nb = n.paramB[p][i], nc = n.paramC[p][i];
    QString c1, c2, c3, c4, text;
    switch (n.function[p][i]) {
    case FuncDefect:
        c1 = clause(94, ob, nb), c2 = clause(95, oc, nc), c3 = clause(96, oa, na);
        // The clauses go in with one multi-argument arg(), which leaves place markers inside an
        // inserted text alone; chained calls would scan the inserted text again.
        text = row(97).arg(c1, c2, c3);
        break;
    case FuncSpot:
        c1 = clause(85, spotMin(oa), spotMin(na)), c2 = clause(86, spotMax(oa), spotMax(na));
        c3 = clause(87, ob, nb), c4 = clause(88, oc, nc);
        text = row(89).arg(c1, c2, c3, c4);
        break;
    case FuncPosition:
        c1 = clause(90, ob, nb), c2 = clause(91, oc, nc), c3 = clause(92, oa, na);
        text = row(93).arg(c1, c2, c3);
        break;
    default:
        text = functionName(n.function[p][i]);
        break;
    }
    *valueChanged = !(c1.isEmpty() && c2.isEmpty() && c3.isEmpty() && c4.isEmpty());
    return text;
}

// Two-colour and turntable machines have four captions, rows 372 to 375; other machines have two,
// rows 263 and 264. Pass 2 thus reads row 374 on the first kind and is held to row 264 on the
// second.
QString passCaption(int p, int machineKind)
{
    const bool twoSided = machineKind == MachineTwoColor || machineKind == MachineTurntable;
    return twoSided ? row(372 + qBound(0, p, 3)) : row(263 + qBound(0, p, 1));
}

} // namespace

bool roiSetsDiffer(const CammerSingleton& a, const CammerSingleton& b)
{
    // Field by field over the ROIs in use: selection marks, padding and the slots beyond a pass's
    // count are no edit.
    if (std::memcmp(a.roiCount, b.roiCount, sizeof a.roiCount) != 0 ||
        std::memcmp(a.ngOutput, b.ngOutput, sizeof a.ngOutput) != 0 ||
        std::memcmp(a.detectValues, b.detectValues, sizeof a.detectValues) != 0)
        return true;
    // The counts are known to be equal by now, so the bound taken from a holds for b too.
    for (int p = 0; p < kPasses; ++p)
        for (int i = 0; i < qBound(0, a.roiCount[p], kRoisPerPass); ++i) {
            if (a.paramA[p][i] != b.paramA[p][i] || a.paramB[p][i] != b.paramB[p][i] ||
                a.paramC[p][i] != b.paramC[p][i] || a.function[p][i] != b.function[p][i] ||
                a.shapeKind[p][i] != b.shapeKind[p][i])
                return true;
            // Comes after the shape kinds were found equal, because shapeMoved looks at the
            // geometry of one kind.
            if (shapeMoved(a, b, p, i)) return true;
        }
    return false;
}

QStringList roiChangeRecords(const CammerSingleton& o, const CammerSingleton& n, int camera, int passes,
                             int machineKind, bool* positioning)
{
    // ROIs are paired by index. With 3 old and 5 new ones, indices 0 to 2 are compared and 3 and 4
    // are recorded as added, under the numbers 4 and 5. The positioning flag may be null and is
    // set to true but not cleared, so the caller starts it at false.
    QStringList lines;
    for (int p = 0; p < qBound(0, passes, kPasses); ++p) {
        const QString header = row(73).arg(camera + 1).arg(passCaption(p, machineKind));
        const int oldCount = qBound(0, o.roiCount[p], kRoisPerPass);
        const int newCount = qBound(0, n.roiCount[p], kRoisPerPass);
        for (int i = 0; i < qMax(oldCount, newCount); ++i) {
            const int number = i + 1;
            QString text;
            if (i >= oldCount) {
                const int f = n.function[p][i];
                text = row(80).arg(shapeName(n.shapeKind[p][i])).arg(number).arg(addedFunctionText(n, p, i));
                if (isPositioning(f) && positioning) *positioning = true;
            } else if (i >= newCount) {
                const int f = o.function[p][i];
                text = row(81).arg(shapeName(o.shapeKind[p][i])).arg(number).arg(functionName(f));
                if (isPositioning(f) && positioning) *positioning = true;
            } else {
                const int of = o.function[p][i], nf = n.function[p][i];
                const bool moved = shapeMoved(o, n, p, i);
                bool valueChanged = false;
                const QString values = changedValuesText(o, n, p, i, &valueChanged);
                const bool touched = moved || valueChanged || of != nf;
                // Set ahead of the skip below, which passes over a pair whose function alone
                // differs: the position reference depends on that change even when no line is
                // written.
                if (touched && (isPositioning(of) || isPositioning(nf)) && positioning) *positioning = true;
                if (!moved && !valueChanged) continue;
                const QString function = of == nf ? row(84) : row(82) + functionName(of) + row(83);
                // The first two calls fill %1 and %2, the last one %3 to %5; an ROI that stayed in
                // place leaves %5 empty.
                text = row(99).arg(shapeName(n.shapeKind[p][i])).arg(number).arg(function, values, moved ? row(98) : QString());
            }
            lines << header + text;
        }
    }
    return lines;
}

int firstEmptyPolygon(const CammerSingleton& set, int passes)
{
    // Packs pass and ROI into one number: pass 1, ROI 4 gives 104, which the caller splits with /
    // 100 and % 100. This needs ROI indices below 100. The result is -1 when the polygons of the
    // passes in use all enclose an area.
    for (int p = 0; p < qBound(0, passes, kPasses); ++p)
        for (int r = 0; r < qBound(0, set.roiCount[p], kRoisPerPass); ++r)
            if (set.shapeKind[p][r] != ShapeRect && set.shapeKind[p][r] != ShapeRing &&
                !polygonEnclosesArea(set.polygons[p][r]))
                return p * 100 + r;
    return -1;
}

QString emptyPolygonMessage(int camera, int pass, int roi)
{
    // No row of the language table says this; the four languages of the table, in its order.
    static const char* const texts[kLanguageCount] = {
        // Broken into lines here: the box breaks a longer line wherever the width ends, in
        // Chinese and Japanese inside a word ("ありま" / "せん").
        "%1号相机%2检测的\r\n多边形区域%3没有面积\r\n（少于3个点或\r\n所有点在一条直线上），\r\n未保存！",
        "Camera %1, %2: polygon area %3 encloses no area \r\n (fewer than 3 points or all on one line), \r\n "
        "not saved!",
        "%1號相機%2檢測的\r\n多邊形區域%3沒有面積\r\n（少於3個點或\r\n所有點在一條直線上），\r\n未儲存！",
        "カメラ%1 %2：多角形エリア%3に\r\n面積がありません\r\n（3点未満または一直線上）。\r\n保存しません！",
    };
    // Held to the range of the texts above, so an odd language setting still picks an existing
    // message.
    const int lang = qBound(0, languageIndex, kLanguageCount - 1);
    const int kind = systemParams ? systemParams->machineKind : 0;
    // The indices come in from 0 and are shown from 1: camera 0, ROI 4 reads as camera 1, area 5.
    return QString::fromUtf8(texts[lang]).arg(camera + 1).arg(passCaption(pass, kind)).arg(roi + 1);
}

// ---- SlotSaveData ----------------------------------------------------------------------------------------

void DrawROIWidget::SlotSaveData()
{
    // Saves in three stages: look for edits and ask the operator, store and apply the changed
    // cameras one by one, then train what is pending. The refusal flag is cleared first, so that
    // it speaks of this attempt alone.
    saveRefused = false;
    if (!pageView(0)) return;
    const int kind = systemParams ? systemParams->machineKind : 0;
    const bool mirror = mirrorsPasses();
    // Also the gate of the store loop: an edit raises it, and a polygon without area lowers it
    // again.
    bool changed = false;
    for (int c = 0; c < cameras_; ++c)
        if (CammerWidget* v = pageView(c); v && v->roiSet && v->editRoiSet && roiSetsDiffer(*v->roiSet, *v->editRoiSet))
            changed = true;
    // Without edits, or when the operator declines, nothing is stored, but the training at the end
    // still runs for cameras that are pending.
    if (changed && chooseBox) {
        chooseBox->setText(kitText(72));
        if (chooseBox->exec() == 1) {
            // A polygon without area would give an empty mask: the whole save waits until the
            // operator mended it.
            for (int c = 0; c < cameras_; ++c) {
                CammerWidget* v = pageView(c);
                if (!v || !v->editRoiSet) continue;
                // Every camera is checked before the first one is stored, so a bad polygon on the
                // last camera cannot leave the earlier ones already saved.
                const int bad = firstEmptyPolygon(*v->editRoiSet, passCount);
                if (bad >= 0) {
                    if (warnBox) {
                        warnBox->setText(emptyPolygonMessage(c, bad / 100, bad % 100));
                        warnBox->show();
                    }
                    changed = false;
                    saveRefused = true;
                    // Camera, pass and ROI of the first bad polygon are kept beside the flag, so
                    // that the page can point to it.
                    refusedCamera = c;
                    refusedPass = bad / 100;
                    refusedRoi = bad % 100;
                    break;
                }
            }
            for (int c = 0; changed && c < cameras_; ++c) {
                CammerWidget* v = pageView(c);
                // Compared again per camera, so that a camera without edits is neither written nor
                // trained anew because another one changed.
                if (!v || !v->roiSet || !v->editRoiSet || !roiSetsDiffer(*v->roiSet, *v->editRoiSet)) continue;
                // Stored first: only a set that PARAM.db kept is recorded, made live and trained on.
                // One it refused (a full disk, the file held by another program or read-only) changes
                // nothing: the engine judges on with the set as stored, the edits stay on the page for
                // another try, and the operator is told as of every store that cannot be kept.
                QString cause;
                // The unique_ptr owns the set made for storing and frees it at the end of this
                // round, on the refused path as well. A null set is treated like a failed save.
                const std::unique_ptr<CammerSingleton> next = v->setToSave(mirror);
                if (!next || !next->save(&cause)) {
                    qWarning().noquote() << "ROI page: the areas of camera" << c + 1
                                         << "were not saved and are not in use:" << cause;
                    // A success reports an empty text for the same file, so a failure that gives
                    // no cause needs words of its own to be told apart.
                    stationPort().storeFault(kParamFile, cause.isEmpty() ? QStringLiteral("not saved") : cause);
                    saveRefused = true;
                    // No single ROI is to blame here, so -1 marks a refusal by the store and not
                    // by a polygon. The loop goes on, and the other cameras can still be saved.
                    refusedCamera = -1;
                    continue;
                }
                stationPort().storeFault(kParamFile, QString());
                bool positioning = false;
                // The lines come from comparing roiSet with editRoiSet, so they are written before
                // copyEditToSaved takes the edits over; afterwards there would be no difference to
                // describe.
                for (const QString& line : roiChangeRecords(*v->roiSet, *v->editRoiSet, c, passCount, kind, &positioning))
                    stationPort().insertRecord(line);
                v->copyEditToSaved();
                v->applyEditMasks();
                if (mirror) {
                    v->CopyPara();
                    viewDropEdits(v);
                }
                // Training is put off to the last loop, after the stores of all cameras and after
                // the reference and shape model below are renewed.
                trainPending[c] = true;
                // Renewed only when an ROI that serves positioning was added, removed or changed;
                // other edits leave the reference as it stands.
                if (positioning && v->engine)
                    for (int p = 0; p < passCount && p < 8; ++p)
                        if (systemParams && systemParams->passEnable[p]) {
                            v->engine->initPassReference(p);
                            v->engine->buildShapeModel(p);
                        }
            }
        }
    }
    for (int c = 0; c < cameras_; ++c) {
        if (!trainPending[c]) continue;
        // Cleared before the view and engine are looked at, so a camera without an engine does not
        // stay pending.
        trainPending[c] = false;
        CammerWidget* v = pageView(c);
        if (!v || !v->engine) continue;
        // Disabled passes are left out, and without system parameters no pass is trained.
        for (int p = 0; p < passCount && p < 8; ++p)
            if (systemParams && systemParams->passEnable[p]) v->engine->trainTemplates(p);
    }
}
