#pragma once
// What the touch kit's pieces share: the keypads' target field, the login level and the login
// dialogs. The login box registers itself; until then (and in tests) the record works on its own.
// What the kit needs of the main window (a repaint, the backlight) goes through the station port.
#include "widgets/edit.h"

#include <QPointer>
#include <QVector>
#include <QWidget>

struct KitHost {
    // The field that receives the keypads' keys; none at start-up. A guarded pointer, so that a
    // field destroyed while it holds the focus never leaves the keypads typing into freed memory.
    QPointer<Edit> keypadTarget;
    // 0 not logged in, 1 station password, 2 service code; written by the login box.
    int loginLevel = 0;
    // While the login box is visible, Confirm on the numeric keypad submits the password.
    QPointer<QWidget> loginBox;
    // Every login dialog registers itself here: one made for a single action submits the same way.
    QVector<QPointer<QWidget>> loginDialogs;

    bool loginBoxVisible() const
    {
        if (loginBox && loginBox->isVisible()) return true;
        for (const QPointer<QWidget>& d : loginDialogs)
            if (d && d->isVisible()) return true;
        return false;
    }
};

// The one record for the whole process.
KitHost& kitHost();
