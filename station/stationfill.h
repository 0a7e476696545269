#pragma once
class MoJuWizard;
// Points the seams of the engine and ROI sets (stationHooks()) and of the camera views
// (viewHooks()) at `window`.
void installStationHooks(MoJuWizard* window);
