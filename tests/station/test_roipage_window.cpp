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
#include "tests/support/fulldisk.h"
#include "tests/support/netnsrig.h"
#include "tests/support/standinagentprocess.h"
#include "tests/support/scriptedcamera.h"
#include "tests/support/sqlitecli.h"
#include "tests/support/teststation.h"
#include "tests/support/tempworkdir.h"
#include "tests/support/eventwait.h"
#include "view/cammerwidget.h"
#include "view/drawroiwidget.h"
#include "view/roiedit.h"
#include "app/stationport.h"
#include "view/viewglobals.h"
#include "widgets/kithost.h"
#include "widgets/messageboxes.h"
#include "widgets/valuewidgets.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QJsonDocument>
#include <QMouseEvent>
#include <QRegion>
#include <QMutexLocker>
#include <QThread>
#include <QTimer>
#include <QtMath>

#include <gtest/gtest.h>

namespace {

constexpr int kCamW = 640, kCamH = 480;

QByteArray mouldFace(int seed) { return stationtest::mouldFace(kCamW, kCamH, seed, 777u); }

class RoiPageWindow : public StationTest {
protected:
    void SetUp() override
    {
        stationtest::englishAndLoggedIn();
    }
    void build(int cameras)
    {
        stationtest::useScriptedCameras(cameras, kCamW, kCamH);
        buildWindow();
        ASSERT_EQ(stationPort().cameraCount(), cameras);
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
                ioLinkState().setInputsForTest(word);
            }
            window->Run();
        }
        for (QTimer* t : window->passTimers) t->stop();
    }
    // Camera 2 of 2 stops the machine on the Mold pass.
    void stopOnNg(bool deliverAfter = true)
    {
        RunCycle& cycle = window->runCycle();
        cycle.enterAlarmStop(1, 1 << 1);
        ASSERT_TRUE(cycle.inAlarmStop());
        ASSERT_EQ(cycle.resultState(1, 1), ResultState::AlarmNg);
        ASSERT_TRUE(window->drawRoiWidget->isVisibleTo(window));
        ASSERT_EQ(roiEditState().pageSource, 1);
        window->drawRoiWidget->setCameraIndex(1);
        ASSERT_EQ(window->selectedView, 1);
        // The cameras go on delivering: the decisions judge pictures taken after the stop.
        if (deliverAfter) deliver();
    }
    void deliver()
    {
        for (int i = 0; i < stationPort().cameraCount(); ++i) {
            auto* cam = static_cast<ScriptedCamera*>(window->cammerViews[i]->camera());
            cam->queueFrame(mouldFace(i));
            cam->waitPublished();
        }
    }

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
        EXPECT_EQ(roiEditState().pageSource, -1);
        // The decided camera no longer holds the stop (the combination has consumed its decision).
        EXPECT_NE(cycle.resultState(1, 1), ResultState::AlarmNg);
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
    EXPECT_TRUE(window->controlPort()->outputWord() & 1u) << "the clamp stays blocked";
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
                window->drawRoiWidget = new DrawROIWidget(window, window->cammerViews);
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

