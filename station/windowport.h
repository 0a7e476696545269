#pragma once
// The main window's one station port: what the views, the ROI page and the engine read of its run
// cycle and ask it to decide. Made and installed by the window's construction, taken back by its
// destructor, so nothing below keeps a window that went.
#include <memory>

class MoJuWizard;
class StationPort;

std::unique_ptr<StationPort> makeWindowPort(MoJuWizard& window);
