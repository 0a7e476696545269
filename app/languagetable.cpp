/*
 * Decodes the compiled-in UTF-8 texts into the flat QString table that call sites index.
 */
#include "app/languagetable.h"

// kGeneratedTexts[row][language], UTF-8, generated at build time from app/languages.tsv.
#include "app/languagetable_data.inc"

static_assert(kGeneratedRows == kLanguageFilledRows, "language data and table size disagree");

QString LanguageTable[kLanguageTableSize];
int languageIndex = kLangSimplifiedChinese;

void fillLanguageTable()
{
    // Row 2 in English lands in entry 2 * 4 + 1 = 9; rows from 710 on keep their null strings.
    for (int row = 0; row < kGeneratedRows; ++row) {
        for (int lang = 0; lang < kLanguageCount; ++lang) {
            LanguageTable[row * kLanguageCount + lang] = QString::fromUtf8(kGeneratedTexts[row][lang]);
        }
    }
}
