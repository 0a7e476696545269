// The settings window against a spy main window and spy camera views: the table of settings, the
// four outcomes of Confirm with their record texts, the machine-kind rules, the follow-up calls,
// the page visibility, the live tuning, and one round trip through the real parameter database.
#include "app/languagetable.h"
#include "app/stationport.h"
#include "app/systemparams.h"
#include "inspection/stationhooks.h"
#include "platform/tavv.h"
#include "app/paramorigin.h"
#include "settings/settingsapply.h"
#include "settings/settingshooks.h"
#include "settings/wizardparawidget.h"
#include "tests/support/fakestationport.h"
#include "tests/support/scripteddialogs.h"
#include "tests/support/tempworkdir.h"
#include "tests/support/sqlitecli.h"
#include "tests/widgets/kitsetup.h"
#include "view/viewglobals.h"
#include "widgets/edit.h"
#include "widgets/messageboxes.h"
#include "widgets/valuewidgets.h"

#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

// Makes a failed comparison print the text itself. It must stand in the global namespace, where
// QString lives, because googletest finds it by argument-dependent lookup; inside the unnamed
// namespace below it would be missed.
void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace {

// A record with every algorithm check passing and a few distinct values.
SystemParams sampleRecord()
{
    SystemParams p;
    // The one detection the sample has switched on. Clearing it is enough to make Confirm refuse.
    p.enableDefect = 1;
    for (int c = 0; c < 8; ++c) p.exposeTime[c] = 20;
    p.enableDetectionProd = 1;
    p.adjustPlus[2] = 8;
    // The delays of the first two passes differ, so a swapped index shows up in the stored list.
    p.trigInDelay[0] = 10;
    p.trigInDelay[1] = 20;
    p.searchOffset = 300;
    p.templateCount = 5;
    p.minSpot = 3;
    p.filterSize = 2;
    p.maxArea = 100;
    p.screenOffSeconds = 600;
    // The off state of this setting is -1 and its on state is 0, unlike the usual 0 and 1. The
    // change text for -1 to 0 therefore reads as enabled.
    p.motionCorrection = -1;
    p.passEnable[0] = 1;
    p.passEnable[1] = 1;
    return p;
}

// The fake station port as the settings see the main window and its camera views; besides, the
// exposure a camera was sent (read from the editing copy when it is sent) and the camera defaults a
// view writes into the editing copy.
struct SettingsPort : FakeStationPort {
    // Stays -1 until an exposure is sent, so a test can tell "not sent" from a real value.
    int exposureSeenBySetter = -1;
    void sendCameraSetting(int c, CameraSetting what) override
    {
        // Taken at the moment of sending. A window that sent first and wrote the editing copy
        // afterwards would leave the old value here.
        if (what == CameraSetting::Exposure && editCopy) exposureSeenBySetter = editCopy->exposeTime[c];
        FakeStationPort::sendCameraSetting(c, what);
    }
    void restoreCameraDefaults(int c) override
    {
        // 55 and 9 differ from the sample's values, so a test sees whether the boxes were reloaded
        // after the restore.
        editCopy->exposeTime[c] = 55;
        editCopy->speed = 9;
        FakeStationPort::restoreCameraDefaults(c);
    }
};

// Joins the window to a spy port, a live and an editing record and a real parameter database in a
// temporary folder. The named connection, the boxes and the global pointers outlast a test unless
// TearDown clears them.
class SettingsWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        setKitTexts();
        setScreen(1920, 1080);
    }
    void SetUp() override
    {
        // Language 0 is the first text of a table row, which is why expected texts are read at row
        // * 4 with nothing added.
        languageIndex = 0;
        // Three cameras and two passes give six camera and pass pairs, the number the follow-up
        // lists count on.
        spy_.setCameras(3);
        passCount = 2;
        live_ = sampleRecord();
        edit_ = live_;
        systemParams = &live_;
        spy_.editCopy = &edit_;
        warnBox = new WarnBox(nullptr);
        chooseBox = new ChooseBox(nullptr, 750, 370);
        dialogs_.confirmMessages = true;
        installSpy();
        // Confirm saves into the parameter database as the station opens it.
        ASSERT_TRUE(QFile::copy(TempWorkDir::templateDir() + "/PARAM.db", "PARAM.db"));
        // The name matters: the tests fetch this same connection as "dbIn" to query it or to close
        // it under the window.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "dbIn");
        db.setDatabaseName(dir_.file("PARAM.db"));
        ASSERT_TRUE(db.open());
        // Built after the spy, the boxes and the open database, so its constructor finds them
        // ready.
        window_.reset(new WizardParaWidget(nullptr));
    }
    void TearDown() override
    {
        window_.reset();
        delete warnBox;
        delete chooseBox;
        warnBox = nullptr;
        chooseBox = nullptr;
        resetSettingsHooks();
        systemParams = nullptr;
        // The false keeps Qt from reopening a connection that a test has closed. The temporary
        // handle ends with this statement, so the removal below finds no handle from here in use.
        QSqlDatabase::database("dbIn", false).close();
        QSqlDatabase::removeDatabase("dbIn");
    }
    // The stored delays of the Prod and Mold passes.
    QString storedDelays() { return sqlite(dir_.file("PARAM.db"), "select value from sysparam where name='trigInDelay'"); }
    void installSpy()
    {
        // Replaces the network dialog with a recorded call. It captures this fixture, so TearDown
        // resets the hooks.
        settingsHooks().runNetworkDialog = [this] { spy_.calls << "network"; };
    }
    // Opens the window as the main window does: the live record copied to the editing one.
    void open()
    {
        // Also drops whatever an earlier round left in the editing record.
        edit_ = live_;
        window_->show();
    }
    // The cast is unchecked: the caller must name the type that belongs to the key, such as
    // EditBox for "frameSpeed".
    template <class T> T* ctl(const char* key) { return static_cast<T*>(window_->control(key)); }

    // Declared first and therefore destroyed last, after the window and the records that work on
    // files in it.
    TempWorkDir dir_;
    SystemParams live_, edit_;
    SettingsPort spy_;
    ScriptedDialogs dialogs_;
    std::unique_ptr<WizardParaWidget> window_;
};

