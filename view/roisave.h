#pragma once
// Saving the ROI page's edits: the edited set compared with the saved one, one operation-record
// line per added, deleted or changed ROI in the operator's language, and the copies between the
// two sets. Plain functions over the sets, so the record texts are tested without a screen.
#include <QString>
#include <QStringList>

class CammerSingleton;

// Whether the sets differ in an ROI in use: count, function, parameters, shape, NG output.
bool roiSetsDiffer(const CammerSingleton& a, const CammerSingleton& b);

// The operation-record lines of camera `camera`'s changes from `saved` to `edited` over the first
// `passes` passes, each line header first. `positioning` is set when a change touched a
// positioning or angle-correction ROI (the pass references must then be rebuilt).
QStringList roiChangeRecords(const CammerSingleton& saved, const CammerSingleton& edited, int camera, int passes,
                             int machineKind, bool* positioning);

// The first polygon ROI of the set's first `passes` passes that encloses no area, as
// pass * 100 + roi, or -1 when every polygon is sound.
int firstEmptyPolygon(const CammerSingleton& set, int passes);
// The operator's message for such a polygon (camera, pass and ROI counted from 1).
QString emptyPolygonMessage(int camera, int pass, int roi);
