#pragma once
// What the ROI set and the detection engine ask of the main window. The main window points these
// at itself when it is built (its warnBox, its parameter query, InsertRecord, its current pass);
// tests point them at recorders. Until then they log and answer neutrally, so nothing here ever
// waits on a screen that does not exist.
#include <QString>

#include <functional>

class QSqlQuery;

struct StationHooks {
    // Shows `text` in the shared message dialog and returns when the operator confirmed it.
    std::function<void(const QString& text)> warnModal;
    // The main window's query on "PARAM.db"; null until the main window exists.
    std::function<QSqlQuery*()> paramQuery;
};

StationHooks& stationHooks();
// Puts every hook back to its neutral default.
void resetStationHooks();
