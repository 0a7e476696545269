/*
 * Carries out the operator's maintenance actions as straight sequences: a question, the work and,
 * for many of them, a restart. An action that asks returns false or -1 when its first question is
 * refused, before the station is changed. Steps that depend on the machine go through one
 * replaceable set of hooks, the main window is reached through stationPort(), and shell commands
 * go through run(). Where an action both stops the workers and flushes the stores, the workers
 * stop first and the reboot command comes last. The parameter groups and sysadd.txt are found from
 * one shared working directory.
 */
#include "settings/maintenance.h"
#include "app/stationport.h"

#include "app/languagetable.h"
#include "app/paramorigin.h"
#include "app/systemparams.h"
#include "app/systemutils.h"
#include "inspection/stationhooks.h"
#include "platform/overrides.h"
#include "platform/shellrunner.h"
#include "platform/tavv.h"
#include "remote/packagecheck.h"
#include "remote/packagewait.h"
#include "remote/updatepackage.h"
#include "remote/versiondownloaddialog.h"
#include "settings/paragroups.h"
#include "widgets/edit.h"
#include "widgets/messageboxes.h"

#include <QAbstractButton>
#include <QDir>
#include <QPointer>
#include <QDirIterator>
#include <QFileDialog>
#include <QFileInfo>
#include <QStorageInfo>
#include <QThread>
#include <QtDebug>

namespace {
// Each hook is a thin call into the real machine, so an action never needs to know whether a test
// has replaced it.
MaintenanceHooks defaults()
{
    MaintenanceHooks h;
    h.stopWorkers = [] { stopWorkers(); };
    h.quit = [](int status) { quitProgram(status); };
    h.freeBytes = [](const QString& path) { return QStorageInfo(path).bytesAvailable(); };
    h.pause = [](int ms) { QThread::msleep(ulong(ms)); };
    h.now = [] { return QDateTime::currentDateTime(); };
    h.mountStick = [] { return mountUsbStickByType(); };
    h.chooseUpdateFile = [](QWidget* parent) {
        QFileDialog dialog(parent, QStringLiteral("选择投影数据文件目录"));
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setViewMode(QFileDialog::List);
        // The dialog follows the screen: at a gShowW of 800 it is 750 wide with a 20 pixel font,
        // and any wider screen gets 30 pixels.
        dialog.resize(gShowW - 50, gShowH - 100);
        dialog.setNameFilter(QStringLiteral("*.[r,t]ar*"));
        dialog.setDirectory(QStringLiteral("/mnt"));
        QFont font(QStringLiteral("wqy-microhei"));
        font.setPixelSize(gShowW <= 800 ? 20 : 30);
        dialog.setFont(font);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
        const QString path = dialog.selectedFiles().first();
        // The same limit of two characters stands at the top of updateFromFile, so an empty result
        // from here is turned down there as well.
        return path.size() <= 2 ? QString() : path;
    };
    return h;
}

// The table is flat, with the languages of one row side by side. If there were 3 languages, row
// 147 in language 1 would be entry 147 * 3 + 1 = 442. The index is read at each call, so a text
// follows a change of languageIndex at once.
QString text(int row) { return LanguageTable[row * kLanguageCount + languageIndex]; }

// Only a result of 1 (YES) is consent; without the box nobody can consent.
bool ask(const QString& question)
{
    if (!chooseBox) return false;
    chooseBox->setText(question);
    return chooseBox->exec() == 1;
}

// Without the box the message goes to the log and the action carries on, whereas ask() without its
// box counts as a refusal.
void tell(const QString& message)
{
    if (!warnBox) {
        qWarning().noquote() << "maintenance:" << message;
        return;
    }
    warnBox->setText(message);
    warnBox->exec();
}

int run(const QString& command) { return ShellRunner::instance().run(command); }

void record(const QString& line)
{
    stationPort().insertRecord(line);
}

// The restart that ends most actions: the stores are closed first.
void flushAndReboot()
{
    stationPort().flushAll();
    run(QStringLiteral("reboot"));
}

// Adds up file sizes through all subfolders, hidden files included. Linked folders are not
// entered, because the iterator is not told to follow links. A folder that does not exist gives 0.
qint64 treeBytes(const QString& dir)
{
    qint64 total = 0;
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        total += it.fileInfo().size();
    }
    return total;
}

QString inWorkDir(const QString& relative) { return QDir(maintenance::workDir()).filePath(relative); }

