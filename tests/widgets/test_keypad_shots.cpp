// Both keypads over an edit field on a real X server, in Simplified Chinese and English: the
// screenshots are written for a person to look at, and the test checks what can be checked
// from the picture: inside the screen, touch-sized keys, the key picture drawn, labels that fit.
#include "app/languagetable.h"
#include "tests/support/tempworkdir.h"
#include "tests/widgets/kitsetup.h"
#include "widgets/edit.h"
#include "widgets/keypads.h"
#include "widgets/kithost.h"
#include "widgets/kitlook.h"
#include "widgets/valuewidgets.h"
#include "tests/support/windowwait.h"

#include <QApplication>
#include <QDir>
#include <QFontMetrics>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

namespace {

QString shotDir()
{
    const QString dir = QDir(qEnvironmentVariable("ME_BINARY_DIR", QStringLiteral("."))).filePath("test-shots");
    QDir().mkpath(dir);
    return dir;
}

// Keys of a keypad: touch-sized, the button picture drawn under them, and a label that fits.
void checkKeys(QWidget* keypad, const QImage& shot, const QPoint& origin, int minSide)
{
    const auto keys = keypad->findChildren<ColorButton*>();
    ASSERT_FALSE(keys.isEmpty());
    for (ColorButton* key : keys) {
        SCOPED_TRACE(key->text().toStdString());
        EXPECT_GE(key->width(), minSide);
        EXPECT_GE(key->height(), minSide);
        EXPECT_GE(key->fittedPixelSize(), 18);
        const QFontMetrics fm(kitFont(key->fittedPixelSize()));
        EXPECT_LE(fm.horizontalAdvance(key->text()), key->width() - 6);
        EXPECT_LE(fm.height(), key->height());
        // The key face is the blue button picture, not the keypad's light background.
        const QRect r = key->geometry().translated(origin);
        const QColor face = shot.pixelColor(r.left() + 8, r.center().y());
        EXPECT_GT(face.blue(), face.red() + 40);
        int white = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                if (qGray(shot.pixel(x, y)) > 235) ++white;
        EXPECT_GT(white, 3);  // the label is drawn
    }
}

TEST(KeypadShots, BothKeypadsInChineseAndEnglish)
{
    TempWorkDir wd(true);
    setKitTexts();
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    setScreen(screen.width(), screen.height());
    ensureKeypads();

    for (int lang : {0, 1}) {
        languageIndex = lang;
        const char* name = lang == 0 ? "zh" : "en";
        QWidget page;
        page.setWindowFlags(Qt::FramelessWindowHint);
        page.setGeometry(0, 0, 1024, 768);
        page.setAutoFillBackground(true);
        QPalette pal;
        pal.setColor(QPalette::Window, QColor(0x20, 0x2a, 0x3a));
        page.setPalette(pal);

        auto* box = new EditBox(0, 9999, &page, lang == 0 ? QStringLiteral("延时") : QStringLiteral("Delay"),
                                QStringLiteral("ms"), 0, 1);
        box->move(40, 40);
        box->setValue(120);
        auto* name_ = new Edit(6, &page, 1);
        name_->setFont(kitFont(27));
        name_->setGeometry(40, 420, 300, 50);
        name_->setText(QStringLiteral("Mould_A"));
        page.show();
        QApplication::setActiveWindow(&page);
        ASSERT_TRUE(windowExposed(&page));

        QTest::mouseClick(box->valueField(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
        ASSERT_TRUE(numberKeypad->isVisible());
        numberKeypad->setContent(4);  // 5
        QApplication::processEvents();
        const QRect numRect(numberKeypad->mapToGlobal(QPoint(0, 0)), numberKeypad->size());
        EXPECT_TRUE(screen.contains(numRect));
        EXPECT_TRUE(page.geometry().contains(numRect));
        QImage shot = page.grab().toImage();
        shot.save(QDir(shotDir()).filePath(QStringLiteral("keypad_numeric_%1.png").arg(name)));
        checkKeys(numberKeypad, shot, numberKeypad->pos(), 70);

        QTest::mouseClick(name_, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
        ASSERT_TRUE(charKeypad->isVisible());
        EXPECT_FALSE(numberKeypad->isVisible());
        QApplication::processEvents();
        const QRect charRect(charKeypad->mapToGlobal(QPoint(0, 0)), charKeypad->size());
        EXPECT_TRUE(screen.contains(charRect));
        EXPECT_TRUE(page.geometry().contains(charRect));
        shot = page.grab().toImage();
        shot.save(QDir(shotDir()).filePath(QStringLiteral("keypad_char_%1.png").arg(name)));
        checkKeys(charKeypad, shot, charKeypad->pos(), 65);
    }
}

}  // namespace
