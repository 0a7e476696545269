#include "station/stationmessage.h"

#include "app/languagetable.h"
#include "widgets/messageboxes.h"
#include "widgets/valuewidgets.h"

#include <QPointer>

void showStationMessage(const QString& text)
{
    // Shown without waiting and kept for the whole run (the long press's calibration notice).
    static QPointer<WarnBox> box;
    if (!box) box = new WarnBox(nullptr);
    // A new box says "Confirm" in English; this one speaks the station's language.
    box->confirmButton()->setText(LanguageTable[121 * 4 + languageIndex]);
    box->setText(text);
    box->show();
}
