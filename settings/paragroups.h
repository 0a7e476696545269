#pragma once
// Parameter groups: named copies of PARAM.db and of the area folders cammer<c><p>, kept under
// "paraGroup/<name>" of the working directory, plus the two ways of leaving a pending update
// package for the next start (factory restore, program update from a USB stick).
//
// Everything here works with file APIs on a base directory (the working directory in the station,
// a temporary tree in tests): a name never reaches a shell, and every step checks first and
// touches the live files only once the copies it needs are complete.
#include <QString>
#include <QStringList>

namespace paragroups {

enum Result {
    kOk = 0,
    kUnsafeName,   // empty, "default" (where refused), path separators, blanks or shell characters
    kNoSuchGroup,  // the group folder or its PARAM.db is missing
    kCopyFailed,   // a copy could not be completed; the live files and the group are as before
    kRemoveFailed,
};

// The folder of the groups inside `base`.
QString groupRoot(const QString& base);
// A name usable as a group folder: not empty, not "." or "..", no "/" or "\", no blank or control
// character, none of the characters the shell treats specially. "default" is a valid name, but
// refused by backup and delete (the delivered group is never overwritten or removed).
bool isSafeName(const QString& name);

// The folder of group `name` inside `base`: empty unless the name is safe and the folder is a
// direct child of the group folder. Every removal and copy of a group goes through it.
QString groupPath(const QString& base, const QString& name);

// The group folders in name order (hidden working folders excluded).
QStringList list(const QString& base);

// Saves PARAM.db and the existing folders cammer<c><p> (c = 1..cameras, p = 1..passes) of `base`
// as group `name`. An existing group of that name is replaced only once the new copy is complete.
int backup(const QString& base, const QString& name, int cameras, int passes);

// Puts group `name` in place of the live PARAM.db and folders cammer<c><p>. Checks the group (its
// folder and an undamaged PARAM.db) and copies everything beside the live files first; only then
// are the live folders replaced. A missing group is never created. The last good copy of PARAM.db
// becomes the group's too; the delivered group "default" leaves PARAM.db marked as not this
// machine's settings, any other group takes that mark away (app/paramorigin.h).
int restore(const QString& base, const QString& name, int cameras, int passes);

// Removes group `name` ("default" refused).
int remove(const QString& base, const QString& name);

// The pending package name for a chosen update file: "newupdate.tar.gz", "newupdate.tar.xz" or
// "newupdate.rar" by containment anywhere in the file name (".tar.gz" first); empty when none.
QString pendingUpdateName(const QString& fileName);

// Copies `from` to `to` so that `to` is either the old file or the complete new one.
bool copyFileAtomically(const QString& from, const QString& to);
// Copies a folder tree; false on the first failure.
bool copyFolder(const QString& from, const QString& to);

}  // namespace paragroups
