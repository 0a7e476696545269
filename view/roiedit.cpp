#include "view/roiedit.h"

namespace {
RoiEditHooks makeDefaults()
{
    RoiEditHooks h;
    h.restartPreviewTimer = [] {};
    h.endPolygon = [] {};
    h.touched = [] {};
    h.selectView = [](int) {};
    h.pan = [](double, double) {};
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
