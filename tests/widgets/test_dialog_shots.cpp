// The message box, the question box and the login box on a real X server, in Simplified Chinese
// and Japanese, on whatever screen the server has (1920x1080, and 1024x768 in a second run). The
// screenshots are written for a person to look at; the test checks what the picture can tell:
// the box centred inside the screen, the red text and the white frame drawn, the buttons' picture.
#include "app/languagetable.h"
#include "tests/support/tempworkdir.h"
#include "tests/widgets/kitsetup.h"
#include "widgets/edit.h"
#include "widgets/keypads.h"
#include "widgets/kitlook.h"
#include "widgets/logindialogs.h"
#include "widgets/messageboxes.h"
#include "widgets/valuewidgets.h"
#include "tests/support/windowwait.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

namespace {

QString rowText(int row) { return LanguageTable[row * 4 + languageIndex]; }
const char* const kLangNames[4] = {"zh", "en", "zh_TW", "ja"};

QString shotDir()
{
    const QString dir = QDir(qEnvironmentVariable("ME_BINARY_DIR", QStringLiteral("."))).filePath("test-shots");
    QDir().mkpath(dir);
    return dir;
}

int countPixels(const QImage& img, const QRect& area, bool (*match)(QRgb))
{
    int n = 0;
    const QRect r = area.intersected(img.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (match(img.pixel(x, y))) ++n;
    return n;
}
bool isRed(QRgb c) { return qRed(c) > 200 && qGreen(c) < 60 && qBlue(c) < 60; }
bool isWhite(QRgb c) { return qRed(c) > 240 && qGreen(c) > 240 && qBlue(c) > 240; }
bool isYellow(QRgb c) { return qRed(c) > 200 && qGreen(c) > 200 && qBlue(c) < 60; }

// Shows `box` over a dark full-screen page, grabs the whole screen and checks the box's place.
QImage shoot(QWidget* box, const QString& name)
{
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    QApplication::processEvents();
    EXPECT_TRUE(windowExposed(box));
    QTest::qWait(50);
    const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    const QString file = QStringLiteral("%1/dialogs-%2-%3x%4-%5.png")
                             .arg(shotDir(), QLatin1String(kLangNames[languageIndex]))
                             .arg(screen.width())
                             .arg(screen.height())
                             .arg(name);
    EXPECT_TRUE(shot.save(file));
    EXPECT_TRUE(screen.contains(box->frameGeometry())) << name.toStdString();
    EXPECT_EQ(box->geometry().center(), screen.center()) << name.toStdString();
    // The white frame all round.
    const QRect g = box->geometry();
    EXPECT_GT(countPixels(shot, QRect(g.left(), g.top(), g.width(), 3), isWhite), g.width() / 2);
    EXPECT_GT(countPixels(shot, QRect(g.left(), g.top(), 3, g.height()), isWhite), g.height() / 2);
    return shot.copy(g);
}

// Every line of a text fits the box's width at the message size.
void expectFits(const QString& text, int width)
{
    const QFontMetrics fm(kitFont(40));
    for (const QString& line : text.split(QRegularExpression(QStringLiteral("\r?\n"))))
        EXPECT_LE(fm.horizontalAdvance(line.trimmed()), width) << line.toStdString();
}

TEST(DialogShots, MessageQuestionAndLoginBoxes)
{
    TempWorkDir wd(true);
    setKitTexts();
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    setScreen(screen.width(), screen.height());
    ensureKeypads();

    for (int lang : {kLangSimplifiedChinese, kLangJapanese}) {
        languageIndex = lang;
        SCOPED_TRACE(lang);
        QWidget page;
        page.setWindowFlags(Qt::FramelessWindowHint);
        page.setGeometry(screen);
        page.setAutoFillBackground(true);
        QPalette pal;
        pal.setColor(QPalette::Window, QColor(50, 50, 50));
        page.setPalette(pal);
        page.show();
        ASSERT_TRUE(windowExposed(&page));

        {
            WarnBox box(nullptr);
            box.confirmButton()->setText(rowText(121));  // as the main window does
            box.setText(rowText(370));
            box.show();
            const QImage face = shoot(&box, QStringLiteral("warnbox"));
            EXPECT_GT(countPixels(face, QRect(0, 5, 750, 246), isRed), 300);
            expectFits(box.text(), 750);
            box.hide();
        }
        {
            ChooseBox box(nullptr, 750, 370);
            box.setText(rowText(234));
            box.show();
            const QImage face = shoot(&box, QStringLiteral("choosebox"));
            // The question stands above the buttons, not over them.
            EXPECT_GT(countPixels(face, QRect(0, 0, 750, 135), isRed), 300);
            EXPECT_EQ(countPixels(face, QRect(0, 235, 750, 100), isRed), 0);
            expectFits(box.text(), 750);
            box.hide();
        }
        {
            PasswordBox box(nullptr);
            box.show();
            QImage face = shoot(&box, QStringLiteral("passwordbox"));
            // The caption "PWD" in yellow left of the field.
            const int left = lang == kLangJapanese ? 45 : 95;
            EXPECT_GT(countPixels(face, QRect(left, 75, 200, 40), isYellow), 50);
            EXPECT_LE(QFontMetrics(kitFont(40)).horizontalAdvance(rowText(356)), 245 - left);

            // A wrong entry: the emptied field says so.
            box.passwordField()->setText(QStringLiteral("1"));
            box.okButton()->click();
            ASSERT_TRUE(box.isVisible());
            shoot(&box, QStringLiteral("passwordbox-wrong"));

            // The keypad opened in the box, its digits shuffled.
            QApplication::setActiveWindow(&box);
            QTest::mouseClick(box.passwordField(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
            ASSERT_TRUE(numberKeypad->isVisible());
            EXPECT_EQ(numberKeypad->parentWidget(), &box);
            // Beside the box, inside the screen, clear of the box's buttons.
            const QRect pad(numberKeypad->mapToGlobal(QPoint(0, 0)), numberKeypad->size());
            EXPECT_TRUE(screen.contains(pad));
            for (QWidget* b : {static_cast<QWidget*>(box.okButton()), static_cast<QWidget*>(box.cancelButton())})
                EXPECT_FALSE(pad.intersects(QRect(b->mapToGlobal(QPoint(0, 0)), b->size())));
            shoot(&box, QStringLiteral("passwordbox-keypad"));
            box.hide();
        }
    }
}

// The longest message and question rows of each language (the ones that make their box grow the
// most), shown for a person to look at: the whole text inside the box, the box inside the screen.
TEST(DialogShots, LongestRowsPerLanguage)
{
    TempWorkDir wd(true);
    setKitTexts();
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    setScreen(screen.width(), screen.height());
    QList<int> messageRows;
    QFile places(qEnvironmentVariable("ME_SOURCE_DIR") + QStringLiteral("/tests/widgets/text_places.tsv"));
    ASSERT_TRUE(places.open(QIODevice::ReadOnly));
    for (const QByteArray& line : places.readAll().split('\n'))
        if (line.endsWith("\tmessage")) messageRows << line.split('\t').value(0).toInt();
    ASSERT_FALSE(messageRows.isEmpty());

    for (int lang = 0; lang < 4; ++lang) {
        languageIndex = lang;
        SCOPED_TRACE(kLangNames[lang]);
        // Longest: the largest box, then the widest single line.
        int longest = messageRows.first();
        for (int r : messageRows) {
            const QSize a = WarnBox::sizeFor(rowText(r)), b = WarnBox::sizeFor(rowText(longest));
            const int wa = QFontMetrics(kitFont(40)).horizontalAdvance(rowText(r));
            const int wb = QFontMetrics(kitFont(40)).horizontalAdvance(rowText(longest));
            if (a.width() * a.height() > b.width() * b.height() || (a == b && wa > wb)) longest = r;
        }
        {
            WarnBox box(nullptr);
            box.confirmButton()->setText(rowText(121));
            box.setText(rowText(longest));
            box.show();
            const QImage face = shoot(&box, QStringLiteral("longest-message-row%1").arg(longest));
            // No red within the frame's band at the sides: the text stays inside.
            EXPECT_EQ(countPixels(face, QRect(0, 0, 12, face.height()), isRed), 0);
            EXPECT_EQ(countPixels(face, QRect(face.width() - 12, 0, 12, face.height()), isRed), 0);
            EXPECT_GT(countPixels(face, face.rect(), isRed), 300);
            box.hide();
        }
        {
            ChooseBox box(nullptr, 750, 370);
            box.setText(rowText(longest));
            box.show();
            const QImage face = shoot(&box, QStringLiteral("longest-question-row%1").arg(longest));
            EXPECT_EQ(countPixels(face, QRect(0, 0, 12, face.height()), isRed), 0);
            EXPECT_EQ(countPixels(face, QRect(face.width() - 12, 0, 12, face.height()), isRed), 0);
            // Nothing red behind the buttons.
            const QRect yes = box.yesButton()->geometry();
            EXPECT_EQ(countPixels(face, QRect(0, yes.top(), face.width(), yes.height()), isRed), 0);
            box.hide();
        }
    }
}

}  // namespace
