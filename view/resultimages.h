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

// Paints on `image` (RGB32, the detected frame). Returns the first NG ROI, counted from 1, or 0.
int paintResultImage(QImage& image, const ResultImageInput& in);

// Stamps the clear method that result state `state` (4..8) stands for and returns the state that
// follows it; other states stamp an empty text and stay.
int stampClearMethod(QImage& image, int state);
