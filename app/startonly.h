#pragma once
// Copies of settings that the main window takes once at start; a change in the settings screen
// takes effect at the next start.
extern bool statisticsAtStart;  // the statistics store and its logo-menu button exist
extern int lensOptimization;    // 1 - "No lens optimization": the cameras' lens shading correction
