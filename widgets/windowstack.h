#pragma once
// The station runs full screen without a window manager. There a window that is mapped comes up
// where it was created in the stacking order, not on top: the shared message box, made before the
// main window existed, opened underneath it and (when modal) swallowed every tap unseen. Every
// top-level window of the station is therefore raised each time it is shown.
class QObject;

// Installs, once per process, the application-wide filter that raises each window as it is shown.
void installRaiseOnShow();
// The filter itself, for a test that installs it on a single window.
QObject* raiseOnShowFilter();
