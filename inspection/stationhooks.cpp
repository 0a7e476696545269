/*
 * Keeps one process-wide set of hooks, filled with neutral defaults at first use; a reset
 * overwrites that same object, so references stay valid.
 */
#include "inspection/stationhooks.h"

#include <QDebug>

namespace {
StationHooks makeDefaults()
{
    StationHooks h;
    h.warnModal = [](const QString& text) { qWarning().noquote() << text; };
    h.paramQuery = []() -> QSqlQuery* { return nullptr; };
    return h;
}
} // namespace

StationHooks& stationHooks()
{
    static StationHooks hooks = makeDefaults();
    return hooks;
}

void resetStationHooks() { stationHooks() = makeDefaults(); }
