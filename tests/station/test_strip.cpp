// The status strip (lamps, names, parameter group, login state, cycle line) painted offscreen and
// probed; the logo menu's button column with and without the statistics button, its optional
// buttons and the logo tap.
#include "app/languagetable.h"
#include "app/systemparams.h"
#include "app/uipixmaps.h"
#include "platform/tavv.h"
#include "station/indexbutton.h"
#include "station/iostatuswidget.h"
#include "station/mojuwizard.h"
#include "tests/support/tempworkdir.h"
#include "widgets/kithost.h"
#include "widgets/valuewidgets.h"

#include <QCoreApplication>
#include <QTimer>
#include <QMouseEvent>
#include <QPainter>

#include <QRegion>
#include <QVariant>

#include <gtest/gtest.h>

#include <memory>

namespace {

class Strip : public testing::Test {
protected:
    void SetUp() override
    {
        fillLanguageTable();
        languageIndex = kLangEnglish;
        gShowW = 1920;
        gShowH = 1080;
        loadUiPixmaps(dir.file(QStringLiteral("images")) + QLatin1Char('/'));
        systemParams = &params;
        for (int i = 0; i < 8; ++i) ioSignalCaptions[i] = QStringLiteral("S%1").arg(i);
        StripSource& s = stripSource();
        s.readBit = [this](bool output, int bit) { return (output ? outputs : inputs) >> bit & 1; };
        s.parameterGroups = [this] { return groups; };
        s.cycleTenths = [] { return qint64(123); };
        s.now = [] { return QDateTime(QDate(2026, 12, 12), QTime(16, 0)); };
        kitHost().loginLevel = 0;
    }
    void TearDown() override
    {
        resetStripSource();
        systemParams = nullptr;
        kitHost().loginLevel = 0;
    }
    QImage grab()
    {
        IOStatusWidget strip(nullptr);
        QImage img(strip.size(), QImage::Format_RGB32);
        img.fill(Qt::black);
        strip.render(&img);
        return img;
    }
    static int count(const QImage& img, QRect area, QColor colour)
    {
        int n = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if (img.pixelColor(x, y) == colour) ++n;
        return n;
    }
    // Columns where the lamp pixmaps differ from the black background, sampled at lamp mid-height.
    static bool lampAt(const QImage& img, int x) { return img.pixelColor(x + 40, 100) != img.pixelColor(1900, 100); }

