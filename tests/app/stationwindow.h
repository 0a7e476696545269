#pragma once
// One real main window for a whole test program, built in a laid-out working directory with the
// recording shell and away from the machine's serial ports. Built on first use, never destroyed.
#include "station/mojuwizard.h"

class FakeShellRunner;

// The main window; the shell runner the test installed must exist before the first call.
MoJuWizard* stationWindow();