// Whenever the page is open its column hides no view: the views make room beside it, on both
// screens and on either side the operator puts it. The NG alarm stop shows every view, whichever
// cameras are in alarm (two alarmed views stand at both edges); area editing and the stored NG
// pictures show one view alone. The whole screen is the views' again when the page closes.
TEST_F(RoiPageWindow, TheColumnHidesNoView)
{
    build(2);
    enum class Opened { AlarmStop, AreaEditing, NgRecords };
    const struct {
        Opened opened;
        int ngMask;
        bool switched;  // the operator moved the column with "Disp Switching"
    } cases[] = {{Opened::AlarmStop, 1, false},   {Opened::AlarmStop, 2, false},   {Opened::AlarmStop, 3, false},
                 {Opened::AlarmStop, 3, true},    {Opened::AlarmStop, 1, true},    {Opened::AreaEditing, 0, false},
                 {Opened::AreaEditing, 0, true},  {Opened::NgRecords, 0, false},   {Opened::NgRecords, 0, true}};
    for (QSize screen : {QSize(1920, 1080), QSize(1024, 768)})
        for (const auto& k : cases) {
            static const char* const kOpened[] = {"NG alarm stop", "area editing", "NG records"};
            SCOPED_TRACE(QStringLiteral("%1x%2, %3, NG mask %4%5").arg(screen.width()).arg(screen.height())
                             .arg(QLatin1String(kOpened[int(k.opened)])).arg(k.ngMask)
                             .arg(k.switched ? ", column switched" : "").toStdString());
            gShowW = screen.width();
            gShowH = screen.height();
            window->setFixedSize(gShowW, gShowH);
            RunCycle& cycle = window->runCycle();
            const bool alarm = k.opened == Opened::AlarmStop;
            if (alarm) {
                for (int c = 0; c < 2; ++c) window->cammerViews[c]->data.resultOk = !(k.ngMask & (1 << c));
                cycle.enterAlarmStop(1, k.ngMask);
                ASSERT_TRUE(cycle.inAlarmStop());
                ASSERT_EQ(window->selectedView, 2) << "every view shown";
            } else {
                // The page opens over a screen laid out for the whole of it.
                window->selectedView = 2;
                window->ChangeCammer();
                if (k.opened == Opened::AreaEditing) {
                    window->SlotAdjustArea();
                    window->drawRoiWidget->SlotChangeOp();  // the drawing controls
                } else {
                    window->SlotShowAlarmImgae();
                }
                ASSERT_EQ(window->selectedView, 0) << "camera 1 alone";
            }
            ASSERT_TRUE(window->drawRoiWidget->isVisibleTo(window));
            if (k.switched) window->drawRoiWidget->SlotShowHide();
            const QRect column = window->drawRoiWidget->geometry();
            EXPECT_EQ(column.x(), k.switched ? 0 : gShowW - 240);
            QRegion views;
            for (int c = 0; c < 2; ++c) {
                CammerWidget* view = window->cammerViews[c];
                EXPECT_EQ(view->isVisibleTo(window), alarm || c == 0);
                if (!view->isVisibleTo(window)) continue;
                const QRect v = view->geometry();
                EXPECT_FALSE(column.intersects(v)) << "column " << column.x() << "+" << column.width() << " over view " << c + 1
                                                   << " at " << v.x() << "+" << v.width();
                EXPECT_TRUE(QRect(0, 0, gShowW, gShowH).contains(v));
                EXPECT_FALSE(views.intersects(v)) << "views over each other";
                views += v;
                // The view's picture and ROIs follow its cell: its share of the whole screen.
                EXPECT_NEAR(view->screenFractionX, double(v.width()) / gShowW, 1e-6);
            }
            EXPECT_EQ(views.boundingRect().width(), gShowW - 240) << "the views take what the column leaves";
            // The zoom buttons stand in the view, not under the column.
            for (ColorButton* b : window->viewButtons)
                if (b->isVisibleTo(window)) {
                    EXPECT_FALSE(column.intersects(b->geometry())) << "zoom button at " << b->x();
                    EXPECT_TRUE(views.boundingRect().contains(b->geometry())) << "zoom button at " << b->x();
                }
            // The stop is left by a decision, the other pages by closing: the views have the whole
            // screen again.
            window->drawRoiWidget->closeEditing();
            if (alarm) {
                cycle.startDetect();
                ASSERT_FALSE(cycle.inAlarmStop());
                EXPECT_EQ(window->cammerViews[0]->geometry(), QRect(0, 0, gShowW / 2, gShowH));
                EXPECT_EQ(window->cammerViews[1]->geometry(), QRect(gShowW / 2, 0, gShowW / 2, gShowH));
            } else {
                EXPECT_EQ(window->cammerViews[0]->geometry(), QRect(0, 0, gShowW, gShowH));
                EXPECT_EQ(window->viewButtons[4]->x(), 5);
            }
        }
}

