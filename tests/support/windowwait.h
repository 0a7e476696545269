#pragma once
// QTest's waits for a window, with their bounds on a LoadClock (tests/support/eventwait.h): an X
// server on a busy machine may map and expose a window seconds late. Header only, for the tests
// that link Qt5::Test.
#include "tests/support/eventwait.h"

#include <QTest>
#include <QWidget>

inline bool windowExposed(QWidget* w, int timeoutMs = 5000)
{
    return waitInSlices([w](int ms) { return QTest::qWaitForWindowExposed(w, ms); }, timeoutMs);
}

inline bool windowActive(QWidget* w, int timeoutMs = 5000)
{
    return waitInSlices([w](int ms) { return QTest::qWaitForWindowActive(w, ms); }, timeoutMs);
}
