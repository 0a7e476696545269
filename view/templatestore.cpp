// The ROI page's templates, recent NG frames and stored pictures: add, replace the oldest, delete
// one or all, step through them, and the shown template's time.
#include "view/templatestore.h"

#include "app/systemparams.h"
#include "inspection/detectionengine.h"
#include "inspection/imagehelpers.h"
#include "view/drawroiwidget.h"
#include "view/drawroiwidget_p.h"
#include "view/roiedit.h"
#include "app/stationport.h"
#include "view/viewbuffers.h"
#include "view/viewglobals.h"
#include "widgets/kitlook.h"
#include "widgets/messageboxes.h"
#include "widgets/valuewidgets.h"

#include <QDateTime>
#include <QDebug>
#include <algorithm>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

#include <cstring>

namespace {
const QString kTemplateZero = QStringLiteral("template0.bmp");

// The slot number of "template<k>.bmp", or -1 when the name holds no plain number.
int slotOfName(const QString& name)
{
    if (!name.startsWith(QLatin1String("template")) || !name.endsWith(QLatin1String(".bmp"))) return -1;
    // 8 and 4 are the lengths of "template" and ".bmp": "template12.bmp" has 14 characters, which
    // leaves the two digits "12".
    const QString digits = name.mid(8, name.size() - 8 - 4);
    bool ok = false;
    const int k = digits.toInt(&ok);
    // toInt() accepts a sign, so "template+3.bmp" would otherwise pass as slot 3.
    if (!ok || digits.isEmpty() || digits.startsWith(QLatin1Char('+')) || digits.startsWith(QLatin1Char('-'))) return -1;
    return k;
}

constexpr int kRowNoNgPictureHeld = 619;
constexpr int kRowDiffersOverArea = 635;
constexpr int kRowCannotBeJudged = 636;

void warn(const QString& text)
{
    if (!warnBox) return;
    warnBox->setText(text);
    warnBox->show();
}
void warn(int row) { warn(kitText(row)); }

bool ask(int row)
{
    // Without a box nobody can agree, so the question counts as refused and the caller changes
    // nothing.
    if (!chooseBox) return false;
    chooseBox->setText(kitText(row));
    return chooseBox->exec() == 1;
}

// The grey work frame of a colour template (grey or hue, as the station is set).
void refreshGrey(CammerWidget* v, const uchar* frame)
{
    // A monochrome station has no separate grey frame to derive, and a view without the buffer is
    // left alone.
    if (!colourMode || !v->buffers.greyFrame.data()) return;
    auto* colour = reinterpret_cast<int*>(const_cast<uchar*>(frame));
    if (greyChannelMode) RGBA2Gray(v->buffers.greyFrame.data(), colour, v->imageWidth, v->imageHeight);
    else RGBA2Hue(v->buffers.greyFrame.data(), colour, v->imageWidth, v->imageHeight);
}
} // namespace

int oldestTemplateSlot(const QString& folder, int slotCount)
{
    const int last = qMax(0, slotCount - 1);
    // QDir::Time alone puts the newest first; Reversed brings the oldest to the front, so the
    // first usable name decides.
    const QFileInfoList files = QDir(folder).entryInfoList({QStringLiteral("template*.bmp")}, QDir::Files,
                                                          QDir::Time | QDir::Reversed);
    for (const QFileInfo& f : files) {
        if (f.fileName() == kTemplateZero) continue;
        const int k = slotOfName(f.fileName());
        if (k < 1) continue;  // not a slot's name (template 0 is never replaced)
        // A file numbered beyond the slots belongs to no slot in use. With 5 slots and
        // template7.bmp as the oldest, that file is removed and slot 4 is returned for the new
        // picture.
        if (k >= slotCount) {
            QFile::remove(f.filePath());
            return last;
        }
        return k;
    }
    // No numbered file was found, so the last slot is given.
    return last;
}

QStringList deleteTemplateFiles(const QString& folder)
{
    QDir dir(folder);
    QStringList left;
    // The pattern takes in template 0 and any extension. What is returned are the paths that could
    // not be removed, so an empty list means that nothing stayed behind.
    for (const QString& name : dir.entryList({QStringLiteral("template*")}, QDir::Files))
        if (!dir.remove(name)) left << dir.filePath(name);
    return left;
}

// ---- Stepping ----------------------------------------------------------------------------------------

