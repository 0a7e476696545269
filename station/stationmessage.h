#pragma once
#include <QString>

// The station's one non-waiting message box (made on first use, kept), in the station's language.
void showStationMessage(const QString& text);
