#pragma once
// One station per working directory. Two stations in one folder would both drive the IO board and
// write the same stores and log, so start-up takes an exclusive lock on "moldeye.lock" in the
// working directory before anything else there is touched, and holds it until the process ends.
#include <QString>

// The name of the lock file, relative to the working directory.
extern const char* const kStationLockFile;

// True when this process now holds the lock (taking it again is harmless). Otherwise logs
// "another station is running in <dir>" (or why the lock file cannot be opened) and returns false.
bool lockWorkingDirectory();
