// The Camera page's live tuning, and the two actions that do not wait for Confirm: the counter
// reset and the password change.
#include "settings/wizardparawidget.h"

#include "app/languagetable.h"
#include "app/stationport.h"
#include "widgets/edit.h"
#include "widgets/keypads.h"
#include "widgets/messageboxes.h"
#include "widgets/valuewidgets.h"

#include <QJsonObject>
#include <QTimer>

#include <cstring>

namespace {

QString text(int row) { return LanguageTable[row * kLanguageCount + languageIndex]; }

void warn(int row)
{
    if (!warnBox) return;
    warnBox->setText(text(row));
    warnBox->show();
}

const CameraSetting kSetter[] = {CameraSetting::Exposure, CameraSetting::Gain, CameraSetting::Sharpness,
                                 CameraSetting::Contrast, CameraSetting::Gamma};

}  // namespace

// The field first, then the setter: the view reads the editing copy while this window is visible.
void WizardParaWidget::tune(int i, int v)
{
    if (!editing() || cameraIndex < 0 || cameraIndex >= 8) return;
    *cameraTunings()[i].field(*editing(), cameraIndex) = v;
    if (i < 5) stationPort().sendCameraSetting(cameraIndex, kSetter[i]);
}

void WizardParaWidget::SetExposeTime(int v) { tune(0, v); }
void WizardParaWidget::SetAdjust(int v) { tune(1, v); }
void WizardParaWidget::SetSharp(int v) { tune(2, v); }
void WizardParaWidget::SetContrast(int v) { tune(3, v); }
void WizardParaWidget::SetGamma(int v) { tune(4, v); }
void WizardParaWidget::SetDistance(int v) { tune(5, v); }
void WizardParaWidget::SetTemperature(int v) { tune(6, v); }

void WizardParaWidget::SetAutoWDR(int state)
{
    if (!editing()) return;
    editing()->automaticShading = state;
    StationPort& station = stationPort();
    for (int c = 0; c < station.cameraCount() && c < 8; ++c) station.sendCameraSetting(c, CameraSetting::AutoWdr);
}

void WizardParaWidget::showTuningBoxes()
{
    if (!editing()) return;
    for (int i = 0; i < cameraTunings().size(); ++i) {
        const CameraTuning& t = cameraTunings()[i];
        showStored(tuning_[i], *t.field(*editing(), cameraIndex), t.minimum, t.maximum, false);
    }
}

// After an action of the operator's (defaults, one-touch exposure): each box's slot runs again
// with the clamped value, so the editing copy and the camera follow.
void WizardParaWidget::setTuningBoxes(bool withSpeed)
{
    if (!editing()) return;
    for (int i = 0; i < cameraTunings().size(); ++i)
        tuning_[i]->setValue(*cameraTunings()[i].field(*editing(), cameraIndex));
    if (withSpeed) static_cast<EditBox*>(control("frameSpeed"))->setValue(editing()->speed);
}

void WizardParaWidget::SlotChangeCamera()
{
    StationPort& station = stationPort();
    if (station.cameraCount() <= 1) return;
    cameraIndex = (cameraIndex + 1) % qMin(station.cameraCount(), 8);
    station.showView(cameraIndex);
    showCameraCaption();
    // The new camera gets its stored values, as they are: switching is no change of them.
    showTuningBoxes();
    for (int i = 0; i < 5; ++i) station.sendCameraSetting(cameraIndex, kSetter[i]);
    update();
}

void WizardParaWidget::SlotRestoreDefaultSettings()
{
    if (!chooseBox) return;
    chooseBox->setText(text(527));
    if (chooseBox->exec() != 1) return;
    stationPort().restoreCameraDefaults(cameraIndex);
    setTuningBoxes(true);
}

void WizardParaWidget::SlotAutoExposeTime()
{
    autoExposure_->start(2000);
    stationPort().setAutoExposure(cameraIndex, true);
}

void WizardParaWidget::SlotAutoExposeTimeTimeout()
{
    autoExposure_->stop();
    const QJsonObject settled = stationPort().setAutoExposure(cameraIndex, false);
    if (SystemParams* edit = editing()) {
        // Microseconds from the camera, milliseconds in the record, cut toward zero.
        if (settled.contains(QStringLiteral("ExposureTime")))
            edit->exposeTime[cameraIndex] = static_cast<int>(settled.value(QStringLiteral("ExposureTime")).toDouble() / 1000.0);
        if (settled.contains(QStringLiteral("Gain"))) edit->adjustPlus[cameraIndex] = settled.value(QStringLiteral("Gain")).toInt();
        tuning_[0]->setValue(edit->exposeTime[cameraIndex]);
        tuning_[1]->setValue(edit->adjustPlus[cameraIndex]);
    }
    update();
}

void WizardParaWidget::SlotTuneCamera()
{
    hide();
    stationPort().showCameraOrder();
}

void WizardParaWidget::ResetTotal()
{
    ChooseBox box(parentWidget(), 750, 370);
    box.setText(text(616));
    if (box.exec() != 1) return;
    stationPort().resetCounters();
    stationPort().insertRecord(text(255));
}

void WizardParaWidget::ChangePwd()
{
    const QString first = password_[0]->text();
    const QString second = password_[1]->text();
    if (numberKeypad) numberKeypad->HideUpdate();
    if (first.isEmpty() || second.isEmpty()) {
        warn(278);
        return;
    }
    if (first != second) {
        warn(280);
        return;
    }
    if (SystemParams* edit = editing()) {
        const QByteArray latin = first.toLatin1().left(32);
        std::memset(edit->password, 0, sizeof edit->password);
        std::memcpy(edit->password, latin.constData(), static_cast<size_t>(latin.size()));
    }
    warn(279);
    password_[0]->clear();
    password_[1]->clear();
}
