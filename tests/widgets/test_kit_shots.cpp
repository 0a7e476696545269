// The slider, a framed settings dialog, the select box and the wait dialog on a real X server,
// drawn from the working directory's pictures. The screenshots are written for a person to look
// at; the test checks what can be checked from the pictures.
#include "app/languagetable.h"
#include "app/uipixmaps.h"
#include "tests/support/tempworkdir.h"
#include "tests/widgets/kitsetup.h"
#include "widgets/dialogframe.h"
#include "widgets/kitextras.h"
#include "widgets/kitstyle.h"
#include "widgets/slider.h"
#include "tests/support/windowwait.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSemaphore>
#include <QStyledItemDelegate>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Pictures land in test-shots under ME_BINARY_DIR, or under the current directory when that
// variable is unset. The directory is made here because QImage::save() creates none; if mkpath
// fails, it shows as a failed save in the calling test.
QString shotPath(const QString& name)
{
    const QString dir = QDir(qEnvironmentVariable("ME_BINARY_DIR", QStringLiteral("."))).filePath("test-shots");
    QDir().mkpath(dir);
    return QDir(dir).filePath(name);
}

class KitShots : public ::testing::Test {
protected:
    void SetUp() override
    {
        setKitTexts();
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        setScreen(screen.width(), screen.height());
        loadUiPixmaps(QStringLiteral("./images/"));
        // One missing picture is enough to skip: the pixel checks would otherwise fail for want of
        // artwork. GTEST_SKIP in SetUp keeps the test body from running, so every test of this
        // fixture is skipped.
        for (QPixmap* p : {uiPixmaps.edit, uiPixmaps.sliderGroove, uiPixmaps.sliderFill, uiPixmaps.sliderThumb,
                           uiPixmaps.background})
            if (p->isNull()) GTEST_SKIP() << "the working-directory template has no interface pictures";
    }
    TempWorkDir wd_{true};
};

// Both bounds are inclusive because QRect::right() is left + width - 1. The rectangle must lie
// inside the image, and pred is a plain function pointer, so a lambda passed here cannot capture.
int countWhere(const QImage& img, const QRect& r, bool (*pred)(const QColor&))
{
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (pred(img.pixelColor(x, y))) ++n;
    return n;
}

TEST_F(KitShots, SliderOnAPanel)
{
    languageIndex = 1;
    QWidget page;
    page.setWindowFlags(Qt::FramelessWindowHint);
    page.setGeometry(0, 0, 1024, 160);
    page.setAutoFillBackground(true);
    // The flat 0x303030 fill gives the checks below a known background: another colour at a
    // sampled point means that the slider painted there.
    QPalette pal;
    pal.setColor(QPalette::Window, QColor(0x30, 0x30, 0x30));
    page.setPalette(pal);
    auto* exposure = new Slider(0, 100, 1, 37, &page, QStringLiteral("Expo"));
    exposure->setGeometry(10, 10, 1000, 60);
    auto* gain = new Slider(0, 100, 1, 100, &page, QStringLiteral("Gain"));
    gain->setGeometry(10, 85, 1000, 60);
    page.show();
    ASSERT_TRUE(windowExposed(&page));
    const QImage shot = page.grab().toImage();
    ASSERT_TRUE(shot.save(shotPath(QStringLiteral("kit-slider.png"))));

    // Caption in green on the left, the groove drawn, the thumb where the value puts it.
    EXPECT_GT(countWhere(shot, QRect(10, 10, 120, 60), [](const QColor& c) { return c.green() > 200 && c.red() < 80; }),
              50);
    // thumbRect() is in the slider's coordinates and the picture in the page's, hence the shift.
    const QRect thumb = exposure->thumbRect().translated(exposure->pos());
    // 10 is the slider's x on the page and 295 the groove's start inside the slider. The product
    // is truncated: a fill span of 610, for example, gives 225.7 and so 225.
    EXPECT_EQ(thumb.x(), 10 + 295 + exposure->fillOffset() + int(0.37f * exposure->fillSpan()));
    const QColor back(0x30, 0x30, 0x30);
    EXPECT_NE(shot.pixelColor(10 + 295 + 600, 40), back);  // groove
    EXPECT_NE(shot.pixelColor(thumb.center()), back);
    // Full value: the thumb at the groove's right end, inside the groove.
    EXPECT_LE(gain->thumbRect().right(), 295 + gain->grooveWidth());
}