// Copies and checks the package behind the wait dialog; a refusal or a cancel is told and leaves
// every earlier pending package as it was.
bool placePackage(const QString& from, const QString& to)
{
    // The copy receives the cancel flag by pointer, so it can notice a cancel while it is still
    // running. The outcome has three cases: done, cancelled, and everything else, which is told as
    // a refusal.
    const updatepackage::Waited placed = updatepackage::runWhileWaiting(
        [&](const std::atomic<bool>& cancel) { return updatepackage::placeCheckedCopy(from, to, &cancel); });
    if (placed == updatepackage::Waited::Done) return true;
    tell(placed == updatepackage::Waited::Cancelled ? maintenance::packageCancelledText() : maintenance::packageRefusedText());
    return false;
}

// The current directory belongs to the whole process, so it is switched only around the write and
// then put back; otherwise relative paths elsewhere, such as ./tsc and ./originalimage, would
// resolve from the wrong place. Without systemParams nothing is changed or written.
void setActiveGroup(int index)
{
    if (!systemParams) return;
    systemParams->parameterGroup = index;
    const QString previous = QDir::currentPath();
    // sysadd.txt lives in the working directory of the groups.
    QDir::setCurrent(maintenance::workDir());
    systemParams->writeSysAdd();
    QDir::setCurrent(previous);
}

QString& workDirValue()
{
    static QString dir = QStringLiteral(".");
    return dir;
}
}  // namespace

// The hooks live in one static object that is created on first use. A reset assigns into that same
// object, so a reference taken earlier stays valid and sees the new functions.
MaintenanceHooks& maintenanceHooks()
{
    static MaintenanceHooks hooks = defaults();
    return hooks;
}

void resetMaintenanceHooks() { maintenanceHooks() = defaults(); }