void DrawROIWidget::showTemplate(CammerWidget* v)
{
    const int p = roiEditState().editPass;
    // With no view, no frame size or a pass outside the buffers, the picture on screen stays as it
    // was.
    if (!v || v->frameBytes < 1 || p < 0 || p >= v->buffers.passes) return;
    const uchar* t = v->buffers.templateBuffer(p, v->templateIndex);
    if (!t) return;
    // The frame is copied and the grey frame derived before displayChanged(), so the view is told
    // once its buffers agree.
    std::memcpy(v->buffers.showOwnFrame(), t, std::size_t(v->frameBytes));
    GetTempTIme(v->cameraIndex, p, v->templateIndex);
    refreshGrey(v, t);
    v->displayChanged();
    v->update();
}

void DrawROIWidget::stepTemplates(int direction)
{
    CammerWidget* v = selected();
    const int p = roiEditState().editPass;
    // The index must be in range before the walk, as the modulo steps below start from it.
    if (!v || v->templateIndex < 0 || v->templateIndex >= templateMax || p < 0 || p >= passCount) return;
    switch (roiEditState().pageSource) {
    case 0: {
        int k = v->templateIndex;
        // Slot 0 always holds a template, so the walk ends within templateMax steps.
        for (int n = 0; n < templateMax; ++n) {
            // Adding templateMax keeps a backward step from going negative: from slot 0 of 5,
            // direction -1 gives (0 - 1 + 5) % 5 = 4.
            k = (k + direction + templateMax) % templateMax;
            // The kMaxTemplates test comes first because templateEnabled is not read beyond it;
            // disabled slots are passed over.
            if (k == 0 || (k < kMaxTemplates && v->data.templateEnabled[p][k] == 1)) break;
        }
        v->templateIndex = k;
        showTemplate(v);
        break;
    }
    case 2: {
        // At most three held frames are stepped through, even if the count is higher. With two
        // held, a step forward from index 1 returns to 0; with none the index is set to 0.
        int n = qMin(v->sourceFrameCount[p], 3);
        int i = n <= 0 ? 0 : (v->sourceFrameIndex + direction + n) % n;
        v->sourceFrameIndex = i;
        if (v->frameBytes > 0 && p < v->buffers.passes) {
            std::memcpy(v->buffers.showOwnFrame(), v->buffers.sourceFrames[p][i].data(), std::size_t(v->frameBytes));
            v->displayChanged();
        }
        break;
    }
    case 3:
    case 4:
        // The count dates from the last LoadPic(), which reads the folder again and corrects the
        // index if files have come or gone. The test also keeps the modulo from dividing by zero.
        if (recordCount > 0) {
            recordIndex = (recordIndex + direction + recordCount) % recordCount;
            LoadPic();
        }
        break;
    default:
        break;
    }
    v->update();
}

void DrawROIWidget::SlotTempNext() { stepTemplates(1); }
void DrawROIWidget::SlotTempLast() { stepTemplates(-1); }

void DrawROIWidget::GetTempTIme(int camera, int pass, int slot)
{
    const QFileInfo f(viewFilePath(camera, pass, QStringLiteral("template%1.bmp").arg(slot)));
    // The time is that of the file on disk, not of the buffer in memory; a slot without a file
    // shows an empty time.
    const QDateTime t = f.exists() ? f.lastModified() : QDateTime();
    roiEditState().templateTime = t.isValid() ? t.toString(QStringLiteral("yyyy-MM-dd hh.mm.ss")) : QString();
}

void DrawROIWidget::LoadPic()
{
    recordCamera = cameraCombo->currentIndex();
    // A combo box without a selection gives -1, which falls back to the first camera, and likewise
    // to the first pass below.
    if (recordCamera < 0 || recordCamera >= cameras_) recordCamera = 0;
    recordPass = detectCombo->currentIndex();
    if (recordPass < 0 || recordPass >= kViewPasses) recordPass = 0;
    const QDir dir(stationPort().recordFolder(recordCamera, recordPass, recordKind));
    // Newest first, so index 0 is the latest picture.
    const QFileInfoList files = dir.entryInfoList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Time);
    recordCount = files.size();
    if (recordCount == 0) {
        recordIndex = 0;
        recordName.clear();
        recordPicture = QImage();
        return;
    }
    // The folder may have shrunk since the index was set: index 9 with four files left becomes 3.
    recordIndex = qBound(0, recordIndex, recordCount - 1);
    // completeBaseName() cuts at the last dot, so a time such as 10.20.30 in the name survives;
    // baseName() would stop at the first.
    recordName = files[recordIndex].completeBaseName();
    recordPicture = QImage(files[recordIndex].filePath());
}

// ---- Deleting -----------------------------------------------------------------------------------------

