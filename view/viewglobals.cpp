/*
 * Keeps shared settings as plain globals and builds the grey table and the hooks on first use,
 * independent of static initialisation order.
 */
#include "view/viewglobals.h"

#include <QDebug>

int colourMode = 0;
int greyChannelMode = 0;
int templateMax = 5;

void ProductionCounters::reset()
{
    // Each store is atomic, the loop is not: a concurrent reader can see cleared and old counts
    // mixed.
    for (int c = 0; c < 8; ++c) {
        ngCount[c].store(0);
        totalCount[c].store(0);
    }
}

const QVector<unsigned int>& greyColourTable()
{
    static const QVector<unsigned int> table = [] {
        QVector<unsigned int> t(256);
        // For example, entry 128 is 0xFF808080.
        for (int i = 0; i < 256; ++i) t[i] = 0xFF000000u | (unsigned(i) << 16) | (unsigned(i) << 8) | unsigned(i);
        return t;
    }();
    return table;
}

namespace {
ViewHooks makeDefaults()
{
    ViewHooks h;
    h.reportAlarmPicture = [](const QJsonObject&, const QString& path) {
        qDebug().noquote() << "result image not reported (no agent client):" << path;
    };
    h.paintState = [](ViewPaintState&) {};
    return h;
}
} // namespace

ViewHooks& viewHooks()
{
    static ViewHooks hooks = makeDefaults();
    return hooks;
}

// Assigns into the same object, so references to it stay valid; a hook copied earlier keeps its
// old target.
void resetViewHooks() { viewHooks() = makeDefaults(); }
