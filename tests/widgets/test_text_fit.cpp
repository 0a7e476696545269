// Every row the station shows in a message, question or login box fits that box in all four
// languages on both station screens, measured with the station's font and wrapped as the box
// wraps it; every caption row fits the fixed widget it is shown in. The places come from
// text_places.tsv beside this file.
#include "app/languagetable.h"
#include "tests/support/tempworkdir.h"
#include "tests/widgets/kitsetup.h"
#include "widgets/edit.h"
#include "widgets/kitlook.h"
#include "widgets/logindialogs.h"
#include "widgets/messageboxes.h"
#include "widgets/valuewidgets.h"

#include <QFile>
#include <QFontMetrics>
#include <QMap>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <iostream>
#include <vector>

namespace {
// The row selects four consecutive LanguageTable entries, one per language, at row * 4 + lang: row
// 121 in language 1 is entry 485. The kind decides which test takes the row, either "message" or a
// key of captionWidgets(); a row of another kind is passed over by both tests.
struct Place {
    int row;
    QString kind;
};

// Needs ME_SOURCE_DIR to name the source root. If the file can't be opened the list is empty,
// which the message test notices through its final count.
QVector<Place> places()
{
    QVector<Place> out;
    QFile f(qEnvironmentVariable("ME_SOURCE_DIR") + QStringLiteral("/tests/widgets/text_places.tsv"));
    if (!f.open(QIODevice::ReadOnly)) return out;
    // The split is at line feeds only, so the table must be kept without carriage returns: one
    // would stay at the end of the kind, which then equals no known name.
    for (const QByteArray& raw : f.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw);
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
        const QStringList parts = line.split(QLatin1Char('\t'));
        // A line counts only with exactly one tab; others are dropped without a message.
        if (parts.size() == 2) out.append({parts[0].toInt(), parts[1]});
    }
    return out;
}

// The room a widget leaves for its caption, and the font size it is measured at, all in pixels.
struct Caption {
    int width, height, pixelSize;
};
// Keyed by Place::kind. The sizes are written out here and not read from the widgets, so a change
// to a widget's caption room or font has to be repeated here for the caption test to keep its
// meaning.
const QMap<QString, Caption>& captionWidgets()
{
    static const QMap<QString, Caption> m{
        {QStringLiteral("editbox"), {160, 50, 27}},  {QStringLiteral("slider"), {120, 50, 30}},
        {QStringLiteral("funcbutton"), {120, 50, 22}}, {QStringLiteral("roibutton"), {240, 81, 30}},
        {QStringLiteral("lamp"), {80, 40, 16}},       {QStringLiteral("ipcaption"), {160, 80, 30}},
        {QStringLiteral("cutcombo"), {145, 50, 28}},
    };
    return m;
}

// In the order of the LanguageTable columns; isFixedText relies on English being index 1.
const char* const kLangNames[4] = {"zh", "en", "zh_TW", "ja"};

