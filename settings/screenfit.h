#pragma once
// The settings screens are laid out for 1800 x 950 pixels. On a smaller screen (1024 x 768) they
// are shrunk as a whole: every control's place and size, fixed sizes, fonts, layout spacing and
// the pixel sizes of style sheets, by one factor, so nothing runs off the screen or overlaps.
class QWidget;

// The factor that fits a design of `designW` x `designH` on the screen (gShowW x gShowH); 1 when
// it fits already.
double screenFitFactor(int designW, int designH);
// Scales every descendant of `root` (not `root` itself) by `factor`.
void scaleWidgetTree(QWidget* root, double factor);
