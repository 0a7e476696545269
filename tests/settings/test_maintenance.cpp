// Command sequences of the maintenance actions: the recording shell answers for the host, the
// scripted operator for the questions; files only in a temporary installation tree.
#include "settings/maintenance.h"


#include "app/languagetable.h"
#include "app/systemparams.h"
#include "inspection/stationhooks.h"
#include "tests/support/fakeshellrunner.h"
#include "tests/support/scripteddialogs.h"
#include "tests/support/tempworkdir.h"
#include "widgets/messageboxes.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <memory>

namespace {

QString text(int row) { return LanguageTable[row * kLanguageCount + languageIndex]; }

class Maintenance : public ::testing::Test {
protected:
    void SetUp() override
    {
        fillLanguageTable();
        languageIndex = kLangEnglish;
        question.reset(chooseBox = new ChooseBox(nullptr, 750, 370));
        message.reset(warnBox = new WarnBox(nullptr));
        dialogs.confirmMessages = true;
        maintenance::setWorkDir(work.path());
        qputenv("MOLDEYE_INSTALL_DIR", install.path().toUtf8());
        qputenv("MOLDEYE_ETC_DIR", QByteArray("/nonexistent-etc"));
        MaintenanceHooks& h = maintenanceHooks();
        h.applySettings = [this] { steps << "apply"; };
        h.flushAll = [this] { steps << "flush"; };
        h.stopWorkers = [this] { steps << "stop"; };
        h.quit = [this](int status) { steps << QStringLiteral("quit %1").arg(status); };
        h.pause = [](int) {};
        h.freeBytes = [this](const QString&) { return free; };
        h.mountStick = [this] { return mounts.isEmpty() ? QString() : mounts.takeFirst(); };
        h.now = [] { return QDateTime(QDate(2026, 3, 4), QTime(13, 5, 6)); };
        stationHooks().insertRecord = [this](const QString& line) { steps << "record " + line; };
    }
    void TearDown() override
    {
        resetMaintenanceHooks();
        resetStationHooks();
        maintenance::setWorkDir(".");
        chooseBox = nullptr;
        warnBox = nullptr;
        qunsetenv("MOLDEYE_INSTALL_DIR");
        qunsetenv("MOLDEYE_ETC_DIR");
    }
    QStringList shellAfterMount() const { return shell.commands(); }