// ---- the table -------------------------------------------------------------------------------------

// Every entry: its control shows the editing copy's value on load, and Confirm's read puts a changed
// value back into the same field (a wrong field or scale in the table fails here).
TEST_F(SettingsWindow, EveryTableEntryLoadsAndReadsItsOwnField)
{
    // Runs over the table itself, so an entry added later is tested without any change here.
    for (const SettingsField& f : settingsFields()) {
        SCOPED_TRACE(f.key);
        live_ = sampleRecord();
        // A check box gets the value that means checked: 0 where the minimum is negative,
        // otherwise 1. Other kinds get a value near the middle of their range; bounds of 1 and 100
        // give (1 + 100 + 1) / 2 = 51.
        const int value = f.kind == ControlKind::Check ? (f.minimum < 0 ? 0 : 1) : (f.minimum + f.maximum + 1) / 2;
        *f.field(live_) = value;
        open();
        QWidget* w = window_->control(f.key);
        ASSERT_NE(w, nullptr);
        switch (f.kind) {
        case ControlKind::Edit: {
            // The box also shows it: the plain integer, or tenths for a box shown / 10.
            auto* box = static_cast<EditBox*>(w);
            EXPECT_EQ(box->value(), value);
            // With a divisor of 10 a stored 15 must appear as 1.5. Only the start of the text is
            // compared, so something may follow the number.
            const QString shown = f.divisor > 1 ? QString::number(value / double(f.divisor), 'g', 6) : QString::number(value);
            EXPECT_TRUE(box->valueField()->text().startsWith(shown)) << box->valueField()->text().toStdString();
            break;
        }
        case ControlKind::Check: EXPECT_TRUE(static_cast<CheckBox*>(w)->isChecked()); break;
        case ControlKind::Combo: EXPECT_EQ(static_cast<ComboBox*>(w)->currentIndex(), value); break;
        }
        // A fresh record without the test value: it can get there only through readControls, and
        // only if the entry names the right field.
        SystemParams read = sampleRecord();
        window_->readControls(read);
        EXPECT_EQ(*f.field(read), value);
        // Hidden so that the next round's open() is a real show, which loads the controls again.
        window_->hide();
    }
}

