#pragma once
// Directory listings for the screens, read with QDir (no shell, so any path is safe). Both give
// what "ls -F" and "ls -R" print in the C locale: entries not starting with '.', sorted by
// their bytes; symbolic links are listed but never followed.
#include <QString>

// The names of the subdirectories of dir, each followed by ";" ("a;b;"); "" when there are none
// or dir cannot be read.
QString listSubdirectories(const QString& dir);

// Indented JSON text mapping each directory of the tree below dir (".", "./a", "./a/b", ...) to
// its listing as "ls -R" prints it: the names, each after a newline (the last directory's
// listing also ends with one; an empty directory that is not the last has ""). A directory whose
// path or listing contains ':' is left out. "" when dir does not exist.
QString listFilesRecursive(const QString& dir);
