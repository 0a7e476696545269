#pragma once
// The disk side of a program update download: a backup of the installation next to it, the
// package stored as "newupdate<suffix>" for the next start, and the clean-up of earlier backups
// and packages. Each step that can lose something runs only after the one it relies on worked.
#include <QByteArray>
#include <QString>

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

// Stores `bytes` as the file `path`, all of them or nothing: the bytes go to a temporary file that
// replaces `path` only when every byte was written and flushed. 0 stored; -1 the file could not be
// opened; -2 the write, flush or close failed (nothing left behind).
int storeWhole(const QString& path, const QByteArray& bytes);

// The package file name for a version archive name: "newupdate" and the name from one character
// before the first "gz", "tar" or "rar" on (".tar.gz" for V17.0.4.12.tar.gz); empty when the name
// has none of them.
QString packageName(const QString& versionName);

} // namespace updatepackage
