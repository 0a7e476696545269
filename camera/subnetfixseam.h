#pragma once
// Before the MindVision enumeration the station moves GigE Vision cameras that sit outside their
// interface's subnet into it. That work belongs to camera discovery; the MindVision back-end
// reaches it only through this seam, which does nothing until discovery installs itself.
#include <functional>

// Returns how many cameras were moved (0: none, the enumeration goes on at once).
using SubnetFixer = std::function<int()>;
void setSubnetFixer(SubnetFixer fixer);
int runSubnetFix();
