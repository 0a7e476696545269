#include "tests/app/stationwindow.h"

#include "app/languagetable.h"
#include "app/stationfont.h"
#include "tests/support/scripteddialogs.h"
#include "tests/support/tempworkdir.h"

#include <QTemporaryDir>

MoJuWizard* stationWindow()
{
    static MoJuWizard* window = [] {
        // The working directory stays for the whole program: the window's databases live in it.
        static TempWorkDir wd(true);
        static QTemporaryDir noPorts;
        qputenv("MOLDEYE_SERIAL_PREFIX", (noPorts.path() + QStringLiteral("/ttyS")).toLocal8Bit());
        fillLanguageTable();
        installStationFont();
        // Without cameras the window asks whether to clear the stored serials: the operator says No.
        ScriptedDialogs operatorAnswersNo;
        return new MoJuWizard(nullptr);
    }();
    return window;
}
