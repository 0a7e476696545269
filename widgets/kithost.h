#pragma once
// What the touch kit needs of the main window. The kit lives below the main window, so it reaches
// it through this one record: the main window fills `mainWindow` and the login box registers
// itself; until then (and in tests) the record works on its own.
#include "widgets/edit.h"

#include <QPointer>
#include <QTimer>
#include <QVector>
#include <QWidget>
#include <functional>

struct KitHost {
    // The field that receives the keypads' keys; none at start-up. A guarded pointer, so that a
    // field destroyed while it holds the focus never leaves the keypads typing into freed memory.
    QPointer<Edit> keypadTarget;
    // 0 not logged in, 1 station password, 2 service code; written by the login box.
    int loginLevel = 0;
    // Repainted when the numeric keypad closes itself.
    QPointer<QWidget> mainWindow;
    // While the login box is visible, Confirm on the numeric keypad submits the password.
    QPointer<QWidget> loginBox;
    // Every login dialog registers itself here: one made for a single action submits the same way.
    QVector<QPointer<QWidget>> loginDialogs;
    // The main window's screen-off flag (non-zero while the backlight is off) and its screen-off
    // timer: a warning wakes a dark screen. Read only while the main window exists.
    std::function<int()> screenOff;
    QPointer<QTimer> screenOffTimer;

    void repaintMain() const
    {
        if (mainWindow) mainWindow->update();
    }
    bool loginBoxVisible() const
    {
        if (loginBox && loginBox->isVisible()) return true;
        for (const QPointer<QWidget>& d : loginDialogs)
            if (d && d->isVisible()) return true;
        return false;
    }
    bool screenIsOff() const { return mainWindow && screenOff && screenOff() != 0; }
};

// The one record for the whole process.
KitHost& kitHost();
