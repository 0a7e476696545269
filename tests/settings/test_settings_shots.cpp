// The settings window's pages on a real X server (1920x1080, and 1024x768 in a second run), in
// Simplified Chinese and Japanese, with the factory parameters shown; on the small screen a page that
// scrolls is taken scrolled to its end as well. The pictures are for a person to look at; the test
// checks that each page was drawn and saved.
#include "app/languagetable.h"
#include "app/stationport.h"
#include "app/systemparams.h"
#include "app/uipixmaps.h"
#include "settings/iowidget.h"
#include "settings/maintenance.h"
#include "tests/support/fakestationport.h"
#include "settings/widgetchangecamera.h"
#include "settings/wizardparawidget.h"
#include "widgets/valuewidgets.h"
#include "tests/support/tempworkdir.h"
#include "tests/widgets/kitsetup.h"
#include "tests/support/windowwait.h"

#include <QApplication>
#include <QDir>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

namespace {

QString shotDir()
{
    const QString dir = QDir(qEnvironmentVariable("ME_BINARY_DIR", QStringLiteral("."))).filePath("test-shots");
    QDir().mkpath(dir);
    return dir;
}

TEST(SettingsShots, EveryPage)
{
    TempWorkDir work(true);
    setKitTexts();
    loadUiPixmaps();
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    setScreen(screen.width(), screen.height());
    SystemParams live;
    live.enableDefect = 1;
    live.showFactoryParams = 1;
    live.pendingMachineKind = MachineTwoColor;
    for (int c = 0; c < 8; ++c) live.exposeTime[c] = 20;
    SystemParams edit = live;
    systemParams = &live;
    FakeStationPort station;
    station.editCopy = &edit;
    station.typed = 2;
    for (int language : {kLangSimplifiedChinese, kLangJapanese}) {
        languageIndex = language;
        WizardParaWidget window(nullptr);
        window.show();
        ASSERT_TRUE(windowExposed(&window));
        for (int page : {0, 1, 3, 4, 5}) {
            window.page = page;
            window.DoChangePage();
            QTest::qWait(200);
            const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
            const QString file = QStringLiteral("%1/settings-%2-%3x%4-page%5.png")
                                     .arg(shotDir(), language == kLangJapanese ? "ja" : "zh")
                                     .arg(screen.width())
                                     .arg(screen.height())
                                     .arg(page);
            EXPECT_TRUE(shot.save(file));
            // A small screen scrolls the longer pages: their lower part as a second picture.
            QScrollArea* area = window.pageArea(page);
            if (area && area->verticalScrollBar()->maximum() > 0) {
                area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
                QTest::qWait(200);
                QString end = file;
                end.replace(QStringLiteral(".png"), QStringLiteral("-end.png"));
                EXPECT_TRUE(QGuiApplication::primaryScreen()->grabWindow(0).toImage().save(end));
                area->verticalScrollBar()->setValue(0);
            }
        }
        window.hide();
    }
    systemParams = nullptr;
}

QString grab(const QString& name)
{
    QTest::qWait(200);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QString file =
        QStringLiteral("%1/%2-%3x%4.png").arg(shotDir(), name).arg(screen.width()).arg(screen.height());
    QGuiApplication::primaryScreen()->grabWindow(0).toImage().save(file);
    return file;
}

// The maintenance page with its parameter groups (list open), the multiple-detection IO page and
// the camera order dialog, in Simplified Chinese.
TEST(SettingsShots, MaintenanceGroupsIoAndCameraOrder)
{
    TempWorkDir work(true);
    setKitTexts();
    loadUiPixmaps();
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    setScreen(screen.width(), screen.height());
    for (const char* group : {"default", "mould-A", "mould-B", "night"}) QDir().mkpath(QStringLiteral("paraGroup/%1").arg(group));
    maintenance::setWorkDir(".");
    SystemParams live;
    live.enableDefect = 1;
    live.detectNum = 4;
    for (int i = 0; i < 8; ++i) {
        live.ioRowValue[i] = i < 4 ? i : -1;
        live.ioRowMode[i] = i < 4 ? i : 3;
        live.inputFunction[i] = i;
        live.outputFunction[i] = i;
    }
    live.parameterGroup = 1;
    SystemParams edit = live;
    systemParams = &live;
    FakeStationPort station;
    station.editCopy = &edit;
    station.typed = 2;
    station.setCameras(3);
    languageIndex = kLangSimplifiedChinese;
    {
        WizardParaWidget window(nullptr);
        window.show();
        ASSERT_TRUE(windowExposed(&window));
        window.SlotToAdvance();
        EXPECT_FALSE(grab("maintenance-zh").isEmpty());
        window.paraGroupCombo()->showPopup();
        EXPECT_FALSE(grab("paragroups-zh").isEmpty());
        window.paraGroupCombo()->hidePopup();
        window.SlotShowIOWidget();
        EXPECT_FALSE(grab("iopage-zh").isEmpty());
        window.ioWidget()->hide();
        window.hide();
    }
    {
        WidgetChangeCamera order(nullptr);
        order.show();
        ASSERT_TRUE(windowExposed(&order));
        EXPECT_FALSE(grab("cameraorder-zh").isEmpty());
    }
    systemParams = nullptr;
}

}  // namespace
