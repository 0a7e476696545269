#pragma once
// Points the hooks that lower folders declare for the main window (app/mainwindowhooks.h) at the
// global main window. The hooks look `mainWindow` up on every call, so they answer "no main
// window" again once it is gone. The main window calls this when it is built; calling it again
// changes nothing.
void installMainWindowHooks();
