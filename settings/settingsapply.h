#pragma once
// Confirm of the settings window once the controls have been read into the editing copy: the
// algorithm check, the question, the change text in the operation record, the machine-kind rules,
// the save, and what the changed fields invalidate on the cameras and detection engines.
#include "app/systemparams.h"

enum class ApplyOutcome {
    Refused,     // no detection algorithm enabled: warning shown, window stays open
    Unchanged,   // nothing differs: window closes
    Discarded,   // answered NO: the editing copy is the live record again, cameras restored
    Applied,     // answered YES: live record replaced, saved and logged
    SaveFailed,  // answered YES but the store refused: shown, live record and store untouched
};

// live and edit are the two records; saveAllAsTestImages is the state of the box of that name,
// which reaches the main window only on YES. Asks through chooseBox and warns through warnBox.
ApplyOutcome applySettings(SystemParams& live, SystemParams& edit, bool saveAllAsTestImages);

// The operator confirmed the settings window after seeing its IO page: when PARAM.db holds no
// settings of this machine (app/paramorigin.h), `live` is saved as this machine's and the
// operator told that the IO board is driven from the next start. False when nothing was vouched for.
bool confirmWiring(const SystemParams& live);

// The warning of a refused save, in the current language.
QString saveFailedText();
