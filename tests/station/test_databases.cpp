// The main window opens the three databases of its working directory, puts a lost one back from
// its factory copy (and restarts through the shell seam), and loads the live settings record.
#include "app/languagetable.h"
#include "app/stationport.h"
#include "app/paramorigin.h"
#include "app/systemparams.h"
#include "station/controlport.h"
#include "station/mojuwizard.h"
#include "station/runcycle.h"
#include "view/cammerwidget.h"
#include "tests/support/sqlitecli.h"
#include "tests/support/teststation.h"
#include "platform/tavv.h"
#include "widgets/keypads.h"
#include "widgets/kithost.h"
#include "widgets/messageboxes.h"

#include <QGuiApplication>
#include <QScreen>

#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>

#include <gtest/gtest.h>

#include <functional>

namespace {

TEST(MainWindowDatabases, FreshWorkingDirectoryLoadsTheLiveRecord)
{
    TestStation b;
    b.buildWindow();
    EXPECT_TRUE(b.shell.commands().isEmpty()) << b.shell.commands().join(" | ").toStdString();
    ASSERT_NE(systemParams, nullptr);
    ASSERT_NE(stationPort().settingsEditCopy(), nullptr);
    // The factory rows are all 0; the load rules give their repaired values.
    EXPECT_EQ(systemParams->templateCount, 10);
    EXPECT_EQ(systemParams->searchOffset, 8000);
    EXPECT_EQ(systemParams->enableDefect, 1);
    EXPECT_EQ(systemParams->outputInitialState[2], 1);
    EXPECT_EQ(systemParams->applyMark, 4);
    EXPECT_EQ(stationPort().settingsEditCopy()->templateCount, 0) << "the editing copy keeps the defaults";
    EXPECT_EQ(passCount, 2);
    EXPECT_TRUE(b.window->paramQuery.exec("select count(*) from cammer7"));
    EXPECT_TRUE(b.window->serialQuery.exec("select value from sysparam where name='serialNB0'"));
    EXPECT_TRUE(QSqlDatabase::database("dbRecord").isOpen());
    EXPECT_EQ(b.dir.read("sysadd.txt"), QByteArray("0"));
}

TEST(MainWindowDatabases, ScreenSizeAndKeypadsAreReadyForTheKit)
{
    TestStation b;
    b.buildWindow();
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_EQ(gShowW, screen.width());
    EXPECT_EQ(gShowH, screen.height());
    ASSERT_NE(numberKeypad, nullptr);
    ASSERT_NE(charKeypad, nullptr);
    EXPECT_FALSE(numberKeypad->isVisible());
    EXPECT_FALSE(charKeypad->isVisible());
    EXPECT_TRUE(stationPort().windowExists());
    EXPECT_EQ(kitHost().keypadTarget, nullptr);
}

TEST(MainWindowDatabases, LostFileIsRestoredFromItsFactoryCopyAndTheStationRestarts)
{
    struct Case {
        const char* lost;
        const char* copy;
        const char* message;
        // The factory's settings are no settings of this machine: marked, the board not driven,
        // and the operator told so on top of the restore's message.
        bool factorySettings = false;
    };
    const Case cases[] = {
        {"PARAM.db", "paraGroup/default/PARAM.db", "System parameter file error", true},
        {"RECORD.db", "RECORDNULL.db", "Database failed to open, please restart!"},
        {"SN.db", "paraGroup/default/SN.db", "System parameter file error"},
    };
    for (const Case& c : cases) {
        TestStation b;
        ScriptedDialogs& operatorAtTheScreen = b.dialogs;
        operatorAtTheScreen.confirmMessages = true;
        ASSERT_TRUE(QFile::remove(c.lost));
        b.buildWindow();
        // Put back in the station itself (never "cp -f" over a store), then the restart.
        EXPECT_EQ(b.shell.commands(), QStringList({"sync", "reboot"})) << c.lost;
        if (QString(c.lost) == "RECORD.db") {
            // The empty record is put back; the station's start-up row is its only row.
            QSqlQuery q(QSqlDatabase::database("dbRecord"));
            ASSERT_TRUE(q.exec("select count(*) from RECORD") && q.next());
            EXPECT_EQ(q.value(0).toInt(), 1);
        } else {
            EXPECT_EQ(b.dir.read(c.lost), b.dir.read(c.copy)) << c.lost;
        }
        // The restore's message, then the notice that the station is initializing.
        ASSERT_EQ(operatorAtTheScreen.messages.size(), c.factorySettings ? 3 : 2) << c.lost;
        EXPECT_TRUE(operatorAtTheScreen.messages[0].contains(QLatin1String(c.message))) << c.lost;
        EXPECT_EQ(QFile::exists(b.dir.file("PARAM.db.factory")), c.factorySettings) << c.lost;
        EXPECT_EQ(boardDriveRefused(), c.factorySettings) << c.lost;
        if (c.factorySettings) {
            EXPECT_TRUE(operatorAtTheScreen.messages[2].contains(LanguageTable[641 * kLanguageCount + languageIndex]));
            EXPECT_TRUE(b.window->runCycle().clampHeld());
        }
    }
}

// A store that is there but cannot be read gives no settings and no ROIs: the station says so on
// screen, the log names the cause, and no result frees the clamp. The same window with whole
// stores frees it on the same OK result.
TEST(MainWindowDatabases, UnreadableSettingsOrRoiSetHoldTheClampAndSaySo)
{
    struct Case {
        const char* what;
        std::function<void(TempWorkDir&, SqliteLockHolder&)> spoil;
        const char* shown;  // empty: whole stores
        int row;            // the language row shown
        const char* cause;  // what the log names
        bool clampInverted = false;  // in the settings the station runs on
        bool driven = true;          // the board is given output words
        std::function<void(TempWorkDir&)> after = nullptr;  // what the files say after the start
    };
    const QString inverted = QStringLiteral("0 0 0 0 1 0 1 0 0 0 0 0 0 0 0 0 0 0 0 0");
    const Case cases[] = {
        {"whole stores", [](TempWorkDir&, SqliteLockHolder&) {}, "", 0, ""},
        // Neither it nor a last good copy can be read: no word at all goes to the board, and the
        // operator is told why.
        {"PARAM.db locked by another process, no last good copy",
         [](TempWorkDir& dir, SqliteLockHolder& holder) { ASSERT_TRUE(holder.take(dir.file("PARAM.db"))); },
         "The parameter file and its backup cannot be read", 620, "settings: the settings could not be read from PARAM.db", false,
         false},
        {"PARAM.db damaged and no good copy",
         [](TempWorkDir& dir, SqliteLockHolder&) {
             ASSERT_TRUE(dir.write("PARAM.db", QByteArray(8192, 'x')));
             ASSERT_TRUE(QFile::remove(dir.file("paraGroup/default/PARAM.db")));
         },
         "The parameter file and its backup cannot be read", 620, "settings: the settings could not be read from PARAM.db", false,
         false},
        {"a required settings row lost",
         [](TempWorkDir& dir, SqliteLockHolder&) { sqlite(dir.file("PARAM.db"), "delete from sysparam where name='system2'"); },
         "The parameter file cannot be read", 617, "PARAM.db lacks the rows system2", false, false},
        // A row lost that says nothing of the board: its polarity is known, the board is driven.
        {"a settings row lost that is not the board's",
         [](TempWorkDir& dir, SqliteLockHolder&) { sqlite(dir.file("PARAM.db"), "delete from sysparam where name='system4'"); },
         "The parameter file cannot be read", 617, "PARAM.db lacks the rows system4"},
        {"camera 1's ROI table missing",
         [](TempWorkDir& dir, SqliteLockHolder&) { sqlite(dir.file("PARAM.db"), "drop table cammer0"); },
         "The areas of camera 1 cannot be read", 618, "ROI set of camera 1 (table cammer0): the table is missing"},
        // The machine's clamp output is inverted, and PARAM.db is held by another program at start:
        // the last good copy's polarity drives the board, and its ROI sets judge the mould.
        {"PARAM.db locked, its last good copy there (clamp inverted)",
         [](TempWorkDir& dir, SqliteLockHolder& holder) {
             sqlite(dir.file("PARAM.db"), "update sysparam set value='0 0 0 0 1 0 1 0 0 0 0 0 0 0 0 0 0 0 0 0' where name='system7'");
             ASSERT_TRUE(QFile::copy(dir.file("PARAM.db"), dir.file("PARAM.db.lastgood")));
             ASSERT_TRUE(holder.take(dir.file("PARAM.db")));
         },
         "The parameter file cannot be read", 617, "settings: the settings could not be read from PARAM.db", true},
        // PARAM.db was saved again after its copy was made (the clamp inverted since), then locked:
        // the copy's polarity is the opposite of the machine's, and it is not used. The station
        // speaks English: so does its notice.
        {"PARAM.db locked, its last good copy older than the file",
         [&](TempWorkDir& dir, SqliteLockHolder& holder) {
             sqlite(dir.file("PARAM.db"), "update sysparam set value='0 0 0 0 0 0 0 0 0 0 0 0 1 0 0 0 0 0' where name='system2'");
             ASSERT_TRUE(QFile::copy(dir.file("PARAM.db"), dir.file("PARAM.db.lastgood")));
             sqlite(dir.file("PARAM.db"), "update sysparam set value='" + inverted + "' where name='system7'; PRAGMA user_version=3");
             ASSERT_TRUE(holder.take(dir.file("PARAM.db")));
         },
         "The parameter file cannot be read", 642, "IO board not driven: PARAM.db.lastgood is older than PARAM.db", false, false,
         [](TempWorkDir&) { EXPECT_EQ(languageIndex, int(kLangEnglish)); }},
        // The row of the board's polarities is gone (a partial restore): the copy, as new as the
        // file, says what this machine had there; it is taken, and the copy is left as it was.
        {"system7 missing, the copy holds it (clamp inverted)",
         [&](TempWorkDir& dir, SqliteLockHolder&) {
             sqlite(dir.file("PARAM.db"), "update sysparam set value='" + inverted + "' where name='system7'");
             ASSERT_TRUE(QFile::copy(dir.file("PARAM.db"), dir.file("PARAM.db.lastgood")));
             sqlite(dir.file("PARAM.db.lastgood"), "insert into sysparam values('copy', 'as made')");
             sqlite(dir.file("PARAM.db"), "delete from sysparam where name='system7'");
         },
         "", 0, "", true, true,
         [&](TempWorkDir& dir) {
             EXPECT_EQ(sqlite(dir.file("PARAM.db"), "select value from sysparam where name='system7'"), inverted);
             EXPECT_EQ(sqlite(dir.file("PARAM.db.lastgood"), "select value from sysparam where name='copy'"), "as made")
                 << "the copy was made again from a start that lacked a row";
         }},
        // Neither has it: the factory's row would say the opposite of an inverted machine. The file
        // is marked as not this machine's, the board is not driven, and the copy is left alone.
        {"system7 missing, the copy lacks it too",
         [](TempWorkDir& dir, SqliteLockHolder&) {
             sqlite(dir.file("PARAM.db"), "delete from sysparam where name='system7'");
             ASSERT_TRUE(QFile::copy(dir.file("PARAM.db"), dir.file("PARAM.db.lastgood")));
         },
         "The parameters are not this machine's own", 641, "lacked the rows system7", false, false,
         [](TempWorkDir& dir) {
             EXPECT_TRUE(QFile::exists(dir.file("PARAM.db.factory")));
             EXPECT_EQ(sqlite(dir.file("PARAM.db.lastgood"), "select count(*) from sysparam where name='system7'"), "0");
         }},
        // Put back from the factory default by an earlier start: not driven until the operator
        // vouched for the settings, at every start.
        {"PARAM.db marked as the factory's",
         [](TempWorkDir& dir, SqliteLockHolder&) { ASSERT_TRUE(dir.write("PARAM.db.factory", "put back\n")); },
         "The parameters are not this machine's own", 641, "settings: put back", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SqliteLockHolder holder;
        {
            TestStation b;
            b.dialogs.confirmMessages = true;
            c.spoil(b.dir, holder);
            const QByteArray paramBefore = b.dir.read("PARAM.db");
            b.buildWindow();
            const bool whole = QString(c.shown).isEmpty();
            EXPECT_EQ(b.window->startFaults.isEmpty(), whole) << b.window->startFaults.join(" | ").toStdString();
            if (!whole) {
                // On screen in the station's language (the operator confirms it; the hold stays).
                ASSERT_NE(b.window->startFaultBox, nullptr);
                EXPECT_TRUE(b.dialogs.messages.contains(b.window->startFaultBox->text()));
                EXPECT_TRUE(b.window->startFaultBox->text().contains(LanguageTable[c.row * kLanguageCount + languageIndex].arg(1)))
                    << b.window->startFaultBox->text().toStdString();
                EXPECT_TRUE(b.window->runCycle().clampHeld());
                EXPECT_TRUE(b.window->runCycle().holdReason().contains(QLatin1String(c.cause)))
                    << b.window->runCycle().holdReason().toStdString();
                EXPECT_EQ(b.shell.commands(), QStringList()) << "nothing was put back: no restart";
                if (holder.holding()) {
                    EXPECT_EQ(b.dir.read("PARAM.db"), paramBefore) << "nothing written into a store it could not read";
                }
            }
            EXPECT_NE(bool(b.window->controlPort()->outputWord() & 1u), c.clampInverted) << "blocked from start-up, in the machine's polarity";
            EXPECT_EQ(systemParams->outputInitialState[0], int(c.clampInverted));
            EXPECT_EQ(!boardDriveRefused(), c.driven);
            if (c.clampInverted) {
                EXPECT_TRUE(b.window->cammerViews[0]->roiLoadFault.isEmpty()) << "the ROI sets come from the good copy";
            }
            if (c.after) c.after(b.dir);
            // Whole stores hold the clamp only for the start-up's Mold pass; a fault holds it for
            // the run, whatever a pass or an operator's decision asks.
            EXPECT_EQ(b.window->runCycle().holdReason().contains(QLatin1String("Mold pass")), true);
            b.window->TimerUp(1);
            b.window->runCycle().setOutput(0, false);
            b.window->runCycle().applyOutputs();
            if (!whole) {
                EXPECT_NE(bool(b.window->controlPort()->outputWord() & 1u), c.clampInverted);
                EXPECT_TRUE(b.window->runCycle().holdReason().contains(QLatin1String(c.cause)));
            } else {
                EXPECT_FALSE(b.window->runCycle().holdReason().contains(QLatin1String("PARAM.db")));
            }
        }
        EXPECT_TRUE(holder.release());
    }
}

TEST(MainWindowDatabases, FlushClosesEveryConnection)
{
    TestStation b;
    b.buildWindow();
    b.window->FLushAll();
    for (const char* name : {"dbIn", "dbRecord", "dbT"})
        EXPECT_FALSE(QSqlDatabase::database(name, false).isOpen()) << name;
}

}  // namespace
