/*
 * Holds one shared set of replaceable callbacks, built with its defaults on first use and handed
 * out by reference.
 */
#include "settings/settingshooks.h"

#include "app/mapplication.h"
#include "remote/networksettingdialog.h"

namespace {

SettingsHooks defaults()
{
    SettingsHooks h;
    h.runNetworkDialog = [] {
        NetworkSettingDialog dialog(nullptr);
        if (dialog.exec() == QDialog::Accepted) dialog.slotUpdateVYX();
        if (MApplication* app = MApplication::instance()) app->stopLongPressTimer();
    };
    return h;
}

}  // namespace

SettingsHooks& settingsHooks()
{
    static SettingsHooks hooks = defaults();
    return hooks;
}

// Assigns into the same object, so references already held see the defaults.
void resetSettingsHooks() { settingsHooks() = defaults(); }
