// The application object: every touch restarts the logout and screen-off timers and wakes a dark
// screen without reaching a widget; the long press (5 s, only without a camera, only on the
// simulated camera) arms the touch calibration, whose release runs the tool and restarts the
// machine. The timer's time-out is driven directly: no test waits 5 s here.
#include "app/languagetable.h"
#include "app/stationport.h"
#include "app/mapplication.h"
#include "app/systemparams.h"
#include "platform/overrides.h"
#include "tests/app/stationwindow.h"
#include "tests/support/fakeshellrunner.h"
#include "widgets/messageboxes.h"
#include "widgets/valuewidgets.h"
#include "tests/support/windowwait.h"

#include <QDialog>
#include <QWindow>
#include <QMouseEvent>
#include <QSqlDatabase>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

class Target : public QWidget {
public:
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent* e) override
    {
        ++presses;
        e->accept();
    }
};

class AppObject : public ::testing::Test {
protected:
    void SetUp() override
    {
        app = MApplication::instance();
        ASSERT_NE(app, nullptr);
        window = stationWindow();
        mainWindow = window;
        window->logoutTimer->stop();
        window->screenOffTimer->stop();
        window->screenOff = 0;
        window->firstCameraPluginId = QStringLiteral("simulateCamera_IID");
        window->usingSimulatedCamera = true;
        systemParams->logoutSeconds = 0;
        systemParams->screenOffSeconds = 0;
        target.setGeometry(0, 0, 200, 100);
        target.show();
        shell.clear();
    }
    void TearDown() override
    {
        mainWindow = window;
        app->stopLongPressTimer();
        hideCalibrationBox();
    }

    void press() { QTest::mousePress(&target, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10)); }
    void release() { QTest::mouseRelease(&target, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10)); }

    static WarnBox* calibrationBox()
    {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<WarnBox*>(w);
            if (box && box != warnBox && box->isVisible()) return box;
        }
        return nullptr;
    }
    static void hideCalibrationBox()
    {
        if (WarnBox* box = calibrationBox()) box->hide();
    }

    FakeShellRunner shell;
    MApplication* app = nullptr;
    MoJuWizard* window = nullptr;
    Target target;
};

TEST_F(AppObject, EveryTouchRestartsTheTimersAndADarkScreenOnlyWakes)
{
    struct Case {
        int logoutSeconds, screenOffSeconds, screenOff;
        int logoutMs, screenOffMs;  // -1: left stopped
        bool delivered;
    };
    const Case cases[] = {
        {60, 30, 0, 60000, 30000, true}, {0, 30, 0, -1, 30000, true}, {60, 0, 0, 60000, -1, true},
        {-5, -1, 0, -1, -1, true},       {60, 30, 1, 60000, 30000, false}, {0, 0, 1, -1, -1, false},
    };
    window->usingSimulatedCamera = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.logoutSeconds << " " << c.screenOffSeconds << " " << c.screenOff);
        window->logoutTimer->stop();
        window->screenOffTimer->stop();
        systemParams->logoutSeconds = c.logoutSeconds;
        systemParams->screenOffSeconds = c.screenOffSeconds;
        window->screenOff = c.screenOff;
        shell.clear();
        target.presses = 0;

        press();
        release();
        EXPECT_EQ(window->logoutTimer->isActive(), c.logoutMs > 0);
        if (c.logoutMs > 0) {
            EXPECT_EQ(window->logoutTimer->interval(), c.logoutMs);
        }
        EXPECT_EQ(window->screenOffTimer->isActive(), c.screenOffMs > 0);
        if (c.screenOffMs > 0) {
            EXPECT_EQ(window->screenOffTimer->interval(), c.screenOffMs);
        }
        EXPECT_EQ(target.presses, c.delivered ? 1 : 0);
        if (c.delivered) {
            EXPECT_TRUE(shell.commands().isEmpty());
        } else {
            EXPECT_EQ(shell.commands(), QStringList{QStringLiteral("echo 0 > '%1'").arg(overrides::backlightPower())});
            EXPECT_EQ(window->screenOff, 0);
            // The screen is lit again: the next tap works normally.
            press();
            release();
            EXPECT_EQ(target.presses, 1);
        }
    }
    // Without the parameters or the main window a touch is simply delivered.
    StationPort* windowPort = &stationPort();
    installStationPort(nullptr);
    target.presses = 0;
    press();
    release();
    EXPECT_EQ(target.presses, 1);
    installStationPort(windowPort);
}