// Beside the column the view is narrower than the screen, while ROIs keep whole-screen display
// coordinates: a rectangle drawn by touch covers the picture the finger went over, and End Set
// stores it there, so that it lies over the same picture when the view has the screen again.
TEST_F(RoiPageWindow, ARectangleDrawnBesideTheColumnCoversThePictureUnderTheFinger)
{
    for (QSize screen : {QSize(1920, 1080), QSize(1024, 768)})
        for (bool atLeft : {false, true}) {
            SCOPED_TRACE(QStringLiteral("%1x%2, column at the %3").arg(screen.width()).arg(screen.height())
                             .arg(atLeft ? "left" : "right").toStdString());
            closeWindow();
            stationtest::englishAndLoggedIn();
            gShowW = screen.width();
            gShowH = screen.height();
            build(1);
            window->setFixedSize(gShowW, gShowH);
            CammerWidget* view = window->cammerViews[0];
            ASSERT_EQ(view->geometry(), QRect(0, 0, gShowW, gShowH));
            window->SlotAdjustArea();
            DrawROIWidget* page = window->drawRoiWidget;
            page->SlotChangeOp();
            if (atLeft) page->SlotShowHide();
            ASSERT_EQ(view->width(), gShowW - 240) << "the view makes room";
            ASSERT_EQ(view->x(), atLeft ? 240 : 0);
            const int pass = roiEditState().editPass;
            // The working directory stays from case to case: its ROIs come back with the window.
            const int r = view->editRoiSet->roiCount[pass];

            // The image pixel under a point of the view: the picture spans the view.
            auto pictureAt = [&](QPoint p) {
                return QPoint(p.x() * view->imageWidth / view->width(), p.y() * view->imageHeight / view->height());
            };
            auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButtons held) {
                QMouseEvent e(type, QPointF(at), QPointF(view->mapToGlobal(at)), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                              held, Qt::NoModifier);
                QCoreApplication::sendEvent(view, &e);
            };
            // The finger goes from a quarter of the view to beyond its middle, to the right edge's
            // neighbourhood: on a view at its full width the right-hand corner would land 240
            // pixels further in.
            const QPoint from(view->width() / 4, view->height() / 4), to(view->width() - 60, view->height() * 3 / 4);
            page->SlotDrawRect();
            send(QEvent::MouseButtonPress, from, Qt::LeftButton);
            send(QEvent::MouseMove, (from + to) / 2, Qt::LeftButton);
            send(QEvent::MouseMove, to, Qt::LeftButton);
            send(QEvent::MouseButtonRelease, to, Qt::NoButton);
            ASSERT_EQ(view->editRoiSet->roiCount[pass], r + 1);
            ASSERT_EQ(view->editRoiSet->shapeKind[pass][r], ShapeRect);
            const QRect drawn = view->editRoiSet->rects[pass][r].imageRect;
            auto expectNear = [](QPoint got, QPoint want, const char* what) {
                EXPECT_LE(std::abs(got.x() - want.x()), 1) << what << " at image x " << got.x() << ", the finger at " << want.x();
                EXPECT_LE(std::abs(got.y() - want.y()), 1) << what << " at image y " << got.y() << ", the finger at " << want.y();
            };
            const QPoint fromPicture = pictureAt(from), toPicture = pictureAt(to);
            expectNear(drawn.topLeft(), fromPicture, "drawn corner");
            expectNear(drawn.bottomRight(), toPicture, "drawn corner");

            // End Set, save: the page closes, the view has the whole screen again, and the stored
            // row's display rectangle lies over the same picture.
            dialogs.queueAnswers({1});
            page->SlotReturn();
            EXPECT_FALSE(page->isVisibleTo(window));
            EXPECT_EQ(view->geometry(), QRect(0, 0, gShowW, gShowH));
            ASSERT_EQ(view->roiSet->roiCount[pass], r + 1);
            EXPECT_EQ(view->roiSet->rects[pass][r].imageRect, drawn);
            const QStringList stored =
                sqlite(dir.file(QStringLiteral("PARAM.db")),
                       QStringLiteral("select value from cammer0 where name='ROI%1-%2'").arg(pass).arg(r))
                    .split(QLatin1Char(' '), Qt::SkipEmptyParts);
            ASSERT_GE(stored.size(), 4) << stored.join(QLatin1Char(' ')).toStdString();
            const int n = stored.size();
            // On the whole screen a display point is a point of the view.
            expectNear(pictureAt(QPoint(stored[n - 4].toInt(), stored[n - 3].toInt())), fromPicture, "stored corner");
            expectNear(pictureAt(QPoint(stored[n - 2].toInt(), stored[n - 1].toInt())), toPicture, "stored corner");
        }
}

