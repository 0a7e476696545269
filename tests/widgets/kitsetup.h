#pragma once
// What start-up and the main window do before the first kit widget exists: the interface texts,
// the station font, and the screen size.
void setKitTexts();
void setScreen(int w, int h);
