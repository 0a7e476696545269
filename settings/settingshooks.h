#pragma once
// What the settings window runs that tests put a recorder in place of: the network settings dialog
// (modal). What the settings need of the main window and the camera views goes through the
// station port (app/stationport.h).
#include <functional>

struct SettingsHooks {
    // Runs the network settings dialog modally, without a parent.
    std::function<void()> runNetworkDialog;
};

SettingsHooks& settingsHooks();
// Puts every hook back to its default.
void resetSettingsHooks();
