// The main window's view slots: the layout of 1..8 views, zoom and pan maths, the login gates of
// the menu buttons and the alarm-image page with fewer than five cameras.
#include "app/languagetable.h"
#include "view/roiedit.h"
#include "app/systemparams.h"
#include "camera/cameraregistry.h"
#include "platform/tavv.h"
#include "settings/screens.h"
#include "station/controlport.h"
#include "station/indexbutton.h"
#include "station/mojuwizard.h"
#include "station/runcycle.h"
#include "stats/statisticswidget.h"
#include "tests/support/scriptedcamera.h"
#include "tests/support/teststation.h"
#include "view/cammerwidget.h"
#include "view/drawroiwidget.h"
#include "view/viewglobals.h"
#include "widgets/kithost.h"
#include "widgets/valuewidgets.h"

#include <QApplication>
#include <QMouseEvent>

#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Each test builds a real main window over scripted cameras, calls its slots or sends it clicks
// and touches, then reads back geometry, visibility, zoom and run state. SetUp only fills the
// language table, so a test must call build() with its camera count before it touches the window.
// The password prompt is replaced by a lambda where login matters, so a test decides which login
// level an answer grants and can count the questions. Much of the state lives outside the window,
// in the system parameters, the login level, the ROI edit state and the run cycle, so tests set
// the values they depend on first.
class MainWindowView : public StationTest {
protected:
    void SetUp() override { fillLanguageTable(); }
    void build(int cameras)
    {
        // The scripted cameras must be in place before the window is built, because the window
        // takes its camera count from them. Their frames are 64 by 48, and the grid test relies on
        // that height.
        stationtest::useScriptedCameras(cameras, 64, 48);
        buildWindow();
        ASSERT_EQ(window->cameraCount, cameras);
    }
    QRect geometryOf(int i) const { return window->cammerViews[i]->geometry(); }

};