namespace {
// Whether a box on the screen shows a text that holds `part`, whichever box it is.
bool noticeShowing(const QString& part)
{
    for (QWidget* w : QApplication::allWidgets()) {
        auto* box = qobject_cast<WarnBox*>(w);
        if (box && box->isVisible() && box->text().contains(part)) return true;
    }
    return false;
}
} // namespace

// Mended: "End Set" on a full disk or with PARAM.db held by another program wrote "Added
// rectangular area ..." to the record, made the area live and left PARAM.db as it was, with no
// word to the operator: the area judged until the next start and was gone after it. Now the set is
// stored first: refused, nothing is recorded as added, the set in use stays the stored one, the
// operator is told (the store notice over every screen) and the page keeps the edits for another
// try; once the store can be written the same End Set saves, records and uses them.
TEST_F(RoiPageWindow, AnAreaTheStoreRefusesIsNeitherRecordedNorUsed)
{
    SqliteLockHolder holder;
    const struct {
        const char* name;
        std::function<void(FullDisk&)> fault, mend;
    } cases[] = {
        {"disk full to 0 bytes", [](FullDisk& disk) { ASSERT_TRUE(disk.fill()); }, [](FullDisk& disk) { disk.release(); }},
        {"PARAM.db held by another process", [&](FullDisk& disk) { ASSERT_TRUE(holder.take(disk.dir() + "/PARAM.db")); },
         [&](FullDisk&) { ASSERT_TRUE(holder.release()); }},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        closeWindow();
        stationtest::englishAndLoggedIn();
        // The whole working directory on a small disk of its own.
        FullDisk disk(dir.file(QStringLiteral("disk%1").arg(n++)), 65536);
        ASSERT_TRUE(disk.mounted()) << disk.error().toStdString();
        ASSERT_TRUE(copyTree(TempWorkDir::templateDir(), disk.dir()));
        QDir::setCurrent(disk.dir());
        build(1);
        languageIndex = kLangEnglish;  // the record's lines, as the test reads them
        CammerWidget* view = window->cammerViews[0];
        window->SlotAdjustArea();
        DrawROIWidget* page = window->drawRoiWidget;
        page->SlotChangeOp();
        const int pass = roiEditState().editPass;
        const int inUse = view->roiSet->roiCount[pass];
        auto storedPass = [&] {
            return sqlite(disk.dir() + "/PARAM.db", QStringLiteral("select value from cammer0 where name='detect%1'").arg(pass));
        };
        auto added = [&] { return sqlite(disk.dir() + "/RECORD.db", "select count(*) from RECORD where remarks like '%Added%'"); };
        const QString stored = storedPass();
        // The operator draws a rectangle by touch.
        auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButtons held) {
            QMouseEvent e(type, QPointF(at), QPointF(view->mapToGlobal(at)), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                          held, Qt::NoModifier);
            QCoreApplication::sendEvent(view, &e);
        };
        const QPoint from(view->width() / 4, view->height() / 4), to(view->width() / 2, view->height() / 2);
        page->SlotDrawRect();
        send(QEvent::MouseButtonPress, from, Qt::LeftButton);
        send(QEvent::MouseMove, (from + to) / 2, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, to, Qt::NoButton);
        ASSERT_EQ(view->editRoiSet->roiCount[pass], inUse + 1);

        c.fault(disk);
        dialogs.queueAnswers({1});
        page->SlotReturn();
        EXPECT_EQ(view->roiSet->roiCount[pass], inUse) << "the refused area is in use";
        EXPECT_TRUE(page->isVisibleTo(window)) << "the page closed on the edits it could not keep";
        EXPECT_EQ(view->editRoiSet->roiCount[pass], inUse + 1) << "the edits are gone";
        EXPECT_TRUE(processEventsUntil([] { return noticeShowing(QStringLiteral("PARAM.db")); }, loadScaledMs(5000)))
            << "the operator was not told";
        EXPECT_TRUE(window->unkeptFiles.contains(QStringLiteral("PARAM.db")));
        c.mend(disk);
        window->record.writeHeldRows();  // what the record held while the disk was full
        EXPECT_EQ(added(), "0") << "recorded as added";
        EXPECT_EQ(storedPass(), stored);

        dialogs.queueAnswers({1});
        page->SlotReturn();
        EXPECT_FALSE(page->isVisibleTo(window));
        EXPECT_EQ(view->roiSet->roiCount[pass], inUse + 1);
        EXPECT_EQ(added(), "1") << sqlite(disk.dir() + "/RECORD.db", "select remarks from RECORD").toStdString();
        EXPECT_TRUE(storedPass().startsWith(QString::number(inUse + 1) + ' ')) << storedPass().toStdString();
        EXPECT_FALSE(window->unkeptFiles.contains(QStringLiteral("PARAM.db"))) << "kept again, still named";
        closeWindow();
        QDir::setCurrent(dir.path());
    }
}

