#pragma once
// A look inside the station's windows for the screen tour, which drives the real program by taps
// on the X server. Where the windows are, which is on top and what is on screen the tour reads
// from the X server; what X cannot tell - which of a window's pixels are a button, and whether a
// caption was drawn whole - it asks the station through this probe.
//
// MOLDEYE_SCREEN_PROBE=<dir> turns it on: the station then looks for "<dir>/request" every 100 ms,
// and answers a request holding the tag T with "<dir>/screen-T.json": every visible top-level
// window (its X window id) with the buttons, fields and captions shown in it, their places inside
// the window, whether each text fits where it is drawn and which control, if any, lies over one.
// Unset (on a station), nothing is installed.
#include <QByteArray>

class QWidget;

void installScreenProbe();
// The answer for the windows shown now (JSON), for tests that run the kit in-process.
QByteArray screenProbeDump();