    TempWorkDir dir{true};
    SystemParams params;
    QStringList groups{QStringLiteral("default"), QStringLiteral("Cup")};
    quint32 inputs = 0, outputs = 0;
};

TEST_F(Strip, EightOrTwelveLampsAndTheTextColumnStart)
{
    params.parameterGroup = 1;  // "Cup": red group text at the column start
    for (int ngOutputs : {0, 1}) {
        SCOPED_TRACE(ngOutputs);
        params.ejectorPulseOnNg = ngOutputs;
        const QImage img = grab();
        for (int x : {7, 92, 177, 262, 362, 447, 532, 617}) EXPECT_TRUE(lampAt(img, x)) << x;
        for (int x : {702, 787, 872, 957}) EXPECT_EQ(lampAt(img, x), ngOutputs == 1) << x;
        const int column = ngOutputs ? 1107 : 767;
        EXPECT_GT(count(img, QRect(column, 110, 60, 50), QColor(Qt::red)), 20);
        EXPECT_EQ(count(img, QRect(column - 60, 110, 55, 50), QColor(Qt::red)), 0);
        // cyan names under the lamps
        EXPECT_EQ(count(img, QRect(702, 157, 80, 17), QColor(0, 255, 255)) > 0, ngOutputs == 1);
    }
}

TEST_F(Strip, LampFollowsItsLevel)
{
    const QImage off = grab();
    inputs = 1;
    outputs = 1 << 2;
    const QImage on = grab();
    EXPECT_NE(off.pixelColor(7 + 40, 135), on.pixelColor(7 + 40, 135));
    EXPECT_NE(off.pixelColor(532 + 40, 135), on.pixelColor(532 + 40, 135));
    EXPECT_EQ(off.pixelColor(92 + 40, 135), on.pixelColor(92 + 40, 135));
}

TEST_F(Strip, DefaultGroupHiddenAndLoginTextAtTheColumnStart)
{
    params.parameterGroup = 0;  // "default"
    params.isPswUsed = 1;
    QImage img = grab();
    // "Unlogged" in red right at the column start; no group text before it.
    EXPECT_GT(count(img, QRect(767, 120, 60, 40), QColor(Qt::red)), 20);
    kitHost().loginLevel = 1;
    img = grab();
    EXPECT_EQ(count(img, QRect(767, 110, 140, 50), QColor(Qt::red)), 0);
    EXPECT_GT(count(img, QRect(767, 120, 60, 40), QColor(Qt::green)), 20);
    params.parameterGroup = 7;  // beyond the list: nothing
    params.isPswUsed = 0;       // no login text: the cycle line (green) starts the column
    img = grab();
    EXPECT_EQ(count(img, QRect(767, 110, 600, 50), QColor(Qt::red)), 0);
    EXPECT_GT(count(img, QRect(767, 120, 60, 40), QColor(Qt::green)), 20);
}

// On a 1024-pixel screen the texts do not fit beside the lamps: in every language they stand above
// the lamps, whole and inside the screen, and twelve lamps shrink to stay on it.
TEST_F(Strip, TextsAndLampsFitANarrowScreenInEveryLanguage)
{
    auto greenish = [](QColor c) { return c.green() > 150 && c.red() < 100 && c.blue() < 100; };
    auto texts = [&](const QImage& img, QRect area, int& right) {
        int n = 0;
        right = -1;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if (greenish(img.pixelColor(x, y))) {
                    ++n;
                    right = std::max(right, x);
                }
        return n;
    };
    params.parameterGroup = 1;
    params.isPswUsed = 1;
    kitHost().loginLevel = 1;  // "Logged" in green too
    for (int ngOutputs : {0, 1})
        for (int lang = 0; lang < 4; ++lang) {
            SCOPED_TRACE(QStringLiteral("NG outputs %1 language %2").arg(ngOutputs).arg(lang).toStdString());
            languageIndex = lang;
            params.ejectorPulseOnNg = ngOutputs;
            gShowW = 1920;
            int wideRight = 0;
            const int column = IOStatusWidget::textColumnStart(ngOutputs == 1);
            const int wide = texts(grab(), QRect(column, 100, 1920 - column, 80), wideRight);
            ASSERT_GT(wide, 100);
            gShowW = 1024;
            const QImage img = grab();
            ASSERT_EQ(img.width(), 1024);
            int right = 0;
            const int narrow = texts(img, QRect(0, 0, 1024, 95), right);
            EXPECT_GT(narrow, wide * 7 / 10) << "the texts are whole, not cut or shrunk to nothing";
            EXPECT_LT(right, 1024 - 4);
            // The last lamp (input 3, or NG output 4) still ends on the screen.
            const int lastLamp = ngOutputs ? 957 : 617;
            const double f = std::min(1.0, 1024.0 / (lastLamp + 80));  // the row shrinks about (0, 180)
            EXPECT_NE(img.pixelColor(int((lastLamp + 40) * f), int(180 - 45 * f)), img.pixelColor(1020, 60)) << "lamp drawn";
        }
    gShowW = 1920;
}

// The strip lets the views show through except where its lamps and texts are: it tells where
// those are, the same as it paints them (the views' labels keep clear of these), at both sizes.
TEST_F(Strip, PaintedPartsAreWhereTheLampsAndTextsAre)
{
    params.isPswUsed = 1;
    for (int width : {1920, 1024}) {
        SCOPED_TRACE(width);
        gShowW = width;
        IOStatusWidget strip(nullptr);
        QImage img(strip.size(), QImage::Format_RGB32);
        img.fill(Qt::black);
        strip.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);  // what it paints itself only
        const QVector<QRect> parts = strip.paintedParts();
        ASSERT_EQ(parts.size(), 8 + 2);  // the lamps, the login state and the cycle line
        QRegion painted;
        for (const QRect& r : parts) painted += r;
        int outside = 0, inside = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                // Ink, not the faint edge a smoothed glyph leaves beside its measured place.
                const QColor c = img.pixelColor(x, y);
                if (std::max({c.red(), c.green(), c.blue()}) < 128) continue;
                (painted.contains(QPoint(x, y)) ? inside : outside) += 1;
            }
        EXPECT_GT(inside, 1000);
        EXPECT_EQ(outside, 0) << "ink outside the parts the strip names";
        EXPECT_EQ(parts, [&] {
            QVector<QRect> published;
            for (const QVariant& v : strip.property("paintedTexts").toList()) {
                const QVariantMap t = v.toMap();
                published << QRect(t.value(QStringLiteral("x")).toInt(), t.value(QStringLiteral("y")).toInt(), t.value(QStringLiteral("w")).toInt(),
                                   t.value(QStringLiteral("h")).toInt());
            }
            return published;
        }());
    }
    gShowW = 1920;
}

