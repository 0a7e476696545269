// The main window opens the three databases of its working directory, puts a lost one back from
// its factory copy (and restarts through the shell seam), and loads the live settings record.
#include "app/systemparams.h"
#include "station/mojuwizard.h"
#include "tests/support/fakeshellrunner.h"
#include "tests/support/scripteddialogs.h"
#include "tests/support/tempworkdir.h"
#include "platform/tavv.h"
#include "widgets/keypads.h"
#include "widgets/kithost.h"

#include <QGuiApplication>
#include <QScreen>

#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>

#include <gtest/gtest.h>

namespace {

struct Built {
    TempWorkDir dir{true};
    FakeShellRunner shell;
    // The simulated cameras' question about the stored serial numbers is answered No.
    ScriptedDialogs dialogs;
    MoJuWizard* window = nullptr;

    void build() { window = new MoJuWizard(nullptr); }
    ~Built()
    {
        delete window;
        mainWindow = nullptr;
        for (const char* name : {"dbIn", "dbRecord", "dbT"}) QSqlDatabase::removeDatabase(name);
    }
};

TEST(MainWindowDatabases, FreshWorkingDirectoryLoadsTheLiveRecord)
{
    Built b;
    b.build();
    EXPECT_TRUE(b.shell.commands().isEmpty()) << b.shell.commands().join(" | ").toStdString();
    ASSERT_NE(systemParams, nullptr);
    ASSERT_NE(systemParamsEdit, nullptr);
    // The factory rows are all 0; the load rules give their repaired values.
    EXPECT_EQ(systemParams->templateCount, 10);
    EXPECT_EQ(systemParams->searchOffset, 8000);
    EXPECT_EQ(systemParams->enableDefect, 1);
    EXPECT_EQ(systemParams->outputInitialState[2], 1);
    EXPECT_EQ(systemParams->applyMark, 4);
    EXPECT_EQ(systemParamsEdit->templateCount, 0) << "the editing copy keeps the defaults";
    EXPECT_EQ(passCount, 2);
    EXPECT_TRUE(b.window->paramQuery.exec("select count(*) from cammer7"));
    EXPECT_TRUE(b.window->serialQuery.exec("select value from sysparam where name='serialNB0'"));
    EXPECT_TRUE(QSqlDatabase::database("dbRecord").isOpen());
    EXPECT_EQ(b.dir.read("sysadd.txt"), QByteArray("0"));
}

TEST(MainWindowDatabases, ScreenSizeAndKeypadsAreReadyForTheKit)
{
    Built b;
    b.build();
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_EQ(gShowW, screen.width());
    EXPECT_EQ(gShowH, screen.height());
    ASSERT_NE(numberKeypad, nullptr);
    ASSERT_NE(charKeypad, nullptr);
    EXPECT_FALSE(numberKeypad->isVisible());
    EXPECT_FALSE(charKeypad->isVisible());
    EXPECT_EQ(kitHost().mainWindow, b.window);
    EXPECT_EQ(kitHost().keypadTarget, nullptr);
}

TEST(MainWindowDatabases, LostFileIsRestoredFromItsFactoryCopyAndTheStationRestarts)
{
    struct Case {
        const char* lost;
        const char* copy;
        const char* message;
    };
    const Case cases[] = {
        {"PARAM.db", "paraGroup/default/PARAM.db", "System parameter file error"},
        {"RECORD.db", "RECORDNULL.db", "Database failed to open, please restart!"},
        {"SN.db", "paraGroup/default/SN.db", "System parameter file error"},
    };
    for (const Case& c : cases) {
        Built b;
        ScriptedDialogs& operatorAtTheScreen = b.dialogs;
        operatorAtTheScreen.confirmMessages = true;
        ASSERT_TRUE(QFile::remove(c.lost));
        b.build();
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
        ASSERT_EQ(operatorAtTheScreen.messages.size(), 2) << c.lost;
        EXPECT_TRUE(operatorAtTheScreen.messages[0].contains(QLatin1String(c.message))) << c.lost;
    }
}

TEST(MainWindowDatabases, FlushClosesEveryConnection)
{
    Built b;
    b.build();
    b.window->FLushAll();
    for (const char* name : {"dbIn", "dbRecord", "dbT"})
        EXPECT_FALSE(QSqlDatabase::database(name, false).isOpen()) << name;
}

}  // namespace