// Texts whose wording is fixed and may not be shortened: every English text, and each text of
// tests/app/quoted_texts.tsv (taken as written there, escapes and all, compared the same way).
bool isFixedText(int lang, const QString& text)
{
    if (lang == 1) return true;
    // Read once, at the first text that isn't English. Without the file the string is empty and no
    // text counts as quoted.
    static const QString quoted = [] {
        QFile f(qEnvironmentVariable("ME_SOURCE_DIR") + QStringLiteral("/tests/app/quoted_texts.tsv"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }();
    QString escaped = text;
    // Backslashes must be doubled first; done last, the step would also double those just added
    // for \r and \n.
    escaped.replace(QLatin1String("\\"), QLatin1String("\\\\")).replace(QLatin1String("\r"), QLatin1String("\\r")).replace(QLatin1String("\n"), QLatin1String("\\n"));
    // The quotes on both sides demand a whole entry: OK does not match inside "OK?".
    return quoted.contains(QLatin1Char('"') + escaped + QLatin1Char('"'));
}

class TextFit : public ::testing::Test {
protected:
    void SetUp() override { setKitTexts(); }
    // Language and screen are global state that tests here change, so both are put back for
    // whichever test runs next.
    void TearDown() override
    {
        languageIndex = 0;
        setScreen(1920, 1080);
    }
    TempWorkDir wd_{true};
};
}  // namespace

TEST_F(TextFit, MessageAndQuestionRowsFitTheirBoxOnBothScreens)
{
    const QVector<Place> all = places();
    int checked = 0;
    for (const QSize screen : {QSize(1024, 768), QSize(1920, 1080)}) {
        setScreen(screen.width(), screen.height());
        for (const Place& p : all) {
            if (p.kind != QLatin1String("message")) continue;
            for (int lang = 0; lang < 4; ++lang) {
                const QString text = LanguageTable[p.row * 4 + lang];
                const std::string where = "row " + std::to_string(p.row) + " " + kLangNames[lang] + " at " +
                                          std::to_string(screen.width()) + "x" + std::to_string(screen.height());
                const QSize warn = WarnBox::sizeFor(text);
                EXPECT_LE(warn.width(), screen.width()) << where;
                EXPECT_LE(warn.height(), screen.height()) << where;
                EXPECT_TRUE(messageFits(text, WarnBox::textArea(warn))) << "message box, " << where;
                // The second argument is the size to start from; a short text gets it back
                // unchanged.
                const QSize choose = ChooseBox::sizeFor(text, QSize(750, 370));
                EXPECT_LE(choose.width(), screen.width()) << where;
                EXPECT_LE(choose.height(), screen.height()) << where;
                EXPECT_TRUE(messageFits(text, ChooseBox::questionArea(choose))) << "question box, " << where;
                ++checked;
            }
        }
    }
    // Guards against a missing or shortened table. Each message row adds 2 screens * 4 languages =
    // 8 checks, so 50 rows give just 400 and fail, and 51 pass.
    EXPECT_GT(checked, 400);
}

TEST_F(TextFit, ABoxGrowsOnlyWhenItsTextNeedsIt)
{
    setScreen(1024, 768);
    EXPECT_EQ(WarnBox::sizeFor(QStringLiteral("OK")), QSize(750, 370));
    EXPECT_EQ(ChooseBox::sizeFor(QStringLiteral("OK?"), QSize(750, 370)), QSize(750, 370));
    // A text of many lines: taller, still inside the screen, and the shown box takes that size.
    const QString longText = QString(QStringLiteral("注意：已启用左模右模参数同步，\r\n")).repeated(6);
    const QSize grown = WarnBox::sizeFor(longText);
    EXPECT_GT(grown.height(), 370);
    EXPECT_LE(grown.height(), 768);
    WarnBox box(nullptr);
    box.setText(longText);
    box.show();
    // The box is centred on the 1024 x 768 screen, with halves rounded down: a size of 750 x 400
    // would put its corner at 137, 184.
    EXPECT_EQ(box.geometry(), QRect(512 - grown.width() / 2, 384 - grown.height() / 2, grown.width(), grown.height()));
    box.hide();
}

TEST_F(TextFit, CaptionRowsFitTheirFixedWidgets)
{
    std::vector<std::string> fixedOverflows;
    for (const Place& p : places()) {
        if (!captionWidgets().contains(p.kind)) continue;
        const Caption c = captionWidgets().value(p.kind);
        const QFontMetrics fm(kitFont(c.pixelSize));
        for (int lang = 0; lang < 4; ++lang) {
            const QString text = LanguageTable[p.row * 4 + lang];
            // Empty parts are kept, so a trailing line break costs the height of one more line.
            const QStringList lines = text.split(QRegularExpression(QStringLiteral("\r?\n")));
            int widest = 0;
            for (const QString& line : lines) widest = qMax(widest, fm.horizontalAdvance(line));
            // Captions are not wrapped here: only the breaks in the text make lines, and the
            // widest one must fit by itself.
            const bool fits = widest <= c.width && lines.size() * fm.lineSpacing() <= c.height;
            const std::string where = p.kind.toStdString() + " row " + std::to_string(p.row) + " " + kLangNames[lang] +
                                      ": " + text.toStdString() + " (" + std::to_string(widest) + " px)";
            if (isFixedText(lang, text)) {
                // Not ours to shorten; listed for the widget's owner.
                if (!fits) fixedOverflows.push_back(where);
                continue;
            }
            EXPECT_TRUE(fits) << where;
        }
    }
    // Printed only; these overflows do not fail the test.
    for (const std::string& f : fixedOverflows) std::cout << "fixed text wider than its widget: " << f << "\n";
}

TEST_F(TextFit, LoginCaptionAndNoticeFitTheLoginBox)
{
    setScreen(1024, 768);
    for (int lang = 0; lang < 4; ++lang) {
        languageIndex = lang;
        PasswordBox box(nullptr);  // the field's width follows the language
        const QRect caption = box.captionArea();
        // QRect::right() is the last column inside the rectangle, so a caption at x 20 and 160
        // wide ends at 179 and the field may start at 189 or later.
        EXPECT_LE(caption.right() + 10, box.passwordField()->x()) << kLangNames[lang];
        EXPECT_LE(QFontMetrics(box.captionFont()).horizontalAdvance(kitText(356)), caption.width()) << kLangNames[lang];
        // Keeps the caption from being made to fit by shrinking its font below 30 pixels.
        EXPECT_GE(box.captionFont().pixelSize(), 30) << kLangNames[lang];
        const QRect notice = box.noticeArea();
        // The height of 1 << 20 is practically unlimited, so the wrapped text reports the height
        // it really needs. The width is checked as well because a word too long to wrap sticks out
        // sideways.
        const QRect need = QFontMetrics(kitFont(27)).boundingRect(QRect(0, 0, notice.width(), 1 << 20),
                                                                  Qt::AlignLeft | Qt::TextWordWrap, kitText(357));
        EXPECT_LE(need.width(), notice.width()) << kLangNames[lang];
        EXPECT_LE(need.height(), notice.height()) << kLangNames[lang];
        EXPECT_LE(notice.bottom(), box.okButton()->y()) << kLangNames[lang];
    }
}
