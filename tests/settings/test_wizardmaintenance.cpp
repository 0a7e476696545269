// The settings window's maintenance controls: every button reaches its action (answered No, so
// nothing runs), the Record page with real day files, the simple display, and the parameter
// groups through the window on a temporary tree. Shell commands are recorded, never run.
#include "app/languagetable.h"
#include "app/stationport.h"
#include "app/systemparams.h"
#include "inspection/stationhooks.h"
#include "platform/tavv.h"
#include "settings/maintenance.h"
#include "settings/wizardparawidget.h"
#include "tests/support/fakeshellrunner.h"
#include "tests/support/fakestationport.h"
#include "tests/support/scripteddialogs.h"
#include "tests/support/tempworkdir.h"
#include "tests/support/sqlitecli.h"
#include "tests/widgets/kitsetup.h"
#include "widgets/edit.h"
#include "widgets/messageboxes.h"
#include "widgets/valuewidgets.h"

#include <QCoreApplication>
#include <QDate>
#include <QLabel>
#include <QListWidget>
#include <QProcess>
#include <QScrollArea>
#include <QSqlDatabase>
#include <QSqlTableModel>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The table is flat, kLanguageCount texts to a row, so a text sits at row * kLanguageCount +
// languageIndex. The language is read at the call, so the expected texts follow whatever SetUp or
// the code under test has set.
QString text(int row) { return LanguageTable[row * kLanguageCount + languageIndex]; }

// The ASSERT returns from this helper alone: the calling test goes on with the failure recorded.
// It also forces the void return type.
void runSql(const QString& file, const QString& statements)
{
    QString errors;
    ASSERT_EQ(sqliteRun(file, statements, &errors), 0) << errors.toStdString();
}

// Ends in a semicolon so that INSERT statements can be appended directly. The remarks are column
// 2, the one the record test reads back.
const char* const kRecordTable = "CREATE TABLE RECORD(recordtime TEXT, recordpassword TEXT, remarks TEXT);";

// Puts process-wide state in place for one test: the language, the pass count, systemParams, the
// two message boxes, the hooks and the work folder. TearDown has to undo it, since the next test
// in this process sees the same globals.
class WindowMaintenance : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        setKitTexts();
        setScreen(1920, 1080);
    }
    void SetUp() override
    {
        languageIndex = kLangEnglish;
        window.setCameras(1);
        passCount = 1;
        live_.enableDefect = 1;
        for (int c = 0; c < 8; ++c) live_.exposeTime[c] = 20;
        // Both records start equal, so a difference found later comes from the window and not from
        // the setup.
        edit_ = live_;
        systemParams = &live_;
        window.editCopy = &edit_;
        // Raw global pointers owned by this fixture; TearDown deletes them and sets them to null.
        warnBox = new WarnBox(nullptr);
        chooseBox = new ChooseBox(nullptr, 750, 370);
        dialogs_.confirmMessages = true;
        maintenance::setWorkDir(work_.path());
        window.typed = 2;  // the administrator's password is given when asked
        // What reaches the main window: a camera shown, the settings on screen applied, the stores closed.
        window.onCall = [this](const QString& call) {
            // "showView " is nine characters long, so mid(9) leaves the camera number: "showView
            // 0" becomes the step "select 0".
            if (call.startsWith("showView ")) steps_ << "select " + call.mid(9);
            if (call == "confirmSettings") steps_ << "apply";
            if (call == "flushAll") steps_ << "flush";
        };
        MaintenanceHooks& m = maintenanceHooks();
        // The lambdas capture this fixture, so the hooks must be reset before it is destroyed.
        // Steps from the hooks and from the window go into the same list, which keeps their
        // relative order.
        m.stopWorkers = [this] { steps_ << "stop"; };
        // Returns at once, so that waits in the maintenance actions cost the test no time.
        m.pause = [](int) {};
        m.mountStick = [] { return QString(); };
        window.onRecord = [this](const QString& line) { steps_ << "record " + line; };
        // Built last, when the records, the boxes and the hooks its code may reach are in place.
        window_.reset(new WizardParaWidget(nullptr));
    }
    void TearDown() override
    {
        // The window goes first, while the boxes, the hooks and the live record it may use still
        // exist.
        window_.reset();
        delete warnBox;
        delete chooseBox;
        warnBox = nullptr;
        chooseBox = nullptr;
        resetMaintenanceHooks();
        resetStationHooks();
        maintenance::setWorkDir(".");
        systemParams = nullptr;
        // Qt keeps connections by name for the whole process, so one left behind would be met by
        // the next test. Removing a name that was never added does nothing.
        QSqlDatabase::removeDatabase(QStringLiteral("dbRecord"));
    }
    void open()
    {
        // The controls are to show the live values, so the copy comes before the show. A test that
        // changes live_ has to do so before calling this.
        edit_ = live_;
        window_->show();
    }

    // Members are destroyed in reverse order, so the folder outlives everything declared below it.
    TempWorkDir work_;
    FakeShellRunner shell_;
    ScriptedDialogs dialogs_;
    // systemParams points to live_ and the port's editCopy to edit_, so both must outlive the
    // window.
    SystemParams live_, edit_;
    QStringList steps_;
    FakeStationPort window;
    std::unique_ptr<WizardParaWidget> window_;
};