TEST_F(Strip, APressLogsOutAndRepaints)
{
    kitHost().loginLevel = 2;
    IOStatusWidget strip(nullptr);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&strip, &press);
    EXPECT_EQ(kitHost().loginLevel, 0);
}

TEST_F(Strip, LogoMenuButtonPositionsWithAndWithoutStatistics)
{
    using B = IndexButton;
    for (bool stats : {false, true}) {
        SCOPED_TRACE(stats);
        QWidget window;
        window.resize(gShowW, gShowH);
        IndexButton menu(&window, stats);
        EXPECT_EQ(menu.geometry(), QRect(gShowW - 250, 0, 240, gShowH));
        EXPECT_EQ(menu.buttons[B::Statistics] != nullptr, stats);
        const int after = stats ? 614 : 530;
        const struct {
            B::Button b;
            int y;
        } rows[] = {{B::MultiScreen, 110}, {B::StartStop, 194}, {B::SystemParam, 278}, {B::Resample, 362},
                    {B::AreaSettings, 446}, {B::Help, after}, {B::MoldSnapshot, after + 84},
                    {B::ProSnapshot, after + 168}, {B::TemperatureWave, after + 252}};
        for (const auto& r : rows) EXPECT_EQ(menu.buttons[r.b]->geometry(), QRect(0, r.y, 240, 83)) << r.b;
        if (stats) {
            EXPECT_EQ(menu.buttons[B::Statistics]->geometry(), QRect(0, 530, 240, 83));
        }
        EXPECT_FALSE(menu.isVisibleTo(&window)) << "made closed";
    }
}

// On a 1024 x 768 screen the whole logo menu column and the seven view buttons stay on the screen,
// the view buttons above the strip and below the view's result mark.
TEST_F(Strip, LogoMenuAndViewButtonsStayOnALowScreen)
{
    gShowW = 1024;
    gShowH = 768;
    QWidget window;
    window.resize(gShowW, gShowH);
    IndexButton menu(&window, true);
    int bottom = 0, top = gShowH;
    for (ColorButton* b : menu.buttons) {
        ASSERT_TRUE(b);
        bottom = std::max(bottom, b->geometry().bottom());
        top = std::min(top, b->geometry().top());
        EXPECT_GE(b->height(), 60);
    }
    EXPECT_LT(bottom, gShowH);
    EXPECT_EQ(top, IndexButton::kLogoHeight);
    for (int i = 0; i < 7; ++i) {
        const QRect r = MoJuWizard::viewButtonGeometry(i);
        EXPECT_GE(r.top(), 95) << i;
        EXPECT_LT(r.bottom(), gShowH - 180) << i;
        if (i > 0) {
            EXPECT_GT(r.top(), MoJuWizard::viewButtonGeometry(i - 1).bottom()) << i;
        }
    }
    gShowH = 1080;  // the full-HD places stand
    EXPECT_EQ(MoJuWizard::viewButtonGeometry(6), QRect(5, 750, 70, 70));
    gShowW = 1920;
}

TEST_F(Strip, LogoMenuOpensClosesAndShowsItsOptionalButtonsBySetting)
{
    using B = IndexButton;
    params.manualTriggerButtons = 1;
    params.enableDetectionProd = 0;
    params.temperatureButton = 1;
    params.statisticsEnabled = 0;  // turned off at run time: hidden at the next refresh
    QWidget window;
    window.resize(gShowW, gShowH);
    window.show();
    IndexButton menu(&window, true);
    menu.openMenu();
    EXPECT_TRUE(menu.isVisible());
    EXPECT_TRUE(menu.buttons[B::Help]->isVisible());
    EXPECT_TRUE(menu.buttons[B::MoldSnapshot]->isVisible());
    EXPECT_FALSE(menu.buttons[B::ProSnapshot]->isVisible());
    EXPECT_TRUE(menu.buttons[B::TemperatureWave]->isVisible());
    EXPECT_FALSE(menu.buttons[B::Statistics]->isVisible());

    auto tap = [&menu](int x) {
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(x, 50), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&menu, &press);
    };
    tap(150);  // beyond the logo's 110 pixels: nothing
    EXPECT_TRUE(menu.isVisible());
    tap(60);
    EXPECT_FALSE(menu.isVisible());
    menu.openMenu();
    menu.hideTimer->start(IndexButton::kHideMs);
    menu.SlotShowHideTimeout();
    EXPECT_FALSE(menu.isVisible());
    EXPECT_FALSE(menu.hideTimer->isActive());
}

} // namespace