namespace maintenance {

QString workDir() { return workDirValue(); }
void setWorkDir(const QString& dir) { workDirValue() = dir; }

QString exportFailedText() { return text(629); }

QString unsafeNameText() { return text(630); }

QString groupFailedText() { return text(631); }

QString packageRefusedText() { return text(626); }

QString packageCancelledText() { return text(628); }

// The mount is tried before anything is asked, and the question appears only after a failure. Each
// yes leads to one more try.
bool mountStickAsking()
{
    while (maintenanceHooks().mountStick().isEmpty()) {
        if (!ask(text(320))) return false;
    }
    return true;
}

// Once the stick is mounted, every outcome runs through the same ending of sync, umount and
// message, so the stick is released after a failed copy too. Only the two refusals at the start
// return early.
bool exportData(int cameras, int passes)
{
    MaintenanceHooks& hooks = maintenanceHooks();
    if (!ask(text(324))) return false;
    QString mountPoint;
    while ((mountPoint = hooks.mountStick()).isEmpty()) {
        if (!ask(text(320))) return false;
    }
    // The absolute path gives cp a real folder name to create under the target. With a plain "."
    // it would pour the contents straight into the stamped folder.
    const QString source = QDir(workDir()).absolutePath();
    // The stamp separates the time with dots, since a colon is not allowed in names on a FAT
    // stick.
    const QString target = QStringLiteral("%1/%2").arg(mountPoint, hooks.now().toString(QStringLiteral("yyyy-MM-dd_hh.mm.ss")));

    // The images are removed from the station only once the whole copy is known to be on the stick.
    bool copied = hooks.freeBytes(mountPoint) > treeBytes(source);
    if (!copied) qWarning() << "export: not enough room on the stick for" << source;
    // Each step runs only if the ones before it succeeded: too little room means no mkdir, and a
    // failed mkdir means no cp.
    copied = copied && run(QStringLiteral("mkdir %1").arg(shellQuote(target))) == 0;
    copied = copied && run(QStringLiteral("cp -rf %1 %2/").arg(shellQuote(source), shellQuote(target))) == 0;
    hooks.pause(100);
    if (copied) {
        for (int c = 1; c <= cameras; ++c) {
            for (int p = 1; p <= passes; ++p) {
                // Camera and pass are counted from 1 and written next to each other: 2 cameras
                // with 3 passes give cammer11 to cammer13 and cammer21 to cammer23.
                const QString folder = QStringLiteral("%1/cammer%2%3").arg(QStringLiteral("./originalimage")).arg(c).arg(p);
                // The star stays outside the quotes so that the shell expands it. The folder
                // itself remains, only its contents go.
                run(QStringLiteral("rm -rf %1/*").arg(shellQuote(folder)));
                hooks.pause(100);
            }
        }
    } else {
        qWarning() << "export: copy to" << target << "failed; the original images are kept";
    }
    hooks.pause(300);
    // Written out before the umount, so that the copy is on the stick when the operator is told to
    // go on.
    run(QStringLiteral("sync"));
    run(QStringLiteral("umount %1").arg(shellQuote(mountPoint)));
    tell(copied ? text(147) : exportFailedText());
    return copied;
}

bool shutDown()
{
    MaintenanceHooks& hooks = maintenanceHooks();
    if (!ask(text(291))) return false;
    stationPort().confirmSettings();
    record(text(292));
    hooks.stopWorkers();
    stationPort().flushAll();
    // The second question only chooses between restart and power off. Any answer but yes powers
    // the station off, so there is no way back from here.
    run(ask(text(293)) ? QStringLiteral("reboot") : QStringLiteral("init 0"));
    return true;
}

bool changeLanguage(int index, int choices)
{
    // Choosing the language already in use, or an index outside 0 to choices - 1, ends here
    // without a question.
    if (index == languageIndex || index < 0 || index >= choices) return false;
    if (!ask(text(318))) return false;
    MaintenanceHooks& hooks = maintenanceHooks();
    // The line is looked up before languageIndex changes, so it is recorded in the old language.
    record(text(319));
    languageIndex = index;
    stationPort().confirmSettings();
    hooks.stopWorkers();
    flushAndReboot();
    return true;
}

bool exitProgram()
{
    MaintenanceHooks& hooks = maintenanceHooks();
    if (!ask(text(294))) return false;
    record(text(295));
    stationPort().confirmSettings();
    tell(text(296));
    hooks.quit(0);
    return true;
}

bool clearRecord()
{
    StationPort& station = stationPort();
    // The login is checked on both sides of the question, and a false from either check leaves the
    // record untouched.
    if (!station.checkAdminLogin()) return false;
    if (!ask(text(297))) return false;
    if (!station.checkAdminLogin()) return false;
    station.clearRecord();
    // Added after the clearing, otherwise this entry would be wiped together with the rest.
    record(text(298));
    return true;
}

bool modifyTime(ModifyTimeWidget* dialog)
{
    if (!dialog) return false;
    dialog->dateTimeEditor()->setCurrent();
    // The clock is touched only after two consents, the dialog's own accept and the question that
    // follows.
    if (dialog->exec() != 1) return false;
    if (!ask(text(402))) return false;
    MaintenanceHooks& hooks = maintenanceHooks();
    dialog->dateTimeEditor()->applyTime();
    stationPort().confirmSettings();
    record(text(401));
    hooks.stopWorkers();
    stationPort().flushAll();
    hooks.pause(1000);
    run(QStringLiteral("reboot"));
    return true;
}

// Asks nothing and restarts whatever the calibration returned, so a caller that wants a consent
// must get it first.
bool calibrate()
{
    run(QStringLiteral("./tsc"));
    maintenanceHooks().pause(500);
    flushAndReboot();
    return true;
}

int backupGroup(const QString& name, bool existing, int cameras, int passes)
{
    if (name.isEmpty()) {
        tell(text(282));
        return -1;
    }
    // "default" is reserved: restoreFactory takes its package from paraGroup/default, so a backup
    // must not write there. deleteGroup refuses the name for the same reason.
    if (!paragroups::isSafeName(name) || name == QLatin1String("default")) {
        tell(unsafeNameText());
        return -1;
    }
    if (!ask(text(283))) return -1;
    stationPort().confirmSettings();
    // Asked only when the name is already in the combo. A no returns -1 with the saved groups
    // untouched, although the settings have been confirmed by then.
    if (existing && !ask(text(284))) return -1;
    if (paragroups::backup(workDir(), name, cameras, passes) != paragroups::kOk) {
        tell(groupFailedText());
        return -1;
    }
    // The saved group becomes the active one.
    const int position = paragroups::list(workDir()).indexOf(name);
    setActiveGroup(position);
    return position;
}

bool restoreGroup(const QString& name, int index, int cameras, int passes)
{
    if (!ask(text(285))) return false;
    const int result = paragroups::restore(workDir(), name, cameras, passes);
    if (result != paragroups::kOk) {
        tell(result == paragroups::kUnsafeName ? unsafeNameText() : groupFailedText());
        return false;
    }
    // Reached only after a successful restore, so a failed one keeps the former group active and
    // does not restart.
    setActiveGroup(index);
    record(text(286).arg(name));
    flushAndReboot();
    return true;
}

bool deleteGroup(const QString& name)
{
    if (!paragroups::isSafeName(name) || name == QLatin1String("default")) {
        tell(unsafeNameText());
        return false;
    }
    if (!ask(text(287))) return false;
    if (paragroups::remove(workDir(), name) != paragroups::kOk) {
        tell(groupFailedText());
        return false;
    }
    return true;
}

bool restoreFactory()
{
    if (!ask(text(551) + QLatin1Char('?'))) return false;
    // The last good copy holds this machine's settings as they are now; the factory's that come
    // back with the package are not this machine's until the operator vouched for them.
    const QString param = inWorkDir(QStringLiteral("PARAM.db"));
    // Remembers whether the mark was there before this call. If the package is then refused, only
    // a mark set here is taken back, and an older one stays.
    const bool wasMarked = !notThisMachines(param).isEmpty();
    keepSystemParamsCopy();
    if (!markNotThisMachines(param, QStringLiteral("the factory settings were restored"))) {
        tell(groupFailedText());
        return false;
    }
    // The start-up unpacks it as root like any update: it passes the same check.
    const QString package = inWorkDir(QStringLiteral("paraGroup/default/20clearsh.tar.gz"));
    if (!placePackage(package, QDir(overrides::installDir()).filePath(QStringLiteral("newupdate.tar.gz")))) {
        if (!wasMarked) unmarkNotThisMachines(param);
        return false;
    }
    run(QStringLiteral("sync"));
    run(QStringLiteral("reboot"));
    return true;
}

bool updateFromFile(const QString& path)
{
    if (path.size() <= 2) return false;
    // The package's kind is known before anything stops: a wrong file leaves the station as it was.
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // Only the last part of the path decides the pending name: /mnt/usb/a.tar is judged by a.tar.
    // A path made of slashes alone has no parts and ends as an empty name.
    const QString pending = parts.isEmpty() ? QString() : paragroups::pendingUpdateName(parts.last());
    if (pending.isEmpty()) return false;
    // A .rar cannot be checked, so it is never taken: said before anything is asked or stopped.
    if (updatepackage::packageKind(pending) == updatepackage::PackageKind::Unknown) {
        qInfo().noquote() << "package refused:" << path << "a package of this kind cannot be checked";
        tell(updatepackage::uncheckableKindText());
        return false;
    }
    if (!ask(text(323))) return false;
    MaintenanceHooks& hooks = maintenanceHooks();
    // The start-up unpacks the pending package as root: only a whole package of plain files
    // inside the installation gets there; anything else leaves the earlier one as it was.
    if (!placePackage(path, inWorkDir(pending))) return false;
    // The package may bring a PARAM.db of its own: the copy is made of the settings as they are.
    keepSystemParamsCopy();
    // The workers keep running until the package is in place, so a refusal or a cancel above
    // leaves the station working.
    hooks.stopWorkers();
    hooks.pause(300);
    stationPort().flushAll();
    const QDir install(overrides::installDir());
    const QString user = install.filePath(QStringLiteral("user@example.com"));
    const QString passwd = install.filePath(QStringLiteral("passwd"));
    // Both files must be present; if either is missing, neither is copied.
    if (QFileInfo::exists(user) && QFileInfo::exists(passwd)) {
        const QDir etc(overrides::value("MOLDEYE_ETC_DIR", QStringLiteral("/etc")));
        run(QStringLiteral("cp -f %1 %2/").arg(shellQuote(user), shellQuote(etc.filePath(QStringLiteral("systemd/system/getty.target.wants")))));
        run(QStringLiteral("cp -f %1 %2").arg(shellQuote(passwd), shellQuote(etc.filePath(QStringLiteral("passwd")))));
    }
    run(QStringLiteral("sync"));
    run(QStringLiteral("reboot"));
    return true;
}

void openVersionPage(QAbstractButton* button, QWidget* mainWindow)
{
    if (button) button->setEnabled(false);
    // The dialog runs its own event loop, in which the button or the main window may be destroyed.
    // The guarded pointers turn null in that case, so the delete does nothing and the button is
    // not touched.
    QPointer<QAbstractButton> guard(button);
    QPointer<VersionDownloadDialog> dialog(new VersionDownloadDialog(mainWindow));
    if (!dialog->reachable) {
        tell(QStringLiteral("网络异常无法访问"));
    } else {
        dialog->exec();
    }
    delete dialog.data();
    if (guard) guard->setEnabled(true);
}

}  // namespace maintenance