// Each maintenance button asks its own question first; answered No, no command runs.
TEST_F(WindowMaintenance, EveryButtonReachesItsAction)
{
    // One group folder, listed before the window opens, gives the combo an entry for the group
    // buttons to act on.
    QDir(work_.path()).mkpath("paraGroup/g1");
    window_->ParaGroupUpdateList();
    open();
    window_->paraGroupCombo()->setCurrentIndex(0);
    // The row of a button's own text is also the key button() finds it by. The question usually
    // comes from another row; button 551 asks its own text with a question mark added.
    const struct {
        int row;
        QString question;
    } cases[] = {
        {326, text(324)}, {209, text(291)}, {551, text(551) + "?"}, {210, text(294)},
        {183, text(285)}, {184, text(287)}, {325, text(320)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        ASSERT_NE(window_->button(c.row), nullptr);
        // Emptied for each button, so the comparison below demands exactly one question from this
        // click; a missing or a second one fails.
        dialogs_.questions.clear();
        dialogs_.queueAnswers({0});
        window_->button(c.row)->click();
        EXPECT_EQ(dialogs_.questions, QStringList{c.question});
    }
    // Checked once after the loop: seven refusals must have left no command, no stopped workers,
    // no applied settings and no record.
    EXPECT_TRUE(shell_.commands().isEmpty());
    EXPECT_TRUE(steps_.isEmpty());

    // The language combo asks before the restart; calibration asks nothing.
    dialogs_.questions.clear();
    dialogs_.queueAnswers({0});
    // Changing the index runs the handler at once, so the question can be checked on the next line
    // without an event loop.
    window_->languageCombo()->setCurrentIndex(kLangSimplifiedChinese);
    EXPECT_EQ(dialogs_.questions, QStringList{text(318)});
    window_->button(458)->click();
    // The list is compared whole and in order. Nothing stands before ./tsc, so the refused
    // language change ran no command either.
    EXPECT_EQ(shell_.commands(), (QStringList{"./tsc", "reboot"}));
    // The language question used up the one queued answer, so a question from the calibration
    // would have found none waiting.
    EXPECT_EQ(dialogs_.unscripted, 0);
}

TEST_F(WindowMaintenance, RecordPageListsTodayThenArchivesNewestFirst)
{
    // Each archive gets one row whose remark is its own day, so the remark shown later tells which
    // file the model is reading.
    QDir().mkpath("RECORD");
    for (const char* day : {"2024-01-01", "2024-01-02"})
        runSql(QStringLiteral("RECORD/%1.db").arg(QLatin1String(day)),
               QString::fromLatin1(kRecordTable) + QStringLiteral("INSERT INTO RECORD VALUES('08.00.00','Admin','%1');").arg(day));
    // Two rows with rising times: the newest-first order must bring the second one, "b", to the
    // top.
    runSql("RECORD.db", QString::fromLatin1(kRecordTable) +
                            "INSERT INTO RECORD VALUES('09.00.00','Admin','a');INSERT INTO RECORD VALUES('10.00.00','Admin','b');");
    // Today's records are read over this named connection, which therefore has to be open before
    // the page is entered.
    QSqlDatabase today = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("dbRecord"));
    today.setDatabaseName(work_.file("RECORD.db"));
    ASSERT_TRUE(today.open());
    open();
    window_->button(206)->click();
    EXPECT_EQ(window_->page, 5);
    QStringList days;
    for (int i = 0; i < window_->recordList()->count(); ++i) days << window_->recordList()->item(i)->text();
    // Today's entry carries the current date rather than a file name. The archives follow in
    // falling order, although they were created in rising order.
    EXPECT_EQ(days, (QStringList{QDate::currentDate().toString("yyyy-MM-dd"), "2024-01-02", "2024-01-01"}));
    ASSERT_NE(window_->recordModel(), nullptr);
    EXPECT_EQ(window_->recordModel()->rowCount(), 2);
    EXPECT_EQ(window_->recordModel()->data(window_->recordModel()->index(0, 2)).toString(), "b");  // newest first
    EXPECT_EQ(window_->recordModel()->headerData(2, Qt::Horizontal).toString(), text(290));

    // Item 2 is the oldest archive. The model is fetched again afterwards, because choosing a day
    // may replace the object.
    window_->UpdateRecord(window_->recordList()->item(2));
    ASSERT_NE(window_->recordModel(), nullptr);
    EXPECT_EQ(window_->recordModel()->data(window_->recordModel()->index(0, 2)).toString(), "2024-01-01");

    // Opening the page again while it is shown does not rebuild the list.
    runSql("RECORD/2024-01-03.db", QString::fromLatin1(kRecordTable));
    // There are three archives now, so a rebuilt list would hold four entries with today's; the
    // count of three shows it was left alone.
    window_->SlotToRecord();
    EXPECT_EQ(window_->recordList()->count(), 3);
    today.close();
}

