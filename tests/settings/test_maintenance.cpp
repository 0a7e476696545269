// Command sequences of the maintenance actions: the recording shell answers for the host, the
// scripted operator for the questions; files only in a temporary installation tree.
#include "settings/maintenance.h"


#include "app/languagetable.h"
#include "app/systemparams.h"
#include "inspection/stationhooks.h"
#include "tests/support/fakeshellrunner.h"
#include "tests/support/fakestationport.h"
#include "tests/support/scripteddialogs.h"
#include "tests/support/tempworkdir.h"
#include "tests/support/updatepeer.h"
#include "remote/packagewait.h"
#include "widgets/messageboxes.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <cstring>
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
        // What reaches the main window: the settings on screen applied, the stores closed.
        window.onCall = [this](const QString& call) {
            if (call == "confirmSettings") steps << "apply";
            if (call == "flushAll") steps << "flush";
        };
        h.stopWorkers = [this] { steps << "stop"; };
        h.quit = [this](int status) { steps << QStringLiteral("quit %1").arg(status); };
        h.pause = [](int) {};
        h.freeBytes = [this](const QString&) { return free; };
        h.mountStick = [this] { return mounts.isEmpty() ? QString() : mounts.takeFirst(); };
        h.now = [] { return QDateTime(QDate(2026, 3, 4), QTime(13, 5, 6)); };
        window.onRecord = [this](const QString& line) { steps << "record " + line; };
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
    FakeStationPort window;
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

// A shell that really runs mkdir, cp and rm when every absolute path they name lies in the
// temporary folder (and records everything, running nothing else): the export's commands, with
// their quoting, against real files.
class TreeShell : public FakeShellRunner {
public:
    int run(const QString& command) override
    {
        const int scripted = FakeShellRunner::run(command);
        if (!confined(command)) return scripted;
        return QProcess::execute(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command});
    }

private:
    static bool confined(const QString& command)
    {
        if (!QRegularExpression(QStringLiteral("^(mkdir|cp|rm) ")).match(command).hasMatch()) return false;
        const QString tmp = QDir::tempPath() + QLatin1Char('/');
        // Relative paths resolve against the working directory: it must be a temporary one too.
        if (!QDir::currentPath().startsWith(tmp)) return false;
        auto it = QRegularExpression(QStringLiteral("'([^']*)'")).globalMatch(command);
        while (it.hasNext()) {
            const QString path = it.next().captured(1);
            if (path.startsWith(QLatin1Char('/')) && !path.startsWith(tmp)) return false;
            if (path.contains(QStringLiteral(".."))) return false;
        }
        return true;
    }
};