TEST_F(KitShots, FramedDialogAndSelectBox)
{
    CComp_DialogFrame frame(QStringLiteral("网络设置"), nullptr);
    CComp_DialogFrame::dialogStyle(&frame, QString());
    auto* cancel = new QPushButton(QStringLiteral("取消"));
    cancel->setFixedSize(100, 50);
    CComp_DialogFrame::buttonStyle(cancel, QStringLiteral("#E91E63"), 32, QString());
    frame.insertWidget(cancel);
    // The layout installs itself on the content widget, which becomes the parent of the widgets
    // added without one.
    auto* grid = new QGridLayout(frame.contentWidget());
    grid->addWidget(new QLabel(QStringLiteral("IP")), 0, 0);
    auto* ip = new IPAddressEdite(frame.contentWidget());
    ip->setFixedSize(360, 40);
    ip->setIP(QStringLiteral("192.168.1.20"));
    grid->addWidget(ip, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Card")), 1, 0);
    auto* card = new QComboBox;
    card->addItems({QStringLiteral("eth0"), QStringLiteral("wlan0")});
    CComp_DialogFrame::comboBoxStyle(card, new QStyledItemDelegate(card), QString());
    grid->addWidget(card, 1, 1);
    auto* dhcp = new QCheckBox(QStringLiteral("DHCP"));
    dhcp->setChecked(true);
    grid->addWidget(dhcp, 2, 1);
    auto* fixed = new QRadioButton(QStringLiteral("fixed"));
    fixed->setChecked(true);
    grid->addWidget(fixed, 3, 1);
    auto* status = new CComp_LabStatus(frame.contentWidget());
    // Status 0 shows a still picture, so the screenshot doesn't depend on an animation frame.
    status->setStatus(0);
    grid->addWidget(status, 0, 2);
    // Row 4 is empty and takes the spare height, keeping rows 0 to 3 together at the top.
    grid->setRowStretch(4, 1);
    // The fixed sample points (5, 5) and (5, 300) below depend on this size.
    frame.resize(frame.minimumSize());
    frame.show();
    ASSERT_TRUE(windowExposed(&frame));
    const QImage shot = frame.grab().toImage();
    ASSERT_TRUE(shot.save(shotPath(QStringLiteral("kit-dialogframe.png"))));
    EXPECT_EQ(shot.pixelColor(5, 5), QColor(80, 80, 80));  // title bar
    // Sampling 40 pixels left of the centre aims at the plain fill beside the caption.
    const QPoint okCentre = frame.okButton()->mapTo(&frame, frame.okButton()->rect().center());
    EXPECT_EQ(shot.pixelColor(okCentre.x() - 40, okCentre.y()), QColor(0x8B, 0xC3, 0x4A));
    // Both corners are mapped to the frame, since x values from different parents could not be
    // compared.
    EXPECT_LT(cancel->mapTo(&frame, QPoint(0, 0)).x(), frame.okButton()->mapTo(&frame, QPoint(0, 0)).x());
    EXPECT_EQ(shot.pixelColor(5, 300), QColor(110, 110, 110));  // dialog sheet background
    frame.hide();

    languageIndex = 1;
    v_SelectBox box(40, 40, nullptr, 2);
    box.setText(QStringLiteral("Download version 2.5.1?"));
    box.show();
    ASSERT_TRUE(windowExposed(&box));
    const QImage boxShot = box.grab().toImage();
    ASSERT_TRUE(boxShot.save(shotPath(QStringLiteral("kit-selectbox.png"))));
    // An image's size counts device pixels, so this expects a pixel ratio of 1.
    EXPECT_EQ(boxShot.size(), QSize(750, 370));
}

TEST_F(KitShots, WaitDialogWhileItsTaskRuns)
{
    // Starts at 0, so the task blocks until the timer callback releases it. Declared before the
    // dialog, it also outlives it.
    QSemaphore go;
    CComp_DiaWait wait([&] { go.acquire(); }, nullptr);
    QImage shot, screen;
    // Fires inside exec()'s event loop, after the dialog has had time to appear.
    QTimer::singleShot(400, &wait, [&] {
        shot = wait.grab().toImage();
        // grab() renders the dialog alone and keeps its transparency; this cuts the same area from
        // the whole screen, showing it over what lies behind.
        screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage().copy(
            QRect(wait.mapToGlobal(QPoint(0, 0)), wait.size()));
        // Released only after both pictures are taken, because the dialog closes when its task
        // ends.
        go.release();
    });
    EXPECT_EQ(wait.exec(), QDialog::Accepted);
    // Still null if the dialog ended before the timer fired.
    ASSERT_FALSE(shot.isNull());
    ASSERT_TRUE(shot.save(shotPath(QStringLiteral("kit-wait.png"))));
    ASSERT_TRUE(screen.save(shotPath(QStringLiteral("kit-wait-screen.png"))));
    EXPECT_EQ(shot.size(), QSize(64, 64));
    // The busy dots in blue on a see-through background.
    EXPECT_GT(countWhere(shot, shot.rect(), [](const QColor& c) { return c.alpha() > 200 && c.blue() > c.red() + 60; }),
              40);
    // The middle of the 64-pixel square stays fully transparent, so the dots leave it free.
    EXPECT_EQ(shot.pixelColor(32, 32).alpha(), 0);
}

}  // namespace