// Opening a screen changes nothing. A PARAM.db with every setting at its control's bounds,
// inside them and past them, loaded as the station loads it (the load rules repair what they
// repair): opening the window and Confirm leave the editing copy, the store and the cameras as
// they are; a value a box cannot take is shown as stored and marked. Only what the operator
// changes changes, and only then does the camera hear of it.
TEST_F(SettingsWindow, StoredValuesAtAndPastTheBoundsAreLeftAsTheyAre)
{
    // loadAll takes a second query for the serial number, so that database has to be there as
    // well.
    ASSERT_TRUE(QFile::copy(TempWorkDir::templateDir() + "/SN.db", "SN.db"));
    {
        QSqlDatabase sn = QSqlDatabase::addDatabase("QSQLITE", "boundsSn");
        sn.setDatabaseName("SN.db");
        ASSERT_TRUE(sn.open());
        // These queries and the sn handle live in the inner block, because Qt wants no user of a
        // connection left when it is removed after the block.
        QSqlQuery param(QSqlDatabase::database("dbIn")), serial(sn);
        // The whole table as text, so a change to a setting that no control shows is noticed too.
        const auto dump = [] { return sqliteInput("PARAM.db", ".dump sysparam\n"); };
        // Keeps the six kinds of tuning message and drops the rest, such as view changes, which
        // opening the window may cause.
        const auto cameraCalls = [this] {
            QStringList sent;
            for (const QString& call : spy_.calls)
                for (const char* what : {"exposure ", "gain ", "sharpness ", "contrast ", "gamma ", "autoWdr "})
                    if (call.startsWith(QLatin1String(what))) sent << call;
            return sent;
        };
        // Zero counts as inside where the entry allows it, even below the lower bound. With bounds
        // of 1 and 100, 0 is outside unless allowed, and 101 is outside either way.
        const auto outside = [](int v, int lo, int hi, bool zero) { return (v < lo || v > hi) && !(v == 0 && zero); };
        // For bounds of 1 and 100 the variants store 1, 51, 100, 0 and 501.
        const struct {
            const char* name;
            std::function<int(int lo, int hi)> value;
        } variants[] = {
            {"at the lower bound", [](int lo, int) { return lo; }},
            {"inside", [](int lo, int hi) { return (lo + hi + 1) / 2; }},
            {"at the upper bound", [](int, int hi) { return hi; }},
            {"below the lower bound", [](int lo, int) { return lo - 1; }},
            {"past the upper bound", [](int, int hi) { return hi * 5 + 1; }},
        };
        for (const auto& v : variants) {
            SCOPED_TRACE(v.name);
            SystemParams stored;
            // Loads a complete record first, so that the fields outside the two tables keep proper
            // values when it is saved back.
            ASSERT_TRUE(stored.loadAll(param, serial).isEmpty());
            for (const SettingsField& f : settingsFields()) *f.field(stored) = v.value(f.minimum, f.maximum);
            for (const CameraTuning& t : cameraTunings())
                for (int c = 0; c < 8; ++c) *t.field(stored, c) = v.value(t.minimum, t.maximum);
            ASSERT_TRUE(stored.saveAll(param));
            // Starts from an empty record and loads again: the window must be judged against what
            // the load rules made of the values, not against what was written.
            live_ = SystemParams();
            ASSERT_TRUE(live_.loadAll(param, serial).isEmpty());
            // Put back after the load, so that the texts and the pass count do not depend on what
            // was stored.
            languageIndex = 0;
            passCount = 2;
            // Confirm changes live_ further down, so this copy keeps the loaded state to compare
            // with.
            SystemParams loaded = live_;
            const QByteArray before = dump();
            spy_.calls.clear();
            dialogs_.questions.clear();

            open();
            EXPECT_EQ(cameraCalls(), QStringList()) << "opening the window sent the cameras something";
            // Compares the whole record byte by byte, which covers fields without a control as
            // well.
            EXPECT_EQ(std::memcmp(&edit_, &live_, sizeof live_), 0) << "opening the window changed the editing copy";
            for (const SettingsField& f : settingsFields()) {
                if (f.kind != ControlKind::Edit) continue;
                // The expected value comes from the loaded record, since the load may have
                // repaired what the variant stored.
                const int stored = *f.field(live_);
                EXPECT_EQ(ctl<EditBox>(f.key)->value(), stored) << f.key;
                EXPECT_EQ(WizardParaWidget::showsOutOfRange(ctl<EditBox>(f.key)), outside(stored, f.minimum, f.maximum, f.zeroAllowed)) << f.key;
            }
            for (int i = 0; i < cameraTunings().size(); ++i) {
                const CameraTuning& t = cameraTunings()[i];
                // The window opens on camera 0, so the tuning boxes must show that camera's
                // values.
                const int stored = *t.field(live_, 0);
                EXPECT_EQ(window_->tuningBox(i)->value(), stored) << t.key;
                EXPECT_EQ(WizardParaWidget::showsOutOfRange(window_->tuningBox(i)), outside(stored, t.minimum, t.maximum, false)) << t.key;
            }
            window_->accept();
            EXPECT_FALSE(window_->isVisible());
            EXPECT_TRUE(dialogs_.questions.isEmpty()) << "Confirm saw a change nobody made";
            EXPECT_TRUE(spy_.records.isEmpty());
            // Equal dumps mean that not a single value of the table was rewritten, not even to its
            // own repaired form.
            EXPECT_TRUE(dump() == before) << "Confirm wrote PARAM.db";
            EXPECT_EQ(cameraCalls(), QStringList());

            // The operator changes the exposure: the box's own range decides, the camera gets it,
            // and Confirm stores it and nothing else of what the window shows.
            open();
            window_->tuningBox(0)->AddOne();
            // The step is taken first and the range applied after: 51 becomes 52, 501 becomes 502
            // and is held at 100, and 0 becomes 1. A loaded 100 stays 100, and the send is
            // expected all the same.
            const int exposure = qBound(1, loaded.exposeTime[0] + 1, 100);
            EXPECT_EQ(cameraCalls(), QStringList{"exposure 0"});
            EXPECT_EQ(spy_.exposureSeenBySetter, exposure);
            EXPECT_FALSE(WizardParaWidget::showsOutOfRange(window_->tuningBox(0)));
            dialogs_.queueAnswers({1});
            window_->accept();
            SystemParams reloaded;
            ASSERT_TRUE(reloaded.loadAll(param, serial).isEmpty());
            languageIndex = 0;
            EXPECT_EQ(reloaded.exposeTime[0], exposure);
            // Values past their bounds must come back as loaded too, so Confirm may not pull
            // untouched boxes into range.
            for (const SettingsField& f : settingsFields()) EXPECT_EQ(*f.field(reloaded), *f.field(loaded)) << f.key;
            for (const CameraTuning& t : cameraTunings())
                for (int c = 0; c < 8; ++c) {
                    // Skips just the exposure of camera 0, the one value the operator changed. The
                    // other cameras' exposures are still compared.
                    if (c == 0 && t.key == cameraTunings()[0].key) continue;
                    EXPECT_EQ(*t.field(reloaded, c), *t.field(loaded, c)) << t.key << " " << c;
                }
            // The next variant expects no record after its unchanged Confirm, so this round's
            // record has to go.
            spy_.records.clear();
        }
    }
    QSqlDatabase::removeDatabase("boundsSn");
}

// ---- change texts ------------------------------------------------------------------------------------