void DrawROIWidget::SlotTempDeleteCur()
{
    CammerWidget* v = selected();
    if (!v) return;
    // Slot 0 is the one that stepping relies on to end its walk, so it cannot be deleted singly.
    if (v->templateIndex == 0) {
        warn(68);
        return;
    }
    // The question runs its own event loop, so the selected view may be another one by the time it
    // is answered. The slot and pass are read after it for the same reason.
    if (!ask(69) || selected() != v) return;
    const int k = v->templateIndex, p = roiEditState().editPass;
    if (p < 0 || p >= kViewPasses || k < 0 || k >= kMaxTemplates) return;
    // A file that stays (a read-only disk) would come back at the next start: the template stays
    // in use, nothing is recorded, and the operator is told.
    const QString path = viewFilePath(v->cameraIndex, p, QStringLiteral("template%1.bmp").arg(k));
    QFile file(path);
    // A file that is already missing is no failure: the slot is still taken out of use.
    if (file.exists() && !file.remove()) {
        qWarning().noquote() << "ROI page: template" << path << "not deleted:" << file.errorString();
        reportStoredPicture(path, file.errorString());
        return;
    }
    reportStoredPicture(path, QString());
    // The count drops only for a slot that was in use, so deleting a disabled one does not lower
    // it, and it stays at least 1 for template 0.
    if (v->data.templateEnabled[p][k]) {
        v->data.templateEnabled[p][k] = 0;
        v->data.passTemplateCount[p] = qMax(1, v->data.passTemplateCount[p] - 1);
    }
    trainPending[v->cameraIndex] = true;
    // The slot is disabled by now, so on the template source the walk skips it. It changes
    // templateIndex, which is why the record below uses the k kept from before.
    SlotTempNext();
    stationPort().insertRecord(kitText(70).arg(v->cameraIndex + 1).arg(k + 1));
}

void DrawROIWidget::SlotTempDeleteAll()
{
    // The two arrays run in parallel, one entry per camera and pass: two cameras with two passes
    // give cameras 0,0,1,1 and passes 0,1,0,1.
    QJsonArray cameras, passes;
    for (int c = 0; c < cameras_; ++c) {
        CammerWidget* v = pageView(c);
        for (int p = 0; p < passCount && p < kViewPasses; ++p) {
            // A camera without a view still has its files deleted and is marked for training.
            if (v) {
                v->data.passTemplateCount[p] = 1;
                v->templateIndex = 0;
                // Starts at 1, so the flag of slot 0 stays as it is and matches the count of 1.
                for (int k = 1; k < templateMax && k < kMaxTemplates; ++k) v->data.templateEnabled[p][k] = 0;
            }
            trainPending[c] = true;
            // The re-sampling that follows stores template 0 again; a file that stays would come
            // back at the next start beside it.
            for (const QString& left : deleteTemplateFiles(viewFilePath(c, p, QString()))) {
                qWarning().noquote() << "ROI page: template" << left << "not deleted";
                reportStoredPicture(left, QStringLiteral("cannot be deleted"));
            }
            cameras.append(c);
            passes.append(p);
        }
    }
    stationPort().syncTemplateList(QJsonObject{{QStringLiteral("camera"), cameras}, {QStringLiteral("detect"), passes}});
    stationPort().insertRecord(kitText(71));
}

// ---- Adding --------------------------------------------------------------------------------------------

