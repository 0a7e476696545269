#include "inspection/stationhooks.h"

#include <QDebug>

namespace {
StationHooks makeDefaults()
{
    StationHooks h;
    h.warnModal = [](const QString& text) { qWarning().noquote() << text; };
    h.paramQuery = []() -> QSqlQuery* { return nullptr; };
    h.insertRecord = [](const QString& text) { qInfo().noquote() << text; };
    h.currentPass = [] { return 0; };
    return h;
}
} // namespace

StationHooks& stationHooks()
{
    static StationHooks hooks = makeDefaults();
    return hooks;
}

void resetStationHooks() { stationHooks() = makeDefaults(); }
