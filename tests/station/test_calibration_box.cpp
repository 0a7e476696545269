// The long press's calibration notice is a box of its own, made on first use: it must speak the
// station's language on its button too, not the English "Confirm" every new box starts with.
#include "app/languagetable.h"
#include "station/stationmessage.h"
#include "widgets/messageboxes.h"
#include "widgets/valuewidgets.h"

#include <QApplication>
#include <gtest/gtest.h>

TEST(CalibrationBox, ButtonInTheStationLanguage)
{
    fillLanguageTable();
    for (int lang : {0, 2, 3, 1}) {
        languageIndex = lang;
        showStationMessage(LanguageTable[370 * 4 + lang]);
        WarnBox* shown = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<WarnBox*>(w); box && box->isVisible()) shown = box;
        ASSERT_NE(shown, nullptr) << lang;
        EXPECT_EQ(shown->text(), LanguageTable[370 * 4 + lang]) << lang;
        EXPECT_EQ(shown->confirmButton()->text(), LanguageTable[121 * 4 + lang]) << lang;
    }
}
