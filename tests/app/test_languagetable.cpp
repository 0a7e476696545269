// The language table as the screens read it: edge rows, completeness, placeholders, fragments,
// keypad labels, and a byte-for-byte comparison with the data file it is built from.
#include "app/languagetable.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <gtest/gtest.h>

#include <set>

namespace {

const QString& entry(int row, int lang)
{
    return LanguageTable[row * kLanguageCount + lang];
}

// Rows the station never fills: numbers left out of the table, and rows without a text in any
// language (their English is empty and nothing gives the others).
const std::set<int>& unfilledRows()
{
    static const std::set<int> rows = [] {
        std::set<int> r{153, 321, 322, 552, 553, 555, 561, 578};
        for (int i = 530; i <= 539; ++i)
            r.insert(i);
        return r;
    }();
    return rows;
}

// Rows whose English caption is empty while the other languages have one.
const std::set<int> kEnglishEmpty{549, 557};

class LanguageTableTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { fillLanguageTable(); }
};

TEST_F(LanguageTableTest, EdgeRowsReadAsGiven)
{
    struct Case {
        int row;
        int lang;
        const char* text;
    };
    const Case cases[] = {
        {121, kLangEnglish, "Confirm"},
        {121, kLangJapanese, "確定"},
        {549, kLangEnglish, ""},
        {549, kLangSimplifiedChinese, "早班 / 晚班"},
        {549, kLangJapanese, "早番/夜勤"},
        {370, kLangJapanese, "手を離してタッチパネル\n補正に入ります.."},
        {357, kLangJapanese, "パスワードが間違っています。\n再入力してください！"},
        {0, kLangTraditionalChinese, "相機參數檔打開錯誤！"},
        {0, kLangJapanese, "カメラパラメータファイル\nのオープンエラー！"},
        {367, kLangJapanese, "平均%1"},
        // Odd texts kept exactly as the station has always shown them.
        {236, kLangEnglish, ", The time delay for detection %1is changed from %2 to %3"},
        {286, kLangEnglish, "Restore the parameter group to 1%"},
        {527, kLangEnglish, "Are you sure you want to \r\n re年store the default settings"},
        {345, kLangEnglish, "delay” setting"},
        {512, kLangEnglish, "No select was made for \r\n the last detection！"},
        // Blanks at either end, quotes and line breaks inside.
        {204, kLangEnglish, "  Break"},
        {217, kLangEnglish, "NG Records "},
        {241, kLangSimplifiedChinese, " 清晰度 "},
        {68, kLangEnglish, "If you want to delete the first \r\ntemplate, please click \"Resample\"!"},
        {296, kLangSimplifiedChinese, "请点击\"确定\"退出"},
        {458, kLangEnglish, "calibrate \n touch screen"},
        {544, kLangSimplifiedChinese, "结果统计文件错误，请还原\n参数组或联系供应商！"},
        {246, kLangEnglish, ", the clarity of camera %1 is changed from %2 to %3 "},
        {616, kLangEnglish, "Are you sure you want to clear\r\n the count"},
        // The statistics screen's two totals are told apart in English too.
        {542, kLangEnglish, "OK total"},
        {543, kLangEnglish, "NG total"},
        // One Japanese word for a spot, in the captions and the record texts alike.
        {15, kLangJapanese, "斑点検出"},
        {77, kLangJapanese, "斑点検出、最小輝度%1、最大輝度%2、最小面積%3、最大面積%4"},
        {197, kLangJapanese, "斑点検出アルゴリズムを有効化"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(entry(c.row, c.lang), QString::fromUtf8(c.text)) << "row " << c.row << " language " << c.lang;
}

TEST_F(LanguageTableTest, JapaneseSaysSpotOneWay)
{
    for (int row = 0; row < 617; ++row) {
        const QString ja = entry(row, kLangJapanese);
        EXPECT_FALSE(ja.contains(QString::fromUtf8("スポット")) || ja.contains(QString::fromUtf8("斑點"))) << "row " << row;
    }
}

TEST_F(LanguageTableTest, ReaderFollowsLanguageIndex)
{
    const int saved = languageIndex;
    languageIndex = kLangEnglish;
    EXPECT_EQ(LanguageTable[121 * 4 + languageIndex], QStringLiteral("Confirm"));
    languageIndex = kLangJapanese;
    EXPECT_EQ(LanguageTable[121 * 4 + languageIndex], QString::fromUtf8("確定"));
    languageIndex = kLangSimplifiedChinese;
    EXPECT_EQ(LanguageTable[121 * 4 + languageIndex], QString::fromUtf8("确定"));
    languageIndex = saved;
}

// The rows the data file gives: the base table 0..640 whole, the blocks above it as far as they
// are in.
std::set<int> rowsInDataFile()
{
    std::set<int> rows;
    QFile file(qEnvironmentVariable("ME_SOURCE_DIR") + QStringLiteral("/app/languages.tsv"));
    if (!file.open(QIODevice::ReadOnly)) return rows;
    for (const QByteArray& line : file.readAll().split('\n'))
        if (!line.isEmpty() && !line.startsWith('#')) rows.insert(line.split('\t').value(0).toInt());
    return rows;
}

TEST_F(LanguageTableTest, EveryFilledRowHasTextInEveryLanguage)
{
    const std::set<int> given = rowsInDataFile();
    for (int row = 0; row < 641; ++row) EXPECT_TRUE(given.count(row)) << "row " << row << " of the base table";
    for (int row = 0; row < kLanguageFilledRows; ++row) {
        for (int lang = 0; lang < kLanguageCount; ++lang) {
            const bool empty = unfilledRows().count(row) || !given.count(row) || (lang == kLangEnglish && kEnglishEmpty.count(row));
            EXPECT_EQ(entry(row, lang).isEmpty(), empty) << "row " << row << " language " << lang;
        }
    }
}

TEST_F(LanguageTableTest, RowsAboveTheFilledRangeAreEmpty)
{
    for (int i = kLanguageFilledRows * kLanguageCount; i < kLanguageTableSize; ++i)
        ASSERT_TRUE(LanguageTable[i].isEmpty()) << "entry " << i;
}

TEST_F(LanguageTableTest, PlaceholdersAreTheSameInEveryLanguage)
{
    // The English row 286 has never carried its placeholder ("1%"); the reader fills the others.
    const std::set<std::pair<int, int>> knownOdd{{286, kLangEnglish}};
    const QRegularExpression placeholder(QStringLiteral("%[1-9]"));
    auto placeholders = [&](const QString& s) {
        QSet<QString> found;
        auto it = placeholder.globalMatch(s);
        while (it.hasNext())
            found.insert(it.next().captured());
        return found;
    };
    for (int row = 0; row < kLanguageFilledRows; ++row) {
        const QSet<QString> reference = placeholders(entry(row, kLangSimplifiedChinese));
        for (int lang = 1; lang < kLanguageCount; ++lang) {
            if (knownOdd.count({row, lang}))
                continue;
            EXPECT_EQ(placeholders(entry(row, lang)), reference) << "row " << row << " language " << lang;
        }
    }
}

TEST_F(LanguageTableTest, FragmentsStayFragments)
{
    // A fragment is appended to a longer text, so it must open with a separator in every language.
    int fragments = 0;
    for (int row = 0; row < kLanguageFilledRows; ++row) {
        const QString& en = entry(row, kLangEnglish);
        if (!en.startsWith(QLatin1Char(',')) && !en.startsWith(QChar(0xFF0C)))
            continue;
        ++fragments;
        for (int lang = 0; lang < kLanguageCount; ++lang) {
            const QString& t = entry(row, lang);
            const bool separated = t.startsWith(QLatin1Char(',')) || t.startsWith(QChar(0xFF0C)) /* ， */
                                   || t.startsWith(QChar(0x3001)) /* 、 */;
            EXPECT_TRUE(separated) << "row " << row << " language " << lang << ": " << t.toStdString();
        }
    }
    EXPECT_GT(fragments, 20);
}

TEST_F(LanguageTableTest, KeypadModeLabelsDifferInEveryLanguage)
{
    // The character keyboard tells its mode from the label its keys show.
    for (int lang = 0; lang < kLanguageCount; ++lang) {
        for (auto pair : {std::make_pair(158, 159), std::make_pair(441, 442)}) {
            EXPECT_FALSE(entry(pair.first, lang).isEmpty());
            EXPECT_NE(entry(pair.first, lang), entry(pair.second, lang))
                << "rows " << pair.first << "/" << pair.second << " language " << lang;
        }
    }
}

// Independent reading of the data file: quoted texts with \r \n \t \" \\ escapes.
QString unquote(const QByteArray& field, bool* ok)
{
    *ok = field.size() >= 2 && field.startsWith('"') && field.endsWith('"');
    QByteArray out;
    for (int i = 1; *ok && i < field.size() - 1; ++i) {
        char c = field[i];
        if (c == '\\') {
            const char e = field[++i];
            c = e == 'r' ? '\r' : e == 'n' ? '\n' : e == 't' ? '\t' : e;
        }
        out.append(c);
    }
    return QString::fromUtf8(out);
}

TEST_F(LanguageTableTest, TableEqualsTheDataFileByteForByte)
{
    QFile file(qEnvironmentVariable("ME_SOURCE_DIR") + QStringLiteral("/app/languages.tsv"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
    int rowsSeen = 0;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const QList<QByteArray> fields = line.split('\t');
        ASSERT_EQ(fields.size(), 5) << line.constData();
        const int row = fields[0].toInt();
        for (int lang = 0; lang < kLanguageCount; ++lang) {
            bool ok = false;
            const QString text = unquote(fields[lang + 1], &ok);
            ASSERT_TRUE(ok) << line.constData();
            EXPECT_EQ(entry(row, lang).toUtf8(), text.toUtf8()) << "row " << row << " language " << lang;
        }
        ++rowsSeen;
    }
    EXPECT_EQ(rowsSeen, int(rowsInDataFile().size()));
    EXPECT_LE(rowsSeen, kLanguageFilledRows);
}

}  // namespace
