// The ROI page in the running main window: an NG alarm stop of the run cycle opens it on the live
// pictures, and each decision ("Don't Detect", "Re-detected", "Add As Temp") ends the stop through
// the window's result combination. Grabs of the page in Chinese and English at 1024x768 and
// 1920x1080 (PNG files when MOLDEYE_SCREENSHOT_DIR names a folder).
#include "app/languagetable.h"
#include "app/systemparams.h"
#include "app/uipixmaps.h"
#include "camera/cameraregistry.h"
#include "inspection/cammersingleton.h"
#include "platform/tavv.h"
#include "station/indexbutton.h"
#include "station/iostatuswidget.h"
#include "station/mojuwizard.h"
#include "station/controlport.h"
#include "station/runcycle.h"
#include "platform/overrides.h"
#include "remote/kdz_netmn.h"
#include "tests/support/fakeshellrunner.h"
#include "tests/support/netnsrig.h"
#include "tests/support/standinagentprocess.h"
#include "tests/support/scripteddialogs.h"
#include "tests/support/scriptedcamera.h"
#include "tests/support/stationwindowtest.h"
#include "tests/support/tempworkdir.h"
#include "view/cammerwidget.h"
#include "view/drawroiwidget.h"
#include "view/roipagehost.h"
#include "view/viewglobals.h"
#include "widgets/kithost.h"
#include "widgets/valuewidgets.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonDocument>
#include <QMutexLocker>
#include <QThread>
#include <QTimer>
#include <QSqlDatabase>
#include <QtMath>

#include <gtest/gtest.h>

namespace {

constexpr int kCamW = 640, kCamH = 480;

QByteArray mouldFace(int seed) { return stationtest::mouldFace(kCamW, kCamH, seed, 777u); }

class RoiPageWindow : public testing::Test {
protected:
    void SetUp() override
    {
        stationtest::englishAndLoggedIn();
    }
    void TearDown() override
    {
        delete window;
        stationtest::forgetWindow();
    }
    void build(int cameras)
    {
        stationtest::useScriptedCameras(cameras, kCamW, kCamH);
        window = new MoJuWizard(nullptr);
        ASSERT_EQ(cameraCount, cameras);
        window->runTimer->stop();
        systemParams->passEnable[0] = systemParams->passEnable[1] = 1;
        systemParams->enableDetectionProd = 1;
        systemParams->ngRecordCount = 5;
        systemParams->inputCheckInterval = 0;
        for (int p = 0; p < 8; ++p) systemParams->trigInDelay[p] = 10;
        for (int i = 0; i < cameras; ++i) {
            auto* cam = static_cast<ScriptedCamera*>(window->cammerViews[i]->camera());
            cam->queueFrame(mouldFace(i));
            cam->waitPublished();
            window->cammerViews[i]->grabFrame();
        }
        // The start-up look at the mould (no cycle can come while the clamp is held) runs on the
        // first tick; the cases start after it, between cycles.
        window->Run();
        for (QTimer* t : window->passTimers) t->stop();
    }
    // The machine's mould-open input rises and falls: a cycle start. The pass delays it starts are
    // stopped again: the cases drive the stop themselves.
    void nextCycleStart()
    {
        for (quint32 word : {1u, 0u}) {
            {
                QMutexLocker lock(ioMutex);
                ioCurrentInputs = word;
            }
            window->Run();
        }
        for (QTimer* t : window->passTimers) t->stop();
    }
    // Camera 2 of 2 stops the machine on the Mold pass.
    void stopOnNg(bool deliverAfter = true)
    {
        RunCycle& cycle = window->runCycle();
        window->cammerViews[1]->data.resultOk = 0;
        cycle.enterAlarmStop(1, 1 << 1);
        ASSERT_TRUE(cycle.inAlarmStop());
        ASSERT_EQ(cycle.resultState(1, 1), RunCycle::AlarmNg);
        ASSERT_TRUE(window->drawRoiWidget->isVisibleTo(window));
        ASSERT_EQ(roiPageSource, 1);
        window->drawRoiWidget->setCameraIndex(1);
        ASSERT_EQ(window->selectedView, 1);
        // The cameras go on delivering: the decisions judge pictures taken after the stop.
        if (deliverAfter) deliver();
    }
    void deliver()
    {
        for (int i = 0; i < cameraCount; ++i) {
            auto* cam = static_cast<ScriptedCamera*>(window->cammerViews[i]->camera());
            cam->queueFrame(mouldFace(i));
            cam->waitPublished();
        }
    }