TEST(SettingsChangeText, ChineseAndEnglishGoldens)
{
    // This test has no fixture, so it fills the text table itself.
    setKitTexts();
    SystemParams live = sampleRecord();
    SystemParams edit = live;
    // One change of each sort follows: a pass value, a setting with its own on and off words, a
    // camera value and the password. The order of the texts is part of the expectation.
    edit.trigInDelay[0] = 15;
    edit.redetectTimes = 2;
    edit.motionCorrection = 0;
    // Index 2 is reported as camera 3, since the texts count cameras from one.
    edit.exposeTime[2] = 30;
    edit.stopClampOnStop = 1;
    edit.amplify = 3;
    // The expected text says only that the password was changed; neither the old nor the new one
    // may reach the records.
    std::strcpy(edit.password, "1234");
    languageIndex = 0;
    EXPECT_EQ(changeText(live, edit),
              QString::fromUtf8("修改了系统参数，成品延时从10改为15，模腔检测自动重检次数从0改为2，运动矫正 改为启用"
                                "，3号相机曝光时间从20改为30，停止检测时禁止合模 改为禁止合模，差异倍数从0改为3，密码已被修改"));
    languageIndex = 1;
    // Compared to the letter, blanks included, so a change in the table texts shows up here as
    // well.
    EXPECT_EQ(changeText(live, edit),
              QString("Modify the system parameters, The time delay for detection Prodis changed from 10 to 15"
                      ", The automatic redetecting times for detection Mold is changed from 0 to 2"
                      ", Motion correcte is changed to active"
                      ", The exposure time of camera 3is changed from 20 to 30 "
                      ", Stop clamping when stopping detection is changed to Prohibit to clamp"
                      ", Amplify is changed from 0 to 3, the password has been modified"));
    EXPECT_TRUE(changeText(live, live).isEmpty());
    // A camera slot beyond the cameras in use still reports.
    SystemParams far = live;
    far.gamma[7] = 9;
    EXPECT_EQ(changeText(live, far), "Modify the system parameters, the Gamma of camera 8 is changed from 0 to 9");
    // The language is a global, so it is set back for whatever test runs next.
    languageIndex = 0;
}

// ---- the four outcomes ---------------------------------------------------------------------------------

// Every detection off, and the temperature alarm alone (which the next load would undo by
// switching defect detection on): refused alike.
TEST_F(SettingsWindow, NoAlgorithmEnabledWarnsAndKeepsTheWindowOpen)
{
    for (const bool temperatureAlarm : {false, true}) {
        SCOPED_TRACE(temperatureAlarm);
        dialogs_.messages.clear();
        open();
        // The sample has no other detection on, so after this none is left. In the second round
        // the temperature alarm is on and must not count as one.
        ctl<CheckBox>("enableDefectAlgo")->setChecked(0);
        ctl<CheckBox>("tempAlarm")->setChecked(temperatureAlarm);
        window_->accept();
        EXPECT_TRUE(window_->isVisible());
        EXPECT_TRUE(dialogs_.questions.isEmpty());
        // value(0) yields an empty text when no message came, so a missing warning fails the
        // comparison instead of stopping the program.
        EXPECT_EQ(dialogs_.messages.value(0), LanguageTable[232 * 4]);
        EXPECT_TRUE(spy_.records.isEmpty());
        // The template holds zeros while the live record has 10 and 20 as delays, so a save of any
        // kind would show in this list.
        EXPECT_EQ(storedDelays(), "0 0 0 0 0 0 0 0") << "nothing saved";
        window_->hide();
    }
}

TEST_F(SettingsWindow, ConfirmWithoutChangeClosesWithoutQuestion)
{
    // Level 2 is the administrator and 1 the operator. The drop is expected on closing even though
    // nothing was changed.
    spy_.level = 2;
    spy_.passwordProtection = true;
    live_.isPswUsed = 1;
    open();
    window_->accept();
    EXPECT_FALSE(window_->isVisible());
    EXPECT_TRUE(dialogs_.questions.isEmpty());
    EXPECT_TRUE(spy_.records.isEmpty());
    EXPECT_EQ(spy_.level, 1) << "an administrator drops to operator with protection on";
}

// A screen that never goes dark (stored 0) and any alarm area a load leaves are offered as they
// are: opening and confirming changes nothing.
TEST_F(SettingsWindow, StoredValuesTheLoadKeepsComeBackUnchanged)
{
    // The sample has 600, so each of these values differs from it and has to pass through the box
    // and back. A box that clamped would create a change and with it a question.
    for (int screenOff : {0, 30, 9999}) {
        live_.screenOffSeconds = screenOff;
        live_.maxArea = 1;
        dialogs_.questions.clear();
        open();
        window_->accept();
        EXPECT_TRUE(dialogs_.questions.isEmpty()) << "screen off " << screenOff;
        EXPECT_EQ(edit_.screenOffSeconds, screenOff);
    }
}

TEST_F(SettingsWindow, AnsweringNoRestoresTheTunedCamerasOnly)
{
    open();
    // Each call moves one camera on, so two calls go from index 0 to index 2. Camera 3 is thus the
    // only one to be tuned.
    window_->SlotChangeCamera();
    window_->SlotChangeCamera();  // camera 3
    spy_.calls.clear();
    window_->tuningBox(0)->setValue(40);
    ctl<CheckBox>("autoShading")->setChecked(1);
    window_->saveAllBox()->setChecked(1);
    // Drops the messages sent by the tuning itself; what remains after accept() is what the
    // refusal sends back.
    spy_.calls.clear();
    dialogs_.queueAnswers({0});
    window_->accept();
    EXPECT_FALSE(window_->isVisible());
    // The editing record must be the live one again in every byte, the shading and the exposure
    // included.
    EXPECT_EQ(std::memcmp(&edit_, &live_, sizeof live_), 0);
    QStringList sent;  // what went to the cameras (the window also repaints its views)
    for (const QString& call : spy_.calls)
        if (call.startsWith("autoWdr ") || call.startsWith("exposure ")) sent << call;
    // Shading belongs to all three cameras and goes back to each, while the exposure goes to index
    // 2 alone, just before that camera's shading.
    EXPECT_EQ(sent, QStringList({"autoWdr 0", "autoWdr 1", "exposure 2", "autoWdr 2"}));
    // The tuned value was 40. Seeing 20 at the moment of sending shows that the editing copy was
    // restored before the camera was told.
    EXPECT_EQ(spy_.exposureSeenBySetter, 20) << "the live exposure goes back";
    EXPECT_FALSE(spy_.saveAll) << "the test-image flag changes only on yes";
    EXPECT_TRUE(spy_.records.isEmpty());
}

