#pragma once
// A package check (or a copy with its check) run where it cannot freeze the screen: on the wait
// dialog's worker thread, while the window's thread keeps painting and its timers run, with a
// button that asks the check to stop. A compressed bomb takes tens of seconds to be refused;
// the screen must not stand still meanwhile, and the operator must be able to give up.
#include <QString>

#include <atomic>
#include <functional>

namespace updatepackage {

enum class Waited {
    Done,       // the job returned true
    Failed,     // the job returned false on its own
    Cancelled,  // the operator pressed cancel (the job then ended early)
};

// Runs `job` on a worker thread behind the wait dialog, captioned "checking the update package"
// in the interface language with the table's cancel button, which sets the flag handed to `job`.
// The dialog is a window of its own over whatever is on the screen (the kit's frameless dialogs
// given a parent are drawn inside it). Returns when `job` has returned.
Waited runWhileWaiting(const std::function<bool(const std::atomic<bool>& cancel)>& job);

// What the operator is told of a package of a kind the station cannot check (a ".rar": it is
// never taken), in the interface language.
QString uncheckableKindText();

}  // namespace updatepackage
