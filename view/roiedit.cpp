/*
 * Holds the one editing state and the one hook set, made on first use; a reset assigns in place,
 * so references stay valid.
 */
#include "view/roiedit.h"

namespace {
RoiEditHooks makeDefaults()
{
    RoiEditHooks h;
    h.endPolygon = [] {};
    return h;
}
} // namespace

RoiEditState& roiEditState()
{
    static RoiEditState state;
    return state;
}

RoiEditHooks& roiEditHooks()
{
    static RoiEditHooks hooks = makeDefaults();
    return hooks;
}

void resetRoiEdit()
{
    roiEditState() = RoiEditState();
    roiEditHooks() = makeDefaults();
}