TEST_F(SettingsWindow, AnsweringYesAppliesSavesAndRecords)
{
    open();
    // "prodDelay" is the first number of trigInDelay, so the change is from 10 to 15.
    static_cast<EditBox*>(window_->control("prodDelay"))->setValue(15);
    window_->saveAllBox()->setChecked(1);
    dialogs_.queueAnswers({1});
    window_->accept();
    EXPECT_FALSE(window_->isVisible());
    EXPECT_EQ(live_.trigInDelay[0], 15);
    EXPECT_EQ(live_.applyMark, 4);
    // All eight delays are written from the record: the second becomes 20 although nobody edited
    // it, because the template held 0.
    EXPECT_EQ(storedDelays(), "15 20 0 0 0 0 0 0");
    EXPECT_TRUE(spy_.saveAll);
    // Exactly one record with one change in it; ticking the test-image box adds nothing to the
    // text.
    EXPECT_EQ(spy_.records, QStringList(QString::fromUtf8("修改了系统参数，成品延时从10改为15")));
}

TEST_F(SettingsWindow, RefusedSaveIsShownAndLeavesTheLiveRecord)
{
    open();
    static_cast<EditBox*>(window_->control("prodDelay"))->setValue(15);
    // Closed behind the window's back, so the save fails after the operator has already said yes.
    QSqlDatabase::database("dbIn", false).close();
    dialogs_.queueAnswers({1});
    // Copied before Confirm, because the claim is that the live record changes only once the save
    // has succeeded.
    const SystemParams before = live_;
    window_->accept();
    EXPECT_EQ(std::memcmp(&before, &live_, sizeof live_), 0);
    EXPECT_TRUE(window_->isVisible());
    EXPECT_TRUE(dialogs_.messages.contains(saveFailedText()));
    EXPECT_TRUE(spy_.records.isEmpty()) << "no record of a change that did not happen";
}

// Settings put back from the factory default are not this machine's until the operator has seen
// the IO page and confirmed the window, changed or not; a Confirm without the IO page, or a No to
// the save, leaves them so. Confirmed, they are saved and become the last good copy.
TEST_F(SettingsWindow, FactorySettingsBecomeThisMachinesOnlyOnceTheIoPageIsConfirmed)
{
    // The presence of this file marks the settings as put back from the factory default. The test
    // follows it and the last good copy through three Confirms.
    ASSERT_TRUE(dir_.write("PARAM.db.factory", "put back\n"));
    // The IO page asks for the administrator's login.
    spy_.typed = 2;
    open();
    static_cast<EditBox*>(window_->control("prodDelay"))->setValue(12);
    dialogs_.queueAnswers({1});
    window_->accept();
    // The first Confirm is an ordinary save: the mark does not hold back storing, only the claim
    // that the settings are this machine's.
    EXPECT_EQ(storedDelays().section(' ', 0, 0), "12") << "saved as any change is";
    EXPECT_TRUE(QFile::exists("PARAM.db.factory")) << "the IO page was never shown";
    EXPECT_FALSE(QFile::exists("PARAM.db.lastgood")) << "settings that are not this machine's became its last good copy";
    open();
    window_->SlotToIO();
    // Seeing the IO page is not enough by itself: the change is refused with No, so the mark has
    // to stay.
    static_cast<EditBox*>(window_->control("prodDelay"))->setValue(15);
    dialogs_.queueAnswers({0});
    window_->accept();
    EXPECT_TRUE(QFile::exists("PARAM.db.factory")) << "the operator answered No";
    EXPECT_FALSE(QFile::exists("PARAM.db.lastgood"));

    // No edit and no queued answer this time. open() has dropped the refused 15, so the Confirm
    // goes through without a change.
    open();
    window_->SlotToIO();
    const int before = storeChangeCount("PARAM.db");
    window_->accept();
    EXPECT_FALSE(QFile::exists("PARAM.db.factory"));
    // An unchanged Confirm normally writes nothing; here exactly one write is expected.
    EXPECT_EQ(storeChangeCount("PARAM.db"), before + 1) << "saved as it stands";
    // The same count as the store, so the copy was taken after the save and not before it.
    EXPECT_EQ(storeChangeCount("PARAM.db.lastgood"), before + 1) << "and kept as the last good copy";
    EXPECT_EQ(spy_.records.last(), LanguageTable[643 * kLanguageCount]);
    EXPECT_TRUE(dialogs_.messages.contains(LanguageTable[277 * kLanguageCount]));
}

// ---- machine kind ------------------------------------------------------------------------------------