TEST(MaintenanceTree, ExportCopiesRealFilesAndEmptiesTheImagesOnlyAfterACompleteCopy)
{
    fillLanguageTable();
    languageIndex = kLangEnglish;
    TempWorkDir work;
    QTemporaryDir stick;
    TreeShell shell;
    ScriptedDialogs dialogs;
    dialogs.confirmMessages = true;
    std::unique_ptr<ChooseBox> question(chooseBox = new ChooseBox(nullptr, 750, 370));
    std::unique_ptr<WarnBox> message(warnBox = new WarnBox(nullptr));
    maintenance::setWorkDir(work.path());
    QString mountPoint;
    MaintenanceHooks& h = maintenanceHooks();
    h.pause = [](int) {};
    h.mountStick = [&mountPoint] { return mountPoint; };
    h.now = [] { return QDateTime(QDate(2026, 3, 4), QTime(13, 5, 6)); };
    const QString installName = QFileInfo(work.path()).fileName();
    for (const char* folder : {"cammer11", "cammer12"}) work.write(QStringLiteral("originalimage/%1/a b.png").arg(QLatin1String(folder)), "picture");
    work.write("PARAM.db", "params");

    // A stick whose folder cannot be made: nothing is removed, failure is told.
    mountPoint = stick.filePath("missing/mnt");
    h.freeBytes = [](const QString&) { return qint64(1) << 40; };
    dialogs.queueAnswers({1});
    EXPECT_FALSE(maintenance::exportData(1, 2));
    EXPECT_EQ(work.read("originalimage/cammer11/a b.png"), "picture");
    EXPECT_EQ(dialogs.messages.last(), maintenance::exportFailedText());

    mountPoint = stick.path();
    h.freeBytes = [](const QString& path) { return QStorageInfo(path).bytesAvailable(); };
    dialogs.queueAnswers({1});
    ASSERT_TRUE(maintenance::exportData(1, 2));
    const QString copied = QStringLiteral("%1/2026-03-04_13.05.06/%2/").arg(stick.path(), installName);
    EXPECT_TRUE(QFile::exists(copied + "originalimage/cammer12/a b.png"));
    EXPECT_TRUE(QFile::exists(copied + "PARAM.db"));
    EXPECT_TRUE(QDir(work.file("originalimage/cammer11")).isEmpty());
    EXPECT_TRUE(QDir(work.file("originalimage/cammer12")).isEmpty());
    EXPECT_EQ(work.read("PARAM.db"), "params");
    EXPECT_EQ(dialogs.messages.last(), text(147));
    resetMaintenanceHooks();
    maintenance::setWorkDir(".");
    chooseBox = nullptr;
    warnBox = nullptr;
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
    work.write("paraGroup/default/20clearsh.tar.gz", updatePeerPackage("good.tar.gz"));
    dialogs.queueAnswers({1});
    ASSERT_TRUE(maintenance::restoreFactory());
    QFile pending(QDir(install.path()).filePath("newupdate.tar.gz"));
    ASSERT_TRUE(pending.open(QIODevice::ReadOnly));
    EXPECT_TRUE(pending.readAll() == updatePeerPackage("good.tar.gz"));
    EXPECT_EQ(shell.commands(), (QStringList{"sync", "reboot"}));

    // A file of no known kind stops nothing and asks nothing.
    shell.clear();
    work.write("stick/app.zip", "zip");
    EXPECT_FALSE(maintenance::updateFromFile(work.file("stick/app.zip")));
    EXPECT_TRUE(steps.isEmpty());
    EXPECT_EQ(dialogs.questions.size(), 1);

    // With the system files present they go to the (redirected) system folders.
    const QByteArray program = updatePeerPackage("good.tar.gz");
    work.write("stick/app.tar.gz.part", program);
    QFile(QDir(install.path()).filePath("user@example.com")).open(QIODevice::WriteOnly);
    QFile(QDir(install.path()).filePath("passwd")).open(QIODevice::WriteOnly);
    // What an earlier copy cut short by a kill left goes; nothing else of the folder does.
    work.write(".incoming-newupdate.tar.xz.Kx81Qa", "half a package");
    work.write(".incoming-notes.txt", "not the station's");
    dialogs.queueAnswers({1});
    ASSERT_TRUE(maintenance::updateFromFile(work.file("stick/app.tar.gz.part")));
    EXPECT_TRUE(work.read("newupdate.tar.gz") == program);
    EXPECT_FALSE(QFile::exists(work.file(".incoming-newupdate.tar.xz.Kx81Qa")));
    EXPECT_TRUE(QFile::exists(work.file(".incoming-notes.txt")));
    QFile::remove(work.file(".incoming-notes.txt"));
    EXPECT_EQ(steps, (QStringList{"stop", "flush"}));
    const QString user = shellQuote(QDir(install.path()).filePath("user@example.com"));
    const QString passwd = shellQuote(QDir(install.path()).filePath("passwd"));
    EXPECT_EQ(shell.commands(), (QStringList{"cp -f " + user + " '/nonexistent-etc/systemd/system/getty.target.wants'/",
                                             "cp -f " + passwd + " '/nonexistent-etc/passwd'", "sync", "reboot"}));
}

