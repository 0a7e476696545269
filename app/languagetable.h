#pragma once

#include <QString>

// The station's interface texts in four languages. Every caption, message and operation-record
// text is read straight from the table: LanguageTable[row * 4 + languageIndex], with fixed row
// numbers at the call sites. Rows that were never filled read as an empty text.

// Language index, the column of the table.
enum LanguageId {
    kLangSimplifiedChinese = 0,
    kLangEnglish = 1,
    kLangTraditionalChinese = 2,
    kLangJapanese = 3,
};

constexpr int kLanguageCount = 4;
constexpr int kLanguageTableRows = 2048;
constexpr int kLanguageTableSize = kLanguageTableRows * kLanguageCount;  // 8192 entries
// Start-up fills rows 0 .. kLanguageFilledRows - 1; the rows above stay empty.
constexpr int kLanguageFilledRows = 710;

extern QString LanguageTable[kLanguageTableSize];

// Current language (0..3). Loaded with the system parameters, which map a stored value
// outside 0..3 to 0; until then it is 0, Simplified Chinese.
extern int languageIndex;

// Fills rows 0..709 of every language from the texts compiled in from app/languages.tsv.
// Run once by start-up before the first widget exists; running it again is harmless.
void fillLanguageTable();