TEST(SettingsMachineKind, RuleTable)
{
    // The first five fields go in, the rest is expected. The enables are the four pass switches, a
    // and b the trigger inputs of the first two passes, left the value handed back through the
    // pointer.
    struct Case {
        int kind, side, prod, semi, ngPulse;
        int enables[4];
        int a, b, left, flags;
    };
    // Two rows traced: kind 1, side 1 with prod on enables passes 2 and 3, takes inputs 0 and 3
    // and reports left 0. Kind 1, side 2 with prod off leaves only passes 1 and 3 on, with input 1
    // at 255 and left untouched.
    const Case cases[] = {
        {0, 0, 1, 0, 0, {1, 1, 0, 0}, 0, 0, -1, 1},
        {0, 0, 0, 1, 1, {0, 1, 0, 0}, 0, 2, -1, 0},
        {1, 0, 1, 0, 0, {1, 1, 0, 0}, 0, 2, 1, 0},
        {1, 1, 1, 0, 0, {0, 0, 1, 1}, 0, 3, 0, 0},
        {1, 2, 0, 0, 0, {0, 1, 0, 1}, 0, 255, -1, 0},
        {2, 0, 1, 0, 0, {1, 1, 0, 0}, 0, 0, 1, 0},
        {2, 1, 0, 1, 0, {0, 0, 0, 1}, 3, 2, 0, 0},
        {2, 2, 1, 0, 0, {1, 1, 1, 1}, 255, 255, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " side " << c.side);
        SystemParams p;
        // Switched off beforehand, so that a pass 1 found on was enabled by the rule and not by a
        // default.
        p.passEnable[1] = 0;
        p.pendingMachineKind = static_cast<MachineKind>(c.kind);
        p.sideMode = c.side;
        p.enableDetectionProd = c.prod;
        p.semiAuto = c.semi;
        p.ejectorPulseOnNg = c.ngPulse;
        // Also the expected result in the rows where the rule leaves it alone, such as kind 0.
        int left = -1;
        applyMachineKind(p, &left);
        EXPECT_EQ(p.machineKind, c.kind);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(p.passEnable[i], c.enables[i]) << i;
        EXPECT_EQ(p.triggerInput[0], c.a);
        EXPECT_EQ(p.triggerInput[1], c.b);
        EXPECT_EQ(left, c.left);
        // Checked for kind 0 only; the zeros in the flags column of the other rows carry no claim.
        if (c.kind == 0) {
            EXPECT_EQ(p.outputInitialState[4], c.flags);
        }
        EXPECT_EQ(p.applyMark, 4);
    }
}

TEST_F(SettingsWindow, ChangedMachineKindShowsTheRestartNote)
{
    open();
    // The live record has kind 0, so index 1 is a change and leads to the question answered below.
    ctl<ComboBox>("machineKindChoice")->setCurrentIndex(1);
    dialogs_.queueAnswers({1});
    window_->accept();
    EXPECT_TRUE(dialogs_.messages.contains(LanguageTable[277 * 4]));
}

// ---- follow-ups ----------------------------------------------------------------------------------------