// Packages on a USB stick, and the factory package, pass the same check as downloaded ones,
// behind the wait dialog: a bad one stops nothing, restarts nothing and leaves the earlier pending
// package as it was, and the operator is told why (or that the check was cancelled).
TEST_F(Maintenance, UsbUpdateTakesOnlyAWholeSafePackage)
{
    const struct {
        const char* file;  // on the stick; "factory" for the factory package of the default group
        const char* kind;
        bool taken;
        bool cancel = false;        // the operator cancels the check as soon as it is offered
        qint64 maxBytes = 0;        // MOLDEYE_UPDATE_MAX_BYTES, 0: the station's own
    } cases[] = {
        {"app.tar.gz", "good.tar.gz", true},
        {"app.tar.xz", "good.tar.xz", true},
        {"app.tar.gz", "half.tar.gz", false},
        {"app.tar.gz", "flipped.tar.gz", false},
        {"app.tar.gz", "dotdot.tar.gz", false},
        {"app.tar.gz", "absolute.tar.gz", false},
        {"app.tar.gz", "symlink.tar.gz", false},
        {"app.tar.xz", "good.tar.gz", false},
        {"app.rar", "good.tar.gz", false},
        {"app.tar.gz", "pax-after-long.tar.gz", false},
        // A member typed as a file but named "…/": tar unpacks the link its data hides.
        {"app.tar.gz", "slash-plain-0-link.tar.gz", false},
        {"app.tar.gz", "slash-plain-nul-link.tar.gz", false},
        {"app.tar.gz", "slash-long-0-link.tar.gz", false},
        {"app.tar.gz", "slash-long-nul-link.tar.gz", false},
        {"app.tar.gz", "slash-pax-0-link.tar.gz", false},
        {"app.tar.gz", "slash-pax-nul-link.tar.gz", false},
        {"factory", "slash-plain-0-link.tar.gz", false},
        {"app.tar.gz", "long-after-pax.tar.gz", false},
        {"app.tar.gz", "pax-sparse-name.tar.gz", false},
        {"app.tar.gz", "bomb6g.tar.gz", false, false, 8 << 20},
        {"app.tar.gz", "bomb6g.tar.gz", false, true},
        {"factory", "good.tar.gz", true},
        {"factory", "pax-after-long.tar.gz", false},
        {"factory", "symlink.tar.gz", false},
        {"factory", "bomb6g.tar.gz", false, true},
        {"factory", nullptr, false},  // no factory package at all
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.kind ? c.kind : "nothing") + " as " + c.file);
        const bool factory = std::strcmp(c.file, "factory") == 0;
        shell.clear();
        steps.clear();
        dialogs.messages.clear();
        dialogs.questions.clear();
        if (c.maxBytes) qputenv("MOLDEYE_UPDATE_MAX_BYTES", QByteArray::number(c.maxBytes));
        const QString installed = QDir(install.path()).filePath("newupdate.tar.gz");
        for (const char* p : {"newupdate.tar.gz", "newupdate.tar.xz", "newupdate.rar"}) QFile::remove(work.file(p));
        QFile::remove(installed);
        QFile::remove(work.file("paraGroup/default/20clearsh.tar.gz"));
        QFile::remove(work.file("PARAM.db.factory"));
        const QString pending = factory ? installed : work.file(QStringLiteral("newupdate") + QString::fromLatin1(c.file).mid(3));
        QFile earlier(pending);
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        earlier.write("earlier package");
        earlier.close();
        const QByteArray bytes = c.kind ? updatePeerPackage(c.kind) : QByteArray();
        QDir(work.path()).mkpath("paraGroup/default");
        if (c.kind) work.write(factory ? QStringLiteral("paraGroup/default/20clearsh.tar.gz") : QStringLiteral("stick/") + c.file, bytes);
        dialogs.queueAnswers({1});
        PackageWaitHand hand(c.cancel);
        const bool taken = factory ? maintenance::restoreFactory() : maintenance::updateFromFile(work.file(QStringLiteral("stick/") + c.file));
        qunsetenv("MOLDEYE_UPDATE_MAX_BYTES");
        EXPECT_EQ(taken, c.taken);
        // The factory's settings that come back are not this machine's; a refused package leaves
        // the settings as they were, unmarked.
        EXPECT_EQ(QFile::exists(work.file("PARAM.db.factory")), factory && c.taken);
        if (c.cancel) {
            EXPECT_TRUE(hand.shown) << "checked without the wait dialog";
        }
        QFile left(pending);
        ASSERT_TRUE(left.open(QIODevice::ReadOnly));
        if (c.taken) {
            EXPECT_TRUE(left.readAll() == bytes);
            EXPECT_EQ(shell.commands(), (QStringList{"sync", "reboot"}));
        } else {
            EXPECT_EQ(left.readAll(), QByteArray("earlier package"));
            EXPECT_TRUE(steps.isEmpty());
            EXPECT_TRUE(shell.commands().isEmpty());
            // A .rar cannot be checked: the operator hears so before anything is asked.
            const bool rar = QString::fromLatin1(c.file).endsWith(QLatin1String(".rar"));
            const QString told = rar        ? updatepackage::uncheckableKindText()
                                 : c.cancel ? maintenance::packageCancelledText()
                                            : maintenance::packageRefusedText();
            EXPECT_EQ(dialogs.messages, QStringList{told});
            EXPECT_EQ(dialogs.questions.size(), rar ? 0 : 1);
        }
        for (const QString& dir : {work.path(), install.path()}) {
            const QStringList stray = QDir(dir).entryList({QStringLiteral(".incoming-*")}, QDir::Files | QDir::Hidden);
            EXPECT_TRUE(stray.isEmpty()) << stray.join(' ').toStdString();
        }
    }
}

