#pragma once
class MoJuWizard;
// Points the ROI page's host at the window (its run cycle, record, outputs, screens and agent).
void installWindowRoiPageHost(MoJuWizard& window);