TEST_F(SettingsWindow, FollowUpsOfTheChangedFields)
{
    struct Case {
        const char* key;
        int value;
        QStringList expected;
    };
    // Camera first, then pass: for three cameras and two passes the inner number runs faster.
    const QStringList trainAll{"train 0 0", "train 0 1", "train 1 0", "train 1 1", "train 2 0", "train 2 1"};
    // For "maxOffset" every pair must get its shape before its reference, and the whole list is
    // compared in that order.
    const Case cases[] = {
        {"diffFactor", 2, trainAll},
        {"frameSpeed", 5, {"restartCameras"}},
        {"externalTrigger", 1, {"triggerOff 0", "triggerOff 1", "triggerOff 2"}},
        {"maxOffset", 400,
         {"shape 0 0", "reference 0 0", "shape 0 1", "reference 0 1", "shape 1 0", "reference 1 0", "shape 1 1",
          "reference 1 1", "shape 2 0", "reference 2 0", "shape 2 1", "reference 2 1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // The Yes of the round before has become part of the live record. Without a fresh sample,
        // its change would still be in force here.
        live_ = sampleRecord();
        open();
        QWidget* w = window_->control(c.key);
        // The cast tells the kinds apart: it gives null for a control that is not an EditBox, and
        // these cases then hold a check box.
        if (auto* box = qobject_cast<EditBox*>(w)) box->setValue(c.value);
        else static_cast<CheckBox*>(w)->setChecked(c.value);
        // Cleared after the change, so only what Confirm itself triggers is counted.
        spy_.calls.clear();
        dialogs_.queueAnswers({1});
        window_->accept();
        // What the change asks of the cameras (every Confirm also hands the window its flags).
        QStringList followUps;
        // "storeRoiSet " is in the filter although no case expects it, so such a call would make
        // the comparison fail.
        for (const QString& call : spy_.calls)
            for (const char* what : {"train ", "shape ", "reference ", "restartCameras", "triggerOff ", "storeRoiSet "})
                if (call.startsWith(QLatin1String(what))) followUps << call;
        EXPECT_EQ(followUps, c.expected);
    }
}

// ---- visibility ----------------------------------------------------------------------------------------

TEST_F(SettingsWindow, VisibilityMatrix)
{
    struct Case {
        int page;
        bool factory;
        int kind;
        const char* key;
        bool shown;
    };
    // "frameSpeed" shows the two conditions together: it needs page 1 and the factory flag, and is
    // hidden when either is missing. "sideMode" depends on the machine kind instead and appears
    // for kinds 1 and 2.
    const Case cases[] = {
        {1, false, 0, "frameSpeed", false}, {1, true, 0, "frameSpeed", true},
        {1, false, 0, "autoShading", false}, {3, false, 0, "ioPort", false},
        {3, true, 0, "ioPort", true},       {3, false, 0, "outInitState2", false},
        {3, false, 0, "sideMode", false},   {3, false, 1, "sideMode", true},
        {3, false, 2, "sideMode", true},    {0, false, 0, "filterSize", true},
        {0, false, 0, "frameSpeed", false}, {4, false, 0, "enableLog", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.key << " page " << c.page << " factory " << c.factory);
        // Set in the live record before open(), which copies both values into the editing one.
        live_.showFactoryParams = c.factory;
        live_.pendingMachineKind = static_cast<MachineKind>(c.kind);
        open();
        // Set directly, so pages behind the login can be checked without one.
        window_->page = c.page;
        window_->DoChangePage();
        // isVisible needs the window and every parent on screen, so the window has to be open
        // here.
        EXPECT_EQ(window_->control(c.key)->isVisible(), c.shown);
        if (c.page == 1) {
            EXPECT_TRUE(window_->tuningBox(0)->isVisible());
            EXPECT_TRUE(window_->tuningBox(1)->isVisible());
            // The first two tuning boxes are for every operator; the third follows the factory
            // flag.
            EXPECT_EQ(window_->tuningBox(2)->isVisible(), c.factory);
        }
        window_->hide();
    }
    live_.displayAllParameters = 1;
    open();
    // The same control was visible on page 0 in the matrix, so the flag alone accounts for the
    // difference.
    EXPECT_FALSE(window_->control("filterSize")->isVisible());
}

TEST_F(SettingsWindow, AdminTabsNeedTheLoginAndHideResetsToSystem)
{
    open();
    spy_.calls.clear();
    window_->SlotToIO();
    EXPECT_EQ(window_->page, 0) << "a refused login leaves the page";
    // The login was asked exactly once, and its refusal caused no other call.
    EXPECT_EQ(spy_.calls, QStringList{"adminLogin"});
    spy_.typed = 2;
    window_->SlotToAdvance();
    EXPECT_EQ(window_->page, 4);
    spy_.calls.clear();
    // The slot must return before the login when its page is already up, or the operator would be
    // asked again for nothing.
    window_->SlotToAdvance();
    EXPECT_TRUE(spy_.calls.isEmpty()) << "the page already shown asks nothing";
    // Moves off camera 0, so that the reset after hide() and open() can be seen for the camera as
    // well as for the page.
    window_->SlotChangeCamera();
    window_->hide();
    open();
    EXPECT_EQ(window_->page, 0);
    EXPECT_EQ(window_->cameraIndex, 0);
    EXPECT_TRUE(window_->versionLabel().startsWith("17.0.4.12"));
}

// ---- tuning ------------------------------------------------------------------------------------------

TEST_F(SettingsWindow, TuningWritesTheEditingCopyBeforeTheSetter)
{
    open();
    spy_.calls.clear();
    window_->tuningBox(0)->setValue(33);
    // The spy reads the editing copy while the exposure is being sent; 33 means the value was
    // written first.
    EXPECT_EQ(spy_.exposureSeenBySetter, 33);
    EXPECT_EQ(live_.exposeTime[0], 20) << "the live record waits for Confirm";
    window_->tuningBox(5)->setValue(100);
    EXPECT_EQ(edit_.distance[0], 100);
    // Compared as a whole list, so neither a second exposure message nor anything for the distance
    // may appear.
    EXPECT_EQ(spy_.calls, QStringList{"exposure 0"}) << "distance reaches no camera";
    ctl<CheckBox>("autoShading")->setChecked(1);
    // Checked is stored as 2 for this setting, not as 1.
    EXPECT_EQ(edit_.automaticShading, 2);
}

TEST_F(SettingsWindow, CameraSwitchWrapsAndSendsTheNewCamerasValues)
{
    spy_.setCameras(2);
    open();
    spy_.calls.clear();
    window_->SlotChangeCamera();
    EXPECT_EQ(window_->cameraIndex, 1);
    // The view is switched first, then the five values follow in this order. Only the first six
    // calls are compared, so more may come after them.
    EXPECT_EQ(spy_.calls.mid(0, 6), QStringList({"showView 1", "exposure 1", "gain 1", "sharpness 1", "contrast 1", "gamma 1"}));
    window_->SlotChangeCamera();
    window_->SlotChangeCamera();
    // With two cameras, two more switches go from 1 to 0 and back to 1, which shows the wrap.
    EXPECT_EQ(window_->cameraIndex, 1);
    spy_.setCameras(1);
    // Brought back into range by hand, because only camera 0 exists now.
    window_->cameraIndex = 0;
    spy_.calls.clear();
    window_->SlotChangeCamera();
    // With a single camera there is nothing to switch to, so not even the current values are sent
    // again.
    EXPECT_TRUE(spy_.calls.isEmpty());
}

TEST_F(SettingsWindow, OneTouchExposureClampsWhatTheCameraSettledOn)
{
    open();
    struct Case {
        double exposure;
        int gain;
        int stored;
        int storedGain;
    };
    // The reply is divided by 1000, cut to a whole number and held within 1 to 100: 999 gives 0
    // and then 1, 150000 gives 150 and then 100, 42999 gives 42 and not 43. The gain of 70 is held
    // at 64.
    const Case cases[] = {{999.0, 70, 1, 64}, {150000.0, 5, 100, 5}, {42999.0, 0, 42, 0}};
    for (const Case& c : cases) {
        spy_.autoExposure = QJsonObject{{"ExposureTime", c.exposure}, {"Gain", c.gain}};
        window_->SlotAutoExposeTime();
        EXPECT_TRUE(window_->autoExposureTimer()->isActive());
        EXPECT_EQ(window_->autoExposureTimer()->interval(), 2000);
        // Called directly, so the test does not wait out the two seconds. The slot also has to
        // stop the timer, or it would fire again.
        window_->SlotAutoExposeTimeTimeout();
        EXPECT_FALSE(window_->autoExposureTimer()->isActive());
        EXPECT_EQ(edit_.exposeTime[0], c.stored);
        EXPECT_EQ(edit_.adjustPlus[0], c.storedGain);
        EXPECT_EQ(spy_.exposureSeenBySetter, c.stored);
    }
    // An empty reply must not be read as zeros, which would be clamped to 1; the 42 of the last
    // case has to remain.
    spy_.autoExposure = QJsonObject();
    window_->SlotAutoExposeTimeTimeout();
    EXPECT_EQ(edit_.exposeTime[0], 42) << "a reply without values changes nothing";
}

TEST_F(SettingsWindow, RestoreDefaultsAsksThenReloadsTheBoxes)
{
    open();
    dialogs_.queueAnswers({0});
    window_->SlotRestoreDefaultSettings();
    EXPECT_FALSE(spy_.calls.contains("defaults 0"));
    dialogs_.queueAnswers({1});
    window_->SlotRestoreDefaultSettings();
    EXPECT_TRUE(spy_.calls.contains("defaults 0"));
    // 55 and 9 are what the spy writes into the editing copy, so the boxes must have been loaded
    // again after the restore.
    EXPECT_EQ(window_->tuningBox(0)->value(), 55);
    EXPECT_EQ(ctl<EditBox>("frameSpeed")->value(), 9);
}

TEST_F(SettingsWindow, PasswordRules)
{
    open();
    struct Case {
        QString first, second;
        int messageRow;
        const char* stored;
    };
    const QString forty(40, QChar('7'));
    // The refused cases come first, so the stored password is still empty when they are checked.
    // The last pair is longer than the field takes: it is accepted and cut.
    const Case cases[] = {
        {"", "", 278, ""},
        {"123", "124", 280, ""},
        {forty, forty, 279, "77777777777777777777777777777777"},
    };
    for (const Case& c : cases) {
        dialogs_.messages.clear();
        window_->passwordEdit(0)->setText(c.first);
        window_->passwordEdit(1)->setText(c.second);
        window_->ChangePwd();
        EXPECT_EQ(dialogs_.messages.value(0), LanguageTable[c.messageRow * 4]);
        EXPECT_STREQ(edit_.password, c.stored);
    }
    // Both the accepted password and its message are done by now, and the box must not keep the
    // typed text.
    EXPECT_TRUE(window_->passwordEdit(0)->text().isEmpty());
    EXPECT_EQ(live_.password[0], 0) << "the live record waits for Confirm";
}

TEST_F(SettingsWindow, CounterResetOnlyOnYes)
{
    // The window is not open here; the reset asks its question and acts without it.
    dialogs_.queueAnswers({0});
    window_->ResetTotal();
    EXPECT_FALSE(spy_.calls.contains("resetCounters"));
    EXPECT_TRUE(spy_.records.isEmpty());
    dialogs_.queueAnswers({1});
    window_->ResetTotal();
    // filter() counts the calls over both attempts, so exactly one means the refused attempt reset
    // nothing.
    EXPECT_EQ(spy_.calls.filter("resetCounters").size(), 1);
    EXPECT_EQ(spy_.records, QStringList(LanguageTable[255 * 4]));
}

// ---- round trip through PARAM.db ---------------------------------------------------------------------

TEST_F(SettingsWindow, EditApplySaveReload)
{
    {
        // The queries and the second connection's handle end with this block, before that
        // connection is removed.
        QSqlQuery query(QSqlDatabase::database("dbIn"));
        open();
        static_cast<EditBox*>(window_->control("prodDelay"))->setValue(37);
        window_->tuningBox(0)->setValue(44);
        // Index 2 with side 1 goes through the machine-kind rule on Confirm, so the reload below
        // also checks values the operator did not type.
        ctl<ComboBox>("machineKindChoice")->setCurrentIndex(2);
        ctl<ComboBox>("sideMode")->setCurrentIndex(1);
        dialogs_.queueAnswers({1});
        window_->accept();
        // Read from the file before the reload, which separates a wrong save from a wrong load.
        EXPECT_EQ(sqlite("PARAM.db", "select value from sysparam where name='trigInDelay'").section(' ', 0, 0), "37");
        EXPECT_EQ(sqlite("PARAM.db", "select value from sysparam where name='exposeTime'").section(' ', 0, 0), "44");
        SystemParams reloaded;
        QFile::copy(TempWorkDir::templateDir() + "/SN.db", "SN.db");
        QSqlDatabase sn = QSqlDatabase::addDatabase("QSQLITE", "settingsSn");
        sn.setDatabaseName("SN.db");
        ASSERT_TRUE(sn.open());
        QSqlQuery serial(sn);
        // A fresh record loaded as the station does it, so the values have passed through text and
        // the load rules.
        reloaded.loadAll(query, serial);
        EXPECT_EQ(reloaded.trigInDelay[0], 37);
        EXPECT_EQ(reloaded.exposeTime[0], 44);
        EXPECT_EQ(reloaded.machineKind, MachineTurntable);
        // Derived, not entered: for kind 2 and side 1 the rule sets the first trigger input to 3,
        // as in the rule table.
        EXPECT_EQ(reloaded.triggerInput[0], 3);
    }
    QSqlDatabase::removeDatabase("settingsSn");
}

}  // namespace
