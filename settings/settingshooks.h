#pragma once
// What the settings window asks of the main window and of the camera views. The main window
// (station/) sits above this folder, so it fills these hooks when it is built; until then they
// answer as if there were none. The camera-view hooks default to the views themselves
// (cammerViews[]); tests replace them with spies.
#include <QJsonObject>
#include <QString>

#include <functional>

struct SystemParams;

// The camera setters the settings reach on a view, in the order a discarded edit restores them.
enum class CameraSetting { Exposure, Gain, Sharpness, Contrast, Gamma, AutoWdr };

struct SettingsHooks {
    // ---- main window ----
    std::function<int()> loginLevel;                 // 0 nobody, 1 operator, 2 administrator
    std::function<void(int)> setLoginLevel;
    std::function<bool()> checkAdminLogin;           // MoJuWizard::CheckAdminLogin
    std::function<void(const QString&)> insertRecord;  // MoJuWizard::InsertRecord
    std::function<void()> resetAllCameras;
    std::function<void()> countWrite;                // MoJuWizard::CountWrite ("count.txt")
    std::function<void(int camera)> selectCamera;    // selected view := camera, then ChangeCammer
    std::function<bool()> saveAllAsTestImages;       // the main window's flag, and its setter
    std::function<void(bool)> setSaveAllAsTestImages;
    std::function<void(int)> setLeftSide;            // 1 left mould, 0 right
    // The live record was replaced by a Confirm; `before` is what it held (the IO link follows
    // changed output polarities at once).
    std::function<void(const SystemParams& before)> liveSettingsChanged;
    std::function<void(int)> setIndexButtonsVisible;  // IndexButton::setButtonsVisible
    // Shows the camera order dialog the main window holds.
    std::function<void()> showCameraOrder;
    // Runs the network settings dialog modally (the default does so without a parent).
    std::function<void()> runNetworkDialog;

    // ---- camera views (camera index 0..7) ----
    std::function<void(int camera, CameraSetting what)> sendSetting;
    std::function<void(int camera)> triggerOff;       // setTriggerMode(false)
    std::function<void(int camera)> restoreDefaults;  // writes the editing copy's entries
    std::function<QJsonObject(int camera, bool on)> setAutoExposure;
    std::function<void(int camera, int pass)> buildShapeModel;
    std::function<void(int camera, int pass)> initPassReference;
    std::function<void(int camera, int pass)> trainTemplates;
    std::function<void(int camera)> copyParaAndSave;  // CopyPara, then the ROI set saved
    std::function<void(int camera)> repaintView;
    std::function<void(int camera, bool on)> setFrameChangeTrigger;  // the view's frame-change flag
};

SettingsHooks& settingsHooks();
// Puts every hook back to its default.
void resetSettingsHooks();