// Mended: a region that cannot be judged wrote its record row from the pass's worker thread on the
// window thread's connection: the row failed, and the store watch wrote a false "RECORD.db cannot
// be saved" row (two cameras raced over the held rows and the list of unkept files besides). The
// rows are now written on the window's thread, each in the record, with no store fault.
TEST_F(RoiPageWindow, ARegionNoCameraCanJudgeIsRecordedWithoutAStoreFault)
{
    stationtest::useScriptedCameras(2, kCamW, kCamH);
    buildWindow();
    window->runTimer->stop();
    systemParams->passEnable[0] = systemParams->passEnable[1] = 1;
    systemParams->enableDetectionProd = 1;
    for (int c = 0; c < 2; ++c) {
        CammerWidget* v = window->cammerViews[c];
        // An area of the Mold pass without a mask: no camera can judge it.
        const int i = v->roiSet->roiCount[1]++;
        v->roiSet->function[1][i] = FuncDefect;
        v->roiSet->shapeKind[1][i] = ShapeRect;
        v->roiSet->rects[1][i].init();
        v->roiSet->rects[1][i].displayRect = QRect(40, 40, 120, 80);
        v->roiSet->rects[1][i].updateImageRect();
        v->data.roiMasks[1][i] = cv::Mat();
    }
    // The start-up look at the mould: the Mold pass on both cameras, each on a worker of its own,
    // once both delivered a picture after it began.
    window->Run();
    deliver();
    const QString record = dir.file(QStringLiteral("RECORD.db"));
    ASSERT_TRUE(processEventsUntil(
        [&] { return sqlite(record, "select count(*) from RECORD where remarks like 'REG RUN ERROR%'") == "2"; },
        loadScaledMs(10000)))
        << sqlite(record, "select remarks from RECORD").toStdString();
    EXPECT_EQ(sqlite(record, "select remarks from RECORD where remarks like 'REG RUN ERROR%' order by remarks"),
              "REG RUN ERROR = 0, 1, -1\nREG RUN ERROR = 1, 1, -1");
    QCoreApplication::processEvents();
    EXPECT_EQ(sqlite(record, "select count(*) from RECORD where remarks like '%RECORD.db%'"), "0") << "a false store fault";
    EXPECT_TRUE(window->unkeptFiles.isEmpty()) << window->unkeptFiles.join(", ").toStdString();
    EXPECT_EQ(window->record.heldRows(), 0);
}

} // namespace