// The main window's own boxes: the global message box wakes the window's dark screen.
TEST_F(AppObject, GlobalWarnBoxWakesTheMainWindowsDarkScreen)
{
    ASSERT_NE(warnBox, nullptr);
    ASSERT_NE(chooseBox, nullptr);
    EXPECT_EQ(warnBox->confirmButton()->text(), LanguageTable[121 * 4 + languageIndex]);
    for (int seconds : {45, 0}) {
        SCOPED_TRACE(seconds);
        window->screenOff = 1;
        window->screenOffTimer->stop();
        systemParams->screenOffSeconds = seconds;
        shell.clear();
        warnBox->setText(QStringLiteral("IO board lost"));
        warnBox->show();
        EXPECT_EQ(shell.commands(), QStringList{QStringLiteral("echo 0 > '%1'").arg(overrides::backlightPower())});
        EXPECT_EQ(window->screenOff, 0);
        EXPECT_EQ(window->screenOffTimer->isActive(), seconds > 0);
        if (seconds > 0) {
            EXPECT_EQ(window->screenOffTimer->interval(), seconds * 1000);
        }
        warnBox->hide();
    }
}

// The long press, step by step: after each step the timer, the armed request, the message and the
// commands issued so far, in order.
TEST_F(AppObject, LongPressStateTable)
{
    enum Action { Press, Release, Timeout, StopByDialog };
    struct Step {
        Action action;
        bool timing;
        bool armed;
        QStringList commands;
    };
    struct Scenario {
        const char* name;
        int noCamera;
        const char* plugin;
        std::vector<Step> steps;
    };
    const QStringList none;
    const QStringList calibrateAndReboot{QStringLiteral("./tsc"), QStringLiteral("reboot")};
    const Scenario scenarios[] = {
        {"held 5 s on the simulated camera",
         1,
         "simulateCamera_IID",
         {{Press, true, false, none},
          {Timeout, false, true, none},
          {Press, false, true, none},  // further presses do not restart the timer
          {Release, false, false, calibrateAndReboot}}},
        {"released before 5 s", 1, "simulateCamera_IID", {{Press, true, false, none}, {Release, false, false, none}}},
        {"dialog closed while timing", 1, "simulateCamera_IID",
         {{Press, true, false, none}, {StopByDialog, false, false, none}, {Release, false, false, none}}},
        {"other camera driver", 1, "HKHotCamera_IID",
         {{Press, true, false, none}, {Timeout, false, false, none}, {Release, false, false, none}}},
        {"camera present", 0, "simulateCamera_IID",
         {{Press, false, false, none}, {Release, false, false, none}}},
    };
    for (const Scenario& s : scenarios) {
        SCOPED_TRACE(s.name);
        window->usingSimulatedCamera = s.noCamera != 0;
        window->firstCameraPluginId = QString::fromLatin1(s.plugin);
        shell.clear();
        int n = 0;
        for (const Step& step : s.steps) {
            SCOPED_TRACE(n++);
            switch (step.action) {
            case Press: press(); break;
            case Release: release(); break;
            case Timeout: app->onLongPressTimeout(); break;
            case StopByDialog: app->stopLongPressTimer(); break;
            }
            EXPECT_EQ(app->longPressTimer()->isActive(), step.timing);
            if (step.timing) {
                EXPECT_EQ(app->longPressTimer()->interval(), 5000);
            }
            EXPECT_EQ(app->calibrationRequested(), step.armed);
            EXPECT_EQ(shell.commands(), step.commands);
            WarnBox* box = calibrationBox();
            if (step.armed) {
                ASSERT_NE(box, nullptr);
                EXPECT_EQ(box->text(), LanguageTable[370 * 4 + languageIndex]);
            }
        }
        if (!s.steps.empty() && s.steps.back().commands == calibrateAndReboot) {
            // The databases were closed before the restart.
            EXPECT_FALSE(QSqlDatabase::database(QStringLiteral("dbIn"), false).isOpen());
            EXPECT_FALSE(QSqlDatabase::database(QStringLiteral("dbT"), false).isOpen());
        } else {
            EXPECT_EQ(calibrationBox(), nullptr);
        }
        hideCalibrationBox();
    }
}

