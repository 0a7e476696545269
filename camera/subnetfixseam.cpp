/*
 * Keeps one process-wide fixer and runs it on request, answering 0 while none is installed.
 */
#include "camera/subnetfixseam.h"

namespace {
SubnetFixer& fixer()
{
    static SubnetFixer f;
    return f;
}
}

void setSubnetFixer(SubnetFixer f) { fixer() = std::move(f); }

int runSubnetFix() { return fixer() ? fixer()() : 0; }
