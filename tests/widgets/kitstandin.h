#pragma once
// Texts and screen size for the kit's tests: the rows the keypads and fields read, in Simplified
// Chinese and English, and the screen globals the main window would write.
void setKitTexts();
void setScreen(int w, int h);
