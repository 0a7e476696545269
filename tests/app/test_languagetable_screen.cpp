// A message dialog in each of the four languages, drawn in the station's font and grabbed to
// PNG (build/test-output/languagetable/), and a check that the font has a glyph for every
// character of every text, so no caption can come out as boxes.
#include "app/languagetable.h"
#include "app/stationfont.h"

#include <QDir>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QPushButton>
#include <QRawFont>
#include <QVBoxLayout>
#include <QHBoxLayout>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

// This is the name asked for, not the one reported back: font matching resolves it, and the glyph
// test expects the resolved family to contain "WenQuanYi Micro Hei".
const QString kStationFont = QStringLiteral("wqy-microhei");

QString outputDir()
{
    const QString dir = qEnvironmentVariable("ME_BINARY_DIR") + QStringLiteral("/test-output/languagetable");
    // mkpath also succeeds when the folder is already there, so calling this once per image is
    // fine. Its result is dropped; a folder that could not be made shows up as a failed save.
    QDir().mkpath(dir);
    return dir;
}

QFont stationFont(int pixelSize)
{
    QFont f(kStationFont);
    f.setPixelSize(pixelSize);
    return f;
}

class LanguageScreenTest : public ::testing::Test {
public:
protected:
    static void SetUpTestSuite()
    {
        // Runs once, before the first test of the suite: both tests read the table and resolve the
        // font, so each must be in place by then.
        fillLanguageTable();
        resolvedFamily = installStationFont();
    }
    static QString resolvedFamily;
};

QString LanguageScreenTest::resolvedFamily;

TEST_F(LanguageScreenTest, StationFontHasEveryGlyph)
{
    const QFont font = stationFont(30);
    // QFont::family() would only repeat the requested name; QFontInfo gives the family really
    // matched, so a substitute is noticed.
    const QString family = QFontInfo(font).family();
    EXPECT_EQ(family, resolvedFamily);
    std::cout << "station font \"" << kStationFont.toStdString() << "\" resolves to \"" << family.toStdString()
              << "\"" << std::endl;
    EXPECT_TRUE(family.contains(QStringLiteral("WenQuanYi Micro Hei"))) << family.toStdString();

    // A raw font is one physical font without fallback, so a glyph that a label would quietly
    // borrow from another font counts as missing here.
    const QRawFont raw = QRawFont::fromFont(font);
    ASSERT_TRUE(raw.isValid());
    for (int row = 0; row < kLanguageFilledRows; ++row) {
        for (int lang = 0; lang < kLanguageCount; ++lang) {
            const QString& text = LanguageTable[row * kLanguageCount + lang];
            // toUcs4 joins surrogate pairs, so a character above U+FFFF is looked up as one code
            // point.
            for (uint ucs4 : text.toUcs4()) {
                if (ucs4 == '\r' || ucs4 == '\n')
                    continue;
                EXPECT_TRUE(raw.supportsCharacter(ucs4))
                    << "row " << row << " language " << lang << " U+" << std::hex << ucs4;
            }
        }
    }
}

// Dialog-like page as the station draws its messages: red text on a dark panel, a white frame,
// a caption and YES / NO buttons, all taken from the table in one language.
QWidget* makeDialog(int lang)
{
    auto text = [lang](int row) { return LanguageTable[row * kLanguageCount + lang]; };
    // Has no parent, so the caller must delete it; the labels, buttons and layouts go with it.
    auto* w = new QWidget;
    w->setFixedSize(750, 370);
    w->setStyleSheet(QStringLiteral("QWidget#frame{background:#1d2b3a;border:2px solid white;}"
                                    "QPushButton{background:#3c5a78;color:yellow;border:1px solid white;}"));
    // Must match the #frame selector above, which keeps the border off the labels, themselves
    // QWidgets.
    w->setObjectName(QStringLiteral("frame"));
    w->setAttribute(Qt::WA_StyledBackground);
    auto* title = new QLabel(text(317) + QStringLiteral(" — ") + text(146), w);
    title->setFont(stationFont(25));
    title->setStyleSheet(QStringLiteral("color:cyan;"));
    auto* message = new QLabel(text(134), w);
    message->setFont(stationFont(30));
    message->setStyleSheet(QStringLiteral("color:red;"));
    message->setAlignment(Qt::AlignCenter);
    auto* yes = new QPushButton(text(122), w);
    auto* no = new QPushButton(text(123), w);
    for (QPushButton* b : {yes, no}) {
        b->setFont(stationFont(32));
        b->setFixedSize(220, 70);
    }
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(yes);
    buttons->addSpacing(60);
    buttons->addWidget(no);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(w);
    layout->addWidget(title);
    layout->addWidget(message, 1);
    layout->addLayout(buttons);
    return w;
}

TEST_F(LanguageScreenTest, DialogInEachLanguageGrabsToPng)
{
    // Order must follow the table's language indices, since lang picks both the texts and the file
    // name: 1 gives dialog_en.png.
    const char* names[kLanguageCount] = {"zh", "en", "zh_TW", "ja"};
    for (int lang = 0; lang < kLanguageCount; ++lang) {
        std::unique_ptr<QWidget> dialog(makeDialog(lang));
        dialog->show();
        const QImage image = dialog->grab().toImage();
        // Holds at a device pixel ratio of 1; at 2 the grab would be 1500 x 740.
        ASSERT_EQ(image.size(), QSize(750, 370));
        const QString file = outputDir() + QStringLiteral("/dialog_%1.png").arg(QLatin1String(names[lang]));
        EXPECT_TRUE(image.save(file)) << file.toStdString();
        // Something red was drawn: the message text itself.
        int red = 0;
        // Every second pixel each way gives 375 * 185 = 69375 samples, so 200 hits stand for
        // roughly 800 red pixels.
        for (int y = 0; y < image.height(); y += 2)
            for (int x = 0; x < image.width(); x += 2) {
                const QColor c = image.pixelColor(x, y);
                // Adds 1 per match. The yellow, white and cyan parts fail on green, the dark panel
                // on red.
                red += c.red() > 180 && c.green() < 80 && c.blue() < 80;
            }
        EXPECT_GT(red, 200) << names[lang];
    }
}

}  // namespace
