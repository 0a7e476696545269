#pragma once
// The disk side of a program update download: a backup of the installation next to it, the
// package stored as "newupdate<suffix>" for the next start, and the clean-up of earlier backups
// and packages. Each step that can lose something runs only after the one it relies on worked.
#include <QByteArray>
#include <QString>

#include <atomic>

namespace updatepackage {

// The installation directory (/root/bin-AOI unless overridden).
QString installDir();

// Packs the installation into "<parent>/<name>-<yyyy-MM-dd-hh:mm:ss>.tar.gz" through the shell.
// True when tar succeeded (or only saw a file change while reading it) and the archive is there;
// `archive` gets its path. Without an installation directory there is nothing to back up: true,
// `archive` empty.
bool backupInstallation(QString* archive);

// Removes the backups "<name>-….tar.gz" in the parent directory, except `keep`.
void removeOldBackups(const QString& keep);

// Removes every "newupdate.…" in the installation directory, except `keep`.
void removeOldPackages(const QString& keep);

// Removes what packages on their way left in `dir` when the station was killed or lost power
// before they were checked and placed: only files of the station's own partial names
// (".incoming-newupdate.…"), nothing else. Run at the start of every package's way in and at
// start-up, so a killed download never stays on the disk that holds the stores.
void removePartialPackages(const QString& dir);

// Largest package the station takes in (MOLDEYE_UPDATE_MAX_BYTES overrides it): a server that
// sends without end must not fill the disk or the memory.
qint64 maxPackageBytes();

// A package on its way to becoming the pending `target` ("…/newupdate.tar.gz"): its bytes go to a
// hidden temporary file beside the target, which is checked as a whole package (packagecheck.h)
// and only then renamed over the target. Whatever does not get that far is removed again, so an
// earlier pending package stays as it was; what a kill leaves there is removed by the next
// package's open() and at start-up (removePartialPackages), and the backup of the installation
// leaves it out.
class PendingPackage {
public:
    explicit PendingPackage(const QString& target);
    ~PendingPackage();
    PendingPackage(const PendingPackage&) = delete;
    PendingPackage& operator=(const PendingPackage&) = delete;

    // Removes earlier partial packages beside the target, then makes the temporary file; false
    // when it cannot be made.
    bool open();
    bool write(const char* data, qint64 n); // false: short write (full disk and the like)
    qint64 size() const { return size_; }
    // Flushed to disk, then the whole package checked; `cancel` (when given) ends it early.
    bool check(QString* why, const std::atomic<bool>* cancel = nullptr);
    bool place();                           // renamed over the target

private:
    QString target_;
    QString temp_;
    int fd_ = -1;
    qint64 size_ = 0;
    bool placed_ = false;
};

// Copies the package `from` as the pending package `to` through the same check; false (and
// nothing of `to` replaced) when it cannot be read, copied or is no whole, safe package, or when
// `cancel` was set before it was placed. Slow for a large or hostile package: run it behind the
// wait dialog (packagewait.h), not on the window's thread.
bool placeCheckedCopy(const QString& from, const QString& to, const std::atomic<bool>* cancel = nullptr);

// The package file name for a version archive name: "newupdate" and the name from one character
// before the first "gz", "tar" or "rar" on (".tar.gz" for V17.0.4.12.tar.gz); empty when the name
// has none of them.
QString packageName(const QString& versionName);

} // namespace updatepackage