void DrawROIWidget::SlotAddTemp()
{
    StationPort& h = stationPort();
    const SystemParams zero{};
    const SystemParams& s = systemParams ? *systemParams : zero;
    // A live alarm is handled differently throughout: it is checked against the camera's result
    // and the door, and its pass comes from the station instead of the page.
    const bool alarmLive = h.screenMode() == ScreenMode::AlarmStop && roiEditState().pageSource == 1;
    if (alarmLive) {
        CammerWidget* v = selected();
        // A camera whose result is OK has no alarm for a template to lift.
        if (!v || h.cameraOk(v->cameraIndex)) {
            warn(107);
            return;
        }
        if (s.safetyDoorLiftsAlarm && !h.safetyDoorOpened()) {
            warn(195);
            return;
        }
    }
    // With fewer than two slots there is no room beside template 0.
    if (templateMax < 2) {
        warn(258);
        return;
    }
    // Comes after the refusals above, so no grant is asked for when the action could not go ahead.
    if (!grantAlarmAction(s.addTemplatePassword)) return;
    const int p = alarmLive ? h.currentPass() : roiEditState().editPass;
    if (roiEditState().pageSource == 2) {
        // The held NG frames start zeroed: without one, the "template" would be a black picture
        // that every later frame differs from, and every cycle of this camera would be NG.
        const CammerWidget* held = selected();
        const int pass = roiEditState().editPass;
        const int count = held && pass >= 0 && pass < 8 ? std::min(held->sourceFrameCount[pass], 3) : 0;
        // With two frames held, indexes 0 and 1 pass and 2 is refused.
        if (!held || held->sourceFrameIndex < 0 || held->sourceFrameIndex >= count) {
            warn(kRowNoNgPictureHeld);
            return;
        }
    }
    if (!ask(108)) return;
    // The view is fetched anew and the screen mode tested after the question, since either may
    // have changed while the box was open.
    CammerWidget* v = selected();
    if (!v || p < 0 || p >= v->buffers.passes || v->frameBytes < 1) return;
    // During an alarm stop a template may come from source 1 or 2; on the area page, from source 2
    // alone.
    if (h.screenMode() == ScreenMode::AlarmStop && roiEditState().pageSource != 1 && roiEditState().pageSource != 2) return;
    if (h.screenMode() == ScreenMode::AreaPage && roiEditState().pageSource != 2) return;
    const int c = v->cameraIndex;
    const uchar* source = roiEditState().pageSource == 1
                              ? (v->buffers.detected ? v->buffers.detected->data() : nullptr)
                              : v->buffers.sourceFrames[roiEditState().editPass][qBound(0, v->sourceFrameIndex, 2)].data();
    if (!source) return;
    // A picture that does not belong (the mould elsewhere, a knocked lens) would teach its ROIs to
    // accept almost anything: it is refused, and the operator told why.
    if (v->engine) {
        // The matrix wraps the source buffer without copying it, as four channels for colour or
        // one for grey, so the buffer must stay valid during the check.
        const cv::Mat frame(v->imageHeight, v->imageWidth, v->buffers.colour ? CV_8UC4 : CV_8UC1, const_cast<uchar*>(source));
        // Judged before a slot is chosen, so a refused picture leaves files, flags and count
        // untouched.
        const TemplateFit fit = v->engine->checkTemplate(p, frame);
        if (!fit.fits()) {
            qWarning().noquote() << QStringLiteral("Camera %1 pass %2: the picture was not added as template: %3 area %4")
                                        .arg(c + 1)
                                        .arg(p + 1)
                                        .arg(fit.verdict == TemplateFit::DiffersOverRoi ? QStringLiteral("it differs over most of")
                                                                                        : QStringLiteral("it cannot be judged in"))
                                        .arg(fit.roi + 1);
            warn(fit.verdict == TemplateFit::DiffersOverRoi ? kitText(kRowDiffersOverArea).arg(fit.roi + 1)
                                                            : kitText(kRowCannotBeJudged));
            return;
        }
    }
    int k = -1;
    // A free slot is looked for only while the count is below the limit; the lowest disabled one
    // is taken.
    if (v->data.passTemplateCount[p] < templateMax) {
        for (int i = 0; i < templateMax && i < kMaxTemplates; ++i)
            if (!v->data.templateEnabled[p][i]) {
                k = i;
                break;
            }
    }
    const bool freeSlot = k >= 0;
    // All slots are taken, so the one with the oldest file is overwritten.
    if (!freeSlot) k = oldestTemplateSlot(viewFilePath(c, p, QString()), templateMax);
    uchar* target = v->buffers.templateBuffer(p, k);
    if (!target) return;
    // Stored first: a template the disk did not keep is neither recorded nor taught, and the alarm
    // it was to lift stays; the operator is told as of every store that cannot be kept.
    const QString path = viewFilePath(c, p, QStringLiteral("template%1.bmp").arg(k));
    QString cause;
    if (!saveFrameImage(path, source, v->imageWidth, v->imageHeight, colourMode != 0, &cause)) {
        reportStoredPicture(path, cause);
        return;
    }
    reportStoredPicture(path, QString());
    v->data.templateEnabled[p][k] = 1;
    // Replacing the oldest leaves the count alone: with 5 of 5 in use it stays 5, while filling a
    // free slot takes 4 to 5.
    if (freeSlot) ++v->data.passTemplateCount[p];
    std::memcpy(target, source, std::size_t(v->frameBytes));
    h.insertRecord(kitText(109).arg(c + 1));
    h.syncTemplateList(QJsonObject{{QStringLiteral("camera"), c}, {QStringLiteral("detect"), p}});
    if (roiEditState().pageSource == 1) {
        // Trained at once and before the re-check, so that SlotReCheck() runs with the new
        // template learned. From the other source the training is left to the camera's pending
        // flag.
        if (v->engine) v->engine->trainTemplates(p);
        h.letGo(c, p, ResultState::ClearedAsTemplate);
        SlotReCheck();
    } else {
        trainPending[c] = true;
    }
}
