#include "tests/widgets/kitstandin.h"

#include "widgets/kitglobals.h"

// Until the language table and the vision library's globals are part of the build, the tests
// own them.
#if !__has_include("app/languagetable.h")
QString LanguageTable[8192];
int languageIndex = 1;
#endif
#if !__has_include("platform/tavv.h")
int gShowW = 1920;
int gShowH = 1080;
#endif

void setKitTexts()
{
#if __has_include("app/languagetable.h")
    fillLanguageTable();
#else
    const struct {
        int row;
        const char* zh;
        const char* en;
    } rows[] = {{121, "确定", "Confirm"}, {125, "密码:", "Password:"}, {157, "退格", "BS"},
                {158, "小写", "Lower"},   {159, "大写", "Capital"},    {441, "符号", "symbol"},
                {442, "字母", "character"}};
    for (const auto& r : rows) {
        LanguageTable[r.row * 4 + 0] = QString::fromUtf8(r.zh);
        LanguageTable[r.row * 4 + 1] = QString::fromUtf8(r.en);
    }
#endif
}

void setScreen(int w, int h)
{
    gShowW = w;
    gShowH = h;
}
