#include "widgets/kitresources.h"

#include <QtGlobal>

// Outside any namespace, as Q_INIT_RESOURCE requires.
static void registerKitResources() { Q_INIT_RESOURCE(kitres); }

void initKitResources()
{
    static const bool done = (registerKitResources(), true);
    Q_UNUSED(done);
}