// One window with eight views serves every case: lowering cameraCount makes ChangeCammer lay out
// only the first n views. The expected grid has one row for up to two cameras and two rows beyond
// that, with two columns up to four cameras, three for five and six, and four for seven and eight.
TEST_F(MainWindowView, GridLayoutForOneToEightCameras)
{
    build(8);
    gShowW = 1024;
    gShowH = 768;
    const int w = 1024, h2 = 384;
    struct Case {
        int n;
        QVector<QRect> cells;
    };
    const QVector<Case> cases = {
        {1, {QRect(0, 0, w, 768)}},
        {2, {QRect(0, 0, 512, 768), QRect(512, 0, 512, 768)}},
        {3, {QRect(0, 0, 512, h2), QRect(512, 0, 512, h2), QRect(0, h2, 512, h2)}},
        {4, {QRect(0, 0, 512, h2), QRect(512, 0, 512, h2), QRect(0, h2, 512, h2), QRect(512, h2, 512, h2)}},
        // five cameras: cells 342 wide, the third column ending at 1025
        {5, {QRect(0, 0, 342, h2), QRect(342, 0, 342, h2), QRect(684, 0, 342, h2), QRect(0, h2, 342, h2),
             QRect(342, h2, 342, h2)}},
        {6, {QRect(0, 0, 342, h2), QRect(342, 0, 342, h2), QRect(684, 0, 342, h2), QRect(0, h2, 342, h2),
             QRect(342, h2, 342, h2), QRect(684, h2, 342, h2)}},
        {7, {QRect(0, 0, 256, h2), QRect(256, 0, 256, h2), QRect(512, 0, 256, h2), QRect(768, 0, 256, h2),
             QRect(0, h2, 256, h2), QRect(256, h2, 256, h2), QRect(512, h2, 256, h2)}},
        {8, {QRect(0, 0, 256, h2), QRect(256, 0, 256, h2), QRect(512, 0, 256, h2), QRect(768, 0, 256, h2),
             QRect(0, h2, 256, h2), QRect(256, h2, 256, h2), QRect(512, h2, 256, h2), QRect(768, h2, 256, h2)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        window->cameraCount = c.n;
        // A selectedView equal to the camera count means the grid; a smaller index from 0 up means
        // that one view enlarged.
        window->selectedView = c.n;
        window->ChangeCammer();
        for (int i = 0; i < c.cells.size(); ++i) {
            EXPECT_EQ(geometryOf(i), c.cells[i]) << i;
            // isVisibleTo(window) asks whether the view would show together with the window, so
            // the check does not need the window itself on screen.
            EXPECT_TRUE(window->cammerViews[i]->isVisibleTo(window)) << i;
        }
        // All eight views still exist in every case, so those beyond the count must be hidden
        // explicitly or they would cover the grid.
        for (int i = c.cells.size(); i < 8; ++i) EXPECT_FALSE(window->cammerViews[i]->isVisibleTo(window)) << i;
        // The cell's share of the 1024 pixel width, for example 342 / 1024 with five cameras.
        EXPECT_FLOAT_EQ(window->cammerViews[0]->screenFractionX, c.cells[0].width() / 1024.0f);
        // Cell height over the 48 line camera frame: 768 / 48 = 16 with a single row, 384 / 48 = 8
        // with two.
        EXPECT_FLOAT_EQ(window->cammerViews[0]->viewScaleY, c.cells[0].height() / 48.0f);
    }
    // With the count back at 8, index 3 names one view again instead of lying at or past the end.
    window->cameraCount = 8;
    window->selectedView = 3;  // one view enlarged, the others hidden
    window->ChangeCammer();
    EXPECT_EQ(geometryOf(3), QRect(0, 0, 1024, 768));
    EXPECT_FALSE(window->cammerViews[0]->isVisibleTo(window));
    EXPECT_EQ(window->zoomButtonsMode, 1);
    window->selectedView = -1;  // a stale index shows the grid, never crashes
    window->ChangeCammer();
    EXPECT_EQ(window->selectedView, 8);
    EXPECT_EQ(window->zoomButtonsMode, 0);
}

// A step up multiplies the zoom by 1.2 and a step down divides by it. The pan offset follows as
// centre - centre * zoom, so the first step with centre (100, 50) gives offsets of -20 and -10.
TEST_F(MainWindowView, ZoomStepsAroundTheCentreAndPanOnlyWhileZoomed)
{
    build(1);
    window->zoomCentreX = 100;
    window->zoomCentreY = 50;
    window->SlotMove(5, 5);
    EXPECT_EQ(window->panX, 0.0);  // scale 1.0: no pan
    window->MScale(1);
    EXPECT_DOUBLE_EQ(window->viewZoom, 1.2);
    EXPECT_DOUBLE_EQ(window->panX, 100 - 100 * 1.2);  // the centre stays where it was
    EXPECT_DOUBLE_EQ(window->panY, 50 - 50 * 1.2);
    window->MScale(1);
    EXPECT_DOUBLE_EQ(window->viewZoom, 1.44);
    window->MScale(-1);
    window->MScale(-1);  // 1.2 / 1.2 = 1.0 exactly, and the offsets return to 0
    EXPECT_EQ(window->viewZoom, 1.0);
    EXPECT_EQ(window->panX, 0.0);
    EXPECT_EQ(window->panY, 0.0);
    // Nineteen steps give about 31.9 and the twentieth would give 38.3, so forty steps are enough
    // to reach the upper limit of 32.
    for (int i = 0; i < 40; ++i) window->MScale(1);
    EXPECT_EQ(window->viewZoom, 32.0);
    const double x = window->panX;
    window->SlotMove(1, -1);
    // SlotMove multiplies its step by the zoom: one unit at 32 times moves the offset by 32.
    EXPECT_DOUBLE_EQ(window->panX, x + 32.0);
    // A direction of 0 resets both zoom and pan, whatever the zoom was.
    window->MScale(0);
    EXPECT_EQ(window->viewZoom, 1.0);
    EXPECT_EQ(window->panX, 0.0);
}

TEST_F(MainWindowView, ZoomButtonsModes)
{
    build(1);
    // Gives one character per view button in list order, 1 for shown, so a single comparison
    // checks the whole row.
    auto shown = [this] {
        QString s;
        for (ColorButton* b : window->viewButtons) s += reinterpret_cast<QWidget*>(b)->isVisibleTo(window) ? '1' : '0';
        return s;
    };
    EXPECT_EQ(shown(), QStringLiteral("1000000"));  // one camera: only the one that enlarges
    window->MEnlargeScale();
    EXPECT_EQ(shown(), QStringLiteral("1111111"));
    EXPECT_EQ(window->viewZoom, 1.0) << "the first touch only shows the buttons";
    // The buttons are already out, so this second touch is the one that zooms.
    window->MEnlargeScale();
    EXPECT_DOUBLE_EQ(window->viewZoom, 1.2);
    // The timer slot is called directly, so the test does not wait for the buttons to fold away
    // again.
    window->MTimerScale();
    EXPECT_EQ(shown(), QStringLiteral("1000000"));
    window->MShowHide(7);  // unknown mode: nothing
    EXPECT_EQ(window->zoomButtonsMode, 1);
}

TEST_F(MainWindowView, MenuButtonsOpenTheirScreensOnlyBehindALogin)
{
    build(1);
    systemParams->isPswUsed = 1;
    int asked = 0, grant = 0;
    // Stands in for the password prompt: it counts the question and sets the login level to
    // whatever grant holds at that moment, 0 being a refused password.
    window->askPassword = [&] {
        ++asked;
        kitHost().loginLevel = grant;
    };
    window->SlotSystemPara();  // wrong password
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(window->wizardParaWidget->isVisible());
    grant = 2;
    window->SlotSystemPara();
    EXPECT_EQ(kitHost().loginLevel, 2);
    window->wizardParaWidget->hide();
    // An Advanced login is dropped when the settings open: it must be given again.
    window->SlotSystemPara();
    // The second opening found level 2 and lowered it to 1, which still passes the settings gate.
    // A level granted by the opening's own question is kept, which is why the first opening ended
    // at 2.
    EXPECT_EQ(asked, 2) << "level 1 remained: no question";
    EXPECT_EQ(kitHost().loginLevel, 1);
    EXPECT_TRUE(window->wizardParaWidget->isVisibleTo(window));
    // The administrator check is not satisfied by level 1, so it has to ask again although the
    // settings opened without a question.
    EXPECT_TRUE(window->CheckAdminLogin());  // asks, grant 2
    EXPECT_EQ(asked, 3);
    window->wizardParaWidget->hide();

    kitHost().loginLevel = 0;
    grant = 0;
    window->SlotAdjustArea();
    EXPECT_EQ(window->runCycle().screenMode(), RunCycle::ScreenMode::Live);
    EXPECT_FALSE(window->drawRoiWidget->isVisibleTo(window));
    // Stopped on an NG alarm (its page over the live pictures): neither page opens, nobody is asked.
    window->runCycle().enterAlarmStop(1, 1);
    // Hidden by hand, so that if the widget is visible below, one of the two slots must have shown
    // it.
    window->drawRoiWidget->hide();
    asked = 0;
    window->SlotAdjustArea();
    window->SlotShowAlarmImgae();
    EXPECT_EQ(window->runCycle().screenMode(), RunCycle::ScreenMode::AlarmStop);
    EXPECT_FALSE(window->drawRoiWidget->isVisibleTo(window));
    // With level 0 a login check would have asked, so a count of 0 shows that the alarm stop is
    // tested before the login.
    EXPECT_EQ(asked, 0);
    // Starting detection leaves the alarm stop; the same slot then asks for a login, and level 1
    // is enough for the area page.
    window->runCycle().startDetect();
    grant = 1;
    window->SlotAdjustArea();
    EXPECT_EQ(window->runCycle().screenMode(), RunCycle::ScreenMode::AreaPage);
    EXPECT_TRUE(window->drawRoiWidget->isVisibleTo(window));
}

// Each button of the logo menu, pressed as the operator presses it: the settings and the ROI page
// open only after a login (none without password protection); the others open at once.
TEST_F(MainWindowView, EachLogoMenuButtonOpensItsScreenBehindItsLoginGate)
{
    build(4);
    systemParams->statisticsEnabled = 1;
    window->statisticsAtStart = true;  // the statistics button is made only with the start-only copy set
    // The buttons are created in the constructor, so the menu is rebuilt after the flag is set.
    // The window's own pointer is replaced too, so its slots work on the new menu.
    delete window->indexButton;
    window->indexButton = new IndexButton(window, true);
    // A counted result made the statistics screen before the button was pressed: the button
    // shows that one, not a second screen that results never renew.
    auto* madeByAResult = new StatisticsWidget(nullptr);
    statisticsWidget = madeByAResult;
    using B = IndexButton;
    // One button under test: whether it needs a login while password protection is on, and a check
    // that its screen is really open.
    struct Row {
        B::Button button;
        bool gated;
        std::function<bool()> opened;
    };
    const Row rows[] = {
        {B::MultiScreen, false, [this] { return window->selectedView == 4; }},
        {B::SystemParam, true, [this] { return window->wizardParaWidget->isVisibleTo(window); }},
        {B::AreaSettings, true,
         [this] {
             return window->runCycle().screenMode() == RunCycle::ScreenMode::AreaPage &&
                    window->drawRoiWidget->isVisibleTo(window);
         }},
        {B::Statistics, false,
         [this, madeByAResult] {
             // Shown in the full-screen window, not as a window of its own underneath it.
             return statisticsWidget == madeByAResult && statisticsWidget->parentWidget() == window &&
                    statisticsWidget->isVisibleTo(window);
         }},
        {B::Help, false, [this] { return window->helpWidget->isVisibleTo(window); }},
    };
    int asked = 0, grant = 0;
    window->askPassword = [&] {
        ++asked;
        kitHost().loginLevel = grant;
    };
    // Brings the window back to a state in which every row's opened() is false. selectedView
    // becomes 1 because the multi-screen button is judged by its change to 4, the grid value for
    // four cameras, and login level 0 makes a gated button ask again.
    auto reset = [this] {
        for (QWidget* w : std::initializer_list<QWidget*>{window->wizardParaWidget, window->drawRoiWidget,
                                                       window->helpWidget, statisticsWidget})
            if (w) w->hide();
        window->runCycle().areaPageClosed();
        window->selectedView = 1;
        roiEditState().pageSource = -1;
        kitHost().loginLevel = 0;
    };
    for (int password : {1, 0})
        for (const Row& r : rows) {
            SCOPED_TRACE(QStringLiteral("button %1 password %2").arg(r.button).arg(password).toStdString());
            systemParams->isPswUsed = password;
            reset();
            asked = 0;
            grant = 0;  // a wrong password
            ASSERT_TRUE(window->indexButton->buttons[r.button]);
            window->indexButton->buttons[r.button]->click();
            // A question is due only for a gated button with protection on. The settings button
            // with password 1 asks once and stays shut; with password 0 it opens unasked, as the
            // statistics button does in both rounds.
            const bool gate = r.gated && password;
            EXPECT_EQ(asked, gate ? 1 : 0);
            EXPECT_EQ(r.opened(), !gate);
            // The second press starts from the same closed state with a password that is accepted,
            // so every button must open its screen now.
            reset();
            grant = 1;
            window->indexButton->buttons[r.button]->click();
            EXPECT_TRUE(r.opened());
        }
    window->statisticsAtStart = false;
}

// The NG records appear on the ROI page, so the run cycle reports AreaPage, and pageSource 4 is
// what tells them apart from ordinary area editing.
TEST_F(MainWindowView, AlarmImagesWithOneCameraOpenTheNgRecords)
{
    build(1);
    window->SlotShowAlarmImgae();
    EXPECT_EQ(window->runCycle().screenMode(), RunCycle::ScreenMode::AreaPage);
    EXPECT_EQ(roiEditState().pageSource, 4);
    EXPECT_TRUE(window->drawRoiWidget->isVisibleTo(window));
}

TEST_F(MainWindowView, LogoutAndRunLampBlink)
{
    build(1);
    kitHost().loginLevel = 2;
    window->logoutTimer->start(1000);
    // Called directly instead of waiting out the second; the slot must both drop the login and
    // stop its timer.
    window->TimerLogout();
    EXPECT_EQ(kitHost().loginLevel, 0);
    EXPECT_FALSE(window->logoutTimer->isActive());
    window->runCycle().startDetect();
    window->SlotFPS();
    // Bit 0x20 of the lamp byte flips at each SlotFPS while detection runs. Comparing two calls in
    // a row makes the starting phase irrelevant; once detection stops, the bit stays set.
    const quint8 first = ioLinkState().lampByte() & 0x20;
    window->SlotFPS();
    EXPECT_NE(ioLinkState().lampByte() & 0x20, first);
    window->runCycle().stopDetect();
    window->SlotFPS();
    EXPECT_EQ(ioLinkState().lampByte() & 0x20, 0x20);
}

} // namespace

namespace {

// Delivers one mouse event synchronously, so its effect can be checked on the next line. buttons
// is the state after the event: left for a press or a drag, none for a release.
void touch(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButtons buttons)
{
    // Qt reports no causing button for a move; a held button appears only in the buttons state.
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, QPointF(at), QPointF(w->mapToGlobal(at)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

TEST_F(MainWindowView, ATouchOnAViewEnlargesItFromTheGridOpensTheMenuAndPansTheZoom)
{
    build(3);
    window->selectedView = window->cameraCount;
    window->ChangeCammer();
    window->indexButton->show();
    CammerWidget* second = window->cammerViews[1];
    touch(second, QEvent::MouseButtonPress, QPoint(20, 20), Qt::LeftButton);
    touch(second, QEvent::MouseButtonRelease, QPoint(20, 20), Qt::NoButton);
    EXPECT_EQ(window->selectedView, 1);
    EXPECT_EQ(second->geometry(), QRect(0, 0, gShowW, gShowH));
    EXPECT_TRUE(window->indexButton->isOpen());

    // Zoomed live view: a drag pans it.
    window->viewZoom = 2.0;
    roiEditState().pageSource = 1;
    // The press fixes the point the drag is measured from. Moving from (100, 100) to (130, 90)
    // pans by 30 and -10 screen pixels, not multiplied by the zoom of 2 as a SlotMove step would
    // be.
    touch(second, QEvent::MouseButtonPress, QPoint(100, 100), Qt::LeftButton);
    touch(second, QEvent::MouseMove, QPoint(130, 90), Qt::LeftButton);
    EXPECT_DOUBLE_EQ(window->panX, 30.0);
    EXPECT_DOUBLE_EQ(window->panY, -10.0);
}

} // namespace