// Without a main window (during start-up) the release runs the tool only and the request stays
// armed. The one release of a finger reaches the object twice (its window, then its widget): the
// tool runs once for it; the next release runs it again.
TEST_F(AppObject, ArmedWithoutMainWindowRunsOnlyTheToolOncePerRelease)
{
    press();
    app->onLongPressTimeout();
    ASSERT_TRUE(app->calibrationRequested());
    // Start-up: no window's port installed yet.
    StationPort* windowPort = &stationPort();
    installStationPort(nullptr);

    QMouseEvent up(QEvent::MouseButtonRelease, QPointF(10, 10), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    up.setTimestamp(424242);
    QApplication::sendEvent(target.windowHandle(), &up);
    QApplication::sendEvent(&target, &up);
    EXPECT_EQ(shell.commands(), QStringList{QStringLiteral("./tsc")});
    EXPECT_TRUE(app->calibrationRequested());

    release();
    EXPECT_EQ(shell.commands(), (QStringList{QStringLiteral("./tsc"), QStringLiteral("./tsc")}));
    EXPECT_TRUE(app->calibrationRequested());

    // With the window back, the next release restarts the machine and disarms.
    installStationPort(windowPort);
    release();
    EXPECT_EQ(shell.commands().mid(2), (QStringList{QStringLiteral("./tsc"), QStringLiteral("reboot")}));
    EXPECT_FALSE(app->calibrationRequested());
}

}  // namespace

namespace {

// A press that opens a modal box (a wait while a scan runs): the finger's release lands on the
// window the box blocks, and Qt drops it before this object sees it. The timer that then runs
// out must not take the tap for the long press that restarts the station into calibration.
TEST_F(AppObject, AReleaseAModalBoxSwallowedIsNoLongPress)
{
    // Through the window system, as a finger's events come (a widget's own events skip its checks).
    QWindow* under = target.windowHandle();
    QTest::mousePress(under, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    ASSERT_TRUE(app->longPressTimer()->isActive());
    QDialog wait;
    QTimer::singleShot(0, &wait, [&] {
        QTest::mouseRelease(under, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
        wait.reject();
    });
    wait.exec();
    ASSERT_TRUE(app->longPressTimer()->isActive()) << "the release did not reach the application object";
    app->onLongPressTimeout();
    EXPECT_FALSE(app->calibrationRequested());
    EXPECT_EQ(calibrationBox(), nullptr);
    EXPECT_TRUE(shell.commands().isEmpty());
}

// A press on a button that closes its dialog on the press itself (the card dialog's Cancel): the
// window system sends the release to the dialog's window, gone by then, and it never reaches the
// application, which still counts the button down. The next tap would otherwise run the
// calibration tool and restart the machine.
TEST_F(AppObject, APressWhoseWindowClosedUnderItIsNoLongPress)
{
    auto* dialog = new QDialog;
    dialog->setGeometry(300, 0, 200, 100);
    dialog->show();
    ASSERT_TRUE(windowExposed(dialog));
    QTest::mousePress(dialog->windowHandle(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    ASSERT_TRUE(app->longPressTimer()->isActive());
    ASSERT_EQ(QGuiApplication::mouseButtons(), Qt::LeftButton) << "the press did not come through the window system";
    delete dialog;
    app->onLongPressTimeout();
    EXPECT_FALSE(app->calibrationRequested());
    EXPECT_EQ(calibrationBox(), nullptr);
    EXPECT_TRUE(shell.commands().isEmpty());
    // The button state left clean for what follows.
    QTest::mouseRelease(target.windowHandle(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));

    // A dialog only hidden, not yet deleted, is as gone for the finger.
    QDialog hidden;
    hidden.setGeometry(300, 0, 200, 100);
    hidden.show();
    ASSERT_TRUE(windowExposed(&hidden));
    QTest::mousePress(hidden.windowHandle(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    hidden.hide();
    app->onLongPressTimeout();
    EXPECT_FALSE(app->calibrationRequested());
    QTest::mouseRelease(target.windowHandle(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
}

}  // namespace
