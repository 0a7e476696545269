#include "settings/settingshooks.h"
#include "app/stationport.h"

#include "app/mapplication.h"
#include "camera/camerainterface.h"
#include "inspection/cammersingleton.h"
#include "inspection/detectionengine.h"
#include "inspection/stationhooks.h"
#include "remote/networksettingdialog.h"
#include "settings/screens.h"
#include "view/cammerwidget.h"
#include "widgets/kithost.h"
#include "widgets/logindialogs.h"

#include <QCoreApplication>

namespace {

// A slot of the main window by name; nothing without one.
void callMainWindow(const char* slot)
{
    if (QWidget* w = kitHost().mainWindow.data()) QMetaObject::invokeMethod(w, slot);
}

CammerWidget* view(int camera) { return camera >= 0 && camera < 8 ? cammerViews[camera] : nullptr; }

void fillDefaults(SettingsHooks& h)
{
    h = SettingsHooks();
    h.loginLevel = [] { return kitHost().loginLevel; };
    h.setLoginLevel = [](int level) { kitHost().loginLevel = level; };
    h.checkAdminLogin = [] {
        if (kitHost().loginLevel == 2) return true;
        PasswordDialog dialog(kitHost().mainWindow.data());
        dialog.exec();
        return kitHost().loginLevel == 2;
    };
    h.insertRecord = [](const QString& text) {
        stationPort().insertRecord(text);
    };
    h.resetAllCameras = [] { callMainWindow("resetAllCameras"); };
    h.countWrite = [] { callMainWindow("CountWrite"); };
    h.selectCamera = [](int) {};
    h.saveAllAsTestImages = [] { return false; };
    h.setSaveAllAsTestImages = [](bool) {};
    h.setLeftSide = [](int) {};
    h.liveSettingsChanged = [](const SystemParams&) {};
    h.setIndexButtonsVisible = [](int) {};
    h.runNetworkDialog = [] {
        NetworkSettingDialog dialog(nullptr);
        if (dialog.exec() == QDialog::Accepted) dialog.slotUpdateVYX();
        if (MApplication* app = MApplication::instance()) app->stopLongPressTimer();
    };
    h.showCameraOrder = [] {
        if (QWidget* w = kitHost().mainWindow.data())
            if (auto* order = w->findChild<WidgetChangeCamera*>()) order->show();
    };
    h.sendSetting = [](int camera, CameraSetting what) {
        CammerWidget* v = view(camera);
        if (!v) return;
        switch (what) {
        case CameraSetting::Exposure: v->setExposureTime(); break;
        case CameraSetting::Gain: v->setGain(); break;
        case CameraSetting::Sharpness: v->setSharpness(); break;
        case CameraSetting::Contrast: v->setContrast(); break;
        case CameraSetting::Gamma: v->setGamma(); break;
        case CameraSetting::AutoWdr: v->setAutoWdr(); break;
        }
    };
    h.triggerOff = [](int camera) {
        if (CammerWidget* v = view(camera)) v->setTriggerMode(false);
    };
    h.restoreDefaults = [](int camera) {
        if (CammerWidget* v = view(camera)) v->restoreDefaults();
    };
    h.setAutoExposure = [](int camera, bool on) {
        CammerWidget* v = view(camera);
        if (!v || !v->isOpened() || !v->camera()) return QJsonObject();
        return v->camera()->setAutoExposure(on);
    };
    h.buildShapeModel = [](int camera, int pass) {
        if (CammerWidget* v = view(camera))
            if (v->engine) v->engine->buildShapeModel(pass);
    };
    h.initPassReference = [](int camera, int pass) {
        if (CammerWidget* v = view(camera))
            if (v->engine) v->engine->initPassReference(pass);
    };
    h.trainTemplates = [](int camera, int pass) {
        if (CammerWidget* v = view(camera))
            if (v->engine) v->engine->trainTemplates(pass);
    };
    h.copyParaAndSave = [](int camera) {
        CammerWidget* v = view(camera);
        if (!v || !v->roiSet || !v->editRoiSet) return;
        // Stored before it is used: a set PARAM.db did not keep leaves the one in use as stored,
        // and the operator is told as of every store that cannot be kept.
        const std::unique_ptr<CammerSingleton> next = v->setToSave(false);
        QString cause;
        if (!next || !next->save(&cause)) {
            stationPort().storeFault(QStringLiteral("PARAM.db"), cause.isEmpty() ? QStringLiteral("not saved") : cause);
            return;
        }
        stationPort().storeFault(QStringLiteral("PARAM.db"), QString());
        v->copyEditToSaved();
    };
    h.repaintView = [](int camera) {
        if (CammerWidget* v = view(camera)) v->update();
    };
    h.setFrameChangeTrigger = [](int camera, bool on) {
        if (CammerWidget* v = view(camera)) v->frameChangeTrigger = on;
    };
}

SettingsHooks& storage()
{
    static SettingsHooks hooks;
    static bool filled = false;
    if (!filled) {
        filled = true;
        fillDefaults(hooks);
    }
    return hooks;
}

}  // namespace

SettingsHooks& settingsHooks() { return storage(); }

void resetSettingsHooks() { fillDefaults(storage()); }