    TempWorkDir work;
    QTemporaryDir install;
    FakeShellRunner shell;
    ScriptedDialogs dialogs;
    std::unique_ptr<ChooseBox> question;
    std::unique_ptr<WarnBox> message;
    QStringList steps;
    QStringList mounts{"/mnt"};
    qint64 free = qint64(1) << 40;
};

TEST_F(Maintenance, ExportCopiesThenEmptiesTheImageFolders)
{
    dialogs.queueAnswers({1});
    ASSERT_TRUE(maintenance::exportData(2, 3));
    const QString source = shellQuote(QDir(work.path()).absolutePath());
    QStringList expected{"mkdir '/mnt/2026-03-04_13.05.06'", "cp -rf " + source + " '/mnt/2026-03-04_13.05.06'/"};
    for (const char* folder : {"11", "12", "13", "21", "22", "23"}) expected << QStringLiteral("rm -rf './originalimage/cammer%1'/*").arg(QLatin1String(folder));
    expected << "sync" << "umount '/mnt'";
    EXPECT_EQ(shell.commands(), expected);
    EXPECT_EQ(dialogs.messages, QStringList{text(147)});
}

TEST_F(Maintenance, ExportKeepsTheImagesWhenTheCopyFailsOrTheStickIsFull)
{
    for (int full = 0; full < 2; ++full) {
        SCOPED_TRACE(full);
        shell.clear();
        dialogs.messages.clear();
        mounts = QStringList{"/mnt"};
        free = full ? 10 : qint64(1) << 40;
        work.write("big.bin", QByteArray(4096, 'x'));
        if (!full) shell.script("^cp ", 1);
        dialogs.queueAnswers({1});
        EXPECT_FALSE(maintenance::exportData(2, 2));
        for (const QString& command : shell.commands()) EXPECT_FALSE(command.startsWith("rm")) << command.toStdString();
        EXPECT_TRUE(shell.commands().contains("umount '/mnt'"));
        EXPECT_EQ(dialogs.messages, QStringList{maintenance::exportFailedText()});
    }
}

TEST_F(Maintenance, ExportWithoutStickAnsweredNoRunsNothing)
{
    mounts.clear();
    dialogs.queueAnswers({1, 1, 0});  // export? yes; retry? yes; retry? no
    EXPECT_FALSE(maintenance::exportData(2, 2));
    EXPECT_TRUE(shell.commands().isEmpty());
    EXPECT_EQ(dialogs.questions, (QStringList{text(324), text(320), text(320)}));
}

TEST_F(Maintenance, PowerOffLanguageExitClockAndCalibrationSequences)
{
    const struct {
        const char* name;
        std::function<bool()> action;
        std::initializer_list<int> answers;
        QStringList steps;
        QStringList commands;
    } cases[] = {
        {"power off declined", [] { return maintenance::shutDown(); }, {0}, {}, {}},
        {"restart", [] { return maintenance::shutDown(); }, {1, 1}, {"apply", "record " + text(292), "stop", "flush"}, {"reboot"}},
        {"power off", [] { return maintenance::shutDown(); }, {1, 0}, {"apply", "record " + text(292), "stop", "flush"}, {"init 0"}},
        {"same language", [] { return maintenance::changeLanguage(kLangEnglish, 4); }, {}, {}, {}},
        {"language out of range", [] { return maintenance::changeLanguage(4, 4); }, {}, {}, {}},
        {"language", [] { return maintenance::changeLanguage(kLangSimplifiedChinese, 4); }, {1},
         {"record " + LanguageTable[319 * 4 + kLangEnglish], "apply", "stop", "flush"}, {"reboot"}},
        {"exit", [] { return maintenance::exitProgram(); }, {1}, {"record " + text(295), "apply", "quit 0"}, {}},
        {"calibration", [] { return maintenance::calibrate(); }, {}, {"flush"}, {"./tsc", "reboot"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        languageIndex = kLangEnglish;
        steps.clear();
        shell.clear();
        dialogs.queueAnswers(c.answers);
        c.action();
        EXPECT_EQ(steps, c.steps);
        EXPECT_EQ(shell.commands(), c.commands);
    }
    EXPECT_EQ(languageIndex, kLangEnglish);
    EXPECT_EQ(dialogs.unscripted, 0);
}

TEST_F(Maintenance, ClockIsSetBeforeTheRestart)
{
    ModifyTimeWidget dialog(nullptr);
    dialogs.queueAnswers({1, 1});
    ASSERT_TRUE(maintenance::modifyTime(&dialog));
    const QStringList commands = shell.commands();
    ASSERT_EQ(commands.size(), 3);
    EXPECT_TRUE(commands[0].contains("date -s '")) << commands[0].toStdString();
    EXPECT_TRUE(commands[1].contains("hwclock --systohc")) << commands[1].toStdString();
    EXPECT_EQ(commands[2], "reboot");
    EXPECT_EQ(steps, (QStringList{"apply", "record " + text(401), "stop", "flush"}));
}

TEST_F(Maintenance, GroupActionsRefuseUnsafeNamesAndRestoreRecordsTheName)
{
    SystemParams params;
    systemParams = &params;
    QDir(work.path()).mkpath("paraGroup/default");
    QDir(work.path()).mkpath("cammer11");
    work.write("PARAM.db", "");
    // No name, a path and the delivered group: refused before any question.
    EXPECT_EQ(maintenance::backupGroup("", false, 1, 1), -1);
    EXPECT_EQ(maintenance::backupGroup("../x", false, 1, 1), -1);
    EXPECT_FALSE(maintenance::deleteGroup(""));
    EXPECT_FALSE(maintenance::deleteGroup("default"));
    EXPECT_TRUE(dialogs.questions.isEmpty());
    EXPECT_EQ(dialogs.messages, (QStringList{text(282), maintenance::unsafeNameText(), maintenance::unsafeNameText(), maintenance::unsafeNameText()}));
    EXPECT_TRUE(QDir(work.file("paraGroup/default")).exists());

    // A restore of a missing group neither records nor restarts.
    dialogs.queueAnswers({1});
    EXPECT_FALSE(maintenance::restoreGroup("gone", 1, 1, 1));
    EXPECT_TRUE(shell.commands().isEmpty());
    EXPECT_TRUE(steps.isEmpty());
    systemParams = nullptr;
}

TEST_F(Maintenance, FactoryRestoreAndUsbUpdateLeaveThePackageAndRestart)
{
    QDir(work.path()).mkpath("paraGroup/default");
    work.write("paraGroup/default/20clearsh.tar.gz", "factory");
    dialogs.queueAnswers({1});
    ASSERT_TRUE(maintenance::restoreFactory());
    QFile pending(QDir(install.path()).filePath("newupdate.tar.gz"));
    ASSERT_TRUE(pending.open(QIODevice::ReadOnly));
    EXPECT_EQ(pending.readAll(), "factory");
    EXPECT_EQ(shell.commands(), (QStringList{"sync", "reboot"}));

    // A file of no known kind stops nothing and asks nothing.
    shell.clear();
    work.write("stick/app.zip", "zip");
    EXPECT_FALSE(maintenance::updateFromFile(work.file("stick/app.zip")));
    EXPECT_TRUE(steps.isEmpty());
    EXPECT_EQ(dialogs.questions.size(), 1);

    // With the system files present they go to the (redirected) system folders.
    work.write("stick/app.tar.gz.part", "new program");
    QFile(QDir(install.path()).filePath("user@example.com")).open(QIODevice::WriteOnly);
    QFile(QDir(install.path()).filePath("passwd")).open(QIODevice::WriteOnly);
    dialogs.queueAnswers({1});
    ASSERT_TRUE(maintenance::updateFromFile(work.file("stick/app.tar.gz.part")));
    EXPECT_EQ(work.read("newupdate.tar.gz"), "new program");
    EXPECT_EQ(steps, (QStringList{"stop", "flush"}));
    const QString user = shellQuote(QDir(install.path()).filePath("user@example.com"));
    const QString passwd = shellQuote(QDir(install.path()).filePath("passwd"));
    EXPECT_EQ(shell.commands(), (QStringList{"cp -f " + user + " '/nonexistent-etc/systemd/system/getty.target.wants'/",
                                             "cp -f " + passwd + " '/nonexistent-etc/passwd'", "sync", "reboot"}));
}

}  // namespace