TEST_F(WindowMaintenance, SimpleDisplayHidesTabsAndFactoryControlsAndTogglesBack)
{
    for (int factory : {0, 1}) {
        SCOPED_TRACE(factory);
        // Set before open(), which copies it into the editing record.
        live_.showFactoryParams = factory;
        open();
        window_->SlotToCamera();
        QWidget* speed = window_->control("frameSpeed");
        QWidget* shading = window_->control("autoShading");
        // The button keeps its key 300 while its text changes to row 299, so the same lookup works
        // for switching back.
        window_->button(300)->click();
        EXPECT_EQ(window_->simpleDisplay, 1);
        EXPECT_EQ(window_->button(300)->text(), text(299));
        // isVisibleTo asks whether the control would show if the window did, so the result does
        // not depend on the window itself being on screen.
        EXPECT_FALSE(window_->tabButton(0)->isVisibleTo(window_.get()));
        EXPECT_FALSE(window_->button(396)->isVisibleTo(window_.get()));
        EXPECT_FALSE(speed->isVisibleTo(window_.get()));
        EXPECT_FALSE(shading->isVisibleTo(window_.get()));
        window_->button(300)->click();
        EXPECT_EQ(window_->button(300)->text(), text(300));
        EXPECT_TRUE(window_->tabButton(5)->isVisibleTo(window_.get()));
        EXPECT_TRUE(window_->button(396)->isVisibleTo(window_.get()));
        // Switching back must not reveal more than before: with factory 0 the ordinary button 396
        // returns, but speed and shading stay hidden.
        EXPECT_EQ(speed->isVisibleTo(window_.get()), factory == 1);
        EXPECT_EQ(shading->isVisibleTo(window_.get()), factory == 1);
        window_->hide();
    }
    // One camera selection per round and nothing else, so toggling the display applied no settings
    // and wrote no record.
    EXPECT_EQ(steps_, (QStringList{"select 0", "select 0"}));
}

TEST_F(WindowMaintenance, GroupsThroughTheWindow)
{
    // Plain text serves as the database here, since the file is copied and compared by content.
    work_.write("PARAM.db", "params");
    QDir(work_.path()).mkpath("cammer11");
    work_.write("cammer11/area.txt", "area");
    QDir(work_.path()).mkpath("paraGroup/default");
    window_->ParaGroupUpdateList();
    open();
    // This page asks for the administrator's password, which SetUp has supplied through typed.
    window_->SlotToAdvance();
    // A name with a blank is refused before any question.
    window_->paraGroupNameEdit()->setText("a b");
    window_->button(182)->click();
    EXPECT_TRUE(dialogs_.questions.isEmpty());
    EXPECT_EQ(dialogs_.messages, QStringList{maintenance::unsafeNameText()});

    window_->paraGroupNameEdit()->setText("g1");
    dialogs_.queueAnswers({1});
    window_->button(182)->click();
    EXPECT_EQ(window_->paraGroupCombo()->currentText(), "g1");
    EXPECT_EQ(live_.parameterGroup, 1);  // default, g1
    // The group holds the database and the camera folder with its file, so the copy has to descend
    // into folders.
    EXPECT_EQ(work_.read("paraGroup/g1/PARAM.db"), "params");
    EXPECT_EQ(work_.read("paraGroup/g1/cammer11/area.txt"), "area");
    // A single "apply" for both clicks: the refused name did not get as far as applying the
    // settings.
    EXPECT_EQ(steps_, QStringList{"apply"});

    dialogs_.queueAnswers({1});
    window_->button(184)->click();
    EXPECT_EQ(window_->paraGroupCombo()->findText("g1"), -1);
    // The folder itself must go, not just the entry in the combo, and the neighbouring group must
    // stay.
    EXPECT_FALSE(QDir(work_.file("paraGroup/g1")).exists());
    EXPECT_TRUE(QDir(work_.file("paraGroup/default")).exists());
    EXPECT_TRUE(shell_.commands().isEmpty());
}