// A stick can hold anything; a package one byte past the bound is refused while it is copied,
// so an endless or huge file never fills the disk the station records on.
TEST_F(Maintenance, UsbUpdateRefusesAPackagePastTheSizeBound)
{
    // Random content, so the package is refused for its own size and not for what it unpacks to.
    const QByteArray bytes = updatePeerPackage("random1m.tar.gz");
    work.write("newupdate.tar.gz", "earlier package");
    work.write("stick/app.tar.gz", bytes);
    for (const qint64 bound : {qint64(bytes.size()) - 1, qint64(bytes.size())}) {
        SCOPED_TRACE(bound);
        shell.clear();
        dialogs.messages.clear();
        qputenv("MOLDEYE_UPDATE_MAX_BYTES", QByteArray::number(bound));
        dialogs.queueAnswers({1});
        const bool taken = maintenance::updateFromFile(work.file("stick/app.tar.gz"));
        qunsetenv("MOLDEYE_UPDATE_MAX_BYTES");
        EXPECT_EQ(taken, bound >= bytes.size());
        EXPECT_TRUE(work.read("newupdate.tar.gz") == (taken ? bytes : QByteArray("earlier package")));
        const QStringList stray = QDir(work.path()).entryList({QStringLiteral(".incoming-*")}, QDir::Files | QDir::Hidden);
        EXPECT_TRUE(stray.isEmpty()) << stray.join(' ').toStdString();
    }
}

// The version button after each way the version library can end: an update server that takes
// the connection and never answers, and a server that answers with a listing page while the
// operator leaves the dialog without or with acceptance.
TEST_F(Maintenance, VersionButtonIsEnabledAgainHoweverTheDialogEnds)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    bool answer = false;
    QList<QTcpSocket*> held;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* socket = server.nextPendingConnection()) {
            held << socket;
            if (!answer) continue;
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                socket->readAll();
                const QByteArray page = "<html><head><title>Index of /monitor/</title></head><body><h1>Index of /monitor/</h1>"
                                        "<pre><a href=\"../\">../</a>\r\n</pre></body></html>";
                socket->write("HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: " + QByteArray::number(page.size()) +
                              "\r\n\r\n" + page);
                socket->disconnectFromHost();
            });
        }
    });
    qputenv("MOLDEYE_UPDATE_ROOT", QStringLiteral("http://127.0.0.1:%1/monitor/").arg(server.serverPort()).toUtf8());
    QWidget main;
    QPushButton button;
    const struct {
        const char* name;
        bool answers;
        int ending;  // how the operator leaves the dialog: QDialog::Rejected or Accepted
        QStringList messages;
    } cases[] = {
        {"server silent", false, -1, {QStringLiteral("网络异常无法访问")}},
        {"left without acceptance", true, QDialog::Rejected, {}},
        {"accepted", true, QDialog::Accepted, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        answer = c.answers;
        dialogs.messages.clear();
        int ended = 0;
        QTimer operatorHand;
        QObject::connect(&operatorHand, &QTimer::timeout, [&] {
            for (QDialog* d : main.findChildren<QDialog*>())
                // Only a dialog that runs (drawn inside the main window, not a window of its own).
                if (d->testAttribute(Qt::WA_ShowModal) && !d->isHidden()) {
                    ++ended;
                    d->done(c.ending);
                }
        });
        operatorHand.start(20);
        maintenance::openVersionPage(&button, &main);
        operatorHand.stop();
        EXPECT_TRUE(button.isEnabled());
        EXPECT_EQ(dialogs.messages, c.messages);
        EXPECT_EQ(ended, c.answers ? 1 : 0);
        EXPECT_TRUE(main.findChildren<QDialog*>().isEmpty());
    }
    qDeleteAll(held);
    qunsetenv("MOLDEYE_UPDATE_ROOT");
}

}  // namespace
