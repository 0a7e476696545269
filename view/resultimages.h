#pragma once
// The annotated result image of one pass, as the image writer stores it: "OK" or "NG", the
// safety-door note, and every ROI of the pass in image pixels, green or red, with its alarm boxes
// and a label of its number, limit and measured value. And the stamp of the operator's alarm
// clear method on an image already queued. Plain functions over the view's data: no widget.
#include <QImage>

struct CammerViewData;
class CammerSingleton;
struct SystemParams;

struct ResultImageInput {
    const CammerViewData* data = nullptr;
    const CammerSingleton* roiSet = nullptr;
    const SystemParams* params = nullptr;
    int pass = 0;
    bool ok = false;
    bool safetyDoor = false;   // the main window ran pass 1 for the safety door
    float fullScaleX = 1.0f;   // screen size / camera resolution
    float fullScaleY = 1.0f;
};

// The picture a result image is composed on before it goes into the queue: RGB32 of `width` x
// `height`, contents undefined. One for all views (the GUI thread composes one result at a time),
// not one per view: eight full-HD views held 66 MB of them. It only grows, so cameras of other
// sizes touch no fresh pages; the image is valid until the next call.
QImage resultCanvas(int width, int height);

// Paints on `image` (RGB32, the detected frame). Returns the first NG ROI, counted from 1, or 0.
int paintResultImage(QImage& image, const ResultImageInput& in);

// Stamps the clear method that result state `state` (4..8) stands for and returns the state that
// follows it; other states stamp an empty text and stay.
int stampClearMethod(QImage& image, int state);