// On the large and on the small screen, every page shows its controls inside the window, the window
// inside the screen, and no two controls of a page on top of each other. On the small screen the
// window fills the screen, a page's controls lie in its scrolling area, clear of the tabs, and every
// control is at least 40 pixels in its smaller dimension.
TEST_F(WindowMaintenance, EveryPageFitsTheScreenWithoutOverlaps)
{
    // Factory controls and those of a particular machine kind are hidden by default; showing them
    // lays out the fuller pages.
    live_.showFactoryParams = 1;
    live_.pendingMachineKind = MachineTwoColor;
    for (const QSize screen : {QSize(1920, 1080), QSize(1024, 768)}) {
        SCOPED_TRACE(screen.width());
        const bool small = screen.width() < 1800;
        setScreen(screen.width(), screen.height());
        // A new window is needed for each size, created after setScreen so that it is laid out for
        // that screen.
        window_.reset(new WizardParaWidget(nullptr));
        EXPECT_TRUE(QRect(QPoint(0, 0), screen).contains(window_->geometry())) << window_->geometry().width();
        EXPECT_EQ(window_->compact(), small);
        if (small) {
            EXPECT_EQ(window_->geometry(), QRect(QPoint(0, 0), screen));
        }
        open();
        for (int page : {0, 1, 3, 4, 5}) {
            SCOPED_TRACE(page);
            // Setting the page directly goes round the tab slots, so no login is asked for.
            window_->page = page;
            window_->DoChangePage();
            // Lets pending layout and resize events run; the geometries read below could otherwise
            // be out of date.
            QCoreApplication::processEvents();
            QVector<QWidget*> shown;
            for (QWidget* w : window_->pageControls())
                if (w->isVisibleTo(window_.get())) shown << w;
            // The tabs join the list so that a page control lying over a tab is found too.
            for (int i = 0; i < 6; ++i) shown << window_->tabButton(i);
            QScrollArea* area = window_->pageArea(page);
            // Page 5, the record page, has no scrolling area even on the small screen.
            EXPECT_EQ(area != nullptr, small && page != 5);
            if (area) {
                EXPECT_TRUE(area->isVisibleTo(window_.get()));
                EXPECT_TRUE(window_->rect().contains(area->geometry()));
                // Compared here because the pairwise check below skips widgets with different
                // parents.
                for (int i = 0; i < 6; ++i) EXPECT_FALSE(area->geometry().intersects(window_->tabButton(i)->geometry()));
            }
            for (int i = 0; i < shown.size(); ++i) {
                // Inside the window, or inside the content of the page's scrolling area.
                QWidget* parent = shown[i]->parentWidget();
                // Geometry is relative to the parent, so it can be compared only with the parent's
                // rect and with siblings.
                const QRect a = shown[i]->geometry();
                const char* cls = shown[i]->metaObject()->className();
                EXPECT_TRUE(parent == window_.get() || (area && parent == area->widget())) << cls;
                EXPECT_TRUE(parent->rect().contains(a)) << cls << " " << a.x() << "," << a.y() << " " << a.width() << "x" << a.height();
                // Labels are exempt from the size rule. A control of 120 by 38 would fail, as its
                // smaller side counts.
                if (small && !qobject_cast<QLabel*>(shown[i])) {
                    EXPECT_GE(qMin(a.width(), a.height()), 40) << cls << " " << a.x() << "," << a.y();
                }
                // Starting at i + 1 compares each pair once and no widget with itself. Rectangles
                // that merely touch do not intersect.
                for (int j = i + 1; j < shown.size(); ++j) {
                    if (shown[j]->parentWidget() != parent) continue;
                    EXPECT_FALSE(a.intersects(shown[j]->geometry()))
                        << cls << " " << a.x() << "," << a.y() << " and " << shown[j]->metaObject()->className() << " "
                        << shown[j]->x() << "," << shown[j]->y();
                }
            }
        }
        window_->hide();
    }
    // The screen size is shared and set once for the suite, so the small one must not stay behind
    // for later tests.
    setScreen(1920, 1080);
}

}  // namespace
