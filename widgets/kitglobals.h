#pragma once
// Globals the kit reads: the interface texts and the screen size. They belong to the language
// table and the vision library; until those are part of the build the declarations stand here.
#include <QString>

#if __has_include("app/languagetable.h")
#include "app/languagetable.h"
#else
extern QString LanguageTable[8192];
extern int languageIndex;
#endif

#if __has_include("platform/tavv.h")
#include "platform/tavv.h"
#else
extern int gShowW;
extern int gShowH;
#endif