    TempWorkDir dir{true};
    FakeShellRunner shell;
    ScriptedDialogs dialogs;
    MoJuWizard* window = nullptr;
};

// With the stand-in agent linked: the alarm's clearing method it receives names the decision.
TEST_F(RoiPageWindow, EachDecisionEndsTheNgStop)
{
    QString why;
    ASSERT_TRUE(netnsrig::inPrivateNamespace(&why)) << why.toStdString();
    QDir().mkpath(QStringLiteral("cnt_net"));
    dir.write(QStringLiteral("cnt_net/config.json"), R"({"device_worknetfunc": true, "device_workvideo": false})");
    StandInAgentProcess agent(dir.path());
    ASSERT_TRUE(agent.start(quint16(overrides::agentPort())));
    build(2);
    KDZ_NETMN* client = KDZ_NETMN::instance();
    client->setFlags(true, false);
    client->startAgent();
    client->tickTimer->stop();
    client->sendHeartbeat();
    for (int i = 0; i < 5000 && client->linkState() != 1; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    ASSERT_EQ(client->linkState(), 1);

    const QString finish = QStringLiteral("/inline/bymain/alarm_finishtiming");
    struct Case {
        const char* what;
        void (DrawROIWidget::*decide)();
        int answers;
        QString clearing;
    } cases[] = {
        {"Don't Detect", &DrawROIWidget::SlotNoCheckCur, 1, QStringLiteral(" 相机2:不检测此模解除")},
        {"Re-detected", &DrawROIWidget::SlotReCheck, 0, QString()},
        {"Add As Temp", &DrawROIWidget::SlotAddTemp, 1, QStringLiteral(" 相机2:添加为模板解除")},
    };
    int finished = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        stopOnNg();
        for (int i = 0; i < c.answers; ++i) dialogs.queueAnswers({1});
        (window->drawRoiWidget->*c.decide)();
        RunCycle& cycle = window->runCycle();
        EXPECT_FALSE(cycle.inAlarmStop()) << "the stop ended (the OK result is shown)";
        EXPECT_EQ(cycle.runState(), RunCycle::RunState::Detecting) << "detecting again";
        EXPECT_FALSE(window->drawRoiWidget->isVisibleTo(window));
        EXPECT_EQ(roiPageSource, -1);
        // The decided camera no longer holds the stop (the combination has consumed its decision).
        EXPECT_NE(cycle.resultState(1, 1), RunCycle::AlarmNg);
        ASSERT_TRUE(agent.waitForRequests(finish, ++finished));
        const QJsonObject body =
            QJsonDocument::fromJson(agent.requests(finish).last().value("body").toString().toUtf8()).object();
        EXPECT_EQ(body.value("clear_method").toString(), c.clearing);
        dialogs.questions.clear();
        // "Don't Detect" and "Add As Temp" let camera 2 sit out only this mould: the machine's
        // next cycle start brings it back, so the next case's re-detection looks at it again.
        nextCycleStart();
        EXPECT_FALSE(window->runCycle().cameraSkipped(1, 1));
    }
}

// "Re-detected" judges pictures the cameras took after the stop: with none, the old picture does not
// lift the stop, the clamp stays blocked and the record names the camera.
TEST_F(RoiPageWindow, RedetectionWithoutANewPictureKeepsTheStop)
{
    build(2);
    stopOnNg(false);
    window->drawRoiWidget->SlotReCheck();
    EXPECT_TRUE(window->runCycle().inAlarmStop());
    EXPECT_TRUE(controlPort->outputWord() & 1u) << "the clamp stays blocked";
    deliver();
    window->drawRoiWidget->SlotReCheck();
    EXPECT_FALSE(window->runCycle().inAlarmStop()) << "new clean pictures lift the stop";
}

TEST_F(RoiPageWindow, PageGrabsInBothLanguagesAndSizes)
{
    build(2);
    loadUiPixmaps();
    const QString out = qEnvironmentVariable("MOLDEYE_SCREENSHOT_DIR");
    for (QSize screen : {QSize(1920, 1080), QSize(1024, 768)})
        for (int lang : {kLangSimplifiedChinese, kLangEnglish})
            for (bool alarm : {false, true}) {
                languageIndex = lang;
                gShowW = screen.width();
                gShowH = screen.height();
                window->setFixedSize(gShowW, gShowH);
                // The page takes its captions when it is made, as the station's restart after a
                // language change does.
                delete window->drawRoiWidget;
                window->drawRoiWidget = new DrawROIWidget(window);
                window->ioStatusWidget->setGeometry(0, gShowH - 180, gShowW, 180);
                if (alarm) {
                    stopOnNg();
                } else {
                    window->selectedView = 0;
                    window->ChangeCammer();
                    window->SlotAdjustArea();
                    window->drawRoiWidget->SlotChangeOp();  // the drawing controls
                }
                const QImage img = window->grab().toImage();
                ASSERT_EQ(img.size(), screen);
                // The column sits at the right edge.
                EXPECT_EQ(window->drawRoiWidget->geometry().right(), gShowW - 1);
                if (!out.isEmpty()) {
                    QDir().mkpath(out);
                    img.save(QStringLiteral("%1/roipage_%2x%3_%4_%5.png")
                                 .arg(out)
                                 .arg(screen.width())
                                 .arg(screen.height())
                                 .arg(lang == kLangEnglish ? "en" : "zh", alarm ? "alarm" : "area"));
                }
                window->drawRoiWidget->hide();
                // Detecting again on a live screen for the next grab.
                window->runCycle().startDetect();
            }
}

// The NG alarm stop shows every view, and the page's column stands beside them: on the side where
// it hides nothing of the alarmed camera's view, whichever camera that is, on both screens.
TEST_F(RoiPageWindow, TheColumnLeavesTheAlarmedViewInSight)
{
    build(2);
    for (QSize screen : {QSize(1920, 1080), QSize(1024, 768)})
        for (int ng : {0, 1}) {
            SCOPED_TRACE(QStringLiteral("%1x%2, camera %3 NG").arg(screen.width()).arg(screen.height()).arg(ng + 1).toStdString());
            gShowW = screen.width();
            gShowH = screen.height();
            window->setFixedSize(gShowW, gShowH);
            RunCycle& cycle = window->runCycle();
            window->cammerViews[0]->data.resultOk = ng != 0;
            window->cammerViews[1]->data.resultOk = ng != 1;
            cycle.enterAlarmStop(1, 1 << ng);
            ASSERT_TRUE(cycle.inAlarmStop());
            ASSERT_EQ(window->selectedView, 2) << "every view shown";
            ASSERT_TRUE(window->drawRoiWidget->isVisibleTo(window));
            const QRect column = window->drawRoiWidget->geometry();
            EXPECT_FALSE(column.intersects(window->cammerViews[ng]->geometry()))
                << "column " << column.x() << "+" << column.width() << " over the alarmed view";
            window->drawRoiWidget->hide();
            // Detecting again, the stop left, for the next case.
            cycle.startDetect();
            ASSERT_FALSE(cycle.inAlarmStop());
        }
}

} // namespace
