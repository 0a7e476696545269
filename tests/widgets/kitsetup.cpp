/*
 * Fills the application's global text table, installs its font and sets screen-size globals, which
 * persist until overwritten.
 */
#include "tests/widgets/kitsetup.h"

#include "app/languagetable.h"
#include "app/stationfont.h"
#include "platform/tavv.h"

void setKitTexts()
{
    fillLanguageTable();
    installStationFont();
}

void setScreen(int w, int h)
{
    gShowW = w;
    gShowH = h;
}
